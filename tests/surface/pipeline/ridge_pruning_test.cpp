// Ridge line pruning: short concave grooves that dangle are dropped and the
// lines held at a junction, a peak, a fixed node or by a user edge stay;
// the near filter drops the stretch of a line that runs alongside a line of
// higher priority, splits the edges where the stretch ends and rebuilds the
// line without it, shares corner atoms, never rejects border positions and
// leaves no temporary atom behind; fragments are marked edge by edge.

#include "surface/pipeline/ridge_pruning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <utility>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/math.h"
#include "geometry/mesh_measure.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/consistency.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

using namespace fc_mesh_edgelines;
using fixtures::SurfaceMesh;

Config& config() { return fc_sys::sysEnv().configuration; }

constexpr double deg = fc_math::pi / 180.0;
const FeatureMarks stageMarks{MARK_REQUIRED | MARK_RIDGE, MARK_RIDGE, MARK_REQUIRED | MARK_RIDGE | MARK_RIDGECORNER};

bool edgeHas(Node<R3>* a, Node<R3>* b, std::uint64_t mark) {
  const FaceEdge side = EdgeFaces(a, b, 1).firstSide();
  return side.face != nullptr && side.face->edgeHasMark(side.edge, mark);
}

void setSizes(SurfaceMesh& m, float size) {
  for (DE* n : *m.facet->nodes->children()) static_cast<Node<R3>*>(n)->frame.size = size;
}

ridgeline& lineThrough(ridgelinecont& lines, const std::vector<Node<R3>*>& nodes, int kind) {
  lines.lines.push_back(std::make_unique<ridgeline>());
  lines.lines.back()->nodes = nodes;
  lines.lines.back()->kind = kind;
  return *lines.lines.back();
}

class RidgePruning : public ::testing::Test {
 protected:
  void SetUp() override {
    config().applyPreset(true, 1, "meshing_tech", false);
    config().setInt(1, "message_level", 1, false);
  }
  void TearDown() override { config() = saved_; }

  // The marking and lines of the feature-edge stage before its pruning.
  void markAndBuild(SurfaceMesh& m) {
    const double a = 36 * deg;
    markFeatureEdges(*m.facet, 2 * fc_math::pi, 20 * deg, FeatureMarks{MARK_REQUIRED, 0, MARK_REQUIRED},
                     MARK_RIDGE_USER | MARK_FEATURE_USER, 0, 0, true);
    markFeatureEdges(*m.facet, a, a, FeatureMarks{MARK_REQUIRED, 0, MARK_REQUIRED}, 0, MARK_REQUIRED, 0, false);
    markFeatureEdges(*m.facet, a, a, FeatureMarks{MARK_RIDGE, MARK_RIDGE, MARK_RIDGE | MARK_RIDGECORNER},
                     MARK_RIDGE_USER, 0, 0, true);
    buildRidgeLines(lines, *m.facet);
  }

  Config saved_ = config();
  ScopedLog log_;
  ridgelinecont lines;
};

TEST_F(RidgePruning, ShortConcaveGroovesThatDangleAreDropped) {
  struct Case {
    const char* name;
    int from, to;  // the groove's nodes on row 2 of a 10 x 4 grid
    double depth;  // negative: a convex ridge
    int limit;     // skip_short_concave_ridge_edges_num
    std::uint64_t endMark;
    bool dropped;
  };
  const Case cases[] = {
      {"three segments", 3, 6, 0.4, 3, 0, true},
      {"four segments", 3, 7, 0.4, 3, 0, false},
      {"four segments, limit 4", 3, 7, 0.4, 4, 0, true},
      {"convex", 3, 6, -0.4, 3, 0, false},
      {"limit 0", 3, 6, 0.4, 0, 0, false},
      {"at the border, a junction", 0, 3, 0.4, 3, 0, false},
      {"at a peak", 3, 6, 0.4, 3, MARK_RIDGEPEAK, false},
      {"at a fixed node", 3, 6, 0.4, 3, MARK_GLOBAL_FIXED, false},
      {"with an automatic feature edge", 3, 6, 0.4, 3, MARK_FEATURE_AUTO, false},
  };
  const int w = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    config().setInt(1, "skip_short_concave_ridge_edges_num", c.limit, false);
    SurfaceMesh m = fixtures::groovedGrid(10, 4, 2, c.from, c.to, c.depth);
    Node<R3>* first = m.nodes[2 * w + c.from];
    Node<R3>* last = m.nodes[2 * w + c.to];
    if (c.endMark == MARK_FEATURE_AUTO)
      EdgeFaces(first, m.nodes[2 * w + c.from + 1], 1).setEdgeMark(MARK_FEATURE_AUTO, true);
    else
      last->setMark(c.endMark, true);
    markAndBuild(m);
    const std::size_t before = lines.lines.size();
    ASSERT_TRUE(edgeHas(first, m.nodes[2 * w + c.from + 1], MARK_REQUIRED));
    const std::uint64_t skipped = skipShortConcaveRidgeEdges(lines, stageMarks);
    const int segments = c.to - c.from;
    EXPECT_EQ(skipped, c.dropped ? std::uint64_t(segments) : 0u);
    EXPECT_EQ(lines.lines.size(), c.dropped ? before - 1 : before);
    for (int i = c.from; i < c.to; ++i) {
      Node<R3>* a = m.nodes[2 * w + i];
      Node<R3>* b = m.nodes[2 * w + i + 1];
      EXPECT_EQ(edgeHas(a, b, MARK_REQUIRED | MARK_RIDGE), !c.dropped);
      EXPECT_EQ(edgeHas(a, b, MARK_CHARMED), c.dropped);
    }
    if (c.dropped) {
      for (Node<R3>* end : {first, last}) EXPECT_FALSE(end->hasMark(MARK_REQUIRED | MARK_RIDGE | MARK_RIDGECORNER));
      EXPECT_FALSE(m.nodes[2 * w + c.from + 1]->hasMark(MARK_RIDGE));
      EXPECT_TRUE(log_.contains("number of skipped short concave ridge edges = " + std::to_string(segments)));
    }
  }
}

TEST_F(RidgePruning, NearFilterOffWithoutRatioOrSetting) {
  SurfaceMesh cube = fixtures::cubeSurface();
  setSizes(cube, 1.0f);
  markAndBuild(cube);
  lines.placeAtomPositions();
  std::list<RidgeFragment> fragments(2);
  EXPECT_EQ(skipNearRidgeEdges(lines, 0.0, fragments, *cube.facet, fc_mesh::TraceOutput{}), 0u);
  EXPECT_TRUE(fragments.empty());
  config().setInt(1, "skip_near_ridge_edges", 0, false);
  EXPECT_EQ(skipNearRidgeEdges(lines, 0.45, fragments, *cube.facet, fc_mesh::TraceOutput{}), 0u);
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*cube.facet, 0), 0u);
}

// A ridge raised along row 3 of a 20 x 6 grid, border to border, and a user
// line on row 2 from x = 8 to 12, one unit beside it; size 3, ratio 0.45:
// the user line comes first and keeps its positions, and the ridge's
// positions at x = 8.57 and 11.43 are nearer than the minimal size to it.
class ParallelLines : public RidgePruning {
 protected:
  void SetUp() override {
    RidgePruning::SetUp();
    for (int i = 8; i < 12; ++i) EdgeFaces(node(i, 2), node(i + 1, 2), 1).setEdgeMark(MARK_RIDGE_USER, true);
    setSizes(m, 3.0f);
  }
  Node<R3>* node(int i, int j) { return m.nodes[j * 21 + i]; }

  SurfaceMesh m = fixtures::groovedGrid(20, 6, 3, 0, 20, -0.4);
};

TEST_F(ParallelLines, TheStretchAlongsideIsDroppedAndTheLineRebuiltWithoutIt) {
  const int chi = consistency::eulerCharacteristic(*m.facet);
  SizingResult sizing;
  sizing.h = 3.0;
  sizing.hMinRatio = 0.45;
  EXPECT_EQ(findRefinedRidgeEdges(*m.facet, lines, sizing, fc_mesh::TraceOutput{}), 1u);
  EXPECT_TRUE(log_.contains("number of skipped ridge-edge fragments = 1"));
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*m.facet, 0), 0u);
  EXPECT_FALSE(m.facet->anyFaceEdgeHasMark(MARK_CHARMED | MARK_LOCAL1));

  // The user line whole; the ridge in two lines that end at the nodes
  // inserted where the stretch ended, at 20 / 7 x 2 and x 5.
  const ridgeline* user = nullptr;
  std::vector<const ridgeline*> ridge;
  for (const auto& line : lines.lines) {
    EXPECT_TRUE(line->positions.empty());
    if (line->kind == 4) user = line.get();
    bool alongRow3 = line->nodes.size() >= 2;
    for (const Node<R3>* n : line->nodes) alongRow3 = alongRow3 && std::fabs(n->point.y - 3.0) < 1e-9;
    if (alongRow3) ridge.push_back(line.get());
  }
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->nodes.size(), 5u);
  ASSERT_EQ(ridge.size(), 2u);
  std::vector<double> ends;
  for (const ridgeline* line : ridge)
    for (const Node<R3>* end : {line->nodes.front(), line->nodes.back()})
      if (end->point.x > 0.0 && end->point.x < 20.0) ends.push_back(end->point.x);
  std::sort(ends.begin(), ends.end());
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_NEAR(ends[0], 40.0 / 7.0, 1e-9);
  EXPECT_NEAR(ends[1], 100.0 / 7.0, 1e-9);
  // Nothing required along the ridge between them.
  for (int i = 6; i < 14; ++i) EXPECT_FALSE(edgeHas(node(i, 3), node(i + 1, 3), MARK_REQUIRED | MARK_RIDGE)) << i;
  EXPECT_TRUE(edgeHas(node(2, 3), node(3, 3), MARK_REQUIRED | MARK_RIDGE));
  EXPECT_TRUE(edgeHas(node(16, 3), node(17, 3), MARK_REQUIRED | MARK_RIDGE));
}

TEST_F(ParallelLines, OneFragmentWithOrWithoutTheWalkAndNoAtomLeftAfterAnInterrupt) {
  markAndBuild(m);
  lines.placeAtomPositions();
  for (const int walk : {1, 0}) {
    SCOPED_TRACE(walk);
    config().setInt(1, "near_ridge_edges_distance_with_traverse", walk, false);
    std::list<RidgeFragment> fragments;
    EXPECT_EQ(skipNearRidgeEdges(lines, 0.45, fragments, *m.facet, fc_mesh::TraceOutput{}), 1u);
    ASSERT_EQ(fragments.size(), 1u);
    // From the last accepted position before to the first accepted after,
    // through the ridge's nodes 6 to 14 (the line may run either way).
    RidgeFragment f = fragments.front();
    if (f.front().point.x > f.back().point.x) std::reverse(f.begin(), f.end());
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f.front().state, -1);
    EXPECT_NEAR(f.front().point.x, 40.0 / 7.0, 1e-9);
    EXPECT_EQ(f.back().state, -1);
    EXPECT_NEAR(f.back().point.x, 100.0 / 7.0, 1e-9);
    for (int k = 1; k < 10; ++k) EXPECT_EQ(f[k].nodeAtom(), node(5 + k, 3));
    EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*m.facet, 0), 0u);
  }

  static int calls;
  calls = 0;
  ScopedRunControl control;
  control.hooks.isInterrupted = [] { return ++calls >= 2 ? 1 : 0; };
  control.apply();
  std::list<RidgeFragment> fragments;
  EXPECT_EQ(skipNearRidgeEdges(lines, 0.45, fragments, *m.facet, fc_mesh::TraceOutput{}), 0u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*m.facet, 0), 0u);
}

TEST_F(RidgePruning, CornersShareTheirAtomAndBorderPositionsStay) {
  SurfaceMesh cube = fixtures::cubeSurface();
  setSizes(cube, 1.0f);
  ridgeline& a = lineThrough(lines, {cube.nodes[0], cube.nodes[1]}, 2);
  ridgeline& b = lineThrough(lines, {cube.nodes[0], cube.nodes[2]}, 2);
  lines.placeAtomPositions();
  EndAtomMap ends;
  std::vector<atom<R3>*> temporary;
  RidgeAtomIndex index;
  std::list<RidgeFragment> fragments;
  EXPECT_EQ(checkLineNearRidges(a, 0.45, ends, temporary, index, fragments), 0u);
  EXPECT_EQ(checkLineNearRidges(b, 0.45, ends, temporary, index, fragments), 0u);
  EXPECT_EQ(temporary.size(), 3u);
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*cube.facet, 0), 3u);
  ASSERT_EQ(ends.size(), 3u);
  atom<R3>* corner = ends.at(cube.nodes[0]->id);
  EXPECT_EQ(index.count(corner), 2u);  // a segment of each line
  EXPECT_EQ(index.size(), 4u);
  for (atom<R3>* t : temporary) delete t;

  // Positions on an open border are never tested: a line along the border
  // beside a user line one unit away keeps them all.
  lines.clear();
  SurfaceMesh grid = fixtures::flatGrid(10, 4);
  setSizes(grid, 3.0f);
  std::vector<Node<R3>*> user, border;
  for (int i = 2; i <= 8; ++i) user.push_back(grid.nodes[11 + i]);
  for (int i = 0; i <= 10; ++i) border.push_back(grid.nodes[i]);
  lineThrough(lines, user, 4);
  lineThrough(lines, border, 2);
  lines.placeAtomPositions();
  EXPECT_EQ(skipNearRidgeEdges(lines, 0.45, fragments, *grid.facet, fc_mesh::TraceOutput{}), 0u);
  // The same line one row in is cut.
  for (int i = 0; i <= 10; ++i) lines.lines[1]->nodes[i] = grid.nodes[22 + i];
  lines.placeAtomPositions();
  EXPECT_EQ(skipNearRidgeEdges(lines, 0.45, fragments, *grid.facet, fc_mesh::TraceOutput{}), 1u);
}

TEST_F(RidgePruning, SingleNodesNearALineAreDroppedAndNodesWithoutFacesFail) {
  SurfaceMesh grid = fixtures::flatGrid(10, 4);
  setSizes(grid, 3.0f);
  std::vector<Node<R3>*> user;
  for (int i = 2; i <= 8; ++i) user.push_back(grid.nodes[11 + i]);
  lineThrough(lines, user, 4);
  lineThrough(lines, {grid.nodes[22 + 5]}, 3);  // one unit away
  lineThrough(lines, {grid.nodes[33 + 5]}, 3);  // two units away
  lines.placeAtomPositions();
  std::list<RidgeFragment> fragments;
  EXPECT_EQ(skipNearRidgeEdges(lines, 0.45, fragments, *grid.facet, fc_mesh::TraceOutput{}), 1u);
  ASSERT_EQ(fragments.size(), 1u);
  ASSERT_EQ(fragments.front().size(), 1u);
  EXPECT_EQ(fragments.front().front().nodeAtom(), grid.nodes[22 + 5]);
  EXPECT_EQ(markSkippedFragments(fragments), 0u);
  EXPECT_TRUE(grid.nodes[27]->hasMark(MARK_CHARMED));

  // A line node without a triangle.
  Node<R3>* lonely = fixtures::addNode(*grid.facet->nodes, R3{50, 50, 0}, 2);
  lonely->frame.size = 1.0f;
  ridgelinecont alone;
  lineThrough(alone, {lonely}, 3);
  EndAtomMap ends;
  std::vector<atom<R3>*> temporary;
  RidgeAtomIndex index;
  EXPECT_THROW(checkLineNearRidges(*alone.lines[0], 0.45, ends, temporary, index, fragments), int);
  EXPECT_TRUE(log_.contains("error fc_mesh_edgelines.12572354 code-blue"));
}

TEST_F(RidgePruning, FragmentsSplitTheirEdgesAndMarkThePiecesBetween) {
  SurfaceMesh grid = fixtures::flatGrid(6, 3);
  const int chi = consistency::eulerCharacteristic(*grid.facet);
  const auto node = [&](int i, int j) { return grid.nodes[j * 7 + i]; };
  for (int i = 0; i < 6; ++i) node(i, 1)->frame.size = 1.0f;
  node(3, 1)->frame.size = 2.0f;
  EdgeFaces(node(2, 1), node(3, 1), 1).setEdgeMark(MARK_REQUIRED | MARK_RIDGE_USER | MARK_FEATURE_USER, true);

  // Both ends of a fragment in one edge: it is split twice, the second time
  // on the part the first split left, and only the piece between is marked.
  std::list<RidgeFragment> fragments(1);
  fragments.front().emplace_back(R3{2.3, 1, 0}, node(2, 1), node(3, 1));
  fragments.front().emplace_back(R3{2.7, 1, 0}, node(2, 1), node(3, 1));
  EXPECT_EQ(markSkippedFragments(fragments), 0u);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*grid.facet, chi));
  std::vector<Node<R3>*> added;
  for (DE* n : *grid.facet->nodes->children())
    if (static_cast<Node<R3>*>(n)->point.y == 1.0 && std::fmod(static_cast<Node<R3>*>(n)->point.x, 1.0) != 0.0)
      added.push_back(static_cast<Node<R3>*>(n));
  ASSERT_EQ(added.size(), 2u);
  Node<R3>* n1 = added[0]->point.x < added[1]->point.x ? added[0] : added[1];
  Node<R3>* n2 = n1 == added[0] ? added[1] : added[0];
  EXPECT_DOUBLE_EQ(n1->point.x, 2.3);
  EXPECT_DOUBLE_EQ(n2->point.x, 2.7);
  EXPECT_FLOAT_EQ(n1->frame.size, 1.3f);  // inverse-distance weights 0.7 and 0.3
  EXPECT_TRUE(edgeHas(n1, n2, MARK_CHARMED));
  EXPECT_FALSE(edgeHas(node(2, 1), n1, MARK_CHARMED));
  EXPECT_FALSE(edgeHas(n2, node(3, 1), MARK_CHARMED));
  using Edge = std::pair<Node<R3>*, Node<R3>*>;
  for (auto [a, b] : {Edge{node(2, 1), n1}, Edge{n1, n2}, Edge{n2, node(3, 1)}})
    EXPECT_TRUE(edgeHas(a, b, MARK_RIDGE_USER | MARK_FEATURE_USER));  // the user marks on every piece

  // A fragment through nodes marks the edges between them; a piece across
  // no edge is counted and reported.
  fragments.assign(1, RidgeFragment(3));
  fragments.front()[0].setAtNode(node(4, 1));
  fragments.front()[1].setAtNode(node(5, 1));
  fragments.front()[2].setAtNode(node(5, 3));
  log_.clear();
  EXPECT_EQ(markSkippedFragments(fragments), 1u);
  EXPECT_TRUE(edgeHas(node(4, 1), node(5, 1), MARK_CHARMED));
  EXPECT_TRUE(log_.contains("number of ridge-edges that were not skipped = 1"));
}

// A ridge along one long edge A-B (x from 0 to 10) of a flat strip, and two
// short user lines 0.3 beside it, at x 2 to 3 and 6 to 7; size 1, ratio
// 0.45. The ridge loses two separate stretches, each from the accepted
// position before to the one after, all four ends inside A-B: the second
// stretch starts on the part of A-B that the first one's split left.
TEST_F(RidgePruning, TwoStretchesInOneLongEdgeAreBothDropped) {
  SurfaceMesh m = fixtures::surfaceFrom(
      {{0, 0, 0}, {10, 0, 0}, {0, 0.3, 0}, {2, 0.3, 0}, {3, 0.3, 0}, {6, 0.3, 0}, {7, 0.3, 0}, {10, 0.3, 0}, {5, -2, 0}},
      {{0, 1, 4}, {0, 3, 2}, {0, 4, 3}, {1, 5, 4}, {1, 6, 5}, {1, 7, 6}, {0, 8, 1}});
  const int chi = consistency::eulerCharacteristic(*m.facet);
  setSizes(m, 1.0f);
  Node<R3>* A = m.nodes[0];
  Node<R3>* B = m.nodes[1];
  lineThrough(lines, {m.nodes[3], m.nodes[4]}, 4);
  lineThrough(lines, {m.nodes[5], m.nodes[6]}, 4);
  lineThrough(lines, {A, B}, 2);
  lines.placeAtomPositions();
  std::list<RidgeFragment> fragments;
  ASSERT_EQ(skipNearRidgeEdges(lines, 0.45, fragments, *m.facet, fc_mesh::TraceOutput{}), 2u);
  for (const RidgeFragment& f : fragments) {
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f.front().state, -1);
    EXPECT_EQ(f.back().state, -1);
  }

  log_.clear();
  EXPECT_EQ(markSkippedFragments(fragments), 0u);
  EXPECT_FALSE(log_.contains("not skipped"));
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  // The line's nodes now: A, the four split nodes at x 1, 4, 5 and 8, B.
  std::vector<Node<R3>*> along = {A};
  for (const double x : {1.0, 4.0, 5.0, 8.0})
    for (DE* n : *m.facet->nodes->children())
      if (fc_math::length(fc_math::sub(static_cast<Node<R3>*>(n)->point, R3{x, 0, 0})) < 1e-9)
        along.push_back(static_cast<Node<R3>*>(n));
  along.push_back(B);
  ASSERT_EQ(along.size(), 6u);
  const bool dropped[5] = {false, true, false, true, false};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(edgeHas(along[k], along[k + 1], MARK_CHARMED), dropped[k]) << k;
}

}  // namespace

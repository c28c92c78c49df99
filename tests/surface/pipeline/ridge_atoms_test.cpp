// Atoms along ridge lines: the curvature measured along a line (straight,
// on a circle, below the threshold, a zigzag), the line node sizes as the
// line's spacing sees them, and the atoms of the positions with their sowing
// keys, one atom per corner, frames at edge positions and the failures.

#include "surface/pipeline/ridge_atoms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/math.h"
#include "geometry/mesh_measure.h"
#include "geometry/mesh_search2.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/feature_edges.h"
#include "surface/topology/node_frames.h"

namespace {

using namespace fc_mesh_edgelines;
using fixtures::SurfaceMesh;

Config& config() { return fc_sys::sysEnv().configuration; }

// Free nodes (no faces) at the points, each of size 1, on one line.
struct FreeLine {
  std::unique_ptr<Facet<R3>> facet = std::make_unique<Facet<R3>>();
  ridgelinecont lines;
  explicit FreeLine(const std::vector<R3>& points) {
    lines.lines.push_back(std::make_unique<ridgeline>());
    for (const R3& p : points) {
      Node<R3>* n = fixtures::addNode(*facet->nodes, p, 2);
      n->frame.size = 1.0f;
      n->frame.k1 = 5.0;  // what an earlier stage left
      lines.lines.back()->nodes.push_back(n);
    }
  }
  Node<R3>* node(int k) const { return lines.lines.back()->nodes[k]; }
};

TEST(LineCurvatures, StraightCircularAndBelowTheThreshold) {
  FreeLine straight({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  setLineCurvatures(straight.lines, 1.0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(straight.node(k)->frame.k1, 0.0) << k;

  // Three nodes on a circle: 1 / R at the middle node, nothing at the ends.
  const auto onCircle = [](double R, double degrees) {
    const double a = degrees * fc_math::pi / 180.0;
    return R3{R * std::sin(a), R - R * std::cos(a), 0.0};
  };
  for (const double R : {2.0, 10.0}) {
    FreeLine arc({onCircle(R, -15), onCircle(R, 0), onCircle(R, 15)});
    setLineCurvatures(arc.lines, 1.0);
    EXPECT_NEAR(std::fabs(arc.node(1)->frame.k1), 1.0 / R, 0.02 / R) << R;
    EXPECT_EQ(arc.node(0)->frame.k1, 0.0);
    EXPECT_EQ(arc.node(2)->frame.k1, 0.0);
  }
  // |k| = 1 / 2000 is not above 0.001 / h for h = 1; it is for h = 4.
  FreeLine flat({onCircle(2000, -1), onCircle(2000, 0), onCircle(2000, 1)});
  setLineCurvatures(flat.lines, 1.0);
  EXPECT_EQ(flat.node(1)->frame.k1, 0.0);
  setLineCurvatures(flat.lines, 4.0);
  EXPECT_NEAR(std::fabs(flat.node(1)->frame.k1), 1.0 / 2000, 1e-5);
}

TEST(LineCurvatures, AZigzagUsesTheSubstituteDirections) {
  // W1, X, W3 on a circle of radius 2. Where the line zigzags, the bisectors
  // at W1 and W3 turn away from the one at X by more than 60 degrees: they
  // are replaced, so where W0 and W4 lie does not matter. On the circle
  // itself they are used.
  const auto onCircle = [](double degrees) {
    const double a = degrees * fc_math::pi / 180.0;
    return R3{2 * std::sin(a), 2 - 2 * std::cos(a), 0.0};
  };
  const R3 w1 = onCircle(-20), w3 = onCircle(20);
  const auto middleK1 = [&](const R3& w0, const R3& w4) {
    FreeLine line({w0, w1, onCircle(0), w3, w4});
    setLineCurvatures(line.lines, 1.0);
    return line.node(2)->frame.k1;
  };
  const double zigzag = middleK1(fc_math::add(w1, R3{-1, -1, 0}), fc_math::add(w3, R3{1, -1, 0}));
  EXPECT_NE(zigzag, 0.0);
  EXPECT_DOUBLE_EQ(middleK1(fc_math::add(w1, R3{-0.5, -1.5, 0}), fc_math::add(w3, R3{0.7, -1.2, 0})), zigzag);
  const double smooth = middleK1(onCircle(-40), onCircle(40));
  EXPECT_NE(smooth, zigzag);
  EXPECT_NEAR(std::fabs(smooth), 0.5, 0.01);
}

TEST(LineNodeSizes, LimitedAsTheSpacingLimitsThem) {
  const double k = 2.0 * fc_math::pi / 8.0 / 0.25;  // allows 0.25 at 8 chords per circle
  FreeLine line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  for (int i = 0; i < 4; ++i) line.node(i)->frame.k1 = 0.0;
  line.node(1)->frame.k1 = k;
  line.node(0)->frame.k1 = 2 * k;  // an end's own curvature does not count
  const ridgeline& l = *line.lines.lines.back();
  const double before[4] = {l.sizeAt({0, 0.0}), l.sizeAt({1, 0.0}), l.sizeAt({2, 0.0}), l.sizeAt({2, 1.0})};
  applyLineNodeSizes(line.lines);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(double(line.node(i)->frame.size), before[i]) << i;
  EXPECT_EQ(line.node(0)->frame.size, 0.25f);
  EXPECT_EQ(line.node(1)->frame.size, 0.25f);
  EXPECT_EQ(line.node(2)->frame.size, 1.0f);
  EXPECT_EQ(line.node(3)->frame.size, 1.0f);
  // Lines of two nodes keep their sizes.
  FreeLine two({{0, 0, 0}, {1, 0, 0}});
  two.node(0)->frame.k1 = k;
  two.node(1)->frame.k1 = k;
  applyLineNodeSizes(two.lines);
  EXPECT_EQ(two.node(0)->frame.size, 1.0f);
}

class LineAtoms : public ::testing::Test {
 protected:
  void TearDown() override { config() = saved_; }
  Config saved_ = config();
};

TEST_F(LineAtoms, SowingKeysFromTheNearerEnd) {
  SurfaceMesh grid = fixtures::flatGrid(8, 2);
  ridgelinecont lines;
  lines.lines.push_back(std::make_unique<ridgeline>());
  ridgeline& line = *lines.lines.back();
  for (int i = 1; i <= 7; ++i) {
    line.nodes.push_back(grid.nodes[9 + i]);
    grid.nodes[9 + i]->frame.size = 1.0f;
  }
  ASSERT_EQ(line.placeAtomPositions(), 6);
  EXPECT_EQ(createLineAtoms(line, nullptr), 7);
  // One atom at each node, by its x.
  const atom<R3>* at[8] = {};
  for (DE* child : *grid.facet->faces->children())
    for (const atom<R3>* a : static_cast<Face<R3>*>(child)->atoms) {
      EXPECT_EQ(a->position.locationKind(), LOCATION_AT_VERTEX);
      at[int(a->position.point.x)] = a;
    }
  const int expected[8] = {0, 1, 2, 3, 4, 3, 2, 1};
  for (int x = 1; x <= 7; ++x) {
    ASSERT_NE(at[x], nullptr) << x;
    EXPECT_EQ(at[x]->priority, expected[x]) << x;
    EXPECT_EQ(at[x]->subPriority, 7);
  }

  // A single node: 255 and 255.
  lines.lines.push_back(std::make_unique<ridgeline>());
  ridgeline& single = *lines.lines.back();
  single.nodes.push_back(grid.nodes[0]);
  single.placeAtomPositions();
  EXPECT_EQ(createLineAtoms(single, nullptr), 1);
  ASSERT_EQ(fc_mesh_measure::countFaceAtoms(*grid.facet, 0), 8u);
  const atom<R3>* a = nullptr;
  for (const atom<R3>* on : fc_mesh_search2::firstFaceOfNode(grid.nodes[0])->atoms)
    if (on->position.point == grid.nodes[0]->point) a = on;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->priority, 255);
  EXPECT_EQ(a->subPriority, 255);
}

TEST_F(LineAtoms, OneAtomPerCornerAndFramesAtEdgePositions) {
  config().applyPreset(true, 1, "meshing_tech", false);
  SurfaceMesh cube = fixtures::box(R3{2, 2, 2}, 4, 4, 4, false);
  ridgelinecont lines;
  SizingResult sizing;
  sizing.h = 0.7;
  for (Node<R3>* n : cube.nodes) n->frame.size = 0.7f;
  findRefinedRidgeEdges(*cube.facet, lines, sizing, fc_mesh::TraceOutput{});
  ASSERT_EQ(lines.lines.size(), 12u);
  defineFacetNodesTripoles(*cube.facet, 0.7);
  setLineCurvatures(lines, 0.7);
  applyLineNodeSizes(lines);
  const int placed = lines.placeAtomPositions();  // 12 lines of 2 / 0.7: three steps each
  EXPECT_EQ(placed, 12 * 3);
  // Interior positions inside edges take the frame there; the corners are
  // made once, by the lines of higher priority.
  EXPECT_EQ(createRidgeLineAtoms(lines), 8 + 12 * 2);
  EXPECT_TRUE(lines.order.empty());
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*cube.facet, 0), 8u + 24u);
  int cornerAtoms = 0;
  for (DE* child : *cube.facet->faces->children())
    for (const atom<R3>* a : static_cast<Face<R3>*>(child)->atoms) {
      if (a->position.locationKind() == LOCATION_AT_VERTEX) {
        ++cornerAtoms;
        EXPECT_EQ(a->frame.type, TRIPOLE_RIDGE_CORNER);
      } else {
        EXPECT_EQ(a->position.locationKind(), LOCATION_ON_EDGE);
        EXPECT_GT(a->frame.size, 0.0f);
        EXPECT_NE(a->frame.type, TRIPOLE_UNDEFINED);
      }
    }
  EXPECT_EQ(cornerAtoms, 8);
}

TEST_F(LineAtoms, EdgePositionsWithoutAFrameGetNoAtomAndLoneNodesFail) {
  // No node frames: the frame field has nothing to give on an edge.
  SurfaceMesh grid = fixtures::flatGrid(4, 2);
  ridgelinecont lines;
  lines.lines.push_back(std::make_unique<ridgeline>());
  ridgeline& line = *lines.lines.back();
  line.nodes = {grid.nodes[5], grid.nodes[6]};
  for (Node<R3>* n : line.nodes) n->frame.size = 0.3f;
  ASSERT_EQ(line.placeAtomPositions(), 3);
  EXPECT_EQ(createLineAtoms(line, nullptr), 2);
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*grid.facet, 0), 2u);

  ScopedLog log;
  FreeLine lone({{0, 0, 0}, {1, 0, 0}});
  lone.lines.placeAtomPositions();
  EXPECT_THROW(createLineAtoms(*lone.lines.lines.back(), nullptr), int);
  EXPECT_TRUE(log.contains("error fc_mesh_edgelines.12572554 code-blue"));
  EXPECT_EQ(createLineAtoms(*std::make_unique<ridgeline>(), nullptr), 0);

  // A line between two nodes that no edge joins: its middle position lies
  // on no face edge.
  ridgeline& gap = *lines.lines.emplace_back(std::make_unique<ridgeline>());
  gap.nodes = {grid.nodes[5], grid.nodes[7]};
  for (Node<R3>* n : gap.nodes) n->frame.size = 0.3f;
  ASSERT_GT(gap.placeAtomPositions(), 2);
  EXPECT_THROW(createLineAtoms(gap, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_mesh_edgelines.12572554 code-blue"));
}

}  // namespace

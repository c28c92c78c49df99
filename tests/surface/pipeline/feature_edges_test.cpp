// Feature edges and ridge lines: the marking of feature edges and corners
// (angles, forced and skipped edges, quad diagonals, only this call's edges
// at the nodes), the lines traced along them (corner to corner, closed
// loops, single nodes, pass-through nodes), and the whole stage under both
// presets, with its trace files, the lines it rebuilds after pruning and the
// borrowed marks it leaves behind.

#include "surface/pipeline/feature_edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/math.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/consistency.h"
#include "support/run_control_double.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/peak_nodes.h"

namespace {

using namespace fc_mesh_edgelines;
using fixtures::SurfaceMesh;

Config& config() { return fc_sys::sysEnv().configuration; }

constexpr double deg = fc_math::pi / 180.0;
const FeatureMarks requiredMarks{MARK_REQUIRED, 0, MARK_REQUIRED};
const FeatureMarks ridgeMarks{MARK_RIDGE, MARK_RIDGE, MARK_RIDGE | MARK_RIDGECORNER};

int countNodes(const SurfaceMesh& m, std::uint64_t mark) {
  int count = 0;
  for (DE* n : *m.facet->nodes->children()) count += n->hasMark(mark) ? 1 : 0;
  return count;
}

// Edge words carrying a bit of the mark, a shared edge once.
int countEdges(const Facet<R3>& facet, std::uint64_t mark) {
  int count = 0;
  for (DE* child : *facet.faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    for (int i = 0; i < 3; ++i) {
      const Face<R3>* across = f->neighbours[i].face;
      if (f->edgeHasMark(i, mark) && (across == nullptr || across->id < f->id)) ++count;
    }
  }
  return count;
}

bool anyBorrowedMark(const Facet<R3>& facet) {
  for (DE* n : *facet.nodes->children())
    if (n->hasMark(MARK_CHARMED | MARK_LOCAL1)) return true;
  return facet.anyFaceEdgeHasMark(MARK_CHARMED | MARK_LOCAL1);
}

class FeatureEdges : public ::testing::Test {
 protected:
  void SetUp() override { config().applyPreset(true, 1, "meshing_tech", false); }
  void TearDown() override { config() = saved_; }

  // The stage with h 1 and no minimal-size ratio unless given.
  unsigned stage(SurfaceMesh& m, double ratio = -1.0, double h = 1.0) {
    for (Node<R3>* n : m.nodes) n->frame.size = float(h);
    SizingResult sizing;
    sizing.h = h;
    sizing.hMinRatio = ratio;
    return findRefinedRidgeEdges(*m.facet, lines, sizing, fc_mesh::TraceOutput{});
  }

  Config saved_ = config();
  ridgelinecont lines;
};

TEST_F(FeatureEdges, MarkingByAngleForceSkipAndQuadDiagonal) {
  SurfaceMesh cube = fixtures::cubeSurface();
  // 12 edges and 8 corners of three edges each.
  EXPECT_EQ(markFeatureEdges(*cube.facet, 36 * deg, 36 * deg, ridgeMarks, 0, 0, 0, true), 20u);
  EXPECT_EQ(countEdges(*cube.facet, MARK_RIDGE), 12);
  EXPECT_EQ(countNodes(cube, MARK_RIDGECORNER), 8);
  EXPECT_FALSE(anyBorrowedMark(*cube.facet));

  // Every edge at angle 0, but a quad's diagonal never; skipped edges stay out.
  SurfaceMesh quad = fixtures::cubeSurface();
  ASSERT_TRUE(quad.faces[0]->joinQuad(1, nullptr, 0, 0));
  EXPECT_EQ(markFeatureEdges(*quad.facet, 0.0, 4.0, FeatureMarks{MARK_REQUIRED, 0, 0}, 0, 0, 0, true), 17u);
  EXPECT_FALSE(quad.faces[0]->edgeHasMark(1, MARK_REQUIRED));
  quad.faces[4]->setEdgeMark(0, MARK_CHARMED, true, true);
  EXPECT_EQ(markFeatureEdges(*quad.facet, 0.0, 4.0, FeatureMarks{MARK_REQUIRED, 0, 0}, 0, MARK_CHARMED, 0, true),
            16u);

  // ridge_angle above 180 degrees: only forced and open edges.
  SurfaceMesh grid = fixtures::flatGrid(3, 2);
  grid.faces[2]->setEdgeMark(1, MARK_RIDGE_USER, true, true);  // from (2, 0) on the border to (2, 1)
  // Ten border edges and the user edge; corners at both ends of the user
  // edge (a junction and a line end), none where the border turns: no turn
  // reaches 181 degrees.
  EXPECT_EQ(markFeatureEdges(*grid.facet, 181 * deg, 181 * deg, requiredMarks, MARK_RIDGE_USER, 0, 0, true),
            10u + 1u + 2u);
  EXPECT_TRUE(grid.faces[2]->edgeHasMark(1, MARK_REQUIRED));
  // A node mask makes corners of its own.
  grid.nodes[5]->setMark(MARK_GLOBAL_FIXED, true);
  EXPECT_EQ(markFeatureEdges(*grid.facet, 181 * deg, 181 * deg, requiredMarks, 0, 0, MARK_GLOBAL_FIXED, true),
            10u + 1u);
  EXPECT_TRUE(grid.nodes[5]->hasMark(MARK_REQUIRED));
}

TEST_F(FeatureEdges, CornersByTurnsAndOnlyThisCallsEdges) {
  // A flat grid's border: corners where it turns by 90 degrees, none along
  // its straight sides.
  SurfaceMesh grid = fixtures::flatGrid(4, 3);
  markFeatureEdges(*grid.facet, 36 * deg, 36 * deg, ridgeMarks, 0, 0, 0, true);
  EXPECT_EQ(countNodes(grid, MARK_RIDGECORNER), 4);
  EXPECT_EQ(countNodes(grid, MARK_RIDGE), 14);
  EXPECT_TRUE(grid.nodes[0]->hasMark(MARK_RIDGECORNER));
  EXPECT_FALSE(grid.nodes[1]->hasMark(MARK_RIDGECORNER));

  // A user line that turns by less than the user corner angle passes
  // through; with a smaller angle its turns become corners.
  SurfaceMesh bent = fixtures::flatGrid(10, 4);
  const int w = 11;
  bent.nodes[2 * w + 5]->point.y += 0.1;  // turns of about 5.7, 11.4 and 5.7 degrees
  for (int i = 2; i < 8; ++i)
    EdgeFaces(bent.nodes[2 * w + i], bent.nodes[2 * w + i + 1], 1).setEdgeMark(MARK_RIDGE_USER, true);
  markFeatureEdges(*bent.facet, 2 * fc_math::pi, 20 * deg, requiredMarks, MARK_RIDGE_USER, 0, 0, true);
  for (int i = 3; i < 8; ++i) EXPECT_FALSE(bent.nodes[2 * w + i]->hasMark(MARK_REQUIRED)) << i;
  EXPECT_TRUE(bent.nodes[2 * w + 2]->hasMark(MARK_REQUIRED));
  EXPECT_TRUE(bent.nodes[2 * w + 8]->hasMark(MARK_REQUIRED));
  markFeatureEdges(*bent.facet, 2 * fc_math::pi, 5 * deg, requiredMarks, MARK_RIDGE_USER, 0, 0, true);
  for (int i = 4; i <= 6; ++i) EXPECT_TRUE(bent.nodes[2 * w + i]->hasMark(MARK_REQUIRED)) << i;
  EXPECT_FALSE(bent.nodes[2 * w + 3]->hasMark(MARK_REQUIRED));

  // Without reset, edges marked before are skipped and make no corners: the
  // ends of a cube edge required before have two edges of this call, which
  // turn by 90 degrees, less than 100; the other corners have three.
  SurfaceMesh cube = fixtures::cubeSurface();
  cube.faces[1]->setEdgeMark(2, MARK_REQUIRED, true, true);  // the edge 1-0
  markFeatureEdges(*cube.facet, 36 * deg, 100 * deg, requiredMarks, 0, MARK_REQUIRED, 0, false);
  EXPECT_EQ(countEdges(*cube.facet, MARK_REQUIRED), 12);
  EXPECT_EQ(countNodes(cube, MARK_REQUIRED), 6);
  EXPECT_FALSE(cube.nodes[0]->hasMark(MARK_REQUIRED));
  EXPECT_FALSE(cube.nodes[1]->hasMark(MARK_REQUIRED));
}

TEST_F(FeatureEdges, LinesFromCornerToCornerLoopsAndSingleNodes) {
  SurfaceMesh cube = fixtures::cubeSurface();
  EXPECT_EQ(stage(cube), 0u);
  EXPECT_EQ(fc_mark::countRequiredEdges(*cube.facet), 12);
  EXPECT_EQ(countEdges(*cube.facet, MARK_RIDGE), 12);
  EXPECT_EQ(countNodes(cube, MARK_RIDGECORNER), 8);
  EXPECT_EQ(countNodes(cube, MARK_REQUIRED), 8);
  ASSERT_EQ(lines.lines.size(), 12u);
  for (const auto& line : lines.lines) {
    ASSERT_EQ(line->nodes.size(), 2u);
    EXPECT_TRUE(line->nodes.front()->hasMark(MARK_RIDGECORNER));
    EXPECT_TRUE(line->nodes.back()->hasMark(MARK_RIDGECORNER));
    EXPECT_EQ(line->kind, 2);
    EXPECT_TRUE(line->positions.empty());
  }
  // The last node in node order starts the first lines.
  EXPECT_EQ(lines.lines.front()->nodes.front(), cube.nodes[7]);
  EXPECT_FALSE(anyBorrowedMark(*cube.facet));

  // Each rim of a capped cylinder is one closed loop without corners.
  SurfaceMesh cylinder = fixtures::cappedCylinder(1.0, 2.0, 16, 4);
  stage(cylinder);
  ASSERT_EQ(lines.lines.size(), 2u);
  for (const auto& line : lines.lines) {
    EXPECT_EQ(line->nodes.size(), 17u);
    EXPECT_EQ(line->nodes.front(), line->nodes.back());
    EXPECT_EQ(std::abs(line->nodes.front()->point.z - 1.0), 1.0);
  }
  EXPECT_EQ(countNodes(cylinder, MARK_RIDGECORNER), 0);
  EXPECT_EQ(countNodes(cylinder, MARK_RIDGE), 32);

  // meshing_zol: no sharp edges; the peaks become single-node lines.
  config().applyPreset(true, 1, "meshing_zol", false);
  SurfaceMesh zol = fixtures::cubeSurface();
  markPeakNodes(*zol.facet, -1.0);
  stage(zol);
  EXPECT_EQ(fc_mark::countRequiredEdges(*zol.facet), 0);
  ASSERT_EQ(lines.lines.size(), 8u);
  for (const auto& line : lines.lines) {
    EXPECT_EQ(line->nodes.size(), 1u);
    EXPECT_EQ(line->kind, 3);
  }
  EXPECT_EQ(countNodes(zol, MARK_REQUIRED), 8);
}

TEST_F(FeatureEdges, LoopsWithAndWithoutRequiredNodes) {
  // A loop of required edges without a required node: found by the search
  // over the faces, closed where it started.
  SurfaceMesh grid = fixtures::flatGrid(6, 6);
  const int w = 7;
  const auto node = [&](int i, int j) { return grid.nodes[j * w + i]; };
  const auto mark = [&](int i0, int j0, int i1, int j1) {
    EdgeFaces(node(i0, j0), node(i1, j1), 1).setEdgeMark(MARK_REQUIRED, true);
  };
  for (int i = 1; i < 5; ++i) {
    mark(i, 1, i + 1, 1);
    mark(i, 5, i + 1, 5);
    mark(1, i, 1, i + 1);
    mark(5, i, 5, i + 1);
  }
  EXPECT_EQ(buildRidgeLines(lines, *grid.facet), 16u);
  ASSERT_EQ(lines.lines.size(), 1u);
  const ridgeline& loop = *lines.lines.front();
  EXPECT_EQ(loop.nodes.size(), 17u);
  EXPECT_EQ(loop.nodes.front(), loop.nodes.back());
  EXPECT_EQ(loop.kind, 0);

  // A required node in the loop starts it (the later node first); a
  // required node without edges is a line of its own.
  node(5, 5)->setMark(MARK_REQUIRED, true);
  node(3, 3)->setMark(MARK_REQUIRED, true);
  EXPECT_EQ(buildRidgeLines(lines, *grid.facet), 16u);
  ASSERT_EQ(lines.lines.size(), 2u);
  EXPECT_EQ(lines.lines[0]->nodes.size(), 17u);
  EXPECT_EQ(lines.lines[0]->nodes.front(), node(5, 5));
  EXPECT_EQ(lines.lines[0]->nodes.back(), node(5, 5));
  ASSERT_EQ(lines.lines[1]->nodes.size(), 1u);
  EXPECT_EQ(lines.lines[1]->nodes.front(), node(3, 3));
  EXPECT_EQ(lines.lines[1]->kind, 3);
  EXPECT_FALSE(grid.facet->anyFaceEdgeHasMark(MARK_LOCAL1));
}

TEST_F(FeatureEdges, StageRewritesRequiredMarksAndTracesTheRawEdges) {
  struct Saved {
    std::vector<std::string> names;
  };
  static Saved saved;
  saved.names.clear();
  ScopedRunControl control;
  control.hooks.saveTrace = [](std::uint32_t flags, DE*, const char* path) {
    const std::string p = path;
    saved.names.push_back(p.substr(p.find("-tri-trace_")) + " " + std::to_string(flags));
    return true;
  };
  control.apply();

  SurfaceMesh cube = fixtures::cubeSurface();
  // Input marks of the kinds the stage rewrites do not survive; a user edge
  // on a side becomes a line of kind 4 and also carries MARK_FEATURE_USER.
  cube.faces[0]->setEdgeMark(2, MARK_RIDGE_USER, true, true);  // the bottom's diagonal 3-0
  cube.faces[6]->setEdgeMark(2, MARK_REQUIRED, true, true);     // the diagonal 7-2 of the side y = 1
  for (Node<R3>* n : cube.nodes) n->frame.size = 1.0f;
  SizingResult sizing;
  sizing.h = 1.0;
  findRefinedRidgeEdges(*cube.facet, lines, sizing, fc_mesh::TraceOutput{1, "out/part.vtk"});
  EXPECT_EQ(fc_mark::countRequiredEdges(*cube.facet), 13);
  EXPECT_TRUE(cube.faces[0]->edgeHasMark(2, MARK_FEATURE_USER));
  EXPECT_FALSE(cube.faces[6]->edgeHasMark(2, MARK_REQUIRED));
  EXPECT_EQ(lines.lines.size(), 13u);
  EXPECT_EQ(std::count_if(lines.lines.begin(), lines.lines.end(), [](const auto& l) { return l->kind == 4; }), 1);
  const std::vector<std::string> expected = {"-tri-trace_02.1(req_edges_raw).vtk 0",
                                             "-tri-trace_02.1(req_edges_raw)_m.vtk 4"};
  EXPECT_EQ(saved.names, expected);  // no near filter without a ratio: no 02.2
}

}  // namespace

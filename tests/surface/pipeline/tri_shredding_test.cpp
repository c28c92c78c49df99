// Tri shredding: long edges split into pieces of the target size with the
// piece cut next to the end off the feature lines, close nodes merged only
// where the rules allow it, feature edges kept, and the stage's progress,
// interrupt and element budget.

#include "surface/pipeline/tri_shredding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/mesh_report.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

using fc_mesh::collapseCloseNodes;
using fc_mesh::splitLongEdges;

Config& config() { return fc_sys::sysEnv().configuration; }

double distance(const R3& a, const R3& b) { return fc_math::length(fc_math::sub(a, b)); }

void setSizes(fixtures::SurfaceMesh& m, float size) {
  for (Node<R3>* n : m.nodes) n->frame.size = size;
}

std::vector<Node<R3>*> nodesOf(const Facet<R3>& facet) {
  std::vector<Node<R3>*> out;
  for (DE* child : *facet.nodes->children()) out.push_back(static_cast<Node<R3>*>(child));
  return out;
}

// Whether any node, face or face edge still carries one of the bits.
bool marksLeft(const Facet<R3>& facet, std::uint64_t bits) {
  return facet.nodes->anyChildHasMark(bits) || facet.faces->anyChildHasMark(bits) || facet.anyFaceEdgeHasMark(bits);
}

class ShreddingTest : public ::testing::Test {
 protected:
  void SetUp() override { control_.apply(); }  // no caller functions, no interrupt
  void TearDown() override { config() = saved_; }

  Config saved_ = config();
  ScopedRunControl control_;
};

// A flat tetrahedron along x: A (0,0,0) and B (L,0,0) joined by the one long
// edge, C and D near the middle, so that every other edge is about half as
// long. Nodes A, B, C, D.
fixtures::SurfaceMesh longTetra(double L) {
  return fixtures::surfaceFrom({{0, 0, 0}, {L, 0, 0}, {L / 2, 0.3, 0}, {L / 2, 0.1, 0.3}},
                               {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

TEST_F(ShreddingTest, ALongEdgeLosesOnePieceOfItsLengthOverT) {
  // Node sizes 1; the new node's size h = 3 keeps the rest of the edge whole,
  // so the one new node shows where the first piece was cut.
  struct Case {
    const char* name;
    double L;
    unsigned r;
    bool featureAtA;  // a user feature edge A-C puts A on a feature line
    int newNodes;
    double fromB;  // the new node's distance from B
  };
  const Case cases[] = {
      {"2.4 x: t = 2, at the half", 2.4, 1, false, 1, 1.2},
      {"1.4 x: t = 1", 1.4, 1, false, 0, 0},
      {"2.6 x: t = 3, next to B (A on a feature line)", 2.6, 1, true, 1, 2.6 / 3},
      {"r = 3 off the feature lines: 2.6 x is short", 2.6, 3, false, 0, 0},
      {"r = 3 off the feature lines: 3.2 x splits", 3.2, 3, false, 1, 1.6},
      {"r = 3, A on a feature line: the unscaled target", 2.6, 3, true, 1, 2.6 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::SurfaceMesh m = longTetra(c.L);
    setSizes(m, 1.0f);
    if (c.featureAtA) m.faces[0]->setEdgeMark(0, MARK_FEATURE_USER, true, true);  // A-C
    SizingResult sizing;
    sizing.h = 3.0;
    EXPECT_EQ(splitLongEdges(*m.facet, sizing, c.r), 2 * c.newNodes);
    const std::vector<Node<R3>*> nodes = nodesOf(*m.facet);
    ASSERT_EQ(nodes.size(), 4u + c.newNodes);
    if (c.newNodes == 1) {
      const Node<R3>* added = nodes[4];
      EXPECT_NEAR(added->point.y, 0.0, 1e-12);
      EXPECT_NEAR(distance(added->point, m.nodes[1]->point), c.fromB, 1e-12);
      EXPECT_EQ(added->frame.size, 3.0f);
    }
    EXPECT_FALSE(marksLeft(*m.facet, MARK_MESH1));
    EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, 2));
  }
}

TEST_F(ShreddingTest, FeatureEdgesSurviveAsChainsAndEdgesComeOutNearTheSize) {
  // A cube of 12 triangles under ridge_angle 36: its 12 edges are feature
  // lines, split before the sides and never flipped, so they stay chains
  // of mesh edges.
  config().applyPreset(true, 1, "meshing_tech", false);
  fixtures::SurfaceMesh cube = fixtures::box(R3{1, 1, 1}, 1, 1, 1, false);
  const double h = 0.12;
  setSizes(cube, float(h));
  SizingResult sizing;
  sizing.h = h;
  EXPECT_GT(splitLongEdges(*cube.facet, sizing, 1), 0);
  EXPECT_FALSE(marksLeft(*cube.facet, MARK_MESH1));
  EXPECT_TRUE(consistency::isConsistentWithEuler(*cube.facet, 2));
  const mesh_report::MeshReport r = mesh_report::report(*cube.facet, h);
  EXPECT_TRUE(r.closed() && r.manifold() && r.oriented());
  EXPECT_NEAR(r.signedVolume, 1.0, 1e-9);
  EXPECT_LT(r.edgeMax, 1.5);
  // About 2 x 6 / (h^2 sqrt(3) / 2) triangles of the size; splitting the
  // sides first would fan tens of thousands of slivers out to the whole
  // cube edges.
  EXPECT_LT(r.triangles, 2000u);
  // Mesh edges along the cube's edges (two coordinates at 0 or 1) add up to 12.
  const auto atEnd = [](double v) { return std::abs(v) < 1e-12 || std::abs(v - 1) < 1e-12; };
  double along = 0.0;
  for (DE* child : *cube.facet->faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    for (int e = 0; e < 3; ++e) {
      const R3 a = f->cornerPoint(e), b = f->cornerPoint((e + 1) % 3);
      int shared = 0;
      shared += atEnd(a.x) && atEnd(b.x) && a.x == b.x;
      shared += atEnd(a.y) && atEnd(b.y) && a.y == b.y;
      shared += atEnd(a.z) && atEnd(b.z) && a.z == b.z;
      if (shared >= 2) along += distance(a, b) / 2;  // each edge is met from both faces
    }
  }
  EXPECT_NEAR(along, 12.0, 1e-9);
}

// The 4 x 4 flat grid with the node above the centre (2, 3) pulled down to
// (2, 2 + offset); optionally the row y = 2 made a user feature line.
fixtures::SurfaceMesh pulledGrid(double offset, bool featureRow, float size) {
  fixtures::SurfaceMesh m = fixtures::flatGrid(4, 4);
  m.nodes[17]->point.y = 2.0 + offset;
  setSizes(m, size);
  if (featureRow)
    for (Face<R3>* f : m.faces)
      for (int e = 0; e < 3; ++e)
        if (f->cornerPoint(e).y == 2.0 && f->cornerPoint((e + 1) % 3).y == 2.0) f->setEdgeMark(e, MARK_FEATURE_USER, true, true);
  return m;
}

TEST_F(ShreddingTest, CloseNodesMergeByTheRules) {
  // g = node (2, 2) and D = node (2, 3) pulled toward it; g comes first in
  // node order, so without other rules g merges into D, D staying put.
  struct Case {
    const char* name;
    double offset;  // D's distance from g
    bool featureRow;
    float size;
    bool peakAtG;
    int merged;
    int survivor;  // 12 (g) or 17 (D); -1 none merged
  };
  const Case cases[] = {
      {"0.2 x the size: merged into D", 0.32, false, 1.6f, false, 1, 17},
      {"0.35 x the size: too far", 0.56, false, 1.6f, false, 0, -1},
      // Size 1: g's neighbour (1, 1) would be 1.56 from D, over 1.5 x 1
      // (and D's neighbour (3, 4) 2.24 from g).
      {"a neighbour would end too far from D", 0.2, false, 1.0f, false, 0, -1},
      // g on a feature line merges only along it; D then merges into g.
      {"g on a feature edge keeps its line", 0.32, true, 1.6f, false, 1, 12},
      {"a peak never merges away", 0.32, false, 1.6f, true, 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::SurfaceMesh m = pulledGrid(c.offset, c.featureRow, c.size);
    if (c.peakAtG) m.nodes[12]->setMark(MARK_RIDGEPEAK, true);
    const R3 g = m.nodes[12]->point, d = m.nodes[17]->point;
    const DEHandle gHandle = m.nodes[12]->handle(), dHandle = m.nodes[17]->handle();
    EXPECT_EQ(collapseCloseNodes(*m.facet), c.merged);
    EXPECT_EQ(m.facet->nodes->childCount(), 25u - c.merged);
    if (c.survivor == 17) {
      EXPECT_FALSE(gHandle.isValid(true));
      EXPECT_EQ(m.nodes[17]->point, d);
    } else if (c.survivor == 12) {
      EXPECT_FALSE(dHandle.isValid(true));
      EXPECT_EQ(m.nodes[12]->point, g);
    }
    EXPECT_FALSE(marksLeft(*m.facet, MARK_MESH1 | MARK_MESH2 | MARK_LOCAL1 | MARK_LOCAL2));
    EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, 1));
  }
}

TEST_F(ShreddingTest, ANodeAbsorbsAtMostTwoMergesPerCall) {
  // Three nodes pulled close to the centre node (2, 2) from above, the right
  // and below: the centre takes two, the third waits for the next call.
  fixtures::SurfaceMesh m = fixtures::flatGrid(4, 4);
  setSizes(m, 1.6f);
  m.nodes[17]->point.y = 2.2;  // (2, 3)
  m.nodes[13]->point.x = 2.2;  // (3, 2)
  m.nodes[7]->point.y = 1.8;   // (2, 1)
  // Before the centre in node order, (2, 1) merges into it first.
  EXPECT_EQ(collapseCloseNodes(*m.facet), 2);
  EXPECT_EQ(collapseCloseNodes(*m.facet), 1);
  EXPECT_EQ(collapseCloseNodes(*m.facet), 0);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, 1));
}

// Fractions and interrupt checks of a stage run, in order.
std::vector<std::string> events;
int interruptAt = 0;
int checks = 0;

// Splits stop at a multiple of the faces the sizes ask for (lowered to 0
// here: twice the faces there were and 100), with an alert that names the
// stage; the faces made stay whole, the scratch marks go and the stage
// goes on to its merges. A unit square of two triangles at size 0.05 asks
// for some 1,000.
TEST_F(ShreddingTest, SplitsStopAtAMultipleOfTheFacesTheSizesAskFor) {
  ScopedLog log;
  fixtures::SurfaceMesh square = fixtures::flatGrid(1, 1);
  setSizes(square, 0.05f);
  SizingResult sizing;
  sizing.h = 0.05;
  const double saved = fc_mesh::shreddingFaceFactor;
  fc_mesh::shreddingFaceFactor = 0.0;
  fc_mesh::meshingTriShredding(*square.facet, sizing, 1, nullptr);
  fc_mesh::shreddingFaceFactor = saved;
  const std::uint64_t faces = square.facet->faces->childCount();
  EXPECT_GE(faces, 104u);
  EXPECT_LE(faces, 106u);
  EXPECT_TRUE(log.contains("meshingTriShredding stopped after " + std::to_string(faces) +
                           " faces, 0 times as many as the sizes ask for"));
  EXPECT_FALSE(marksLeft(*square.facet, MARK_MESH1 | MARK_MESH2 | MARK_LOCAL1 | MARK_LOCAL2));
  EXPECT_TRUE(consistency::isConsistentWithEuler(*square.facet, 1));
}

TEST_F(ShreddingTest, StageProgressInterruptAndBudget) {
  control_.hooks.setStageFraction = [](double f) { events.push_back("f " + std::to_string(f)); };
  control_.hooks.isInterrupted = [] {
    events.push_back("check");
    return interruptAt > 0 && ++checks >= interruptAt ? 1 : 0;  // latched, as the real flag
  };
  control_.apply();
  const auto shred = [](unsigned& total, fc_mesh::ElementBudget* budget) {
    fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
    setSizes(sphere, 0.15f);
    SizingResult sizing;
    sizing.h = 0.15;
    total = fc_mesh::meshingTriShredding(*sphere.facet, sizing, 1, budget);
    return sphere;
  };
  unsigned total = 0;
  {
    events.clear();
    checks = 0;
    interruptAt = 0;
    fixtures::SurfaceMesh done = shred(total, nullptr);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(events.front(), "f 0.000000");
    EXPECT_EQ(events.back(), "f 1.000000");
    // A sample every 100 faces visited while splitting, then 0.5 before
    // the first merge call; on a sphere nothing merges.
    const auto half = std::find(events.begin(), events.end(), "f 0.500000");
    ASSERT_NE(half, events.end());
    EXPECT_EQ(*(half + 1), "check");
    EXPECT_EQ(std::count(events.begin(), events.end(), "f 0.600000"), 0);
    EXPECT_FALSE(marksLeft(*done.facet, MARK_MESH1 | MARK_MESH2 | MARK_LOCAL1 | MARK_LOCAL2));
    const mesh_report::MeshReport r = mesh_report::report(*done.facet, 0.15);
    EXPECT_TRUE(r.closed() && r.manifold() && r.oriented());
    EXPECT_EQ(r.euler, 2);
    EXPECT_LT(r.edgeMax, 1.6);
  }
  {
    // Interrupted at the second sample while splitting: nothing counted.
    events.clear();
    checks = 0;
    interruptAt = 2;
    fixtures::SurfaceMesh stopped = shred(total, nullptr);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "f 0.500000"), 0);
    EXPECT_TRUE(consistency::isConsistentWithEuler(*stopped.facet, 2));
  }
  {
    // The budget: splitting stops once the faces pass it.
    events.clear();
    checks = 0;
    interruptAt = 0;
    fc_mesh::ElementBudget budget{500};
    fixtures::SurfaceMesh capped = shred(total, &budget);
    EXPECT_TRUE(budget.exceeded);
    EXPECT_LE(capped.facet->faces->childCount(), 502u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "f 0.500000"), 0);
  }
}

}  // namespace

// The tri-to-quad conversion: links made edges by a flip, quads closed by
// marked edges, and the whole stage over flat grids and a sphere with its
// traces, progress, messages and the marks it leaves.

#include "surface/pipeline/tri_to_quad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/quad.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/consistency.h"
#include "support/mesh_report.h"
#include "support/node_atoms.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/facet_clone.h"

namespace {

Config& config() { return fc_sys::sysEnv().configuration; }

std::unique_ptr<Facet<R3>> withAtoms(fixtures::SurfaceMesh& m, float size) {
  fixtures::setNodeNormalFrames(m, size);
  std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(m.facet.get());
  fixtures::bindNodesToTwinAtoms(m);
  return clone;
}

bool anyEdgeHas(const Facet<R3>& facet, std::uint64_t bits) {
  for (DE* child : *facet.faces->children())
    for (const std::uint64_t word : static_cast<const Face<R3>*>(child)->edgeMarks)
      if (word & bits) return true;
  return false;
}

TEST(ConnectNodesByFlip, NeighboursAtOnceOppositeCornersByOneFlip) {
  // flatGrid(1, 1): faces (n0, n1, n3) and (n0, n3, n2) on the diagonal n0-n3.
  fixtures::SurfaceMesh m = fixtures::flatGrid(1, 1);
  Node<R3>** n = m.nodes.data();
  EdgeFaces edge;
  ASSERT_TRUE(fc_tpl2::connectNodesByFlip(n[0], n[1], &edge));
  EXPECT_EQ(edge.side[0].face, m.faces[0]);
  // A directive diagonal is never flipped away.
  EdgeFaces(n[0], n[3], 1).setEdgeMark(MARK_DIRECTIVE_EDGE, true);
  EXPECT_FALSE(fc_tpl2::connectNodesByFlip(n[1], n[2], nullptr));
  EdgeFaces(n[0], n[3], 1).setEdgeMark(MARK_DIRECTIVE_EDGE, false);
  ASSERT_TRUE(fc_tpl2::connectNodesByFlip(n[1], n[2], &edge));
  EXPECT_TRUE(edge.side[0].face != nullptr && edge.side[1].face != nullptr);
  EXPECT_FALSE(EdgeFaces(n[0], n[3], 1).hasFace());
  EXPECT_TRUE(consistency::isConsistent(*m.facet));

  // Folded by more than 45 degrees: no flip.
  fixtures::SurfaceMesh steep = fixtures::flatGrid(1, 1);
  steep.nodes[2]->point.z = 1.5;
  EXPECT_FALSE(fc_tpl2::connectNodesByFlip(steep.nodes[1], steep.nodes[2], nullptr));
  steep.nodes[2]->point.z = 0.6;  // about 40 degrees
  EXPECT_TRUE(fc_tpl2::connectNodesByFlip(steep.nodes[1], steep.nodes[2], nullptr));
  // Neither neighbours nor opposite across one edge.
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  EXPECT_FALSE(fc_tpl2::connectNodesByFlip(grid.nodes[0], grid.nodes[8], nullptr));
}

TEST(QuadsBoundedByMarkedEdges, CellsWhoseSidesAreAllMarked) {
  const QuadShapeLimits bounded = fc_mesh::boundedJoinLimits();
  // The sides of every cell (all but the diagonals) marked as links.
  const auto markSides = [](fixtures::SurfaceMesh& m) {
    for (Face<R3>* f : m.faces)
      for (int e = 0; e < 3; ++e) {
        const R3 d = fc_math::sub(f->cornerPoint((e + 1) % 3), f->cornerPoint(e));
        if (d.x == 0 || d.y == 0) f->setEdgeMark(e, MARK_DIRECTIVE_EDGE, true, true);
      }
  };
  fixtures::SurfaceMesh m = fixtures::flatGrid(2, 2);
  markSides(m);
  EXPECT_EQ(fc_mesh_cleanup::QuadsBoundedByMarkedEdges(*m.facet, bounded), 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m.faces[2 * c]->quadPartner(), m.faces[2 * c + 1]);

  // A side without its mark, or a ridge-for-quad side in its place.
  fixtures::SurfaceMesh open = fixtures::flatGrid(2, 2);
  markSides(open);
  open.faces[0]->setEdgeMark(0, MARK_DIRECTIVE_EDGE, false, true);
  EXPECT_EQ(fc_mesh_cleanup::QuadsBoundedByMarkedEdges(*open.facet, bounded), 3);
  EXPECT_LT(open.faces[0]->quadEdge, 0);
  open.faces[0]->setEdgeMark(0, MARK_RIDGE4QUAD, true, true);
  EXPECT_EQ(fc_mesh_cleanup::QuadsBoundedByMarkedEdges(*open.facet, bounded), 1);

  // A shape the limits refuse: corners may not open beyond 80 degrees.
  fixtures::SurfaceMesh strict = fixtures::flatGrid(2, 2);
  markSides(strict);
  const QuadShapeLimits narrow{bounded.minNormalCosine, std::cos(80 * 3.141592653589793 / 180), -1.0, 2, 0};
  EXPECT_EQ(fc_mesh_cleanup::QuadsBoundedByMarkedEdges(*strict.facet, narrow), 0);
}

// What the stage told the run control.
struct Recorded {
  std::vector<std::string> traces;
  std::vector<double> fractions;
  int subRanges = 0;
};
Recorded recorded;
bool saveTrace(std::uint32_t flags, DE*, const char* path) {
  const std::string p = path;
  recorded.traces.push_back(p.substr(p.find("-tri-trace_")) + " " + std::to_string(flags));
  return true;
}
void setFraction(double f) { recorded.fractions.push_back(f); }
void pushSubRange(double, double) { ++recorded.subRanges; }
void popSubRange() {}

class TriToQuadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorded = Recorded();
    control_.hooks.saveTrace = &saveTrace;
    control_.hooks.setStageFraction = &setFraction;
    control_.hooks.pushSubRange = &pushSubRange;
    control_.hooks.popSubRange = &popSubRange;
    control_.apply();
  }
  void TearDown() override { config() = saved_; }

  Config saved_ = config();
  ScopedRunControl control_;
  ScopedLog log_;
};

// The links of a flat grid along its cell sides, larger id first.
std::vector<fc_mesh::AtomLinkEdge> sideLinks(fixtures::SurfaceMesh& m) {
  std::vector<fc_mesh::AtomLinkEdge> links;
  for (Face<R3>* f : m.faces)
    for (int e = 0; e < 3; ++e) {
      Node<R3>* a = f->cornerNode(e);
      Node<R3>* b = f->cornerNode((e + 1) % 3);
      const R3 d = fc_math::sub(b->point, a->point);
      if (d.x != 0 && d.y != 0) continue;
      // An inner edge is met from both sides, a border edge once.
      if (a->id < b->id) {
        if (f->neighbours[e].face != nullptr) continue;
        std::swap(a, b);
      }
      links.push_back(fc_mesh::AtomLinkEdge{a, b, false});
    }
  return links;
}

TEST_F(TriToQuadTest, AGridAlongItsLinksTracesProgressAndTheMarksLeft) {
  config().setInt(1, "message_level", 1, false);
  fixtures::SurfaceMesh m = fixtures::flatGrid(4, 4);
  std::unique_ptr<Facet<R3>> clone = withAtoms(m, 1.0f);
  std::vector<fc_mesh::AtomLinkEdge> links = sideLinks(m);
  const int chi = consistency::eulerCharacteristic(*m.facet);
  EXPECT_EQ(fc_mesh::meshingTriToQuad(*m.facet, &links, 1, "out/grid.vtk"), 16);
  for (const fc_mesh::AtomLinkEdge& link : links) EXPECT_TRUE(link.marked);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(m.faces[2 * c]->quadPartner(), m.faces[2 * c + 1]) << c;
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  EXPECT_FALSE(anyEdgeHas(*m.facet, MARK_DIRECTIVE_EDGE | MARK_PROTECTED));
  EXPECT_EQ(fc_mark::countChildren(m.facet->nodes, MarkFilter{MARK_SMOOTH_COLD, true}), 0);

  // Two passes: the first joins the 16 cells, the second changes nothing.
  std::vector<std::string> expected = {"-tri-trace_08.00(tri2quad,atom_links_marked,counter=0)"};
  const char* stages[] = {".stage_0(tri2quad,QuadsBoundedByMarkedEdges,counter=",
                          ".stage_1(tri2quad,doQuadsJoiningTris_MetrixBased,counter=",
                          ".stage_2(tri2quad,QuadsCleanup,counter=", ".stage_3(tri2quad,smoothing_done,counter="};
  for (const char* pass : {"00", "01"})
    for (const char* stage : stages) expected.push_back(std::string("-tri-trace_08.01.ipass_") + pass + stage + "16)");
  expected.push_back("-tri-trace_08.02(tri2quad,counter=16)");
  std::vector<std::string> wanted;
  for (const std::string& e : expected) {
    wanted.push_back(e + "_m.vtk 4");
    wanted.push_back(e + "_q.vtk 1");
  }
  EXPECT_EQ(recorded.traces, wanted);

  // Fractions: 0, then 0.02 a step and the smoothing shares, and 1 at the end.
  ASSERT_FALSE(recorded.fractions.empty());
  EXPECT_EQ(recorded.fractions.front(), 0.0);
  EXPECT_EQ(recorded.fractions.back(), 1.0);
  EXPECT_NE(std::find_if(recorded.fractions.begin(), recorded.fractions.end(),
                         [](double f) { return std::fabs(f - (0.06 + 0.93 * 0.8)) < 1e-12; }),
            recorded.fractions.end());
  EXPECT_EQ(recorded.subRanges, 2);
  const std::vector<std::string> lines = log_.captured();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("[: meshingTriToQuad, smoothing steps = 0")), 2);
}

TEST_F(TriToQuadTest, WithoutSmoothingOrLinksTheStageStillTracesItsPasses) {
  config().setInt(1, "smooth_in_meshing", 0, false);
  config().setInt(1, "message_level", 1, false);
  fixtures::SurfaceMesh m = fixtures::flatGrid(2, 2);
  const int joined = fc_mesh::meshingTriToQuad(*m.facet, nullptr, 1, "out/grid.vtk");
  EXPECT_EQ(joined, 4);  // the metric join pairs the cells
  EXPECT_EQ(recorded.subRanges, 0);
  EXPECT_EQ(std::count_if(recorded.traces.begin(), recorded.traces.end(),
                          [](const std::string& t) { return t.find(".stage_3(") != std::string::npos; }),
            4);
  for (const std::string& line : log_.captured()) EXPECT_EQ(line.find("smoothing steps"), std::string::npos);
  // Trace level 0 writes nothing.
  recorded.traces.clear();
  fixtures::SurfaceMesh again = fixtures::flatGrid(2, 2);
  fc_mesh::meshingTriToQuad(*again.facet, nullptr, 0, "out/grid.vtk");
  EXPECT_TRUE(recorded.traces.empty());
}

TEST_F(TriToQuadTest, LinksByFlipAndLinksThatStayUnmarked) {
  // Cell (0, 0) of flatGrid(2, 2) has the diagonal n0-n4: the link n1-n3
  // crosses it and takes its place; n0-n8 is no edge and no flip away.
  fixtures::SurfaceMesh m = fixtures::flatGrid(2, 2);
  std::unique_ptr<Facet<R3>> clone = withAtoms(m, 1.0f);
  std::vector<fc_mesh::AtomLinkEdge> links = {{m.nodes[3], m.nodes[1], false}, {m.nodes[8], m.nodes[0], false},
                                              {m.nodes[1], m.nodes[0], false}};
  fc_mesh::meshingTriToQuad(*m.facet, &links, 0, "");
  EXPECT_TRUE(links[0].marked);
  EXPECT_FALSE(links[1].marked);
  EXPECT_TRUE(links[2].marked);
  EXPECT_TRUE(EdgeFaces(m.nodes[1], m.nodes[3], 1).hasFace());
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
}

TEST_F(TriToQuadTest, ASphereWithAtomsBecomesQuadDominant) {
  fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 3);
  std::unique_ptr<Facet<R3>> clone = withAtoms(m, 0.15f);
  const int chi = consistency::eulerCharacteristic(*m.facet);
  const double volume = mesh_report::report(*m.facet, 0.15).signedVolume;
  EXPECT_GT(fc_mesh::meshingTriToQuad(*m.facet, nullptr, 0, ""), 0);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  const mesh_report::MeshReport r = mesh_report::report(*m.facet, 0.15);
  EXPECT_TRUE(r.closed() && r.manifold() && r.oriented());
  EXPECT_GT(r.signedVolume, 0.0);
  EXPECT_NEAR(r.signedVolume, volume, 0.05 * volume);
  EXPECT_GT(r.quadAreaShare, 0.8);
  EXPECT_LT(r.quadMaxAngle, 180.0);
  for (const std::string& line : log_.captured()) EXPECT_EQ(line.find("without settling"), std::string::npos);
  std::cout << mesh_report::summary(r) << "\n";
}

}  // namespace

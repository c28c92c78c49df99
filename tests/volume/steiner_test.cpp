// Steiner points and their removal: the edge collapse's refusals and what it
// carries over (face and edge words), the removal along a split surface edge
// and its partner rules, the "new point" text of a Steiner insertion, and the
// pass limit of the constrained passes.

#include "volume/steiner.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/registry.h"
#include "services/daf.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/constrained_delaunay.h"
#include "volume/mesh_volume.h"

namespace {

int cellCount(const Mesh& mesh) { return int(mesh.cells->childCount()); }

// The tetrahedron (0, 0, 0), (2, 0, 0), (0, 2, 0), (0, 0, 2) split at the
// middle M of its edge A-B into two cells.
struct SplitTet {
  fixtures::VolumeMesh m;
  Node<R3>* A;
  Node<R3>* B;
  Node<R3>* C;
  Node<R3>* D;
  Node<R3>* M;
  SplitTet() {
    m.mesh = std::make_unique<Mesh>();
    A = fixtures::addNode(*m.mesh->nodes, {0, 0, 0}, 4);
    B = fixtures::addNode(*m.mesh->nodes, {2, 0, 0}, 4);
    C = fixtures::addNode(*m.mesh->nodes, {0, 2, 0}, 4);
    D = fixtures::addNode(*m.mesh->nodes, {0, 0, 2}, 4);
    M = fixtures::addNode(*m.mesh->nodes, {1, 0, 0}, 4);
    fixtures::addTet(*m.mesh, A, M, C, D);
    fixtures::addTet(*m.mesh, M, B, C, D);
  }
  // M as a Steiner node of the surface edge A-B.
  void markSteinerOnEdge() {
    M->mark |= MARK_STEINER_IN_EDGE | MARK_FIXED | MARK_REQUIRED;
    A->edgeTo(M)->mark |= MARK_STEINER_IN_EDGE;
    M->edgeTo(B)->mark |= MARK_STEINER_IN_EDGE;
  }
};

std::uint64_t faceWord(Node<R3>* x, Node<R3>* y, Node<R3>* z) {
  const FaceCells sides(x, y, z, 0);
  const CellFace side = sides.side[0].cell ? sides.side[0] : sides.side[1];
  return side.cell ? side.cell->faceMarks[side.face] : 0;
}

TEST(CollapseEdge, MergesTheNodeAndCarriesItsWords) {
  SplitTet t;
  // The face A C D, which M's cell will share, and the edges at M.
  FaceCells(t.A, t.C, t.D, 0).setFaceMark(MARK_REQUIRED);
  t.M->edgeTo(t.B)->mark |= MARK_STEINER_IN_EDGE | MARK_FIXED;
  t.M->edgeTo(t.C)->mark |= MARK_LOCAL2;  // duplicates A-C: dropped
  t.A->edgeTo(t.C)->mark |= MARK_LOCAL3;
  const DEHandle gone = t.M->handle();
  ASSERT_TRUE(fc_tpl3::collapseEdge(t.A, t.M, 0.0));
  EXPECT_FALSE(gone.isValid(false));
  EXPECT_EQ(cellCount(*t.m.mesh), 1);
  EXPECT_EQ(t.m.mesh->nodes->childCount(), 4u);
  EXPECT_EQ(t.A->point, (R3{0, 0, 0}));
  EXPECT_TRUE(consistency::isConsistent(*t.m.mesh));
  EXPECT_TRUE(faceWord(t.A, t.C, t.D) & MARK_REQUIRED);
  ASSERT_NE(t.A->edgeTo(t.B), nullptr);
  EXPECT_TRUE(t.A->edgeTo(t.B)->hasMark(MARK_STEINER_IN_EDGE | MARK_FIXED));
  EXPECT_TRUE(t.A->edgeTo(t.C)->hasMark(MARK_LOCAL3));
  EXPECT_FALSE(t.A->edgeTo(t.C)->hasMark(MARK_LOCAL2));
  EXPECT_FALSE(t.m.mesh->edges->anyChildHasMark(MARK_AUTODELETE_LOCK | MARK_TO_DELETE));
  EXPECT_FALSE(t.m.mesh->nodes->anyChildHasMark(MARK_AUTODELETE_LOCK));
}

TEST(CollapseEdge, RefusalsLeaveTheMeshAsItWas) {
  {
    SplitTet t;
    EXPECT_FALSE(fc_tpl3::collapseEdge(t.A, t.B, 0.0)) << "no edge A-B";
    EXPECT_EQ(cellCount(*t.m.mesh), 2);
  }
  {
    // The cube's diagonal joins two boundary nodes through the inside.
    fixtures::VolumeMesh cube = fixtures::cubeSixTets();
    ASSERT_NE(cube.nodes[0]->edgeTo(cube.nodes[7]), nullptr);
    EXPECT_FALSE(fc_tpl3::collapseEdge(cube.nodes[0], cube.nodes[7], 0.0));
    EXPECT_EQ(cellCount(*cube.mesh), 6);
    EXPECT_TRUE(consistency::isConsistent(*cube.mesh));
  }
  {
    fixtures::SurfaceMesh s = fixtures::cubeSurface();
    EXPECT_FALSE(fc_tpl3::collapseEdge(s.nodes[0], s.nodes[1], 0.0)) << "surface nodes";
  }
}

TEST(RemoveSteinerNodes, AlongTheSplitSurfaceEdgeOnly) {
  {
    SplitTet t;
    t.markSteinerOnEdge();
    int atEdges = -1, atFaces = -1;
    EXPECT_EQ(fc_mesh3::removeSteinerNodes(t.m.mesh.get(), &atEdges, &atFaces), 0);
    EXPECT_EQ(atEdges, 0);
    EXPECT_EQ(atFaces, 0);
    EXPECT_EQ(cellCount(*t.m.mesh), 1);
    EXPECT_FALSE(t.m.mesh->edges->anyChildHasMark(MARK_STEINER_IN_EDGE)) << "no Steiner node left at its ends";
    EXPECT_TRUE(consistency::isConsistent(*t.m.mesh));
  }
  {
    // An edge-type node whose edges do not carry the surface edge's mark has no partner.
    SplitTet t;
    t.M->mark |= MARK_STEINER_IN_EDGE;
    int atEdges = -1, atFaces = -1;
    EXPECT_EQ(fc_mesh3::removeSteinerNodes(t.m.mesh.get(), &atEdges, &atFaces), 1);
    EXPECT_EQ(atEdges, 1);
    EXPECT_EQ(atFaces, 0);
    EXPECT_EQ(cellCount(*t.m.mesh), 2);
  }
  {
    // A face-type node collapses along any boundary edge, onto the nearest.
    SplitTet t;
    t.M->mark |= MARK_STEINER_IN_FACE;
    EXPECT_EQ(fc_mesh3::removeSteinerNodes(t.m.mesh.get(), nullptr, nullptr), 0);
    EXPECT_EQ(cellCount(*t.m.mesh), 1);
  }
}

TEST(SteinerInsertion, NewPointTextReadsBack) {
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::twistedPrism();
  SizingResult sizing;
  sizing.h = 1.0;
  std::unique_ptr<Mesh> mesh(fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(mesh);
  const std::string prefix = "[:     new point: ";
  int points = 0;
  for (const std::string& line : log.captured()) {
    if (line.rfind(prefix, 0) != 0) continue;
    ++points;
    std::istringstream in(line.substr(prefix.size()));
    std::string text;
    int coordinates = 0;
    while (in >> text) {
      ++coordinates;
      EXPECT_EQ(fc_daf::formatDouble(std::stod(text), 0, 3), text);
    }
    EXPECT_EQ(coordinates, 3) << line;
  }
  EXPECT_GT(points, 0);
  EXPECT_TRUE(log.contains("[:     Steiner points inserted (facet, mesh) = 1 ,1"));
}

TEST(ConstrainedPasses, PassLimitFromTheEdgeLengthRatio) {
  struct Row {
    double shortest, longest;
    bool edges;
    int passes;
  };
  for (const Row& r : {Row{1.0, 1.5, true, 100}, Row{1.0, 3.7, true, 300}, Row{1.0, 1e9, true, 10000},
                       Row{2.0, 2.0, true, 100}, Row{0.0, 0.0, false, 100}}) {
    EXPECT_EQ(fc_mesh3::maxConstrainedPasses(r.shortest, r.longest, r.edges), r.passes) << r.longest;
  }
}

TEST(ConstrainedPasses, EdgePhaseRepeatsAreCapped) {
  EXPECT_EQ(fc_mesh3::maxEdgePhaseRepeats(10), 1000);
  EXPECT_EQ(fc_mesh3::maxEdgePhaseRepeats(25000), 25000);
  // The twisted prism needs one Steiner node on an edge, and the edge phase
  // runs again after it: a cap of one repeat ends the stage there.
  for (const int cap : {1, 2}) {
    SCOPED_TRACE(cap);
    fc_mesh3::ConstrainedPhases phases;
    phases.repeatCap = cap;
    fc_mesh3::constrainedPhases = &phases;
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::twistedPrism();
    SizingResult sizing;
    sizing.h = 1.0;
    std::unique_ptr<Mesh> mesh(
        fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
    fc_mesh3::constrainedPhases = nullptr;
    const bool capped = log.contains("[ALERT: !!! NOT all surface edges were restored in mesh. Meshing terminated.");
    EXPECT_EQ(capped, cap == 1);
    EXPECT_EQ(mesh == nullptr, cap == 1);
    EXPECT_EQ(phases.steinerInserted, 1);
    EXPECT_TRUE(de::notifyForwardingBlocked);
  }
}

}  // namespace

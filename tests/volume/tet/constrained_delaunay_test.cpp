// The constrained passes where they fail: restored faces that do not close,
// cells seeded as outside on both sides of a restored face, and a Steiner
// point that can't be inserted, which starts a pass that stops on it or, with
// one pass allowed, uses the passes up. Each ends with its alerts, result and
// level-1 traces.

#include "volume/tet/constrained_delaunay.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom.h"
#include "support/grid_fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

// The tetrahedron (0.2, 0.2, 0.1), (0.8, 0.2, 0.1), (0.2, 0.8, 0.1),
// (0.3, 0.3, 0.6) facing outward; open without its base.
fixtures::SurfaceMesh tetrahedron(bool closed) {
  std::vector<std::array<int, 3>> faces = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  if (closed) faces.push_back({0, 2, 1});
  return fixtures::surfaceFrom({{0.2, 0.2, 0.1}, {0.8, 0.2, 0.1}, {0.2, 0.8, 0.1}, {0.3, 0.3, 0.6}}, faces);
}

// The surface of the tetrahedron of the four mesh nodes (positive in that
// order), facing outward, each surface node twinned with its mesh node.
fixtures::SurfaceMesh twinnedTetrahedron(const std::array<Node<R3>*, 4>& n) {
  fixtures::SurfaceMesh s = fixtures::surfaceFrom({n[0]->point, n[1]->point, n[2]->point, n[3]->point},
                                                  {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
  for (int k = 0; k < 4; ++k) {
    s.nodes[k]->twin = n[k];
    n[k]->twin = s.nodes[k];
  }
  return s;
}

double cellVolume(const Mesh& mesh) {
  double sum = 0.0;
  for (DE* child : *mesh.cells->children()) {
    const Cell* c = static_cast<const Cell*>(child);
    sum += fc_geom::tetraDeterminant(c->node(0)->point, c->node(1)->point, c->node(2)->point, c->node(3)->point) / 6.0;
  }
  return sum;
}

struct Outcome {
  int result;
  int passes;
  double volume;  // of the cells left
  std::vector<std::string> alerts;
  std::vector<std::string> traces;
};

std::vector<std::string> traced;

// The stage on the mesh (with its spatial hash) at trace level 1 with a trace
// path; a positive passCap replaces the pass limit.
Outcome constrain(Mesh& mesh, fixtures::SurfaceMesh& s, int passCap = 0) {
  ScopedRunControl control;
  control.hooks.saveTrace = [](std::uint32_t, DE*, const char* path) {
    const std::string p = path;
    traced.push_back(p.substr(p.find_last_of('/') + 1));
    return true;
  };
  control.apply();
  traced.clear();
  ScopedLog log;
  fc_mesh3::ConstrainedPhases phases;
  phases.passCap = passCap;
  fc_mesh3::constrainedPhases = &phases;
  const std::string path = "/tmp/cd.vtk";
  int atEdges = -1, atFaces = -1;
  Outcome o;
  {
    const fixtures::ForwardingOpen open;
    o.result = fc_mesh3::doConstrainedMesh_Delaunay(&mesh, s.facet.get(), 1, &atEdges, &atFaces, &path);
  }
  fc_mesh3::constrainedPhases = nullptr;
  o.passes = phases.passes;
  o.volume = cellVolume(mesh);
  for (const std::string& line : log.captured())
    if (line.rfind("[ALERT: !!! ", 0) == 0) o.alerts.push_back(line.substr(8));
  o.traces = traced;
  return o;
}

std::vector<std::string> traceNames(const std::string& number, const std::string& what) {
  return {"cd-tet-trace_" + number + "(mesh,  tet-not_constrained, " + what + ")_m.vtk",
          "cd-tet-trace_" + number + "(facet, tet-not_constrained, " + what + ")_m.vtk"};
}

TEST(ConstrainedFailures, RestoredFacesThatDoNotCloseAreRefused) {
  const rect<R3> box(R3{0, 0, 0}, R3{1, 1, 1});
  {
    // Closed, the tetrahedron is constrained and the cells outside it go.
    std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(box, 0.25);
    fixtures::SurfaceMesh closed = tetrahedron(true);
    const Outcome o = constrain(*mesh, closed);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.alerts.empty());
    EXPECT_NEAR(o.volume, 0.6 * 0.6 * 0.5 / 6.0, 1e-12);
    EXPECT_EQ(o.traces, std::vector<std::string>{"cd-tet-trace_04.02(mesh,  tet-constrained)_m.vtk"});
  }
  // Without its base every face is restored, but the three edges of the
  // base lie on one restored face each.
  std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(box, 0.25);
  fixtures::SurfaceMesh open = tetrahedron(false);
  const Outcome o = constrain(*mesh, open);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.passes, 1);
  EXPECT_EQ(o.alerts, std::vector<std::string>{"!!! Restored virtual surface in mesh is not correct."});
  EXPECT_EQ(o.traces, traceNames("04.65", "check_surface_in_mesh_failed"));
  EXPECT_NEAR(o.volume, 1.0, 1e-12) << "no cell deleted";
}

TEST(ConstrainedFailures, SeedsOnBothSidesOfTheSurfaceLeaveInsideAndOutsideUndecided) {
  // Every node of the two cells is on the mesh boundary, so both are seeded
  // as outside, yet the restored face between them parts inside from outside.
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  fixtures::hangSpatialHash(*m.mesh, rect<R3>(R3{-0.5, -0.5, -0.5}, R3{1.5, 1.5, 1.5}), 0.5);
  fixtures::SurfaceMesh s = twinnedTetrahedron({m.nodes[0], m.nodes[1], m.nodes[2], m.nodes[3]});
  const Outcome o = constrain(*m.mesh, s);
  EXPECT_EQ(o.result, 1);
  ASSERT_FALSE(o.alerts.empty());
  EXPECT_EQ(o.alerts.back(), "!!! External cells were not marked.");
  EXPECT_TRUE(o.traces.empty());
  EXPECT_EQ(m.mesh->cells->childCount(), 2u) << "no cell deleted";
}

TEST(ConstrainedFailures, AStuckSteinerPointStartsPassesUntilTheyAreUsedUp) {
  // The surface tetrahedron A B C D over the mesh split at the middle M of
  // A-B. M is fixed like a box corner, so the edge A-B can only come from a
  // Steiner point, and the point falls on M: not inserted, it starts the
  // next pass. There it still can't be inserted; with one pass allowed the
  // passes are used up first.
  struct Row {
    int passCap;
    int passes;
    std::vector<std::string> alerts;
    std::vector<std::string> traces;
  };
  std::vector<std::string> notInserted = traceNames("04.90", "not_inserted_surface_nodes_detected");
  notInserted.push_back("cd-tet-trace_04.90(mesh-shrinked,  tet-not_constrained, not_inserted_surface_nodes_detected)_m.vtk");
  const Row rows[] = {
      {0, 2, {"!!! NOT all surface nodes were inserted in mesh. Meshing terminated."}, notInserted},
      {1,
       1,
       {"!!! Unable to restore surface in tet mesh. (ipass_global = 2)", "!!! Mesh constraining failed. Meshing terminated."},
       traceNames("04.91", "mesh_constraining_failed")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.passCap);
    fixtures::VolumeMesh m;
    m.mesh = std::make_unique<Mesh>();
    const auto node = [&](R3 p) { return fixtures::addNode(*m.mesh->nodes, p, 4); };
    Node<R3>* A = node({0, 0, 0});
    Node<R3>* B = node({2, 0, 0});
    Node<R3>* C = node({0, 2, 0});
    Node<R3>* D = node({0, 0, 2});
    Node<R3>* M = node({1, 0, 0});
    fixtures::addTet(*m.mesh, A, M, C, D);
    fixtures::addTet(*m.mesh, M, B, C, D);
    fixtures::hangSpatialHash(*m.mesh, rect<R3>(R3{-0.5, -0.5, -0.5}, R3{2.5, 2.5, 2.5}), 0.5);
    fixtures::SurfaceMesh s = twinnedTetrahedron({A, B, C, D});
    const Outcome o = constrain(*m.mesh, s, row.passCap);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.passes, row.passes);
    EXPECT_EQ(o.alerts, row.alerts);
    EXPECT_EQ(o.traces, row.traces);
    int atoms = 0;
    for (Face<R3>* f : s.faces) atoms += int(f->atoms.size());
    EXPECT_EQ(atoms, 1) << "the one Steiner point on A-B";
  }
}

}  // namespace

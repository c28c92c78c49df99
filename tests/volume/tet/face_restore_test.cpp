// Face restoration on small meshes: a pure triangle made by one 3-2 flip and
// never in test-only mode, the surface walk's counts and marks, a triangle
// partitioned by an edge atom covered by its two cell faces, a flat cell in a
// partitioned triangle giving up two faces, and a triangle no flip can make
// getting its Steiner atom at the centroid.

#include "volume/tet/face_restore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom.h"
#include "support/atom_fixtures.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/run_control_double.h"
#include "support/shape_fixtures.h"

namespace {

int cellCount(const Mesh& mesh) { return int(mesh.cells->childCount()); }

// Three cells around the edge from (0, 0, bottom) to (0, 0, top), the ring
// nodes on the unit circle in z = 0; a spatial hash over it.
struct Ring {
  fixtures::VolumeMesh m;
  Node<R3>* a;
  Node<R3>* b;
  Node<R3>* ring[3];
  Ring(double bottom, double top) {
    m.mesh = std::make_unique<Mesh>();
    a = fixtures::addNode(*m.mesh->nodes, R3{0, 0, bottom}, 4);
    b = fixtures::addNode(*m.mesh->nodes, R3{0, 0, top}, 4);
    for (int k = 0; k < 3; ++k) {
      const double t = 2.0 * fc_math::pi * k / 3.0;
      ring[k] = fixtures::addNode(*m.mesh->nodes, R3{std::cos(t), std::sin(t), 0}, 4);
    }
    for (int k = 0; k < 3; ++k) fixtures::addTet(*m.mesh, a, b, ring[k], ring[(k + 1) % 3]);
    rect<R3> box(R3{-1, -1, bottom}, R3{1, 1, top});
    box.inflate(0.5);
    fixtures::hangSpatialHash(*m.mesh, box, 0.5);
  }
  // The tetrahedron surface (a, ring) facing outward, twinned with the mesh nodes.
  fixtures::SurfaceMesh surface() const {
    std::vector<R3> points{a->point};
    for (Node<R3>* n : ring) points.push_back(n->point);
    fixtures::SurfaceMesh s = fixtures::surfaceFrom(points, {{1, 2, 3}, {0, 2, 1}, {0, 3, 2}, {0, 1, 3}});
    Node<R3>* const mesh[4] = {a, ring[0], ring[1], ring[2]};
    for (int k = 0; k < 4; ++k) {
      s.nodes[k]->twin = mesh[k];
      mesh[k]->twin = s.nodes[k];
    }
    return s;
  }
};

TEST(RestoreFace, OneThreeTwoFlipAndNeverInTestOnlyMode) {
  Ring r(-1.0, 1.0);
  Node<R3>* const t[3] = {r.ring[0], r.ring[1], r.ring[2]};
  std::uint8_t restored = 7;
  FaceCells sides = fc_tpl3::restoreFace(t, &fc_mesh3::kFaceRestoreBound, true, &restored);
  EXPECT_FALSE(sides.side[0].cell || sides.side[1].cell);
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(cellCount(*r.m.mesh), 3);
  sides = fc_tpl3::restoreFace(t, &fc_mesh3::kFaceRestoreBound, false, &restored);
  EXPECT_TRUE(sides.side[0].cell && sides.side[1].cell);
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(cellCount(*r.m.mesh), 2);
  EXPECT_TRUE(consistency::isConsistent(*r.m.mesh));
}

TEST(RestoreFacetFaces, CountsPureFacesAndMarksBothSides) {
  Ring r(-1.0, 1.0);
  fixtures::SurfaceMesh s = r.surface();
  const fc_mesh3::FaceRestoreMarks marks;
  fc_mesh3::FaceRestoreCounts n;
  ASSERT_TRUE(fc_mesh3::restoreFacetFacesInMesh(r.m.mesh.get(), s.facet.get(), marks, false, true, false, n));
  EXPECT_EQ(n.done, 3);
  EXPECT_EQ(n.restored, 0);
  EXPECT_EQ(n.failed, 1);
  EXPECT_EQ(cellCount(*r.m.mesh), 3) << "test-only";
  ASSERT_TRUE(fc_mesh3::restoreFacetFacesInMesh(r.m.mesh.get(), s.facet.get(), marks, false, false, false, n));
  EXPECT_EQ(n.done, 0) << "faces already done are skipped";
  EXPECT_EQ(n.restored, 1);
  EXPECT_EQ(n.failed, 0);
  for (Face<R3>* f : s.faces) {
    EXPECT_TRUE(f->hasMark(MARK_LOCAL1));
    const FaceCells sides(f->cornerNode(0)->twin, f->cornerNode(1)->twin, f->cornerNode(2)->twin, 0);
    for (const CellFace& side : sides.side)
      if (side.cell) {
        EXPECT_TRUE(side.cell->faceMarks[side.face] & MARK_REQUIRED);
      }
  }
  EXPECT_FALSE(r.m.mesh->anyCellFaceHasMark(MARK_MESH1 | MARK_MESH2 | MARK_MESH3 | MARK_TO_DELETE));
  EXPECT_TRUE(consistency::isConsistent(*r.m.mesh));
}

TEST(RestoreFacetFaces, InterruptedCallWritesNoCounts) {
  Ring r(-1.0, 1.0);
  fixtures::SurfaceMesh s = r.surface();
  ScopedRunControl control;
  control.hooks.isInterrupted = [] { return 1; };
  control.apply();
  fc_mesh3::FaceRestoreCounts n;
  n.done = -1;
  EXPECT_FALSE(fc_mesh3::restoreFacetFacesInMesh(r.m.mesh.get(), s.facet.get(), {}, true, false, true, n));
  EXPECT_EQ(n.done, -1);
  EXPECT_EQ(cellCount(*r.m.mesh), 3);
}

TEST(RestoreFacetFaces, PartitionedTriangleCoveredByItsCellFaces) {
  // The triangle (0, 0, 0), (2, 0, 0), (0, 2, 0) with an atom at the middle
  // of its edge 0, below it two cells whose top faces split it there.
  fixtures::VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  Node<R3>* p0 = fixtures::addNode(*m.mesh->nodes, {0, 0, 0}, 4);
  Node<R3>* p1 = fixtures::addNode(*m.mesh->nodes, {2, 0, 0}, 4);
  Node<R3>* p2 = fixtures::addNode(*m.mesh->nodes, {0, 2, 0}, 4);
  Node<R3>* mid = fixtures::addNode(*m.mesh->nodes, {1, 0, 0}, 4);
  Node<R3>* low = fixtures::addNode(*m.mesh->nodes, {0.5, 0.5, -1}, 4);
  fixtures::addTet(*m.mesh, p0, mid, p2, low);
  fixtures::addTet(*m.mesh, mid, p1, p2, low);
  fixtures::SurfaceMesh s = fixtures::surfaceFrom({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
  Node<R3>* const twins[3] = {p0, p1, p2};
  for (int k = 0; k < 3; ++k) {
    s.nodes[k]->twin = twins[k];
    twins[k]->twin = s.nodes[k];
  }
  atom<R3>* a = fixtures::placeAtom(s.faces[0], LOCATION_ON_EDGE, 0, {1, 0, 0}, fixtures::faceFrame(s.faces[0], 1.0f));
  a->bindNode(mid);

  fc_mesh3::FaceRestoreCounts n;
  ASSERT_TRUE(fc_mesh3::restoreFacetFacesInMesh(m.mesh.get(), s.facet.get(), {}, false, false, false, n));
  EXPECT_EQ(n.partitioned, 1);
  EXPECT_EQ(n.done, 0) << "partitioned faces wait for doPartitioned";
  EXPECT_EQ(n.failed, 0);
  ASSERT_TRUE(fc_mesh3::restoreFacetFacesInMesh(m.mesh.get(), s.facet.get(), {}, true, false, false, n));
  EXPECT_EQ(n.done, 1);
  EXPECT_EQ(n.failed, 0);
  EXPECT_TRUE(s.faces[0]->hasMark(MARK_LOCAL1));
  for (DE* c : {m.mesh->cells->children()->first, m.mesh->cells->children()->last}) {
    Cell* cell = static_cast<Cell*>(c);
    EXPECT_TRUE(cell->faceMarks[cell->cornerOf(low)] & MARK_REQUIRED);
  }
  EXPECT_FALSE(m.mesh->anyCellFaceHasMark(MARK_MESH1 | MARK_MESH2 | MARK_MESH3 | MARK_TO_DELETE));
  EXPECT_FALSE(m.mesh->edges->anyChildHasMark(MARK_MESH1 | MARK_MESH2 | MARK_MESH3));
  EXPECT_FALSE(m.mesh->nodes->anyChildHasMark(MARK_MESH1));
}

TEST(RestoreFacetFaces, FlatCellInTheTriangleGivesUpTwoOfItsFaces) {
  // The triangle (0, 0, 0), (2, 0, 0), (0, 2, 0) with atoms M1 on edge 1
  // and M2 on edge 2. Below it three cells whose top faces partition it; on
  // top a flat cell over the quadrilateral p0 p1 M1 M2, whose two upper faces
  // cover that quadrilateral again by the other diagonal. The flat cell's
  // first face is its lower face over the cell below p0 p1 M2, so that
  // cell's face comes first among the candidates: only the flat-cell rule
  // keeps it.
  fixtures::VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  Node<R3>* p0 = fixtures::addNode(*m.mesh->nodes, {0, 0, 0}, 4);
  Node<R3>* p1 = fixtures::addNode(*m.mesh->nodes, {2, 0, 0}, 4);
  Node<R3>* p2 = fixtures::addNode(*m.mesh->nodes, {0, 2, 0}, 4);
  Node<R3>* m1 = fixtures::addNode(*m.mesh->nodes, {1, 1, 0}, 4);
  Node<R3>* m2 = fixtures::addNode(*m.mesh->nodes, {0, 1, 0}, 4);
  Node<R3>* low = fixtures::addNode(*m.mesh->nodes, {0.6, 0.6, -1}, 4);
  Cell* below[3] = {fixtures::addTet(*m.mesh, p0, p1, m2, low), fixtures::addTet(*m.mesh, p1, m1, m2, low),
                    fixtures::addTet(*m.mesh, m1, p2, m2, low)};
  // Oriented as if M1 were lifted a little: its faces without M1 or across
  // the diagonal p1 M2 face down.
  Node<R3>* q[4] = {m1, p0, p1, m2};
  if (fc_geom::tetraDeterminant(R3{1, 1, 1}, p0->point, p1->point, m2->point) < 0.0) std::swap(q[2], q[3]);
  Cell* flat = m.mesh->createCell(q[0], q[1], q[2], q[3], false);
  ASSERT_NE(flat, nullptr);
  ASSERT_EQ(flat->neighbours[0].cell, below[0]);
  ASSERT_EQ(flat->neighbours[flat->cornerOf(p0)].cell, below[1]);

  fixtures::SurfaceMesh s = fixtures::surfaceFrom({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
  Node<R3>* const twins[3] = {p0, p1, p2};
  for (int k = 0; k < 3; ++k) {
    s.nodes[k]->twin = twins[k];
    twins[k]->twin = s.nodes[k];
  }
  const tripole<R3> frame = fixtures::faceFrame(s.faces[0], 1.0f);
  fixtures::placeAtom(s.faces[0], LOCATION_ON_EDGE, 1, {1, 1, 0}, frame)->bindNode(m1);
  fixtures::placeAtom(s.faces[0], LOCATION_ON_EDGE, 2, {0, 1, 0}, frame)->bindNode(m2);

  fc_mesh3::FaceRestoreCounts n;
  ASSERT_TRUE(fc_mesh3::restoreFacetFacesInMesh(m.mesh.get(), s.facet.get(), {}, true, false, false, n));
  EXPECT_EQ(n.done, 1);
  EXPECT_EQ(n.failed, 0);
  // The three faces below cover the triangle once; the flat cell's upper faces are dropped.
  for (Cell* c : below) EXPECT_TRUE(c->faceMarks[c->cornerOf(low)] & MARK_REQUIRED);
  EXPECT_FALSE(flat->faceMarks[flat->cornerOf(p1)] & MARK_REQUIRED);
  EXPECT_FALSE(flat->faceMarks[flat->cornerOf(m2)] & MARK_REQUIRED);
  EXPECT_FALSE(m.mesh->anyCellFaceHasMark(MARK_MESH1 | MARK_MESH2 | MARK_MESH3 | MARK_TO_DELETE));
  EXPECT_FALSE(m.mesh->edges->anyChildHasMark(MARK_MESH1 | MARK_MESH2 | MARK_MESH3));
  EXPECT_FALSE(m.mesh->nodes->anyChildHasMark(MARK_MESH1));
}

TEST(RestoreFacetFaces, TriangleNoFlipCanMakeGetsItsCentroidAsSteinerAtom) {
  // Both ends of the ring's axis lie below the triangle of the ring: the 3-2
  // flip would turn a cell inside out, and no mesh edge crosses the triangle.
  Ring r(-1.0, -0.2);
  fixtures::SurfaceMesh s = r.surface();
  fixtures::ForwardingOpen forwarding;
  fc_mesh3::FaceRestoreCounts n;
  ASSERT_TRUE(fc_mesh3::restoreFacetFacesInMesh(r.m.mesh.get(), s.facet.get(), {}, true, true, true, n));
  EXPECT_EQ(n.failed, 1);
  EXPECT_EQ(n.atoms, 1);
  ASSERT_EQ(s.faces[0]->atoms.size(), 1u);
  const atom<R3>* a = s.faces[0]->atoms.front();
  EXPECT_NEAR(a->position.point.x, 0.0, 1e-15);
  EXPECT_NEAR(a->position.point.y, 0.0, 1e-15);
  EXPECT_EQ(a->position.locationKind(), LOCATION_IN_FACE);
  // The centroid lies outside the mesh: the atom waits for the next pass.
  EXPECT_EQ(n.steiner, 0);
  EXPECT_EQ(a->node, nullptr);
  EXPECT_EQ(cellCount(*r.m.mesh), 3);
  EXPECT_FALSE(r.m.mesh->nodes->anyChildHasMark(MARK_MESH1));
}

}  // namespace

// Sliver removal on hand-built cells: a surface sliver (two open faces at
// 172 degrees or more, the opposite edge as flat) is deleted and nothing
// else is, and the surface a mesh was built from follows the deletion (or
// the cell stays); an internal sliver gets a node at its centroid, and the cells
// that are not slivers by the test (an angle between 45 and 135 degrees,
// three flat edges, a long edge on the boundary, a corner or a node around
// it too near the centroid) are left alone; the passes, messages, the
// bounds on chains of fixes and on the work, and the gating by method and
// key.

#include "volume/interior/slivers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/math.h"
#include "core/mesh.h"
#include "core/ring.h"
#include "geometry/geom.h"
#include "support/atom_fixtures.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/volume_check.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using fixtures::addNode;
using fixtures::addTet;

double tanDegrees(double a) { return std::tan(a * fc_math::pi / 180.0); }

bool allPositive(Mesh& mesh) {
  for (DE* child : *mesh.cells->children())
    if (!(static_cast<Cell*>(child)->volume6() > 0.0)) return false;
  return true;
}

int cellCount(const Mesh& mesh) { return int(mesh.cells->childCount()); }

// A mesh under construction: nodes by name.
struct Built {
  std::unique_ptr<Mesh> mesh = std::make_unique<Mesh>();
  std::vector<Node<R3>*> n;
  Cell* sliver = nullptr;
  Node<R3>* add(const R3& p, float size = 1.0f) {
    Node<R3>* node = addNode(*mesh->nodes, p, 4);
    node->frame.size = size;
    n.push_back(node);
    return node;
  }
};

// The flat cell A B C D over the quad A C B D (diagonals A-B above C-D,
// A and B lifted by lift), with the cells asked for on its faces: below
// A C D and B C D (apex E under the quad), above A B C (apex F).
Built surfaceSliver(double lift, bool belowLeft, bool belowRight, bool above) {
  Built b;
  Node<R3>* A = b.add({-1, 0, lift});
  Node<R3>* B = b.add({1, 0, lift});
  Node<R3>* C = b.add({0, -1, 0});
  Node<R3>* D = b.add({0, 1, 0});
  Node<R3>* E = b.add({0, 0, -1});
  b.sliver = addTet(*b.mesh, A, B, C, D);
  if (belowLeft) addTet(*b.mesh, A, C, D, E);
  if (belowRight) addTet(*b.mesh, B, C, D, E);
  if (above) addTet(*b.mesh, A, B, C, b.add({0, -0.5, 1}));
  return b;
}

// A cap: the apex Q just above the middle of the triangle P0 P1 P2, a cell
// under the triangle and one on the face Q P1 P2, so that the open faces
// Q P0 P1 and Q P2 P0 meet nearly flat at Q-P0 while the opposite edge
// P1-P2 is sharp.
Built surfaceCap() {
  Built b;
  Node<R3>* P0 = b.add({1, 0, 0});
  Node<R3>* P1 = b.add({-0.5, 0.866, 0});
  Node<R3>* P2 = b.add({-0.5, -0.866, 0});
  Node<R3>* Q = b.add({0, 0, 0.01});
  b.sliver = addTet(*b.mesh, P0, P1, P2, Q);
  addTet(*b.mesh, P0, P1, P2, b.add({0, 0, -1}));
  addTet(*b.mesh, Q, P1, P2, b.add({-0.5, 0, 1}));
  return b;
}

TEST(SurfaceSlivers, TheAngleIsHeldExactly) {
  EXPECT_EQ(fc_math::cosExact(3.001966313430247), -0.9902680687415704);
}

TEST(SurfaceSlivers, TwoOpenFacesAtLeast172DegreesBothWays) {
  struct Row {
    const char* name;
    std::function<Built()> make;
    bool removed;
  };
  const std::vector<Row> rows = {
      {"172 degrees", [] { return surfaceSliver(tanDegrees(3.99), true, true, false); }, true},
      {"171 degrees", [] { return surfaceSliver(tanDegrees(4.5), true, true, false); }, false},
      {"one open face", [] { return surfaceSliver(tanDegrees(2.0), true, true, true); }, false},
      {"three open faces", [] { return surfaceSliver(tanDegrees(2.0), true, false, false); }, false},
      {"four open faces", [] { return surfaceSliver(tanDegrees(2.0), false, false, false); }, false},
      {"opposite edge sharp", surfaceCap, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedIntKey messages("message_level", 1);
    ScopedLog log;
    Built b = row.make();
    const int cells = cellCount(*b.mesh);
    const std::size_t nodes = b.mesh->nodes->childCount();
    Node<R3>* const a = b.sliver->node(0);
    Node<R3>* const c = b.sliver->node(1);
    EXPECT_EQ(fc_tpl3::removeSurfaceSlivers(b.mesh.get()), row.removed ? 1 : 0);
    EXPECT_EQ(cellCount(*b.mesh), cells - (row.removed ? 1 : 0));
    EXPECT_EQ(b.mesh->nodes->childCount(), nodes) << "every corner has another cell";
    EXPECT_TRUE(consistency::isConsistent(*b.mesh));
    EXPECT_TRUE(log.contains(std::string("Number of removed surface slivers =     ") + (row.removed ? "1" : "0")));
    if (row.removed) {
      EXPECT_EQ(a->edgeTo(c), nullptr) << "the edge of the two open faces goes with the cell";
    }
  }
}

TEST(SurfaceSlivers, NoMessageAtLevelZero) {
  ScopedIntKey messages("message_level", 0);
  ScopedLog log;
  Built b = surfaceSliver(tanDegrees(2.0), true, true, false);
  EXPECT_EQ(fc_tpl3::removeSurfaceSlivers(b.mesh.get()), 1);
  EXPECT_FALSE(log.contains("Number of removed surface slivers"));
}

// The sliver of surfaceSliver over the two cells below it, with the surface
// it was meshed from: the six boundary triangles, each facing outward, and
// every mesh node twinned with its surface node.
struct Meshed {
  Built b;
  std::unique_ptr<Facet<R3>> surface = std::make_unique<Facet<R3>>();
  std::vector<Node<R3>*> s;  // surface twins of b.n
};

// Twins every node of m.b with a new surface node and adds the triangles
// (corners as places in m.b.n), each turned to face away from the nodes'
// centre: the surface of a convex shape that the cells fill.
template <std::size_t N> void addTwinnedSurface(Meshed& m, const int (&faces)[N][3]) {
  R3 centre{};
  for (Node<R3>* n : m.b.n) {
    Node<R3>* const t = addNode(*m.surface->nodes, n->point, 2);
    t->twin = n;
    n->twin = t;
    m.s.push_back(t);
    centre = fc_math::add(centre, fc_math::scale(1.0 / double(m.b.n.size()), n->point));
  }
  for (const auto& f : faces) {
    Node<R3>* x = m.s[f[0]];
    Node<R3>* y = m.s[f[1]];
    Node<R3>* z = m.s[f[2]];
    const R3 n = fc_math::cross(fc_math::sub(y->point, x->point), fc_math::sub(z->point, x->point));
    if (fc_math::dot(n, fc_math::sub(x->point, centre)) < 0.0) std::swap(y, z);
    if (!m.surface->addFace(x, y, z)) throw 1;
  }
}

Meshed meshedSurfaceSliver(double lift) {
  Meshed m{surfaceSliver(lift, true, true, false), std::make_unique<Facet<R3>>(), {}};
  enum { A, B, C, D, E };
  const int faces[6][3] = {{A, C, B}, {A, B, D}, {A, E, C}, {A, D, E}, {B, C, E}, {B, E, D}};
  addTwinnedSurface(m, faces);
  return m;
}

// The mesh of a surface keeps its boundary on the surface: the flat cell
// goes only with its two surface triangles turned onto the faces below it,
// and stays when they cannot turn (a kept edge between them, a corner that
// is not a surface node).
TEST(SurfaceSlivers, TheSurfaceFollowsTheDeletionOrTheCellStays) {
  struct Row {
    const char* name;
    std::function<void(Meshed&)> prepare;
    bool removed;
  };
  const auto edgeAB = [](Meshed& m) { return EdgeFaces(m.s[0], m.s[1], 1); };
  const std::vector<Row> rows = {
      {"plain surface", [](Meshed&) {}, true},
      {"ridge between the triangles", [&](Meshed& m) { EXPECT_TRUE(edgeAB(m).setEdgeMark(MARK_RIDGE, true)); },
       false},
      {"directive edge between the triangles",
       [&](Meshed& m) { EXPECT_TRUE(edgeAB(m).setEdgeMark(MARK_DIRECTIVE_EDGE, true)); }, false},
      {"a corner off the surface",
       [](Meshed& m) {
         m.s[2]->twin = nullptr;
         m.b.n[2]->twin = nullptr;
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Meshed m = meshedSurfaceSliver(tanDegrees(2.0));
    ASSERT_TRUE(volume_check::check(*m.b.mesh, *m.surface).faults.empty());
    row.prepare(m);
    const bool twinned = m.b.n[2]->twin != nullptr;
    EXPECT_EQ(fc_tpl3::removeSurfaceSlivers(m.b.mesh.get()), row.removed ? 1 : 0);
    EXPECT_EQ(cellCount(*m.b.mesh), row.removed ? 2 : 3);
    EXPECT_TRUE(consistency::isConsistent(*m.b.mesh));
    if (twinned) {
      const volume_check::Report r = volume_check::check(*m.b.mesh, *m.surface);
      EXPECT_TRUE(r.faults.empty()) << r.faults.front();
    }
    EXPECT_EQ(EdgeFaces(m.s[2], m.s[3], 1).hasFace(), row.removed) << "the surface trades A-B for C-D";
    EXPECT_EQ(EdgeFaces(m.s[0], m.s[1], 1).hasFace(), !row.removed);
  }
}

// A cell A B C D whose corner D lies off the segment A-B by lift, both
// along y and up, under the cells A C D E and B C D E, with the surface of
// its open faces A B C and A B D and of the four faces of the cells above
// it that look outward. E lies in the plane of A, B and D, so the only flips
// there (the 3-2 flip of C-D, a 2-3 flip of A C D or B C D) would make a
// cell of zero volume or are not convex. With a small lift the cell is flat
// (its smallest dihedral angle is at A-C and B-C) while its open faces meet
// at 135 degrees across A-B: it is no surface sliver.
Meshed meshedFlatBoundaryCell(double lift) {
  Meshed m;
  Node<R3>* A = m.b.add({-1, 0, 0});
  Node<R3>* B = m.b.add({1, 0, 0});
  Node<R3>* C = m.b.add({0, -1, 0});
  Node<R3>* D = m.b.add({0.2, lift, lift});
  Node<R3>* E = m.b.add({0, 0.5, 0.5});
  m.b.sliver = addTet(*m.b.mesh, A, B, C, D);
  addTet(*m.b.mesh, A, C, D, E);
  addTet(*m.b.mesh, B, C, D, E);
  for (Node<R3>* n : m.b.n) {
    Node<R3>* const t = addNode(*m.surface->nodes, n->point, 2);
    t->twin = n;
    n->twin = t;
    m.s.push_back(t);
  }
  // Each face turned away from the fourth node of its cell.
  enum { a, b, c, d, e };
  const int faces[6][4] = {{a, b, c, d}, {a, b, d, c}, {a, c, e, d}, {a, d, e, c}, {b, c, e, d}, {b, d, e, c}};
  for (const auto& f : faces) {
    Node<R3>* p = m.s[f[0]];
    Node<R3>* q = m.s[f[1]];
    Node<R3>* r = m.s[f[2]];
    if (fc_geom::tetraDeterminant(p->point, q->point, r->point, m.s[f[3]]->point) > 0.0) std::swap(q, r);
    if (!m.surface->addFace(p, q, r)) throw 1;
  }
  return m;
}

// The final flat-cell pass of a run that owns its surface: a flat cell that
// no flip removes, on two surface triangles that lie almost in one plane,
// goes with the two triangles turned onto the faces behind it, so that the
// run keeps no cell under 0.01 degree and its boundary stays on the surface;
// a cell that is not flat, or whose triangles cannot turn, stays.
TEST(FlatBoundaryCells, GoWithTheirTwoSurfaceTrianglesTurned) {
  struct Row {
    const char* name;
    double lift;
    bool ridge;
    bool removed;
  };
  for (const Row& row : {Row{"flat", 1e-6, false, true}, Row{"a ridge between the triangles", 1e-6, true, false},
                         Row{"not flat", 0.05, false, false}}) {
    SCOPED_TRACE(row.name);
    Meshed m = meshedFlatBoundaryCell(row.lift);
    ASSERT_TRUE(volume_check::check(*m.b.mesh, *m.surface).faults.empty());
    if (row.ridge) {
      EXPECT_TRUE(EdgeFaces(m.s[0], m.s[1], 1).setEdgeMark(MARK_RIDGE, true));
    }
    const bool flat = row.lift < 1e-3;
    EXPECT_EQ(fc_tpl3::removeSurfaceSlivers(m.b.mesh.get()), 0);
    EXPECT_EQ(fc_tpl3::removeFlatCells(m.b.mesh.get()), flat ? 1 : 0) << "no flip removes it";
    EXPECT_EQ(fc_tpl3::removeFlatBoundaryCells(m.b.mesh.get()), row.removed ? 1 : 0);
    EXPECT_EQ(fc_tpl3::countFlatCells(*m.b.mesh).count, flat && !row.removed ? 1 : 0);
    EXPECT_EQ(cellCount(*m.b.mesh), row.removed ? 2 : 3);
    EXPECT_TRUE(consistency::isConsistent(*m.b.mesh));
    const volume_check::Report r = volume_check::check(*m.b.mesh, *m.surface);
    EXPECT_TRUE(r.faults.empty()) << r.faults.front();
    EXPECT_EQ(EdgeFaces(m.s[2], m.s[3], 1).hasFace(), row.removed) << "the surface trades A-B for C-D";
    EXPECT_EQ(EdgeFaces(m.s[0], m.s[1], 1).hasFace(), !row.removed);
  }
}

// One square of a planar face meshed into a regular grid, with the volume
// nodes on the lattice beneath it: the corners A B C D lie on one circle,
// the surface splits the square along B-D, and A sits a hair (sag) below the
// plane of the other three, as rounding leaves a grid. The flat cell A B C D
// lies under the two surface triangles, and the cells around its inner edge
// A-C reach the lattice nodes P and Q one side below D and C. A, B, P and Q
// lie in one plane too: every flip of A-C makes a cell as flat, so only the
// turn of the two triangles removes the cell. The surface is the wedge the
// four cells fill.
Meshed latticeSquare(double sag) {
  Meshed m;
  Node<R3>* A = m.b.add({0, 0, -sag});
  Node<R3>* B = m.b.add({0, 1, 0});
  Node<R3>* C = m.b.add({1, 1, 0});
  Node<R3>* D = m.b.add({1, 0, 0});
  Node<R3>* P = m.b.add({1, 0, -1});
  Node<R3>* Q = m.b.add({1, 1, -1});
  m.b.sliver = addTet(*m.b.mesh, A, B, C, D);
  addTet(*m.b.mesh, A, P, D, C);
  addTet(*m.b.mesh, A, Q, P, C);
  addTet(*m.b.mesh, A, Q, C, B);
  enum { a, b, c, d, p, q };
  const int faces[8][3] = {{b, d, a}, {b, d, c}, {p, d, c}, {a, p, d}, {q, p, c}, {a, q, p}, {q, c, b}, {a, q, b}};
  addTwinnedSurface(m, faces);
  return m;
}

// A Steiner node that split the diagonal B-D while the surface was restored
// and was collapsed again onto a corner leaves its atom on the triangle
// without a node: the triangle is whole in the mesh. The flat cell goes with
// the surface turned all the same, by the surface sliver pass (its open faces
// meet at 180 degrees) or by the final flat-cell pass, and the atom goes with
// the turn. An atom whose node still splits the diagonal keeps the triangles.
TEST(FlatBoundaryCells, AnAtomLeftByACollapsedSteinerNodeDoesNotKeepTheTriangles) {
  struct Row {
    const char* name;
    bool nodeStays;
    bool finalPass;  // else the surface sliver pass
    bool removed;
  };
  for (const Row& row : {Row{"surface sliver pass", false, false, true}, Row{"final flat-cell pass", false, true, true},
                         Row{"the Steiner node still there", true, false, false}}) {
    SCOPED_TRACE(row.name);
    Meshed m = latticeSquare(5e-8);
    ASSERT_TRUE(volume_check::check(*m.b.mesh, *m.surface).faults.empty());
    ASSERT_TRUE(fc_tpl3::isFlatCell(*m.b.sliver));
    const FaceEdge diagonal = EdgeFaces(m.s[1], m.s[3], 1).side[0];
    ASSERT_NE(diagonal.face, nullptr);
    const R3 middle = fc_math::scale(0.5, fc_math::add(m.s[1]->point, m.s[3]->point));
    atom<R3>* const steiner = fixtures::placeAtom(diagonal.face, LOCATION_ON_EDGE, diagonal.edge, middle,
                                                  fixtures::faceFrame(diagonal.face, 1.0f));
    Node<R3>* const node = addNode(*m.b.mesh->nodes, middle, 4);
    steiner->bindNode(node);
    if (!row.nodeStays) delete node;
    if (row.finalPass) {
      EXPECT_EQ(fc_tpl3::removeFlatCells(m.b.mesh.get()), 1) << "no flip removes it";
      EXPECT_EQ(fc_tpl3::removeFlatBoundaryCells(m.b.mesh.get()), 1);
    } else {
      EXPECT_EQ(fc_tpl3::removeSurfaceSlivers(m.b.mesh.get()), row.removed ? 1 : 0);
    }
    EXPECT_EQ(fc_tpl3::countFlatCells(*m.b.mesh).count, row.removed ? 0 : 1);
    EXPECT_EQ(cellCount(*m.b.mesh), row.removed ? 3 : 4);
    EXPECT_TRUE(consistency::isConsistent(*m.b.mesh));
    EXPECT_EQ(EdgeFaces(m.s[0], m.s[2], 1).hasFace(), row.removed) << "the surface trades B-D for A-C";
    EXPECT_EQ(EdgeFaces(m.s[1], m.s[3], 1).hasFace(), !row.removed);
    if (row.nodeStays) continue;
    const volume_check::Report r = volume_check::check(*m.b.mesh, *m.surface);
    EXPECT_TRUE(r.faults.empty()) << r.faults.front();
    for (DE* child : *m.surface->faces->children())
      EXPECT_TRUE(static_cast<Face<R3>*>(child)->atoms.empty()) << "the atom goes with the turn";
  }
}

// A node sown a hair (1e-6) above the middle of a boundary triangle, inside
// the mesh: the cell on the triangle is flat, and no flip removes it (the
// triangle is open). The node moves off the triangle's plane, and the cells
// fill the same volume;
// when the node lies on the boundary itself (the last cell above open across
// a face that holds it), it stays.
TEST(FlatCellCorners, ANodeSownAHairFromABoundaryFaceMovesOffIt) {
  for (const bool inside : {true, false}) {
    SCOPED_TRACE(inside);
    Built b;
    Node<R3>* p0 = b.add({1, 0, 0});
    Node<R3>* p1 = b.add({-0.5, 0.866, 0});
    Node<R3>* p2 = b.add({-0.5, -0.866, 0});
    Node<R3>* q = b.add({0, 0, 1e-6});
    Node<R3>* h = b.add({0, 0, 1});
    addTet(*b.mesh, p0, p1, p2, q);
    addTet(*b.mesh, q, p0, p1, h);
    addTet(*b.mesh, q, p1, p2, h);
    if (inside) addTet(*b.mesh, q, p2, p0, h);
    double before = 0.0;
    for (DE* child : *b.mesh->cells->children()) before += static_cast<Cell*>(child)->volume6();
    EXPECT_EQ(fc_tpl3::removeFlatCells(b.mesh.get()), 1) << "no flip removes it";
    EXPECT_EQ(fc_tpl3::moveFlatCellCorners(b.mesh.get()), inside ? 1 : 0);
    EXPECT_EQ(fc_tpl3::countFlatCells(*b.mesh).count, inside ? 0 : 1);
    EXPECT_EQ(q->point.z > 1e-5, inside);
    EXPECT_EQ(q->point.x, 0.0);
    EXPECT_EQ(q->point.y, 0.0);
    double after = 0.0;
    for (DE* child : *b.mesh->cells->children()) after += static_cast<Cell*>(child)->volume6();
    EXPECT_NEAR(after, before, 1e-12 * before);
    EXPECT_TRUE(allPositive(*b.mesh));
    EXPECT_TRUE(consistency::isConsistent(*b.mesh));
  }
}

// A flat cell A B C D (diagonal A-B above C-D) closed in on all four faces:
// apex E above A B C and A B D (F1, F2 instead when the edge A-B is to lie on
// the boundary), apex F below A C D and B C D. Every node has the size.
Built internalSliver(const R3& A, const R3& B, const R3& C, const R3& D, float size, bool longEdgeOnBoundary = false,
                     double apexAbove = 1.0) {
  Built b;
  Node<R3>* a = b.add(A, size);
  Node<R3>* bb = b.add(B, size);
  Node<R3>* c = b.add(C, size);
  Node<R3>* d = b.add(D, size);
  b.sliver = addTet(*b.mesh, a, bb, c, d);
  if (longEdgeOnBoundary) {
    addTet(*b.mesh, a, bb, c, b.add({0, -0.5, 1}, size));
    addTet(*b.mesh, a, bb, d, b.add({0, 0.5, 1}, size));
  } else {
    Node<R3>* e = b.add({0, 0, apexAbove}, size);
    addTet(*b.mesh, a, bb, c, e);
    addTet(*b.mesh, a, bb, d, e);
  }
  Node<R3>* f = b.add({0, 0, -1}, size);
  addTet(*b.mesh, a, c, d, f);
  addTet(*b.mesh, bb, c, d, f);
  fixtures::hangSpatialHash(*b.mesh, rect<R3>(R3{-3, -4, -2}, R3{3, 4, 2}), 0.5);
  return b;
}

Built symmetricSliver(float size = 1.6f) {
  return internalSliver({-1, 0, 0.1}, {1, 0, 0.1}, {0, -1, 0}, {0, 1, 0}, size);
}

// C lies 0.02 below the line A-B: the centroid is 0.515 from C.
Built kiteSliver(float size) { return internalSliver({-1, 0, 0.002}, {1, 0, 0.002}, {0, -0.02, 0}, {0, 2, 0}, size); }

// A cap in the middle of a closed ring: the three edges at Q are flat.
Built internalCap() {
  Built b;
  Node<R3>* P0 = b.add({1, 0, 0}, 1.0f);
  Node<R3>* P1 = b.add({-0.5, 0.866, 0}, 1.0f);
  Node<R3>* P2 = b.add({-0.5, -0.866, 0}, 1.0f);
  Node<R3>* Q = b.add({0, 0, 0.05}, 1.0f);
  Node<R3>* H = b.add({0, 0, 1}, 1.0f);
  b.sliver = addTet(*b.mesh, P0, P1, P2, Q);
  addTet(*b.mesh, P0, P1, P2, b.add({0, 0, -1}, 1.0f));
  addTet(*b.mesh, Q, P0, P1, H);
  addTet(*b.mesh, Q, P1, P2, H);
  addTet(*b.mesh, Q, P2, P0, H);
  fixtures::hangSpatialHash(*b.mesh, rect<R3>(R3{-2, -2, -2}, R3{2, 2, 2}), 0.5);
  return b;
}

TEST(InternalSlivers, FixedByANodeAtTheCentroidUnlessTheTestSaysOtherwise) {
  struct Row {
    const char* name;
    std::function<Built()> make;
    bool fixed;
  };
  const double oneFlatLift = tanDegrees(15.0);  // 150 degrees at C-D, 170 at A-B
  const std::vector<Row> rows = {
      {"two flat edges", [] { return symmetricSliver(); }, true},
      {"one flat edge",
       [&] { return internalSliver({-1, 0, oneFlatLift}, {1, 0, oneFlatLift}, {0, -3, 0}, {0, 3, 0}, 1.6f); }, true},
      {"an angle of 127 degrees", [] { return internalSliver({-1, 0, 0.5}, {1, 0, 0.5}, {0, -1, 0}, {0, 1, 0}, 1.6f); },
       false},
      {"three flat edges", internalCap, false},
      {"long edge on the boundary",
       [] { return internalSliver({-1, 0, 0.1}, {1, 0, 0.1}, {0, -1, 0}, {0, 1, 0}, 1.6f, true); }, false},
      {"long edges shorter than 0.75 x size", [] { return symmetricSliver(2.7f); }, false},
      {"corner within 0.3 x size of the centroid", [] { return kiteSliver(1.76f); }, false},
      {"corner just clear of the centroid", [] { return kiteSliver(1.6f); }, true},
      // The apex above A B C and A B D sits 0.15 over the centroid, within
      // 0.3 x size of it: a node there would make cells as flat as the sliver.
      {"a node of a cell around it near the centroid",
       [] { return internalSliver({-1, 0, 0.1}, {1, 0, 0.1}, {0, -1, 0}, {0, 1, 0}, 1.6f, false, 0.2); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Built b = row.make();
    const fixtures::ForwardingOpen forwarding;
    R3 centroid{};
    for (int i = 0; i < 4; ++i) centroid = fc_math::add(centroid, b.sliver->node(i)->point);
    centroid = fc_math::scale(0.25, centroid);
    const float size = b.sliver->node(0)->frame.size;
    const int cells = cellCount(*b.mesh);
    Node<R3>* node = b.sliver->node(0);  // to be overwritten
    EXPECT_EQ(fc_tpl3::fixInternalSliver(b.sliver, &node), row.fixed);
    if (row.fixed) {
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->point, centroid);
      EXPECT_EQ(node->frame.size, size);
      EXPECT_GT(cellCount(*b.mesh), cells);
    } else {
      EXPECT_EQ(node, nullptr);
      EXPECT_EQ(cellCount(*b.mesh), cells);
    }
    EXPECT_TRUE(allPositive(*b.mesh));
    EXPECT_TRUE(consistency::isConsistent(*b.mesh));
  }
}

TEST(InternalSlivers, PassesCountAndClearTheirMark) {
  for (int level : {0, 1}) {
    ScopedIntKey messages("message_level", level);
    ScopedLog log;
    Built b = symmetricSliver();
    const fixtures::ForwardingOpen forwarding;
    EXPECT_EQ(fc_tpl3::removeInternalSlivers(b.mesh.get()), 1);
    EXPECT_FALSE(b.mesh->cells->anyChildHasMark(MARK_MESH3));
    EXPECT_EQ(log.contains("Number of removed internal slivers =     1"), level > 0);
    EXPECT_TRUE(allPositive(*b.mesh));
    EXPECT_TRUE(consistency::isConsistent(*b.mesh));
    // Nothing is left to fix.
    EXPECT_EQ(fc_tpl3::removeInternalSlivers(b.mesh.get()), 0);
  }
}

// The nodes of a needle, thirty rings of six around the z axis narrowing
// from radius 0.002 towards its tip 0.3 up, Delaunay-inserted into a box
// mesh (whose cells stay): every node of size 0.01, five times the needle's
// width. Fixes there leave new slivers beside their nodes.
std::unique_ptr<Mesh> needleCloud() {
  std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{-0.05, -0.05, -0.05}, R3{0.05, 0.05, 0.35}), 0.05);
  const fixtures::ForwardingOpen forwarding;
  const MarkFilter never{0, false};
  const auto insert = [&](const R3& p) {
    Node<R3>* node = nullptr;
    EXPECT_TRUE(fc_mesh3::insertPointInMesh(mesh.get(), p, nullptr, nullptr, nullptr, &never, false, &node, nullptr,
                                            fc_mesh3::INSERT_VOLUME_NODE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr));
  };
  constexpr int kRings = 30, kAround = 6;
  for (int j = 0; j < kRings; ++j) {
    const double r = 0.002 * (1.0 - double(j) / kRings);
    for (int i = 0; i < kAround; ++i) {
      const double t = 2.0 * fc_math::pi * (i + 0.5 * (j % 2)) / kAround;
      insert(R3{r * std::cos(t), r * std::sin(t), 0.01 * j});
    }
  }
  insert(R3{0, 0, 0.01 * kRings});
  for (DE* child : *mesh->nodes->children()) static_cast<Node<R3>*>(child)->frame.size = 0.01f;
  return mesh;
}

TEST(InternalSlivers, ChainsOfFixesAndTheWorkAreBounded) {
  ScopedIntKey messages("message_level", 1);
  // Chains of fixes run deep there: twelve fixes in a row fix seven times
  // as many slivers as three.
  int deeper = 0;
  {
    std::unique_ptr<Mesh> mesh = needleCloud();
    const fixtures::ForwardingOpen forwarding;
    fc_tpl3::InternalSliverLimits limits;
    limits.generations = 12;
    deeper = fc_tpl3::removeInternalSlivers(mesh.get(), limits);
  }
  struct Row {
    const char* name;
    int passes;
    double fixes;  // allowed in all
    const char* says;
  };
  const std::vector<Row> rows = {
      {"three fixes in a row", 1000, 1e9, "Number of internal slivers left after 3 fixes in a row = "},
      {"one pass", 1, 1e9, "[ALERT: removeInternalSlivers stopped after 1 passes without settling"},
      {"two fixes", 1000, 2.0, "[ALERT: removeInternalSlivers stopped after 2 fixes without settling"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Mesh> mesh = needleCloud();
    fc_tpl3::InternalSliverLimits limits;
    limits.passes = row.passes;
    limits.fixesPerCell = row.fixes / double(mesh->cells->childCount());
    ScopedLog log;
    const fixtures::ForwardingOpen forwarding;
    const int fixed = fc_tpl3::removeInternalSlivers(mesh.get(), limits);
    EXPECT_GT(fixed, 0);
    EXPECT_LT(4 * fixed, deeper);
    EXPECT_TRUE(log.contains(row.says));
    EXPECT_FALSE(mesh->cells->anyChildHasMark(MARK_MESH3));
    EXPECT_TRUE(allPositive(*mesh));
    EXPECT_TRUE(consistency::isConsistent(*mesh));
  }
}

// The nodes of a 4 x 4 x 4 lattice 0.1 apart, each off its place by up to
// 5e-9 (a fixed pseudo-random pattern), Delaunay-inserted into a box mesh
// (whose cells stay), every node of size 0.1: a lattice's squares become
// cells flatter than 0.01 degree.
std::unique_ptr<Mesh> latticeCloud() {
  std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{-0.2, -0.2, -0.2}, R3{0.6, 0.6, 0.6}), 0.1);
  const fixtures::ForwardingOpen forwarding;
  const MarkFilter never{0, false};
  std::uint32_t state = 51940;
  const auto off = [&] {
    state = state * 1103515245u + 12345u;
    return 1e-8 * (double((state >> 8) & 0xffff) / 65536.0 - 0.5);
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        Node<R3>* node = nullptr;
        const R3 p{0.1 * i + off(), 0.1 * j + off(), 0.1 * k + off()};
        EXPECT_TRUE(fc_mesh3::insertPointInMesh(mesh.get(), p, nullptr, nullptr, nullptr, &never, false, &node,
                                                nullptr, fc_mesh3::INSERT_VOLUME_NODE, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr));
      }
  for (DE* child : *mesh->nodes->children()) static_cast<Node<R3>*>(child)->frame.size = 0.1f;
  return mesh;
}

// A sliver that is itself flatter than 0.01 degree gets its node although
// the cells right after the insertion are flatter still (the node at the
// centre of a lattice square lies in the plane of the square's neighbours):
// the sweep that follows the insertion flips those away, and the mesh is
// left with no flat cell. A bound that judged the cells before the sweep
// would keep the sliver, and no flip removes it.
TEST(InternalSlivers, AFlatSliverGetsItsNodeAndTheSweepAfterClearsTheFlatCellsItMakes) {
  std::unique_ptr<Mesh> mesh = latticeCloud();
  EXPECT_GT(fc_tpl3::countFlatCells(*mesh).count, 0);
  const fixtures::ForwardingOpen forwarding;
  EXPECT_GT(fc_tpl3::removeInternalSlivers(mesh.get()), 0);
  EXPECT_EQ(fc_tpl3::countFlatCells(*mesh).count, 0);
  EXPECT_TRUE(allPositive(*mesh));
  EXPECT_TRUE(consistency::isConsistent(*mesh));
}

TEST(RemoveSlivers, InternalOnesOnlyForThePureTetMethodAndWithTheKey) {
  struct Row {
    bool internalAllowed;
    int key;
    int removed;
  };
  for (const Row& row : {Row{true, 1, 1}, Row{false, 1, 0}, Row{true, 0, 0}}) {
    SCOPED_TRACE(std::to_string(row.internalAllowed) + " " + std::to_string(row.key));
    ScopedIntKey key("remove_internal_slivers", row.key);
    Built b = symmetricSliver();
    const fixtures::ForwardingOpen forwarding;
    EXPECT_EQ(fc_tpl3::removeSlivers(b.mesh.get(), row.internalAllowed), row.removed);
    EXPECT_TRUE(consistency::isConsistent(*b.mesh));
  }
  // Surface slivers go whatever the method.
  Built s = surfaceSliver(tanDegrees(2.0), true, true, false);
  EXPECT_EQ(fc_tpl3::removeSlivers(s.mesh.get(), false), 1);
}

}  // namespace

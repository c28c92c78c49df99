// Steiner points and their removal: the edge collapse's refusals and what it
// carries over (face and edge words), the removal along a split surface edge
// and its partner rules in the three sweeps, where a Steiner insertion splits
// a link and its "new point" text, and the pass limit and edge-phase cap of
// the constrained passes.

#include "volume/tet/steiner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/registry.h"
#include "services/daf.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"
#include "volume/mesh_volume.h"
#include "volume/tet/constrained_delaunay.h"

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
  {
    // b's other cell, with a in b's place, has its four corners in one
    // plane: flat, though rounding signs it positive.
    const fixtures::FlatQuad q = fixtures::flatQuad();
    Mesh mesh;
    const auto node = [&](const R3& p) { return fixtures::addNode(*mesh.nodes, p, 4); };
    Node<R3>* a = node(q.a);
    Node<R3>* b = node(q.off);
    Node<R3>* n1 = node(q.b);
    Node<R3>* n2 = node(q.c);
    fixtures::addTet(mesh, b, n1, n2, node(q.d));
    fixtures::addTet(mesh, b, n2, n1, a);
    EXPECT_FALSE(fc_tpl3::collapseEdge(a, b, 0.0));
    EXPECT_EQ(cellCount(mesh), 2);
    EXPECT_TRUE(consistency::isConsistent(mesh));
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

// The square (0, 0) .. (4, 4) in z = 0 with the face-type Steiner node U
// at (1.5, 1.9) and the node S at (2.5, 2) inside, triangulated; every
// triangle the base of a cell under the apex (2, 2, 3). U's partners along
// the base: S (the nearest), then the corners P0, P3, P2.
struct SquareFan {
  fixtures::VolumeMesh m;
  Node<R3>* P[4];
  Node<R3>* U;
  Node<R3>* S;
  SquareFan() {
    m.mesh = std::make_unique<Mesh>();
    const R3 corners[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    for (int k = 0; k < 4; ++k) P[k] = fixtures::addNode(*m.mesh->nodes, corners[k], 4);
    U = fixtures::addNode(*m.mesh->nodes, {1.5, 1.9, 0}, 4);
    S = fixtures::addNode(*m.mesh->nodes, {2.5, 2, 0}, 4);
    Node<R3>* apex = fixtures::addNode(*m.mesh->nodes, {2, 2, 3}, 4);
    for (const auto& t : std::vector<std::array<Node<R3>*, 3>>{
             {P[0], U, P[3]}, {P[0], P[1], S}, {P[0], S, U}, {P[1], P[2], S}, {U, S, P[2]}, {U, P[2], P[3]}})
      fixtures::addTet(*m.mesh, t[0], t[1], t[2], apex);
    U->mark |= MARK_STEINER_IN_FACE;
  }
};

TEST(RemoveSteinerNodes, SteinerPartnersOnlyFromTheSecondSweep) {
  {
    // S is a Steiner node that can't go (no edge of its surface edge): in
    // the first sweep U passes it over for the nearest corner, P0.
    SquareFan f;
    f.S->mark |= MARK_STEINER_IN_EDGE;
    int atEdges = -1, atFaces = -1;
    EXPECT_EQ(fc_mesh3::removeSteinerNodes(f.m.mesh.get(), &atEdges, &atFaces), 1);
    EXPECT_EQ(atEdges, 1);
    EXPECT_EQ(atFaces, 0);
    EXPECT_EQ(cellCount(*f.m.mesh), 4);
    EXPECT_NE(f.P[0]->edgeTo(f.P[2]), nullptr) << "U went onto P0";
    EXPECT_EQ(f.S->edgeTo(f.P[3]), nullptr);
    EXPECT_TRUE(consistency::isConsistent(*f.m.mesh));
  }
  {
    // Every other partner a Steiner node too: only the second sweep takes
    // one, the nearest, S.
    SquareFan f;
    for (Node<R3>* n : {f.S, f.P[0], f.P[2], f.P[3]}) n->mark |= MARK_STEINER_IN_EDGE;
    EXPECT_EQ(fc_mesh3::removeSteinerNodes(f.m.mesh.get(), nullptr, nullptr), 4);
    EXPECT_EQ(cellCount(*f.m.mesh), 4);
    EXPECT_NE(f.S->edgeTo(f.P[3]), nullptr) << "U went onto S";
    EXPECT_NE(f.S->edgeTo(f.P[0]), nullptr);
    EXPECT_TRUE(consistency::isConsistent(*f.m.mesh));
  }
}

TEST(RemoveSteinerNodes, TheThirdSweepTriesEveryPartner) {
  // U at (0.9, 0.5) inside the dented pentagon A B C E F in z = 0, every
  // triangle at U the base of a cell under the apex. Its nearest partner A
  // lies on the line C E, so that collapse would flatten a cell; of the
  // others only E keeps every cell positive, and only the last sweep tries it.
  fixtures::VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  const auto node = [&](R3 p) { return fixtures::addNode(*m.mesh->nodes, p, 4); };
  Node<R3>* A = node({0, 0, 0});
  Node<R3>* B = node({4, 0, 0});
  Node<R3>* C = node({4, 4, 0});
  Node<R3>* E = node({1.5, 1.5, 0});
  Node<R3>* F = node({0, 4, 0});
  Node<R3>* U = node({0.9, 0.5, 0});
  Node<R3>* apex = node({2, 2, 3});
  const std::array<Node<R3>*, 5> ring = {A, B, C, E, F};
  for (int k = 0; k < 5; ++k) fixtures::addTet(*m.mesh, U, ring[k], ring[(k + 1) % 5], apex);
  U->mark |= MARK_STEINER_IN_FACE;
  int atEdges = -1, atFaces = -1;
  EXPECT_EQ(fc_mesh3::removeSteinerNodes(m.mesh.get(), &atEdges, &atFaces), 0);
  EXPECT_EQ(atFaces, 0);
  EXPECT_EQ(cellCount(*m.mesh), 3);
  for (Node<R3>* n : {A, B, F}) EXPECT_NE(E->edgeTo(n), nullptr);
  EXPECT_TRUE(consistency::isConsistent(*m.mesh));
}

TEST(RemoveSteinerNodes, ABoundaryNodeNeverMovesIntoTheInside) {
  // U in the middle of a flat pentagram in z = 0, R below it and B below R.
  // The third sweep's fallback reaches the inner edge U-R, whose collapse
  // would pull the surface in; whatever the removal does, the top stays flat
  // with its area.
  fixtures::VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  Mesh& mesh = *m.mesh;
  Node<R3>* U = fixtures::addNode(*mesh.nodes, {0, 0, 0}, 4);
  Node<R3>* R = fixtures::addNode(*mesh.nodes, {0, 0, -1}, 4);
  Node<R3>* B = fixtures::addNode(*mesh.nodes, {0, 0, -2}, 4);
  std::vector<Node<R3>*> star;
  const double pi = std::acos(-1.0);
  const double inner = std::cos(2 * pi / 5) / std::cos(pi / 5);  // where the tip edges meet
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? 1.0 : inner;
    const double a = pi / 2 + i * pi / 5;
    star.push_back(fixtures::addNode(*mesh.nodes, {r * std::cos(a), r * std::sin(a), 0}, 4));
  }
  for (int i = 0; i < 10; ++i) {
    fixtures::addTet(mesh, U, star[i], star[(i + 1) % 10], R);
    fixtures::addTet(mesh, R, star[i], star[(i + 1) % 10], B);
  }
  U->mark |= MARK_STEINER_IN_FACE;
  ASSERT_FALSE(U->edgeTo(R)->isOnBoundary());
  EXPECT_FALSE(fc_tpl3::collapseEdge(R, U, 0.0)) << "U would move to R";

  // The flat top's faces and their area: what the removal must keep.
  const auto top = [&] {
    int faces = 0, others = 0;
    double area = 0.0;
    for (DE* c : *mesh.cells->children()) {
      const Cell* const cell = static_cast<const Cell*>(c);
      for (int f = 0; f < 4; ++f) {
        if (cell->neighbours[f].cell) continue;
        const R3* p[3];
        int k = 0;
        for (int i = 0; i < 4; ++i)
          if (i != f) p[k++] = &cell->node(i)->point;
        if (p[0]->z != 0.0 || p[1]->z != 0.0 || p[2]->z != 0.0) {
          ++others;
          continue;
        }
        ++faces;
        area += 0.5 * std::fabs((p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) - (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y));
      }
    }
    return std::tuple(faces, others, area);
  };
  const auto [facesBefore, othersBefore, areaBefore] = top();
  ASSERT_EQ(facesBefore, 10);
  int atEdges = -1, atFaces = -1;
  fc_mesh3::removeSteinerNodes(&mesh, &atEdges, &atFaces);
  const auto [faces, others, area] = top();
  EXPECT_GT(faces, 0);
  EXPECT_EQ(others, othersBefore) << "only the bottom's faces leave z = 0";
  EXPECT_NEAR(area, areaBefore, 1e-12);
  EXPECT_TRUE(consistency::isConsistent(mesh));
}

// The surface tetrahedron on the origin, (1, 1, 1), (1, 0, 0) and (0, 1, 0)
// of twoTetsSharingFace (its nodes 0, 4, 1, 2), each corner twinned with
// its mesh node, and the mesh's spatial hash hung.
fixtures::SurfaceMesh linkSurface(fixtures::VolumeMesh& m) {
  const int picks[4] = {0, 4, 1, 2};
  std::vector<R3> points;
  for (int i : picks) points.push_back(m.nodes[i]->point);
  fixtures::SurfaceMesh s = fixtures::surfaceFrom(points, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
  for (int k = 0; k < 4; ++k) {
    s.nodes[k]->twin = m.nodes[picks[k]];
    m.nodes[picks[k]]->twin = s.nodes[k];
  }
  rect<R3> box(R3{0, 0, 0}, R3{1, 1, 1});
  box.inflate(0.5);
  fixtures::hangSpatialHash(*m.mesh, box, 0.5);
  return s;
}

TEST(SteinerInsertion, TheLinkIsSplitWhereItCrossesAMeshFace) {
  // Two cells sharing the face (1, 0, 0), (0, 1, 0), (0, 0, 1), the face
  // protected; the surface tetrahedron on (0, 0, 0), (1, 1, 1), (1, 0, 0),
  // (0, 1, 0), whose edge from the origin to (1, 1, 1) no flip can make. It
  // is split where it crosses the shared face, (1/3, 1/3, 1/3), not at its
  // midpoint.
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  m.cells[0]->setFaceMark(0, MARK_REQUIRED, true, true);
  fixtures::SurfaceMesh s = linkSurface(m);

  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  fc_mesh3::SteinerInsertion n;
  de::notifyForwardingBlocked = false;
  EXPECT_TRUE(fc_mesh3::insertSteinerPointsInEdges(s.facet.get(), m.mesh.get(), fc_mesh3::SteinerMarks{}, n));
  de::notifyForwardingBlocked = true;
  EXPECT_EQ(n.atoms, 1);
  EXPECT_EQ(n.delayed, 0);
  EXPECT_EQ(n.inserted + n.notInserted, 1);
  std::vector<atom<R3>*> atoms;
  for (Face<R3>* f : s.faces)
    for (atom<R3>* a : f->atoms) atoms.push_back(a);
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0]->position.locationKind(), LOCATION_ON_EDGE);
  const R3 third{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
  EXPECT_LT(fc_math::length(fc_math::sub(atoms[0]->position.point, third)), 1e-12);
  EXPECT_TRUE(log.contains("[:     new point: "));
}

// The split point is looked for among the cells along the link, not among
// all those whose boxes span its box: a long cell beside the two of the
// test above, between the planes x + y + z = 4 and 6 and so clear of the
// link from the origin to (1, 1, 1), has a box that holds the link's whole
// box. The search keeps only the two cells on the link.
TEST(SteinerInsertion, TheSplitPointIsSoughtAmongTheCellsAlongTheLinkOnly) {
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  m.cells[0]->setFaceMark(0, MARK_REQUIRED, true, true);
  Node<R3>* far[4];
  const R3 corners[4] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {2, 2, 2}};
  for (int k = 0; k < 4; ++k) far[k] = fixtures::addNode(*m.mesh->nodes, corners[k], 4);
  Cell* const beside = fixtures::addTet(*m.mesh, far[0], far[1], far[2], far[3]);
  fixtures::SurfaceMesh s = linkSurface(m);
  ASSERT_TRUE(beside->box3().lo == (R3{0, 0, 0}));

  fc_mesh3::ConstrainedPhases phases;
  fc_mesh3::constrainedPhases = &phases;
  fc_mesh3::SteinerInsertion n;
  {
    const fixtures::ForwardingOpen open;
    EXPECT_TRUE(fc_mesh3::insertSteinerPointsInEdges(s.facet.get(), m.mesh.get(), fc_mesh3::SteinerMarks{}, n));
  }
  fc_mesh3::constrainedPhases = nullptr;
  EXPECT_EQ(phases.linkCells, 2);
  std::vector<atom<R3>*> atoms;
  for (Face<R3>* f : s.faces)
    for (atom<R3>* a : f->atoms) atoms.push_back(a);
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_LT(fc_math::length(fc_math::sub(atoms[0]->position.point, R3{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0})), 1e-12);
}

// Of two links no flip can make, the one with the larger key is split,
// whichever the surface lists first: a longer link crossing its blocking face
// a third of the way, key (2/3 + 2) L = 4.62, loses to a shorter one crossing
// its own at the middle, key 3 L = 4.85. Each sits behind a protected face
// between two cells, as above; the second is scaled by 1.4 and its far apex
// pulled in to 2/3, away from the first.
TEST(SteinerInsertion, TheLinkWithTheLargestKeyIsSplitWhateverComesFirst) {
  const R3 farOrigin{5, 0, 0};
  const double scaleFar = 1.4;
  const R3 midOfShorter = fc_math::add(farOrigin, fc_math::scale(scaleFar / 3.0, R3{1, 1, 1}));
  for (const bool longerFirst : {true, false}) {
    SCOPED_TRACE(longerFirst);
    fixtures::VolumeMesh m;
    m.mesh = std::make_unique<Mesh>();
    std::vector<R3> points;
    std::vector<std::array<int, 3>> triangles;
    const auto block = [&](const R3& at, double scale, double apex) {
      const auto node = [&](R3 p) {
        m.nodes.push_back(fixtures::addNode(*m.mesh->nodes, fc_math::add(at, fc_math::scale(scale, p)), 4));
        return m.nodes.back();
      };
      Node<R3>* const o = node({0, 0, 0});
      Node<R3>* const x = node({1, 0, 0});
      Node<R3>* const y = node({0, 1, 0});
      Node<R3>* const z = node({0, 0, 1});
      Node<R3>* const p = node({apex, apex, apex});
      Cell* const near = fixtures::addTet(*m.mesh, o, x, y, z);
      fixtures::addTet(*m.mesh, p, x, z, y);
      near->setFaceMark(near->cornerOf(o), MARK_REQUIRED, true, true);
      // The surface tetrahedron o, p, x, y; o-p is its missing edge.
      const int first = int(points.size());
      for (Node<R3>* n : {o, p, x, y}) points.push_back(n->point);
      for (const auto& t : {std::array<int, 3>{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}})
        triangles.push_back({first + t[0], first + t[1], first + t[2]});
    };
    if (longerFirst) block({0, 0, 0}, 1.0, 1.0);
    block(farOrigin, scaleFar, 2.0 / 3.0);
    if (!longerFirst) block({0, 0, 0}, 1.0, 1.0);
    fixtures::SurfaceMesh s = fixtures::surfaceFrom(points, triangles);
    // Surface node k of block b is mesh node 5 b + (0, 4, 1, 2)[k].
    for (std::size_t k = 0; k < s.nodes.size(); ++k) {
      Node<R3>* const twin = m.nodes[5 * (k / 4) + std::size_t(std::array<int, 4>{0, 4, 1, 2}[k % 4])];
      s.nodes[k]->twin = twin;
      twin->twin = s.nodes[k];
    }
    rect<R3> box(R3{0, 0, 0}, R3{7, 2, 2});
    box.inflate(0.5);
    fixtures::hangSpatialHash(*m.mesh, box, 0.5);

    fc_mesh3::SteinerInsertion n;
    {
      const fixtures::ForwardingOpen open;
      EXPECT_TRUE(fc_mesh3::insertSteinerPointsInEdges(s.facet.get(), m.mesh.get(), fc_mesh3::SteinerMarks{}, n));
    }
    EXPECT_EQ(n.atoms, 1);
    EXPECT_EQ(n.delayed, 1);
    std::vector<atom<R3>*> atoms;
    for (Face<R3>* f : s.faces)
      for (atom<R3>* a : f->atoms) atoms.push_back(a);
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_LT(fc_math::length(fc_math::sub(atoms[0]->position.point, midOfShorter)), 1e-12);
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

// The twisted prism needs one Steiner node on an edge, and the edge phase
// runs again after it, with no edge missing: a cap of one repeat lets it
// mesh. The thin tube of the next test needs 24, one a round: a cap of 23
// ends the stage, naming itself, one of 24 lets it mesh.
TEST(ConstrainedPasses, EdgePhaseRepeatsAreCapped) {
  EXPECT_EQ(fc_mesh3::maxEdgePhaseRepeats(10), 1000);
  EXPECT_EQ(fc_mesh3::maxEdgePhaseRepeats(25000), 25000);
  struct Row {
    const char* name;
    fixtures::SurfaceMesh (*make)();
    double h;
    int cap;
    bool capped;
    int steiner;  // the Steiner nodes inserted, at most (capped) or at least
  };
  const auto tube = [] { return fixtures::flatRing(0.15, 0.15 + 3e-4, 0.4, 24); };
  for (const Row& row : {Row{"prism", [] { return fixtures::twistedPrism(); }, 1.0, 1, false, 1},
                         Row{"tube", tube, 0.05, 23, true, 23}, Row{"tube", tube, 0.05, 24, false, 24}}) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.cap));
    fc_mesh3::ConstrainedPhases phases;
    phases.repeatCap = row.cap;
    fc_mesh3::constrainedPhases = &phases;
    ScopedLog log;
    fixtures::SurfaceMesh m = row.make();
    SizingResult sizing;
    sizing.h = row.h;
    std::unique_ptr<Mesh> mesh(
        fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
    fc_mesh3::constrainedPhases = nullptr;
    EXPECT_EQ(log.contains("[ALERT: doConstrainedMesh_Delaunay stopped after " + std::to_string(row.cap) +
                           " rounds of Steiner points without restoring every surface edge"),
              row.capped);
    EXPECT_EQ(log.contains("[ALERT: !!! NOT all surface edges were restored in mesh. Meshing terminated."), row.capped);
    EXPECT_EQ(mesh == nullptr, row.capped);
    if (row.capped) {
      EXPECT_LE(phases.steinerInserted, row.steiner);
    } else {
      EXPECT_GE(phases.steinerInserted, row.steiner);
    }
    EXPECT_TRUE(de::notifyForwardingBlocked);
  }
}

// The thin tube above needs 24 rounds of Steiner points, about a dozen links
// missing in each. A round's last pass of flips finds them all still missing
// and leaves the mesh as it was: the Steiner insertion that follows would
// fail in every one of them again (some 300 tries over the run), and tries
// only where a change may have made a link possible.
TEST(ConstrainedPasses, AStuckRoundDoesNotTryItsMissingLinksAgain) {
  fc_mesh3::ConstrainedPhases phases;
  fc_mesh3::constrainedPhases = &phases;
  fixtures::SurfaceMesh m = fixtures::flatRing(0.15, 0.15 + 3e-4, 0.4, 24);
  SizingResult sizing;
  sizing.h = 0.05;
  std::unique_ptr<Mesh> mesh(fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  fc_mesh3::constrainedPhases = nullptr;
  ASSERT_TRUE(mesh);
  EXPECT_GE(phases.steinerInserted, 24);
  EXPECT_LE(phases.steinerLinkTries, 30);
}

// A tube whose wall is 300 times thinner than the cells: every link across
// the wall is missing until Steiner nodes split it, one a round, and each
// round examines again every link still missing: 24, 23, ... 1, 300 in all.
// A cap on those examinations ends the stage only where the rounds pass it
// with links still missing, naming itself and why: at 40 after two rounds,
// at 298 before the last. At 299 the tube meshes, its rounds within the cap
// (the pace of its first ones, one link a round with 23 left after 47
// examinations, says nothing of the rest: a Steiner node may restore many
// at once), and at the default cap too.
TEST(ConstrainedPasses, MissingEdgeExaminationsAreCapped) {
  struct Row {
    std::int64_t cap;  // 0: the default
    bool capped;
    int steiner;  // the Steiner nodes inserted, at most (capped) or at least
  };
  for (const Row& row : {Row{40, true, 2}, Row{298, true, 23}, Row{299, false, 24}, Row{0, false, 24}}) {
    SCOPED_TRACE(row.cap);
    fc_mesh3::ConstrainedPhases phases;
    phases.missingWorkCap = row.cap;
    fc_mesh3::constrainedPhases = &phases;
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::flatRing(0.15, 0.15 + 3e-4, 0.4, 24);
    SizingResult sizing;
    sizing.h = 0.05;
    std::unique_ptr<Mesh> mesh(
        fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
    fc_mesh3::constrainedPhases = nullptr;
    const bool capped =
        log.contains("[ALERT: doConstrainedMesh_Delaunay stopped after ") && log.contains(" times the surface's edges");
    EXPECT_EQ(capped, row.capped);
    EXPECT_EQ(mesh == nullptr, row.capped);
    EXPECT_EQ(log.contains("[ALERT: !!! NOT all surface edges were restored in mesh. Meshing terminated."), row.capped);
    if (row.capped) {
      EXPECT_LE(phases.steinerInserted, row.steiner);
    } else {
      EXPECT_GE(phases.steinerInserted, row.steiner);
    }
    EXPECT_TRUE(de::notifyForwardingBlocked);
  }
}

}  // namespace


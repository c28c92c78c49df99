// The tetrahedral flips on small hand-made meshes: the fan transformations
// (3-2, 4-4) and their refusals, the 2-3 flip and its convexity, the face
// words carried over (also onto a face that survives in another new cell),
// the quality rule, the chooser, the node collapse and the sweeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/cell_measure.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "volume/tet/tpl3_cavity.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using fixtures::cellsOf;

::testing::AssertionResult soundMesh(Mesh& mesh) {
  for (Cell* c : cellsOf(mesh))
    if (!(c->volume6() > 0.0)) return ::testing::AssertionFailure() << "a cell is not positive";
  return consistency::isConsistent(mesh);
}

// n cells around the edge from a = (0, 0, -h) to b = (0, 0, h), their ring
// nodes on the unit circle at the given angles (degrees, rising).
struct Ring {
  fixtures::VolumeMesh m;
  Node<R3>* a;
  Node<R3>* b;
  std::vector<Node<R3>*> ring;
  Edge* axis() const { return a->edgeTo(b); }
};

Ring ringAround(const std::vector<double>& degrees, double h = 1.0) {
  Ring r;
  r.m.mesh = std::make_unique<Mesh>();
  r.a = fixtures::addNode(*r.m.mesh->nodes, R3{0, 0, -h}, 4);
  r.b = fixtures::addNode(*r.m.mesh->nodes, R3{0, 0, h}, 4);
  for (double d : degrees) {
    const double t = d * fc_math::pi / 180.0;
    r.ring.push_back(fixtures::addNode(*r.m.mesh->nodes, R3{std::cos(t), std::sin(t), 0}, 4));
  }
  const std::size_t n = r.ring.size();
  for (std::size_t k = 0; k < n; ++k) fixtures::addTet(*r.m.mesh, r.a, r.b, r.ring[k], r.ring[(k + 1) % n]);
  return r;
}

// The word of the face on the three nodes, from the first side that holds a cell.
std::uint64_t faceWord(Node<R3>* x, Node<R3>* y, Node<R3>* z) {
  const FaceCells sides(x, y, z, 0);
  const CellFace side = sides.side[0].cell ? sides.side[0] : sides.side[1];
  return side.cell ? side.cell->faceMarks[side.face] : ~std::uint64_t{0};
}

TEST(FanFlips, RingsOfThreeAndFourGiveTwoAndFourCells) {
  struct Row {
    std::vector<double> degrees;
    std::size_t cells;
  };
  for (const Row& row : {Row{{0, 120, 240}, 2}, Row{{0, 90, 180, 270}, 4}, Row{{0, 70, 150, 220, 290}, 6}}) {
    Ring r = ringAround(row.degrees);
    ASSERT_TRUE(fc_tpl3::flipEdgeByFan(0, r.axis(), r.ring[0], false, true, true, nullptr, false, 0, nullptr));
    EXPECT_EQ(cellsOf(*r.m.mesh).size(), row.degrees.size()) << "a test changes nothing";
    ASSERT_TRUE(fc_tpl3::flipEdgeByFan(1, r.axis(), r.ring[0], false, true, true, nullptr, false, MARK_LOCAL2, nullptr));
    EXPECT_EQ(cellsOf(*r.m.mesh).size(), row.cells);
    EXPECT_EQ(r.axis(), nullptr);
    EXPECT_TRUE(r.ring[0]->hasMark(MARK_LOCAL2));
    EXPECT_TRUE(soundMesh(*r.m.mesh));
  }
}

TEST(FanFlips, Flip32CarriesEveryOuterWordAlsoOntoSurvivingFaces) {
  Ring r = ringAround({0, 120, 240});
  // A distinct word on each of the six outer faces.
  int bit = 40;
  std::vector<std::array<Node<R3>*, 3>> faces;
  for (std::size_t k = 0; k < 3; ++k)
    for (Node<R3>* end : {r.a, r.b}) faces.push_back({end, r.ring[k], r.ring[(k + 1) % 3]});
  for (const auto& f : faces) {
    FaceCells sides(f[0], f[1], f[2], 0);
    ASSERT_TRUE(sides.setFaceMark(std::uint64_t{1} << bit++));
  }
  Edge* found = nullptr;
  ASSERT_TRUE(fc_tpl3::findFlip32EdgeForTriangle(r.ring[0], r.ring[1], r.ring[2], &found));
  EXPECT_EQ(found, r.axis());
  double worst = 0.0;
  ASSERT_TRUE(fc_tpl3::flip32(1, r.axis(), &worst));
  EXPECT_EQ(cellsOf(*r.m.mesh).size(), 2u);
  bit = 40;
  for (const auto& f : faces) EXPECT_EQ(faceWord(f[0], f[1], f[2]), std::uint64_t{1} << bit++);
  EXPECT_EQ(faceWord(r.ring[0], r.ring[1], r.ring[2]), 0u) << "the new inner face";
  EXPECT_TRUE(soundMesh(*r.m.mesh));
}

// The new cells of a fan are connected from what the cells they replace
// knew, plus one scan for the apex's edges and the cells at the apex: of the
// apex's ring, or, when that is the longer, of the face nodes' rings. Either
// way the links, edges and words must be those the ring search finds. The
// ring of four is capped on every outer face (so each new cell has outer
// neighbours), an outer cell at the apex may already hold the edge from the
// apex to the opposite ring node (which the new cells must take, not make
// again), and a crown of cells at the apex alone makes its ring the longer.
TEST(FanFlips, NewCellsLinkAsTheRingSearchFinds) {
  struct Row {
    int crown;        // cells sharing only the apex
    bool spokeThere;  // an outer cell already joins the apex and ring node 2
  };
  for (const Row row : {Row{0, false}, Row{0, true}, Row{30, false}, Row{30, true}}) {
    SCOPED_TRACE(testing::Message() << "crown " << row.crown << ", spoke " << row.spokeThere);
    Ring r = ringAround({0, 90, 180, 270});
    Mesh& mesh = *r.m.mesh;
    Node<R3>* const apex = r.ring[0];
    // A cap on each outer face: its node pushed out from the ring's centre.
    for (std::size_t k = 0; k < 4; ++k)
      for (Node<R3>* end : {r.a, r.b}) {
        Node<R3>* const x = r.ring[k];
        Node<R3>* const y = r.ring[(k + 1) % 4];
        const R3& p = end->point;
        const R3& q = x->point;
        const R3& u = y->point;
        const R3 c{(p.x + q.x + u.x) * (2.0 / 3.0), (p.y + q.y + u.y) * (2.0 / 3.0), (p.z + q.z + u.z) * (2.0 / 3.0)};
        fixtures::addTet(mesh, end, x, y, fixtures::addNode(*mesh.nodes, c, 4));
      }
    Edge* spoke = nullptr;
    if (row.spokeThere) {
      // Below the plane of the ring, away from it: a cell on the apex and
      // ring node 2 that touches the region in these two nodes only.
      Node<R3>* const w0 = fixtures::addNode(*mesh.nodes, R3{0, 0.3, -3}, 4);
      Node<R3>* const w1 = fixtures::addNode(*mesh.nodes, R3{0, -0.3, -3}, 4);
      fixtures::addTet(mesh, apex, r.ring[2], w0, w1);
      spoke = apex->edgeTo(r.ring[2]);
      ASSERT_NE(spoke, nullptr);
    }
    for (int k = 0; k < row.crown; ++k) {
      const double t = 2 * fc_math::pi * k / row.crown;
      const double x = 3 + std::cos(t), y = std::sin(t);
      fixtures::addTet(mesh, apex, fixtures::addNode(*mesh.nodes, R3{x, y, 2.0}, 4),
                       fixtures::addNode(*mesh.nodes, R3{x + 0.1, y, 2.1}, 4),
                       fixtures::addNode(*mesh.nodes, R3{x, y + 0.1, 2.1}, 4));
    }
    const std::size_t before = cellsOf(mesh).size();
    ASSERT_TRUE(fc_tpl3::flipEdgeByFan(1, r.axis(), apex, false, true, true, nullptr, false, 0, nullptr));
    EXPECT_EQ(cellsOf(mesh).size(), before);  // four cells for four
    EXPECT_TRUE(soundMesh(mesh));             // every link is the ring search's
    if (spoke) {
      EXPECT_EQ(apex->edgeTo(r.ring[2]), spoke);
    }
    // Every new cell has its four neighbours: three caps or cells of the fan.
    int linked = 0;
    for (const Cell* c : cellsOf(mesh)) {
      int held = 0;
      for (int j = 0; j < 4; ++j) held += c->node(j) == apex || c->node(j) == r.ring[2] ? 1 : 0;
      if (held < 2) continue;
      bool all = true;
      for (const CellFace& n : c->neighbours) all = all && n.cell;
      linked += all ? 1 : 0;
    }
    EXPECT_EQ(linked, 4);  // the cell at the spoke has none
  }
}

TEST(FanFlips, Refusals) {
  ScopedLog log;
  Ring r = ringAround({0, 120, 240});
  Edge* rim = r.a->edgeTo(r.ring[0]);
  // On the mesh boundary; two cells only; protected edge; protected cell.
  EXPECT_FALSE(fc_tpl3::flipEdgeByFan(1, rim, r.ring[1], false, true, true, nullptr, false, 0, nullptr));
  fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
  EXPECT_FALSE(fc_tpl3::flipEdgeByFan(1, pair.nodes[1]->edgeTo(pair.nodes[2]), pair.nodes[0], false, false, false,
                                      nullptr, false, 0, nullptr));
  r.axis()->mark |= MARK_REQUIRED;
  EXPECT_FALSE(fc_tpl3::flip32(1, r.axis(), nullptr));
  EXPECT_FALSE(fc_tpl3::flipEdgeByFan(1, r.axis(), r.ring[0], false, true, true, nullptr, false, 0, nullptr));
  r.axis()->mark &= ~MARK_REQUIRED;
  cellsOf(*r.m.mesh)[1]->mark |= MARK_PROTECTED;
  EXPECT_FALSE(fc_tpl3::flipEdgeByFan(1, r.axis(), r.ring[0], false, true, true, nullptr, false, 0, nullptr));
  cellsOf(*r.m.mesh)[1]->mark &= ~MARK_PROTECTED;
  EXPECT_EQ(cellsOf(*r.m.mesh).size(), 3u);
  // A fan node off the ring is an internal error, not a refusal.
  EXPECT_THROW(fc_tpl3::flipEdgeByFan(0, r.axis(), r.a, false, false, false, nullptr, false, 0, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_tpl3.4310355 code-blue"));
  EXPECT_TRUE(soundMesh(*r.m.mesh));
}

// Three cells around the edge from A to B, whose end B lies inside the
// triangle of the ring nodes, in their plane: the fan from a ring node would
// build a cell on that plane, flat though its determinant is positive.
TEST(FanFlips, RefusedWhenANewCellWouldBeFlat) {
  const fixtures::FlatQuad q = fixtures::flatQuad();
  Mesh mesh;
  const auto node = [&](const R3& p) { return fixtures::addNode(*mesh.nodes, p, 4); };
  Node<R3>* A = node(R3{-0.48061085640794643, -1.0378310018889543, -0.05418956079573402});
  Node<R3>* B = node(R3{-0.5843590686651698, -1.183323836309971, -0.1283546237090155});
  Node<R3>* ring[3] = {node(q.a), node(q.b), node(q.d)};
  for (int k = 0; k < 3; ++k) fixtures::addTet(mesh, A, B, ring[k], ring[(k + 1) % 3]);
  ASSERT_TRUE(soundMesh(mesh));
  EXPECT_FALSE(fc_tpl3::flipEdgeByFan(0, A->edgeTo(B), ring[0], false, true, true, nullptr, false, 0, nullptr));
  EXPECT_FALSE(fc_tpl3::flipEdgeByFan(1, A->edgeTo(B), ring[0], false, true, true, nullptr, false, 0, nullptr));
  EXPECT_EQ(cellsOf(mesh).size(), 3u);
}

// The cell of a quad whose diagonals cross, with a pyramid on either side:
// one on the two triangles at one diagonal, one on those at the other. A
// cell of zero volume, or one whose smallest dihedral angle is below 0.01
// degree though its volume is clear of rounding, is flat: inside, a flip of
// a diagonal takes it away; alone, on the mesh boundary, nothing can. At
// 0.06 degree it is no longer flat and stays.
TEST(FlatCells, FlippedAwayInsideAndCountedWhereNothingCan) {
  const fixtures::FlatQuad q = fixtures::flatQuad();
  const R3 middle = fc_math::scale(0.25, fc_math::add(fc_math::add(q.a, q.b), fc_math::add(q.c, q.d)));
  // The unit square with its corner d lifted by t: smallest dihedral angle
  // about 57 t degrees.
  const auto lifted = [](double t) {
    return fixtures::FlatQuad{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, t}, {0.5, 0.5, 1}};
  };
  struct Row {
    const char* what;
    fixtures::FlatQuad quad;
    R3 below;
    bool flat;
  };
  const Row rows[] = {
      {"zero volume", q, fc_math::sub(fc_math::scale(2.0, middle), q.off), true},
      {"0.006 degree", lifted(1e-4), R3{0.5, 0.5, -1}, true},
      {"0.06 degree", lifted(1e-3), R3{0.5, 0.5, -1}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fixtures::FlatQuad& k = row.quad;
    {
      Mesh mesh;
      const auto node = [&](const R3& p) { return fixtures::addNode(*mesh.nodes, p, 4); };
      Cell* alone = fixtures::addTet(mesh, node(k.a), node(k.b), node(k.c), node(k.d));
      EXPECT_EQ(fc_tpl3::isFlatCell(*alone), row.flat);
      EXPECT_EQ(fc_tpl3::removeFlatCells(&mesh), row.flat ? 1 : 0);
      EXPECT_EQ(cellsOf(mesh).size(), 1u);
    }
    Mesh mesh;
    const auto node = [&](const R3& p) { return fixtures::addNode(*mesh.nodes, p, 4); };
    Node<R3>* a = node(k.a);
    Node<R3>* b = node(k.b);
    Node<R3>* c = node(k.c);
    Node<R3>* d = node(k.d);
    Node<R3>* above = node(k.off);
    Node<R3>* below = node(row.below);
    fixtures::addTet(mesh, a, b, c, d);
    fixtures::addTet(mesh, above, a, b, d);
    fixtures::addTet(mesh, above, a, d, c);
    fixtures::addTet(mesh, below, b, c, d);
    fixtures::addTet(mesh, below, a, c, b);
    ASSERT_TRUE(consistency::isConsistent(mesh));
    double before = 0.0;
    for (Cell* cell : cellsOf(mesh)) before += cell->volume6();
    EXPECT_EQ(fc_tpl3::removeFlatCells(&mesh), 0);
    EXPECT_EQ(cellsOf(mesh).size(), row.flat ? 4u : 5u);
    double after = 0.0;
    for (Cell* cell : cellsOf(mesh)) {
      EXPECT_FALSE(fc_tpl3::isFlatCell(*cell));
      after += cell->volume6();
    }
    EXPECT_TRUE(soundMesh(mesh));
    EXPECT_NEAR(after, before, 1e-12 * before);
  }
}

// Ring nodes at 0, 100, 200, 250 and 300 degrees; cell k lies between ring
// nodes k and k + 1. With cells 0 and 1 kept (protected), the unprotected
// wedge of cells 2, 3, 4 between the walls (a, b, ring 2) and (a, b, ring 0)
// is re-filled from a ring node of the wedge; the edge stays.
TEST(FanFlips, KeepProtectedRefillsTheWedgeBetweenTwoWalls) {
  const std::vector<double> degrees{0, 100, 200, 250, 300};
  const auto wedge = [&](std::initializer_list<int> kept) {
    Ring r = ringAround(degrees);
    const std::vector<Cell*> cells = cellsOf(*r.m.mesh);
    for (int k : kept) cells[std::size_t(k)]->mark |= MARK_PROTECTED;
    return r;
  };
  const auto fan = [](int mode, Ring& r, Node<R3>* p, bool keep = true) {
    return fc_tpl3::flipEdgeByFan(mode, r.axis(), p, keep, true, true, nullptr, false, MARK_LOCAL2, nullptr);
  };
  {
    // From ring 3: both walls and the two far faces of cell 4 get a cell.
    Ring r = wedge({0, 1});
    const std::vector<Cell*> before = cellsOf(*r.m.mesh);
    // The edge's own protection does not stop the wedge mode; a word on a
    // wall face stays with the face (the kept side holds it).
    r.axis()->mark |= MARK_REQUIRED;
    FaceCells wall(r.a, r.b, r.ring[2], 0);
    ASSERT_TRUE(wall.setFaceMark(std::uint64_t{1} << 45));
    ASSERT_TRUE(fan(0, r, r.ring[3]));
    EXPECT_EQ(cellsOf(*r.m.mesh), before) << "a test changes nothing";
    EXPECT_FALSE(fan(1, r, r.ring[3], false)) << "without keeping, the protected cells refuse";
    ASSERT_TRUE(fan(1, r, r.ring[3]));
    const std::vector<Cell*> after = cellsOf(*r.m.mesh);
    EXPECT_EQ(after.size(), 6u);
    for (int k : {0, 1}) EXPECT_NE(std::find(after.begin(), after.end(), before[std::size_t(k)]), after.end());
    ASSERT_NE(r.axis(), nullptr);
    int around = 0;
    for (const circular_connector* l = r.axis()->hub.next; l != &r.axis()->hub; l = l->next)
      around += l->ownerTypeId() == IDT_R3_CELL ? 1 : 0;
    EXPECT_EQ(around, 4);
    EXPECT_EQ(faceWord(r.a, r.b, r.ring[2]), std::uint64_t{1} << 45);
    EXPECT_TRUE(r.ring[3]->hasMark(MARK_LOCAL2));
    EXPECT_TRUE(r.ring[0]->hasMark(MARK_LOCAL2));
    EXPECT_FALSE(r.ring[1]->hasMark(MARK_LOCAL2)) << "a node of the kept cells only";
    EXPECT_TRUE(soundMesh(*r.m.mesh));
  }
  {
    // From ring 2, a node of one wall: that wall gets no cell.
    Ring r = wedge({0, 1});
    ASSERT_TRUE(fan(1, r, r.ring[2]));
    EXPECT_EQ(cellsOf(*r.m.mesh).size(), 2u + 1u + 2u + 2u);
    EXPECT_TRUE(soundMesh(*r.m.mesh));
  }
  // The refusals, the mesh unchanged: a fan node of the kept cells only (not
  // an internal error), one unprotected cell left, two kept blocks (four
  // walls), a protected face inside the wedge, and a wall the fan node sees
  // from behind (cell 1 kept: across the reflex wedge, ring 3 lies behind
  // the wall (a, b, ring 1)).
  struct Refusal {
    std::initializer_list<int> kept;
    int fan;
    const char* what;
  };
  for (const Refusal& row : {Refusal{{0, 1}, 1, "fan node off the wedge"},
                             Refusal{{0, 1, 2, 3}, 4, "one unprotected cell"},
                             Refusal{{0, 2}, 4, "two kept blocks"},
                             Refusal{{0, 1}, -1, "a protected face inside the wedge"},
                             Refusal{{1}, 3, "a wall seen from behind"}}) {
    Ring r = wedge(row.kept);
    Node<R3>* p = row.fan >= 0 ? r.ring[std::size_t(row.fan)] : r.ring[3];
    if (row.fan < 0) {
      FaceCells inner(r.a, r.b, r.ring[3], 0);
      ASSERT_TRUE(inner.setFaceMark(MARK_REQUIRED));
    }
    EXPECT_FALSE(fan(1, r, p)) << row.what;
    EXPECT_EQ(cellsOf(*r.m.mesh).size(), 5u) << row.what;
    EXPECT_FALSE(p->hasMark(MARK_LOCAL2)) << row.what;
  }
}

TEST(FanFlips, BoundPassesOnlyBelowItOrWhenBetter) {
  // A flat ring (the 3-2 flip improves it) and a tall one (it worsens it).
  for (const double h : {0.2, 3.0}) {
    Ring r = ringAround({0, 120, 240}, h);
    double wOld = -2.0;
    for (Cell* c : cellsOf(*r.m.mesh)) wOld = std::max(wOld, c->minDihedralCosine());
    double wNew = 0.0;
    ASSERT_TRUE(fc_tpl3::flipEdgeByFan(0, r.axis(), r.ring[0], false, true, true, nullptr, false, 0, &wNew));
    const double below = wNew - 1e-9;
    const bool better = wNew < wOld;
    EXPECT_EQ(fc_tpl3::flipEdgeByFan(0, r.axis(), r.ring[0], false, true, true, &below, false, 0, nullptr), better) << h;
    EXPECT_TRUE(fc_tpl3::flipEdgeByFan(0, r.axis(), r.ring[0], false, true, true, &wNew, false, 0, nullptr)) << h;
    EXPECT_EQ(fc_tpl3::flipEdgeByFan(0, r.axis(), r.ring[0], false, true, true, nullptr, true, 0, nullptr), better) << h;
  }
}

TEST(Flip23, ConvexityWordsAndImprovement) {
  {
    fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
    Cell* c = pair.cells[0];
    const int f = c->cornerOf(pair.nodes[0]);
    for (Cell* cell : pair.cells)
      for (int g = 0; g < 4; ++g)
        if (!cell->neighbours[g].cell) cell->faceMarks[g] = std::uint64_t{1} << (40 + 4 * (cell == c ? 0 : 1) + g);
    ASSERT_TRUE(fc_tpl3::isFlip23Convex(c, f));
    ASSERT_TRUE(fc_tpl3::flip23(1, c, f, true, true, nullptr, false, MARK_LOCAL2));
    EXPECT_EQ(cellsOf(*pair.mesh).size(), 3u);
    std::uint64_t seen = 0;
    for (Cell* cell : cellsOf(*pair.mesh))
      for (std::uint64_t w : cell->faceMarks) seen |= w;
    EXPECT_EQ(seen >> 40, 0xEEu) << "the six outer words, each once";
    for (Node<R3>* n : pair.nodes) EXPECT_TRUE(n->hasMark(MARK_LOCAL2));
    EXPECT_TRUE(soundMesh(*pair.mesh));
  }
  {
    // The apex below moved so that the line of the apexes misses the face.
    fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
    ASSERT_TRUE(pair.nodes[4]->moveTo(R3{3, -0.5, -0.5}, CheckVolumes::yes, CheckMovable::no));
    Cell* c = pair.cells[0];
    const int f = c->cornerOf(pair.nodes[0]);
    EXPECT_FALSE(fc_tpl3::isFlip23Convex(c, f));
    EXPECT_FALSE(fc_tpl3::flip23(1, c, f, true, true, nullptr, false, 0));
    EXPECT_EQ(cellsOf(*pair.mesh).size(), 2u);
  }
  {
    // The first of the three new cells would have its corners in one plane,
    // which rounding signs positive: not convex.
    const fixtures::FlatQuad q = fixtures::flatQuad();
    Mesh mesh;
    const auto node = [&](const R3& p) { return fixtures::addNode(*mesh.nodes, p, 4); };
    Node<R3>* a = node(q.a);
    Node<R3>* b = node(q.b);
    Node<R3>* c = node(q.c);
    Node<R3>* x = node(R3{-0.5005852362436539, -1.0187621417335195, -0.07045104250758974});
    Cell* cell = fixtures::addTet(mesh, a, b, c, x);
    fixtures::addTet(mesh, node(q.d), c, b, x);
    EXPECT_FALSE(fc_tpl3::isFlip23Convex(cell, cell->cornerOf(a)));
    EXPECT_FALSE(fc_tpl3::flip23(1, cell, cell->cornerOf(a), false, true, nullptr, false, 0));
    EXPECT_EQ(cellsOf(mesh).size(), 2u);
  }
  {
    // Protected face; no neighbour.
    fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
    Cell* c = pair.cells[0];
    const int f = c->cornerOf(pair.nodes[0]);
    c->setFaceMark(f, MARK_REQUIRED, true, true);
    EXPECT_FALSE(fc_tpl3::flip23(1, c, f, true, true, nullptr, false, 0));
    EXPECT_FALSE(fc_tpl3::flip23(1, c, (f + 1) % 4, false, false, nullptr, false, 0));
  }
}

TEST(Chooser, PrefersTheEdgeTransformation) {
  // Ring nodes at 0, 90, 160, 250 degrees: across the face (a, b, ring 1) of
  // the first cell both the 2-3 flip and the 4-4 transformation of a-b from
  // ring 0 are valid.
  Ring r = ringAround({0, 90, 160, 250});
  Cell* c = cellsOf(*r.m.mesh)[0];
  const int f = c->cornerOf(r.ring[0]);
  ASSERT_TRUE(fc_tpl3::flip23(0, c, f, true, true, nullptr, false, 0));
  ASSERT_TRUE(fc_tpl3::flipCrossedFace(c, f, nullptr));
  EXPECT_EQ(r.axis(), nullptr);
  EXPECT_EQ(cellsOf(*r.m.mesh).size(), 4u);
  EXPECT_TRUE(soundMesh(*r.m.mesh));
}

TEST(Collapse, RefusalsAndTheLockedNode) {
  for (const bool locked : {false, true}) {
    fixtures::VolumeMesh tet = fixtures::singleTet();
    for (int f = 0; f < 4; ++f) tet.cells[0]->faceMarks[f] = std::uint64_t{1} << (40 + f);
    Node<R3>* g = nullptr;
    ASSERT_TRUE(
        fc_tpl3::insertPointDelaunay(R3{0.2, 0.2, 0.2}, nullptr, nullptr, tet.cells[0], false, nullptr, nullptr, &g));
    // A boundary node and a node that is not a volume node are refused.
    EXPECT_FALSE(fc_tpl3::collapseNodeOnto(tet.nodes[1], g, nullptr));
    g->kind = 2;
    EXPECT_FALSE(fc_tpl3::collapseNodeOnto(g, tet.nodes[0], nullptr));
    g->kind = 4;
    EXPECT_EQ(g->cellCount(), 4);
    if (locked) g->mark |= MARK_AUTODELETE_LOCK;
    ASSERT_TRUE(fc_tpl3::collapseNodeOnto(g, tet.nodes[0], nullptr));
    EXPECT_EQ(cellsOf(*tet.mesh).size(), 1u);
    EXPECT_EQ(tet.mesh->nodes->childCount(), locked ? 5u : 4u);
    if (locked) {
      EXPECT_EQ(g->cellCount(), 0);
    }
    // The built face and the three that survive keep their words.
    std::uint64_t seen = 0;
    for (std::uint64_t w : cellsOf(*tet.mesh)[0]->faceMarks) seen |= w;
    EXPECT_EQ(seen >> 40, 0xFu);
    EXPECT_TRUE(soundMesh(*tet.mesh));
  }
}

// The edge sweep as its contract states it: walk the ring from its start,
// perform the first transformation that succeeds, walk again from the start.
int restartingEdgeSweep(Node<R3>* node) {
  int count = 0;
  for (bool again = true; again;) {
    again = false;
    for (const circular_connector* link = node->hub.next; link != &node->hub && !again; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      Cell* const c = static_cast<Cell*>(link->owner);
      const int i = link->slot;
      for (int k = 0; k < 3 && !again; ++k) {
        const int b = fc_tet::faceNode[i][k];
        const Cell* const across = c->neighbours[b].cell;
        if (across && across->id > c->id) continue;
        Edge* const e = c->edge(5 - fc_tet::nodePairEdge.edge[i][b]);
        again = fc_tpl3::flipEdgeByFan(1, e, node, false, false, true, nullptr, true, 0, nullptr);
      }
    }
    count += again ? 1 : 0;
  }
  return count;
}

// The cells of the mesh as the pool lists them, each by its nodes' places
// in the block's node list.
std::vector<std::array<int, 4>> cellRows(const fixtures::VolumeMesh& block) {
  std::vector<std::array<int, 4>> rows;
  for (const Cell* c : cellsOf(*block.mesh)) {
    std::array<int, 4> row{};
    for (int j = 0; j < 4; ++j)
      row[j] = int(std::find(block.nodes.begin(), block.nodes.end(), c->node(j)) - block.nodes.begin());
    rows.push_back(row);
  }
  return rows;
}

TEST(Sweeps, EdgeSweepPerformsWhatWalkingAgainFromTheStartWould) {
  // The sweep goes on after a transformation instead of walking the ring
  // again; the transformations, their order and so the mesh must not differ.
  fixtures::VolumeMesh swept = fixtures::shakenBlock(5);
  fixtures::VolumeMesh reference = fixtures::shakenBlock(5);
  ASSERT_TRUE(soundMesh(*swept.mesh));
  int total = 0, most = 0;
  for (std::size_t k = 0; k < swept.nodes.size(); ++k) {
    const int performed = fc_tpl3::flipEdgesTowardNode(swept.nodes[k], false, 0);
    ASSERT_EQ(performed, restartingEdgeSweep(reference.nodes[k])) << "node " << k;
    total += performed;
    most = std::max(most, performed);
  }
  EXPECT_GT(most, 2);  // sweeps that go on after several transformations
  EXPECT_GT(total, 20);
  EXPECT_EQ(cellRows(swept), cellRows(reference));
  EXPECT_TRUE(soundMesh(*swept.mesh));
}

TEST(Sweeps, ALocallyOptimalStarIsLeftAlone) {
  fixtures::VolumeMesh block = fixtures::tetBlock(3);
  Node<R3>* inner = block.nodes[1 + 4 * 1 + 16 * 1];  // (1, 1, 1)
  // Whatever the first sweeps change, the star they leave has no improving
  // operation left: a second call performs none.
  fc_tpl3::flipFacesAroundNode(inner, false, 0);
  fc_tpl3::flipEdgesTowardNode(inner, false, 0);
  EXPECT_EQ(fc_tpl3::flipFacesAroundNode(inner, false, 0), 0);
  EXPECT_EQ(fc_tpl3::flipEdgesTowardNode(inner, false, 0), 0);
  EXPECT_TRUE(soundMesh(*block.mesh));
}

}  // namespace

// Closing the quadrilateral faces of supercells that border plain
// tetrahedra: pyramids over two tetrahedra sharing an apex, the diagonals
// marked for it, the division of a supercell around its centroid when a face
// can't be closed, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/tet_numbering.h"
#include "geometry/mesh_quality.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/hex/pyramids.h"
#include "volume/hex/supercell.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using fixtures::VolumeMesh;
using NodeP = Node<R3>*;

using fixtures::cellsOf;

std::vector<Edge*> edgesOf(Mesh& mesh) {
  std::vector<Edge*> out;
  for (DE* child : *mesh.edges->children()) out.push_back(static_cast<Edge*>(child));
  return out;
}

std::set<supercell*> supercellsOf(Mesh& mesh, int kind) {
  std::set<supercell*> out;
  for (Cell* c : cellsOf(mesh))
    if (c->supercell && c->supercell->kind == kind) out.insert(c->supercell);
  return out;
}

double totalVolume6(Mesh& mesh) {
  double v = 0.0;
  for (Cell* c : cellsOf(mesh)) v += c->volume6();
  return v;
}

bool anyEdgeMarked(Mesh& mesh, std::uint64_t bits) {
  for (Edge* e : edgesOf(mesh))
    if (e->hasMark(bits)) return true;
  return false;
}

bool captured(const ScopedLog& log, const std::string& text) { return log.contains(text); }

// A supercell (hexahedron: the unit cube of six cells; prism: three cells
// over the triangle (0,0,0), (1,0,0), (0,1,0), one unit high) and plain
// tetrahedra outside one of its quadrilateral faces, one on each of that
// face's two triangles, with the given apexes.
struct Bordered {
  VolumeMesh m;
  supercell* s = nullptr;
  std::vector<Cell*> members;
  std::vector<Cell*> outside;
  NodeP face[4] = {};  // the bordered face's corners
};

// The hexahedron's face x = 1 is split along 1-7 into (1,3,7), y > z, and
// (1,5,7), z > y.
Bordered borderedHex(const std::vector<R3>& apexes) {
  Bordered b;
  b.m = fixtures::cubeSixTets();
  b.members = b.m.cells;
  const auto n = [&](int i) { return b.m.nodes[static_cast<std::size_t>(i)]; };
  b.s = supercell::create(fixtures::candidateOf(SUPERCELL_HEX, {n(0), n(1), n(3), n(2), n(4), n(5), n(7), n(6)},
                                                b.members));
  b.face[0] = n(1);
  b.face[1] = n(3);
  b.face[2] = n(7);
  b.face[3] = n(5);
  if (apexes.size() >= 1) {
    NodeP a = fixtures::addNode(*b.m.mesh->nodes, apexes[0], 4);
    b.outside.push_back(fixtures::addTet(*b.m.mesh, n(1), n(3), n(7), a));
    NodeP c = apexes.size() >= 2 ? fixtures::addNode(*b.m.mesh->nodes, apexes[1], 4) : a;
    b.outside.push_back(fixtures::addTet(*b.m.mesh, n(1), n(5), n(7), c));
  }
  return b;
}

// The prism's side y = 0 is split along 1-3 into (0,1,3), x + z < 1, and
// (1,4,3), x + z > 1.
Bordered borderedPrism(const std::vector<R3>& apexes) {
  Bordered b;
  const R3 p[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  b.m.mesh = std::make_unique<Mesh>();
  for (const R3& q : p) b.m.nodes.push_back(fixtures::addNode(*b.m.mesh->nodes, q, 2));
  const auto n = [&](int i) { return b.m.nodes[static_cast<std::size_t>(i)]; };
  b.members = {fixtures::addTet(*b.m.mesh, n(0), n(1), n(2), n(3)), fixtures::addTet(*b.m.mesh, n(1), n(2), n(3), n(4)),
               fixtures::addTet(*b.m.mesh, n(2), n(3), n(4), n(5))};
  b.s = supercell::create(fixtures::candidateOf(SUPERCELL_PRISM, {n(0), n(1), n(2), n(3), n(4), n(5)}, b.members));
  b.face[0] = n(0);
  b.face[1] = n(1);
  b.face[2] = n(4);
  b.face[3] = n(3);
  NodeP a = fixtures::addNode(*b.m.mesh->nodes, apexes[0], 4);
  NodeP c = fixtures::addNode(*b.m.mesh->nodes, apexes[1], 4);
  b.outside.push_back(fixtures::addTet(*b.m.mesh, n(0), n(1), n(3), a));
  b.outside.push_back(fixtures::addTet(*b.m.mesh, n(1), n(4), n(3), c));
  return b;
}

std::size_t nodeCount(Mesh& mesh) {
  std::size_t n = 0;
  for (DE* child : *mesh.nodes->children()) n += child != nullptr;
  return n;
}

double pyramidShapeOverFace(const Bordered& b, const R3& apex) {
  // The face's corners run counter-clockwise seen from outside.
  const R3 q[5] = {b.face[0]->point, b.face[1]->point, b.face[2]->point, b.face[3]->point, apex};
  return fc_mesh_quality::pyramidShapeOfPoints(q);
}

TEST(Pyramids, TetrahedraSharingAnApexCloseTheFaceInThePassTheirShapeAllows) {
  struct Case {
    double height;  // of the apex over the face's centre
    int pass;       // the pass that closes it
  };
  for (const Case& k : {Case{0.8, 0}, Case{0.04, 1}}) {
    SCOPED_TRACE(k.height);
    const R3 apex{1.0 + k.height, 0.5, 0.5};
    Bordered b = borderedHex({apex});
    ASSERT_NE(b.s, nullptr);
    const double shape = pyramidShapeOverFace(b, apex);
    if (k.pass == 0) ASSERT_GE(shape, fc_mesh_hex::firstPassShape);
    else ASSERT_TRUE(shape >= fc_mesh_hex::laterPassShape && shape < fc_mesh_hex::firstPassShape) << shape;

    ScopedIntKey messages("message_level", 1);
  ScopedLog log;
    EXPECT_EQ(fc_mesh_hex::createPyramids(b.m.mesh.get()), 1);
    for (int pass = 0; pass < 3; ++pass)
      EXPECT_TRUE(captured(log, "Tet2Hex: pyramids creation, pass=" + std::to_string(pass) +
                                    (pass == k.pass ? " (1, 0, 0)" : " (0, 0, 0)")));
    EXPECT_TRUE(captured(log, "Tet2Hex: number of hexes divided  = 0"));
    EXPECT_TRUE(captured(log, "Tet2Hex: number of pyramids created at dividing = 0"));

    supercell* pyramid = b.outside[0]->supercell;
    ASSERT_NE(pyramid, nullptr);
    EXPECT_EQ(pyramid->kind, SUPERCELL_PYRAMID);
    EXPECT_EQ(b.outside[1]->supercell, pyramid);
    EXPECT_EQ(pyramid->count, 2);
    EXPECT_EQ(pyramid->nodes[4]->point.x, apex.x);
    EXPECT_GT(fc_mesh_quality::pyramidShape(pyramid->nodes), 0.0);
    EXPECT_EQ(b.s->kind, SUPERCELL_HEX);  // the hexahedron stays whole
    EXPECT_FALSE(anyEdgeMarked(*b.m.mesh, MARK_MESH1));
    EXPECT_TRUE(consistency::isConsistent(*b.m.mesh));
  }
}

TEST(Pyramids, FacesOnTheBoundaryOrAlreadyClosedNeedNothing) {
  Bordered alone = borderedHex({});
  ASSERT_NE(alone.s, nullptr);
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  EXPECT_EQ(fc_mesh_hex::markPyramidBaseDiagonals(alone.m.mesh.get()), 0);
  EXPECT_FALSE(anyEdgeMarked(*alone.m.mesh, MARK_MESH1));
  EXPECT_EQ(fc_mesh_hex::createPyramids(alone.m.mesh.get()), 0);
  EXPECT_FALSE(captured(log, "Tet2Hex"));
  int made = -7;
  EXPECT_EQ(createPyramid_4_divide_supercell_inserting_node(alone.s, &made), 0);
  EXPECT_EQ(alone.s->count, 6);

  // The face's diagonal is marked and counted once, from either triangle.
  Bordered b = borderedHex({R3{1.8, 0.5, 0.5}});
  EXPECT_EQ(fc_mesh_hex::markPyramidBaseDiagonals(b.m.mesh.get()), 1);
  int marked = 0;
  for (Edge* e : edgesOf(*b.m.mesh))
    if (e->hasMark(MARK_MESH1)) {
      ++marked;
      const std::set<NodeP> ends{e->endNode(0), e->endNode(1)};
      EXPECT_EQ(ends, (std::set<NodeP>{b.face[0], b.face[2]}));
    }
  EXPECT_EQ(marked, 1);
}

TEST(Pyramids, AFaceNoStrategyClosesDividesItsSupercellAroundTheCentroid) {
  struct Case {
    const char* name;
    bool hex;
    int cells;     // after: one per boundary triangle, and the two outside
    int pyramids;  // on the conforming quadrilaterals
    R3 centre;
    const char* line;
  };
  const Case cases[] = {
      {"hex", true, 12 + 2, 5, {0.5, 0.5, 0.5}, "Tet2Hex: number of hexes divided  = 1"},
      {"prism", false, 8 + 2, 2, {1.0 / 3.0, 1.0 / 3.0, 0.5}, "Tet2Hex: number of prisms divided = 1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Two unrelated apexes, one on each side of the plane through the
    // diagonal and the face normal: no shared apex, no cell around the
    // diagonal to transform, and the inserted apex point falls in no cell.
    Bordered b = k.hex ? borderedHex({R3{1.5, 0.7, 0.2}, R3{1.5, 0.2, 0.7}})
                       : borderedPrism({R3{0.25, -0.5, 0.25}, R3{0.75, -0.5, 0.75}});
    ASSERT_NE(b.s, nullptr);
    const double volumeBefore = totalVolume6(*b.m.mesh);
    const std::size_t nodesBefore = nodeCount(*b.m.mesh);

    ScopedIntKey messages("message_level", 1);
  ScopedLog log;
    EXPECT_EQ(fc_mesh_hex::createPyramids(b.m.mesh.get()), k.pyramids);
    EXPECT_TRUE(captured(log, k.line));
    EXPECT_TRUE(captured(log, "Tet2Hex: number of pyramids created at dividing = " + std::to_string(k.pyramids)));
    EXPECT_TRUE(captured(log, "Tet2Hex: pyramids creation, pass=2 (0, 0, 0)"));

    const std::vector<Cell*> cells = cellsOf(*b.m.mesh);
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(k.cells));
    EXPECT_EQ(nodeCount(*b.m.mesh), nodesBefore + 1);
    EXPECT_TRUE(supercellsOf(*b.m.mesh, SUPERCELL_HEX).empty());
    EXPECT_TRUE(supercellsOf(*b.m.mesh, SUPERCELL_PRISM).empty());
    const std::set<supercell*> pyramids = supercellsOf(*b.m.mesh, SUPERCELL_PYRAMID);
    EXPECT_EQ(pyramids.size(), static_cast<std::size_t>(k.pyramids));
    for (supercell* p : pyramids) {
      EXPECT_EQ(p->count, 2);
      EXPECT_NEAR(p->nodes[4]->point.x, k.centre.x, 1e-15);
      EXPECT_NEAR(p->nodes[4]->point.y, k.centre.y, 1e-15);
      EXPECT_NEAR(p->nodes[4]->point.z, k.centre.z, 1e-15);
      EXPECT_GT(fc_mesh_quality::pyramidShape(p->nodes), 0.0);
    }
    for (Cell* c : cells) EXPECT_GT(c->volume6(), 0.0);
    EXPECT_NEAR(totalVolume6(*b.m.mesh), volumeBefore, 1e-12);
    // The non-conforming face stays two plain tetrahedra against the outside.
    for (Cell* o : b.outside) {
      EXPECT_EQ(o->supercell, nullptr);
      int toward = -1;
      for (int f = 0; f < 4; ++f)
        if (o->neighbours[f].cell) toward = f;
      ASSERT_GE(toward, 0);
      EXPECT_EQ(o->neighbours[toward].cell->supercell, nullptr);
    }
    EXPECT_FALSE(anyEdgeMarked(*b.m.mesh, MARK_MESH1));
    EXPECT_TRUE(consistency::isConsistent(*b.m.mesh));
  }
}

TEST(Pyramids, DivisionAnswersTheSumOfTheFaceStatuses) {
  // Each face counts 1, the non-conforming one 2.
  Bordered hex = borderedHex({R3{1.5, 0.7, 0.2}, R3{1.5, 0.2, 0.7}});
  Bordered prism = borderedPrism({R3{0.25, -0.5, 0.25}, R3{0.75, -0.5, 0.75}});
  int made = -1;
  EXPECT_EQ(createPyramid_4_divide_supercell_inserting_node(hex.s, &made), 5 + 2);
  EXPECT_EQ(made, 5);
  EXPECT_EQ(createPyramid_4_divide_supercell_inserting_node(prism.s, &made), 4 + 2);
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(consistency::isConsistent(*hex.m.mesh));
  EXPECT_TRUE(consistency::isConsistent(*prism.m.mesh));
}

TEST(Pyramids, ASupercellWithAFixedMemberIsNotDivided) {
  Bordered b = borderedHex({R3{1.5, 0.7, 0.2}, R3{1.5, 0.2, 0.7}});
  ASSERT_NE(b.s, nullptr);
  b.members[2]->setMark(MARK_FIXED, true);
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  EXPECT_EQ(fc_mesh_hex::createPyramids(b.m.mesh.get()), 0);
  EXPECT_TRUE(captured(log, "!!! function createPyramid_4_divide_supercell_inserting_node failed (return=-1)"));
  EXPECT_TRUE(captured(log, "Tet2Hex: number of hexes divided  = 0"));
  EXPECT_EQ(b.members[0]->supercell, b.s);
  EXPECT_EQ(b.s->count, 6);
  EXPECT_EQ(cellsOf(*b.m.mesh).size(), 8u);
  EXPECT_TRUE(consistency::isConsistent(*b.m.mesh));
}

TEST(Pyramids, TwoTetrahedraMakeAPyramidOnlyOverOneQuadrilateralWithOneApex) {
  const R3 apex{1.8, 0.5, 0.5};
  Bordered shared = borderedHex({apex});
  Bordered apart = borderedHex({R3{1.5, 0.7, 0.2}, R3{1.5, 0.2, 0.7}});
  ASSERT_NE(shared.s, nullptr);
  ASSERT_NE(apart.s, nullptr);
  const auto towardHex = [](Bordered& b, int i) {
    Cell* o = b.outside[static_cast<std::size_t>(i)];
    for (int f = 0; f < 4; ++f)
      if (o->neighbours[f].cell && o->neighbours[f].cell->supercell == b.s) return o->neighbours[f];
    return CellFace{};
  };
  const CellFace sharedPair[2] = {towardHex(shared, 0), towardHex(shared, 1)};
  const CellFace apartPair[2] = {towardHex(apart, 0), towardHex(apart, 1)};
  // Faces on the mesh boundary have no cells across.
  CellFace boundaryPair[2];
  int onBoundary = 0;
  for (Cell* c : shared.members)
    for (int f = 0; f < 4 && onBoundary < 2; ++f)
      if (!c->neighbours[f].cell) boundaryPair[onBoundary++] = CellFace{c, f};
  ASSERT_EQ(onBoundary, 2);
  Edge* other = shared.members[0]->edge(0);
  const double tooHigh = pyramidShapeOverFace(shared, apex) + 0.01;

  EXPECT_EQ(fc_mesh_hex::createPyramidFromTwoTets(apartPair, nullptr, nullptr, true), nullptr);
  EXPECT_EQ(fc_mesh_hex::createPyramidFromTwoTets(sharedPair, nullptr, &tooHigh, true), nullptr);
  EXPECT_EQ(fc_mesh_hex::createPyramidFromTwoTets(sharedPair, other, nullptr, true), nullptr);
  EXPECT_EQ(fc_mesh_hex::createPyramidFromTwoTets(boundaryPair, nullptr, nullptr, true), nullptr);
  // The edge transformation finds no cell around the diagonal to use, and
  // the insertion no cell to hold the apex: nothing changes.
  EXPECT_EQ(fc_mesh_hex::createPyramidByFlip(apartPair, nullptr, nullptr), nullptr);
  NodeP node = reinterpret_cast<NodeP>(1);
  supercell* made = reinterpret_cast<supercell*>(1);
  const double bound = 0.1;
  EXPECT_FALSE(fc_mesh_hex::createPyramidInsertingApex(apartPair, nullptr, &bound, &bound, &node, &made));
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(cellsOf(*apart.m.mesh).size(), 8u);
  EXPECT_EQ(apart.outside[0]->supercell, nullptr);

  // The faces themselves, not across: the pyramid of the two outside cells.
  const CellFace own[2] = {sharedPair[0].opposite(), sharedPair[1].opposite()};
  supercell* p = fc_mesh_hex::createPyramidFromTwoTets(own, nullptr, nullptr, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, SUPERCELL_PYRAMID);
  EXPECT_EQ(shared.outside[0]->supercell, p);
  EXPECT_NEAR(fc_mesh_quality::pyramidShape(p->nodes), pyramidShapeOverFace(shared, apex), 1e-12);
  // A second time the cells are taken.
  EXPECT_EQ(fc_mesh_hex::createPyramidFromTwoTets(sharedPair, nullptr, nullptr, true), nullptr);
}

// The hexahedron's face x = 1 with three cells outside around its diagonal
// 1-7: one on each triangle, apexes Pa and Pb, and the cell (1, 7, Pa, Pb)
// between them, whose centroid is the apex point an insertion would try.
Bordered wedgeHex() {
  const R3 pa{2.0, 1.2, -0.2};
  const R3 pb{2.0, -0.2, 1.2};
  Bordered b = borderedHex({pa, pb});
  NodeP a = nullptr;
  for (int k = 0; k < 4; ++k)
    if (b.outside[0]->node(k)->point.x == pa.x) a = b.outside[0]->node(k);
  NodeP c = nullptr;
  for (int k = 0; k < 4; ++k)
    if (b.outside[1]->node(k)->point.x == pb.x) c = b.outside[1]->node(k);
  b.outside.push_back(fixtures::addTet(*b.m.mesh, b.face[0], b.face[2], a, c));
  return b;
}

TEST(Pyramids, TheEdgeTransformationIsHeldToItsDihedralBound) {
  Bordered b = wedgeHex();
  ASSERT_NE(b.s, nullptr);
  Edge* diagonal = b.face[0]->edgeTo(b.face[2]);
  ASSERT_NE(diagonal, nullptr);
  CellFace pair[2];
  int n = 0;
  for (Cell* m : b.members)
    for (int f = 0; f < 4; ++f)
      if (m->neighbours[f].cell && !m->neighbours[f].cell->supercell) pair[n++] = CellFace{m, f};
  ASSERT_EQ(n, 2);
  // The transformation from either outer apex is valid, only not good enough.
  NodeP pa = b.outside[2]->node(2);
  double worst = 0.0;
  ASSERT_TRUE(fc_tpl3::flipEdgeByFan(0, diagonal, pa, true, true, true, nullptr, false, 0, &worst));
  EXPECT_GT(worst, fc_mesh_hex::flipWorstCosine);
  EXPECT_EQ(fc_mesh_hex::createPyramidByFlip(pair, diagonal, nullptr), nullptr);
  EXPECT_EQ(cellsOf(*b.m.mesh).size(), 9u);
  for (Cell* o : b.outside) EXPECT_GT(o->volume6(), 0.0);
  EXPECT_TRUE(consistency::isConsistent(*b.m.mesh));
}

TEST(Pyramids, AnInsertedApexClosesTheFaceInTheSecondPass) {
  Bordered b = wedgeHex();
  ASSERT_NE(b.s, nullptr);
  const std::size_t nodesBefore = nodeCount(*b.m.mesh);
  const double volumeBefore = totalVolume6(*b.m.mesh);
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  EXPECT_EQ(fc_mesh_hex::createPyramids(b.m.mesh.get()), 1);
  EXPECT_TRUE(captured(log, "Tet2Hex: pyramids creation, pass=0 (0, 0, 0)"));
  EXPECT_TRUE(captured(log, "Tet2Hex: pyramids creation, pass=1 (0, 0, 1)"));
  EXPECT_TRUE(captured(log, "Tet2Hex: number of hexes divided  = 0"));
  EXPECT_EQ(nodeCount(*b.m.mesh), nodesBefore + 1);
  const std::set<supercell*> pyramids = supercellsOf(*b.m.mesh, SUPERCELL_PYRAMID);
  ASSERT_EQ(pyramids.size(), 1u);
  const supercell* p = *pyramids.begin();
  EXPECT_NEAR(p->nodes[4]->point.x, 1.5, 1e-12);
  EXPECT_NEAR(p->nodes[4]->point.y, 0.5, 1e-12);
  EXPECT_NEAR(p->nodes[4]->point.z, 0.5, 1e-12);
  EXPECT_EQ(b.s->count, 6);
  for (Cell* c : cellsOf(*b.m.mesh)) EXPECT_GT(c->volume6(), 0.0);
  EXPECT_NEAR(totalVolume6(*b.m.mesh), volumeBefore, 1e-12);
  EXPECT_FALSE(anyEdgeMarked(*b.m.mesh, MARK_MESH1));
  EXPECT_TRUE(consistency::isConsistent(*b.m.mesh));
}

int alwaysInterrupted() { return 1; }

TEST(Pyramids, AnInterruptionLeavesNoMarkedDiagonalBehind) {
  Bordered b = borderedHex({R3{1.8, 0.5, 0.5}});
  ASSERT_NE(b.s, nullptr);
  ScopedRunControl control;
  control.hooks.isInterrupted = &alwaysInterrupted;
  control.apply();
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  EXPECT_EQ(fc_mesh_hex::createPyramids(b.m.mesh.get()), 0);
  EXPECT_FALSE(captured(log, "Tet2Hex"));
  EXPECT_EQ(b.outside[0]->supercell, nullptr);
  EXPECT_FALSE(anyEdgeMarked(*b.m.mesh, MARK_MESH1));
}

}  // namespace

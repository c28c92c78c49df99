// Building supercells from candidates: the refusals before the mesh is
// touched, the neighbour rules of quadrilateral faces, the member flood, the
// record and the edge kinds it leaves; sliver faces, the boundary triangles
// by face, validation, and dissolving.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "geometry/mesh_measure.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/quad_faces.h"
#include "volume/supercell.h"

namespace {

using fixtures::VolumeMesh;

// The unit cube's corners (node i at (i & 1, (i >> 1) & 1, (i >> 2) & 1)) in
// hexahedron order.
constexpr int kCubeHexCorners[8] = {0, 1, 3, 2, 4, 5, 7, 6};

bool onFace(const Cell* cell, int f, const std::set<const Node<R3>*>& corners) {
  for (int k = 0; k < 3; ++k)
    if (!corners.count(cell->node(fc_tet::faceNode[f][k]))) return false;
  return true;
}

using fixtures::candidateOf;

std::vector<Node<R3>*> cubeCorners(const VolumeMesh& m) {
  std::vector<Node<R3>*> corners;
  for (int i : kCubeHexCorners) corners.push_back(m.nodes[static_cast<std::size_t>(i)]);
  return corners;
}

std::vector<Cell*> rowCube(const VolumeMesh& row, int cube) {
  return {row.cells.begin() + 6 * cube, row.cells.begin() + 6 * cube + 6};
}

std::vector<Node<R3>*> rowCorners(const VolumeMesh& row, int cube) {
  Node<R3>* c[8];
  fixtures::rowCubeCorners(row, cube, c);
  return {c, c + 8};
}

double squaredLength(const Edge* e) {
  const R3 d = fc_math::sub(e->endNode(1)->point, e->endNode(0)->point);
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

TEST(SupercellCreate, UnitCubesBecomeHexahedraWithTheirCellsAndEdgeKinds) {
  struct Case {
    const char* name;
    VolumeMesh (*build)();
  };
  for (const Case& k : {Case{"five", fixtures::cubeFiveTets}, Case{"six", fixtures::cubeSixTets}}) {
    SCOPED_TRACE(k.name);
    VolumeMesh cube = k.build();
    const SupercellCandidate c = candidateOf(SUPERCELL_HEX, cubeCorners(cube), cube.cells);
    supercell* hex = supercell::create(c);
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->kind, SUPERCELL_HEX);
    ASSERT_EQ(hex->count, cube.cells.size());
    EXPECT_EQ(hex->members[0], c.tri[0].cell);
    std::set<Cell*> members(hex->members, hex->members + hex->count);
    EXPECT_EQ(members, std::set<Cell*>(cube.cells.begin(), cube.cells.end()));
    for (int j = 0; j < 8; ++j) EXPECT_EQ(hex->nodes[j], c.nodes[j]);
    for (Cell* cell : cube.cells) {
      EXPECT_EQ(cell->supercell, hex);
      EXPECT_TRUE(cell->hasMark(MARK_SUPER_CELL_HEX));
      EXPECT_TRUE(cell->hasMark(MARK_PROTECTED));
      for (int f = 0; f < 4; ++f) EXPECT_EQ(cell->faceMarks[f] & MARK_LOCAL1, 0u);
      // Unit cube: sides have squared length 1, face diagonals 2, the body
      // diagonal 3 - the edge kinds 1, 2, 3.
      for (int e = 0; e < 6; ++e)
        EXPECT_EQ(cell->edge(e)->kind, static_cast<int>(std::lround(squaredLength(cell->edge(e)))));
    }

    EXPECT_TRUE(consistency::isConsistent(*cube.mesh));
    CellFace byFace[6][2];
    hex->boundaryTrianglesByFace(byFace);
    for (int j = 0; j < 6; ++j)
      for (const CellFace& t : byFace[j]) {
        ASSERT_NE(t.cell, nullptr) << j;
        EXPECT_EQ(hex->faceOfTetFace(t.cell, t.face), j);
      }
    R3 centre{};
    EXPECT_TRUE(hex->validate(&centre));
    EXPECT_DOUBLE_EQ(centre.x, 0.5);
    EXPECT_DOUBLE_EQ(centre.z, 0.5);

    // Dissolving frees every member, leaves every edge unclassified, and a
    // second dissolve finds nothing to do.
    hex->dissolve();
    for (Cell* cell : cube.cells) {
      EXPECT_EQ(cell->supercell, nullptr);
      EXPECT_FALSE(cell->hasMark(MARK_SUPER_CELL_HEX | MARK_PROTECTED));
      for (int e = 0; e < 6; ++e) EXPECT_EQ(cell->edge(e)->kind, 4);
    }
    hex->dissolve();
    EXPECT_EQ(hex->count, cube.cells.size());
    delete hex;
    // The cells are free again, so the same candidate is accepted anew.
    EXPECT_NE(supercell::create(c), nullptr);
  }
}

TEST(SupercellCreate, ATakenFirstCellRefusesBeforeAnyEdgeIsRead) {
  VolumeMesh cube = fixtures::cubeSixTets();
  const SupercellCandidate c = candidateOf(SUPERCELL_HEX, cubeCorners(cube), cube.cells);
  Cell* first = c.tri[0].cell;
  fixtures::makeSupercell(SUPERCELL_TET, {first->node(0), first->node(1), first->node(2), first->node(3)}, {first});
  for (Cell* cell : cube.cells)
    for (int e = 0; e < 6; ++e) cell->edge(e)->kind = 4;
  EXPECT_EQ(supercell::create(c), nullptr);
  for (Cell* cell : cube.cells)
    for (int e = 0; e < 6; ++e) EXPECT_EQ(cell->edge(e)->kind, 4);
}

TEST(SupercellCreate, QuadrilateralFacesAgainstTheirOutsideCells) {
  // Free cells across: accepted while their diagonal is in no supercell;
  // then the neighbour cube meets one supercell across and is accepted too.
  {
    VolumeMesh row = fixtures::cubeRow(2);
    supercell* left = supercell::create(candidateOf(SUPERCELL_HEX, rowCorners(row, 0), rowCube(row, 0)));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->count, 6);
    supercell* right = supercell::create(candidateOf(SUPERCELL_HEX, rowCorners(row, 1), rowCube(row, 1)));
    ASSERT_NE(right, nullptr);
    for (Cell* cell : rowCube(row, 1)) EXPECT_EQ(cell->supercell, right);
    for (Cell* cell : rowCube(row, 0)) EXPECT_EQ(cell->supercell, left);
  }
  // The two cells across belong to two different supercells: refused, and
  // nothing of the candidate is marked.
  {
    VolumeMesh row = fixtures::cubeRow(2);
    const SupercellCandidate c = candidateOf(SUPERCELL_HEX, rowCorners(row, 0), rowCube(row, 0));
    std::vector<Cell*> across;
    for (int t = 0; t < 12; ++t)
      if (Cell* x = c.tri[t].opposite().cell) across.push_back(x);
    ASSERT_EQ(across.size(), 2u);
    for (Cell* x : across) fixtures::makeSupercell(SUPERCELL_TET, {x->node(0), x->node(1), x->node(2), x->node(3)}, {x});
    EXPECT_EQ(supercell::create(c), nullptr);
    for (Cell* cell : rowCube(row, 0)) {
      EXPECT_EQ(cell->supercell, nullptr);
      EXPECT_EQ(cell->mark & (MARK_PROTECTED | MARK_SUPER_CELL_HEX), 0u);
    }
  }
  // Free cells across: the diagonal's kind decides (a kind read as it is,
  // only kind 4 is classified anew).
  {
    VolumeMesh row = fixtures::cubeRow(2);
    const SupercellCandidate c = candidateOf(SUPERCELL_HEX, rowCorners(row, 0), rowCube(row, 0));
    Edge* shared = nullptr;
    for (int t = 0; t + 1 < 12 && !shared; t += 2)
      if (c.tri[t].opposite().cell)
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            if (c.tri[t].cell->edge(fc_tet::faceEdge[c.tri[t].face][i]) ==
                c.tri[t + 1].cell->edge(fc_tet::faceEdge[c.tri[t + 1].face][j]))
              shared = c.tri[t].cell->edge(fc_tet::faceEdge[c.tri[t].face][i]);
    ASSERT_NE(shared, nullptr);
    shared->kind = 2;
    EXPECT_EQ(supercell::create(c), nullptr);
    shared->kind = 4;  // no supercell around: 0
    EXPECT_NE(supercell::create(c), nullptr);
    EXPECT_EQ(shared->kind, 2);
  }
  // One half of the face on the boundary, the other against a cell: refused.
  {
    VolumeMesh row = fixtures::cubeRow(2);
    const SupercellCandidate c = candidateOf(SUPERCELL_HEX, rowCorners(row, 0), rowCube(row, 0));
    for (int t = 0; t < 12; ++t)
      if (Cell* x = c.tri[t].opposite().cell) {
        delete x;
        break;
      }
    EXPECT_EQ(supercell::create(c), nullptr);
  }
  // A triangle meeting a quadrilateral face of another supercell: a
  // pyramid base against a hexahedron's face is refused.
  {
    VolumeMesh row = fixtures::cubeRow(2);
    ASSERT_NE(supercell::create(candidateOf(SUPERCELL_HEX, rowCorners(row, 0), rowCube(row, 0))), nullptr);
    // Any cell of cube 1 with a face on the shared square, as a tetrahedron.
    const std::vector<Node<R3>*> c1 = rowCorners(row, 1);
    const std::set<const Node<R3>*> shared{c1[0], c1[3], c1[4], c1[7]};
    for (Cell* cell : rowCube(row, 1))
      for (int f = 0; f < 4; ++f)
        if (onFace(cell, f, shared)) {
          const SupercellCandidate t =
              candidateOf(SUPERCELL_TET, {cell->node(0), cell->node(1), cell->node(2), cell->node(3)}, {cell});
          EXPECT_EQ(supercell::create(t), nullptr);
        }
  }
}

TEST(SupercellCreate, ALeakingBoundaryStopsTheFloodAtTheLimit) {
  VolumeMesh block = fixtures::tetBlock(3);
  // Cube 0 of the block: its cells are the first six.
  std::vector<Cell*> cells(block.cells.begin(), block.cells.begin() + 6);
  std::vector<Node<R3>*> corners;
  for (int i : kCubeHexCorners) corners.push_back(block.nodes[static_cast<std::size_t>((i & 1) + 4 * ((i >> 1) & 1) + 16 * (i >> 2))]);
  SupercellCandidate c = candidateOf(SUPERCELL_HEX, corners, cells);
  // One triangle of an inner face named from the cell outside: the flood
  // gets through the face that lacks its boundary mark.
  int inner = -1;
  for (int t = 0; t < 12 && inner < 0; ++t)
    if (c.tri[t].opposite().cell) inner = t;
  ASSERT_GE(inner, 0);
  c.tri[inner] = c.tri[inner].opposite();
  ScopedLog log;
  EXPECT_EQ(supercell::create(c), nullptr);
  EXPECT_TRUE(log.contains("LOGICAL ERROR supercell.10011"));
  for (Cell* cell : block.cells) {
    EXPECT_EQ(cell->supercell, nullptr);
    EXPECT_EQ(cell->mark & MARK_PROTECTED, 0u);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(cell->faceMarks[f] & MARK_LOCAL1, 0u);
  }
}

TEST(SupercellCreate, PrismAndPyramidOfTheSixCellCube) {
  // The half x >= y of the cube is a prism of three cells (bottom 0, 1, 3;
  // top 4, 5, 7).
  {
    VolumeMesh cube = fixtures::cubeSixTets();
    Node<R3>* const* n = cube.nodes.data();
    std::vector<Cell*> half;
    for (Cell* cell : cube.cells) {
      bool below = true;
      for (int k = 0; k < 4; ++k) below = below && cell->node(k)->point.x >= cell->node(k)->point.y;
      if (below) half.push_back(cell);
    }
    ASSERT_EQ(half.size(), 3u);
    supercell* prism = supercell::create(candidateOf(SUPERCELL_PRISM, {n[0], n[1], n[3], n[4], n[5], n[7]}, half));
    ASSERT_NE(prism, nullptr);
    EXPECT_EQ(prism->count, 3);
    CellFace byFace[6][2];
    prism->boundaryTrianglesByFace(byFace);
    for (int j = 0; j < 5; ++j) {
      EXPECT_NE(byFace[j][0].cell, nullptr) << j;
      EXPECT_EQ(byFace[j][1].cell != nullptr, supercell::faceSize(SUPERCELL_PRISM, j) == 4) << j;
    }
    // The other half shares the quadrilateral 0, 3, 7, 4 with it.
    std::vector<Cell*> rest;
    for (Cell* cell : cube.cells)
      if (!cell->supercell) rest.push_back(cell);
    supercell* other = supercell::create(candidateOf(SUPERCELL_PRISM, {n[0], n[3], n[2], n[4], n[7], n[6]}, rest));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(n[0]->edgeTo(n[7])->kind, 2);
    EXPECT_EQ(n[0]->edgeTo(n[3])->kind, 1);
  }
  // The two cells on the square 1, 3, 7, 5 with the apex 0: a pyramid whose
  // base is found from either of its triangles.
  {
    VolumeMesh cube = fixtures::cubeSixTets();
    Node<R3>* const* n = cube.nodes.data();
    std::vector<Cell*> cells;
    for (Cell* cell : cube.cells) {
      int onSquare = 0;
      for (int k = 0; k < 4; ++k) onSquare += cell->node(k)->point.x == 1.0 ? 1 : 0;
      if (onSquare == 3) cells.push_back(cell);
    }
    ASSERT_EQ(cells.size(), 2u);
    const SupercellCandidate c = candidateOf(SUPERCELL_PYRAMID, {n[1], n[5], n[7], n[3], n[0]}, cells);
    supercell* pyramid = supercell::create(c);
    ASSERT_NE(pyramid, nullptr);
    EXPECT_EQ(pyramid->faceOfTetFace(c.tri[0].cell, c.tri[0].face), 0);
    EXPECT_EQ(pyramid->faceOfTetFace(c.tri[1].cell, c.tri[1].face), 0);
    EXPECT_EQ(n[1]->edgeTo(n[7])->kind, 2);
    EXPECT_EQ(n[0]->edgeTo(n[7])->kind, 1);
  }
}

TEST(SupercellCreate, ASliverFaceTakesTheFlatCellOrTheCellsBehindIt) {
  // The left cube's face 3 (1, 4, 10, 7) as the quadrilateral search gives
  // it: the flat cell's faces, in sliver mode.
  const std::vector<int> corners = {0, 1, 4, 3, 6, 7, 10, 9};
  for (bool flatTaken : {false, true}) {
    SCOPED_TRACE(flatTaken);
    fixtures::SliverPair s = fixtures::sliverPair(true);
    std::vector<Node<R3>*> c;
    for (int i : corners) c.push_back(s.m.nodes[static_cast<std::size_t>(i)]);
    SupercellCandidate cand = candidateOf(SUPERCELL_HEX, c, s.left);
    QuadFace q;
    ASSERT_TRUE(fc_hex::findQuadTriangles(c[1], c[2], c[6], c[5], &q));
    ASSERT_EQ(q.sliver, 1);
    // Faces 0, 1, 2 come first with two triangles each.
    cand.tri[6] = q.tri[0];
    cand.tri[7] = q.tri[1];
    cand.sliverFaces.set(3);
    if (flatTaken) {
      Node<R3>* const* n = s.m.nodes.data();
      fixtures::makeSupercell(SUPERCELL_TET, {n[1], n[4], n[7], n[10]}, {s.flat});
    }
    supercell* hex = supercell::createFromCandidate(cand);
    ASSERT_NE(hex, nullptr);
    std::set<Cell*> members(hex->members, hex->members + hex->count);
    std::set<Cell*> expected(s.left.begin(), s.left.end());
    if (!flatTaken) expected.insert(s.flat);  // seven members: on the heap
    EXPECT_EQ(members, expected);
    const Edge* flatDiagonal = c[1]->edgeTo(c[6]);
    const Edge* leftDiagonal = c[2]->edgeTo(c[5]);
    EXPECT_EQ(flatTaken ? leftDiagonal->kind : flatDiagonal->kind, 2);
    if (!flatTaken) EXPECT_EQ(leftDiagonal->kind, 3);  // under the flat cell, inside
    // The right cube closes against the left one or against the flat cell,
    // one supercell across both its triangles either way.
    const std::vector<int> rightCorners = {1, 2, 5, 4, 7, 8, 11, 10};
    std::vector<Node<R3>*> rc;
    for (int i : rightCorners) rc.push_back(s.m.nodes[static_cast<std::size_t>(i)]);
    supercell* right = supercell::create(candidateOf(SUPERCELL_HEX, rc, s.right));
    EXPECT_NE(right, nullptr);
    EXPECT_TRUE(consistency::isConsistent(*s.m.mesh));
    hex->dissolve();  // a heap member array freed, then nothing to do
    hex->dissolve();
    delete hex;
  }
  // Sliver faces whose two triangles name different taken cells: refused.
  fixtures::SliverPair s = fixtures::sliverPair(true);
  std::vector<Node<R3>*> c;
  for (int i : corners) c.push_back(s.m.nodes[static_cast<std::size_t>(i)]);
  SupercellCandidate cand = candidateOf(SUPERCELL_HEX, c, s.left);
  cand.sliverFaces.set(3);
  Cell* first = cand.tri[6].cell;
  fixtures::makeSupercell(SUPERCELL_TET, {first->node(0), first->node(1), first->node(2), first->node(3)}, {first});
  EXPECT_EQ(supercell::createFromCandidate(cand), nullptr);
}

double reportedFraction = -1.0;
void recordFraction(double f) { reportedFraction = f; }

TEST(SupercellCreate, ProgressAdvancesByTheMembersAndReportsOnThousands) {
  ScopedRunControl control;
  control.hooks.setStageFraction = &recordFraction;
  control.apply();
  struct Restore {
    ~Restore() {
      hexProgressTotal = 0;
      hexProgressCount = -1;
    }
  } restore;
  for (const auto& [start, reported] : {std::pair{993, -1.0}, std::pair{994, 0.5}}) {
    VolumeMesh cube = fixtures::cubeSixTets();
    hexProgressTotal = 2000;
    hexProgressCount = start;
    reportedFraction = -1.0;
    ASSERT_NE(supercell::create(candidateOf(SUPERCELL_HEX, cubeCorners(cube), cube.cells)), nullptr);
    EXPECT_EQ(hexProgressCount, start + 6);
    EXPECT_EQ(reportedFraction, reported) << start;
  }
  // Outside the conversion nothing is counted.
  hexProgressTotal = 0;
  hexProgressCount = -1;
  VolumeMesh cube = fixtures::cubeFiveTets();
  ASSERT_NE(supercell::create(candidateOf(SUPERCELL_HEX, cubeCorners(cube), cube.cells)), nullptr);
  EXPECT_EQ(hexProgressCount, -1);
}

TEST(SupercellCreate, BoundaryQuadsCountOncePerSupercellFace) {
  // Two hexahedra side by side and a row end left as tetrahedra: each
  // boundary quadrilateral face of a created supercell is one quad.
  VolumeMesh row = fixtures::cubeRow(3);
  std::set<std::pair<const supercell*, int>> quadFaces;
  for (int cube : {0, 1}) {
    supercell* hex = supercell::create(candidateOf(SUPERCELL_HEX, rowCorners(row, cube), rowCube(row, cube)));
    ASSERT_NE(hex, nullptr);
    CellFace byFace[6][2];
    hex->boundaryTrianglesByFace(byFace);
    for (int j = 0; j < 6; ++j)
      if (!byFace[j][0].opposite().cell) quadFaces.insert({hex, j});
  }
  int counts[2] = {0, 0};
  fc_mesh_measure::countBoundaryFaces(*row.mesh, counts);
  EXPECT_EQ(quadFaces.size(), 9u);
  EXPECT_EQ(counts[1], static_cast<int>(quadFaces.size()));
  EXPECT_EQ(counts[0], 10);  // the free cube's five outer squares stay triangles
}

TEST(SupercellCreate, BoundaryTrianglesOffTheFacesAreAnInternalError) {
  // A record whose corners are not those of its members' boundary.
  VolumeMesh row = fixtures::cubeRow(2);
  const std::vector<Node<R3>*> c = rowCorners(row, 1);
  const std::vector<Cell*> cells = rowCube(row, 0);
  supercell* wrong = fixtures::makeSupercell(SUPERCELL_HEX, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]},
                                             {cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
  ScopedLog log;
  CellFace byFace[6][2];
  EXPECT_ANY_THROW(wrong->boundaryTrianglesByFace(byFace));
  EXPECT_TRUE(log.contains("error fc_supercell.1125389 code-blue"));
}

TEST(SupercellCreate, ValidationRefusesFlatAndInvertedCorners) {
  VolumeMesh cube = fixtures::cubeFiveTets();
  std::vector<Node<R3>*> corners = cubeCorners(cube);
  EXPECT_TRUE(fc_supercell::validate(SUPERCELL_HEX, corners.data(), nullptr));
  // A flat prism (top on the bottom plane) gives zero determinants: its
  // division from the centroid would make flat cells.
  Node<R3>* flat[6] = {corners[0], corners[1], corners[2], corners[0], corners[1], corners[2]};
  EXPECT_FALSE(fc_supercell::validate(SUPERCELL_PRISM, flat, nullptr));
  {
    // A prism found on the boundary-only mesh of the sample rounded box:
    // its centroid lies in the plane of the corner triangle (1, 4, 3) of
    // face 2, which no division could use.
    Mesh mesh;
    const R3 points[6] = {{-1, -0.1666666716337204, 1},
                          {-1, -0.1666666716337204, -1},
                          {-1, -0.3333333432674408, -1},
                          {-2, -0.3333333432674408, 0},
                          {-1.1666666269302368, -0.1666666716337204, -1},
                          {-1.1666666269302368, -0.3333333432674408, -1}};
    Node<R3>* prism[6];
    for (int i = 0; i < 6; ++i) prism[i] = fixtures::addNode(*mesh.nodes, points[i], 4);
    EXPECT_FALSE(fc_supercell::validate(SUPERCELL_PRISM, prism, nullptr));
  }
  // Mirrored (top and bottom swapped): refused.
  std::vector<Node<R3>*> mirrored = {corners[4], corners[5], corners[6], corners[7],
                                     corners[0], corners[1], corners[2], corners[3]};
  EXPECT_FALSE(fc_supercell::validate(SUPERCELL_HEX, mirrored.data(), nullptr));
  // Kind 0 without output passes at once, even without corners.
  EXPECT_TRUE(fc_supercell::validate(SUPERCELL_TET, nullptr, nullptr));
  // A refused hexahedron candidate leaves the cells free.
  SupercellCandidate c = candidateOf(SUPERCELL_HEX, corners, cube.cells);
  for (int j = 0; j < 8; ++j) c.nodes[j] = mirrored[static_cast<std::size_t>(j)];
  EXPECT_EQ(supercell::create(c), nullptr);
  for (Cell* cell : cube.cells) EXPECT_EQ(cell->supercell, nullptr);
}

TEST(SupercellCreate, SliverFacePositionsBeyondSixAreRefused) {
  SliverFaces s;
  s.set(5);
  EXPECT_TRUE(s.test(5));
  EXPECT_FALSE(s.test(0));
  try {
    s.set(6);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid bitset<N> position");
  }
  EXPECT_THROW((void)s.test(-1), std::out_of_range);
}

TEST(SupercellCreate, NameTablesByKind) {
  using namespace fc_supercell_tables;
  const char* expected[4][4] = {{"tetrahedron", "tet", "tets", "tetrahedral"},
                                {"hexahedron", "hex", "hexes", "hexahedral"},
                                {"prism", "prism", "prisms", "prismatic"},
                                {"pyramid", "pyramid", "pyramids", "pyramidal"}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_STREQ(kindNames[k], expected[k][0]);
    EXPECT_STREQ(kindShortNames[k], expected[k][1]);
    EXPECT_STREQ(kindPluralNames[k], expected[k][2]);
    EXPECT_STREQ(kindAdjectives[k], expected[k][3]);
  }
}

TEST(SupercellCreate, EdgeAndFaceTablesAgreeWithTheFaceRowsAndRelations) {
  using namespace fc_supercell_tables;
  for (int kind = 0; kind < 4; ++kind) {
    int faceEdgeUses = 0;
    for (int e = 0; e < numEdges[kind]; ++e)
      EXPECT_EQ(supercell::edgeKind(kind, edges[kind][e][0], edges[kind][e][1]), 1) << kind << " " << e;
    int triangles = 0;
    for (int f = 0; f < numFaces[kind]; ++f) {
      triangles += supercell::faceSize(kind, f) - 2;
      faceEdgeUses += supercell::faceSize(kind, f);
    }
    EXPECT_EQ(triangles, numTriangles[kind]);
    EXPECT_EQ(faceEdgeUses, 2 * numEdges[kind]);
  }
  // Face edges run between consecutive corners of the face.
  auto checkFaceEdges = [](int kind, const int (*faceEdges)[4]) {
    for (int f = 0; f < numFaces[kind]; ++f) {
      const int size = supercell::faceSize(kind, f);
      for (int p = 0; p < size; ++p) {
        const int a = Cell::localTopology(kind, f, p), b = Cell::localTopology(kind, f, (p + 1) % size);
        const int* e = edges[kind][faceEdges[f][p]];
        EXPECT_TRUE((e[0] == a && e[1] == b) || (e[0] == b && e[1] == a)) << kind << " " << f << " " << p;
      }
    }
  };
  checkFaceEdges(SUPERCELL_HEX, hexFaceEdges);
  checkFaceEdges(SUPERCELL_PRISM, prismFaceEdges);
  // Neighbour corners are joined by the listed edges.
  auto checkCorners = [](int kind, int n, const int (*nb)[3], const int (*ed)[3]) {
    for (int c = 0; c < n; ++c)
      for (int k = 0; k < 3; ++k) {
        const int* e = edges[kind][ed[c][k]];
        EXPECT_TRUE((e[0] == c && e[1] == nb[c][k]) || (e[1] == c && e[0] == nb[c][k])) << kind << " " << c;
      }
  };
  checkCorners(SUPERCELL_HEX, 8, hexCornerNeighbours, hexCornerEdges);
  checkCorners(SUPERCELL_PRISM, 6, prismCornerNeighbours, prismCornerEdges);
  checkCorners(SUPERCELL_PYRAMID, 4, pyramidCornerNeighbours, pyramidCornerEdges);
}

}  // namespace

// Quadrilateral faces made of mesh triangles: the two triangles of a face,
// a flat cell lying on it, the quadrilaterals that close a corner, and the
// flatness and angle tests.

#include "volume/hex/quad_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/fixtures.h"
#include "support/scoped_config.h"
#include "support/shape_fixtures.h"
#include "volume/hex/supercell.h"

namespace {

using fixtures::VolumeMesh;

using fixtures::SliverPair;
using fixtures::sliverPair;

bool isFaceOf(const CellFace& t, const Cell* cell) { return t.cell == cell; }

TEST(QuadFaces, AFlatCellOnTheFaceGivesSliverModeOrTheOtherDiagonal) {
  // The square as seen from the left cube: 1, 4, 10, 7 (normal +x).
  {
    SliverPair s = sliverPair(true);
    Node<R3>** n = s.m.nodes.data();
    QuadFace q;
    ASSERT_TRUE(fc_hex::findQuadTriangles(n[1], n[4], n[10], n[7], &q));
    EXPECT_EQ(q.sliver, 1);
    EXPECT_EQ(q.diagonal, n[1]->edgeTo(n[10]));
    EXPECT_EQ(q.coveredDiagonal, n[4]->edgeTo(n[7]));
    EXPECT_EQ(q.diagonalIndex, 0);
    EXPECT_TRUE(isFaceOf(q.tri[0], s.flat) && isFaceOf(q.tri[1], s.flat));
    // Taken by another supercell: the left cube's own triangles.
    fixtures::makeSupercell(SUPERCELL_TET, {n[1], n[4], n[7], n[10]}, {s.flat});
    ASSERT_TRUE(fc_hex::findQuadTriangles(n[1], n[4], n[10], n[7], &q));
    EXPECT_EQ(q.sliver, 0);
    EXPECT_EQ(q.diagonal, n[4]->edgeTo(n[7]));
    EXPECT_EQ(q.coveredDiagonal, nullptr);
    EXPECT_EQ(q.diagonalIndex, 1);
    for (const CellFace& t : q.tri) {
      EXPECT_NE(t.cell->supercell, s.flat->supercell);
      EXPECT_EQ(t.opposite().cell, s.flat);
    }
  }
  // On the domain boundary the flat cell's own faces close the element.
  {
    SliverPair s = sliverPair(false);
    Node<R3>** n = s.m.nodes.data();
    QuadFace q;
    ASSERT_TRUE(fc_hex::findQuadTriangles(n[1], n[4], n[10], n[7], &q));
    EXPECT_EQ(q.sliver, 0);
    EXPECT_EQ(q.diagonal, n[1]->edgeTo(n[10]));
    EXPECT_TRUE(isFaceOf(q.tri[0], s.flat) && isFaceOf(q.tri[1], s.flat));
  }
}

TEST(QuadFaces, TrianglesOfAPlainFaceAndItsRefusals) {
  VolumeMesh row = fixtures::cubeRow(2);
  Node<R3>* c[8];
  fixtures::rowCubeCorners(row, 0, c);
  // Face 3 of the hexahedron order (corners 1, 2, 6, 5) is the shared
  // square, with cube 1 behind it.
  QuadFace q;
  ASSERT_TRUE(fc_hex::findQuadTriangles(c[1], c[2], c[6], c[5], &q));
  EXPECT_EQ(q.sliver, 0);
  for (const CellFace& t : q.tri) {
    ASSERT_NE(t.cell, nullptr);
    EXPECT_LT(t.cell->id, row.cells[6]->id);  // cells of cube 0, the inner side
    EXPECT_NE(t.opposite().cell, nullptr);
  }
  EXPECT_TRUE(fc_hex::findQuadTriangles(c[1], c[2], c[6], c[5], nullptr));
  // Seen the wrong way round the triangles face into the other cube.
  ASSERT_TRUE(fc_hex::findQuadTriangles(c[1], c[5], c[6], c[2], &q));
  for (const CellFace& t : q.tri) EXPECT_GE(t.cell->id, row.cells[6]->id);
  // Repeated corners; no diagonal (0-X runs across two cubes, 1-3 is not
  // the bottom's diagonal).
  EXPECT_FALSE(fc_hex::findQuadTriangles(c[1], c[2], c[1], c[5], nullptr));
  Node<R3>* d[8];
  fixtures::rowCubeCorners(row, 1, d);
  EXPECT_FALSE(fc_hex::findQuadTriangles(c[0], c[1], d[2], c[3], nullptr));
  // A diagonal that is a side edge of a supercell refuses.
  supercell* hex = fixtures::groupRowCubeAsHex(row, 1);
  (void)hex;
  Edge* diagonal = q.diagonal;
  diagonal->kind = 1;
  EXPECT_FALSE(fc_hex::findQuadTriangles(c[1], c[2], c[6], c[5], nullptr));
  diagonal->kind = 4;
  // Inner cells in a supercell (the face seen from cube 1) refuse.
  EXPECT_FALSE(fc_hex::findQuadTriangles(c[1], c[5], c[6], c[2], nullptr));
}

TEST(QuadFaces, OneTriangleOnTheBoundaryAndOneInsideIsRefused) {
  // The bottom of a cube whose one bottom triangle has a cell below it.
  VolumeMesh cube = fixtures::cubeSixTets();
  Node<R3>** n = cube.nodes.data();
  // The bottom square 0, 2, 3, 1 (normal -z) is split along 0-3.
  ASSERT_TRUE(fc_hex::findQuadTriangles(n[0], n[2], n[3], n[1], nullptr));
  Node<R3>* below = fixtures::addNode(*cube.mesh->nodes, R3{0.8, 0.2, -1.0}, 4);
  fixtures::addTet(*cube.mesh, n[0], n[1], n[3], below);
  EXPECT_FALSE(fc_hex::findQuadTriangles(n[0], n[2], n[3], n[1], nullptr));
}

TEST(QuadFaces, CornerQuadsAcrossAFaceDiagonalAndFromTheCorner) {
  // Case A: at node 6 of the five-cell cube, the square 6, 2, 0, 4 (x = 0,
  // normal -x) continues the triangle 6, 2, 4 across 2-4.
  {
    VolumeMesh cube = fixtures::cubeFiveTets();
    Node<R3>** n = cube.nodes.data();
    Node<R3>* const exclude[4] = {n[7], n[6], nullptr, nullptr};
    QuadFace out[fc_hex::maxCornerQuads];
    ASSERT_EQ(fc_hex::findCornerQuads(n[6], n[6]->edgeTo(n[2]), n[6]->edgeTo(n[4]), exclude, out), 1);
    EXPECT_EQ(out[0].corner, n[0]);
    EXPECT_EQ(out[0].diagonal, n[2]->edgeTo(n[4]));
    EXPECT_EQ(out[0].sideA, n[2]->edgeTo(n[0]));
    EXPECT_EQ(out[0].sideB, n[0]->edgeTo(n[4]));
    EXPECT_EQ(out[0].sliver, 0);
    // Only corners below the root are proposed; an excluded one never.
    Node<R3>* const low[4] = {n[0], n[6], nullptr, nullptr};
    EXPECT_EQ(fc_hex::findCornerQuads(n[6], n[6]->edgeTo(n[2]), n[6]->edgeTo(n[4]), low, out), 0);
    Node<R3>* const without0[4] = {n[7], n[6], n[0], nullptr};
    EXPECT_EQ(fc_hex::findCornerQuads(n[6], n[6]->edgeTo(n[2]), n[6]->edgeTo(n[4]), without0, out), 0);
    // Legs that do not meet at P.
    EXPECT_EQ(fc_hex::findCornerQuads(n[6], n[0]->edgeTo(n[2]), n[6]->edgeTo(n[4]), exclude, out), 0);
  }
  // Case B: at node 7 of the six-cell cube the top square 7, 6, 4, 5
  // (normal +z) is split along 7-4, through the corner itself. The cell
  // around 7-6 that offers node 0 (inside the angle, off the plane) gives a
  // folded quadrilateral: not proposed.
  {
    VolumeMesh cube = fixtures::cubeSixTets();
    Node<R3>** n = cube.nodes.data();
    Node<R3>* const exclude[4] = {n[7], nullptr, nullptr, nullptr};
    QuadFace out[fc_hex::maxCornerQuads];
    ASSERT_EQ(fc_hex::findCornerQuads(n[7], n[7]->edgeTo(n[6]), n[7]->edgeTo(n[5]), exclude, out), 1);
    EXPECT_EQ(out[0].corner, n[4]);
    EXPECT_EQ(out[0].diagonal, n[7]->edgeTo(n[4]));
    EXPECT_EQ(out[0].diagonalIndex, 1);
    EXPECT_EQ(out[0].sideA, n[6]->edgeTo(n[4]));
    EXPECT_EQ(out[0].sideB, n[4]->edgeTo(n[5]));
    EXPECT_EQ(out[0].tri[0].opposite().cell, nullptr);
    EXPECT_EQ(out[0].tri[1].opposite().cell, nullptr);
    EXPECT_NE(out[0].tri[0].cell, out[0].tri[1].cell);
    // The legs the other way round: node 1 lies in line with the leg 7-5 seen
  // across the legs' plane (beta 0), node 0 gives a folded quadrilateral.
    EXPECT_EQ(fc_hex::findCornerQuads(n[7], n[7]->edgeTo(n[5]), n[7]->edgeTo(n[6]), exclude, out), 0);
  }
}

TEST(QuadFaces, FlatnessAndCornerAngles) {
  VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  auto node = [&](double x, double y, double z) { return fixtures::addNode(*m.mesh->nodes, R3{x, y, z}, 4); };
  Node<R3>* a = node(0, 0, 0);
  Node<R3>* b = node(1, 0, 0);
  Node<R3>* c = node(1, 1, 0);
  Node<R3>* d = node(0, 1, 0);
  Node<R3>* raised = node(1, 1, 2.0);
  Node<R3>* slight = node(1, 1, 0.2);
  EXPECT_TRUE(fc_hex::isQuadFlat(a, b, c, d));
  EXPECT_TRUE(fc_hex::isQuadFlat(a, b, slight, d));
  EXPECT_FALSE(fc_hex::isQuadFlat(a, b, raised, d));
  EXPECT_FALSE(fc_hex::isQuadFlat(a, b, c, c));  // a degenerate triangle fails
  // The presets' limits (above 90 degrees) never fail; 80 degrees fails a
  // right angle.
  for (double limit : {172.0, 160.0}) {
    ScopedDoubleKey key("max_angle_for_quad", limit);
    EXPECT_TRUE(fc_hex::checkQuadAngles(a, b, c, d)) << limit;
  }
  ScopedDoubleKey key("max_angle_for_quad", 80.0);
  EXPECT_FALSE(fc_hex::checkQuadAngles(a, b, c, d));
}

}  // namespace

// Faces of supercells: their number and sizes by kind, and the supercell face
// that holds a face of a member tetrahedron.

#include <gtest/gtest.h>

#include <set>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/fixtures.h"
#include "support/shape_fixtures.h"
#include "volume/hex/supercell.h"

namespace {

TEST(SupercellFaces, FaceCountsAndSizesByKind) {
  struct Case {
    int kind;
    int faces;
    int sizes[6];
  };
  const Case cases[] = {
      {SUPERCELL_TET, 4, {3, 3, 3, 3, 0, 0}},
      {SUPERCELL_HEX, 6, {4, 4, 4, 4, 4, 4}},
      {SUPERCELL_PRISM, 5, {3, 3, 4, 4, 4, 0}},
      {SUPERCELL_PYRAMID, 5, {4, 3, 3, 3, 3, 0}},
      {4, 0, {0, 0, 0, 0, 0, 0}},
      {-1, 0, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(supercell::faceCount(c.kind), c.faces) << c.kind;
    for (int f = 0; f < 6; ++f) EXPECT_EQ(supercell::faceSize(c.kind, f), c.sizes[f]) << c.kind << " " << f;
    EXPECT_EQ(supercell::faceSize(c.kind, -1), 0);
  }
}

TEST(SupercellFaces, FaceOfTetFaceOnTheHexahedronsFaces) {
  fixtures::VolumeMesh row = fixtures::cubeRow(2);
  supercell* hex = fixtures::groupRowCubeAsHex(row, 0);
  int halves[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 6; ++k) {
    const Cell* cell = row.cells[static_cast<std::size_t>(k)];
    for (int f = 0; f < 4; ++f) {
      const int j = hex->faceOfTetFace(cell, f);
      const Cell* across = cell->neighbours[f].cell;
      if (across != nullptr && across->supercell == hex) {
        EXPECT_EQ(j, -1);  // inside the hexahedron
        continue;
      }
      ASSERT_GE(j, 0);
      ASSERT_LT(j, 6);
      std::set<const Node<R3>*> corners;
      for (int p = 0; p < 4; ++p) corners.insert(hex->nodes[Cell::localTopology(SUPERCELL_HEX, j, p)]);
      for (int m = 0; m < 3; ++m) EXPECT_TRUE(corners.count(cell->node(fc_tet::faceNode[f][m]))) << k << " " << f;
      ++halves[j];
    }
  }
  // Each quadrilateral is split into two triangles.
  for (int j = 0; j < 6; ++j) EXPECT_EQ(halves[j], 2) << j;
  // A cell of the other cube is no member.
  EXPECT_EQ(hex->faceOfTetFace(row.cells[6], 0), -1);
  EXPECT_EQ(hex->faceOfTetFace(nullptr, 0), -1);
}

}  // namespace

// Measures of a single cell: its signed volume and its smallest dihedral angle.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "core/mesh.h"
#include "support/fixtures.h"

namespace {

TEST(CellMeasure, Volume6IsSixTimesTheSignedVolume) {
  fixtures::VolumeMesh corner = fixtures::singleTet();  // the unit corner, volume 1/6
  Cell& cell = *corner.cells[0];
  EXPECT_EQ(cell.volume6(), 1.0);
  // Swapping the points of nodes 2 and 3 turns the cell inside out.
  std::swap(cell.node(2)->point, cell.node(3)->point);
  EXPECT_EQ(cell.volume6(), -1.0);

  fixtures::VolumeMesh cube = fixtures::cubeFiveTets();  // cell 0 is the regular inner one
  EXPECT_DOUBLE_EQ(cube.cells[0]->volume6(), 2.0);
  double sum = 0.0;
  for (const Cell* c : cube.cells) sum += c->volume6();
  EXPECT_DOUBLE_EQ(sum, 6.0);
}

TEST(CellMeasure, MinDihedralCosine) {
  fixtures::VolumeMesh corner = fixtures::singleTet();
  EXPECT_NEAR(corner.cells[0]->minDihedralCosine(), 1 / std::sqrt(3.0), 1e-12);
  fixtures::VolumeMesh cube = fixtures::cubeFiveTets();  // cell 0 is regular
  EXPECT_NEAR(cube.cells[0]->minDihedralCosine(), 1.0 / 3, 1e-12);
}

}  // namespace

#include "volume/interior/tripole_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "support/fixtures.h"
#include "support/frame_fixtures.h"
#include "support/frame_grid_fixtures.h"
#include "support/grid_fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/mesh_volume.h"

namespace {

using fixtures::turnAboutZ;

bool isFull(const tripole<R3>& frame) { return (frame.flags & TRIPOLE_FULL_FRAME) != 0; }
bool isLocked(const tripole<R3>& frame) { return (frame.flags & TRIPOLE_LOCKED) != 0; }

// Gives every node a full surface frame of weight 1 turned about z by the
// degrees the function picks for it.
template <class Turn> void setNodeFrames(fixtures::VolumeMesh& block, Turn&& degreesAt) {
  for (Node<R3>* node : block.nodes) {
    const double a = degreesAt(node->point) * 3.14159265358979323846 / 180.0;
    node->frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{std::cos(a), std::sin(a), 0}, 1.0f);
    node->frame.weight = 1.0;
  }
}

struct GridDeleter {
  void operator()(TripoleOrtoMesh<R3>* grid) const { delete grid; }
};
using GridPtr = std::unique_ptr<TripoleOrtoMesh<R3>, GridDeleter>;

tripoleocell<R3>* cellAt(TripoleOrtoMesh<R3>& grid, int i, int j, int k) { return grid.cellAtIjk(Ijk{i, j, k}); }

TEST(VolumeTripoles, BlockCellsAreSortedLayeredAndFramed) {
  // Four unit cubes a side under cells of edge 1: the grid runs from -1.5,
  // the boundary planes 0 and 4 cut the cells of indices 1 and 5.
  fixtures::VolumeMesh block = fixtures::tetBlock(4);
  setNodeFrames(block, [](const R3&) { return 12.0; });
  GridPtr grid(fc_orto_mesh::defineVolumeTripoles(block.mesh.get(), 1.0));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cells.hi, (Ijk{8, 8, 8}));
  ASSERT_EQ(grid->storedCellCount, 125);
  int cut = 0, previous = -1;
  for (const auto& record : grid->cellStore) {
    const bool isCut = record.classBits == (TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED);
    if (record.position == 98) previous = -1;  // the inside group starts over
    EXPECT_GT(record.cellIndex, previous);
    previous = record.cellIndex;
    EXPECT_EQ(grid->indexMap[std::size_t(record.cellIndex)], record.position);
    const Ijk ijk = grid->cellIjk(record.cellIndex);
    const bool onPlane = std::count(ijk.begin(), ijk.end(), 1) + std::count(ijk.begin(), ijk.end(), 5) > 0;
    EXPECT_EQ(isCut, onPlane);
    if (isCut) {
      EXPECT_LT(record.position, 98);
      EXPECT_EQ(record.distanceToSurface, 0);
      EXPECT_TRUE(isLocked(record.unit.frame));
      ++cut;
    } else {
      EXPECT_EQ(record.classBits, TOC_VOLUME_INTERSECTED | TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED);
      EXPECT_FALSE(isLocked(record.unit.frame));
    }
    EXPECT_EQ(record.unit.frame.type, TRIPOLE_VOLUME);
    ASSERT_TRUE(isFull(record.unit.frame)) << record.position;  // the propagation reached the centre
    EXPECT_NEAR(turnAboutZ(record.unit.frame), 12.0, 3.0);
    EXPECT_TRUE(record.unit.atoms.empty());
  }
  EXPECT_EQ(cut, 98);
  EXPECT_EQ(cellAt(*grid, 2, 2, 2)->distanceToSurface, 1);  // a diagonal neighbour of a cut cell
  EXPECT_EQ(cellAt(*grid, 3, 3, 3)->distanceToSurface, 2);
  EXPECT_EQ(cellAt(*grid, 0, 3, 3), nullptr);
  EXPECT_EQ(cellAt(*grid, 6, 3, 3), nullptr);
  EXPECT_EQ(std::count(grid->indexMap.begin(), grid->indexMap.end(), -1), 512 - 125);

  // The view the frames and the sizing work on.
  const FrameGridView view = grid->frameView();
  ASSERT_EQ(view.cells.size(), 125u);
  for (std::size_t p = 0; p < view.cells.size(); ++p) {
    const FrameGridCell& cell = view.cells[p];
    EXPECT_EQ(view.find(cell.ijk[0], cell.ijk[1], cell.ijk[2]), std::int32_t(p));
    EXPECT_EQ(cell.frame, &grid->cellStore[p].unit.frame);
    EXPECT_EQ(cell.centre, grid->cellCentre(cell.ijk));
  }

  // A filled grid is refused, and so is no grid.
  EXPECT_ANY_THROW(fc_orto_mesh::fillTripoleOrtoMesh(grid.get(), block.mesh.get()));
  EXPECT_ANY_THROW(fc_orto_mesh::fillTripoleOrtoMesh(nullptr, block.mesh.get()));
}

TEST(VolumeTripoles, CutCellsWeighTheirTrianglesByAreaAndCorner) {
  // A unit cube under cells of edge 0.5 from -0.75: the cells of index 1
  // straddle the planes 0, those of index 3 the planes 1. The nodes at x = 0
  // carry frames turned 0 degrees, those at x = 1 30 degrees.
  fixtures::VolumeMesh cube = fixtures::tetBlock(1);
  setNodeFrames(cube, [](const R3& p) { return p.x > 0.5 ? 30.0 : 0.0; });
  GridPtr grid(fc_orto_mesh::defineVolumeTripoles(cube.mesh.get(), 0.5));
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->storedCellCount, 27);
  // Cut only by a side all of whose corners agree.
  EXPECT_NEAR(turnAboutZ(cellAt(*grid, 1, 2, 2)->unit.frame), 0.0, 1e-9);
  EXPECT_NEAR(turnAboutZ(cellAt(*grid, 3, 2, 2)->unit.frame), 30.0, 1e-9);
  // Cut also by the bottom, whose part near x = 0 leans on its x = 0 corners.
  const double nearZero = turnAboutZ(cellAt(*grid, 1, 2, 1)->unit.frame);
  const double nearOne = turnAboutZ(cellAt(*grid, 3, 2, 1)->unit.frame);
  EXPECT_GT(nearZero, 0.5);
  EXPECT_LT(nearZero, 15.0);
  EXPECT_GT(nearOne, 15.0);
  EXPECT_LT(nearOne, 29.5);
  EXPECT_NEAR(nearZero + nearOne, 30.0, 1e-6);  // the cube is symmetric
  EXPECT_NEAR(cellAt(*grid, 1, 2, 1)->unit.frame.weight, 1.0, 1e-12);
  // The one inside cell lies between the two sides.
  const tripoleocell<R3>* centre = cellAt(*grid, 2, 2, 2);
  EXPECT_EQ(centre->distanceToSurface, 1);
  EXPECT_NEAR(turnAboutZ(centre->unit.frame), 15.0, 3.0);

  // In mode 2 corners of weight 0 count for nothing.
  setNodeFrames(cube, [](const R3& p) { return p.x > 0.5 ? 30.0 : 0.0; });
  for (Node<R3>* node : cube.nodes)
    if (node->point.x > 0.5) node->frame.weight = 0.0;
  GridPtr lopsided(fc_orto_mesh::defineVolumeTripoles(cube.mesh.get(), 0.5));
  EXPECT_NEAR(turnAboutZ(cellAt(*lopsided, 1, 2, 1)->unit.frame), 0.0, 1e-9);
}

TEST(VolumeTripoles, CavityIsNotInside) {
  // Five unit cubes a side without the middle one: the cells in the hole
  // are enclosed by cut cells but no interior face reaches them.
  fixtures::VolumeMesh block = fixtures::tetBlock(5);
  const int middle = 2 + 5 * (2 + 5 * 2);
  for (int c = 0; c < 6; ++c) delete block.cells[std::size_t(6 * middle + c)];
  setNodeFrames(block, [](const R3&) { return 0.0; });
  GridPtr grid(fc_orto_mesh::defineVolumeTripoles(block.mesh.get(), 0.25));
  ASSERT_TRUE(grid);
  // Cells of edge 0.25 from -0.375: the hole (2, 3) holds the cells 10 to
  // 12 clear of its walls; the block's own inside cells are kept.
  for (int i = 10; i <= 12; ++i)
    for (int j = 10; j <= 12; ++j)
      for (int k = 10; k <= 12; ++k) EXPECT_EQ(cellAt(*grid, i, j, k), nullptr) << i << j << k;
  const tripoleocell<R3>* inside = grid->cellAtPoint(R3{1.0, 1.0, 1.0});
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->classBits, TOC_VOLUME_INTERSECTED | TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED);
  const tripoleocell<R3>* wall = grid->cellAtPoint(R3{2.0, 2.5, 2.5});
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->distanceToSurface, 0);
}

TEST(VolumeTripoles, SphereCellsFollowTheSurfaceAndReachTheCentre) {
  // The constrained mesh of a unit icosphere whose node frames stand on its
  // normals, under cells of edge 0.2.
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  for (Node<R3>* node : sphere.nodes) {
    const R3 n = fc_math::scale(1.0 / fc_math::length(node->point), node->point);
    const R3 t = fc_math::cross(n, std::abs(n.z) < 0.9 ? R3{0, 0, 1} : R3{1, 0, 0});
    node->frame = fixtures::surfaceFrame(n, t, 0.3f);
    node->frame.weight = 1.0;
  }
  SizingResult sizing;
  sizing.h = 0.3;
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, sphere.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(mesh);
  const double h = 0.2;
  GridPtr grid(fc_orto_mesh::defineVolumeTripoles(mesh.get(), h));
  ASSERT_TRUE(grid);
  const double nearNormal = std::cos(15.0 * 3.14159265358979323846 / 180.0);
  int inside = 0;
  for (std::int32_t index = 0; index < grid->cellCount; ++index) {
    const Ijk ijk = grid->cellIjk(index);
    const R3 centre = grid->cellCentre(ijk);
    const double r = fc_math::length(centre);
    const tripoleocell<R3>* cell = grid->cellAt(index);
    // The icosphere lies within 0.95 and 1 of the centre; a cell's corners
    // lie within 0.18 of its centre.
    if (r < 0.95 - 0.18) {
      EXPECT_NE(cell, nullptr) << r;
    }
    if (r > 1.0 + 0.18 + 0.02) {
      EXPECT_EQ(cell, nullptr) << r;
    }
    if (cell == nullptr) continue;
    ASSERT_TRUE(isFull(cell->unit.frame)) << r;
    if ((cell->classBits & TOC_SURFACE_INTERSECTED) != 0) {
      // A cut cell's frame stands on the surface near it.
      double best = 0.0;
      for (int a = 0; a < 3; ++a)
        best = std::max(best, std::abs(fc_math::dot(cell->unit.frame.axes[a], centre)) / r);
      EXPECT_GE(best, nearNormal) << r;
    } else {
      ++inside;
    }
  }
  EXPECT_GT(inside, 100);
  const tripoleocell<R3>* middle = grid->cellAtPoint(R3{0.01, 0.01, 0.01});
  ASSERT_NE(middle, nullptr);
  EXPECT_GE(middle->distanceToSurface, 2);
}

TEST(VolumeTripoles, InterruptGivesNoGrid) {
  // 384 cells: 4 checks, then 1 per 100 cut cells, then one per pass of the propagation.
  fixtures::VolumeMesh block = fixtures::tetBlock(4);
  setNodeFrames(block, [](const R3&) { return 0.0; });
  for (int interruptAt : {1, 4, 5, 6, 8}) {
    static int polls = 0;
    static int limit = 0;
    polls = 0;
    limit = interruptAt;
    ScopedRunControl control;
    control.hooks.isInterrupted = [] { return ++polls >= limit ? 1 : 0; };
    control.apply();
    EXPECT_EQ(fc_orto_mesh::defineVolumeTripoles(block.mesh.get(), 1.0), nullptr) << interruptAt;
    EXPECT_GE(polls, interruptAt);
  }
}

// What the fill reports: sub-ranges pushed (a, b) and popped (-1, -1), and fractions.
std::vector<std::pair<double, double>> progress;

TEST(VolumeTripoles, ProgressRunsThroughTheClassificationThenTheFrames) {
  fixtures::VolumeMesh block = fixtures::tetBlock(4);  // 384 cells, 98 cut cells
  setNodeFrames(block, [](const R3&) { return 0.0; });
  ScopedRunControl control;
  control.hooks.pushSubRange = [](double a, double b) { progress.emplace_back(a, b); };
  control.hooks.popSubRange = [] { progress.emplace_back(-1.0, -1.0); };
  control.hooks.setStageFraction = [](double f) { progress.emplace_back(f, f); };
  control.apply();
  progress.clear();
  GridPtr grid(fc_orto_mesh::defineVolumeTripoles(block.mesh.get(), 1.0));
  ASSERT_TRUE(grid);
  const double n = 1.1 * 384;
  const std::vector<std::pair<double, double>> expected{
      {0, 0},      {0, 0.21},   {0, 0},       {100 / n, 100 / n}, {200 / n, 200 / n}, {300 / n, 300 / n},
      {-1, -1},    {0.21, 1},   {0, 0.5},     {0, 0},             {-1, -1},           {0.5, 1},
      {-1, -1},    {-1, -1},    {1, 1}};
  EXPECT_EQ(progress, expected);
}

TEST(VolumeTripoles, GridTooLargeIsReportedNotFilled) {
  ScopedLog log;
  fixtures::VolumeMesh cube = fixtures::tetBlock(1);
  EXPECT_EQ(fc_orto_mesh::defineVolumeTripoles(cube.mesh.get(), 1e-4), nullptr);
  EXPECT_TRUE(log.contains("!!! Volume grid of 1001200480064 cells exceeds what the grid supports."));
}

TEST(VolumeTripoles, CountsInternalPrototypes) {
  GridPtr grid(TripoleOrtoMesh<R3>::create(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 1.0));
  fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
  EXPECT_EQ(fc_mesh_measure::countMarkedGridAtoms(grid.get()), 0u);
  tripoleocell<R3>& cell = grid->cellStore[3];
  const R3 at = grid->unitCellCentre(cell);
  for (std::uint16_t flags : {0x40, 0x20, 0x40 | 0x80, 0x10, 0x40 | 0x100})
    fixtures::volumeAtom(cell, at)->flags = flags;
  tripoleocell<R3>& other = grid->cellStore[7];
  fixtures::volumeAtom(other, grid->unitCellCentre(other))->flags = ATOM_NODE_PROTOTYPE_INTERNAL;
  EXPECT_EQ(fc_mesh_measure::countMarkedGridAtoms(grid.get()), 4u);
  EXPECT_EQ(fc_mesh_measure::countMarkedGridAtoms(nullptr), 0u);
}

}  // namespace

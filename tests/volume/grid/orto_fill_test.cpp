// The fills of the spatial and intersection hashes: which cells get
// records, their classes, order and distances, and the progress and
// interrupt of the face loop.

#include "volume/grid/orto_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

using Hash = HashOrtoMesh<R3>;

bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The invariants every fill leaves: records in their groups by ascending
// index, each found through the map, every other entry -1.
void expectPlaced(Hash& grid) {
  ASSERT_EQ(grid.storedCellCount, std::int32_t(grid.cellStore.size()));
  std::int32_t mapped = 0;
  for (std::int32_t entry : grid.indexMap) {
    EXPECT_GE(entry, -1);
    mapped += entry >= 0 ? 1 : 0;
  }
  EXPECT_EQ(mapped, grid.storedCellCount);
  for (std::int32_t k = 0; k < grid.storedCellCount; ++k) {
    const auto& record = grid.cellStore[std::size_t(k)];
    EXPECT_EQ(record.position, k);
    EXPECT_EQ(record.owner, &grid);
    EXPECT_EQ(grid.indexMap[std::size_t(record.cellIndex)], k);
    EXPECT_EQ(record.unit.flags, OrtoCell_HashUnit::ACTIVE);
    EXPECT_EQ(record.unit.handleCount(), 0u);
    if (k == 0) continue;
    const auto& previous = grid.cellStore[std::size_t(k - 1)];
    const bool sameGroup = previous.classBits == record.classBits;
    EXPECT_TRUE(sameGroup ? previous.cellIndex < record.cellIndex
                          : previous.classBits & TOC_SURFACE_INTERSECTED && !(record.classBits & TOC_SURFACE_INTERSECTED));
  }
}

std::unique_ptr<Hash> spatialHash(fixtures::SurfaceMesh& surface, double h) {
  return std::unique_ptr<Hash>(fc_orto_mesh::createSpatialHash(surface.facet.get(), h));
}

TEST(SpatialHashFill, AClosedCubeHasAShellOfSurfaceCellsAroundItsInside) {
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  // Cells of 0.25 from -0.375: the faces at 0 and 1 lie in cell layers 1 and 5.
  std::unique_ptr<Hash> grid = spatialHash(cube, 0.25);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->cells.hi, (Ijk{8, 8, 8}));
  EXPECT_EQ(grid->storedCellCount, 125);
  expectPlaced(*grid);
  EXPECT_EQ(grid->acceptedTypes, 0u);
  for (const auto& record : grid->cellStore) {
    const Ijk ijk = Hash::unitCellIjk(record);
    const bool shell = std::any_of(ijk.begin(), ijk.end(), [](int v) { return v == 1 || v == 5; });
    EXPECT_EQ(record.classBits, shell ? 3 : 6);
    const int distance = shell ? 0 : (ijk == Ijk{3, 3, 3} ? 2 : 1);
    EXPECT_EQ(record.distanceToSurface, distance);
  }
  // Nothing outside the shell has a record, the border least of all.
  EXPECT_EQ(grid->cellAtIjk(Ijk{0, 3, 3}), nullptr);
  EXPECT_EQ(grid->cellAtIjk(Ijk{6, 6, 6}), nullptr);
}

TEST(SpatialHashFill, DistancesCountStepsToAnyOfTheTwentySixNeighbours) {
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 3);
  std::unique_ptr<Hash> grid = spatialHash(sphere, 0.15);
  ASSERT_NE(grid, nullptr);
  expectPlaced(*grid);
  int inside = 0, diagonalOnly = 0;
  for (const auto& record : grid->cellStore) {
    if (record.classBits & TOC_SURFACE_INTERSECTED) continue;
    ++inside;
    const Ijk at = Hash::unitCellIjk(record);
    int nearest = 1 << 20;
    bool faceNeighbourCut = false;
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj)
        for (int dk = -1; dk <= 1; ++dk) {
          const auto* next = grid->cellAtIjk(Ijk{at[0] + di, at[1] + dj, at[2] + dk});
          if (next == nullptr || next == &record) continue;
          nearest = std::min<int>(nearest, next->distanceToSurface);
          if (std::abs(di) + std::abs(dj) + std::abs(dk) == 1 && next->distanceToSurface == 0) faceNeighbourCut = true;
        }
    EXPECT_EQ(record.distanceToSurface, nearest + 1);
    if (record.distanceToSurface == 1 && !faceNeighbourCut) ++diagonalOnly;
  }
  EXPECT_GT(inside, 100);
  EXPECT_GT(diagonalOnly, 0);  // cells next to the surface only across an edge or corner
}

TEST(SpatialHashFill, AnOpenSurfaceLetsTheOutsideIn) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  std::unique_ptr<Hash> grid = spatialHash(square, 0.25);
  ASSERT_NE(grid, nullptr);
  expectPlaced(*grid);
  EXPECT_EQ(grid->storedCellCount, 5 * 5);  // one layer of cells, nothing inside
  for (const auto& record : grid->cellStore) EXPECT_EQ(record.classBits, 3);
}

TEST(SpatialHashFill, ASurfaceCellOnTheBorderKeepsItsClass) {
  // Cells of 2 from -3: a small closed surface inside border cell (0, 2, 2).
  std::unique_ptr<Hash> grid(Hash::create(rect<R3>(R3{0, 0, 0}, R3{2, 2, 2}), 2.0));
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  for (Node<R3>* n : octahedron.nodes) n->point = R3{-2 + 0.5 * n->point.x, 2 + 0.5 * n->point.y, 2 + 0.5 * n->point.z};
  EXPECT_EQ(fc_orto_mesh::fillSpatialHash(grid.get(), octahedron.facet.get()), 1);
  expectPlaced(*grid);
  EXPECT_EQ(Hash::unitCellIjk(grid->cellStore[0]), (Ijk{0, 2, 2}));
  EXPECT_EQ(grid->cellStore[0].classBits, 3);
  EXPECT_EQ(grid->cellStore[0].distanceToSurface, 0);
}

TEST(IntersectionHashFill, MarksCellsWhoseWidenedBoxKeepsAnAreaOfAFace) {
  struct Case {
    const char* what;
    std::vector<R3> triangle;
    std::vector<Ijk> cells;
  };
  // Cells of 2 from -3, planes at -1, 1, 3; the tolerance is 0.2.
  const Case cases[] = {
      // In the plane x = 1: both cells beside it, through their widened boxes.
      {"on a plane", {{1, 0.2, 0.2}, {1, 0.6, 0.2}, {1, 0.2, 0.6}}, {{1, 1, 1}, {2, 1, 1}}},
      // Reaching x = 0.8, the low face of cell 2 widened: a touch without area.
      {"touch", {{0.8, 0, 0}, {0.2, 0.5, 0}, {0.2, -0.5, 0}}, {{1, 1, 1}}},
      // Reaching x = 0.9, within the tolerance: a sliver with area.
      {"sliver", {{0.9, 0, 0}, {0.2, 0.5, 0}, {0.2, -0.5, 0}}, {{1, 1, 1}, {2, 1, 1}}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Hash> grid(Hash::create(rect<R3>(R3{0, 0, 0}, R3{2, 2, 2}), 2.0));
    fixtures::SurfaceMesh surface = fixtures::surfaceFrom(c.triangle, {{0, 1, 2}});
    EXPECT_EQ(fc_orto_mesh::fillIntersectionHash(grid.get(), surface.facet.get()), std::int32_t(c.cells.size()))
        << c.what;
    expectPlaced(*grid);
    std::vector<Ijk> cells;
    for (const auto& record : grid->cellStore) {
      cells.push_back(Hash::unitCellIjk(record));
      EXPECT_EQ(record.classBits, TOC_SURFACE_INTERSECTED) << c.what;
      EXPECT_EQ(record.distanceToSurface, -1) << c.what;
    }
    EXPECT_EQ(cells, c.cells) << c.what;
  }
}

TEST(IntersectionHashFill, TakesTheSurfaceCellsOfAClosedSurfaceOnly) {
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  std::unique_ptr<Hash> grid(fc_orto_mesh::createIntersectionHash(cube.facet.get(), 0.25));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->storedCellCount, 98);
  expectPlaced(*grid);
}

// Progress and interrupt of a test run: the fractions reported, and an
// interrupt that fires at the n-th check.
std::vector<double> fractions;
int checksUntilInterrupt = 0;
int checks = 0;
void recordFraction(double f) { fractions.push_back(f); }
int interruptAtCheck() {
  ++checks;
  return checksUntilInterrupt > 0 && checks >= checksUntilInterrupt ? 1 : 0;
}

TEST(HashFill, ReportsPerHundredthFaceAndStopsWhenInterrupted) {
  ScopedRunControl control;
  control.hooks.setStageFraction = &recordFraction;
  control.hooks.isInterrupted = &interruptAtCheck;
  control.apply();
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);  // 320 faces
  fractions.clear();
  checks = 0;
  checksUntilInterrupt = 0;
  std::unique_ptr<Hash> whole(fc_orto_mesh::createSpatialHash(sphere.facet.get(), 0.3));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.0, 100.0 / 320, 200.0 / 320, 300.0 / 320, 1.0}));
  EXPECT_EQ(checks, 4 + 1);  // one per report, and the creator's after the fill

  for (auto create : {&fc_orto_mesh::createSpatialHash, &fc_orto_mesh::createIntersectionHash}) {
    fractions.clear();
    checks = 0;
    checksUntilInterrupt = 2;
    EXPECT_EQ(create(sphere.facet.get(), 0.3), nullptr);
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.0, 100.0 / 320}));
  }
  checksUntilInterrupt = 1;
  checks = 0;
  std::unique_ptr<Hash> grid(Hash::create(sphere.facet->box3(), 0.3));
  EXPECT_EQ(fc_orto_mesh::fillSpatialHash(grid.get(), sphere.facet.get()), 0);
  EXPECT_EQ(grid->storedCellCount, 0);
  EXPECT_TRUE(grid->cellStore.empty());
}

TEST(HashFill, RefusesAGridWithRecordsAndAFaceOutsideTheGrid) {
  ScopedLog log;
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  std::unique_ptr<Hash> grid = spatialHash(cube, 0.25);
  EXPECT_THROW(fc_orto_mesh::fillSpatialHash(grid.get(), cube.facet.get()), int);
  EXPECT_TRUE(logged(log, "error fc_orto_mesh.381155 code-blue"));
  EXPECT_THROW(fc_orto_mesh::fillIntersectionHash(grid.get(), cube.facet.get()), int);
  EXPECT_TRUE(logged(log, "error fc_orto_mesh.382355 code-blue"));
  EXPECT_EQ(grid->storedCellCount, 125);

  std::unique_ptr<Hash> small(Hash::create(rect<R3>(R3{0, 0, 0}, R3{0, 0, 0}), 0.1));
  EXPECT_THROW(fc_orto_mesh::fillIntersectionHash(small.get(), cube.facet.get()), int);

  // Nothing to lay a grid over.
  Facet<R3> empty;
  EXPECT_EQ(fc_orto_mesh::createSpatialHash(&empty, 1.0), nullptr);
  EXPECT_THROW(fc_orto_mesh::createSpatialHash(nullptr, 1.0), int);
  EXPECT_TRUE(logged(log, "error fc_orto_mesh.3835305 code-blue"));
}

}  // namespace

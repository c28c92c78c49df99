/*
 * Builds a spatial hash over a surface and decides which of its cells get records.
 * markSurfaceCells first resets the whole index map, then marks each cell that a face with area
 * clips as kSurface. createFilled builds the grid over the surface's box and runs one of the two
 * fills on it. fillSpatialHash then calls floodOutside, placeRecords and measureLayers on the
 * marked map. fillIntersectionHash places records for the marked cells alone. Both fills stop and
 * return 0 when the run is interrupted.
 */
#include "volume/grid/orto_fill.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/elements.h"
#include "geometry/geom_intersection.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "volume/grid/grid_fill.h"

namespace fc_orto_mesh {

namespace {

using grid_fill::kSurface;
using grid_fill::kUnset;

// Marks the cells whose box, widened by a tenth of a cell, keeps a part of a
// face with area. False when the run was interrupted.
bool markSurfaceCells(HashOrtoMesh<R3>& grid, Facet<R3>& surface) {
  // The map is overwritten below, so a grid that already holds records would lose their positions.
  if (grid.storedCellCount != 0) fc_out_log::fail();
  std::fill(grid.indexMap.begin(), grid.indexMap.end(), kUnset);
  const double tolerance = 0.1 * grid.h;
  fc_run_control::setStageFraction(0.0);
  const de_list* faces = surface.faces->children();
  if (faces == nullptr) return true;
  const double count = double(faces->count);
  std::uint64_t number = 0;
  for (DE* child : *faces) {
    // Progress and interruption are checked once per 100 faces; with 250 faces the fractions set
    // are 0, 0.4 and 0.8.
    if (number % 100 == 0) {
      fc_run_control::setStageFraction(double(number) / count);
      if (fc_run_control::isInterrupted()) return false;
    }
    ++number;
    Face<R3>& face = *static_cast<Face<R3>*>(child);
    rect<R3> box = face.box3();
    box.inflate(tolerance);
    irect range;
    // With clamp false, a widened box reaching past the grid gives false instead of a range
    // clipped to the grid.
    if (!grid.boxToCellRange(box, false, range)) fc_out_log::fail();  // the face leaves the grid
    for (std::int32_t i = range.lo[0]; i < range.hi[0]; ++i)
      for (std::int32_t j = range.lo[1]; j < range.hi[1]; ++j)
        for (std::int32_t k = range.lo[2]; k < range.hi[2]; ++k) {
          std::int32_t& entry = grid.indexMap[std::size_t(grid_fill::linear(grid.cells.hi, i, j, k))];
          // Skips the clip test for a cell that is already marked, since the result could not
          // change it.
          if (entry == kSurface) continue;  // another face marked it already
          rect<R3> cellBox;
          if (!grid.tryCellBox(Ijk{i, j, k}, cellBox)) continue;
          cellBox.inflate(tolerance);
          if (fc_geom_intersection::clipFaceByBox(false, cellBox, face)) entry = kSurface;
        }
  }
  return true;
}

// The fill's count is not used here: an interruption is detected afterwards, and the unique_ptr
// deletes the grid on a null return or a throw.
HashOrtoMesh<R3>* createFilled(Facet<R3>* surface, double h, std::int32_t (*fill)(HashOrtoMesh<R3>*, Facet<R3>*)) {
  if (surface == nullptr) fc_out_log::fail();
  std::unique_ptr<HashOrtoMesh<R3>> grid(HashOrtoMesh<R3>::create(surface->box3(), h));
  if (!grid) return nullptr;
  fill(grid.get(), surface);
  if (fc_run_control::isInterrupted()) return nullptr;
  return grid.release();
}

}  // namespace

HashOrtoMesh<R3>* createSpatialHash(Facet<R3>* surface, double h) {
  try {
    return createFilled(surface, h, &fillSpatialHash);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.3835305");
  }
}

HashOrtoMesh<R3>* createIntersectionHash(Facet<R3>* surface, double h) {
  try {
    return createFilled(surface, h, &fillIntersectionHash);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.3835305");
  }
}

std::int32_t fillSpatialHash(HashOrtoMesh<R3>* grid, Facet<R3>* surface) {
  try {
    if (grid == nullptr || surface == nullptr) fc_out_log::fail();
    if (!markSurfaceCells(*grid, *surface)) return 0;
    grid_fill::floodOutside(*grid);
    const std::int32_t n =
        grid_fill::placeRecords(*grid, TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED, true).total;
    grid_fill::measureLayers(*grid);
    // cellAt treats a negative entry as no record, so every negative marker left by the fill steps
    // becomes kUnset.
    for (std::int32_t& entry : grid->indexMap)
      if (entry < 0) entry = kUnset;
    fc_run_control::setStageFraction(1.0);
    return n;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.381155");
  }
}

std::int32_t fillIntersectionHash(HashOrtoMesh<R3>* grid, Facet<R3>* surface) {
  try {
    if (grid == nullptr || surface == nullptr) fc_out_log::fail();
    if (!markSurfaceCells(*grid, *surface)) return 0;
    // With no flood step, only the cells marked as surface receive records.
    const std::int32_t n = grid_fill::placeRecords(*grid, TOC_SURFACE_INTERSECTED, false).total;
    fc_run_control::setStageFraction(1.0);
    return n;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.382355");
  }
}

}  // namespace fc_orto_mesh

#include "volume/orto_fill.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/elements.h"
#include "geometry/geom_intersection.h"
#include "services/out_log.h"
#include "services/run_control.h"

namespace fc_orto_mesh {

namespace {

// Index map entries while a fill runs.
constexpr std::int32_t kUnset = -1;    // not classified; after the flood: inside
constexpr std::int32_t kSurface = -2;  // cut by the surface
constexpr std::int32_t kOutside = -3;  // reached from the border

std::int32_t linear(const HashOrtoMesh<R3>& grid, std::int32_t i, std::int32_t j, std::int32_t k) {
  return (i * grid.cells.hi[1] + j) * grid.cells.hi[2] + k;
}

// Marks the cells whose box, widened by a tenth of a cell, keeps a part of a
// face with area. False when the run was interrupted.
bool markSurfaceCells(HashOrtoMesh<R3>& grid, Facet<R3>& surface) {
  if (grid.storedCellCount != 0) fc_out_log::fail();
  std::fill(grid.indexMap.begin(), grid.indexMap.end(), kUnset);
  const double tolerance = 0.1 * grid.h;
  fc_run_control::setStageFraction(0.0);
  const de_list* faces = surface.faces->children();
  if (faces == nullptr) return true;
  const double count = double(faces->count);
  std::uint64_t number = 0;
  for (DE* child : *faces) {
    if (number % 100 == 0) {
      fc_run_control::setStageFraction(double(number) / count);
      if (fc_run_control::isInterrupted()) return false;
    }
    ++number;
    Face<R3>& face = *static_cast<Face<R3>*>(child);
    rect<R3> box = face.box3();
    box.inflate(tolerance);
    irect range;
    if (!grid.boxToCellRange(box, false, range)) fc_out_log::fail();  // the face leaves the grid
    for (std::int32_t i = range.lo[0]; i < range.hi[0]; ++i)
      for (std::int32_t j = range.lo[1]; j < range.hi[1]; ++j)
        for (std::int32_t k = range.lo[2]; k < range.hi[2]; ++k) {
          std::int32_t& entry = grid.indexMap[std::size_t(linear(grid, i, j, k))];
          if (entry == kSurface) continue;  // another face marked it already
          rect<R3> cellBox;
          if (!grid.tryCellBox(Ijk{i, j, k}, cellBox)) continue;
          cellBox.inflate(tolerance);
          if (fc_geom_intersection::clipFaceByBox(false, cellBox, face)) entry = kSurface;
        }
  }
  return true;
}

// The grid's end layers on every axis: each cell not cut by the surface is outside.
void seedBorder(HashOrtoMesh<R3>& grid, std::vector<std::int32_t>& queue) {
  const Ijk n = grid.cells.hi;
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (b + 1) % 3;
    for (std::int32_t end : {0, n[a] - 1}) {
      Ijk ijk;
      ijk[a] = end;
      for (ijk[b] = 0; ijk[b] < n[b]; ++ijk[b])
        for (ijk[c] = 0; ijk[c] < n[c]; ++ijk[c]) {
          const std::int32_t index = linear(grid, ijk[0], ijk[1], ijk[2]);
          std::int32_t& entry = grid.indexMap[std::size_t(index)];
          if (entry != kUnset) continue;
          entry = kOutside;
          queue.push_back(index);
        }
    }
  }
}

// Spreads the outside over face neighbours not cut by the surface; what it
// can't reach is enclosed by the surface cells.
void floodOutside(HashOrtoMesh<R3>& grid, std::vector<std::int32_t>& queue) {
  const Ijk n = grid.cells.hi;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::int32_t index = queue[head];
    const Ijk at{index / (n[1] * n[2]), (index / n[2]) % n[1], index % n[2]};
    for (int d = 0; d < 3; ++d)
      for (int step : {-1, 1}) {
        Ijk next = at;
        next[d] += step;
        if (next[d] < 0 || next[d] >= n[d]) continue;
        const std::int32_t neighbour = linear(grid, next[0], next[1], next[2]);
        std::int32_t& entry = grid.indexMap[std::size_t(neighbour)];
        if (entry != kUnset) continue;
        entry = kOutside;
        queue.push_back(neighbour);
      }
  }
}

// Creates the records of the cells marked surface, then of those left unset
// when withInside, each group in ascending linear index.
std::int32_t placeRecords(HashOrtoMesh<R3>& grid, bool withInside) {
  std::int32_t surfaceCells = 0, insideCells = 0;
  for (std::int32_t entry : grid.indexMap) {
    surfaceCells += entry == kSurface ? 1 : 0;
    insideCells += entry == kUnset ? 1 : 0;
  }
  const std::int32_t n = surfaceCells + (withInside ? insideCells : 0);
  grid.allocateRecords(n);
  std::int32_t k = 0;
  const std::uint16_t surfaceClass =
      withInside ? std::uint16_t(TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED) : std::uint16_t(TOC_SURFACE_INTERSECTED);
  for (std::int32_t index = 0; index < grid.cellCount; ++index)
    if (grid.indexMap[std::size_t(index)] == kSurface) grid.placeRecord(k++, index, surfaceClass);
  if (withInside)
    for (std::int32_t index = 0; index < grid.cellCount; ++index)
      if (grid.indexMap[std::size_t(index)] == kUnset)
        grid.placeRecord(k++, index, TOC_VOLUME_INTERSECTED | TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED);
  return n;
}

// Distance 0 for the surface records, then layer by layer over the 26
// neighbours that have records: the number of steps to the nearest surface cell.
void measureDistances(HashOrtoMesh<R3>& grid) {
  const Ijk n = grid.cells.hi;
  std::vector<std::int32_t> queue;
  for (auto& record : grid.cellStore) {
    const bool cut = (record.classBits & TOC_SURFACE_INTERSECTED) != 0;
    record.distanceToSurface = cut ? 0 : -1;
    if (cut) queue.push_back(record.position);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const auto& record = grid.cellStore[std::size_t(queue[head])];
    const std::int32_t index = record.cellIndex;
    const Ijk at{index / (n[1] * n[2]), (index / n[2]) % n[1], index % n[2]};
    const auto layer = static_cast<std::int16_t>(record.distanceToSurface + 1);
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj)
        for (int dk = -1; dk <= 1; ++dk) {
          const Ijk next{at[0] + di, at[1] + dj, at[2] + dk};
          if (next == at || !grid.containsCell(next)) continue;
          const std::int32_t position = grid.indexMap[std::size_t(linear(grid, next[0], next[1], next[2]))];
          if (position < 0) continue;
          auto& neighbour = grid.cellStore[std::size_t(position)];
          if (neighbour.distanceToSurface != -1) continue;
          neighbour.distanceToSurface = layer;
          queue.push_back(position);
        }
  }
}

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
    // The outside is what the border reaches; the flood's result does not
    // depend on the order it visits cells in.
    std::vector<std::int32_t> queue;
    seedBorder(*grid, queue);
    floodOutside(*grid, queue);
    std::vector<std::int32_t>().swap(queue);
    const std::int32_t n = placeRecords(*grid, true);
    measureDistances(*grid);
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
    const std::int32_t n = placeRecords(*grid, false);
    fc_run_control::setStageFraction(1.0);
    return n;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.382355");
  }
}

}  // namespace fc_orto_mesh

#pragma once
// The steps the grid fills share: while a fill runs, a grid's index map holds
// a classification of each cell (kUnset, kSurface, kOutside, or a fill's own
// negative states); the outside is flooded from the grid's border across
// face neighbours, records are placed for the cut cells and then for the
// inside ones, and each record learns its distance in cell layers from the
// nearest cut cell. Used by the spatial hash's fill and the frame grid's.
//
//   std::fill(grid.indexMap.begin(), grid.indexMap.end(), grid_fill::kUnset);
//   ... mark the cut cells kSurface ...
//   grid_fill::floodOutside(grid);
//   const auto placed = grid_fill::placeRecords(grid, cutClass, true);
//   grid_fill::measureLayers(grid);

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "volume/grid/orto_mesh.h"

namespace fc_orto_mesh::grid_fill {

// Index map entries while a fill runs.
constexpr std::int32_t kUnset = -1;    // not classified; after the flood: inside
constexpr std::int32_t kSurface = -2;  // cut by the surface
constexpr std::int32_t kOutside = -3;  // reached from the border

inline std::int64_t linear(const Ijk& n, std::int32_t i, std::int32_t j, std::int32_t k) {
  return (std::int64_t(i) * n[1] + j) * n[2] + k;
}

// The grid's end layers on every axis, then every kUnset cell reached from
// them across face neighbours: kOutside. What the flood can't reach is
// enclosed by the cut cells; its result does not depend on the visiting order.
// The queue holds only the front of the flood (the cells handled are dropped
// from it as it goes), a shell about as large as the grid's faces: a grid of
// a billion cells around a thin part, nearly all outside, would otherwise
// hold a queue twice the size of its index map.
template <class Grid> void floodOutside(Grid& grid) {
  const Ijk n = grid.cells.hi;
  // Cell indices fit 32 bits: a grid counts its cells in an int32.
  std::vector<std::uint32_t> queue;
  std::size_t head = 0;
  const auto reach = [&](std::int64_t index) {
    std::int32_t& entry = grid.indexMap[std::size_t(index)];
    if (entry != kUnset) return;
    entry = kOutside;
    queue.push_back(std::uint32_t(index));
  };
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    for (std::int32_t end : {0, n[a] - 1}) {
      Ijk ijk;
      ijk[a] = end;
      for (ijk[b] = 0; ijk[b] < n[b]; ++ijk[b])
        for (ijk[c] = 0; ijk[c] < n[c]; ++ijk[c]) reach(linear(n, ijk[0], ijk[1], ijk[2]));
    }
  }
  const std::int64_t layer = std::int64_t(n[1]) * n[2];
  while (head < queue.size()) {
    if (head >= (std::size_t{1} << 16) && 2 * head >= queue.size()) {
      queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(head));
      head = 0;
    }
    const std::int64_t index = queue[head++];
    const Ijk at{std::int32_t(index / layer), std::int32_t((index / n[2]) % n[1]), std::int32_t(index % n[2])};
    for (int d = 0; d < 3; ++d)
      for (int step : {-1, 1}) {
        Ijk next = at;
        next[d] += step;
        if (next[d] < 0 || next[d] >= n[d]) continue;
        reach(linear(n, next[0], next[1], next[2]));
      }
  }
}

struct Placed {
  std::int32_t cut = 0;    // records of cut cells, placed first
  std::int32_t total = 0;  // all records placed
};

// Records for the kSurface cells with cutClass, then (withInside) for the
// kUnset cells as inside volume cells, each group in ascending linear index.
template <class Grid> Placed placeRecords(Grid& grid, std::uint16_t cutClass, bool withInside) {
  std::int32_t cut = 0, inside = 0;
  for (std::int32_t entry : grid.indexMap) {
    cut += entry == kSurface ? 1 : 0;
    inside += entry == kUnset ? 1 : 0;
  }
  const Placed placed{cut, cut + (withInside ? inside : 0)};
  grid.allocateRecords(placed.total);
  std::int32_t k = 0;
  for (std::int32_t index = 0; index < grid.cellCount; ++index)
    if (grid.indexMap[std::size_t(index)] == kSurface) grid.placeRecord(k++, index, cutClass);
  if (withInside)
    for (std::int32_t index = 0; index < grid.cellCount; ++index)
      if (grid.indexMap[std::size_t(index)] == kUnset)
        grid.placeRecord(k++, index, TOC_VOLUME_INTERSECTED | TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED);
  return placed;
}

// Distance 0 for the records of cut cells, then layer by layer over the 26
// neighbours that have records: the number of steps to the nearest cut cell
// (the same layers as sweeping distance by distance). Layers beyond the
// range of the field stay at its largest value.
template <class Grid> void measureLayers(Grid& grid) {
  const Ijk n = grid.cells.hi;
  std::vector<std::int32_t> queue;
  for (auto& record : grid.cellStore) {
    const bool cut = (record.classBits & TOC_SURFACE_INTERSECTED) != 0;
    record.distanceToSurface = cut ? 0 : -1;
    if (cut) queue.push_back(record.position);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const auto& record = grid.cellStore[std::size_t(queue[head])];
    const Ijk at = grid.cellIjk(record.cellIndex);
    const auto layer = static_cast<std::int16_t>(
        std::min<int>(record.distanceToSurface + 1, std::numeric_limits<std::int16_t>::max()));
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj)
        for (int dk = -1; dk <= 1; ++dk) {
          const Ijk next{at[0] + di, at[1] + dj, at[2] + dk};
          if (next == at || !grid.containsCell(next)) continue;
          const std::int32_t position = grid.indexMap[std::size_t(linear(n, next[0], next[1], next[2]))];
          if (position < 0) continue;
          auto& neighbour = grid.cellStore[std::size_t(position)];
          if (neighbour.distanceToSurface >= 0) continue;
          neighbour.distanceToSurface = layer;
          queue.push_back(position);
        }
  }
}

}  // namespace fc_orto_mesh::grid_fill

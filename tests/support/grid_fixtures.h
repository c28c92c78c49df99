#pragma once
// Hand-made ortho grids for the tests of the grids and of their dumps.
// Header-only: the grids sit above the layer the support library is built
// in, so each test program compiles these against its own layer's view.

#include <cstdint>

#include "surface/topology/atom.h"
#include "volume/orto_mesh.h"

namespace fixtures {

// Gives every cell of a freshly built grid a record, in linear order, with
// the class bits.
template <class Unit> void recordEveryCell(OrtoMesh<R3, Unit>& grid, std::uint16_t classBits) {
  grid.allocateRecords(grid.cellCount);
  for (std::int32_t index = 0; index < grid.cellCount; ++index) grid.placeRecord(index, index, classBits);
}

// A volume atom at p owned by the cell and appended to its list (what the
// volume atom creation does, without sizing the link table).
inline atom<R3>* volumeAtom(tripoleocell<R3>& cell, const R3& p) {
  auto* a = new atom<R3>;
  a->position.point = p;
  a->position.owner = &cell;
  a->position.location = LOCATION_IN_GRID_CELL << 5;
  a->position.ownerKind = OWNER_GRID_CELL;
  a->position.spaceKind = SPACE_VOLUME;
  a->frame = cell.unit.frame;
  cell.addAtom(a);
  return a;
}

}  // namespace fixtures

#pragma once
// The frame field of a regular grid of cubes laid through a volume, seen from
// below the volume layer; and its propagation from the cells near the
// surface, whose frames the volume mesher sets and locks, to every other cell.
//
// The grid itself (TripoleOrtoMesh, volume/grid/orto_mesh.h) lives in the volume
// layer, which the frames and the sizing must not include. It hands them a
// FrameGridView instead: a plain table of its stored cells in store order,
// each with its indices, centre, frame and atom list, and a lookup of the
// stored cell at an index triple through the grid's own index map. The view
// points into the grid: it stays valid while the grid keeps its records (no
// refill, no clear) and is rebuilt cheaply when needed.
//
//   FrameGridView view = grid->frameView();
//   fc_tripole::defineOrtoMeshTripoles(view);  // frames of the interior cells
//   fc_lsize::setGridCellSizes(view, h);
//
// The propagation goes front by front: each cell takes the distance-weighted
// average of the full frames among its 26 neighbours (face neighbours 1, edge
// neighbours 1/sqrt 2, corner neighbours 1/sqrt 3). Cells are visited in the
// eight parity classes of their indices, (i mod 2, j mod 2, k mod 2) read as
// a binary number, classes 0 to 7 in turn; two cells of a class are never
// neighbours, so a class updates its frames in place without the order within
// it mattering, and later classes already see the new frames. A cell keeps
// its frame when the average lies within 3 degrees of it, which lets the
// repeated cycles settle.

#include <array>
#include <cstdint>
#include <vector>

#include "core/math.h"
#include "surface/topology/atom.h"
#include "surface/topology/tripole.h"

// One stored cell of a frame grid.
struct FrameGridCell {
  std::array<std::int32_t, 3> ijk{};   // cell indices
  R3 centre{};                         // the centre of the cell's box
  tripole<R3>* frame = nullptr;        // the cell's volume frame
  std::vector<atom<R3>*>* atoms = nullptr;  // the volume atoms the cell owns, in insertion order
};

// The stored cells of a frame grid and the lookup by indices; see the top.
struct FrameGridView {
  bool valid = false;                     // the grid is built; an invalid view has no cells
  std::array<std::int32_t, 3> lo{};       // first cell index per axis
  std::array<std::int32_t, 3> hi{};       // one past the last
  double h = 0.0;                         // cell edge
  const std::int32_t* indexMap = nullptr; // per linear index (third index fastest): position or -1
  std::vector<FrameGridCell> cells;       // stored cells, store order

  // Cells along an axis (0 for an invalid view).
  std::int32_t extent(int axis) const { return valid ? hi[axis] - lo[axis] : 0; }
  // The number of linear cell indices (stored or not).
  std::int64_t linearCount() const {
    return valid ? std::int64_t(extent(0)) * extent(1) * extent(2) : 0;
  }
  // The position of the stored cell at the indices; -1 for none, or for
  // indices outside the range.
  std::int32_t find(std::int32_t i, std::int32_t j, std::int32_t k) const {
    if (!valid || i < lo[0] || i >= hi[0] || j < lo[1] || j >= hi[1] || k < lo[2] || k >= hi[2]) return -1;
    const std::int64_t index =
        (std::int64_t(i - lo[0]) * extent(1) + (j - lo[1])) * std::int64_t(extent(2)) + (k - lo[2]);
    const std::int32_t position = indexMap[index];
    return position >= 0 && std::size_t(position) < cells.size() ? position : -1;
  }
};

namespace fc_tripole {

// The states of the cells while a propagation runs, kept in the frames'
// propagationState field (reset at the start of every propagation).
enum CellState : int {
  CELL_SOURCE = 0,     // a locked frame: read, never averaged
  CELL_FAILED = 1,     // its average failed in this cycle (cycles after the first)
  CELL_UNDEFINED = 2,  // waits for a defined neighbour
  CELL_CANDIDATE = 3,  // to be averaged in the next pass
  CELL_DEFINED = 4,    // averaged in this cycle
};

// Fills the frames of the grid's unlocked cells from its locked ones: a
// propagation in mode 2 with weight spreading for (largest extent / 2 + 3)
// cycles, then three smoothing cycles in mode 1 without it. The number of
// cell frames the smoothing set; 0 when no cell is locked (nothing changes).
std::int64_t defineOrtoMeshTripoles(FrameGridView& grid);

// One propagation of at least two cycles (mode and averageWeight as for
// fc_tripole::averageTripoles). Cycle 0 is a wavefront from the locked cells,
// one layer of neighbours per pass, a cell that fails waiting for another
// neighbour; cycle 1 averages every unlocked cell once more; each later
// cycle re-averages the cells that changed in the one before, and their
// neighbours as they change. Stops after a cycle that changed nothing, and
// when the run is interrupted (polled before every pass; the field is then
// left half done). The number of successful cell averages, 0 when none ever
// succeeded.
std::int64_t propagateOrtoMeshTripoles(int mode, bool averageWeight, FrameGridView& grid, int cycles);

// Averages the full frames of the stored neighbours of the cell at position
// cell (and its own frame with weight 1 when includeSelf and it is full)
// into its frame, not forced, with the weight spreading asked for. False,
// frame unchanged, for a locked cell, a frame not of the volume type, a cell
// without a full neighbour, or an average the frame already lies within 3
// degrees of.
bool averageNeighbourCellTripoles(int mode, bool averageWeight, FrameGridView& grid, std::int32_t cell,
                                  bool includeSelf);

}  // namespace fc_tripole

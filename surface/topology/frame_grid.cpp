#include "surface/topology/frame_grid.h"

#include <algorithm>
#include <span>

#include "services/out_log.h"
#include "services/run_control.h"
#include "surface/topology/frame_averaging.h"

namespace fc_tripole {

namespace {

// Distance weights by the number of indices a neighbour differs in.
constexpr double kDistanceWeight[4] = {0.0, 1.0, 1.0 / 1.4142135623730951, 1.0 / 1.7320508075688772};

int parityClass(const FrameGridCell& cell) {
  return ((cell.ijk[0] & 1) << 2) | ((cell.ijk[1] & 1) << 1) | (cell.ijk[2] & 1);
}

bool isLocked(const tripole<R3>& frame) { return (frame.flags & TRIPOLE_LOCKED) != 0; }
bool isFull(const tripole<R3>& frame) { return (frame.flags & TRIPOLE_FULL_FRAME) != 0; }

int& stateOf(FrameGridView& grid, std::int32_t position) {
  return grid.cells[std::size_t(position)].frame->propagationState;
}

// Calls visit(position) for each stored neighbour of the cell, in index
// order: i, then j, then k, each from -1 to +1.
template <class Visit> void forEachNeighbour(const FrameGridView& grid, const FrameGridCell& cell, Visit&& visit) {
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj)
      for (int dk = -1; dk <= 1; ++dk) {
        if (di == 0 && dj == 0 && dk == 0) continue;
        const std::int32_t q = grid.find(cell.ijk[0] + di, cell.ijk[1] + dj, cell.ijk[2] + dk);
        if (q >= 0) visit(q, (di != 0) + (dj != 0) + (dk != 0));
      }
}

// The work of one propagation: the candidates of the next pass by parity
// class, and the cells that changed or failed in the running pass and cycle.
struct Propagation {
  FrameGridView& grid;
  int mode;
  bool averageWeight;
  std::vector<std::int32_t> candidates[8];
  std::vector<std::int32_t> definedInPass, failedInPass, definedInCycle, failedInCycle;

  void makeCandidate(std::int32_t q) {
    stateOf(grid, q) = CELL_CANDIDATE;
    candidates[parityClass(grid.cells[std::size_t(q)])].push_back(q);
  }

  bool hasDefinedNeighbour(std::int32_t q) {
    bool found = false;
    forEachNeighbour(grid, grid.cells[std::size_t(q)], [&](std::int32_t r, int) {
      found = found || stateOf(grid, r) == CELL_DEFINED;
    });
    return found;
  }

  // Every cell undefined; the locked ones sources, their unlocked neighbours candidates.
  void start() {
    for (auto& list : candidates) list.clear();
    for (FrameGridCell& cell : grid.cells) cell.frame->propagationState = CELL_UNDEFINED;
    for (std::size_t p = 0; p < grid.cells.size(); ++p)
      if (isLocked(*grid.cells[p].frame)) grid.cells[p].frame->propagationState = CELL_SOURCE;
    for (FrameGridCell& cell : grid.cells) {
      if (!isLocked(*cell.frame)) continue;
      forEachNeighbour(grid, cell, [&](std::int32_t q, int) {
        if (!isLocked(*grid.cells[std::size_t(q)].frame) && stateOf(grid, q) != CELL_CANDIDATE) makeCandidate(q);
      });
    }
  }

  // Averages the candidates, classes 0 to 7 in turn; the number defined.
  std::int64_t pass(int cycle) {
    definedInPass.clear();
    failedInPass.clear();
    std::vector<std::int32_t> work;
    for (auto& list : candidates) {
      work.swap(list);
      list.clear();
      for (std::int32_t q : work) {
        if (stateOf(grid, q) != CELL_CANDIDATE) continue;
        const bool self = isFull(*grid.cells[std::size_t(q)].frame);
        if (averageNeighbourCellTripoles(mode, averageWeight, grid, q, self)) {
          stateOf(grid, q) = CELL_DEFINED;
          definedInPass.push_back(q);
        } else {
          stateOf(grid, q) = cycle >= 1 ? CELL_FAILED : CELL_UNDEFINED;
          failedInPass.push_back(q);
        }
      }
      work.clear();
    }
    definedInCycle.insert(definedInCycle.end(), definedInPass.begin(), definedInPass.end());
    if (cycle >= 1) failedInCycle.insert(failedInCycle.end(), failedInPass.begin(), failedInPass.end());
    return std::int64_t(definedInPass.size());
  }

  // Every undefined cell with a defined neighbour becomes a candidate. Such
  // a cell is a neighbour of a cell defined in this pass or, when its own
  // average failed in this pass, may see one defined earlier: nothing else
  // can have become undefined beside a defined cell since the last promotion.
  std::int64_t promote() {
    std::int64_t promoted = 0;
    for (std::int32_t q : definedInPass)
      forEachNeighbour(grid, grid.cells[std::size_t(q)], [&](std::int32_t r, int) {
        if (stateOf(grid, r) == CELL_UNDEFINED) {
          makeCandidate(r);
          ++promoted;
        }
      });
    for (std::int32_t q : failedInPass)
      if (stateOf(grid, q) == CELL_UNDEFINED && hasDefinedNeighbour(q)) {
        makeCandidate(q);
        ++promoted;
      }
    return promoted;
  }
};

}  // namespace

bool averageNeighbourCellTripoles(int mode, bool averageWeight, FrameGridView& grid, std::int32_t cell,
                                  bool includeSelf) {
  try {
    if (cell < 0 || std::size_t(cell) >= grid.cells.size()) fc_out_log::fail();
    const FrameGridCell& at = grid.cells[std::size_t(cell)];
    tripole<R3>& frame = *at.frame;
    if (isLocked(frame) || frame.type != TRIPOLE_VOLUME) return false;
    std::array<const tripole<R3>*, 27> frames;
    std::array<double, 27> weights;
    std::size_t n = 0;
    if (includeSelf && isFull(frame)) {
      frames[n] = &frame;
      weights[n++] = 1.0;
    }
    const std::size_t own = n;
    forEachNeighbour(grid, at, [&](std::int32_t q, int differing) {
      const tripole<R3>& other = *grid.cells[std::size_t(q)].frame;
      if (!isFull(other)) return;
      frames[n] = &other;
      weights[n++] = kDistanceWeight[differing];
    });
    if (n == own) return false;
    return averageTripoles(FrameList(frames.data(), n), mode, false, averageWeight, false, false, frame,
                           WeightList(weights.data(), n)) != 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11235052");
  }
}

std::int64_t propagateOrtoMeshTripoles(int mode, bool averageWeight, FrameGridView& grid, int cycles) {
  try {
    const int cycleCount = std::max(cycles, 2);
    std::int64_t total = 0;
    Propagation run{grid, mode, averageWeight, {}, {}, {}, {}, {}};
    run.start();
    for (int cycle = 0; cycle < cycleCount; ++cycle) {
      std::int64_t definedInCycle = 0;
      run.definedInCycle.clear();
      run.failedInCycle.clear();
      for (int p = 0;; ++p) {
        // A large grid takes long: the frames are of no use once the run is
        // interrupted, and the caller drops the grid.
        if (fc_run_control::isInterrupted()) return total;
        if (cycle == 1 && p == 0) {
          // The whole field is averaged once more.
          for (auto& list : run.candidates) list.clear();
          for (std::size_t q = 0; q < grid.cells.size(); ++q)
            if (grid.cells[q].frame->propagationState != CELL_SOURCE) run.makeCandidate(std::int32_t(q));
        }
        const std::int64_t defined = run.pass(cycle);
        definedInCycle += defined;
        total += defined;
        if (defined == 0) break;
        if (cycle == 1 && p == 0)
          for (std::int32_t q : run.failedInPass) stateOf(grid, q) = CELL_UNDEFINED;
        if (run.promote() == 0) break;
      }
      for (auto& list : run.candidates) list.clear();
      if (total == 0) return 0;
      if (definedInCycle == 0) return total;
      for (std::int32_t q : run.failedInCycle)
        if (stateOf(grid, q) == CELL_FAILED) stateOf(grid, q) = CELL_UNDEFINED;
      for (std::int32_t q : run.definedInCycle)
        if (stateOf(grid, q) == CELL_DEFINED) run.makeCandidate(q);
    }
    return total;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1175220");
  }
}

std::int64_t defineOrtoMeshTripoles(FrameGridView& grid) {
  try {
    const std::int32_t largest = std::max({grid.extent(0), grid.extent(1), grid.extent(2)});
    propagateOrtoMeshTripoles(2, true, grid, largest / 2 + 3);
    return propagateOrtoMeshTripoles(1, false, grid, 3);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1110920");
  }
}

}  // namespace fc_tripole

#pragma once
// Hand-made frame grids (FrameGridView, surface/topology/frame_grid.h) for
// the tests of the layers that see the volume frame grid only through its
// view. Header-only, like grid_fixtures.h: compiled against each test
// program's own layer.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "surface/topology/atom.h"
#include "surface/topology/frame_grid.h"

namespace fixtures {

// The records behind a view; the view points into them.
struct FrameGridFixture {
  std::vector<tripole<R3>> frames;
  std::vector<std::vector<atom<R3>*>> atoms;
  std::vector<std::int32_t> indexMap;
  FrameGridView view;

  FrameGridFixture() = default;
  FrameGridFixture(const FrameGridFixture&) = delete;
  FrameGridFixture& operator=(const FrameGridFixture&) = delete;
  ~FrameGridFixture() {
    for (auto& list : atoms)
      for (atom<R3>* a : list) delete a;
  }
  tripole<R3>& at(std::int32_t i, std::int32_t j, std::int32_t k) {
    return *view.cells[std::size_t(view.find(i, j, k))].frame;
  }
};

// An nx x ny x nz grid of cells of edge h from the origin, each stored with
// a fresh type-6 frame; stored in descending linear index when reversed (the
// store order must not matter to the lookups).
inline std::unique_ptr<FrameGridFixture> frameGrid(int nx, int ny, int nz, double h = 1.0, bool reversed = false) {
  auto grid = std::make_unique<FrameGridFixture>();
  const int count = nx * ny * nz;
  grid->frames.assign(std::size_t(count), tripole<R3>(TRIPOLE_VOLUME));
  grid->atoms.resize(std::size_t(count));
  grid->indexMap.assign(std::size_t(count), -1);
  FrameGridView& v = grid->view;
  v.valid = true;
  v.lo = {0, 0, 0};
  v.hi = {nx, ny, nz};
  v.h = h;
  v.indexMap = grid->indexMap.data();
  for (int p = 0; p < count; ++p) {
    const int index = reversed ? count - 1 - p : p;
    const std::int32_t i = index / (ny * nz), j = (index / nz) % ny, k = index % nz;
    grid->indexMap[std::size_t(index)] = p;
    FrameGridCell cell;
    cell.ijk = {i, j, k};
    cell.centre = R3{(i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h};
    cell.frame = &grid->frames[std::size_t(p)];
    cell.atoms = &grid->atoms[std::size_t(p)];
    v.cells.push_back(cell);
  }
  return grid;
}

// A locked, full volume frame turned by degrees about z, of the weight.
inline tripole<R3> volumeFrame(double degrees, double weight = 1.0, bool locked = true) {
  tripole<R3> frame(TRIPOLE_VOLUME);
  const double a = degrees * 3.14159265358979323846 / 180.0;
  frame.setFrame(R3{0, 0, 1}, R3{std::cos(a), std::sin(a), 0});
  frame.weight = weight;
  if (locked) frame.flags |= TRIPOLE_LOCKED;
  return frame;
}

// The turn about z (degrees in (-45, 45]) of the frame axis nearest the xy
// plane and x; NaN for a frame that is not full.
inline double turnAboutZ(const tripole<R3>& frame) {
  if ((frame.flags & TRIPOLE_FULL_FRAME) == 0) return std::nan("");
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (std::abs(frame.axes[i].z) < std::abs(frame.axes[best].z)) best = i;
  double degrees = std::atan2(frame.axes[best].y, frame.axes[best].x) * 180.0 / 3.14159265358979323846;
  while (degrees > 45.0) degrees -= 90.0;
  while (degrees <= -45.0) degrees += 90.0;
  return degrees;
}

}  // namespace fixtures

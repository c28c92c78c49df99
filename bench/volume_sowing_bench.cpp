// The frame-directed sowing of the volume (fc_mesh3::sowAtomsVolume) over a
// frame grid of n^3 unit cells whose volume frames lean 10 degrees off the
// axes, from boundary prototype atoms at the centres of the cells on the
// faces of the inner cube (0, 0, 0) - (n, n, n); the sowing fills the rest of
// the grid. n = 46 and 96: about 125k and 1M atoms.
//
// Reported: processor seconds of the thread, cold (first run in the process)
// and warm (the second), the atoms created, and the nanoseconds per atom.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>

#include "support/grid_fixtures.h"
#include "support/shape_fixtures.h"
#include "volume/interior/volume_sowing.h"

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

tripole<R3> leaningFrame() {
  const double a = 10.0 * 3.141592653589793 / 180.0;
  tripole<R3> frame(TRIPOLE_VOLUME);
  frame.setFrame(R3{std::cos(a), std::sin(a), 0}, R3{-std::sin(a), std::cos(a), 0});
  frame.size = 1.0f;
  return frame;
}

struct Result {
  double seconds = 0.0;
  std::uint64_t created = 0;
};

Result sowOnce(int n) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  const double side = double(n);
  TripoleOrtoMesh<R3>* grid = TripoleOrtoMesh<R3>::create(rect<R3>(R3{0, 0, 0}, R3{side, side, side}), 1.0);
  fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
  grid->storedCellCount = grid->cellCount;
  m.mesh->tripoleGrid = grid;
  const tripole<R3> frame = leaningFrame();
  for (tripoleocell<R3>& cell : grid->cellStore) {
    cell.unit.frame = frame;
    const R3 c = grid->unitCellCentre(cell);
    const auto onFace = [n](double v) { return v == 0.0 || v == double(n); };
    const auto within = [n](double v) { return v >= 0.0 && v <= double(n); };
    if (within(c.x) && within(c.y) && within(c.z) && (onFace(c.x) || onFace(c.y) || onFace(c.z))) {
      atom<R3>* a = fixtures::volumeAtom(cell, c, &frame);
      a->flags = ATOM_SIGNAL_BOUNDARY | ATOM_NODE_PROTOTYPE_BOUNDARY;
    }
  }
  SizingResult sizing;
  sizing.h = 1.0;
  sizing.volume = double(n) * n * n;
  int counter = 0;
  Result r;
  const double t0 = cpuSeconds();
  r.created = fc_mesh3::sowAtomsVolume(m.mesh.get(), &sizing, 0, nullptr, &counter);
  r.seconds = cpuSeconds() - t0;
  return r;
}

void BM_SowAtomsVolume(benchmark::State& state) {
  const int n = int(state.range(0));
  Result cold, warm;
  for (auto _ : state) {
    cold = sowOnce(n);
    warm = sowOnce(n);
  }
  state.counters["cold_s"] = cold.seconds;
  state.counters["warm_s"] = warm.seconds;
  state.counters["created"] = double(warm.created);
  state.counters["ns_per_atom"] = warm.created ? 1e9 * warm.seconds / double(warm.created) : 0.0;
}

BENCHMARK(BM_SowAtomsVolume)->Arg(46)->Arg(96)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// The volume frame grid: the frame propagation alone on an n^3 grid whose
// border cells hold locked frames turning slowly with their position (the
// cut cells of a box), n = 50, 100 and 200; and the whole fill
// (classification, cut-cell frames, propagation) over a block of n^3 unit
// cubes of six tetrahedra under cells of edge 0.5.
//
// Each run builds its grid afresh (the propagation rewrites every frame), so
// every iteration is cold; the counters give the cells, the successful cell
// averages of the spreading propagation and of the smoothing one, and the
// bytes per stored cell of the records and of the view.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/mesh.h"
#include "support/fixtures.h"
#include "support/frame_fixtures.h"
#include "support/frame_grid_fixtures.h"
#include "surface/topology/frame_grid.h"
#include "volume/interior/tripole_grid.h"

namespace {

void propagation(benchmark::State& state) {
  const int n = int(state.range(0));
  std::int64_t spread = 0, defined = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = fixtures::frameGrid(n, n, n);
    for (FrameGridCell& cell : grid->view.cells) {
      const auto& [i, j, k] = cell.ijk;
      if (i == 0 || j == 0 || k == 0 || i == n - 1 || j == n - 1 || k == n - 1)
        *cell.frame = fixtures::volumeFrame(30.0 * (i + 2 * j + 3 * k) / (6.0 * n));
    }
    state.ResumeTiming();
    // defineOrtoMeshTripoles, its two propagations counted apart.
    spread = fc_tripole::propagateOrtoMeshTripoles(2, true, grid->view, n / 2 + 3);
    defined = fc_tripole::propagateOrtoMeshTripoles(1, false, grid->view, 3);
    state.PauseTiming();
    grid.reset();
    state.ResumeTiming();
  }
  state.counters["cells"] = double(n) * n * n;
  state.counters["spread"] = double(spread);
  state.counters["smoothed"] = double(defined);
  state.counters["view_bytes_per_cell"] = double(sizeof(FrameGridCell));
}
BENCHMARK(propagation)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

void fill(benchmark::State& state) {
  const int n = int(state.range(0));
  fixtures::VolumeMesh block = fixtures::tetBlock(n);
  for (Node<R3>* node : block.nodes) {
    const double a = 0.3 * node->point.x / n;
    node->frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{std::cos(a), std::sin(a), 0}, 1.0f);
    node->frame.weight = 1.0;
  }
  std::int32_t stored = 0;
  for (auto _ : state) {
    std::unique_ptr<TripoleOrtoMesh<R3>> grid(fc_orto_mesh::defineVolumeTripoles(block.mesh.get(), 0.5));
    stored = grid ? grid->storedCellCount : 0;
  }
  state.counters["tetrahedra"] = 6.0 * n * n * n;
  state.counters["stored_cells"] = double(stored);
  state.counters["record_bytes_per_cell"] = double(sizeof(tripoleocell<R3>));
}
BENCHMARK(fill)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

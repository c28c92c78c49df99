// tet_orto end to end through the meshing request (input checks, sizing,
// the surface pipeline, then the volume stages) on generated closed
// surfaces: the unit sphere, the torus (R 1, r 0.3) and the unit box with its
// sharp edges kept (meshing_tech), each with both placements (0 cartesian,
// 1 hex_adaptive) at an h giving about 100k tetrahedra and at one giving
// about 1M (registered for the growth figure; slow), and the unit sphere
// scaled by 1e-3 at the 100k size, for the cost of the exact-tie paths.
//
// Building the input surface is not timed; each run is cold. Counters:
// seconds of the whole request, of the rest outside the volume stage timers
// (input checks, sizing, surface run, self-intersection count, Steiner and
// sliver removal, statistics) and of the timers 1 to 6 (spatial hash,
// constrained Delaunay mesh, frame grid, atom sowing, node insertion with its
// optimisation, hex conversion), tetrahedra, nodes, the nodes without a surface twin
// (interior and Steiner nodes; the Steiner count alone is in the request's
// statistics, printed with BENCH_MESSAGES set), the smallest
// dihedral angle and the cells under 10 and 12 degrees, the latter split by
// where they are (with a Steiner node, else at the boundary, else inside)
// (the volume checker,
// which also asks for a conforming result: `conforms` is 1 when it found no
// fault), and the peak resident memory per tetrahedron in bytes (the peak
// only grows: run one case alone for its own figure, e.g.
// --benchmark_filter='BM_TetOrto/0/1/').

#include <benchmark/benchmark.h>

#include <string>

#include "support/volume_check.h"
#include "volume_request.h"

namespace {

// One request: shape state.range(0), placement state.range(1), h in
// millionths of the shape's unit state.range(2); the shape scaled.
void meshOnce(benchmark::State& state, double scale) {
  const int shape = static_cast<int>(state.range(0));
  const char* placement = state.range(1) == 0 ? "cartesian" : "hex_adaptive";
  const double h = static_cast<double>(state.range(2)) / 1e6 * scale;
  bench_volume::ScopedShapeConfig config(shape);
  double seconds = 0.0, stages[7] = {};
  volume_check::Report r;
  double cells = 0.0, nodes = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh input = bench_volume::shapeOf(shape, scale);
    state.ResumeTiming();
    const bench_volume::Request run = bench_volume::request("tet_orto", placement, h, input);
    state.PauseTiming();
    seconds += run.seconds;
    for (int i = 1; i <= 6; ++i) stages[i] += run.stages[i];
    if (!run.done || run.volume == nullptr) {
      delete run.volume;
      state.SkipWithError(("request ended with status " + std::to_string(run.status)).c_str());
      break;
    }
    r = volume_check::check(*run.volume, *run.surface);
    cells = static_cast<double>(run.volume->cells->childCount());
    nodes = static_cast<double>(run.volume->nodes->childCount());
    delete run.volume;
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  double volumeSeconds = 0.0;
  for (int i = 1; i <= 6; ++i) volumeSeconds += stages[i];
  state.counters["seconds"] = seconds / runs;
  state.counters["surface_s"] = (seconds - volumeSeconds) / runs;
  for (int i = 1; i <= 6; ++i) state.counters["stage" + std::to_string(i) + "_s"] = stages[i] / runs;
  state.counters["tets"] = cells;
  state.counters["nodes"] = nodes;
  state.counters["nodes_off_surface"] = r.steinerNodes;
  state.counters["min_dihedral"] = r.minDihedralDegrees;
  state.counters["under10"] = r.cellsUnder10Degrees;
  state.counters["under12"] = r.cellsUnder12Degrees;
  state.counters["u12_steiner"] = r.under12AtSteiner;
  state.counters["u12_boundary"] = r.under12AtBoundary;
  state.counters["u12_inside"] = r.under12Inside;
  state.counters["conforms"] = r.faults.empty() ? 1.0 : 0.0;
  if (!r.faults.empty()) state.SetLabel(std::to_string(r.faults.size()) + " faults, first: " + r.faults.front());
  state.counters["peak_B_per_tet"] = cells > 0.0 ? bench_volume::peakBytes() / cells : 0.0;
}

void BM_TetOrto(benchmark::State& state) { meshOnce(state, 1.0); }
// h for about 100k and about 1M tetrahedra per shape and placement (the
// cartesian lattice makes about twice the cells of the sown field at one h).
BENCHMARK(BM_TetOrto)
    ->Args({0, 0, 75000})->Args({0, 1, 58500})
    ->Args({1, 0, 56000})->Args({1, 1, 44000})
    ->Args({2, 0, 46400})->Args({2, 1, 36300})
    ->Args({0, 0, 34800})->Args({0, 1, 27200})
    ->Args({1, 0, 26100})->Args({1, 1, 20400})
    ->Args({2, 0, 21500})->Args({2, 1, 16900})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// The unit sphere scaled by 1e-3 at the 100k size, h scaled alike.
void BM_TetOrtoSmallUnits(benchmark::State& state) { meshOnce(state, 1e-3); }
BENCHMARK(BM_TetOrtoSmallUnits)->Args({0, 0, 75000})->Args({0, 1, 58500})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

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
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/mesh.h"
#include "services/config.h"
#include "services/parset.h"
#include "services/sys.h"
#include "services/time.h"
#include "support/shape_fixtures.h"
#include "support/volume_check.h"
#include "surface/pipeline/meshing_request.h"

namespace {

using Clock = std::chrono::steady_clock;

double peakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
}

fixtures::SurfaceMesh shapeOf(int shape, double scale) {
  fixtures::SurfaceMesh m = shape == 0   ? fixtures::icosphere(1.0, 5)
                            : shape == 1 ? fixtures::torus(1.0, 0.3, 64, 192)
                                         : fixtures::box(R3{1, 1, 1}, 8, 8, 8, false);
  if (scale != 1.0)
    for (Node<R3>* n : m.nodes) n->point = R3{n->point.x * scale, n->point.y * scale, n->point.z * scale};
  return m;
}

// One request: shape state.range(0), placement state.range(1), h in
// millionths of the shape's unit state.range(2); the shape scaled.
void meshOnce(benchmark::State& state, double scale) {
  const int shape = static_cast<int>(state.range(0));
  const char* placement = state.range(1) == 0 ? "cartesian" : "hex_adaptive";
  const double h = static_cast<double>(state.range(2)) / 1e6 * scale;
  Config& config = fc_sys::sysEnv().configuration;
  const Config saved = config;
  config.setInt(1, "message_level", std::getenv("BENCH_MESSAGES") ? 1 : 0, false);
  if (shape == 2) config.applyPreset(true, 1, "meshing_tech", false);
  double seconds = 0.0, stages[7] = {};
  volume_check::Report r;
  double cells = 0.0, nodes = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh input = shapeOf(shape, scale);
    Parset params;
    params.setString("method", "tet_orto");
    params.setString("nodes_placement", placement);
    params.setDouble("h", h);
    Facet<R3>* surface = input.facet.get();
    Mesh* volume = nullptr;
    int status = 0;
    state.ResumeTiming();
    const auto start = Clock::now();
    const bool done = fc_mesh::meshingRequest(1, 0, params, false, &surface, &volume, &status, "");
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    for (int i = 1; i <= 6; ++i) stages[i] += meshingTimers[i].elapsedMs() / 1000.0;
    if (!done || volume == nullptr) {
      delete volume;
      state.SkipWithError(("request ended with status " + std::to_string(status)).c_str());
      break;
    }
    r = volume_check::check(*volume, *surface);
    cells = static_cast<double>(volume->cells->childCount());
    nodes = static_cast<double>(volume->nodes->childCount());
    delete volume;
    state.ResumeTiming();
  }
  config = saved;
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
  state.counters["peak_B_per_tet"] = cells > 0.0 ? peakBytes() / cells : 0.0;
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

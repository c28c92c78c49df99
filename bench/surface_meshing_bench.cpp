// tri_orto end to end: the meshing request (input checks, sizing, every
// stage of the surface pipeline, statistics) on generated closed surfaces.
//  - Sphere: the unit icosphere of 81,920 faces at h = 0.035, 0.011 and
//    0.0049 (predicted about 19.5k, 198k and 997k triangles).
//  - Torus (R 1, r 0.3), the unit cube under the meshing_tech preset (its
//    edges and corners kept), the thin plate 1 x 1 x 0.02 and the genus-2
//    block, each at one size.
// Building the input surface is not timed. Counters: seconds, output
// triangles, triangles per second, the process's peak resident memory (MB;
// it only grows, so the runs go from small to large), and the result's
// quality: minimum angle, share of triangles with an angle under 30 degrees,
// edge lengths over h (min, mean, max).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>

#include "core/mesh.h"
#include "services/config.h"
#include "services/parset.h"
#include "services/sys.h"
#include "support/mesh_report.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/meshing_request.h"

namespace {

using Clock = std::chrono::steady_clock;

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// One tri_orto request on the surface that make builds, with the preset
// (empty: the configuration as it is); the quality of its result.
void meshOnce(benchmark::State& state, const std::function<fixtures::SurfaceMesh()>& make, double h,
              const char* preset) {
  Config& config = fc_sys::sysEnv().configuration;
  const Config saved = config;
  config.setInt(1, "message_level", std::getenv("BENCH_MESSAGES") ? 1 : 0, false);
  if (preset[0] != '\0') config.applyPreset(true, 1, preset, false);
  double seconds = 0.0;
  mesh_report::MeshReport r;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh input = make();
    Parset params;
    params.setString("method", "tri_orto");
    params.setDouble("h", h);
    Facet<R3>* surface = input.facet.get();
    Mesh* volume = nullptr;
    int status = 0;
    state.ResumeTiming();
    const auto start = Clock::now();
    const bool done = fc_mesh::meshingRequest(1, 0, params, false, &surface, &volume, &status, "");
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    if (!done) state.SkipWithError(("request ended with status " + std::to_string(status)).c_str());
    r = mesh_report::report(*surface, h);
    state.ResumeTiming();
  }
  config = saved;
  const double runs = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / runs;
  state.counters["triangles"] = static_cast<double>(r.triangles);
  state.counters["triangles_per_s"] = static_cast<double>(r.triangles) * runs / seconds;
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["min_angle"] = r.minAngle;
  state.counters["share_under_30"] = r.shareUnder30;
  state.counters["edge_min_h"] = r.edgeMin;
  state.counters["edge_mean_h"] = r.edgeMean;
  state.counters["edge_max_h"] = r.edgeMax;
  state.counters["closed_manifold_oriented"] = (r.closed() && r.manifold() && r.oriented()) ? 1.0 : 0.0;
  state.counters["euler"] = r.euler;
}

// h in ten-thousandths.
double hOf(const benchmark::State& state) { return static_cast<double>(state.range(0)) / 10000.0; }

void BM_Sphere(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::icosphere(1.0, 6); }, hOf(state), "");
}
BENCHMARK(BM_Sphere)->Arg(350)->Arg(110)->Arg(49)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Torus(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::torus(1.0, 0.3, 64, 192); }, hOf(state), "");
}
BENCHMARK(BM_Torus)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CubeTech(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::box(R3{1, 1, 1}, 8, 8, 8, false); }, hOf(state), "meshing_tech");
}
BENCHMARK(BM_CubeTech)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThinPlate(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::box(R3{1, 1, 0.02}, 20, 20, 1, false); }, hOf(state), "");
}
BENCHMARK(BM_ThinPlate)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Genus2(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::genus2Block(4); }, hOf(state), "");
}
BENCHMARK(BM_Genus2)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Whole meshing requests on solids far thinner than the size asked, where
// loops that repeat until nothing changes are most tempted not to settle: a
// flat ring 1e-4 thick, a cone 600 times longer than its base radius and a
// sheet 1e-9 thick, each with the four methods under both presets at h 0.05
// and 0.1; and the volume methods on a cone of 8 sides 1,200 times longer
// than its base radius, turned off the axes, whose constrained passes put in
// hundreds of Steiner points beside thousands of long cells. A run may end
// as a refusal (the counter "done" is then 0): what is measured is that it
// ends, and how soon.
//
//   build/release/bench/thin_shapes_bench --benchmark_filter=Ring
//   BENCH_MESSAGES=1 build/release/bench/thin_shapes_bench   (the runs' own messages)

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "volume_request.h"

namespace {

const char* const kMethods[] = {"tri_orto", "quad", "tet_orto", "hex"};
const char* const kPresets[] = {"meshing_zol", "meshing_tech"};

// range(0): the method (0 to 3); range(1): the preset (0 zol, 1 tech);
// range(2): h in thousandths.
void meshThin(benchmark::State& state, const std::function<fixtures::SurfaceMesh()>& make) {
  Config& config = fc_sys::sysEnv().configuration;
  const Config saved = config;
  config.setInt(1, "message_level", std::getenv("BENCH_MESSAGES") ? 1 : 0, false);
  config.applyPreset(true, 1, kPresets[state.range(1)], false);
  const char* const method = kMethods[state.range(0)];
  const double h = static_cast<double>(state.range(2)) / 1000.0;
  double seconds = 0.0, elements = 0.0, done = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh input = make();
    state.ResumeTiming();
    const bench_volume::Request r = bench_volume::request(method, "", h, input);
    seconds += r.seconds;
    state.PauseTiming();
    done = r.done ? 1.0 : 0.0;
    elements = 0.0;
    if (r.done && r.volume != nullptr) elements = static_cast<double>(r.volume->cells->childCount());
    if (r.done && r.volume == nullptr && r.surface != nullptr)
      elements = static_cast<double>(r.surface->faces->childCount());
    delete r.volume;
    state.ResumeTiming();
  }
  config = saved;
  const double runs = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / runs;
  state.counters["done"] = done;
  state.counters["elements"] = elements;
  state.counters["peak_MB"] = bench_volume::peakBytes() / 1048576.0;
  state.SetLabel(std::string(method) + " " + kPresets[state.range(1)]);
}

void allRuns(benchmark::internal::Benchmark* b) {
  for (int method = 0; method < 4; ++method)
    for (int preset = 0; preset < 2; ++preset)
      for (const int h : {50, 100}) b->Args({method, preset, h});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}

void BM_Ring(benchmark::State& state) {
  meshThin(state, [] { return fixtures::flatRing(0.45, 0.5, 1e-4, 48); });
}
BENCHMARK(BM_Ring)->Apply(allRuns);

void BM_Cone(benchmark::State& state) {
  meshThin(state, [] { return fixtures::cone(1.0 / 600.0, 1.0, 12); });
}
BENCHMARK(BM_Cone)->Apply(allRuns);

// The volume methods under both presets at h 0.05.
void volumeRuns(benchmark::internal::Benchmark* b) {
  for (int method = 2; method < 4; ++method)
    for (int preset = 0; preset < 2; ++preset) b->Args({method, preset, 50});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}

// The points turned by 37 degrees about the axis (1, 2, 3).
fixtures::SurfaceMesh turned(fixtures::SurfaceMesh m) {
  const double n = std::sqrt(14.0), k[3] = {1.0 / n, 2.0 / n, 3.0 / n};
  const double c = std::cos(37.0 * 3.141592653589793 / 180.0), s = std::sin(37.0 * 3.141592653589793 / 180.0);
  for (DE* child : *m.facet->nodes->children()) {
    R3& p = static_cast<Node<R3>*>(child)->point;
    const double x[3] = {p.x, p.y, p.z};
    const double along = k[0] * x[0] + k[1] * x[1] + k[2] * x[2];
    const double across[3] = {k[1] * x[2] - k[2] * x[1], k[2] * x[0] - k[0] * x[2], k[0] * x[1] - k[1] * x[0]};
    double y[3];
    for (int i = 0; i < 3; ++i) y[i] = x[i] * c + across[i] * s + k[i] * along * (1.0 - c);
    p = R3{y[0], y[1], y[2]};
  }
  return m;
}

void BM_NeedleCone(benchmark::State& state) {
  meshThin(state, [] { return turned(fixtures::cone(1.0 / 1200.0, 1.0, 8)); });
}
BENCHMARK(BM_NeedleCone)->Apply(volumeRuns);

void BM_Sheet(benchmark::State& state) {
  meshThin(state, [] { return fixtures::box(R3{1, 1, 1e-9}, 1, 1, 1, false); });
}
BENCHMARK(BM_Sheet)->Apply(allRuns);

}  // namespace

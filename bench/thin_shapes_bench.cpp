// Whole meshing requests on solids far thinner than the size asked, where
// loops that repeat until nothing changes are most tempted not to settle: a
// flat ring 1e-4 thick, a cone 600 times longer than its base radius and a
// sheet 1e-9 thick, each with the four methods under both presets at h 0.05
// and 0.1. A run may end as a refusal (the counter "done" is then 0): what
// is measured is that it ends, and how soon.
//
//   build/release/bench/thin_shapes_bench --benchmark_filter=Ring
//   BENCH_MESSAGES=1 build/release/bench/thin_shapes_bench   (the runs' own messages)

#include <benchmark/benchmark.h>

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

void BM_Sheet(benchmark::State& state) {
  meshThin(state, [] { return fixtures::box(R3{1, 1, 1e-9}, 1, 1, 1, false); });
}
BENCHMARK(BM_Sheet)->Apply(allRuns);

}  // namespace

// The crossing guard's measure of where a surface comes within reach of
// itself (fc_tpl2::crossing::nearRegion), at reaches about the faces' size:
// the 327,680-face icosphere, and a bar 64 long and 1 wide whose cells run
// in long rows along its first axis (a hash of the cells' keys that leaves
// out that index piles each row into one run of slots). Each is measured
// twice: cold, then warm. Counters give nanoseconds per face, and whether
// the region came out empty (it does for both).
//
//   build/release/bench/crossing_guard_bench

#include <benchmark/benchmark.h>

#include <chrono>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/shape_fixtures.h"
#include "surface/topology/crossing_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

fixtures::SurfaceMesh& sphere() {
  static fixtures::SurfaceMesh mesh = fixtures::icosphere(1.0, 7);
  return mesh;
}

fixtures::SurfaceMesh& bar() {
  static fixtures::SurfaceMesh mesh = fixtures::box(R3{64.0, 1.0, 1.0}, 1024, 16, 16, false);
  return mesh;
}

// range(0): 0 the sphere, 1 the bar.
void BM_NearRegion(benchmark::State& state) {
  Facet<R3>& facet = state.range(0) == 0 ? *sphere().facet : *bar().facet;
  // About the length of the faces' edges.
  const double reach = state.range(0) == 0 ? 0.01 : 0.0625;
  for (auto _ : state) {
    const auto start = Clock::now();
    const fc_tpl2::crossing::NearRegion region = fc_tpl2::crossing::nearRegion(facet, reach);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.counters["ns_per_face"] = ns / double(facet.faces->childCount());
    state.counters["faces"] = double(facet.faces->childCount());
    state.counters["empty"] = region.isEmpty() ? 1.0 : 0.0;
  }
  state.SetLabel(state.range(0) == 0 ? "sphere" : "bar");
}
BENCHMARK(BM_NearRegion)->Name("NearRegionCold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NearRegion)->Name("NearRegionWarm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

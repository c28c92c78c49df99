// The crossing guard's measure of where a surface comes within reach of
// itself (fc_tpl2::crossing::nearRegion), at reaches about the faces' size:
// the 327,680-face icosphere, and a bar 64 long and 1 wide whose cells run
// in long rows along its first axis (a hash of the cells' keys that leaves
// out that index piles each row into one run of slots). Each is measured
// twice: cold, then warm. Counters give nanoseconds per face, and whether
// the region came out empty (it does for both).
//
// Then the watch's work per edit, on a wavy plate 0.005 thick whose faces
// are 0.02 wide (its two sides within reach of each other everywhere, so
// all of it is watched): a flip of every edge tested (fc_tpl2::flipEdge, mode 0,
// whose last test asks the guard), and every face refreshed in the tree.
// Counters give nanoseconds per edge or face and the faces the guard
// examined per edge.
//
//   build/release/bench/crossing_guard_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/shape_fixtures.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/edge_flips.h"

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

// Bent into waves, so that no flip keeps its pair in one plane (such a
// flip passes the guard without a look at the other faces).
fixtures::SurfaceMesh& plate() {
  static fixtures::SurfaceMesh mesh = [] {
    fixtures::SurfaceMesh m = fixtures::box(R3{4.0, 4.0, 0.005}, 200, 200, 1, false);
    for (DE* child : *m.facet->nodes->children()) {
      R3& p = static_cast<Node<R3>*>(child)->point;
      p.z += 0.1 * std::sin(3.0 * p.x) * std::sin(2.0 * p.y);
    }
    return m;
  }();
  return mesh;
}

std::vector<Face<R3>*> facesOf(Facet<R3>& facet) {
  std::vector<Face<R3>*> faces;
  for (DE* child : *facet.faces->children()) faces.push_back(static_cast<Face<R3>*>(child));
  return faces;
}

void BM_WatchedFlipTests(benchmark::State& state) {
  Facet<R3>& facet = *plate().facet;
  const std::vector<Face<R3>*> faces = facesOf(facet);
  fc_tpl2::crossing::Watch watch(facet, fc_tpl2::crossing::nearRegion(facet, 0.02));
  for (auto _ : state) {
    const std::uint64_t examined = fc_tpl2::crossing::examinedFaceCount();
    int passed = 0;
    const auto start = Clock::now();
    for (Face<R3>* f : faces)
      for (int e = 0; e < 3; ++e) passed += fc_tpl2::flipEdge(0, FLIP_NORMALS_ONLY, f, e, 0, nullptr, nullptr);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double edges = 3.0 * double(faces.size());
    state.counters["ns_per_edge"] = ns / edges;
    state.counters["examined_per_edge"] = double(fc_tpl2::crossing::examinedFaceCount() - examined) / edges;
    state.counters["passed"] = passed;
  }
}
BENCHMARK(BM_WatchedFlipTests)->Name("WatchedFlipTestsCold")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WatchedFlipTests)->Name("WatchedFlipTestsWarm")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WatchedRefresh(benchmark::State& state) {
  Facet<R3>& facet = *plate().facet;
  const std::vector<Face<R3>*> faces = facesOf(facet);
  fc_tpl2::crossing::Watch watch(facet, fc_tpl2::crossing::nearRegion(facet, 0.02));
  for (auto _ : state) {
    const auto start = Clock::now();
    for (Face<R3>* f : faces) fc_tpl2::crossing::refresh(f);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.counters["ns_per_face"] = ns / double(faces.size());
  }
}
BENCHMARK(BM_WatchedRefresh)->Name("WatchedRefreshCold")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WatchedRefresh)->Name("WatchedRefreshWarm")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

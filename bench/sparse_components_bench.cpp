// The region walks over a surface of many small closed pieces: 100,000
// tetrahedra (400,000 faces), each its own region. Seeding puts one atom
// into each piece (so each holds 1), then the sparse-component removal
// deletes every piece. Both walk each face a bounded number of times, so
// the cost per face stays flat however many regions there are. Counters:
// nanoseconds per face of each walk.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/frame_fixtures.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/mesh_atoms.h"

namespace {

using Clock = std::chrono::steady_clock;

fixtures::SurfaceMesh tetrahedra(int count) {
  std::vector<R3> points;
  std::vector<std::array<int, 3>> triangles;
  for (int t = 0; t < count; ++t) {
    const int n = 4 * t;
    const R3 at{3.0 * (t % 1000), 3.0 * (t / 1000), 0.0};
    for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}})
      points.push_back(R3{at.x + p.x, at.y + p.y, p.z});
    for (const auto& f : {std::array<int, 3>{n, n + 2, n + 1}, {n, n + 1, n + 3}, {n, n + 3, n + 2}, {n + 1, n + 2, n + 3}})
      triangles.push_back(f);
  }
  return fixtures::surfaceFrom(points, triangles);
}

void BM_RegionWalksOverManyPieces(benchmark::State& state) {
  constexpr int kPieces = 100000;
  double seedNs = 0.0, removeNs = 0.0;
  std::uint64_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh m = tetrahedra(kPieces);
    fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
    faces = m.facet->faces->childCount();
    state.ResumeTiming();
    auto start = Clock::now();
    benchmark::DoNotOptimize(fc_mesh_atoms::seedEmptyRegions(*m.facet));
    auto middle = Clock::now();
    benchmark::DoNotOptimize(fc_mesh::removeSparseComponents(*m.facet));
    auto end = Clock::now();
    seedNs += std::chrono::duration<double, std::nano>(middle - start).count();
    removeNs += std::chrono::duration<double, std::nano>(end - middle).count();
  }
  state.counters["faces"] = double(faces);
  state.counters["seed_ns_per_face"] = seedNs / double(state.iterations()) / double(faces);
  state.counters["remove_ns_per_face"] = removeNs / double(state.iterations()) / double(faces);
}
BENCHMARK(BM_RegionWalksOverManyPieces)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

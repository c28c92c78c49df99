// The located insertion's search on a thin wall: the points of a tube of
// radius 0.2 whose wall is 1e-4 thick (two rings of n points, 1e-4 apart
// radially, at each of n heights, ring after ring) inserted through
// fc_mesh3::insertPointInMesh (no hints, flags 4 as for surface nodes) into
// the box mesh of the unit cube, under a spatial hash of cells 0.25 wide (its
// buckets a sixteenth of the cube's side), every cell recorded and active.
//
// Two ways: "walk", the search as it runs (a walk from the node placed before
// to the cells at the point), and "hash", the same insertions with the walk's
// start forgotten before each, so that every search asks the hash's lists.
// The cells the Delaunay mesh leaves across the tube are long and thin; their
// boxes reach into the buckets along it, and the lists grow with n.
//
// Reported: points, seconds per point (ns_per_point), and per point the cells
// the walks examined and the handles the hash queries met (their lists'
// lengths): the work that grows with the mesh where the lists do.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/grid_fixtures.h"
#include "volume/grid/orto_mesh.h"
#include "volume/tet/point_insertion.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_ThinTube(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool hashOnly = state.range(1) != 0;
  const std::vector<R3> points = fixtures::thinTubePoints(n);
  const MarkFilter snap{MARK_FIXED, true};
  double seconds = 0.0;
  fc_mesh3::SearchCounters work;
  int failed = 0;
  for (auto _ : state) {
    std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.25);
    auto* hash = static_cast<HashOrtoMesh<R3>*>(mesh->grid);
    const fc_mesh3::SearchCounters before = fc_mesh3::searchCounters;
    de::notifyForwardingBlocked = false;
    const auto start = Clock::now();
    for (const R3& p : points) {
      if (hashOnly) hash->walkStart = DEHandle{};
      if (!fc_mesh3::insertPointInMesh(mesh.get(), p, nullptr, nullptr, nullptr, &snap, false, nullptr, nullptr,
                                       fc_mesh3::INSERT_SURFACE_NODE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr))
        ++failed;
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    de::notifyForwardingBlocked = true;
    const fc_mesh3::SearchCounters& after = fc_mesh3::searchCounters;
    work.walks = after.walks - before.walks;
    work.cellsWalked = after.cellsWalked - before.cellsWalked;
    work.queries = after.queries - before.queries;
    work.handlesTested = after.handlesTested - before.handlesTested;
  }
  const double count = double(points.size());
  state.SetLabel(hashOnly ? "hash" : "walk");
  state.counters["points"] = count;
  state.counters["failed"] = failed;
  state.counters["ns_per_point"] = 1e9 * seconds / count;
  state.counters["walks_per_point"] = double(work.walks) / count;
  state.counters["cells_walked_per_point"] = double(work.cellsWalked) / count;
  state.counters["queries_per_point"] = double(work.queries) / count;
  state.counters["handles_per_point"] = double(work.handlesTested) / count;
}
BENCHMARK(BM_ThinTube)
    ->ArgNames({"n", "hash_only"})
    ->Args({24, 0})
    ->Args({24, 1})
    ->Args({48, 0})
    ->Args({48, 1})
    ->Args({96, 0})
    ->Args({96, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

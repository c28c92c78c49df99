// The Delaunay kernel: points inserted one by one through
// fc_mesh3::insertPointInMesh (no hints, located through the spatial hash,
// forwarding open) into the box mesh of the unit cube.
//
// Point sets: random points in the cube (100k and 1M), and the points of a
// regular lattice in the cube, shuffled (about 100k). Flags 0 (plain
// Delaunay) and 6 (volume nodes: sweeps after a cavity that leaves a
// sliver at the new node and after an edge split). The hash has cells of
// eight times the mean point spacing (its buckets twice the spacing) and a
// record in every cell.
//
// Reported: points and tetrahedra per second, tetrahedra per point, bytes per
// tetrahedron (the node, edge and cell pools plus the hash), and the split of
// the time: location (hash queries, and the cells tested with the edges
// measured), cavity growth (seed, growth, star shape), cavity deletion
// (records and deleting the cells), cell creation (node and cells, their
// filing in the hash included) and hash upkeep (the hash's own timer less
// its queries: the notifications of new and deleted elements; the hash
// files new nodes and cells inside the second query after their making, so
// that filing counts under location); "other" is the rest (the sweeps,
// counters, the calls).
// Cold is the first run in the process (fresh pages); warm the best of the
// later runs (pages the process keeps). slow_small_scale is the time of the
// same random 100k points in the cube scaled by 2^-10 over that of the unit
// cube: every orientation determinant there falls below the near-zero
// threshold and takes the slow path.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "services/time.h"
#include "support/grid_fixtures.h"
#include "volume/grid/orto_mesh.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_cavity.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<R3> randomPoints(int n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<R3> points(static_cast<std::size_t>(n));
  for (R3& p : points) p = R3{u(random), u(random), u(random)};
  return points;
}

// The inner points of a lattice with k steps per side, shuffled.
std::vector<R3> latticePoints(int k, unsigned seed) {
  std::vector<R3> points;
  for (int x = 1; x < k; ++x)
    for (int y = 1; y < k; ++y)
      for (int z = 1; z < k; ++z) points.push_back(R3{double(x) / k, double(y) / k, double(z) / k});
  std::mt19937_64 random(seed);
  std::shuffle(points.begin(), points.end(), random);
  return points;
}

struct Run {
  double seconds = 0.0;
  double tets = 0.0;
  double bytes = 0.0;
  int failed = 0;
  fc_tpl3::InsertionPhases phases;
  double hashMs = 0.0;
};

Run insertAll(const std::vector<R3>& points, double scale, unsigned flags, bool timePhases) {
  const double spacing = scale / std::cbrt(double(points.size()));
  std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{scale, scale, scale}), 8 * spacing);
  const MarkFilter snap{MARK_FIXED, true};
  Run run;
  fc_tpl3::insertionPhases = timePhases ? &run.phases : nullptr;
  timerHash.reset();
  de::notifyForwardingBlocked = false;
  const auto start = Clock::now();
  for (const R3& q : points) {
    const R3 p{q.x * scale, q.y * scale, q.z * scale};
    if (!fc_mesh3::insertPointInMesh(mesh.get(), p, nullptr, nullptr, nullptr, &snap, false, nullptr, nullptr, flags,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
      ++run.failed;
  }
  run.seconds = secondsSince(start);
  de::notifyForwardingBlocked = true;
  fc_tpl3::insertionPhases = nullptr;
  run.hashMs = timerHash.elapsedMs();
  run.tets = double(mesh->cells->childCount());
  const auto poolBytes = [](const de_pool* pool, std::size_t slot) { return double(pool->capacity) * double(slot); };
  run.bytes = poolBytes(mesh->nodes, sizeof(Node<R3>)) + poolBytes(mesh->edges, sizeof(Edge)) +
              poolBytes(mesh->cells, sizeof(Cell)) + double(static_cast<HashOrtoMesh<R3>*>(mesh->grid)->byteCount());
  return run;
}

void report(benchmark::State& state, const std::vector<R3>& points, unsigned flags) {
  // Freed memory stays with the process (no block of the pools or the hash
  // goes back to the system), so that the runs after the first find their
  // pages mapped.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);
  Run cold, warm, timed;
  warm.seconds = 1e300;
  for (auto _ : state) {
    cold = insertAll(points, 1.0, flags, false);
    for (int round = 0; round < 2; ++round) {
      Run r = insertAll(points, 1.0, flags, false);
      if (r.seconds < warm.seconds) warm = r;
    }
    timed = insertAll(points, 1.0, flags, true);
  }
  const double n = double(points.size());
  state.counters["points"] = n;
  state.counters["failed"] = warm.failed;
  state.counters["s_cold"] = cold.seconds;
  state.counters["s_warm"] = warm.seconds;
  state.counters["points_per_s_cold"] = n / cold.seconds;
  state.counters["points_per_s_warm"] = n / warm.seconds;
  state.counters["tets_per_s_warm"] = warm.tets / warm.seconds;
  state.counters["tets_per_point"] = warm.tets / n;
  state.counters["bytes_per_tet"] = warm.bytes / warm.tets;
  // The split, as shares of the timed run (its clock readings included).
  const fc_tpl3::InsertionPhases& p = timed.phases;
  const double upkeep = std::max(0.0, timed.hashMs / 1000.0 - p.query);
  const double creation = std::max(0.0, p.creation - upkeep);
  const double total = timed.seconds;
  state.counters["share_location"] = (p.query + p.cellTests) / total;
  state.counters["share_location_query"] = p.query / total;
  state.counters["share_growth"] = p.growth / total;
  state.counters["share_deletion"] = p.deletion / total;
  state.counters["share_creation"] = creation / total;
  state.counters["share_hash_upkeep"] = upkeep / total;
  state.counters["share_other"] =
      std::max(0.0, total - p.query - p.cellTests - p.growth - p.deletion - p.creation) / total;
}

void BM_RandomPoints(benchmark::State& state) {
  const std::vector<R3> points = randomPoints(int(state.range(0)), 7);
  state.SetLabel(state.range(1) == 0 ? "random, flags 0" : "random, flags 6");
  report(state, points, unsigned(state.range(1)));
}
BENCHMARK(BM_RandomPoints)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 6})
    ->Args({1000000, 6})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_LatticePoints(benchmark::State& state) {
  const std::vector<R3> points = latticePoints(47, 7);  // 46^3 = 97,336 points
  state.SetLabel(state.range(0) == 0 ? "lattice, flags 0" : "lattice, flags 6");
  report(state, points, unsigned(state.range(0)));
}
BENCHMARK(BM_LatticePoints)->Arg(0)->Arg(6)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SmallScale(benchmark::State& state) {
  const std::vector<R3> points = randomPoints(100000, 7);
  double unit = 1e300, small = 1e300;
  for (auto _ : state)
    for (int round = 0; round < 2; ++round) {
      unit = std::min(unit, insertAll(points, 1.0, 0, false).seconds);
      small = std::min(small, insertAll(points, std::ldexp(1.0, -10), 0, false).seconds);
    }
  state.SetLabel("random 100k, cube of 1 and of 2^-10, flags 0");
  state.counters["s_unit"] = unit;
  state.counters["s_small"] = small;
  state.counters["slow_small_scale"] = small / unit;
}
BENCHMARK(BM_SmallScale)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

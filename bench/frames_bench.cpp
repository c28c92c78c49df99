// The two frame stages at a million faces: node frames against a bare
// curvature loop over the same nodes, and the smoothed field with its sweeps,
// updates and the share of node visits that were averaged. Surfaces: the
// closed box of 289 x 289 cells a side with its ridges and corners marked
// (1,002,252 faces), and the icosphere of 1,310,720 faces.
//
// Seconds are wall time of one stage call. The node frames are compared
// with the bare loop both cold (fresh frames, no stored normals, as the stage
// meets them in a run) and warm (frames the stage defined before); the
// smoothing reports its first call (table memory never used before) and its
// second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/geom_curvature.h"
#include "support/shape_fixtures.h"
#include "surface/topology/frame_smoothing.h"
#include "surface/topology/node_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Surface {
  fixtures::SurfaceMesh* meshPointer;
  double h;  // about the mean edge length
  fixtures::SurfaceMesh& mesh() const { return *meshPointer; }
};

fixtures::SurfaceMesh& markedBox() {
  static fixtures::SurfaceMesh box = fixtures::box(R3{289, 289, 289}, 289, 289, 289, true);
  return box;
}

fixtures::SurfaceMesh& bigSphere() {
  static fixtures::SurfaceMesh sphere = fixtures::icosphere(100.0, 8);
  return sphere;
}

// Radius 100 at level 8 has edges of about 0.45.
Surface surface(int which) { return which == 0 ? Surface{&markedBox(), 1.0} : Surface{&bigSphere(), 0.45}; }

const char* surfaceName(int which) { return which == 0 ? "marked box" : "icosphere"; }

void freshFrames(const Surface& s) {
  const tripole<R3> fresh;
  for (Node<R3>* n : s.mesh().nodes) n->frame.assign(fresh);
}

double bareCurvatureLoop(const Surface& s) {
  const auto start = Clock::now();
  for (Node<R3>* node : s.mesh().nodes) {
    R3 direction;
    double k[2], damped[2];
    benchmark::DoNotOptimize(fc_geom_curvature::curvatureAtNode(node, direction, k, damped));
  }
  return secondsSince(start);
}

double defineStage(const Surface& s) {
  const auto start = Clock::now();
  defineFacetNodesTripoles(*s.mesh().facet, s.h);
  return secondsSince(start);
}

// The stage against a bare curvatureAtNode loop over the same nodes,
// alternated three times; the best of each. Cold: both start from fresh
// frames. Warm: both run on frames the stage defined before (the bare loop
// then reads stored normals, the stage resets each frame and stores it anew).
void BM_DefineFacetNodesTripoles(benchmark::State& state) {
  const Surface s = surface(static_cast<int>(state.range(0)));
  state.SetLabel(surfaceName(static_cast<int>(state.range(0))));
  double bareCold = 1e300, stageCold = 1e300, bareWarm = 1e300, stageWarm = 1e300;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      freshFrames(s);
      bareCold = std::min(bareCold, bareCurvatureLoop(s));
      freshFrames(s);
      stageCold = std::min(stageCold, defineStage(s));
      bareWarm = std::min(bareWarm, bareCurvatureLoop(s));
      stageWarm = std::min(stageWarm, defineStage(s));
    }
  }
  const double n = double(s.mesh().nodes.size());
  state.counters["s_cold"] = stageCold;
  state.counters["s_warm"] = stageWarm;
  state.counters["bare_s_cold"] = bareCold;
  state.counters["bare_s_warm"] = bareWarm;
  state.counters["us_per_node_cold"] = 1e6 * stageCold / n;
  state.counters["bare_us_per_node_cold"] = 1e6 * bareCold / n;
  state.counters["ratio_cold"] = stageCold / bareCold;
  state.counters["ratio_warm"] = stageWarm / bareWarm;
}
BENCHMARK(BM_DefineFacetNodesTripoles)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// Entries of the smoother's neighbour table: per node, the corner after it in
// each face and the corner before it across an open edge.
std::uint64_t neighbourEntries(const Surface& s) {
  std::uint64_t entries = 0;
  for (const Node<R3>* n : s.mesh().nodes)
    for (const circular_connector* link = n->hub.next; link != &n->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_FACE) continue;
      const Face<R3>* face = static_cast<const Face<R3>*>(link->owner);
      entries += face->neighbours[(link->slot + 2) % 3].face == nullptr ? 2 : 1;
    }
  return entries;
}

// Iteration 1 runs on memory the process has not used for the table yet
// (cold); later iterations reuse the freed pages (warm). Each starts from the
// same defined field.
void BM_SmoothFacetNodeTripoles(benchmark::State& state) {
  const Surface s = surface(static_cast<int>(state.range(0)));
  state.SetLabel(surfaceName(static_cast<int>(state.range(0))));
  freshFrames(s);
  defineFacetNodesTripoles(*s.mesh().facet, s.h);
  std::vector<tripole<R3>> defined;
  defined.reserve(s.mesh().nodes.size());
  for (const Node<R3>* n : s.mesh().nodes) defined.push_back(n->frame);

  std::vector<double> seconds;
  fc_tripole::SweepCounts first, second;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < defined.size(); ++i) s.mesh().nodes[i]->frame.assign(defined[i]);
    first = second = fc_tripole::SweepCounts{};
    state.ResumeTiming();
    const auto start = Clock::now();
    smoothFacetNodeTripoles(*s.mesh().facet, &first, &second);
    seconds.push_back(secondsSince(start));
  }
  const double n = double(s.mesh().nodes.size());
  const double visits = double(first.visits + second.visits);
  const double evaluated = double(first.evaluated + second.evaluated);
  state.counters["s_cold"] = seconds.front();
  state.counters["s_warm"] = seconds.back();
  state.counters["sweeps_half1"] = first.sweeps;
  state.counters["sweeps_half2"] = second.sweeps;
  state.counters["updates_half1"] = double(first.updates);
  state.counters["updates_half2"] = double(second.updates);
  state.counters["evaluated_share"] = evaluated / visits;
  state.counters["ns_per_evaluated_visit"] = 1e9 * seconds.back() / evaluated;
  state.counters["ns_per_visit"] = 1e9 * seconds.back() / visits;
  // Frame pointer, list start and two stamps per node, 4 bytes per list
  // entry; the node-to-index table (4 bytes a slot, at most half full) lives
  // only while the lists are built.
  double slots = 16;
  while (slots < 2 * n) slots *= 2;
  state.counters["table_bytes_per_node"] = (28.0 * n + 4.0 * double(neighbourEntries(s))) / n;
  state.counters["build_bytes_per_node"] = 4.0 * slots / n;
}
BENCHMARK(BM_SmoothFacetNodeTripoles)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

// Whole meshing requests on solids far thinner than the size asked, where
// loops that repeat until nothing changes are most tempted not to settle: a
// flat ring 1e-4 thick, a cone 600 times longer than its base radius and a
// sheet 1e-9 thick, each with the four methods under both presets at h 0.05
// and 0.1; and the volume methods on a cone of 8 sides 1,200 times longer
// than its base radius, turned off the axes, whose constrained passes put in
// hundreds of Steiner points beside thousands of long cells. A run may end
// as a refusal (the counter "done" is then 0): what is measured is that it
// ends, and how soon. Beside them, the atom sowing alone on a slab 0.05 wide
// and 0.001 thick of 1 to 16 long at h 0.01, each side two triangles, with
// its nearest-atom searches through the index of sown atoms and, for the
// figure before it, over the faces' whole lists: its long faces hold a few
// hundred atoms per unit of length each.
//
//   build/release/bench/thin_shapes_bench --benchmark_filter=Ring
//   build/release/bench/thin_shapes_bench --benchmark_filter=SlabSowing
//   BENCH_MESSAGES=1 build/release/bench/thin_shapes_bench   (the runs' own messages)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "surface/pipeline/atom_sowing.h"
#include "surface/pipeline/feature_edges.h"
#include "surface/pipeline/sizing.h"
#include "surface/topology/frame_smoothing.h"
#include "surface/topology/node_frames.h"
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

// range(0): the slab's length; range(1): 1 through the index, 0 over the
// faces' whole lists. Counters: seconds and microseconds per atom of the
// sowing alone, atoms, and the atoms each search compared.
void BM_SlabSowing(benchmark::State& state) {
  Config& config = fc_sys::sysEnv().configuration;
  const Config saved = config;
  config.setInt(1, "message_level", 0, false);
  config.applyPreset(true, 1, "meshing_tech", false);
  const double length = static_cast<double>(state.range(0)), h = 0.01;
  SizingResult sizing;
  sizing.h = h;
  sizing.area = 2 * length * (0.05 + 0.001) + 2 * 0.05 * 0.001;
  const std::size_t savedLeast = fc_mesh::sowingIndexedFaceAtoms;
  fc_mesh::sowingIndexedFaceAtoms = state.range(1) ? fc_mesh::kIndexedFaceAtoms : static_cast<std::size_t>(-1);
  double seconds = 0.0, atoms = 0.0, perSearch = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh slab = fixtures::box(R3{length, 0.05, 0.001}, 1, 1, 1, false);
    fc_lsize::setNodeSizes(*slab.facet, h);
    ridgelinecont lines;
    fc_mesh_edgelines::findRefinedRidgeEdges(*slab.facet, lines, sizing, fc_mesh::TraceOutput{});
    defineFacetNodesTripoles(*slab.facet, h);
    smoothFacetNodeTripoles(*slab.facet);
    int counter = 0;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    fc_mesh::sowAtoms(*slab.facet, sizing, &lines, fc_mesh::TraceOutput{}, counter, nullptr);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    atoms = 0.0;
    for (const Face<R3>* f : slab.faces) atoms += static_cast<double>(f->atoms.size());
    const SownAtomIndex::Counts& c = fc_mesh::lastSowingSearches;
    perSearch = c.searches > 0 ? static_cast<double>(c.compared) / static_cast<double>(c.searches) : 0.0;
    state.ResumeTiming();
  }
  fc_mesh::sowingIndexedFaceAtoms = savedLeast;
  config = saved;
  const double runs = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / runs;
  state.counters["atoms"] = atoms;
  state.counters["us_per_atom"] = atoms > 0.0 ? 1e6 * seconds / runs / atoms : 0.0;
  state.counters["compared_per_search"] = perSearch;
  state.SetLabel(state.range(1) ? "indexed" : "whole lists");
}
BENCHMARK(BM_SlabSowing)
    ->ArgsProduct({{1, 2, 4, 8, 16}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// hex end to end through the meshing request (input checks, sizing, the
// quad-dominant surface, the volume stages, then the hex-dominant
// conversion) on the generated unit sphere, torus (R 1, r 0.3) and unit box
// with its sharp edges (meshing_tech), with the default placement
// (hex_adaptive), at an h giving about 100k tetrahedra and at one giving
// about 1M (registered for the growth figure; slow: run it alone, e.g.
// --benchmark_filter='BM_Hex/2/18600').
//
// Building the input surface and measuring the result are not timed. The
// 100k cases run three times: the first run is the cold figure, the mean of
// the others the warm one; the stage figures are those of the warm runs
// (of the only run when there is one). Counters: seconds cold and warm,
// seconds of the stages 1 to 5 together (spatial hash, constrained mesh,
// frame grid, atom sowing, node insertion) and of stage 6 (directive edges,
// the conversion and its conformity check) and their ratio; tetrahedra;
// elements by kind and the shares of the volume in hexahedra, prisms,
// pyramids and plain tetrahedra (in percent); the conformity counts c1 (face
// mismatches) and c2 (quadrilaterals facing two free tetrahedra); the
// supercells by kind whose corners fail validation or whose shape is not
// positive (invalid_kind: records of no known kind, shown when there are any),
// the hexahedra and prisms under their search's quality bound (0.3, 0.1),
// the worst shape by kind; the peak resident memory per tetrahedron in
// bytes (the peak only grows: run one case alone for its own figure).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "geometry/mesh_measure.h"
#include "geometry/mesh_quality.h"
#include "volume/hex/supercell.h"
#include "volume_request.h"

namespace {

struct HexFigures {
  ElementCounts counts;
  ElementVolumes volumes;
  double volume = 0.0;
  int mismatches = 0, nonConforming = 0;
  int invalid[4] = {};  // by kind
  int underBound = 0;
  double worst[4] = {1.0, 1.0, 1.0, 1.0};  // by kind; 1 when there is none
};

HexFigures measure(Mesh& mesh) {
  HexFigures f;
  fc_mesh_measure::countElementsByKind(mesh, &f.counts);
  f.volume = fc_mesh_measure::volumesByKind(mesh, &f.volumes);
  fc_mesh_quality::checkFacesConformity(mesh, &f.mismatches, &f.nonConforming);
  for (DE* child : *mesh.cells->children()) {
    const Cell* cell = static_cast<const Cell*>(child);
    const supercell* group = cell->supercell;
    if (group == nullptr || group->members[0] != cell) continue;
    double shape = 0.0;
    int kind = group->kind;
    const bool measured = fc_mesh_quality::shapeMeasure(*cell, true, shape, &kind);
    if (group->kind < 0 || group->kind > 3) {
      ++f.invalid[0];
      continue;
    }
    if (!fc_supercell::validate(group->kind, group->nodes, nullptr) || !measured || !(shape > 0.0))
      ++f.invalid[group->kind];
    if ((group->kind == SUPERCELL_HEX && shape < 0.3) || (group->kind == SUPERCELL_PRISM && shape < 0.1))
      ++f.underBound;
    f.worst[group->kind] = std::min(f.worst[group->kind], shape);
  }
  return f;
}

// One request: shape state.range(0), h in millionths state.range(1).
void BM_Hex(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const double h = static_cast<double>(state.range(1)) / 1e6;
  bench_volume::ScopedShapeConfig config(shape);
  double cold = 0.0, warm = 0.0, stagesCold[7] = {}, stagesWarm[7] = {};
  int runs = 0;
  HexFigures f;
  double tets = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh input = bench_volume::shapeOf(shape, 1.0);
    state.ResumeTiming();
    const bench_volume::Request run = bench_volume::request("hex", "hex_adaptive", h, input);
    state.PauseTiming();
    (runs == 0 ? cold : warm) += run.seconds;
    for (int i = 1; i <= 6; ++i) (runs == 0 ? stagesCold : stagesWarm)[i] += run.stages[i];
    ++runs;
    if (!run.done || run.volume == nullptr) {
      delete run.volume;
      state.SkipWithError(("request ended with status " + std::to_string(run.status)).c_str());
      break;
    }
    f = measure(*run.volume);
    tets = static_cast<double>(run.volume->cells->childCount());
    delete run.volume;
    state.ResumeTiming();
  }
  const double warmRuns = runs > 1 ? runs - 1 : 1;
  const double* stages = runs > 1 ? stagesWarm : stagesCold;
  double before = 0.0;
  for (int i = 1; i <= 5; ++i) before += stages[i] / warmRuns;
  const double conversion = stages[6] / warmRuns;
  state.counters["cold_s"] = cold;
  state.counters["warm_s"] = runs > 1 ? warm / warmRuns : cold;
  state.counters["stages1_5_s"] = before;
  state.counters["stage6_s"] = conversion;
  state.counters["stage6_ratio"] = before > 0.0 ? conversion / before : 0.0;
  state.counters["tets"] = tets;
  state.counters["hexes"] = f.counts.hexahedra;
  state.counters["prisms"] = f.counts.prisms;
  state.counters["pyramids"] = f.counts.pyramids;
  state.counters["free_tets"] = f.counts.tetrahedra;
  const double whole = f.volume != 0.0 ? f.volume : 1.0;
  state.counters["hex_vol_pct"] = 100.0 * f.volumes.hexahedra / whole;
  state.counters["prism_vol_pct"] = 100.0 * f.volumes.prisms / whole;
  state.counters["pyramid_vol_pct"] = 100.0 * f.volumes.pyramids / whole;
  state.counters["tet_vol_pct"] = 100.0 * f.volumes.tetrahedra / whole;
  state.counters["c1"] = f.mismatches;
  state.counters["c2"] = f.nonConforming;
  state.counters["invalid_hex"] = f.invalid[SUPERCELL_HEX];
  state.counters["invalid_prism"] = f.invalid[SUPERCELL_PRISM];
  state.counters["invalid_pyramid"] = f.invalid[SUPERCELL_PYRAMID];
  if (f.invalid[0] != 0) state.counters["invalid_kind"] = f.invalid[0];
  state.counters["under_bound"] = f.underBound;
  state.counters["worst_hex"] = f.worst[SUPERCELL_HEX];
  state.counters["worst_prism"] = f.worst[SUPERCELL_PRISM];
  state.counters["worst_pyramid"] = f.worst[SUPERCELL_PYRAMID];
  state.counters["peak_B_per_tet"] = tets > 0.0 ? bench_volume::peakBytes() / tets : 0.0;
}

// h for about 100k tetrahedra per shape (three runs), then for about 1M (one).
BENCHMARK(BM_Hex)
    ->Args({0, 71800})->Args({1, 50400})->Args({2, 39900})
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hex)
    ->Args({0, 33400})->Args({1, 23400})->Args({2, 18600})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

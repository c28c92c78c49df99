// The ridge stages at a million faces. The closed box of 289 x 289 cells a
// side (1,002,252 faces, its ridges not marked beforehand) under the
// meshing_tech settings (ridge_angle 36, minimal-size ratio 0.45, so the near
// filter runs), node sizes the box side / 100: markPeakNodes plus
// findRefinedRidgeEdges, then, after the node frames (not timed), the line
// curvatures, line node sizes, atom positions and line atoms. And the growth
// with the surface: the two stages on the icospheres of levels 7 and 8 with
// every edge a ridge (ridge_angle 0.01 degrees, below every facet angle) and
// every node a corner, node sizes the mean edge length; the time per face at
// level 8 against level 7.
//
// Seconds are wall time of one call on a fresh surface; on the icospheres
// the first run of a level (fresh pages) and the best of three after it.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/mesh_measure.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/feature_edges.h"
#include "surface/pipeline/peak_nodes.h"
#include "surface/pipeline/ridge_atoms.h"
#include "surface/topology/node_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Config& config() { return fc_sys::sysEnv().configuration; }

void setSizes(fixtures::SurfaceMesh& m, double h) {
  for (Node<R3>* n : m.nodes) n->frame.size = static_cast<float>(h);
}

struct StageRun {
  double seconds = 0.0;
  unsigned dropped = 0;
};

// markPeakNodes (at peak_angle) and findRefinedRidgeEdges, timed together.
StageRun peaksAndRidges(fixtures::SurfaceMesh& m, ridgelinecont& lines, double h, double ratio) {
  SizingResult sizing;
  sizing.h = h;
  sizing.hMinRatio = ratio;
  const auto start = Clock::now();
  fc_mesh_edgelines::markPeakNodes(*m.facet, -1.0);
  const unsigned dropped = fc_mesh_edgelines::findRefinedRidgeEdges(*m.facet, lines, sizing, fc_mesh::TraceOutput{});
  return StageRun{secondsSince(start), dropped};
}

void BM_RidgesMillionFaceBox(benchmark::State& state) {
  const Config saved = config();
  config().applyPreset(true, 1, "meshing_tech", false);
  const double side = 289.0;
  const double h = side / 100.0;
  const double ratio = config().getDouble("h_ratio_default", 1);
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh box = fixtures::box(R3{side, side, side}, 289, 289, 289, false);
    setSizes(box, h);
    ridgelinecont lines;
    state.ResumeTiming();
    const StageRun stages = peaksAndRidges(box, lines, h, ratio);
    state.PauseTiming();
    defineFacetNodesTripoles(*box.facet, h);
    state.ResumeTiming();
    const auto start = Clock::now();
    fc_mesh_edgelines::setLineCurvatures(lines, h);
    fc_mesh_edgelines::applyLineNodeSizes(lines);
    const int positions = lines.placeAtomPositions();
    const int atoms = fc_mesh_edgelines::createRidgeLineAtoms(lines);
    const double lineAtoms = secondsSince(start);
    state.PauseTiming();
    std::uint64_t positionCount = 0;
    for (const auto& line : lines.lines) positionCount += line->positions.size();
    state.counters["faces"] = double(box.faces.size());
    state.counters["s_peaks_and_ridges"] = stages.seconds;
    state.counters["s_line_atoms"] = lineAtoms;
    state.counters["lines"] = double(lines.lines.size());
    state.counters["dropped"] = stages.dropped;
    state.counters["positions"] = double(positionCount);
    state.counters["placed_result"] = positions;
    state.counters["atoms"] = atoms;
    state.counters["atoms_on_faces"] = double(fc_mesh_measure::countFaceAtoms(*box.facet, 0));
    state.ResumeTiming();
  }
  config() = saved;
}
BENCHMARK(BM_RidgesMillionFaceBox)->Unit(benchmark::kSecond)->Iterations(1);

double meanEdgeLength(const fixtures::SurfaceMesh& m) {
  double sum = 0.0;
  std::uint64_t count = 0;
  for (const Face<R3>* f : m.faces)
    for (int i = 0; i < 3; ++i) {
      sum += f->edgeLength(i);
      ++count;
    }
  return sum / double(count);
}

void BM_RidgesEveryEdgeIcosphere(benchmark::State& state) {
  const Config saved = config();
  config().applyPreset(true, 1, "meshing_tech", false);
  config().setDouble(1, "ridge_angle", 0.01, false);
  const double ratio = config().getDouble("h_ratio_default", 1);
  double nsPerFace[2] = {0, 0};
  // Freed memory stays with the process, so that every run after the first
  // of a level finds its pages mapped: the first touch of fresh pages costs
  // far more on this machine's virtualised memory than the stages themselves
  // and would favour whichever level ran after the larger one.
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  mallopt(M_MMAP_THRESHOLD, std::numeric_limits<int>::max());
  double cold[2] = {0, 0};
  for (auto _ : state) {
    // Per level a run on fresh pages, then the best of three on warm ones.
    double best[2] = {1e300, 1e300};
    for (int level : {7, 8})
      for (int round = 0; round < 4; ++round) {
        state.PauseTiming();
        fixtures::SurfaceMesh sphere = fixtures::icosphere(100.0, level);
        const double h = meanEdgeLength(sphere);
        setSizes(sphere, h);
        ridgelinecont lines;
        state.ResumeTiming();
        const StageRun stages = peaksAndRidges(sphere, lines, h, ratio);
        state.PauseTiming();
        const double faces = double(sphere.faces.size());
        const std::string at = "_level" + std::to_string(level);
        if (round == 0) {
          cold[level - 7] = stages.seconds;
          state.counters["s_cold" + at] = stages.seconds;
          state.ResumeTiming();
          continue;
        }
        best[level - 7] = std::min(best[level - 7], stages.seconds);
        nsPerFace[level - 7] = 1e9 * best[level - 7] / faces;
        state.counters["s" + at] = best[level - 7];
        state.counters["ns_per_face" + at] = nsPerFace[level - 7];
        state.counters["lines" + at] = double(lines.lines.size());
        state.counters["dropped" + at] = stages.dropped;
        state.ResumeTiming();
      }
  }
  state.counters["per_face_ratio_8_to_7"] = nsPerFace[1] / nsPerFace[0];
  state.counters["per_face_ratio_8_to_7_cold"] = 0.25 * cold[1] / cold[0];
  config() = saved;
}
BENCHMARK(BM_RidgesEveryEdgeIcosphere)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// Million-element workloads of the neighbourhood searches, the curvature
// estimate and the quality report. Counters give nanoseconds per node, per
// search or per cell.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/geom_curvature.h"
#include "geometry/mesh_quality.h"
#include "geometry/mesh_search2.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time in nanoseconds from start to now, read from the steady clock so wall-clock adjustments
// cannot skew the figure.
double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The icosphere of 20 * 4^8 = 1,310,720 faces, built once.
fixtures::SurfaceMesh& bigSphere() {
  // The static local is built on the first call only; each benchmark calls this before its loop,
  // so the build never falls inside a timed region.
  static fixtures::SurfaceMesh sphere = fixtures::icosphere(100.0, 8);
  return sphere;
}

// Estimates the mean edge from a sample: the first edge (corners 0 and 1) of every 97th face, e.g.
// 13,513 faces of the 1,310,720.
double meanEdgeLength(const fixtures::SurfaceMesh& m) {
  double sum = 0.0;
  int n = 0;
  for (std::size_t k = 0; k < m.faces.size(); k += 97) {
    const R3 a = m.faces[k]->cornerPoint(0), b = m.faces[k]->cornerPoint(1);
    sum += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    ++n;
  }
  return sum / n;
}

// Times one curvature estimate per node; total and nodes both accumulate over iterations, so
// ns_per_node stays correct for any iteration count.
void BM_CurvatureAtNodeSphere(benchmark::State& state) {
  fixtures::SurfaceMesh& sphere = bigSphere();
  double total = 0.0;
  std::size_t nodes = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (Node<R3>* node : sphere.nodes) {
      R3 direction;
      double k[2], damped[2];
      // DoNotOptimize keeps the result alive so the call cannot be optimised away.
      benchmark::DoNotOptimize(fc_geom_curvature::curvatureAtNode(node, direction, k, damped));
    }
    total += nanosecondsSince(start);
    nodes += sphere.nodes.size();
  }
  state.counters["faces"] = double(sphere.faces.size());
  state.counters["ns_per_node"] = total / double(nodes);
}
BENCHMARK(BM_CurvatureAtNodeSphere)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CollectFacesWithinRadius(benchmark::State& state) {
  fixtures::SurfaceMesh& sphere = bigSphere();
  // A radius of three mean edges, searched from corner 0 of every 13th face: 100,825 searches per
  // iteration on this sphere.
  const double radius = 3.0 * meanEdgeLength(sphere);
  // One map is reused by every search, and its size after each call is what faces_found averages.
  HandleIntMap faces;
  double total = 0.0;
  std::size_t calls = 0, found = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (std::size_t k = 0; k < sphere.faces.size(); k += 13) {
      Face<R3>* face = sphere.faces[k];
      fc_mesh_search2::collectFacesWithinRadius(face->cornerPoint(0), face, radius, faces);
      found += faces.size();
      ++calls;
    }
    total += nanosecondsSince(start);
  }
  state.counters["faces_found"] = double(found) / double(calls);
  state.counters["ns_per_search"] = total / double(calls);
}
BENCHMARK(BM_CollectFacesWithinRadius)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MarkNextFaceRegionSphere(benchmark::State& state) {
  fixtures::SurfaceMesh& sphere = bigSphere();
  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // A fresh walk each iteration, so every iteration's two region calls start from the same walk
    // state.
    FaceRegionWalk walk;
    benchmark::DoNotOptimize(fc_mesh_search2::markNextFaceRegion(*sphere.facet, walk));
    benchmark::DoNotOptimize(fc_mesh_search2::markNextFaceRegion(*sphere.facet, walk));
    total += nanosecondsSince(start);
  }
  // Divides by iterations and then by face count, giving the mean time per face over both calls.
  state.counters["ns_per_face"] = total / double(state.iterations()) / double(sphere.faces.size());
}
BENCHMARK(BM_MarkNextFaceRegionSphere)->Unit(benchmark::kMillisecond)->Iterations(3);

// The report of a 55^3-cube block: 998,250 cells, the default levels (shape
// and dihedral histograms), messages going to a scratch log.
void BM_QualityReportMillionTets(benchmark::State& state) {
  // Static, so the million-cell block is built once, before the first timed report.
  static fixtures::VolumeMesh block = fixtures::tetBlock(55);
  ScopedLog log;
  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    fc_mesh_quality::reportMeshQuality(2, *block.mesh);
    total += nanosecondsSince(start);
    // Clearing the scratch log after the timer stops keeps the time spent on messages within the
    // report only.
    log.clear();
  }
  state.counters["cells"] = double(block.cells.size());
  state.counters["ns_per_cell"] = total / double(state.iterations()) / double(block.cells.size());
}
BENCHMARK(BM_QualityReportMillionTets)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

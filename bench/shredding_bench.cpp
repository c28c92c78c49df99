// Tri shredding on the 1,310,720-face unit icosphere: node sizes at half its
// mean edge length (every edge split once: four times the faces), and at
// twice it (nothing to split; on a curved surface every node is a corner of
// the merge's feature lines, so the merge scans and keeps them all). The
// target is the node size itself (type_ini_refine 1). Counters: input and
// output faces, output faces per second and nanoseconds per output face.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/element_measure.h"
#include "support/run_control_double.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/tri_shredding.h"

namespace {

using Clock = std::chrono::steady_clock;

double meanEdgeLength(const Facet<R3>& facet) {
  double sum = 0.0;
  std::uint64_t count = 0;
  for (DE* child : *facet.faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    for (int e = 0; e < 3; ++e) sum += f->edgeLength(e);
    count += 3;
  }
  return sum / double(count);
}

void BM_Shredding(benchmark::State& state) {
  const double factor = double(state.range(0)) / 100.0;  // node size over the mean edge length
  ScopedRunControl control;
  control.apply();  // no caller functions, no interrupt
  std::uint64_t in = 0, out = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 8);
    const double h = factor * meanEdgeLength(*sphere.facet);
    for (Node<R3>* n : sphere.nodes) n->frame.size = static_cast<float>(h);
    SizingResult sizing;
    sizing.h = h;
    in = sphere.facet->faces->childCount();
    state.ResumeTiming();
    const auto start = Clock::now();
    benchmark::DoNotOptimize(fc_mesh::meshingTriShredding(*sphere.facet, sizing, 1));
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    out = sphere.facet->faces->childCount();
  }
  state.counters["faces_in"] = double(in);
  state.counters["faces_out"] = double(out);
  state.counters["faces_out_per_s"] = double(out) * double(state.iterations()) / seconds;
  state.counters["ns_per_face_out"] = seconds * 1e9 / (double(out) * double(state.iterations()));
}
BENCHMARK(BM_Shredding)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

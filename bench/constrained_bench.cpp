// The constrained tetrahedral mesh of closed surfaces: fc_mesh3::meshVolume
// on the surface's own nodes (boundaryOnly 1), the run of tet_orto with
// skip_nodes=1.
//
// Surfaces: the icosphere of 1280, 5120, 20480 and 327680 triangles, a
// torus, the thin plate 1 x 1 x 0.02 and the genus-2 block. The icosphere's
// nodes all lie on one sphere, the worst case of the Delaunay insertion of
// surface nodes: every inner cell's circumsphere is that sphere, so each new
// node ties with every cell inside; the cavity takes a bounded number of such
// ties. What still grows faster than the nodes is the spatial hash filing the
// inner cells, which span the ball.
//
// Reported per surface: seconds of the spatial hash (stage 1) and of the
// parts of the constrained passes (surface node insertion, edge phases with
// their Steiner insertion, face phases, deletion with the check and the
// inside/outside split, Steiner removal), passes, Steiner nodes inserted and
// left, tetrahedra, and the heap bytes the run holds at its end per
// tetrahedron (the mesh with its pools; the peak during the run is at most
// the box mesh's hash more).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>

#include "core/mesh.h"
#include "services/time.h"
#include "support/shape_fixtures.h"
#include "support/volume_check.h"
#include "volume/mesh_volume.h"
#include "volume/tet/constrained_delaunay.h"

namespace {

double meanEdge(Facet<R3>& surface) {
  double sum = 0.0;
  int n = 0;
  for (DE* child : *surface.faces->children())
    for (int k = 0; k < 3; ++k, ++n) sum += static_cast<Face<R3>*>(child)->edgeLength(k);
  return sum / n;
}

void run(benchmark::State& state, fixtures::SurfaceMesh (*make)()) {
  fc_mesh3::ConstrainedPhases total;
  double hashSeconds = 0.0, seconds = 0.0, bytesPerCell = 0.0;
  int cells = 0, left = 0, triangles = 0, runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh m = make();
    triangles = int(m.facet->faces->childCount());
    SizingResult sizing;
    sizing.h = meanEdge(*m.facet);
    fc_mesh3::ConstrainedPhases phases;
    fc_mesh3::constrainedPhases = &phases;
    const std::size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    int atEdges = 0, atFaces = 0;
    std::unique_ptr<Mesh> mesh(
        fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, &atEdges, &atFaces, 0, nullptr));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    fc_mesh3::constrainedPhases = nullptr;
    if (!mesh) {
      state.SkipWithError("the run failed");
      return;
    }
    bytesPerCell = double(mallinfo2().uordblks - before) / double(mesh->cells->childCount());
    hashSeconds += meshingTimers[1].accumulatedMs / 1000.0;
    total.nodes += phases.nodes;
    total.edges += phases.edges;
    total.faces += phases.faces;
    total.deletion += phases.deletion;
    total.removal += phases.removal;
    total.passes = phases.passes;
    total.steinerInserted = phases.steinerInserted;
    cells = int(mesh->cells->childCount());
    left = atEdges + atFaces;
    ++runs;
    mesh.reset();
    state.ResumeTiming();
  }
  const double n = runs;
  state.counters["triangles"] = triangles;
  state.counters["tets"] = cells;
  state.counters["passes"] = total.passes;
  state.counters["steiner_inserted"] = total.steinerInserted;
  state.counters["steiner_left"] = left;
  state.counters["s_total"] = seconds / n;
  state.counters["s_hash"] = hashSeconds / n;
  state.counters["s_nodes"] = total.nodes / n;
  state.counters["s_edges"] = total.edges / n;
  state.counters["s_faces"] = total.faces / n;
  state.counters["s_deletion"] = total.deletion / n;
  state.counters["s_steiner_removal"] = total.removal / n;
  state.counters["restore_delete_per_insert"] = (total.edges + total.faces + total.deletion) / total.nodes;
  state.counters["bytes_per_tet"] = bytesPerCell;
}

void BM_Sphere1280(benchmark::State& state) {
  run(state, [] { return fixtures::icosphere(1.0, 3); });
}
void BM_Sphere5120(benchmark::State& state) {
  run(state, [] { return fixtures::icosphere(1.0, 4); });
}
void BM_Sphere20480(benchmark::State& state) {
  run(state, [] { return fixtures::icosphere(1.0, 5); });
}
void BM_Sphere327680(benchmark::State& state) {
  run(state, [] { return fixtures::icosphere(1.0, 7); });
}
void BM_Torus(benchmark::State& state) {
  run(state, [] { return fixtures::torus(2.0, 0.7, 24, 48); });
}
void BM_ThinPlate(benchmark::State& state) {
  run(state, [] { return fixtures::box(R3{1.0, 1.0, 0.02}, 40, 40, 1, false); });
}
void BM_Genus2Block(benchmark::State& state) {
  run(state, [] { return fixtures::genus2Block(4); });
}

BENCHMARK(BM_Sphere1280)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sphere5120)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sphere20480)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sphere327680)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Torus)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ThinPlate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Genus2Block)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

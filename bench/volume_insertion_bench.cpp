// The interior of a tetrahedral mesh: the volume atoms inserted as nodes
// coarse to fine (fc_mesh3::insertVolumeNodes), the optimisation of the cells
// under 30 degrees (the rest of fc_mesh3::doMeshInsertingAtoms_Delaunay once
// every atom is in) and the sliver removal (fc_tpl3::removeSlivers, internal
// slivers allowed).
//
// Input: the constrained mesh of an icosphere of radius 1 (its nodes moved
// off the sphere by up to 0.1 per cent) whose edges are about h long (levels
// 4 and 5: about 110k and 900k tetrahedra at the end), with a spatial hash of
// cells 4h and a frame grid of cells h, and atoms on the body-centred cubic
// lattice of spacing h (the cartesian placement), kept h / 2 inside the
// surface. The lattice is not frame-directed: the quality figures are those
// of this placement, not of the sowing.
//
// Reported per stage: processor seconds of the thread, cold (first run in
// the process) and warm (the second); over the cells after each stage the
// smallest dihedral angle and the numbers of cells under 10, 12 and 30
// degrees; tetrahedra, nodes, atoms not inserted, slivers removed, and bytes
// per tetrahedron (node, edge and cell pools, the hash and the atoms).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/grid_fixtures.h"
#include "support/shape_fixtures.h"
#include "volume/interior/slivers.h"
#include "volume/interior/volume_insertion.h"
#include "volume/mesh_volume.h"

namespace {

// The thread's processor time: the machine the figures are taken on is shared.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Quality {
  double minDegrees = 180.0;
  int under10 = 0;
  int under12 = 0;
  int under30 = 0;
};

Quality quality(Mesh& mesh) {
  Quality q;
  for (DE* child : *mesh.cells->children()) {
    const double c = std::clamp(static_cast<Cell*>(child)->minDihedralCosine(), -1.0, 1.0);
    const double degrees = std::acos(c) * 180.0 / 3.141592653589793;
    q.minDegrees = std::min(q.minDegrees, degrees);
    q.under10 += degrees < 10.0;
    q.under12 += degrees < 12.0;
    q.under30 += degrees < 30.0;
  }
  return q;
}

struct Run {
  double insertS = 0.0, optimiseS = 0.0, sliversS = 0.0;
  int notInserted = 0, slivers = 0, atoms = 0;
  double tets = 0.0, nodes = 0.0, bytes = 0.0;
  Quality inserted, optimised, final;
};

Run run(int level) {
  fixtures::SurfaceMesh surface = fixtures::icosphere(1.0, level);
  // Off the sphere by up to 0.1 per cent: no five surface nodes on one
  // sphere, whose ties make the constrained mesh of the surface very slow.
  for (std::size_t k = 0; k < surface.nodes.size(); ++k)
    surface.nodes[k]->point = fc_math::scale(1.0 + 1e-3 * std::sin(1.7 * double(k)), surface.nodes[k]->point);
  double sum = 0.0;
  int n = 0;
  for (DE* child : *surface.facet->faces->children())
    for (int k = 0; k < 3; ++k, ++n) sum += static_cast<Face<R3>*>(child)->edgeLength(k);
  const double h = sum / n;
  SizingResult sizing;
  sizing.h = h;
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, surface.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  if (!mesh) throw std::runtime_error("no constrained mesh");
  rect<R3> box = surface.facet->box3();
  box.inflate(h);
  fixtures::hangSpatialHash(*mesh, box, 4.0 * h);
  TripoleOrtoMesh<R3>* grid = TripoleOrtoMesh<R3>::create(box, h);
  fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
  mesh->tripoleGrid = grid;
  tripole<R3> frame(TRIPOLE_VOLUME);
  frame.size = float(h);
  Run r;
  const int k = int(std::ceil(1.0 / h)) + 1;
  for (int i = -k; i <= k; ++i)
    for (int j = -k; j <= k; ++j)
      for (int l = -k; l <= k; ++l)
        for (double shift : {0.0, 0.5}) {
          const R3 p{(i + shift) * h, (j + shift) * h, (l + shift) * h};
          if (fc_math::length(p) > 1.0 - 0.5 * h) continue;
          atom<R3>* a = fixtures::volumeAtom(*grid->cellAtPoint(p), p, &frame);
          a->flags = ATOM_NODE_PROTOTYPE_INTERNAL;
          ++r.atoms;
        }

  de::notifyForwardingBlocked = false;
  const MarkFilter keepFixed{MARK_FIXED, true};
  double start = cpuSeconds();
  r.notInserted = fc_mesh3::insertVolumeNodes(mesh.get(), &keepFixed);
  r.insertS = cpuSeconds() - start;
  r.inserted = quality(*mesh);
  start = cpuSeconds();
  fc_mesh3::doMeshInsertingAtoms_Delaunay(mesh.get(), 0, nullptr);
  r.optimiseS = cpuSeconds() - start;
  r.optimised = quality(*mesh);
  start = cpuSeconds();
  r.slivers = fc_tpl3::removeSlivers(mesh.get(), true);
  r.sliversS = cpuSeconds() - start;
  de::notifyForwardingBlocked = true;
  r.final = quality(*mesh);

  r.tets = double(mesh->cells->childCount());
  r.nodes = double(mesh->nodes->childCount());
  const auto poolBytes = [](const de_pool* pool, std::size_t slot) { return double(pool->capacity) * double(slot); };
  r.bytes = poolBytes(mesh->nodes, sizeof(Node<R3>)) + poolBytes(mesh->edges, sizeof(Edge)) +
            poolBytes(mesh->cells, sizeof(Cell)) + double(static_cast<HashOrtoMesh<R3>*>(mesh->grid)->byteCount()) +
            double(r.atoms) * double(sizeof(atom<R3>));
  return r;
}

void BM_SphereInterior(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);
  fc_sys::sysEnv().configuration.setInt(1, "message_level", 0, true);
  Run cold, warm;
  for (auto _ : state) {
    cold = run(int(state.range(0)));
    warm = run(int(state.range(0)));
  }
  state.SetLabel("icosphere level " + std::to_string(state.range(0)) + ", bcc atoms");
  state.counters["atoms"] = warm.atoms;
  state.counters["not_inserted"] = warm.notInserted;
  state.counters["tets"] = warm.tets;
  state.counters["nodes"] = warm.nodes;
  state.counters["s_insert_cold"] = cold.insertS;
  state.counters["s_insert_warm"] = warm.insertS;
  state.counters["s_optimise_cold"] = cold.optimiseS;
  state.counters["s_optimise_warm"] = warm.optimiseS;
  state.counters["s_slivers_cold"] = cold.sliversS;
  state.counters["s_slivers_warm"] = warm.sliversS;
  state.counters["slivers"] = warm.slivers;
  state.counters["bytes_per_tet"] = warm.bytes / warm.tets;
  const auto put = [&](const char* stage, const Quality& q) {
    const std::string s = stage;
    state.counters["min_deg_" + s] = q.minDegrees;
    state.counters["u10_" + s] = q.under10;
    state.counters["u12_" + s] = q.under12;
    state.counters["u30_" + s] = q.under30;
  };
  put("inserted", warm.inserted);
  put("optimised", warm.optimised);
  put("final", warm.final);
}
BENCHMARK(BM_SphereInterior)->Arg(4)->Arg(5)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

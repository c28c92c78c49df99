// Atom sowing on the unit icosphere of 81,920 faces (level 6): the node
// frames of the run's size are made once (sizes, frames, curvature limits,
// grading, smoothing), then sowing grows the atoms from one seed at node 0,
// as on a smooth closed body without ridge lines. h = 0.035 gives about
// 10,000 atoms, h = 0.011 about 100,000 (area / h^2 = 103,856).
//
// Cold: the first sowing of the process at that size (atom memory never
// used before). Warm: the atoms deleted and sown again, three times, the
// best kept. Counters: seconds, atoms, atoms per second, atom links per
// atom, and the microseconds per atom.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/mesh_search2.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/atom_sowing.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/sizing.h"
#include "surface/topology/frame_smoothing.h"
#include "surface/topology/node_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sphere {
  fixtures::SurfaceMesh mesh;
  double h = 0.0;
};

Sphere prepared(double h) {
  Sphere s{fixtures::icosphere(1.0, 6), h};
  Facet<R3>& facet = *s.mesh.facet;
  fc_lsize::setNodeSizes(facet, h);
  defineFacetNodesTripoles(facet, h);
  fc_lsize::limitSizesByCurvature(facet);
  fc_lsize::gradeNodeSizes(facet);
  smoothFacetNodeTripoles(facet);
  return s;
}

void seed(Sphere& s) {
  Node<R3>* n = s.mesh.nodes[0];
  Face<R3>* f = fc_mesh_search2::firstFaceOfNode(n);
  meshposition p;
  p.initOnFace(n->point, f, LOCATION_AT_VERTEX, f->cornerOf(n));
  atom<R3>::createOnSurface(p, &n->frame, true, true);
}

struct Sowing {
  double seconds = 0.0;
  int created = 0;
  std::uint64_t links = 0;
};

Sowing sow(Sphere& s) {
  fc_mesh_atoms::deleteFaceAtoms(s.mesh.facet.get());
  seed(s);
  SizingResult sizing;
  sizing.h = s.h;
  sizing.area = 4.0 * 3.141592653589793;
  int counter = 0;
  const auto start = Clock::now();
  Sowing out;
  out.created = fc_mesh::sowAtoms(*s.mesh.facet, sizing, nullptr, fc_mesh::TraceOutput{}, counter, nullptr);
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (Face<R3>* f : s.mesh.faces)
    for (atom<R3>* a : f->atoms) out.links += static_cast<std::uint64_t>(a->linkCount());
  out.links /= 2;
  return out;
}

void BM_SowAtoms(benchmark::State& state) {
  const double h = state.range(0) / 1000.0;
  Sphere s = prepared(h);
  Sowing cold, warm;
  for (auto _ : state) {
    cold = sow(s);
    warm.seconds = 1e300;
    for (int round = 0; round < 3; ++round) {
      const Sowing again = sow(s);
      if (again.seconds < warm.seconds) warm = again;
    }
  }
  const double atoms = cold.created + 1.0;
  state.counters["atoms"] = atoms;
  state.counters["s_cold"] = cold.seconds;
  state.counters["s_warm"] = warm.seconds;
  state.counters["atoms_per_s_cold"] = atoms / cold.seconds;
  state.counters["atoms_per_s_warm"] = atoms / warm.seconds;
  state.counters["us_per_atom_warm"] = 1e6 * warm.seconds / atoms;
  state.counters["links_per_atom"] = double(cold.links) / atoms;
}
BENCHMARK(BM_SowAtoms)->Arg(35)->Arg(11)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

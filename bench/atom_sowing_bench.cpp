// Atom sowing on the unit icosphere of 81,920 faces (level 6). The node
// frames of the run's size are made once (sizes, frames, curvature limits,
// grading, smoothing), then sowing seeds the sphere (one region, no ridge
// lines) and grows the atoms from there. h = 0.035 gives about 10,000
// atoms, h = 0.011 about 100,000 (area / h^2 = 103,856).
// (Shredding leaves this sphere as it is at both sizes: its edges of about
// 0.019 are below twice h.)
//
// Cold: the first sowing of the process on that surface (atom memory never
// used before). Warm: the atoms deleted and sown again, three times, the
// best kept. Counters: seconds, atoms, atoms per second, microseconds per
// atom, atom links per atom, and the faces sown over.

#include <benchmark/benchmark.h>

#include <chrono>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/atom_sowing.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/sizing.h"
#include "surface/topology/frame_smoothing.h"
#include "surface/topology/node_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kArea = 4.0 * 3.141592653589793;

SizingResult sizingFor(double h) {
  SizingResult sizing;
  sizing.h = h;
  sizing.area = kArea;
  return sizing;
}

fixtures::SurfaceMesh prepared(double h) {
  fixtures::SurfaceMesh s = fixtures::icosphere(1.0, 6);
  Facet<R3>& facet = *s.facet;
  fc_lsize::setNodeSizes(facet, h);
  defineFacetNodesTripoles(facet, h);
  fc_lsize::limitSizesByCurvature(facet);
  fc_lsize::gradeNodeSizes(facet);
  smoothFacetNodeTripoles(facet);
  return s;
}

struct Sowing {
  double seconds = 0.0;
  std::uint64_t atoms = 0;
  std::uint64_t links = 0;
};

Sowing sow(Facet<R3>& facet, double h) {
  fc_mesh_atoms::deleteFaceAtoms(&facet);
  int counter = 0;
  const auto start = Clock::now();
  fc_mesh::sowAtoms(facet, sizingFor(h), nullptr, fc_mesh::TraceOutput{}, counter, nullptr);
  Sowing out;
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (DE* f : *facet.faces->children())
    for (const atom<R3>* a : static_cast<Face<R3>*>(f)->atoms) {
      ++out.atoms;
      out.links += static_cast<std::uint64_t>(a->linkCount());
    }
  out.links /= 2;
  return out;
}

// The argument: h in thousandths.
void BM_SowAtoms(benchmark::State& state) {
  const double h = state.range(0) / 1000.0;
  fixtures::SurfaceMesh s = prepared(h);
  Sowing cold, warm;
  for (auto _ : state) {
    cold = sow(*s.facet, h);
    warm.seconds = 1e300;
    for (int round = 0; round < 3; ++round) {
      const Sowing again = sow(*s.facet, h);
      if (again.seconds < warm.seconds) warm = again;
    }
  }
  const double atoms = double(cold.atoms);
  state.counters["atoms"] = atoms;
  state.counters["faces"] = double(s.facet->faces->childCount());
  state.counters["s_cold"] = cold.seconds;
  state.counters["s_warm"] = warm.seconds;
  state.counters["atoms_per_s_cold"] = atoms / cold.seconds;
  state.counters["atoms_per_s_warm"] = atoms / warm.seconds;
  state.counters["us_per_atom_warm"] = 1e6 * warm.seconds / atoms;
  state.counters["links_per_atom"] = double(cold.links) / atoms;
}
BENCHMARK(BM_SowAtoms)->Arg(35)->Arg(11)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

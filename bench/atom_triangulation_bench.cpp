// The atom triangulation on the icosphere of 81,920 faces (40,962 nodes)
// with node frames normal to the sphere, sown by a test sowing:
//  - mixed: an atom at every face centroid, linked to its three neighbours,
//    and an edge atom at the midpoint of every fifth edge (about 106k
//    atoms); every input node has to go;
//  - nodes: an atom at every centroid and at every node (about 123k atoms);
//    only insertions;
//  - coarse: 48 or 192 atoms spread over each of the 320 faces of a level-2
//    sphere (15,360 or 61,440 atoms). Every face atom is located among, and
//    followed by a flip sweep over, the faces that have replaced its input
//    face so far: quadratic in the atoms per input face, which the shredding
//    before sowing keeps small in a pipeline run.
// Seconds of the whole stage, of its two halves (taken from the progress
// sub-ranges it pushes) and the leftover count; and, untimed in the stage's
// figure, one more full node-normal flip sweep over the result, the kind of
// sweep the stage runs twice and again between collapse passes. The first run of a process
// is the cold one (fresh pools, page faults); the warm runs repeat it with
// the allocator's memory at hand. Building the sphere, the atoms and the
// clone is not timed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "services/run_control.h"
#include "support/atom_fixtures.h"
#include "support/frame_fixtures.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/atom_triangulation.h"
#include "surface/pipeline/facet_clone.h"
#include "surface/topology/edge_flips.h"

namespace {

using Clock = std::chrono::steady_clock;

enum Sowing { MIXED, NODES, COARSE };

struct Sown {
  fixtures::SurfaceMesh sphere;
  std::unique_ptr<Facet<R3>> clone;
  std::size_t atoms = 0;
};

Sown sow(Sowing kind, int perFace) {
  Sown s{fixtures::icosphere(1.0, kind == COARSE ? 2 : 6), nullptr, 0};
  const float size = kind == COARSE ? 0.02f : 0.012f;
  for (Node<R3>* n : s.sphere.nodes) {
    const R3 p = n->point;
    const R3 across = std::abs(p.z) < 0.9 ? R3{0, 0, 1} : R3{1, 0, 0};
    n->setTripole(fixtures::surfaceFrame(p, fc_math::cross(across, p), size));
  }
  if (kind == COARSE) {
    std::uint64_t state = 12345;
    const auto next = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return double(state >> 11) * (1.0 / 9007199254740992.0);
    };
    for (Face<R3>* f : s.sphere.faces)
      for (int i = 0; i < perFace; ++i) {
        double u = next(), v = next();
        if (u + v > 1.0) u = 1.0 - u, v = 1.0 - v;
        const R3 a = f->cornerPoint(0), b = f->cornerPoint(1), c = f->cornerPoint(2);
        const R3 p = fc_math::add(a, fc_math::add(fc_math::scale(u, fc_math::sub(b, a)), fc_math::scale(v, fc_math::sub(c, a))));
        fixtures::placeAtom(f, LOCATION_IN_FACE, 0, p, fixtures::faceFrame(f, size));
        ++s.atoms;
      }
  } else {
    s.atoms += fixtures::atomsAtCentroids(s.sphere, size, true).size();
    if (kind == NODES) {
      s.atoms += fixtures::atomsAtNodes(s.sphere, size).size();
    } else {
      std::uint64_t edge = 0;
      s.atoms += fixtures::atomsAtMidpoints(s.sphere, size, [&](Face<R3>*, int) { return edge++ % 5 == 0; }).size();
    }
  }
  s.clone = fc_clone::cloneFacet(s.sphere.facet.get());
  return s;
}

// The times at which the stage enters and leaves its two halves.
std::vector<Clock::time_point> marks;

void run(benchmark::State& state, Sowing kind, int perFace = 0) {
  fc_run_control::Hooks hooks{};
  hooks.pushSubRange = [](double, double) { marks.push_back(Clock::now()); };
  hooks.popSubRange = [] { marks.push_back(Clock::now()); };
  const fc_run_control::Hooks saved = fc_run_control::hooks;
  fc_run_control::hooks = hooks;
  double insert = 0.0, remove = 0.0, total = 0.0, sweep = 0.0;
  int left = 0;
  std::size_t atoms = 0, nodes = 0;
  for (auto _ : state) {
    Sown s = sow(kind, perFace);
    atoms = s.atoms;
    marks.clear();
    const Clock::time_point start = Clock::now();
    left = fc_mesh::triangulateAtoms(*s.sphere.facet, nullptr, 0, "");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    insert += std::chrono::duration<double>(marks[1] - marks[0]).count();
    remove += std::chrono::duration<double>(marks[3] - marks[2]).count();
    nodes = s.sphere.facet->nodes->childCount();
    const Clock::time_point sweepStart = Clock::now();
    fc_tpl2::flipEdgesInFaceList(FLIP_NODE_NORMALS, s.sphere.facet->faces->children(), 0, 0);
    sweep += std::chrono::duration<double>(Clock::now() - sweepStart).count();
  }
  fc_run_control::hooks = saved;
  const double n = double(state.iterations());
  state.counters["seconds"] = total / n;
  state.counters["s_insert"] = insert / n;
  state.counters["s_remove"] = remove / n;
  state.counters["s_one_sweep"] = sweep / n;
  state.counters["atoms"] = double(atoms);
  state.counters["nodes_after"] = double(nodes);
  state.counters["left"] = left;
}

void BM_Mixed(benchmark::State& state) { run(state, MIXED); }
void BM_Nodes(benchmark::State& state) { run(state, NODES); }
void BM_Coarse(benchmark::State& state) { run(state, COARSE, static_cast<int>(state.range(0))); }

// The first registered run is the process's cold one.
BENCHMARK(BM_Mixed)->Name("triangulate/mixed/cold")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed)->Name("triangulate/mixed/warm")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nodes)->Name("triangulate/nodes/warm")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Coarse)->Name("triangulate/coarse/warm")->Arg(48)->Arg(192)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The frame field at a position, the traverse, the walked distance and the
// nearest-atom search as atom sowing uses them, on the icosphere of
// 1,310,720 faces with node frames, node sizes of the mean edge length h
// and one atom on every node. Sowing runs about four walks and four searches
// per atom, and every search walks to each candidate atom.
//
// Cold: one call each at atoms or faces spread over the whole sphere (every
// 13th), so that each call meets memory not touched since long. Warm: the
// same 64 calls repeated, everything they touch in cache. Figures are
// nanoseconds per call; steps are counted in an untimed pass that repeats
// each walk step by step with fc_traverse::traverseStep (and checks that it
// ends where the walk ended).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/geom.h"
#include "geometry/mesh_search2.h"
#include "services/sys.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"
#include "surface/topology/frame_at_position.h"
#include "surface/topology/nearest_atom.h"
#include "surface/topology/node_frames.h"
#include "surface/topology/path_length.h"
#include "surface/topology/traverse.h"

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

constexpr std::size_t kStride = 13;
constexpr int kWarmCalls = 64;
constexpr int kWarmRounds = 2000;

// One walk of sowing: from an atom, one size along one of its directions.
struct Walk {
  atom<R3>* from;
  R3 direction;
  meshposition end;  // where the walk ended (the target of the path length and the search)
};

struct Sphere {
  fixtures::SurfaceMesh mesh;
  double h = 0.0;
  std::vector<atom<R3>*> atoms;  // one per node, in node order
  std::vector<Walk> walks;       // from every 13th atom, then the first 64 again
};

double meanEdgeLength(const fixtures::SurfaceMesh& m) {
  double sum = 0.0;
  for (const Face<R3>* f : m.faces) sum += f->edgeLength(0);
  return sum / double(m.faces.size());
}

meshposition atNode(Node<R3>* n) {
  Face<R3>* f = fc_mesh_search2::firstFaceOfNode(n);
  meshposition p;
  p.setOnFace(n->point, f, LOCATION_AT_VERTEX, f->cornerOf(n));
  return p;
}

meshposition centroid(Face<R3>* f) {
  meshposition p;
  p.setOnFace(fc_math::scale(1.0 / 3, fc_math::add(fc_math::add(f->cornerPoint(0), f->cornerPoint(1)), f->cornerPoint(2))),
              f, LOCATION_IN_FACE, 0);
  return p;
}

TraverseResult sowingWalk(const Walk& w, double h, meshposition& end) {
  R3 direction;
  double left = 0.0;
  bool onFeature = false;
  return traverseSurfacePoint(w.direction, true, h, 1, w.from->position, &w.from->frame, TRAVERSE_STOP_ON_FEATURE,
                              &direction, &left, &end, &onFeature);
}

Sphere& sphere() {
  static Sphere s = [] {
    Sphere built;
    built.mesh = fixtures::icosphere(100.0, 8);
    built.h = meanEdgeLength(built.mesh);
    defineFacetNodesTripoles(*built.mesh.facet, built.h);
    for (Node<R3>* n : built.mesh.nodes) n->frame.size = static_cast<float>(built.h);
    built.atoms.reserve(built.mesh.nodes.size());
    for (Node<R3>* n : built.mesh.nodes) built.atoms.push_back(atom<R3>::createOnSurface(atNode(n), nullptr, true, false));
    const auto addWalk = [&](std::size_t k) {
      atom<R3>* a = built.atoms[k];
      Walk w{a, a->frame.surfaceDirection(static_cast<int>(k % 4)), meshposition{}};
      if (sowingWalk(w, built.h, w.end) == TRAVERSE_REACHED) built.walks.push_back(w);
    };
    for (std::size_t k = 0; k < built.atoms.size(); k += kStride) addWalk(k);
    return built;
  }();
  return s;
}

// The spread calls, then the warm set: the first 64 of them.
std::size_t spreadCount(const Sphere& s) { return s.walks.size(); }

// Runs call(i) over the spread set once (cold) and over the first 64 many
// times (warm); nanoseconds per call of each.
template <class Call> void coldAndWarm(benchmark::State& state, std::size_t spread, Call&& call) {
  double cold = 0.0, warm = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (std::size_t i = 0; i < spread; ++i) call(i);
    cold = nanosecondsSince(start) / double(spread);
    start = Clock::now();
    for (int round = 0; round < kWarmRounds; ++round)
      for (int i = 0; i < kWarmCalls; ++i) call(static_cast<std::size_t>(i));
    warm = nanosecondsSince(start) / double(kWarmRounds * kWarmCalls);
  }
  state.counters["ns_cold"] = cold;
  state.counters["ns_warm"] = warm;
  state.counters["calls_cold"] = double(spread);
}

void BM_TripoleAtCentroid(benchmark::State& state) {
  Sphere& s = sphere();
  std::vector<meshposition> at;
  for (std::size_t k = 0; k < s.mesh.faces.size(); k += kStride) at.push_back(centroid(s.mesh.faces[k]));
  tripole<R3> out;
  std::size_t failed = 0;
  coldAndWarm(state, at.size(), [&](std::size_t i) {
    if (!fc_tripole::tripoleAtPosition(2, at[i], out)) ++failed;
    benchmark::DoNotOptimize(out);
  });
  state.counters["failed"] = double(failed);
}
BENCHMARK(BM_TripoleAtCentroid)->Unit(benchmark::kMillisecond)->Iterations(1);

// The walk of traverseSurfacePoint step by step: its number of steps, and
// whether it ends where the walk ended.
int countWalkSteps(const Walk& w, double h, bool& agrees) {
  const int mode = fc_sys::sysEnv().configuration.chordsPerCircle >= 1 ? 1 : 0;
  meshposition current = w.from->position;
  R3 dir = w.direction;
  double rem = h;
  for (int k = 1; k < 100000; ++k) {
    R3 newDir;
    double newRem = 0.0;
    meshposition next;
    bool done = false;
    if (!fc_traverse::traverseStep(true, k == 1 ? &w.from->frame : nullptr, dir, rem, h, mode, current, &newDir,
                                   &newRem, &next, &done))
      break;
    if (done || newRem <= 10.0 * fc_geom::pointTolerance(next.point) || next.isOnFeature()) {
      agrees = next.point == w.end.point;
      return k;
    }
    current = next;
    dir = newDir;
    rem = newRem;
  }
  agrees = false;
  return 0;
}

void BM_TraverseOneSize(benchmark::State& state) {
  Sphere& s = sphere();
  meshposition end;
  std::size_t reached = 0;
  coldAndWarm(state, spreadCount(s), [&](std::size_t i) {
    if (sowingWalk(s.walks[i], s.h, end) == TRAVERSE_REACHED) ++reached;
    benchmark::DoNotOptimize(end);
  });
  double steps = 0.0, agreed = 0.0;
  for (const Walk& w : s.walks) {
    bool agrees = false;
    steps += countWalkSteps(w, s.h, agrees);
    agreed += agrees ? 1.0 : 0.0;
  }
  state.counters["steps_per_walk"] = steps / double(s.walks.size());
  state.counters["step_count_checked"] = agreed / double(s.walks.size());
  state.counters["h"] = s.h;
}
BENCHMARK(BM_TraverseOneSize)->Unit(benchmark::kMillisecond)->Iterations(1);

// The walk of findPathLength_usingTraverse step by step (re-aimed, cut back
// after overshoots): its number of steps.
int countPathSteps(const meshposition& start, const R3& target, double h) {
  const int mode = fc_sys::sysEnv().configuration.chordsPerCircle >= 1 ? 1 : 0;
  R3 d = fc_math::sub(target, start.point);
  const double D = fc_math::length(d);
  if (fc_geom::pointTolerance(start.point) > D || !fc_math::setLength(d, 1.0)) return 0;
  double step = D, previous = D, last = D, walked = 0.0;
  int overshoots = 0;
  meshposition p = start;
  for (int k = 1; k < 100000; ++k) {
    if (k > 1) previous = last;
    meshposition q;
    double left = 0.0;
    bool done = false;
    if (!fc_traverse::traverseStep(false, nullptr, d, step, h, mode, p, nullptr, &left, &q, &done)) return k;
    walked += step - left;
    d = fc_math::sub(target, q.point);
    last = fc_math::length(d);
    if (walked > h || last <= 0.001 * D || !fc_math::setLength(d, 1.0) || fc_geom::pointsCoincide(target, q.point))
      return k;
    if (last > previous * 1.00001) {
      ++overshoots;
      step = last * (overshoots <= 2 ? 0.5 : overshoots <= 4 ? 0.3 : 0.2);
    } else {
      step = last;
    }
    if (overshoots == 25) return k;
    p = q;
  }
  return 0;
}

void BM_PathLengthOneSize(benchmark::State& state) {
  Sphere& s = sphere();
  std::size_t reached = 0;
  double walked = 0.0;
  coldAndWarm(state, spreadCount(s), [&](std::size_t i) {
    const Walk& w = s.walks[i];
    double length = 0.0;
    if (findPathLength_usingTraverse(w.from->position, w.end.point, 2.0 * s.h, s.h, 1, &length, nullptr) == 1) {
      ++reached;
      walked += length;
    }
  });
  double steps = 0.0;
  for (const Walk& w : s.walks) steps += countPathSteps(w.from->position, w.end.point, s.h);
  state.counters["steps_per_walk"] = steps / double(s.walks.size());
  state.counters["reached_share"] = double(reached) / double(spreadCount(s) + std::size_t(kWarmRounds) * kWarmCalls);
}
BENCHMARK(BM_PathLengthOneSize)->Unit(benchmark::kMillisecond)->Iterations(1);

// From the end of each walk, the nearest atom within 0.75 h other than the
// one the walk left.
void BM_FindNearestAtom(benchmark::State& state) {
  Sphere& s = sphere();
  std::size_t found = 0;
  coldAndWarm(state, spreadCount(s), [&](std::size_t i) {
    const Walk& w = s.walks[i];
    double length = 0.0;
    atom<R3>* nearest = fc_mesh_search2::findNearestAtom(w.end, static_cast<Face<R3>*>(w.end.owner), s.h, 0.75, w.from,
                                                         &length);
    if (nearest != nullptr) ++found;
    benchmark::DoNotOptimize(nearest);
  });
  // What each search looks at: the faces collected, the atoms on them and
  // those near enough in a straight line to be walked to.
  HandleIntMap faces;
  double faceCount = 0.0, atomCount = 0.0, walkedTo = 0.0;
  for (const Walk& w : s.walks) {
    fc_mesh_search2::collectFacesWithinRadius(w.end.point, static_cast<Face<R3>*>(w.end.owner), 0.75 * s.h, faces);
    faceCount += double(faces.size());
    for (const HandleIntMap::Entry& e : faces)
      for (const atom<R3>* a : static_cast<const Face<R3>*>(e.handle.object)->atoms) {
        atomCount += 1.0;
        if (a != w.from && fc_math::length(fc_math::sub(a->position.point, w.end.point)) <= 0.75 * s.h) walkedTo += 1.0;
      }
  }
  const double n = double(s.walks.size());
  state.counters["faces_per_search"] = faceCount / n;
  state.counters["atoms_per_search"] = atomCount / n;
  state.counters["walks_per_search"] = walkedTo / n;
  state.counters["found_share"] = double(found) / double(spreadCount(s) + std::size_t(kWarmRounds) * kWarmCalls);
}
BENCHMARK(BM_FindNearestAtom)->Unit(benchmark::kMillisecond)->Iterations(1);

// The face collection alone at the same places and radius.
void BM_CollectFacesAtSearchRadius(benchmark::State& state) {
  Sphere& s = sphere();
  HandleIntMap faces;
  coldAndWarm(state, spreadCount(s), [&](std::size_t i) {
    const Walk& w = s.walks[i];
    fc_mesh_search2::collectFacesWithinRadius(w.end.point, static_cast<Face<R3>*>(w.end.owner), 0.75 * s.h, faces);
    benchmark::DoNotOptimize(faces);
  });
}
BENCHMARK(BM_CollectFacesAtSearchRadius)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The local surface edits on the 1,310,720-face icosphere: a node inserted at
// the centroid of 100,000 faces, a kind-2 flip sweep over the whole face
// list, then each inserted node collapsed into a neighbour. The same round
// runs twice: cold, while the pools grow new blocks, then warm, when they
// hand out the freed slots again. Counters give nanoseconds per insertion,
// per edge the sweep tried and per collapse, with the sweep's flips and passes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/element_measure.h"
#include "support/shape_fixtures.h"
#include "surface/topology/edge_collapse.h"
#include "surface/topology/edge_flips.h"
#include "surface/topology/point_insertion.h"

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

fixtures::SurfaceMesh& bigSphere() {
  static fixtures::SurfaceMesh sphere = fixtures::icosphere(100.0, 8);
  return sphere;
}

constexpr std::size_t kInsertions = 100000;

// Collapses the node into the first neighbour that is not itself a new node
// and lets it go; the survivor stays where it is.
bool collapseIntoNeighbour(Node<R3>* node) {
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    const Face<R3>* face = static_cast<const Face<R3>*>(link->owner);
    Node<R3>* next = face->cornerNode((link->slot + 1) % 3);
    if (next->hasMark(MARK_LOCAL1)) continue;
    if (fc_tpl2::eatEdge(next, node, nullptr, 0, 0.0, nullptr, 0, 1, 1, 1)) return true;
  }
  return false;
}

void BM_EditsRound(benchmark::State& state) {
  fixtures::SurfaceMesh& sphere = bigSphere();
  Facet<R3>& facet = *sphere.facet;
  for (auto _ : state) {
    // Faces spread evenly over the container list.
    std::vector<Face<R3>*> targets;
    targets.reserve(kInsertions);
    const std::uint64_t step = facet.faces->childCount() / kInsertions;
    std::uint64_t at = 0;
    for (DE* child : *facet.faces->children())
      if (at++ % step == 0 && targets.size() < kInsertions) targets.push_back(static_cast<Face<R3>*>(child));
    std::vector<Node<R3>*> inserted;
    inserted.reserve(kInsertions);

    auto start = Clock::now();
    for (Face<R3>* face : targets) {
      R3 centroid;
      fc_mesh_measure::triangleCentroid(centroid, *face);
      Node<R3>* node = nullptr;
      if (fc_tpl2::insertPointInFace(face, &centroid, &node, 0, nullptr)) inserted.push_back(node);
    }
    const double insertNs = nanosecondsSince(start);
    for (Node<R3>* node : inserted) node->mark |= MARK_LOCAL1;

    FlipSweepStats sweep;
    start = Clock::now();
    const int flips = fc_tpl2::flipEdgesInFaceList(FLIP_APEX_ANGLE, facet.faces->children(), 0, 0, &sweep);
    const double flipNs = nanosecondsSince(start);

    std::size_t collapsed = 0;
    start = Clock::now();
    for (Node<R3>*& node : inserted)
      if (collapseIntoNeighbour(node)) {
        ++collapsed;
        node = nullptr;
      }
    const double collapseNs = nanosecondsSince(start);
    for (Node<R3>* node : inserted)
      if (node) node->mark &= ~MARK_LOCAL1;

    state.counters["inserted"] = double(inserted.size());
    state.counters["insert_ns"] = insertNs / double(inserted.size());
    state.counters["flips"] = flips;
    state.counters["passes"] = sweep.passes;
    state.counters["edges_tried"] = double(sweep.edgesTried);
    state.counters["flip_ns_per_edge_tried"] = flipNs / double(sweep.edgesTried);
    state.counters["sweep_ms"] = flipNs / 1e6;
    state.counters["collapsed"] = double(collapsed);
    state.counters["collapse_ns"] = collapseNs / double(inserted.size());
    state.counters["faces"] = double(facet.faces->childCount());
  }
}
// Registered twice on one sphere: the first run grows the pools (cold), the
// second reuses the slots the first freed (warm).
BENCHMARK(BM_EditsRound)->Name("EditsCold")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EditsRound)->Name("EditsWarm")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

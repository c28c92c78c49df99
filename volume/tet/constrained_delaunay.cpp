#include "volume/tet/constrained_delaunay.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <cmath>
#include <vector>

#include "core/mark.h"
#include "geometry/mesh_measure.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"
#include "volume/stage_report.h"
#include "volume/tet/edge_restore.h"
#include "volume/tet/face_restore.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/steiner.h"

namespace {

using fc_mesh3::reportAlert;
using fc_mesh3::reportInfo;
using fc_mesh3::reportLevel;

constexpr std::uint64_t kSurfaceMark = MARK_FIXED | MARK_REQUIRED;

// The round of the edge phase from which the missing links and the tries
// that failed are remembered (fc_mesh3::MissingLinks): most parts are done in
// the first and never pay for the list, while a part that needs a Steiner
// node goes over the same missing links again in every round after it (a
// wall far thinner than the cells takes thousands of rounds, and without the
// list each walks the rings of the links' ends, thousands of cells long,
// for every try and every Steiner search).
constexpr int kRememberMissingLinksAfter = 2;

// Adds the seconds since its start to a part of the benchmark seam.
struct PhaseClock {
  using Clock = std::chrono::steady_clock;
  double fc_mesh3::ConstrainedPhases::*part;
  Clock::time_point start = fc_mesh3::constrainedPhases ? Clock::now() : Clock::time_point{};
  explicit PhaseClock(double fc_mesh3::ConstrainedPhases::*p) : part(p) {}
  ~PhaseClock() {
    if (fc_mesh3::constrainedPhases)
      fc_mesh3::constrainedPhases->*part += std::chrono::duration<double>(Clock::now() - start).count();
  }
};

// The two traces of a moment of the stage: the mesh and the surface.
struct Traces {
  int level;
  const std::string* path;
  Mesh* mesh;
  Facet<R3>* surface;

  void both(int minLevel, const std::string& number, const std::string& what) const {
    fc_mesh::writeTetTrace(level, minLevel, path, mesh, number + "(mesh,  " + what + ")_m.vtk",
                           fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
    fc_mesh::writeTetTrace(level, minLevel, path, surface, number + "(facet, " + what + ")_m.vtk",
                           fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
  }
  void pass(int j, const std::string& step, const std::string& what) const {
    both(2, "04.pass" + std::to_string(j) + "." + step, "tet-not_constrained, " + what);
  }
};

void clearRestorationMarks(Mesh* mesh) {
  mesh->nodes->clearMarkOnChildren(MARK_FIXED | MARK_REQUIRED | MARK_MESH1 | MARK_MESH2);
  mesh->edges->clearMarkOnChildren(MARK_FIXED | MARK_REQUIRED | MARK_MESH1 | MARK_MESH2);
  fc_mesh3::clearCellFaceMarks(mesh);
  mesh->cells->clearMarkOnChildren(MARK_FIXED | MARK_REQUIRED);
}

void clearSurfaceMarks(Facet<R3>* surface) {
  surface->nodes->clearMarkOnChildren(MARK_LOCAL1);
  fc_mark::markAllFaceEdges(*surface, MARK_LOCAL1, false);
  surface->faces->clearMarkOnChildren(MARK_LOCAL1);
}

// The surface edges still missing, counted without changing the mesh.
int countMissingEdges(Facet<R3>* surface, fc_mesh3::UnmarkedSurfaceEdges& unmarked) {
  int notRestored = 0;
  fc_mesh3::restoreFacetEdgesInMesh(surface, MARK_LOCAL1, kSurfaceMark, true, false, false, 0, nullptr, nullptr,
                                    &notRestored, &unmarked);
  return notRestored;
}

}  // namespace

namespace fc_mesh3 {

ConstrainedPhases* constrainedPhases = nullptr;

int maxConstrainedPasses(double shortest, double longest, bool hasEdges) {
  if (!hasEdges || !(shortest > 0.0)) return 100;
  // In double: the ratio of a surface kept as it came can be far beyond an
  // int; each pass adds a Steiner point and repeats the restoration, so no
  // run that converges comes near the cap.
  constexpr double kMaxPasses = 10000.0;
  const double passes = std::trunc(longest / shortest) * 100.0;
  return int(std::clamp(passes, 100.0, kMaxPasses));
}

int maxEdgePhaseRepeats(int distinctEdges) { return std::max(1000, distinctEdges); }

std::int64_t maxMissingEdgeWork(int distinctEdges) { return kMissingWorkPerEdge * std::max(distinctEdges, 16); }

int insertSurfaceNodes(Mesh* mesh, Facet<R3>* surface, bool nodes, bool faceAtoms, int mode, bool unmark,
                       const double* minShape, std::uint64_t nodeMarks, const MarkFilter* snapFilter,
                       std::uint64_t faceEdgeMask, std::uint64_t edgeMask, std::uint64_t faceMask,
                       std::uint64_t cellFaceMask) {
  try {
    if (!mesh || !surface) fc_out_log::fail();
    const int t0 = requestClockMs();
    const de_list* nodeList = surface->nodes->children();
    const de_list* faceList = surface->faces->children();
    const double total = double((nodes && nodeList ? nodeList->count : 0) + (faceAtoms && faceList ? faceList->count : 0));
    PointInsertionCounters n;
    int attempted = 0, succeeded = 0;
    std::uint64_t item = 0;
    const auto interrupted = [&] {
      if (item++ % 100 != 0) return false;
      fc_run_control::setStageFraction(total > 0.0 ? double(item - 1) / total : 0.0);
      return fc_run_control::isInterrupted();
    };
    const auto insert = [&](const R3& p, Node<R3>*& m, bool& plain) {
      ++attempted;
      m = nullptr;
      plain = true;
      const bool ok = insertNode(mesh, p, nullptr, nullptr, snapFilter, mode, &m, minShape, INSERT_SURFACE_NODE,
                                 &plain, &n.insertedInCell, &n.insertedOnEdgeOrFace, &n.insertedByEdgeSplit,
                                 &n.insertedAtNode, &n.flips23, &n.edgeTransformations);
      if (ok) ++succeeded;
      return ok;
    };
    if (nodes && nodeList)
      for (DE* child : *nodeList) {
        if (interrupted()) return 0;
        Node<R3>* const node = static_cast<Node<R3>*>(child);
        if (node->twin) continue;
        Node<R3>* m = nullptr;
        bool plain = true;
        if (!insert(node->point, m, plain)) continue;
        if (m == node) fc_out_log::fail();
        if (m->twin) m->twin->twin = nullptr;
        m->twin = node;
        node->twin = m;
        m->setTripole(node->frame);
        m->mark |= nodeMarks;
        if (unmark && !plain) unmarkAroundNode(m, faceEdgeMask, edgeMask, faceMask, cellFaceMask);
      }
    if (faceAtoms && faceList)
      for (DE* child : *faceList) {
        if (interrupted()) return 0;
        Face<R3>* const face = static_cast<Face<R3>*>(child);
        for (atom<R3>* a : face->atoms) {
          if (a->node) continue;
          Node<R3>* m = nullptr;
          bool plain = true;
          if (!insert(a->position.point, m, plain)) continue;
          a->bindNode(m);
          m->setTripole(a->frame);
          m->mark |= nodeMarks | (a->position.locationKind() == LOCATION_ON_EDGE ? MARK_STEINER_IN_EDGE
                                                                                   : MARK_STEINER_IN_FACE);
          if (unmark && !plain) unmarkAroundNode(m, faceEdgeMask, edgeMask, faceMask, cellFaceMask);
        }
      }
    // A point placed by the edge split is already one of those on an edge or
    // face; the split counter only tells how many took that way.
    const int inserted = n.insertedInCell + n.insertedOnEdgeOrFace + n.insertedAtNode;
    reportInsertions("surface", t0, n, inserted);
    if (attempted != succeeded)
      reportInfo("    !!! number of NOT INSERTED nodes =     " + std::to_string(attempted - succeeded));
    return attempted - succeeded;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4091253");
  }
}

int deleteMarkedCells(Mesh* mesh, const MarkFilter* filter) {
  try {
    if (!mesh || !filter) fc_out_log::fail();
    const int t0 = requestClockMs();
    std::vector<Cell*> doomed;
    int seen = 0;
    if (const de_list* cells = mesh->cells->children())
      for (DE* child : *cells) {
        ++seen;
        if (filter->matches(child->mark)) doomed.push_back(static_cast<Cell*>(child));
      }
    for (Cell* cell : doomed) delete cell;
    const int deleted = int(doomed.size());
    if (reportLevel() >= 1) {
      reportInfo("Deleting cells:\t\t\t(" + secondsSince(t0) + " sec.)");
      reportInfo("    number of deleted cells =  " + std::to_string(deleted));
      reportInfo("    number of cells remained = " + std::to_string(seen - deleted));
    }
    return deleted;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.120810363");
  }
}

void clearCellFaceMarks(Mesh* mesh) {
  if (const de_list* cells = mesh->cells->children())
    for (DE* child : *cells)
      for (std::uint64_t& word : static_cast<Cell*>(child)->faceMarks) word &= ~(MARK_FIXED | MARK_REQUIRED);
}

namespace {

// ---- The phases of doConstrainedMesh_Delaunay

// What one doConstrainedMesh_Delaunay call carries through its passes.
struct ConstrainedRun {
  Mesh* mesh;
  Facet<R3>* surface;
  Traces traces;
  int maxPass = 0;
  // The pass, and its share [lo, hi] of the stage's progress.
  int pass = 0;
  double lo = 0.0;
  double hi = 0.9;
  double span = 0.0;
  const double minShape = kRestorationMinShape;
  const MarkFilter snap{0, false};
  const FaceRestoreMarks faceMarks{};
  const SteinerMarks steinerMarks{};
  // The repeats of the edge phase, each with one more Steiner node, over all
  // the passes: a pass that ends in a new one starts with what it left.
  int repeatCap = 0;
  int repeats = 0;
  // The missing surface edges the repeats examined, each once a repeat (the
  // flips that try it, the search for its split point), and the cap on
  // them over the whole stage. Only the cap ends the stage: the pace of the
  // first repeats says nothing of the rest, since one Steiner node's flips
  // can restore many edges at once.
  std::int64_t missingWork = 0;
  std::int64_t missingWorkCap = 0;
  // The surface edges not restored yet, which the edge phases go over.
  UnmarkedSurfaceEdges unmarked{MARK_LOCAL1};
};

// How a phase of a pass ends: the pass goes on, the next pass starts (new
// Steiner atoms wait on the surface to be inserted as surface points), or
// the stage ends with its answer.
struct PhaseEnd {
  enum Kind { GO_ON, NEXT_PASS, ANSWER };
  Kind kind = GO_ON;
  int answer = 0;
  static PhaseEnd nextPass() { return {NEXT_PASS, 0}; }
  static PhaseEnd answerWith(int value) { return {ANSWER, value}; }
};

// What the edge and face phases of one pass share.
struct RestorationState {
  bool edgesNeeded = true;  // the faces put a node in without its constraint
  int steinerInMesh = 0;    // Steiner nodes the last edge round put in
};

// The passes allowed: each adds Steiner points, so a surface of long and
// short edges gets more (the benchmark seam may cap them).
int passLimit(Facet<R3>& surface) {
  EdgeLengthStats lengths;
  lengths.minRequested = lengths.maxRequested = true;
  const bool hasEdges = fc_mesh_measure::edgeLengthStats(surface, lengths);
  return constrainedPhases && constrainedPhases->passCap > 0
             ? constrainedPhases->passCap
             : maxConstrainedPasses(lengths.min, lengths.max, hasEdges);
}

// The box mesh's nodes fixed, every restoration mark cleared.
void clearMarksBeforeTheFirstPass(Mesh* mesh, Facet<R3>* surface) {
  clearSurfaceMarks(surface);
  if (const de_list* nodes = mesh->nodes->children())
    for (DE* node : *nodes) node->mark = (node->mark | MARK_FIXED) & ~(MARK_REQUIRED | MARK_MESH1 | MARK_MESH2);
  mesh->edges->clearMarkOnChildren(MARK_FIXED | MARK_REQUIRED | MARK_MESH1 | MARK_MESH2);
  clearCellFaceMarks(mesh);
  mesh->cells->clearMarkOnChildren(MARK_FIXED | MARK_REQUIRED);
}

// Each pass takes 90% of the progress the passes before it left.
void startPass(ConstrainedRun& run, int j) {
  run.pass = j;
  if (j > 1) {
    run.lo = run.hi;
    run.hi = run.lo + (1.0 - run.lo) * 0.9;
  }
  run.span = run.hi - run.lo;
  if (reportLevel() >= 1)
    reportInfo("Constrained tet meshing (pass=" + std::to_string(j) + ", max_pass=" + std::to_string(run.maxPass) +
               ")");
  run.traces.pass(j, "00", "before_nodes_inserting");
  if (constrainedPhases) ++constrainedPhases->passes;
}

// Points that would not go in end the stage; at trace level 1 the mesh is
// written as it was and again shrunk by the cells at its boundary nodes.
int reportPointsNotInserted(ConstrainedRun& run, int notInserted) {
  reportAlert("!!! NOT all surface nodes were inserted in mesh. Meshing terminated.");
  const int traceLevel = run.traces.level;
  const std::string* tracePath = run.traces.path;
  if (traceLevel >= 1 && tracePath) {
    Mesh* const mesh = run.mesh;
    run.traces.both(1, "04.90", "tet-not_constrained, not_inserted_surface_nodes_detected");
    fc_mark::markBoundaryNodes(*mesh, MarkAction{MARK_MESH1, true});
    fc_mark::markCellsAroundMarkedNodes(*mesh, MarkFilter{MARK_MESH1, true}, MarkAction{MARK_TO_DELETE, true});
    de::notifyForwardingBlocked = true;
    const MarkFilter doomed{MARK_TO_DELETE, true};
    deleteMarkedCells(mesh, &doomed);
    mesh->nodes->clearMarkOnChildren(MARK_MESH1);
    fc_mesh::writeTetTrace(traceLevel, 1, tracePath, mesh,
                           "04.90(mesh-shrinked,  tet-not_constrained, not_inserted_surface_nodes_detected)_m.vtk",
                           fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
  }
  return notInserted;
}

// The pass's surface points into the mesh: the surface nodes in the first
// pass, the Steiner atoms waiting on the surface in the later ones; again
// while points remain and fewer than the time before.
PhaseEnd insertPassPoints(ConstrainedRun& run) {
  const int j = run.pass;
  int notInserted = 0;
  for (int previous = INT_MAX, iteration = 1;; ++iteration) {
    const PhaseClock clock(&ConstrainedPhases::nodes);
    if (iteration == 1) fc_run_control::pushSubRange(run.lo, run.lo + 0.9 * run.span);
    notInserted =
        insertSurfaceNodes(run.mesh, run.surface, j == 1, j > 1, j > 1 ? 2 : 0, j > 1, j > 1 ? &run.minShape : nullptr,
                           kSurfaceMark, &run.snap, MARK_LOCAL1, kSurfaceMark, MARK_LOCAL1, MARK_REQUIRED);
    if (iteration == 1) fc_run_control::popSubRange();
    if (fc_run_control::isInterrupted()) return PhaseEnd::answerWith(0);
    if (!(notInserted > 0 && notInserted < previous)) break;
    previous = notInserted;
  }
  if (notInserted > 0) return PhaseEnd::answerWith(reportPointsNotInserted(run, notInserted));
  return {};
}

// One round of the edge phase: flip sweeps with growing freedom until no
// edge is missing or they stagnate, then Steiner points in the edges still
// missing. False when interrupted; diff receives the Steiner atoms made that
// did not become nodes.
bool edgeRound(ConstrainedRun& run, RestorationState& state, SteinerLinkCache& steinerCache, int& notRestored,
               int& diff) {
  bool stagnation = false;
  int were = 0, restored = 0, prevWere = 0, prevRestored = 0, prevNotRestored = 0;
  // The mesh before the last pass that tried the missing edges by flips, and
  // whether that pass left it as it was (nothing made, nothing flipped, no
  // sweep that did anything): then each try failed at once, and would fail
  // again on that mesh, with or without the sweeps before it.
  MeshState beforeTries;
  bool triesChangedNothing = false;
  int missingAfterTries = 0;
  for (int k = 1;; ++k) {
    if (k >= 2 && (prevNotRestored == 0 || stagnation)) break;
    if (k >= 3 && prevWere == 0 && prevRestored == 0) stagnation = true;
    fc_run_control::setStageFraction(run.lo + 0.93 * run.span);
    if (fc_run_control::isInterrupted()) return false;
    const bool testOnly = k == 1 || stagnation;
    const bool unchanged = triesChangedNothing && MeshState::of(*run.mesh) == beforeTries;
    if (testOnly && unchanged) {
      // The edges that pass found missing are missing, the others there and
      // marked: the test would count what it counted.
      const int t0 = requestClockMs();
      were = restored = 0;
      notRestored = missingAfterTries;
      reportEdgePass(k, t0, were, restored, notRestored);
    } else {
      const MeshState before = MeshState::of(*run.mesh);
      restoreFacetEdgesInMesh(run.surface, MARK_LOCAL1, kSurfaceMark, testOnly, k > 2, k > 1, k, &were, &restored,
                              &notRestored, &run.unmarked);
      if (!testOnly) {
        beforeTries = before;
        triesChangedNothing = were == 0 && restored == 0 && MeshState::of(*run.mesh) == before;
        missingAfterTries = notRestored;
      }
    }
    if (fc_run_control::isInterrupted()) return false;
    if (notRestored > 0 && stagnation) {
      SteinerInsertion s;
      // Its own tries of the missing links are those of that pass.
      const bool tried = triesChangedNothing && MeshState::of(*run.mesh) == beforeTries;
      insertSteinerPointsInEdges(run.surface, run.mesh, run.steinerMarks, s, &steinerCache, &run.unmarked, tried);
      if (constrainedPhases) constrainedPhases->steinerInserted += s.inserted;
      state.edgesNeeded = s.needEdges;
      state.steinerInMesh += s.inserted;
      diff = s.atoms - s.inserted;
      if (diff != 0 || state.edgesNeeded) break;
    }
    prevWere = were;
    prevRestored = restored;
    prevNotRestored = notRestored;
  }
  return true;
}

// The edge phase: rounds while new Steiner nodes or the faces ask for them,
// each repeat with one more Steiner node, up to the cap.
PhaseEnd restoreEdges(ConstrainedRun& run, RestorationState& state, SteinerLinkCache& steinerCache) {
  int notRestored = 0;
  const PhaseClock clock(&ConstrainedPhases::edges);
  while (state.edgesNeeded || state.steinerInMesh > 0) {
    const bool overRepeats = run.repeats + 1 > run.repeatCap;
    const bool overWork = run.missingWork > run.missingWorkCap;
    // Past a cap the stage ends, unless no edge is missing: the round then
    // examines none and puts no Steiner node in, and the stage finishes
    // within its bounds.
    if (overRepeats || overWork) {
      const int missing = countMissingEdges(run.surface, run.unmarked);
      if (fc_run_control::isInterrupted()) return PhaseEnd::answerWith(0);  // the count was cut short
      if (missing > 0) {
        reportAlert("doConstrainedMesh_Delaunay stopped after " + std::to_string(run.repeats) +
                    " rounds of Steiner points without restoring every surface edge" +
                    (overRepeats ? std::string()
                                 : ": the rounds examined missing edges " + std::to_string(run.missingWork) +
                                       " times, more than " + std::to_string(kMissingWorkPerEdge) +
                                       " times the surface's edges"));
        reportAlert("!!! NOT all surface edges were restored in mesh. Meshing terminated.");
        return PhaseEnd::answerWith(missing);
      }
    }
    // A part that needs this many rounds goes over the same missing links
    // round after round: from here on they are remembered.
    if (++run.repeats == kRememberMissingLinksAfter) run.unmarked.keepMissingLinks();
    state.edgesNeeded = false;
    state.steinerInMesh = 0;
    int diff = 0;
    if (!edgeRound(run, state, steinerCache, notRestored, diff)) return PhaseEnd::answerWith(0);
    run.missingWork += notRestored;
    if (fc_run_control::isInterrupted()) return PhaseEnd::answerWith(0);
    if (diff != 0) return PhaseEnd::nextPass();
    if (state.edgesNeeded || state.steinerInMesh > 0) continue;
    // The last count may predate a Steiner node that restored the rest.
    if (notRestored > 0 && (notRestored = countMissingEdges(run.surface, run.unmarked)) > 0) {
      reportAlert("!!! NOT all surface edges were restored in mesh. Meshing terminated.");
      return PhaseEnd::answerWith(notRestored);
    }
    run.traces.pass(run.pass, "02", "after_edges_restore");
  }
  return {};
}

// The face phase: the surface triangles restored by flips or covered by the
// cell faces that partition them, with Steiner points where neither works
// once the sweeps stagnate. failedFaces receives the faces left when the
// phase needs no more edges.
PhaseEnd restoreFaces(ConstrainedRun& run, RestorationState& state, int& failedFaces) {
  const PhaseClock clock(&ConstrainedPhases::faces);
  FaceRestoreCounts c, prev;
  bool stagnation = false;
  int diff = 0;
  for (int k = 1;; ++k) {
    if (k >= 2 && ((prev.failed == 0 && prev.partitioned == 0) || stagnation)) break;
    if (k >= 3 && prev.restored == 0 && prev.done == 0) stagnation = true;
    fc_run_control::setStageFraction(run.lo + 0.96 * run.span);
    if (fc_run_control::isInterrupted()) return PhaseEnd::answerWith(0);
    const bool a = (prev.failed > 0 || prev.partitioned > 0) && stagnation;
    if (!restoreFacetFacesInMesh(run.mesh, run.surface, run.faceMarks, a, k == 1 || stagnation, a, c))
      return PhaseEnd::answerWith(0);
    if (constrainedPhases) constrainedPhases->steinerInserted += c.steiner;
    diff = c.atoms - c.steiner;
    state.edgesNeeded = c.needEdges;
    if (diff != 0 || state.edgesNeeded) break;
    prev = c;
  }
  run.traces.pass(run.pass, "03", "after_faces_restore");
  if (fc_run_control::isInterrupted()) return PhaseEnd::answerWith(0);
  if (diff != 0) return PhaseEnd::nextPass();
  if (!state.edgesNeeded) failedFaces = c.failed;
  return {};
}

// The restoration cycle of a pass: the edges, then the faces, back to the
// edges while the faces needed new ones.
PhaseEnd restoreSurface(ConstrainedRun& run, int& failedFaces) {
  RestorationState state;
  for (;;) {
    // Only flips and the Steiner insertions change the mesh while it lives.
    SteinerLinkCache steinerCache;
    PhaseEnd end = restoreEdges(run, state, steinerCache);
    if (end.kind != PhaseEnd::GO_ON) return end;
    end = restoreFaces(run, state, failedFaces);
    if (end.kind != PhaseEnd::GO_ON || !state.edgesNeeded) return end;
  }
}

// Success: the restored faces must close and split the cells into inside
// and outside; the outer cells go, and the Steiner nodes get their chance.
// 0, also when interrupted; 1 after a reported failure.
int keepInsideCells(ConstrainedRun& run, int* steinerAtEdges, int* steinerAtFaces) {
  Mesh* const mesh = run.mesh;
  const int traceLevel = run.traces.level;
  const std::string* tracePath = run.traces.path;
  std::optional<PhaseClock> deletionClock(std::in_place, &ConstrainedPhases::deletion);
  if (!fc_mesh_measure::checkRestoredSurface(*mesh, MARK_REQUIRED)) {
    run.traces.both(1, "04.65", "tet-not_constrained, check_surface_in_mesh_failed");
    reportAlert("!!! Restored virtual surface in mesh is not correct.");
    return 1;
  }
  mesh->cells->clearMarkOnChildren(MARK_TO_DELETE);
  fc_mark::markCellsAroundBoundaryNodes(*mesh);
  if (fc_mark::markCellsCloudsBoundedByMarkedFaces(*mesh, MARK_REQUIRED) < 0) {
    reportAlert("!!! External cells were not marked.");
    return 1;
  }
  // The outer cells go without notifying the hash.
  de::notifyForwardingBlocked = true;
  const MarkFilter outside{MARK_TO_DELETE, true};
  deleteMarkedCells(mesh, &outside);
  deletionClock.reset();
  if (fc_run_control::isInterrupted()) return 0;
  fc_mesh::writeTetTrace(traceLevel, 1, tracePath, mesh, "04.02(mesh,  tet-constrained)_m.vtk",
                         fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
  fc_mesh::writeTetTrace(traceLevel, 2, tracePath, mesh, "04.02(mesh,  tet-constrained)ff.vtk",
                         fc_io_de::SAVE_BOUNDARY);
  fc_mesh::writeTetTrace(traceLevel, 2, tracePath, run.surface, "04.02(facet, tet-constrained)_m.vtk",
                         fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
  clearSurfaceMarks(run.surface);
  {
    const PhaseClock clock(&ConstrainedPhases::removal);
    removeSteinerNodes(mesh, steinerAtEdges, steinerAtFaces);
  }
  clearRestorationMarks(mesh);
  fc_run_control::setStageFraction(1.0);
  return 0;
}

}  // namespace

int doConstrainedMesh_Delaunay(Mesh* mesh, Facet<R3>* surface, int traceLevel, int* steinerAtEdges,
                               int* steinerAtFaces, const std::string* tracePath) {
  try {
    if (!mesh || !surface || !dynamic_cast<HashOrtoMesh<R3>*>(mesh->grid)) fc_out_log::fail();
    ConstrainedRun run{mesh, surface, Traces{traceLevel, tracePath, mesh, surface}};
    run.maxPass = passLimit(*surface);
    // Each repeat of the edge phase puts one Steiner node in; a cascade of
    // them is cut off at this many in the whole stage.
    run.repeatCap = constrainedPhases && constrainedPhases->repeatCap > 0
                        ? constrainedPhases->repeatCap
                        : maxEdgePhaseRepeats(fc_mesh_measure::countEdges(*surface));
    run.missingWorkCap = constrainedPhases && constrainedPhases->missingWorkCap > 0
                             ? constrainedPhases->missingWorkCap
                             : maxMissingEdgeWork(fc_mesh_measure::countEdges(*surface));
    clearMarksBeforeTheFirstPass(mesh, surface);

    int failedFaces = 0;
    int j = 1;
    for (; j <= run.maxPass; ++j) {
      startPass(run, j);
      PhaseEnd end = insertPassPoints(run);
      if (end.kind == PhaseEnd::ANSWER) return end.answer;
      run.traces.pass(j, "01", "before_edges_restore");
      end = restoreSurface(run, failedFaces);
      if (end.kind == PhaseEnd::ANSWER) return end.answer;
      if (end.kind == PhaseEnd::NEXT_PASS) continue;
      if (failedFaces > 0) break;
      return keepInsideCells(run, steinerAtEdges, steinerAtFaces);
    }
    run.traces.both(1, "04.91", "tet-not_constrained, mesh_constraining_failed");
    reportAlert("!!! Unable to restore surface in tet mesh. (ipass_global = " + std::to_string(j) + ")");
    reportAlert("!!! Mesh constraining failed. Meshing terminated.");
    return std::max(failedFaces, 1);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4098253");
  }
}

}  // namespace fc_mesh3

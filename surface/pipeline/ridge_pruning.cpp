#include "surface/pipeline/ridge_pruning.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/mark_bits.h"
#include "core/math.h"
#include "core/ring.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_search2.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "services/sys.h"
#include "surface/topology/path_length.h"
#include "surface/topology/point_insertion.h"

namespace fc_mesh_edgelines {

namespace {

const Config& config() { return fc_sys::sysEnv().configuration; }

int messageLevel() { return config().getInt("message_level", 1); }

double distance(const R3& a, const R3& b) { return fc_math::length(fc_math::sub(b, a)); }

// The vertex position of a line node in its first triangle; a node without
// one is an internal error.
meshposition vertexPosition(Node<R3>* node) {
  Face<R3>* face = fc_mesh_search2::firstFaceOfNode(node);
  if (face == nullptr) fc_out_log::fail();
  meshposition position;
  position.initOnFace(node->point, face, LOCATION_AT_VERTEX, face->findCorner(node));
  return position;
}

// The temporary atoms of one skipNearRidgeEdges call, destroyed with it on
// every way out.
struct TemporaryAtoms {
  std::vector<atom<R3>*> atoms;
  ~TemporaryAtoms() {
    for (atom<R3>* a : atoms) delete a;
  }
};

// The near test of one candidate position against the accepted atoms and
// segments: whether some atom within g of the point, or a segment from it,
// lies nearer than its threshold. minimal() gives the minimal distance R; it
// is asked only once atoms were found.
class NearTest {
 public:
  NearTest(double r, const RidgeAtomIndex& index) : r_(r), index_(index) {}

  template <class Minimal>
  bool isNear(const meshposition& position, double g, Minimal minimal) {
    found_.clear();
    if (fc_mesh_search2::collectAtomsWithinRadius(position.point, static_cast<Face<R3>*>(position.owner), g,
                                                  found_) == 0)
      return false;
    const double R = minimal();
    for (atom<R3>* a : found_) {
      bool near = false;
      index_.forEach(a, [&](const atom<R3>* b) {
        if (!near) near = entryIsNear(position, g, R, a, b);
      });
      if (near) return true;
    }
    return false;
  }

 private:
  // Whether the point entry {a, a} or the segment {a, b} lies nearer to the
  // position than its threshold.
  bool entryIsNear(const meshposition& position, double g, double R, const atom<R3>* a, const atom<R3>* b) {
    const R3& p = position.point;
    const R3& pa = a->position.point;
    double d = 0.0;
    double T = std::min(g, R);
    R3 nearest{};
    if (b == a) {
      d = distance(p, pa);
    } else {
      fc_geom_classify::pointToSegment(p, pa, b->position.point, &d, &nearest);
      T = std::min(T, 0.9 * r_ * distance(pa, b->position.point));
    }
    if (!(T > d)) return false;
    if (walk_ < 0) walk_ = config().getInt("near_ridge_edges_distance_with_traverse", 1) != 0 ? 1 : 0;
    if (walk_ == 0) return true;
    // Near in space; near along the surface only when a walk reaches the
    // place within the threshold.
    meshposition target = a->position;
    if (b != a && !fc_traverse::interpolatePosition(a->position, b->position,
                                                    distance(nearest, pa) / distance(pa, b->position.point), &target))
      return true;
    return findPathLength_usingTraverse(position, target.point, T * 1.01, T, 0, nullptr, nullptr) == 1;
  }

  double r_;
  const RidgeAtomIndex& index_;
  int walk_ = -1;  // near_ridge_edges_distance_with_traverse, read once a candidate is near in space
  // Scratch kept across calls, as the library's other scratch lists: no
  // allocation per position.
  static inline std::vector<atom<R3>*> found_;
};

// An atom without a frame at the position: it only marks a place.
atom<R3>* placeMarker(const meshposition& position, std::vector<atom<R3>*>& temporary) {
  const tripole<R3> undefined;
  atom<R3>* a = atom<R3>::createOnSurface(position, &undefined, false, false);
  if (a == nullptr) fc_out_log::fail();
  temporary.push_back(a);
  return a;
}

// ---- The phases of checkLineNearRidges

// What the walk over one line works with.
struct LineWalk {
  double r;
  bool ordinary;  // only ordinary lines are tested; the others keep every position
  NearTest& test;
  EndAtomMap& ends;
  std::vector<atom<R3>*>& temporary;
};

// The size a node allows near it, limited by its own curvature.
double ownSize(double r, const Node<R3>* node) { return r * node->frame.sizeLimitedByOwnCurvature(); }

// A line of one node: a fragment of its own when an ordinary line's node lies
// near an accepted line, else a marker atom at it for the lines after.
unsigned checkSingleNodeLine(LineWalk& w, Node<R3>* N, RidgeAtomIndex& index, std::list<RidgeFragment>& fragments) {
  const meshposition P = vertexPosition(N);
  if (w.ordinary) {
    const double R = ownSize(w.r, N);
    if (w.test.isNear(P, R, [R] { return R; })) {
      atompositioninedge at;
      at.setAtNode(N);
      fragments.push_back(RidgeFragment{at});
      return 1;
    }
  }
  atom<R3>* a = placeMarker(P, w.temporary);
  w.ends[N->id] = a;
  index.emplace(a, a);
  return 0;
}

// Position b's distance to its nearer neighbour, a little less: the radius
// in which accepted atoms count as near.
double nearRadius(const std::vector<atompositioninedge>& positions, std::size_t b) {
  const std::size_t c = positions.size();
  const atompositioninedge& P = positions[b];
  double gap = b > 0 ? distance(P.point, positions[b - 1].point) : distance(P.point, positions[b + 1].point);
  if (b > 0 && b + 1 < c) gap = std::min(gap, distance(P.point, positions[b + 1].point));
  return 0.99 * gap;
}

// Tests one position against the lines accepted before and places its
// marker atom when it passes; an end shared with a line walked before passes
// untested, and so does a position on a border. The marker, null when
// rejected.
atom<R3>* markPosition(LineWalk& w, const atompositioninedge& P, bool lineEnd, double g, bool& accepted) {
  atom<R3>* mine = nullptr;
  accepted = true;
  if (lineEnd) {
    Node<R3>* E = P.nodeAtom();
    const auto known = w.ends.find(E->id);
    if (known != w.ends.end()) {
      mine = known->second;  // shared with a line walked before: no test
    } else {
      const meshposition at = vertexPosition(E);
      if (w.ordinary && !E->touchesOpenEdge()) accepted = !w.test.isNear(at, g, [&] { return ownSize(w.r, E); });
      if (accepted) {
        mine = placeMarker(at, w.temporary);
        w.ends[E->id] = mine;
      }
    }
  } else if (P.state >= 0) {
    Node<R3>* N = P.nodeAtom();
    const meshposition at = vertexPosition(N);
    if (w.ordinary && !N->touchesOpenEdge()) accepted = !w.test.isNear(at, g, [&] { return ownSize(w.r, N); });
    if (accepted) mine = placeMarker(at, w.temporary);
  } else {
    Node<R3>* A = P.edgeAtom(0);
    Node<R3>* B = P.edgeAtom(1);
    const EdgeFaces sides(A, B, 1);
    const FaceEdge side = sides.firstSide();
    if (side.face == nullptr) fc_out_log::fail();
    meshposition at;
    at.initOnFace(P.point, side.face, LOCATION_ON_EDGE, side.edge);
    if (w.ordinary && sides.side[0].face != nullptr && sides.side[1].face != nullptr) {
      accepted = !w.test.isNear(at, g, [&] {
        double wt[2];
        fc_geom::inverseDistanceWeights(P.point, A->point, B->point, nullptr, wt);
        float sum = 0.0f;
        sum += wt[0] * A->frame.sizeLimitedByOwnCurvature();
        sum += wt[1] * B->frame.sizeLimitedByOwnCurvature();
        return w.r * sum;
      });
    }
    if (accepted) mine = placeMarker(at, w.temporary);
  }
  return mine;
}

// The verdict of every position of the line, 1 accepted or 0 rejected: one
// per line node, and those of the positions inside edges with the node they
// come before. Accepted neighbours are linked in the index. True when a
// position was rejected.
bool judgePositions(LineWalk& w, const ridgeline& line, RidgeAtomIndex& index, std::vector<std::int32_t>& nodeState,
                    std::vector<std::pair<std::size_t, FlaggedPosition>>& edgeVerdicts) {
  const std::vector<Node<R3>*>& nodes = line.nodes;
  const std::size_t n = nodes.size();
  std::size_t cursor = 1;  // where the forward search for the next node starts
  const auto forward = [&](const Node<R3>* node) {
    for (std::size_t j = cursor; j < n; ++j)
      if (nodes[j] == node) return cursor = j;
    fc_out_log::fail();
  };

  const std::vector<atompositioninedge>& positions = line.positions;
  const std::size_t c = positions.size();
  bool anyRejected = false;
  atom<R3>* prev = nullptr;
  for (std::size_t b = 0; b < c; ++b) {
    const atompositioninedge& P = positions[b];
    const double g = w.ordinary ? nearRadius(positions, b) : 0.0;
    bool accepted = true;
    atom<R3>* const mine = markPosition(w, P, b == 0 || b + 1 == c, g, accepted);
    if (accepted && prev != nullptr) {
      index.emplace(prev, mine);
      index.emplace(mine, prev);
    }
    prev = accepted ? mine : nullptr;
    anyRejected = anyRejected || !accepted;

    const std::int32_t verdict = accepted ? 1 : 0;
    if (b == 0)
      nodeState.front() = verdict;
    else if (b + 1 == c)
      nodeState.back() = verdict;
    else if (P.state >= 0)
      nodeState[forward(P.nodeA)] = verdict;
    else
      edgeVerdicts.emplace_back(forward(P.nodeB), FlaggedPosition{P, verdict});
  }
  return anyRejected;
}

// The line's nodes and positions in order, each with its verdict (-1 for a
// node no position stands at).
std::vector<FlaggedPosition> flaggedLine(const std::vector<Node<R3>*>& nodes,
                                         const std::vector<std::int32_t>& nodeState,
                                         const std::vector<std::pair<std::size_t, FlaggedPosition>>& edgeVerdicts) {
  std::vector<FlaggedPosition> F;
  F.reserve(nodes.size() + edgeVerdicts.size());
  auto inserted = edgeVerdicts.begin();
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    for (; inserted != edgeVerdicts.end() && inserted->first == j; ++inserted) F.push_back(inserted->second);
    FlaggedPosition node;
    node.position.setAtNode(nodes[j]);
    node.state = nodeState[j];
    F.push_back(node);
  }
  return F;
}

// Each run of rejected positions goes with the accepted positions around it;
// runs that share an accepted position form one fragment. The fragments
// started.
unsigned cutFragments(const std::vector<FlaggedPosition>& F, std::list<RidgeFragment>& fragments) {
  unsigned started = 0;
  std::size_t anchor = 0;
  bool continuing = false;  // the last fragment ends at the anchor
  for (std::size_t k = 1; k < F.size(); ++k) {
    if (F[k].state == -1 && k + 1 < F.size()) continue;
    if (F[anchor].state == 1 && F[k].state == 1) {
      anchor = k;
      continuing = false;
      continue;
    }
    if (continuing) {
      RidgeFragment& fragment = fragments.back();
      if (fragment.back().state < 0) fragment.pop_back();
      for (std::size_t i = anchor + 1; i <= k; ++i) fragment.push_back(F[i].position);
    } else {
      RidgeFragment fragment;
      for (std::size_t i = anchor; i <= k; ++i) fragment.push_back(F[i].position);
      fragments.push_back(std::move(fragment));
      ++started;
    }
    continuing = true;
    anchor = k;
  }
  return started;
}

}  // namespace

void RidgeAtomIndex::emplace(atom<R3>* key, atom<R3>* value) {
  const auto e = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(Entry{value, kEnd});
  const auto [at, added] = chains_.try_emplace(key, Chain{e, e});
  if (added) return;
  entries_[at->second.last].next = e;
  at->second.last = e;
}

std::size_t RidgeAtomIndex::count(const atom<R3>* key) const {
  std::size_t n = 0;
  forEach(key, [&n](const atom<R3>*) { ++n; });
  return n;
}

std::uint64_t skipShortConcaveRidgeEdges(ridgelinecont& lines, const FeatureMarks& m) {
  try {
    const int limit = config().getInt("skip_short_concave_ridge_edges_num", 1);
    if (limit == 0) return 0;
    const double angle = config().ridgeAngle * 0.017453292519943295;
    std::uint64_t dropped = 0;
    lines.clearOrder();
    auto& list = lines.lines;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](std::unique_ptr<ridgeline>& line) {
                                const std::size_t n = line->nodes.size();
                                if (n < 2 || n - 1 > static_cast<std::size_t>(limit)) return false;
                                // The cheap tests first: most lines are convex.
                                if (!line->isConcave() || line->touchesFixedNode() || line->hasUserOrFixedEdge() ||
                                    !line->hasFreeEnds(angle))
                                  return false;
                                markRidgeLine(*line, m, false);
                                markRidgeLine(*line, FeatureMarks{MARK_CHARMED, 0, 0}, true);
                                dropped += n - 1;
                                line.reset();
                                return true;
                              }),
               list.end());
    if (dropped != 0 && messageLevel() >= 1)
      fc_out_log::message(fc_out_log::MK_INFO,
                          "number of skipped short concave ridge edges = " + std::to_string(dropped),
                          fc_out_log::TO_BOTH);
    return dropped;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.1253354");
  }
}

void markRidgeLine(ridgeline& line, const FeatureMarks& m, bool set) {
  try {
    const std::size_t n = line.nodes.size();
    if (n == 0) return;
    for (std::size_t k = 1; k + 1 < n; ++k) line.nodes[k]->setMark(m.lineNode, set);
    line.nodes.front()->setMark(m.corner, set);
    line.nodes.back()->setMark(m.corner, set);
    if (m.edge == 0) return;
    for (std::size_t k = 1; k < n; ++k) EdgeFaces(line.nodes[k - 1], line.nodes[k], 1).setEdgeMark(m.edge, set);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.1253354");
  }
}

std::uint64_t skipNearRidgeEdges(ridgelinecont& lines, double r, std::list<RidgeFragment>& fragments,
                                 Facet<R3>& facet, const fc_mesh::TraceOutput& trace) {
  try {
    fragments.clear();
    EndAtomMap ends;
    TemporaryAtoms temporary;
    RidgeAtomIndex index;
    if (config().getInt("skip_near_ridge_edges", 1) == 0 || !(r > 0.0)) return 0;

    const std::vector<ridgeline*>& ordered = lines.sortByPriority();
    const std::size_t n = ordered.size();
    for (std::size_t k = 0; k < n; ++k) {
      fc_run_control::setStageFraction(static_cast<double>(k) / static_cast<double>(n));
      // Ended between lines: the fragments so far, no trace, no message.
      if (fc_run_control::isInterrupted()) return fragments.size();
      checkLineNearRidges(*ordered[k], r, ends, temporary.atoms, index, fragments);
    }
    fc_mesh::writeTrace(trace, 1, &facet, "02.2", "(req_edges_raw)", "", fc_io_de::SAVE_ATOMS);
    if (!fragments.empty() && messageLevel() >= 1)
      fc_out_log::message(fc_out_log::MK_INFO,
                          "number of skipped ridge-edge fragments = " + std::to_string(fragments.size()),
                          fc_out_log::TO_BOTH);
    return fragments.size();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.12572354");
  }
}

unsigned checkLineNearRidges(ridgeline& line, double r, EndAtomMap& ends, std::vector<atom<R3>*>& temporary,
                             RidgeAtomIndex& index, std::list<RidgeFragment>& fragments) {
  try {
    const std::vector<Node<R3>*>& nodes = line.nodes;
    const std::size_t n = nodes.size();
    if (n == 0) return 0;
    NearTest test(r, index);
    LineWalk walk{r, line.isOrdinaryKind(), test, ends, temporary};
    if (n == 1) return checkSingleNodeLine(walk, nodes.front(), index, fragments);

    // Scratch kept across lines: no allocation per line.
    static std::vector<std::int32_t> nodeState;
    static std::vector<std::pair<std::size_t, FlaggedPosition>> edgeVerdicts;
    nodeState.assign(n, -1);
    edgeVerdicts.clear();
    nodeState.front() = 0;
    nodeState.back() = 0;
    if (line.positions.size() < 2) return 0;  // positions not placed
    if (!judgePositions(walk, line, index, nodeState, edgeVerdicts)) return 0;
    return cutFragments(flaggedLine(nodes, nodeState, edgeVerdicts), fragments);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.12572354");
  }
}

unsigned markSkippedFragments(std::list<RidgeFragment>& fragments) {
  try {
    unsigned unmarked = 0;
    // The edge split last, by its ends before the split, and the node put
    // into it, so that a later element on that edge finds its remaining
    // part. It outlives a fragment: the next stretch of a line may start in
    // the edge where the one before ended. Matching both ends keeps lines
    // that meet at a node apart.
    Node<R3>* splitA = nullptr;
    Node<R3>* splitB = nullptr;
    Node<R3>* splitNode = nullptr;
    for (const RidgeFragment& fragment : fragments) {
      if (fragment.empty()) continue;
      if (fragment.size() == 1) {
        fragment.front().nodeA->setMark(MARK_CHARMED, true);
        continue;
      }
      Node<R3>* prev = nullptr;
      for (const atompositioninedge& element : fragment) {
        Node<R3>* n = nullptr;
        if (element.state >= 0) {
          n = element.nodeA;
          splitA = splitB = splitNode = nullptr;
        } else {
          Node<R3>* A = element.nodeA;
          Node<R3>* B = element.nodeB;
          const bool splitBefore = splitNode != nullptr && A == splitA && B == splitB;
          if (splitBefore) A = splitNode;
          const FaceEdge side = EdgeFaces(A, B, 1).firstSide();
          if (side.face == nullptr) {
            ++unmarked;
            continue;
          }
          // The edge carries MARK_REQUIRED, which the edge-lock test refuses:
          // the split goes without it, its marks on both halves.
          if (!fc_tpl2::insertPointOnEdge(side.face, side.edge, &element.point, &n, 0, 1, 1, nullptr, nullptr)) {
            ++unmarked;
            continue;
          }
          double w[2];
          fc_geom::inverseDistanceWeights(element.point, A->point, B->point, nullptr, w);
          n->frame.size = static_cast<float>(w[0] * A->frame.size + w[1] * B->frame.size);
          if (!splitBefore) {
            splitA = element.nodeA;
            splitB = B;
          }
          splitNode = n;
        }
        if (prev != nullptr) {
          EdgeFaces edge(prev, n, 1);
          if (!edge.hasFace())
            ++unmarked;
          else
            edge.setEdgeMark(MARK_CHARMED, true);
        }
        prev = n;
      }
    }
    if (unmarked != 0 && messageLevel() >= 1)
      fc_out_log::message(fc_out_log::MK_INFO,
                          "number of ridge-edges that were not skipped = " + fc_daf::formatInt(int(unmarked)),
                          fc_out_log::TO_BOTH);
    return unmarked;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.15572754");
  }
}

}  // namespace fc_mesh_edgelines

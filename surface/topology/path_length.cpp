#include "surface/topology/path_length.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/mark_bits.h"
#include "geometry/geom.h"
#include "geometry/mesh_search2.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "surface/topology/atom.h"
#include "surface/topology/traverse.h"

namespace {

using fc_math::add;
using fc_math::length;
using fc_math::scale;
using fc_math::sub;

bool isFinite(const R3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

R3 between(const R3& a, const R3& b, double t) { return add(scale(1.0 - t, a), scale(t, b)); }

// Where a path walk stands and what its next step depends on besides the
// walked sum: the direction and the distance left are those from the point
// to the target. Two equal states lead to the same steps.
struct WalkState {
  meshposition at;
  double step = 0.0;
  int overshoots = 0, unchanged = 0;

  // Bit for bit: 0 and -0 compare equal as numbers but need not step alike.
  bool operator==(const WalkState& o) const {
    return same(at.point.x, o.at.point.x) && same(at.point.y, o.at.point.y) && same(at.point.z, o.at.point.z) &&
           at.owner == o.at.owner && at.location == o.at.location && at.ownerKind == o.at.ownerKind &&
           at.spaceKind == o.at.spaceKind && same(step, o.step) && overshoots == o.overshoots &&
           unchanged == o.unchanged;
  }
  static bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
};

constexpr int kPathSteps = 1000000;

}  // namespace

int findPathLength_usingTraverse(const meshposition& start, const R3& target, double limit, double length,
                                 int frameMode, double* lengthOut, bool* onFeatureOut) {
  try {
    // A target that is not finite has no direction to aim at: answering
    // "reached at length 0" would hand it on as a neighbour.
    if (!isFinite(start.point) || !isFinite(target) || !std::isfinite(length)) return 0;
    R3 d = sub(target, start.point);
    const double D = fc_math::length(d);
    if (fc_geom::pointTolerance(start.point) > D || !fc_math::setLength(d, 1.0)) {
      if (lengthOut != nullptr) *lengthOut = 0.0;
      if (onFeatureOut != nullptr) *onFeatureOut = false;
      return 1;
    }
    const int mode = fc_sys::sysEnv().configuration.chordsPerCircle >= 1 ? frameMode : 0;
    const double close = 0.001 * D;
    double step = D;
    double previous = D;
    double last = D;
    double walked = 0.0;
    int overshoots = 0;
    int unchanged = 0;
    meshposition p = start;
    const auto finish = [&](int result, bool onFeature) {
      if (lengthOut != nullptr) *lengthOut = walked;
      if (onFeatureOut != nullptr) *onFeatureOut = onFeature;
      return result;
    };
    // A walk that comes back to a state it was in repeats the stretch since
    // then for ever, gaining the same length each round: across the sliver
    // of a thin sheet's rim it settles into running between two points a
    // sliver's width apart, for a million steps. It can't reach the target,
    // and how it ends follows at once. The state is compared with one marked
    // at doubling distances, so a cycle of any length shows within about
    // twice its length after it begins. Only an exact return counts: a walk
    // back within a tolerance of where it was may still be creeping on.
    WalkState mark;
    int markedAt = -1;
    int window = 1;
    double markedWalk = 0.0;
    for (int k = 0; k < kPathSteps; ++k) {
      if (fc_traverse::walkSteps != nullptr) ++*fc_traverse::walkSteps;
      if (k > 0) previous = last;
      meshposition q;
      double left = 0.0;
      bool done = false;
      if (!fc_traverse::traverseStep(false, nullptr, d, step, length, mode, p, nullptr, &left, &q, &done)) return 0;
      const double w = step - left;
      walked += w;
      const bool onFeature = q.isOnFeature();
      d = sub(target, q.point);
      last = fc_math::length(d);
      if (walked > limit) return finish(2, onFeature);
      if (last <= close || !fc_math::setLength(d, 1.0) || fc_geom::pointsCoincide(target, q.point))
        return finish(1, onFeature);
      if (w == 0.0) {
        if (++unchanged == 10) {
          fc_out_log::message(fc_out_log::MK_INFO,
                              "ATTENTION! findPathLength_usingTraverse: strange situation: zero length traverse step.");
          return 0;
        }
      } else {
        unchanged = 0;
      }
      if (last > previous * 1.00001) {
        // Moved away from the target: the next steps are cut back.
        ++overshoots;
        step = last * (overshoots <= 2 ? 0.5 : overshoots <= 4 ? 0.3 : 0.2);
      } else {
        step = last;
      }
      if (overshoots == 25) return 0;
      p = q;
      const WalkState now{p, step, overshoots, unchanged};
      if (markedAt >= 0 && now == mark) {
        const double round = walked - markedWalk;
        if (!(round > 0.0)) return 0;
        // Whole rounds until the walked sum passes the limit, each as many
        // steps as the cycle has; within the step budget the walk ends past
        // the limit, else (a limit that is not a number too) out of steps.
        const double rounds = std::floor((limit - walked) / round) + 1.0;
        if (!(static_cast<double>(k + 1) + rounds * (k - markedAt) <= kPathSteps)) return 0;
        walked += rounds * round;
        return finish(2, onFeature);
      }
      if (k - markedAt == window) {
        mark = now;
        markedAt = k;
        markedWalk = walked;
        window *= 2;
      }
    }
    return 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1139170");
  }
}

namespace fc_traverse {

namespace {

ChainPlace atNode(Node<R3>* n) { return ChainPlace{n, nullptr, n->point}; }

bool onSameEdge(const ChainPlace& x, const ChainPlace& y) {
  return x.b != nullptr && y.b != nullptr && ((x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a));
}

// The edge x-y as the target's edge (the target lies on an edge).
bool isTargetEdge(const Node<R3>* x, const Node<R3>* y, const ChainPlace& target) {
  return target.b != nullptr && ((x == target.a && y == target.b) || (x == target.b && y == target.a));
}

// The far ends of the MARK_REQUIRED edges at the node: each face around it
// offers its edge leaving the node, and its edge arriving at the node where
// that edge is open (no face there offers it as leaving).
void requiredEdgeEnds(const Node<R3>& n, std::vector<Node<R3>*>& ends) {
  ends.clear();
  for (const circular_connector* link = n.hub.next; link != &n.hub; link = link->next) {
    if (link->ownerTypeId() != IDT_FACE) continue;
    const Face<R3>& face = *static_cast<const Face<R3>*>(link->owner);
    const int c = link->slot;
    if ((face.edgeMarks[c] & MARK_REQUIRED) != 0) ends.push_back(face.cornerNode((c + 1) % 3));
    const int in = (c + 2) % 3;
    if (face.neighbours[in].face == nullptr && (face.edgeMarks[in] & MARK_REQUIRED) != 0)
      ends.push_back(face.cornerNode(in));
  }
}

// The place as a chain place: a vertex or a point on an edge; false for
// other positions.
bool chainPlaceOf(const meshposition& m, ChainPlace& out) {
  if (m.spaceKind != SPACE_SURFACE) return false;
  const int code = atom<R3>::kindCode(m);
  if (code == 1) {
    Node<R3>* n = m.vertexNode();
    if (n == nullptr) return false;
    out = atNode(n);
    return true;
  }
  if (code == 2) {
    const Face<R3>& face = *static_cast<const Face<R3>*>(m.owner);
    const int i = m.localIndex();
    if (i > 2) return false;
    out = ChainPlace{face.cornerNode(i), face.cornerNode((i + 1) % 3), m.point};
    return out.a != nullptr && out.b != nullptr;
  }
  return false;
}

}  // namespace

bool interpolatePosition(const meshposition& a, const meshposition& b, double t, meshposition* out) {
  try {
    if (out == nullptr) fc_out_log::fail();
    if (a.spaceKind != SPACE_SURFACE || b.spaceKind != SPACE_SURFACE) return false;
    const int codeA = atom<R3>::kindCode(a);
    const int codeB = atom<R3>::kindCode(b);
    const R3 point = between(a.point, b.point, t);
    if (codeA == 1 && codeB == 1) {
      Node<R3>* na = a.vertexNode();
      Node<R3>* nb = b.vertexNode();
      if (na == nullptr || nb == nullptr) return false;
      if (na == nb) {
        *out = a;
        return true;
      }
      const FaceEdge side = EdgeFaces(na, nb, 1).firstSide();
      if (side.face == nullptr) return false;
      fc_mesh_search2::snapSurfacePoint(*out, point, side.face, LOCATION_ON_EDGE, side.edge);
      return true;
    }
    if ((codeA == 1 && codeB == 2) || (codeA == 2 && codeB == 1)) {
      const meshposition& vertex = codeA == 1 ? a : b;
      const meshposition& onEdge = codeA == 1 ? b : a;
      const Node<R3>* n = vertex.vertexNode();
      Face<R3>* face = static_cast<Face<R3>*>(onEdge.owner);
      const int i = onEdge.localIndex();
      if (n == nullptr || i > 2 || (n != face->cornerNode(i) && n != face->cornerNode((i + 1) % 3))) return false;
      fc_mesh_search2::snapSurfacePoint(*out, point, face, LOCATION_ON_EDGE, i);
      return true;
    }
    if (codeA == 2 && codeB == 2) {
      Face<R3>* fa = static_cast<Face<R3>*>(a.owner);
      Face<R3>* fb = static_cast<Face<R3>*>(b.owner);
      const int ia = a.localIndex(), ib = b.localIndex();
      if (ia > 2 || ib > 2) return false;
      const bool same = fa == fb && ia == ib;
      const bool twins = fa->neighbours[ia] == FaceEdge{fb, static_cast<std::uint8_t>(ib)} &&
                         fb->neighbours[ib] == FaceEdge{fa, static_cast<std::uint8_t>(ia)};
      if (!same && !twins) return false;
      fc_mesh_search2::snapSurfacePoint(*out, point, fa, LOCATION_ON_EDGE, ia);
      return true;
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1352170");
  }
}

bool stepAlongRequiredEdges(Node<R3>* previous, const ChainPlace& current, const ChainPlace& target,
                            const double* remainingLimit, ChainPlace* next, double* stepLength, bool* reachedOut,
                            bool* limitReachedOut) {
  try {
    if (next == nullptr || reachedOut == nullptr || limitReachedOut == nullptr) fc_out_log::fail();
    if (current.a == nullptr || target.a == nullptr) fc_out_log::fail();
    if (previous != nullptr && current.b != nullptr) fc_out_log::fail();
    *reachedOut = false;
    *limitReachedOut = false;
    const double tolerance = fc_geom::pointTolerance(current.point);
    const auto stay = [&](bool reached) {
      *next = current;
      if (stepLength != nullptr) *stepLength = 0.0;
      *reachedOut = reached;
      *limitReachedOut = remainingLimit != nullptr && *remainingLimit < tolerance;
      return true;
    };
    const bool atTarget = current.b == nullptr ? target.b == nullptr && current.a == target.a
                                               : onSameEdge(current, target) && current.point == target.point;
    if (atTarget) return stay(true);
    if (remainingLimit != nullptr && *remainingLimit < tolerance) return stay(false);

    ChainPlace to;
    bool reached = false;
    if (current.b == nullptr) {
      Node<R3>* n = current.a;
      std::vector<Node<R3>*> ends;
      ends.reserve(8);
      requiredEdgeEnds(*n, ends);
      if (previous != nullptr) {
        bool back = false;
        Node<R3>* onward = nullptr;
        int continuations = 0;
        for (Node<R3>* x : ends) {
          if (x == previous) {
            back = true;
          } else {
            onward = x;
            ++continuations;
          }
        }
        if (!back) fc_out_log::fail();
        if (continuations != 1) return false;
        // The target may lie inside the edge ahead: stop on it, not beyond.
        if (isTargetEdge(n, onward, target)) {
          to = target;
          reached = true;
        } else {
          to = atNode(onward);
        }
      } else {
        Node<R3>* chosen = nullptr;
        for (Node<R3>* x : ends) {
          if ((target.b == nullptr && x == target.a) || isTargetEdge(n, x, target)) {
            to = target.b == nullptr ? atNode(x) : target;
            reached = true;
            break;
          }
        }
        if (!reached) {
          double best = 0.0;
          const R3 aim = sub(target.point, n->point);
          for (Node<R3>* x : ends) {
            const double c = fc_math::cosAngle(sub(x->point, n->point), aim);
            if (chosen == nullptr || c > best) {
              chosen = x;
              best = c;
            }
          }
          if (chosen == nullptr) return false;
          to = atNode(chosen);
        }
      }
    } else if (onSameEdge(current, target)) {
      to = target;
      reached = true;
    } else {
      const auto leadsOn = [&](const Node<R3>* x) {
        return target.b == nullptr ? x == target.a : (x == target.a || x == target.b);
      };
      if (leadsOn(current.a)) {
        to = atNode(current.a);
        reached = target.b == nullptr;
      } else if (leadsOn(current.b)) {
        to = atNode(current.b);
        reached = target.b == nullptr;
      } else {
        const R3 aim = sub(target.point, current.point);
        const double ca = fc_math::cosAngle(sub(current.a->point, current.point), aim);
        const double cb = fc_math::cosAngle(sub(current.b->point, current.point), aim);
        to = atNode(cb >= ca ? current.b : current.a);
      }
    }

    double stepped = length(sub(to.point, current.point));
    bool limitReached = false;
    if (remainingLimit != nullptr && stepped > 0.0) {
      const double f = *remainingLimit / stepped;
      if (f < 0.99999999) {
        // The limit runs out on the edge between the two places.
        ChainPlace cut;
        if (current.b != nullptr) {
          cut.a = current.a;
          cut.b = current.b;
        } else if (to.b != nullptr) {
          cut.a = to.a;
          cut.b = to.b;
        } else {
          cut.a = current.a;
          cut.b = to.a;
        }
        cut.point = between(current.point, to.point, f);
        to = cut;
        stepped = length(sub(to.point, current.point));
        reached = false;
        limitReached = true;
      } else {
        limitReached = f <= 1.00000001;
      }
    }
    *next = to;
    if (stepLength != nullptr) *stepLength = stepped;
    *reachedOut = reached;
    *limitReachedOut = limitReached;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1339210");
  }
}

bool traceSegmentBetweenPositions(const meshposition& a, const meshposition& b, const double* limit,
                                  meshposition* positionOut, double* lengthOut, bool* reachedOut,
                                  bool* limitReachedOut) {
  try {
    if (reachedOut == nullptr || limitReachedOut == nullptr) fc_out_log::fail();
    *reachedOut = false;
    *limitReachedOut = false;
    ChainPlace current, target;
    if (!chainPlaceOf(a, current) || !chainPlaceOf(b, target)) return false;
    // A start inside a required edge has come along it from its far end; one
    // inside any other edge is not on the chain yet, and its first node
    // sets out as a start node does.
    const bool startOnChain =
        current.b != nullptr && (static_cast<const Face<R3>*>(a.owner)->edgeMarks[a.localIndex()] & MARK_REQUIRED) != 0;
    const meshposition end = b;  // positionOut may be b itself
    double remaining = limit != nullptr ? *limit : 0.0;
    double total = 0.0;
    Node<R3>* previous = nullptr;
    // A closed loop of required edges without a limit would be followed for
    // ever: coming back to a node ends the trace.
    std::unordered_set<const Node<R3>*> visited;
    if (current.b == nullptr) visited.insert(current.a);
    ChainPlace next;
    bool reached = false, limitReached = false;
    for (;;) {
      double stepped = 0.0;
      if (!stepAlongRequiredEdges(previous, current, target, limit != nullptr ? &remaining : nullptr, &next,
                                  &stepped, &reached, &limitReached))
        return false;
      total += stepped;
      remaining -= stepped;
      if (reached || limitReached) break;
      // From a node the chain came from that node; from inside a required
      // edge it came from the other end of that edge.
      if (current.b == nullptr)
        previous = current.a;
      else if (startOnChain)
        previous = next.a == current.a ? current.b : current.a;
      if (next.b == nullptr && !visited.insert(next.a).second) return false;
      current = next;
    }
    *reachedOut = reached;
    *limitReachedOut = limitReached;
    if (positionOut != nullptr) {
      if (reached) {
        *positionOut = end;
      } else if (next.b == nullptr) {
        Face<R3>* face = fc_mesh_search2::firstFaceOfNode(next.a);
        *positionOut = meshposition{};
        if (face == nullptr) return false;
        positionOut->setOnFace(next.a->point, face, LOCATION_AT_VERTEX, face->cornerOf(next.a));
      } else {
        const FaceEdge side = EdgeFaces(next.a, next.b, 1).firstSide();
        *positionOut = meshposition{};
        if (side.face == nullptr) return false;
        positionOut->setOnFace(next.point, side.face, LOCATION_ON_EDGE, side.edge);
      }
    }
    if (lengthOut != nullptr) *lengthOut = total;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1335170");
  }
}

}  // namespace fc_traverse

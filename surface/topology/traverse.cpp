#include "surface/topology/traverse.h"

#include <algorithm>
#include <cmath>

#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_curvature.h"
#include "geometry/geom_normal.h"
#include "geometry/mesh_search2.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "surface/topology/frame_at_position.h"

namespace {

using fc_math::add;
using fc_math::cross;
using fc_math::dot;
using fc_math::length;
using fc_math::scale;
using fc_math::sub;

bool isFinite(const R3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool isFull(const tripole<R3>& f) { return (f.flags & TRIPOLE_FULL_FRAME) != 0; }
bool isFullSurfaceFrame(const tripole<R3>* f) { return f != nullptr && isFull(*f) && f->type == TRIPOLE_SURFACE; }

// A frame handed to a step: full and not a volume frame.
void checkGivenFrame(const tripole<R3>* f) {
  if (f != nullptr && (!isFull(*f) || f->type == TRIPOLE_VOLUME)) fc_out_log::fail();
}

Face<R3>& owningFace(const meshposition& position) {
  if (position.ownerKind != OWNER_FACE || position.owner == nullptr) fc_out_log::fail();
  return *static_cast<Face<R3>*>(position.owner);
}

Node<R3>& cornerNode(const Face<R3>& face, int i) {
  Node<R3>* node = face.cornerNode(i);
  if (node == nullptr) fc_out_log::fail();
  return *node;
}

// Calls visit(face, corner) for each face in the node's ring, in ring order;
// stops early when visit answers true.
template <class Visit> void forEachFace(const Node<R3>& node, Visit&& visit) {
  for (const circular_connector* link = node.hub.next; link != &node.hub; link = link->next)
    if (link->ownerTypeId() == IDT_FACE && visit(*static_cast<Face<R3>*>(link->owner), static_cast<int>(link->slot)))
      return;
}

// Where a step ends.
struct Outcome {
  meshposition position;
  bool done = false;
};

// Writes the outputs of a step: what is left is measured from the start
// point to the new point, in walk units (factor f), and 0 when the step is
// done or ended inside a face.
void writeStep(const Outcome& outcome, const R3& p, const R3& d, double r, double f, R3* directionOut,
               double* remainingOut, meshposition* positionOut, bool* doneOut) {
  const meshposition& q = outcome.position;
  const bool none = outcome.done || q.locationKind() == LOCATION_IN_FACE;
  if (directionOut != nullptr) *directionOut = d;
  if (remainingOut != nullptr) *remainingOut = none ? 0.0 : (r - length(sub(q.point, p))) / f;
  if (positionOut != nullptr) *positionOut = q;
  if (doneOut != nullptr) *doneOut = outcome.done;
}

// ---- The plane-cut steps

// A plane-cut step: the start point, the normal, the walking direction (not
// unit), the surface distance available and the curvature factor.
struct Cut {
  R3 p, n, d;
  R3 pn, pd;  // p + n and p + d: the cutting plane is (p, pn, pd)
  double r = 0.0;
  double f = 1.0;
};

// The curvature factor of a step of a walk of this length, never below the
// share of it that the floor asks for.
double flooredFactor(double f, double walkLength) {
  const double floor = fc_traverse::curvatureStepFloor();
  if (!(floor > 0.0) || !(f < 1.0)) return f;
  return std::max(f, std::min(1.0, floor / walkLength));
}

// The common set-up; false when the step has no way on (no normal, no frame
// direction).
bool setUpCut(bool followFrame, const tripole<R3>* frame, const R3& v, double remaining, double walkLength,
              int frameMode, const meshposition& position, Cut& cut) {
  checkGivenFrame(frame);
  cut.p = position.point;
  Face<R3>& face = owningFace(position);
  const int i = position.localIndex();
  if (isFullSurfaceFrame(frame)) {
    if (!frame->getNormal(cut.n)) fc_out_log::fail();
  } else {
    switch (position.locationKind()) {
      case LOCATION_AT_VERTEX:
        if (!fc_geom_normal::nodeNormal(cornerNode(face, i), cut.n)) return false;
        break;
      case LOCATION_ON_EDGE:
        if (!fc_geom_normal::edgeNormal(cornerNode(face, i), cornerNode(face, (i + 1) % 3), cut.n)) return false;
        break;
      default:
        if (!face.unitNormal(cut.n)) return false;
        break;
    }
  }
  int index = -1;
  if (followFrame) {
    if (frame == nullptr) fc_out_log::fail();
    if (!fc_traverse::nearestFrameDirection(*frame, v, &cut.d, &index, 0.0)) return false;
  } else {
    cut.d = cross(cut.n, cross(v, cut.n));
  }
  cut.f = 1.0;
  if (frameMode != 0 && frame != nullptr && (frame->flags & TRIPOLE_CURVATURES_SET) != 0) {
    double k = 0.0;
    const bool known = index >= 0 ? frame->directionCurvature(index, k) : fc_tripole::normalCurvature(*frame, cut.d, k);
    if (known) cut.f = flooredFactor(fc_geom_curvature::curvatureSizeFactor(walkLength, k), walkLength);
  }
  cut.r = remaining * cut.f;
  cut.pn = add(cut.p, cut.n);
  cut.pd = add(cut.p, cut.d);
  return true;
}

// How an edge A-B meets the cutting plane.
enum CrossingEnd : int { CROSS_INSIDE = -1, CROSS_AT_A = 0, CROSS_AT_B = 1, CROSS_AT_UNNAMED_END = 2 };

struct Crossing {
  bool counts = false;
  int end = CROSS_INSIDE;
  bool inPlane = false;  // the whole edge lies in the plane
  R3 X{};
};

// Rule of the three plane-cut steps: the edge counts when it meets the plane
// ahead of p, or at p itself when the direction leaves the triangle across
// it. A crossing point that is not finite (and, in the face step, an edge
// lying in the plane) is taken at the end of the edge farther along d, which
// counts when it is not behind p. An edge parallel to the plane and off it
// never counts.
Crossing crossEdge(const Cut& cut, const R3& A, const R3& B, bool faceStep) {
  Crossing c;
  R3 X{};
  const int flags = fc_geom::classifySegmentPlane(A, B, cut.p, cut.pn, cut.pd, &X, nullptr);
  if ((flags & SP_MEETS) == 0) return c;
  const bool inPlane = (flags & SP_IN_PLANE) != 0;
  const bool notFinite = (flags & SP_PARALLEL) != 0 && !inPlane;
  if ((inPlane && faceStep) || notFinite) {
    const double sa = dot(sub(A, cut.p), cut.d);
    const double sb = dot(sub(B, cut.p), cut.d);
    c.end = sb > sa ? CROSS_AT_B : CROSS_AT_A;
    c.X = c.end == CROSS_AT_B ? B : A;
    c.inPlane = inPlane;
    c.counts = (sb > sa ? sb : sa) >= 0.0;
    return c;
  }
  const double s = dot(sub(X, cut.p), cut.d);
  c.counts = s > 0.0 || (s == 0.0 && dot(cross(sub(B, A), cut.n), cut.d) >= 0.0);
  if (!c.counts) return c;
  c.X = X;
  if ((flags & SP_AT_END) != 0) {
    if ((flags & 0x100) != 0) {
      c.end = CROSS_AT_A;
      c.X = A;
    } else if ((flags & 0x200) != 0) {
      c.end = CROSS_AT_B;
      c.X = B;
    } else {
      c.end = CROSS_AT_UNNAMED_END;
    }
  }
  return c;
}

// Where a counted crossing of edge `edge` of the face takes the walk. An end
// within reach becomes that vertex; one beyond reach gives the point on the
// way to it at shortWay (kind and index of the step's choosing); a point
// inside the edge within reach goes onto the neighbour across the edge (or
// this face's edge at a border), one beyond reach gives the point inside.
struct ShortWay {
  int kind;
  int index;
};

Outcome crossingOutcome(const Cut& cut, Face<R3>& face, int edge, const Crossing& c, ShortWay shortWay) {
  Outcome o;
  const double t = length(sub(c.X, cut.p));
  if (c.end == CROSS_AT_A || c.end == CROSS_AT_B) {
    const int corner = c.end == CROSS_AT_A ? edge : (edge + 1) % 3;
    if (t <= cut.r) {
      o.position.setOnFace(c.X, &face, LOCATION_AT_VERTEX, corner);
      o.done = t == cut.r;
    } else {
      const R3 q = add(cut.p, scale(cut.r / t, sub(c.X, cut.p)));
      fc_mesh_search2::snapSurfacePoint(o.position, q, &face, shortWay.kind, shortWay.index);
      o.done = true;
    }
    return o;
  }
  if (t <= cut.r) {
    const FaceEdge across = face.neighbours[edge];
    if (across.face != nullptr)
      fc_mesh_search2::snapSurfacePoint(o.position, c.X, across.face, LOCATION_ON_EDGE, across.edge);
    else
      fc_mesh_search2::snapSurfacePoint(o.position, c.X, &face, LOCATION_ON_EDGE, edge);
    o.done = t == cut.r;
  } else {
    const R3 q = add(cut.p, scale(cut.r / t, sub(c.X, cut.p)));
    fc_mesh_search2::snapSurfacePoint(o.position, q, &face, LOCATION_IN_FACE, 0);
    o.done = true;
  }
  return o;
}

// ---- The along-list steps

struct Candidate {
  Face<R3>* face = nullptr;
  int edge = 0;       // the face's edge that offered it
  int startEdge = 0;  // the face's index of the start edge (steps from an edge)
  int corner = -1;    // a corner of the face (a vertex candidate), or -1 (a point inside the edge)
  R3 q{};
};

// Edge A-B (edge `edge` of the face) against the line through p along d;
// false when the line is degenerate.
bool lineCandidate(Face<R3>& face, int edge, const R3& p, const R3& d, Candidate& out, bool& found) {
  found = false;
  const R3 A = face.cornerPoint(edge);
  const R3 B = face.cornerPoint((edge + 1) % 3);
  R3 X{};
  const int code = fc_geom::classifySegmentSegment(A, B, p, add(p, d), nullptr, &X);
  if ((code & SS_NO_LINE) != 0) return false;
  out.face = &face;
  out.edge = edge;
  if ((code & SS_PARALLEL) != 0) {
    const double sa = dot(sub(A, p), d), sb = dot(sub(B, p), d);
    const bool atB = sb > sa;
    found = (atB ? sb : sa) > 0.0;
    out.corner = atB ? (edge + 1) % 3 : edge;
    out.q = atB ? B : A;
  } else if ((code & SS_BETWEEN) == 0) {
    // The line comes closest at an end: the end nearer the direction.
    const bool atB = fc_math::cosAngle(sub(B, p), d) > fc_math::cosAngle(sub(A, p), d);
    out.corner = atB ? (edge + 1) % 3 : edge;
    out.q = atB ? B : A;
    found = dot(sub(out.q, p), d) > 0.0;
  } else {
    out.corner = -1;
    out.q = X;
    found = dot(sub(X, p), d) > 0.0;
  }
  return true;
}

// Keeps the candidate of smallest angle from d; a later one wins a tie.
struct BestCandidate {
  Candidate best;
  double angle = fc_math::halfPi;
  bool any = false;

  void offer(const Candidate& c, const R3& p, const R3& d) {
    const double a = std::acos(fc_math::cosAngle(sub(c.q, p), d));
    if (a <= angle) {
      best = c;
      angle = a;
      any = true;
    }
  }
};

// Truncation of the along-list steps by r. A vertex beyond reach gives the
// point on the way to it at the kind and index of `shortWay`.
Outcome candidateOutcome(const Candidate& c, const R3& p, double r, ShortWay shortWay) {
  Outcome o;
  const double t = length(sub(c.q, p));
  if (c.corner >= 0) {
    if (t <= r) {
      o.position.setOnFace(c.q, c.face, LOCATION_AT_VERTEX, c.corner);
      o.done = t == r;
    } else {
      const R3 q = add(p, scale(r / t, sub(c.q, p)));
      fc_mesh_search2::snapSurfacePoint(o.position, q, c.face, shortWay.kind, shortWay.index);
      o.done = true;
    }
    return o;
  }
  if (t <= r) {
    const FaceEdge across = c.face->neighbours[c.edge];
    if (across.face != nullptr)
      fc_mesh_search2::snapSurfacePoint(o.position, c.q, across.face, LOCATION_ON_EDGE, across.edge);
    else
      fc_mesh_search2::snapSurfacePoint(o.position, c.q, c.face, LOCATION_ON_EDGE, c.edge);
    o.done = t == r;
  } else {
    const R3 q = add(p, scale(r / t, sub(c.q, p)));
    fc_mesh_search2::snapSurfacePoint(o.position, q, c.face, LOCATION_IN_FACE, 0);
    o.done = true;
  }
  return o;
}

void checkListFrame(const tripole<R3>* frame, int lowestType, int highestType) {
  if (frame == nullptr || !isFull(*frame) || frame->type == TRIPOLE_VOLUME || frame->type < lowestType ||
      frame->type > highestType)
    fc_out_log::fail();
}

int chordsPerCircle() { return fc_sys::sysEnv().configuration.chordsPerCircle; }

// ---- Walks caught between two edges of one triangle

// The edge a position lies on, as its two nodes in address order; both null
// for a position inside a face or at a vertex.
struct EdgeEnds {
  const Node<R3>* a = nullptr;
  const Node<R3>* b = nullptr;
  bool operator==(const EdgeEnds&) const = default;
  bool valid() const { return a != nullptr; }
};

EdgeEnds edgeOf(const meshposition& p) {
  if (p.locationKind() != LOCATION_ON_EDGE || p.ownerKind != OWNER_FACE) return {};
  const Face<R3>& face = *static_cast<const Face<R3>*>(p.owner);
  const int i = p.localIndex();
  const Node<R3>* x = face.cornerNode(i);
  const Node<R3>* y = face.cornerNode((i + 1) % 3);
  if (x == nullptr || y == nullptr) return {};
  return x < y ? EdgeEnds{x, y} : EdgeEnds{y, x};
}

// The node two edges share, or null.
Node<R3>* sharedEnd(const EdgeEnds& e, const EdgeEnds& f) {
  if (e.a == f.a || e.a == f.b) return const_cast<Node<R3>*>(e.a);
  if (e.b == f.a || e.b == f.b) return const_cast<Node<R3>*>(e.b);
  return nullptr;
}

// The last positions of a walk, to tell when it runs back and forth between
// two edges of one triangle: a direction field that turns toward a crease
// from both of its sides sends every step across the triangle and back, and
// in a sliver (the side of a sheet thinner than 1e-9) each step gains only
// about the sliver's width along it, so that a walk of one element length
// would take some 1e8 steps. The path of such a walk tends to the edge it
// runs along; it is taken along the edge in one slide instead.
class Funnel {
 public:
  // The step that ended at the position with rem left.
  void record(const meshposition& p, double rem) {
    for (int k = 2; k > 0; --k) last_[k] = last_[k - 1];
    last_[0] = Seen{edgeOf(p), p.point, rem};
    if (last_[0].edge.valid() && last_[0].edge == last_[2].edge && last_[1].edge.valid() &&
        !(last_[1].edge == last_[0].edge))
      ++turns_;
    else
      turns_ = 0;
    if (last_[0].point == last_[2].point && !(last_[1].point == last_[0].point))
      ++returns_;
    else
      returns_ = 0;
  }

  // Whether the walk keeps coming back to the very point it stood on two
  // steps before (the two ends of an edge of a crease, each sending it to the
  // other): it spends its length there and gets no farther.
  bool goesNowhere() const { return returns_ >= kTurns; }

  // After a few turns back and forth between two edges of one triangle, the
  // end of the last position's edge that the walk moves toward along it, and
  // the walk units the last two steps spent per unit of distance gained
  // along the edge; null when the walk is not caught so.
  Node<R3>* target(double* cost) const {
    if (turns_ < kTurns) return nullptr;
    Node<R3>* corner = sharedEnd(last_[0].edge, last_[1].edge);
    if (corner == nullptr) return nullptr;
    const double now = fc_math::length(sub(last_[0].point, corner->point));
    const double before = fc_math::length(sub(last_[2].point, corner->point));
    const double spent = last_[2].rem - last_[0].rem;
    if (!(spent > 0.0) || now == before) return nullptr;
    *cost = spent / std::fabs(before - now);
    if (!std::isfinite(*cost)) return nullptr;
    if (now < before) return corner;  // closing in on the corner of the two edges
    const EdgeEnds& e = last_[0].edge;  // or opening toward the far end of the edge
    return const_cast<Node<R3>*>(e.a == corner ? e.b : e.a);
  }

  void reset() { turns_ = 0; }

 private:
  // Turns before the walk counts as caught: a walk that crosses a triangle
  // and comes back once or twice is ordinary where the field turns.
  static constexpr int kTurns = 4;
  struct Seen {
    EdgeEnds edge;
    R3 point{};
    double rem = 0.0;
  };
  Seen last_[3];
  int turns_ = 0;
  int returns_ = 0;
};

// The slide of a caught walk from the position along its edge to the edge's
// end v at the cost per unit of distance: to v with what is left, or, when
// the walk runs out first, to the point of the edge where it does (left 0).
double slideToward(meshposition& p, Node<R3>* v, double rem, double cost) {
  Face<R3>& face = owningFace(p);
  const int i = p.localIndex();
  const double distance = fc_math::length(sub(v->point, p.point));
  if (rem < cost * distance) {
    const double t = rem / (cost * distance);
    fc_mesh_search2::snapSurfacePoint(p, add(p.point, scale(t, sub(v->point, p.point))), &face, LOCATION_ON_EDGE, i);
    return 0.0;
  }
  p.setOnFace(v->point, &face, LOCATION_AT_VERTEX, face.cornerOf(v));
  return rem - cost * distance;
}

}  // namespace

namespace fc_traverse {

std::uint64_t* walkSteps = nullptr;

namespace {
double stepFloor = 0.0;
}  // namespace

double curvatureStepFloor() { return stepFloor; }

ScopedCurvatureStepFloor::ScopedCurvatureStepFloor(double floor) : before_(stepFloor) { stepFloor = floor; }
ScopedCurvatureStepFloor::~ScopedCurvatureStepFloor() { stepFloor = before_; }

std::uint64_t walkStepLimit(const meshposition& start) {
  const DE* faces = start.ownerKind == OWNER_FACE && start.owner != nullptr
                        ? static_cast<const Face<R3>*>(start.owner)->parent
                        : nullptr;
  return 1024 + 64 * (faces != nullptr ? faces->childCount() : 0);
}

bool nearestFrameDirection(const tripole<R3>& frame, const R3& vector, R3* directionOut, int* indexOut,
                           double minCosine) {
  int index = 0;
  if (!frame.nearestSurfaceDirection(vector, index, minCosine)) return false;
  if (directionOut != nullptr) *directionOut = frame.surfaceDirection(index);
  if (indexOut != nullptr) *indexOut = index;
  return true;
}

bool stepInFace(bool followFrame, const tripole<R3>* frame, const R3& direction, double remaining, double length,
                int frameMode, const meshposition& position, R3* directionOut, double* remainingOut,
                meshposition* positionOut, bool* doneOut) {
  try {
    if (position.locationKind() != LOCATION_IN_FACE) fc_out_log::fail();
    Cut cut;
    if (!setUpCut(followFrame, frame, direction, remaining, length, frameMode, position, cut)) return false;
    Face<R3>& face = owningFace(position);
    for (int i = 0; i < 3; ++i) {
      const Crossing c = crossEdge(cut, face.cornerPoint(i), face.cornerPoint((i + 1) % 3), true);
      if (!c.counts) continue;
      if (c.end == CROSS_AT_UNNAMED_END) fc_out_log::fail();
      const ShortWay shortWay = c.inPlane ? ShortWay{LOCATION_ON_EDGE, i} : ShortWay{LOCATION_IN_FACE, 0};
      const Outcome o = crossingOutcome(cut, face, i, c, shortWay);
      writeStep(o, cut.p, cut.d, cut.r, cut.f, directionOut, remainingOut, positionOut, doneOut);
      return true;
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1525315");
  }
}

bool stepFromVertex(bool followFrame, const tripole<R3>* frame, const R3& direction, double remaining, double length,
                    int frameMode, const meshposition& position, R3* directionOut, double* remainingOut,
                    meshposition* positionOut, bool* doneOut) {
  try {
    if (position.locationKind() != LOCATION_AT_VERTEX) fc_out_log::fail();
    Cut cut;
    if (!setUpCut(followFrame, frame, direction, remaining, length, frameMode, position, cut)) return false;
    const Node<R3>& vertex = cornerNode(owningFace(position), position.localIndex());

    // A face turned away from the normal folds the fan: two of its opposite
    // edges may then cross the plane ahead, and the choice waits for all.
    bool twoCandidates = false;
    forEachFace(vertex, [&](Face<R3>& face, int c) {
      const R3 A = face.cornerPoint((c + 1) % 3), B = face.cornerPoint((c + 2) % 3);
      if (fc_geom::tetraDeterminant(cut.p, A, B, cut.pn) <= 0.0) twoCandidates = true;
      return twoCandidates;
    });

    Outcome held;
    bool holding = false;
    double heldScore = 0.0;
    forEachFace(vertex, [&](Face<R3>& face, int c) {
      const int edge = (c + 1) % 3;
      const R3 A = face.cornerPoint(edge), B = face.cornerPoint((c + 2) % 3);
      if (fc_geom::tetraDeterminant(cut.p, A, B, cut.pn) < 0.0) return false;
      const Crossing x = crossEdge(cut, A, B, false);
      if (!x.counts) return false;
      if (x.end == CROSS_AT_UNNAMED_END) fc_out_log::fail();
      if (dot(sub(x.X, cut.p), cut.d) == 0.0) twoCandidates = true;
      ShortWay shortWay{LOCATION_IN_FACE, 0};
      if (x.end != CROSS_INSIDE) {
        // The point short of V lies on the face edge from the vertex to V.
        const int v = x.end == CROSS_AT_A ? edge : (edge + 1) % 3;
        if (face.cornerNode(v) == &vertex) fc_out_log::fail();
        shortWay = ShortWay{LOCATION_ON_EDGE, v == (c + 1) % 3 ? c : (c + 2) % 3};
      }
      const Outcome o = crossingOutcome(cut, face, edge, x, shortWay);
      const double score = dot(cut.n, sub(o.position.point, cut.p));
      if (!holding) {
        held = o;
        heldScore = score;
        holding = true;
        return !twoCandidates;
      }
      const double reach = fc_math::length(sub(o.position.point, cut.p));
      if (score > heldScore || (score == heldScore && reach > fc_math::length(sub(held.position.point, cut.p)))) {
        held = o;
        heldScore = score;
      }
      return false;
    });
    if (!holding) return false;
    writeStep(held, cut.p, cut.d, cut.r, cut.f, directionOut, remainingOut, positionOut, doneOut);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1525311");
  }
}

bool stepFromEdge(bool followFrame, const tripole<R3>* frame, const R3& direction, double remaining, double length,
                  int frameMode, const meshposition& position, R3* directionOut, double* remainingOut,
                  meshposition* positionOut, bool* doneOut) {
  try {
    if (position.locationKind() != LOCATION_ON_EDGE) fc_out_log::fail();
    Cut cut;
    if (!setUpCut(followFrame, frame, direction, remaining, length, frameMode, position, cut)) return false;
    Face<R3>& owner = owningFace(position);
    const int e = position.localIndex();
    if (e > 2) fc_out_log::fail();
    const FaceEdge sides[2] = {FaceEdge{&owner, static_cast<std::uint8_t>(e)}, owner.neighbours[e]};
    for (const FaceEdge& side : sides) {
      if (side.face == nullptr) continue;
      Face<R3>& face = *side.face;
      const int start = side.edge;
      for (const int edge : {(start + 1) % 3, (start + 2) % 3}) {
        const R3 A = face.cornerPoint(edge), B = face.cornerPoint((edge + 1) % 3);
        if (fc_geom::tetraDeterminant(cut.p, A, B, cut.pn) < 0.0) continue;
        const Crossing x = crossEdge(cut, A, B, false);
        if (!x.counts) continue;
        if (x.end == CROSS_AT_UNNAMED_END) {
          // Said to be at an end without saying which: no end to go to.
          fc_out_log::message(fc_out_log::MK_INTERNAL, "error fc_mesh.113355 code-red");
          continue;
        }
        ShortWay shortWay{LOCATION_IN_FACE, 0};
        if (x.end != CROSS_INSIDE) {
          const int v = x.end == CROSS_AT_A ? edge : (edge + 1) % 3;
          if (v == start || v == (start + 1) % 3) shortWay = ShortWay{LOCATION_ON_EDGE, start};
        }
        const Outcome o = crossingOutcome(cut, face, edge, x, shortWay);
        writeStep(o, cut.p, cut.d, cut.r, cut.f, directionOut, remainingOut, positionOut, doneOut);
        return true;
      }
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1525312");
  }
}

bool stepFromVertexAlongList(const tripole<R3>* frame, const R3& direction, double remaining,
                             const meshposition& position, R3* directionOut, double* remainingOut,
                             meshposition* positionOut, bool* doneOut) {
  try {
    checkListFrame(frame, TRIPOLE_FEATURE, TRIPOLE_RIDGE_PEAK);
    if (position.locationKind() != LOCATION_AT_VERTEX) fc_out_log::fail();
    R3 d;
    if (!nearestFrameDirection(*frame, direction, &d, nullptr, 0.0)) return false;
    const R3 p = position.point;
    const Node<R3>& vertex = cornerNode(owningFace(position), position.localIndex());
    BestCandidate best;
    bool degenerate = false;
    forEachFace(vertex, [&](Face<R3>& face, int c) {
      Candidate candidate;
      bool found = false;
      if (!lineCandidate(face, (c + 1) % 3, p, d, candidate, found)) return degenerate = true;
      if (found) best.offer(candidate, p, d);
      return false;
    });
    if (degenerate || !best.any) return false;
    const Candidate& c = best.best;
    ShortWay shortWay{LOCATION_IN_FACE, 0};
    if (c.corner >= 0) {
      const int at = c.face->cornerOf(&vertex);
      if (c.corner == at) fc_out_log::fail();
      shortWay = ShortWay{LOCATION_ON_EDGE, c.corner == (at + 1) % 3 ? at : (at + 2) % 3};
    }
    const Outcome o = candidateOutcome(c, p, remaining, shortWay);
    writeStep(o, p, d, remaining, 1.0, directionOut, remainingOut, positionOut, doneOut);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1525321");
  }
}

bool stepFromEdgeAlongList(const tripole<R3>* frame, const R3& direction, double remaining,
                           const meshposition& position, R3* directionOut, double* remainingOut,
                           meshposition* positionOut, bool* doneOut) {
  try {
    checkListFrame(frame, TRIPOLE_FEATURE, TRIPOLE_RIDGE);
    if (position.locationKind() != LOCATION_ON_EDGE) fc_out_log::fail();
    R3 d;
    if (!nearestFrameDirection(*frame, direction, &d, nullptr, 0.0)) return false;
    const R3 p = position.point;
    Face<R3>& owner = owningFace(position);
    const int e = position.localIndex();
    if (e > 2) fc_out_log::fail();
    const FaceEdge sides[2] = {FaceEdge{&owner, static_cast<std::uint8_t>(e)}, owner.neighbours[e]};
    BestCandidate best;
    for (const FaceEdge& side : sides) {
      if (side.face == nullptr) continue;
      for (const int edge : {(side.edge + 1) % 3, (side.edge + 2) % 3}) {
        Candidate candidate;
        bool found = false;
        if (!lineCandidate(*side.face, edge, p, d, candidate, found)) return false;
        candidate.startEdge = side.edge;
        if (found) best.offer(candidate, p, d);
      }
    }
    if (!best.any) return false;
    const Candidate& c = best.best;
    ShortWay shortWay{LOCATION_IN_FACE, 0};
    if (c.corner >= 0 && (c.corner == c.startEdge || c.corner == (c.startEdge + 1) % 3))
      shortWay = ShortWay{LOCATION_ON_EDGE, c.startEdge};
    const Outcome o = candidateOutcome(c, p, remaining, shortWay);
    writeStep(o, p, d, remaining, 1.0, directionOut, remainingOut, positionOut, doneOut);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1525321");
  }
}

bool traverseStep(bool followFrame, const tripole<R3>* frame, const R3& direction, double remaining, double length,
                  int frameMode, const meshposition& position, R3* directionOut, double* remainingOut,
                  meshposition* positionOut, bool* doneOut) {
  try {
    tripole<R3> here;
    const tripole<R3>* used = nullptr;
    if (followFrame || frameMode != 0) {
      if (frame != nullptr) {
        checkGivenFrame(frame);
        used = frame;
      } else {
        // A vertex answers its node frame as it is: one that is not full (or
        // a volume frame) gives this step no frame, like a face whose corner
        // frames are not full.
        if (!fc_tripole::tripoleAtPosition(1, position, here)) return false;
        if (!isFull(here) || here.type == TRIPOLE_VOLUME) return false;
        used = &here;
      }
    }
    const bool alongList = followFrame && !isFullSurfaceFrame(used);
    switch (position.locationKind()) {
      case LOCATION_AT_VERTEX:
        if (alongList)
          return stepFromVertexAlongList(used, direction, remaining, position, directionOut, remainingOut,
                                         positionOut, doneOut);
        return stepFromVertex(followFrame, used, direction, remaining, length, frameMode, position, directionOut,
                              remainingOut, positionOut, doneOut);
      case LOCATION_ON_EDGE:
        if (alongList)
          return stepFromEdgeAlongList(used, direction, remaining, position, directionOut, remainingOut, positionOut,
                                       doneOut);
        return stepFromEdge(followFrame, used, direction, remaining, length, frameMode, position, directionOut,
                            remainingOut, positionOut, doneOut);
      case LOCATION_IN_FACE:
        return stepInFace(followFrame, used, direction, remaining, length, frameMode, position, directionOut,
                          remainingOut, positionOut, doneOut);
      default:
        return false;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1525331");
  }
}

}  // namespace fc_traverse

TraverseResult traverseSurfacePoint(const R3& direction, bool followFrame, double length, int frameMode,
                                    const meshposition& start, const tripole<R3>* startFrame,
                                    TraverseStopMode stopMode, R3* directionOut, double* remainingOut,
                                    meshposition* positionOut, bool* onFeatureOut) {
  try {
    if (positionOut == nullptr) fc_out_log::fail();
    // A NaN length is not "<= 0": without this test it would walk on and
    // could report a NaN position as reached.
    if (!std::isfinite(length) || !isFinite(direction) || !isFinite(start.point)) return TRAVERSE_FAILED;
    if (length <= 0.0) {
      *positionOut = start;
      if (directionOut != nullptr) *directionOut = direction;
      if (remainingOut != nullptr) *remainingOut = 0.0;
      return TRAVERSE_REACHED;
    }
    const int mode = chordsPerCircle() >= 1 ? frameMode : 0;
    meshposition current = start;
    R3 dir = direction;
    double rem = length;
    int unchanged = 0;
    Funnel funnel;
    const std::uint64_t stepLimit = fc_traverse::walkStepLimit(start);
    const auto finish = [&](TraverseResult result, const meshposition& at, const R3& d, double left, bool onFeature) {
      *positionOut = at;
      if (directionOut != nullptr) *directionOut = d;
      if (remainingOut != nullptr) *remainingOut = left;
      if (onFeatureOut != nullptr) *onFeatureOut = onFeature;
      return result;
    };
    for (std::uint64_t k = 0;; ++k) {
      if (k == stepLimit) {
        fc_out_log::message(fc_out_log::MK_INFO, "ATTENTION! in traverseSurfacePoint() the walk stopped after " +
                                                     std::to_string(stepLimit) + " steps.");
        return TRAVERSE_FAILED;
      }
      if (fc_traverse::walkSteps != nullptr) ++*fc_traverse::walkSteps;
      const bool onHere = current.isOnFeature();
      R3 newDir;
      double newRem = 0.0;
      meshposition newPos;
      bool done = false;
      if (!fc_traverse::traverseStep(followFrame, k == 0 ? startFrame : nullptr, dir, rem, length, mode, current,
                                     &newDir, &newRem, &newPos, &done)) {
        if (stopMode == TRAVERSE_STOP_WHEN_STUCK_ON_FEATURE && onHere && k >= 1)
          return finish(TRAVERSE_STOPPED, current, dir, rem, true);
        return TRAVERSE_FAILED;
      }
      const bool onNew = newPos.isOnFeature();
      if (newRem == rem) {
        if (++unchanged == 10) {
          fc_out_log::message(fc_out_log::MK_INFO,
                              "ATTENTION! in traverseSurfacePoint() strange situation: zero length traverse step.");
          return TRAVERSE_FAILED;
        }
      } else {
        unchanged = 0;
      }
      if (done || newRem <= 10.0 * fc_geom::pointTolerance(newPos.point))
        return finish(TRAVERSE_REACHED, newPos, newDir, 0.0, onNew);
      if (stopMode == TRAVERSE_STOP_ON_FEATURE && onNew) return finish(TRAVERSE_STOPPED, newPos, newDir, newRem, true);
      funnel.record(newPos, newRem);
      if (funnel.goesNowhere()) return finish(TRAVERSE_REACHED, newPos, newDir, 0.0, onNew);
      double cost = 0.0;
      if (Node<R3>* end = funnel.target(&cost)) {
        newRem = slideToward(newPos, end, newRem, cost);
        funnel.reset();
        const bool onSlid = newPos.isOnFeature();
        if (newRem <= 10.0 * fc_geom::pointTolerance(newPos.point))
          return finish(TRAVERSE_REACHED, newPos, newDir, 0.0, onSlid);
        if (stopMode == TRAVERSE_STOP_ON_FEATURE && onSlid)
          return finish(TRAVERSE_STOPPED, newPos, newDir, newRem, true);
      }
      current = newPos;
      dir = newDir;
      rem = newRem;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_traverse.1139170");
  }
}

#include "surface/pipeline/subdivision.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/quad.h"
#include "core/ring.h"
#include "geometry/element_measure.h"
#include "geometry/mesh_measure.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "surface/pipeline/quad_joining.h"
#include "surface/pipeline/tri_to_quad.h"
#include "surface/topology/edge_flips.h"
#include "surface/topology/frame_at_position.h"
#include "surface/topology/path_length.h"
#include "surface/topology/point_insertion.h"
#include "surface/topology/traverse.h"

namespace fc_mesh {

namespace {

// The marks one level borrows, on nodes, face edges and faces.
constexpr std::uint64_t kLevelMarks = MARK_CHARMED | MARK_LOCAL1 | MARK_LOCAL2 | MARK_LOCAL3;
// The score bonus of the level's joins: outer edges that are quad sides or
// sides of the level's refined and neighbouring faces.
constexpr std::uint64_t kJoinMarkMask = MARK_QUAD | MARK_FIXED;

Face<R3>* faceAt(DE* element) { return static_cast<Face<R3>*>(element); }

// A face in a quad is met once, at its lead face; a lone triangle always.
bool leadsElement(const Face<R3>* f) { return f->quadEdge < 0 || quad::leadFace(f) == f; }
int sideCount(const Face<R3>* f) { return f->quadEdge < 0 ? 3 : 4; }

template <class Visit> void forEachFace(Facet<R3>& facet, Visit&& visit) {
  if (const de_list* list = facet.faces->children())
    for (DE* child : *list) visit(faceAt(child));
}

// Every lone triangle and every quad, a quad once (at its lead face).
template <class Visit> void forEachElement(Facet<R3>& facet, Visit&& visit) {
  forEachFace(facet, [&](Face<R3>* f) {
    if (leadsElement(f)) visit(f);
  });
}

bool isSurfaceFrameType(int type) { return type == TRIPOLE_SURFACE || type == TRIPOLE_FEATURE; }

// The atom made for a node placed on the clone: at the position with the
// frame there, bound to the node, whose size becomes the atom's.
void bindNewAtom(Node<R3>* node, const meshposition& position, const tripole<R3>& frame) {
  atom<R3>* made = atom<R3>::createOnSurface(position, &frame, true, true);
  if (made == nullptr) fc_out_log::fail();
  made->bindNode(node);
  node->frame.size = made->frame.size;
}

class Level {
 public:
  Level(Facet<R3>& facet, int mode, double angleLimit, const QuadShapeLimits& limits)
      : facet_(facet), mode_(mode), angleLimit_(angleLimit), limits_(limits) {}

  void run() {
    clearLevelMarks(true);
    checkQuadPartners();
    markRefinedAndNeighbours();
    forEachFace(facet_, [](Face<R3>* f) {
      if (f->hasMark(MARK_LOCAL1)) f->setMark(MARK_CHARMED, true);
    });
    insertCentreNodes();
    insertEdgeMiddles();
    pairAroundCentres();
    fc_tpl2::flipEdgesInFaceList(FLIP_MIN_ANGLE, facet_.faces->children(), 0, MARK_LOCAL1 | MARK_LOCAL2);
    const MarkFilter newEdges{MARK_FIXED, false};
    const MarkFilter touchedFaces{MARK_LOCAL1 | MARK_LOCAL2, true};
    while (fc_mesh_cleanup::doQuadsJoiningTris_MetrixBased(facet_, &newEdges, &touchedFaces, kJoinMarkMask,
                                                           &limits_) > 0) {
    }
    clearLevelMarks(false);
  }

 private:
  // Steps 1 and 11: the level's marks off nodes and face edges, and the
  // borrowed ones off the faces; MARK_LOCAL1 on faces carries the choice of
  // refined faces into the level (and from one level to the next), and
  // MARK_FIXED on faces says, between the levels, which ones are left alone.
  void clearLevelMarks(bool atStart) {
    facet_.nodes->clearMarkOnChildren(kLevelMarks);
    fc_mark::markAllFaceEdges(facet_, kLevelMarks | MARK_PROTECTED | MARK_FIXED, false);
    const std::uint64_t faceMarks = MARK_PROTECTED | MARK_CHARMED | MARK_LOCAL2 | MARK_LOCAL3;
    facet_.faces->clearMarkOnChildren(atStart ? faceMarks | MARK_FIXED : faceMarks);
  }

  void checkQuadPartners() {
    forEachFace(facet_, [](Face<R3>* f) {
      const Face<R3>* partner = f->quadPartner();
      if (partner != nullptr && partner->hasMark(MARK_LOCAL1) != f->hasMark(MARK_LOCAL1)) fc_out_log::fail();
    });
  }

  // Steps 3 to 6: neighbours of refined elements, the elements left alone,
  // the sides of both kinds, the corners of the refined ones.
  void markRefinedAndNeighbours() {
    forEachElement(facet_, [](Face<R3>* f) {
      if (!f->hasMark(MARK_LOCAL1)) return;
      for (int i = 0; i < sideCount(f); ++i) {
        Face<R3>* g = quad::neighbour(f, i);
        if (g != nullptr && !g->hasMark(MARK_LOCAL1)) quad::setMark(g, MARK_LOCAL2, true);
      }
    });
    forEachElement(facet_, [](Face<R3>* f) {
      if (!f->hasMark(MARK_LOCAL1 | MARK_LOCAL2)) quad::setMark(f, MARK_LOCAL3 | MARK_FIXED, true);
    });
    forEachElement(facet_, [](Face<R3>* f) {
      if (!f->hasMark(MARK_LOCAL1 | MARK_LOCAL2)) return;
      const std::uint64_t bits = (f->hasMark(MARK_LOCAL1) ? MARK_LOCAL1 : MARK_LOCAL2) | MARK_FIXED;
      for (int i = 0; i < sideCount(f); ++i) quad::setEdgeMark(f, i, bits);
    });
    forEachElement(facet_, [](Face<R3>* f) {
      if (!f->hasMark(MARK_LOCAL1)) return;
      for (int i = 0; i < sideCount(f); ++i) quad::node(f, i)->setMark(MARK_LOCAL1, true);
    });
  }

  // Step 8, in face order. An insertion replaces the face (and a quad's
  // partner) by faces appended to the list; they carry no MARK_CHARMED, so
  // the walk may stop short of them. The face that would come next is
  // looked up before the insertion and skipped when it is the partner the
  // insertion deletes as well.
  void insertCentreNodes() {
    const de_list* list = facet_.faces->children();
    Face<R3>* f = list != nullptr ? faceAt(list->first) : nullptr;
    while (f != nullptr) {
      Face<R3>* next = faceAt(f->nextSibling);
      if (f->hasMark(MARK_CHARMED)) {
        Face<R3>* partner = f->quadPartner();
        if (partner != nullptr && next == partner) next = faceAt(partner->nextSibling);
        if (partner != nullptr)
          quadCentre(f);
        else
          triangleCentre(f);
      }
      f = next;
    }
  }

  void quadCentre(Face<R3>* f) {
    quad::setMark(f, MARK_CHARMED, false);
    R3 c;
    if (!fc_mesh_measure::quadCentre(*f, c)) return;
    Face<R3>* lead = quad::leadFace(f);
    const int diagonal = lead->quadEdge;
    Node<R3>* corners[4];
    for (int j = 0; j < 4; ++j) corners[j] = quad::node(f, j);
    Node<R3>* made = nullptr;
    if (mode_ == 0) {
      double size = 0.0;
      for (Node<R3>* n : corners) size += n->frame.size;
      size *= 0.25;
      if (!fc_tpl2::insertPointOnEdge(lead, diagonal, &c, &made, 1, 0, 1, nullptr, nullptr)) return;
      made->setMark(MARK_LOCAL2, true);
      made->frame.size = static_cast<float>(size);
      return;
    }
    // Corners with a surface frame first, then the others: every corner is
    // tried once.
    for (int k = 0; k < 8; ++k) {
      const atom<R3>* a = corners[k % 4]->atom;
      if (a == nullptr || isSurfaceFrameType(a->frame.type) != (k < 4)) continue;
      meshposition at;
      tripole<R3> frame;
      if (!traverseFromAtom(*a, c, &at, &frame)) continue;
      if (!fc_tpl2::insertPointOnEdge(lead, diagonal, &at.point, &made, 1, 0, 1, nullptr, nullptr)) continue;
      made->setMark(MARK_LOCAL2, true);
      bindNewAtom(made, at, frame);
      return;
    }
  }

  void triangleCentre(Face<R3>* f) {
    f->setMark(MARK_CHARMED, false);
    Node<R3>* corners[3] = {f->cornerNode(0), f->cornerNode(1), f->cornerNode(2)};
    if (angleLimit_ > -2.0 &&
        triangleMaxCornerCosine(&corners[0]->point, &corners[1]->point, &corners[2]->point) > angleLimit_)
      return;
    R3 c;
    fc_mesh_measure::triangleCentroid(c, *f);
    Node<R3>* made = nullptr;
    if (mode_ == 0) {
      const double size = f->meanNodeSize();
      if (!fc_tpl2::insertPointInFace(f, &c, &made, 1, nullptr)) return;
      made->setMark(MARK_LOCAL2, true);
      made->frame.size = static_cast<float>(size);
      return;
    }
    for (Node<R3>* corner : corners) {
      const atom<R3>* a = corner->atom;
      if (a == nullptr) continue;
      meshposition at;
      tripole<R3> frame;
      if (!traverseFromAtom(*a, c, &at, &frame)) continue;
      if (!fc_tpl2::insertPointInFace(f, &at.point, &made, 1, nullptr)) continue;
      made->setMark(MARK_LOCAL2, true);
      bindNewAtom(made, at, frame);
      return;
    }
  }

  // Step 9, in node order: the nodes it adds are appended and carry no
  // MARK_LOCAL1, and no node goes.
  void insertEdgeMiddles() {
    struct Offer {
      Face<R3>* face;
      int edge;
      Node<R3>* to;
    };
    std::vector<Offer> offers;
    const de_list* list = facet_.nodes->children();
    for (DE* at = list != nullptr ? list->first : nullptr; at != nullptr; at = at->nextSibling) {
      Node<R3>* n = static_cast<Node<R3>*>(at);
      if (!n->hasMark(MARK_LOCAL1)) continue;
      // A split changes the ring: the walk starts again after every one and
      // ends after a walk that splits nothing. Offers are collected before
      // anything changes, so each is live when it is tried.
      for (bool split = true; split;) {
        split = false;
        offers.clear();
        fc_ring::forEachNeighbourEdge(n, [&](Node<R3>* m, Face<R3>* face, int e) { offers.push_back({face, e, m}); });
        for (const Offer& o : offers) {
          if (!o.to->hasMark(MARK_LOCAL1) || !o.face->edgeHasMark(o.edge, MARK_LOCAL1)) continue;
          if (splitEdge(o.face, o.edge, n, o.to)) {
            split = true;
            break;
          }
        }
      }
    }
  }

  // Splits edge e of the face between n and m at its middle (in mode 1 on
  // the clone: walked from n's atom, or half way along the feature chain
  // for a required edge); false when no point is found or the insertion is
  // refused.
  bool splitEdge(Face<R3>* face, int e, Node<R3>* n, Node<R3>* m) {
    const std::uint64_t word = face->edgeMarks[e];
    R3 point = fc_math::scale(0.5, fc_math::add(n->point, m->point));
    const double size = (static_cast<double>(n->frame.size) + static_cast<double>(m->frame.size)) * 0.5;
    meshposition at;
    tripole<R3> frame;
    if (mode_ == 1) {
      if (n->atom == nullptr || m->atom == nullptr) return false;
      if (word & MARK_REQUIRED) {
        if (!chainMiddle(*n->atom, *m->atom, at, frame)) return false;
      } else if (!traverseFromAtom(*n->atom, point, &at, &frame)) {
        return false;
      }
      point = at.point;
    }
    Node<R3>* made = nullptr;
    if (!fc_tpl2::insertPointOnEdge(face, e, &point, &made, 0, 1, 1, nullptr, nullptr)) return false;
    made->setMark(MARK_LOCAL3 | (word & (MARK_REQUIRED | MARK_RIDGE)), true);
    if (mode_ == 0)
      made->frame.size = static_cast<float>(size);
    else
      bindNewAtom(made, at, frame);
    return true;
  }

  // The middle of the required-edge chain from a to b, by its length, and
  // the frame there.
  static bool chainMiddle(const atom<R3>& a, const atom<R3>& b, meshposition& at, tripole<R3>& frame) {
    double length = 0.0;
    bool reached = false, limitReached = false;
    if (!fc_traverse::traceSegmentBetweenPositions(a.position, b.position, nullptr, nullptr, &length, &reached,
                                                   &limitReached) ||
        !reached)
      return false;
    const double half = 0.5 * length;
    double walked = 0.0;
    reached = limitReached = false;
    if (!fc_traverse::traceSegmentBetweenPositions(a.position, b.position, &half, &at, &walked, &reached,
                                                   &limitReached) ||
        !limitReached)
      return false;
    return fc_tripole::tripoleAtPosition(2, at, frame);
  }

  // Step 10, first part: around every centre node, the two triangles on a
  // spoke to a corner of the refined element become the quad of that
  // corner (the centre, the corner and the edge middles beside it).
  void pairAroundCentres() {
    const de_list* list = facet_.nodes->children();
    for (DE* at = list != nullptr ? list->first : nullptr; at != nullptr; at = at->nextSibling) {
      Node<R3>* c = static_cast<Node<R3>*>(at);
      if (!c->hasMark(MARK_LOCAL2)) continue;
      fc_ring::forEachFace(c, [&](Face<R3>* f, int k) {
        // The spoke out of c (edge k) and the one into it (edge k + 2).
        for (const int e : {k, (k + 2) % 3}) {
          const Node<R3>* x = e == k ? f->cornerNode((k + 1) % 3) : f->cornerNode((k + 2) % 3);
          if (!x->hasMark(MARK_LOCAL1) || f->edgeHasMark(e, MARK_FIXED)) continue;
          const FaceEdge across = f->neighbours[e];
          Face<R3>* g = across.face;
          if (g == nullptr || f->quadEdge >= 0 || g->quadEdge >= 0) continue;
          if (f->cornerNode((e + 2) % 3)->hasMark(MARK_LOCAL1)) continue;
          if (g->cornerNode((across.edge + 2) % 3)->hasMark(MARK_LOCAL1)) continue;
          f->joinQuad(e, &limits_, 0, 0);
        }
      });
    }
  }

  Facet<R3>& facet_;
  int mode_;
  double angleLimit_;  // the largest corner cosine that still gets a centre; below -1 none
  QuadShapeLimits limits_;
};

}  // namespace

void subdivide(Facet<R3>& facet, int levels, int mode, ElementBudget* budget) {
  try {
    if (mode != 0 && mode != 1) fc_out_log::fail();
    // The angle setting, active between 0 and 60 degrees.
    const double angle =
        fc_sys::sysEnv().configuration.getDouble("angle_min_in_tri_for_point_insertion", 1);
    const double angleLimit = angle > 0.0 && angle < 60.0 ? fc_math::cosExact(angle * 0.017453292519943295) : -2.1;
    const QuadShapeLimits limits = boundedJoinLimits();

    facet.faces->clearMarkOnChildren(MARK_LOCAL1);
    forEachFace(facet, [](Face<R3>* f) {
      if (!f->hasMark(MARK_FIXED)) f->setMark(MARK_LOCAL1, true);
    });
    for (int level = 0; level < levels; ++level) {
      if (budget != nullptr) {
        const std::uint64_t predicted = predictedSubdivisionFaces(facet, 1);
        if (budget->passed(predicted, 0)) break;
      }
      Level(facet, mode, angleLimit, limits).run();
    }
    forEachFace(facet, [](Face<R3>* f) { f->setMark(MARK_FIXED, !f->hasMark(MARK_LOCAL1)); });
    facet.faces->clearMarkOnChildren(MARK_LOCAL1);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.12973354");
  }
}

std::uint64_t predictedSubdivisionFaces(const Facet<R3>& facet, int levels) {
  const std::uint64_t quadFaces = 2 * fc_mesh_measure::countQuads(facet);
  const std::uint64_t faces = facet.faces->childCount();
  const std::uint64_t lone = faces - std::min(quadFaces, faces);
  // Both terms stay far below 2^64 for any facet that fits in memory.
  std::uint64_t predicted = lone * 6 + quadFaces * 4;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (int level = 1; level < levels; ++level) {
    if (predicted > most / 4) return most;
    predicted *= 4;
  }
  return predicted;
}

bool traverseFromAtom(const atom<R3>& a, const R3& target, meshposition* positionOut, tripole<R3>* frameOut) {
  try {
    if (positionOut == nullptr) fc_out_log::fail();
    R3 v = fc_math::sub(target, a.position.point);
    const double length = fc_math::length(v);
    if (!fc_math::setLength(v, 1.0)) return false;
    meshposition end;
    R3 direction;
    double remaining = 0.0;
    bool onFeature = false;
    const TraverseResult walked = traverseSurfacePoint(v, false, length, 0, a.position, &a.frame,
                                                       TRAVERSE_STOP_ON_FEATURE, &direction, &remaining, &end,
                                                       &onFeature);
    if (walked != TRAVERSE_REACHED) return false;
    if (frameOut != nullptr) {
      tripole<R3> frame;
      if (!fc_tripole::tripoleAtPosition(2, end, frame)) return false;
      if (frame.type != TRIPOLE_SURFACE || (frame.flags & TRIPOLE_FULL_FRAME) == 0) return false;
      frameOut->assign(frame);
    }
    *positionOut = end;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.121314");
  }
}

double triangleMaxCornerCosine(const R3* a, const R3* b, const R3* c) {
  const R3* p[3] = {a, b, c};
  double largest = 0.0;
  for (int i = 0; i < 3; ++i) {
    const R3& at = *p[i];
    largest = std::max(largest, fc_math::cosAngle(fc_math::sub(*p[(i + 1) % 3], at), fc_math::sub(*p[(i + 2) % 3], at)));
  }
  return largest;
}

}  // namespace fc_mesh

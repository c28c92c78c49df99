#include "surface/topology/edge_collapse.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/link.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/ring.h"
#include "geometry/mesh_search2.h"
#include "services/out_log.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/edge_flips.h"
#include "surface/topology/edit_guards.h"

namespace fc_tpl2 {

namespace {

using guard::kFixingMarks;
using guard::kLockedMarks;

// The faces that disappear, each with its index of the shared edge; the
// first is present, the second may be absent (a border edge).
struct SideFaces {
  Face<R3>* face[2] = {nullptr, nullptr};
  int edge[2] = {0, 0};
  int count = 0;
  bool diagonal = false;

  void add(const FaceEdge& side) {
    if (!side.face) return;
    face[count] = side.face;
    edge[count] = side.edge;
    ++count;
  }
  bool contains(const Face<R3>* f) const { return f == face[0] || (count == 2 && f == face[1]); }
  Node<R3>* apex(int i) const { return face[i]->cornerNode((edge[i] + 2) % 3); }
};

// The corner opposite the twin of edge i of the face, or null on a border.
Node<R3>* apexAcross(const Face<R3>* face, int i) {
  const FaceEdge across = face->neighbours[i];
  return across.face ? across.face->cornerNode((across.edge + 2) % 3) : nullptr;
}

bool isOpen(const Face<R3>* face, int i) { return face->neighbours[i].face == nullptr; }

// The index of the edge between the face's corners holding x and y.
int edgeBetween(const Face<R3>* face, const Node<R3>* x, const Node<R3>* y) {
  const int i = face->cornerOf(x);
  const int j = face->cornerOf(y);
  return (j == (i + 1) % 3) ? i : j;
}

// For one moving node: an edge at it with a fixing mark, seen once
// as the edge leaving it in each face and, where open, as the edge entering
// it; in a direct collapse the edge to the other node does not count.
bool nodeEdgesFixed(const Node<R3>* x, const Node<R3>* skip) {
  for (const circular_connector* link = x->hub.next; link != &x->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_FACE) continue;
    const Face<R3>* const f = static_cast<const Face<R3>*>(link->owner);
    const int k = link->slot;
    if (f->cornerNode((k + 1) % 3) != skip && (f->edgeMarks[k] & kFixingMarks)) return true;
    const int in = (k + 2) % 3;
    if (isOpen(f, in) && f->cornerNode(in) != skip && (f->edgeMarks[in] & kFixingMarks)) return true;
  }
  return false;
}

// For one moving node: no face around it but the side faces may be fixed,
// lose its shape or turn against the surface normals when the node goes to
// the target and the survivor s takes its place.
bool facesAroundMayMove(const Node<R3>* x, const R3& target, const SideFaces& sides, const Node<R3>* s) {
  for (const circular_connector* link = x->hub.next; link != &x->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_FACE) continue;
    const Face<R3>* const f = static_cast<const Face<R3>*>(link->owner);
    if (sides.contains(f)) continue;
    if (f->mark & kFixingMarks) return false;
  }
  for (const circular_connector* link = x->hub.next; link != &x->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_FACE) continue;
    const Face<R3>* const f = static_cast<const Face<R3>*>(link->owner);
    if (sides.contains(f) || !guard::shapeTestedHere(f, x)) continue;
    if (!guard::moveKeepsShape(f, x, target, nullptr, 0)) return false;
  }
  // Near the rim of a sheet thinner than the triangles, a node of one side
  // may merge into a node of the other side while every face keeps its
  // shape: the faces of the one side would hang on a node of the other.
  R3 survivorNormal;
  const bool hasNormal = s->frame.getNormal(survivorNormal);
  for (const circular_connector* link = x->hub.next; link != &x->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_FACE) continue;
    const Face<R3>* const f = static_cast<const Face<R3>*>(link->owner);
    if (!sides.contains(f) && guard::turnsAgainstNodeNormals(f, x, target, hasNormal ? &survivorNormal : nullptr))
      return false;
  }
  return true;
}

// The neighbourhood of a direct collapse would fold onto itself.
bool topologyRefuses(const SideFaces& sides) {
  const Face<R3>* const f = sides.face[0];
  if (sides.count == 2) {
    Node<R3>* const across[3] = {apexAcross(f, 0), apexAcross(f, 1), apexAcross(f, 2)};
    if (across[0] && across[0] == across[1] && across[1] == across[2]) return true;  // a closed pocket
    if (sides.apex(0) == sides.apex(1)) return true;
    int open = 0;
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < 3; ++i) open += isOpen(sides.face[s], i) ? 1 : 0;
    return open >= 4;  // the pair hangs on the collapsed edge alone
  }
  const int e = sides.edge[0];
  Node<R3>* const x = apexAcross(f, (e + 1) % 3);
  Node<R3>* const y = apexAcross(f, (e + 2) % 3);
  if (x && x == y) return true;
  return isOpen(f, 0) && isOpen(f, 1) && isOpen(f, 2);  // a lone triangle
}

// The side faces of the edge given, or of the edge between a and b, or of
// the diagonal whose apexes they are; a and b become the edge's ends. False
// when there are none.
bool findSideFaces(Node<R3>*& a, Node<R3>*& b, FaceEdge* edge, SideFaces& sides) {
  if (edge) {
    if (!edge->face || edge->edge > 2) fc_out_log::fail();
    a = edge->face->cornerNode(edge->edge);
    b = edge->face->cornerNode((edge->edge + 1) % 3);
    if (!a || !b) fc_out_log::fail();
    sides.add(*edge);
    sides.add(edge->face->neighbours[edge->edge]);
    return true;
  }
  if (!a || !b) fc_out_log::fail();
  if (a == b) return false;
  const EdgeFaces joined(a, b, 1);
  if (joined.hasFace()) {
    sides.add(joined.side[0]);
    sides.add(joined.side[1]);
    return true;
  }
  const EdgeFaces shared = fc_mesh_search2::findDiagonalEdge(a, b);
  if (!shared.hasFace()) return false;
  sides.add(shared.side[0]);
  sides.add(shared.side[1]);
  if (sides.count != 2 || sides.apex(0) != a || sides.apex(1) != b) fc_out_log::fail();
  sides.diagonal = true;
  return true;
}

// Locks, quads and borders: the side faces, the edge and R may go.
bool sidesMayGo(const SideFaces& sides, const Node<R3>* r, int checkEdge, int allowBorder) {
  for (int i = 0; i < sides.count; ++i)
    if (sides.face[i]->mark & kLockedMarks) return false;
  if (checkEdge && (sides.face[0]->edgeMarks[sides.edge[0]] & kLockedMarks)) return false;
  for (int i = 0; i < sides.count; ++i) {
    const Face<R3>* const partner = sides.face[i]->quadPartner();
    if (sides.face[i]->quadEdge >= 0 && (sides.count != 2 || partner != sides.face[1 - i])) return false;
  }
  if (sides.count == 1 && !allowBorder) return false;
  if (r->mark & kLockedMarks) return false;
  return true;
}

// Where the survivor goes: the target given, else a + t (b - a) with t
// clamped; false for a t that is not a number or a point that is not finite.
bool collapseTarget(const Node<R3>* a, const Node<R3>* b, double t, const R3* target, R3& to) {
  if (target) {
    to = *target;
  } else {
    if (std::isnan(t)) return false;
    const R3 along = fc_math::scale(t, fc_math::sub(b->point, a->point));
    to = t <= 0.0 ? a->point : t >= 1.0 ? b->point : fc_math::add(a->point, along);
  }
  return guard::isFinite(to);
}

// Which ends move to the target; false when a fixed end would move, a border
// end would move without allowBorder, or both ends touch a border in an
// interior collapse.
bool endsMayMove(Node<R3>* const (&ends)[2], const R3& to, const SideFaces& sides, int allowBorder,
                 bool (&moved)[2]) {
  bool open[2];
  for (int k = 0; k < 2; ++k) {
    open[k] = ends[k]->touchesOpenEdge();
    moved[k] = !(to == ends[k]->point);
    if (moved[k] && (ends[k]->mark & kFixingMarks)) return false;
    if (moved[k] && open[k] && !allowBorder) return false;
  }
  return !(open[0] && open[1] && sides.count == 2);
}

// The edges at R that merge into edges of S carry no locked mark.
bool mergedEdgesFree(const SideFaces& sides, const Node<R3>* r) {
  for (int i = 0; i < sides.count; ++i) {
    const Face<R3>* const f = sides.face[i];
    const int k = f->findCorner(r);
    if (k < 0) continue;  // in a diagonal collapse only the face whose apex is R
    const std::uint64_t words = sides.diagonal ? f->edgeMarks[k] | f->edgeMarks[(k + 2) % 3]
                                               : f->edgeMarks[k == sides.edge[i] ? (k + 2) % 3 : k];
    if (words & kLockedMarks) return false;
  }
  return true;
}

// Around each moving node: no fixed edge (when asked), no fixed face and no
// face that would lose its shape or turn against the surface normals; s is
// the survivor.
bool neighbourhoodsMayMove(Node<R3>* const (&ends)[2], const bool (&moved)[2], const R3& to,
                           const SideFaces& sides, int checkNodeEdges, const Node<R3>* s) {
  for (int k = 0; k < 2; ++k) {
    if (!moved[k]) continue;
    const Node<R3>* const other = sides.diagonal ? nullptr : ends[1 - k];
    if (checkNodeEdges && nodeEdgesFixed(ends[k], other)) return false;
  }
  for (int k = 0; k < 2; ++k)
    if (moved[k] && !facesAroundMayMove(ends[k], to, sides, s)) return false;
  return true;
}

// The faces left around the two ends, with r's corners taken by s and both
// ends at the target, would meet another part of a watched surface: a
// collapse across a wall thinner than the edge is long may carry the faces
// through the far side. unwatched: the surface is watched, but not in the
// box of the target and the ends' neighbours.
bool collapseCrossesSurface(Node<R3>* const (&ends)[2], const R3& to, const SideFaces& sides, const Node<R3>* r,
                            const Node<R3>* s, bool& unwatched) {
  unwatched = false;
  const Facet<R3>* const facet = crossing::watchedFacetOf(sides.face[0]);
  if (facet == nullptr) return false;
  // Every corner of the faces left lies in the box of the target and the
  // ends' neighbours.
  crossing::EditBox box(to);
  for (const Node<R3>* end : ends)
    fc_ring::forEachFace(end, [&](Face<R3>* f, int corner) {
      static constexpr int kOther[3][2] = {{1, 2}, {2, 0}, {0, 1}};  // the corners after each, in turn
      box.add(f->cornerNode(kOther[corner][0])->point);
      box.add(f->cornerNode(kOther[corner][1])->point);
    });
  unwatched = !crossing::watchesBox(*facet, box);
  if (unwatched) return false;
  // Scratch kept between calls (the library runs in one thread): the fans
  // of two ordinary nodes.
  static std::vector<crossing::Planned> planned;
  planned.clear();
  for (const Node<R3>* end : ends) {
    fc_ring::forEachFace(end, [&](Face<R3>* f, int) {
      if (sides.contains(f)) return;
      for (const crossing::Planned& p : planned)
        if (p.face == f) return;
      crossing::Planned p;
      p.face = f;
      for (int i = 0; i < 3; ++i) {
        const Node<R3>* const n = f->cornerNode(i);
        p.node[i] = n == r ? s : n;
        p.point[i] = (n == ends[0] || n == ends[1]) ? to : n->point;
      }
      planned.push_back(p);
    });
  }
  const Face<R3>* const gone[2] = {sides.face[0], sides.face[1]};
  return crossing::wouldCross(*facet, planned.data(), static_cast<int>(planned.size()), gone, sides.count);
}

// The faces across the side faces' outer edges: their corners are the
// nodes whose edges open or close here. Their number.
int rimFaces(const SideFaces& sides, Face<R3>* (&rim)[4]) {
  int rimCount = 0;
  for (int i = 0; i < sides.count; ++i)
    for (int m = 1; m <= 2; ++m) {
      Face<R3>* const across = sides.face[i]->neighbours[(sides.edge[i] + m) % 3].face;
      if (across && !sides.contains(across)) rim[rimCount++] = across;
    }
  return rimCount;
}

// Border marks move to the edge that takes the open edge's place.
void carryBorderMarks(const SideFaces& sides, Node<R3>* r, Node<R3>* s) {
  if (!sides.diagonal) {
    for (int i = 0; i < sides.count; ++i) {
      Face<R3>* const f = sides.face[i];
      Node<R3>* const apex = sides.apex(i);
      const int sApex = edgeBetween(f, s, apex);
      if (isOpen(f, sApex)) f->setEdgeMark(edgeBetween(f, r, apex), f->edgeMarks[sApex], true, true);
    }
  } else {
    const int si = s == sides.apex(0) ? 0 : 1;
    Face<R3>* const fs = sides.face[si];
    Face<R3>* const fr = sides.face[1 - si];
    for (int m = 0; m < 2; ++m) {
      Node<R3>* const end = fs->cornerNode((sides.edge[si] + m) % 3);
      const int sEnd = edgeBetween(fs, s, end);
      if (isOpen(fs, sEnd)) fr->setEdgeMark(edgeBetween(fr, r, end), fs->edgeMarks[sEnd], true, true);
    }
  }
}

// Every face left at R is attached to S instead, keeping its quad; collected
// first, since the ring shrinks and R goes with its last face.
void handFacesOver(Node<R3>* r, Node<R3>* s) {
  const guard::RingFaces faces(r);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    Face<R3>* const f = faces[i].face;
    const int k = faces[i].corner;
    // Keeps the face's quad while its links are redone.
    guard::TemporaryMark keepQuad(f, MARK_AUTODISCONNECT_LOCK);
    fc_link::disconnect_face_node(f, k, true);
    if (!fc_link::connect_face_node(f, k, s)) {
      fc_out_log::message(fc_out_log::MK_INTERNAL, "fc_tpl2::eatEdge call of fc_link::connect_face_node failed",
                          fc_out_log::TO_BOTH);
      fc_out_log::fail();
    }
    keepQuad.release();
  }
}

// The collapse once every test passed: the side faces go (the nodes kept
// alive meanwhile), R's faces go over to S, and S moves to the target. The
// nodes whose edges opened or closed forget what they knew of open edges.
void collapse(const SideFaces& sides, Node<R3>* a, Node<R3>* b, Node<R3>* r, Node<R3>* s, const R3& to,
              bool unwatched) {
  for (int i = 0; i < sides.count; ++i) sides.face[i]->splitQuad();
  Face<R3>* rim[4] = {};
  const int rimCount = rimFaces(sides, rim);
  carryBorderMarks(sides, r, s);
  guard::TemporaryMark keepA(a, MARK_AUTODELETE_LOCK);
  guard::TemporaryMark keepB(b, MARK_AUTODELETE_LOCK);
  for (int i = 0; i < sides.count; ++i) {
    crossing::forget(sides.face[i]);
    delete sides.face[i];
  }
  keepA.release();
  keepB.release();

  if (!r->hub.hasMembers()) {
    fc_link::deleteNodeIfFree(r);
    if (!s->hub.hasMembers()) {
      fc_link::deleteNodeIfFree(s);
      return;
    }
  } else {
    handFacesOver(r, s);
  }
  if (!(to == s->point)) s->moveTo(to, CheckVolumes::no, CheckMovable::no);
  // Every quadrilateral that changed or moved has an edge of a face at S.
  fc_ring::forEachFace(s, [](Face<R3>* f, int) { forgetRefusalsAround(f); });
  // The faces left at S lie in the box of the target and the ends'
  // neighbours.
  if (unwatched)
    crossing::forgetRing(s);
  else
    crossing::refreshRing(s);
  guard::forgetOpenEdges(s);
  for (int i = 0; i < rimCount; ++i)
    for (int c = 0; c < 3; ++c)
      if (Node<R3>* const n = rim[i]->cornerNode(c)) guard::forgetOpenEdges(n);
}

}  // namespace

bool eatEdge(Node<R3>* a, Node<R3>* b, FaceEdge* edge, int survivor, double t, const R3* target, int allowBorder,
             int checkEdge, int checkMergedEdges, int checkNodeEdges) {
  try {
    SideFaces sides;
    if (!findSideFaces(a, b, edge, sides)) return false;
    Node<R3>* const r = survivor == 0 ? b : a;
    Node<R3>* const s = survivor == 0 ? a : b;
    if (!sidesMayGo(sides, r, checkEdge, allowBorder)) return false;
    R3 to;
    if (!collapseTarget(a, b, t, target, to)) return false;
    Node<R3>* const ends[2] = {a, b};
    bool moved[2];
    if (!endsMayMove(ends, to, sides, allowBorder, moved)) return false;
    if (checkMergedEdges && !mergedEdgesFree(sides, r)) return false;
    if (!neighbourhoodsMayMove(ends, moved, to, sides, checkNodeEdges, s)) return false;
    if (!sides.diagonal && topologyRefuses(sides)) return false;
    if (fc_mesh_search2::countCommonNeighbours(a, b) > sides.count) return false;
    bool unwatched = false;
    if (collapseCrossesSurface(ends, to, sides, r, s, unwatched)) return false;
    collapse(sides, a, b, r, s, to, unwatched);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.4123407223");
  }
}

}  // namespace fc_tpl2

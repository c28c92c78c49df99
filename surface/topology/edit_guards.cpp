#include "surface/topology/edit_guards.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/quad.h"
#include "core/type_id.h"
#include "services/out_log.h"
#include "surface/topology/parametric_seam.h"

namespace fc_tpl2::guard {

bool isFinite(const R3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

Facet<R3>& facetOf(const Face<R3>* face) {
  Facet<R3>* const facet = de::toFacetR3(face && face->parent ? face->parent->parent : nullptr);
  if (!facet) fc_out_log::fail();
  return *facet;
}

bool sameSide(const R3& a, const R3& b, const R3& p, const R3& n) {
  R3 normal;
  bool ok = false;
  const double length = fc_math::triangleNormal(a, b, p, &normal, &ok);
  // A point on the line a-b up to rounding (an atom moved onto an edge) gives
  // a triangle whose area is rounding noise, on either side of the line: it
  // counts as no triangle. The bound is far below any element the pipeline
  // means to make and far above the noise of a point computed on the line.
  const R3 ab = fc_math::sub(b, a), bp = fc_math::sub(p, b), pa = fc_math::sub(a, p);
  const double longestSquared = std::max({fc_math::dot(ab, ab), fc_math::dot(bp, bp), fc_math::dot(pa, pa)});
  // Written so that a NaN refuses as well.
  return ok && length > kFlatTriangle * longestSquared && fc_math::dot(normal, n) > 0.0;
}

Node<R3>* addSurfaceNode(Facet<R3>& facet, const R3& p, const Node<R3>* a, const Node<R3>* b,
                         const Node<R3>* c) {
  Node<R3>* const node = facet.nodes->addNode(p, 2);
  if (!node) fc_out_log::fail();
  // A point off every patch keeps patch 0; the edit goes on either way.
  ParametricPosition position;
  if (fc_parsurface_seam::projectToPatch(p, a, b, c, position)) node->paramPos = position;
  return node;
}

Face<R3>* addFaceAcross(Facet<R3>& facet, Node<R3>* a, Node<R3>* b, Node<R3>* c, const FaceEdge (&across)[3]) {
  void* const slot = facet.faces->allocate();
  if (!slot) fc_out_log::fail();
  Face<R3>* const face = ::new (slot) Face<R3>();
  Node<R3>* const corners[3] = {a, b, c};
  for (int l = 0; l < 3; ++l) face->corners[l].join(&corners[l]->hub);
  for (int l = 0; l < 3; ++l) {
    if (!across[l].face) continue;
    if (!FaceEdge::link(across[l], {face, static_cast<std::uint8_t>(l)})) fc_out_log::fail();
    face->mergeEdgeMarksWithTwin(l);
  }
  if (!facet.faces->insertChild(face)) fc_out_log::fail();
  return face;
}

void forgetOpenEdges(Node<R3>* node) {
  DEEvent event;
  event.kind = 3;
  node->notify(event, 0);
}

namespace {

// The unit normal of (a, b, c) when it has one of non-zero length.
bool usableNormal(const R3& a, const R3& b, const R3& c, R3& normal) {
  bool ok = false;
  const double length = fc_math::triangleNormal(a, b, c, &normal, &ok);
  return ok && length != 0.0;
}

bool closeToAll(const R3& normal, const R3* extra, int extraCount) {
  for (int i = 0; i < extraCount; ++i)
    if (!(fc_math::dot(normal, extra[i]) >= kCos60)) return false;
  return true;
}

bool triangleKeepsShape(const Face<R3>* face, int k, const R3& target, const R3* extra, int extraCount) {
  R3 current;
  if (!face->unitNormal(current)) return false;
  R3 p[3] = {face->cornerPoint(0), face->cornerPoint(1), face->cornerPoint(2)};
  p[k] = target;
  R3 moved;
  if (!usableNormal(p[0], p[1], p[2], moved)) return false;
  return fc_math::dot(moved, current) >= kCos60 && closeToAll(moved, extra, extraCount);
}

bool quadKeepsShape(const Face<R3>* face, const Node<R3>* x, const R3& target, const R3* extra, int extraCount) {
  R3 before[4];
  int k = -1;
  for (int i = 0; i < 4; ++i) {
    const Node<R3>* const corner = quad::pairedNode(face, i);
    if (!corner) fc_out_log::fail();
    before[i] = corner->point;
    if (corner == x) k = i;
  }
  if (k < 0) fc_out_log::fail();
  R3 after[4] = {before[0], before[1], before[2], before[3]};
  after[k] = target;
  R3 current[4];
  R3 moved[4];
  for (int m = 0; m < 4; ++m) {
    const int prev = (m + 3) % 4;
    const int next = (m + 1) % 4;
    if (!usableNormal(before[prev], before[m], before[next], current[m])) return false;
    if (!usableNormal(after[prev], after[m], after[next], moved[m])) return false;
  }
  for (int m = 0; m < 4; ++m) {
    if (m == (k + 2) % 4) continue;  // its corner triangle does not hold x
    if (!(fc_math::dot(moved[m], current[m]) >= kCos60) || !closeToAll(moved[m], extra, extraCount)) return false;
  }
  return fc_math::dot(moved[0], moved[2]) >= kCos45 && fc_math::dot(moved[1], moved[3]) >= kCos45;
}

}  // namespace

bool shapeTestedHere(const Face<R3>* face, const Node<R3>* x) {
  if (face->quadEdge < 0) return true;
  // Both triangles hold an end of the diagonal: the lead face speaks for them.
  return !quad::isDiagonalNode(face, x) || quad::leadFace(face) == face;
}

bool moveKeepsShape(const Face<R3>* face, const Node<R3>* x, const R3& target, const R3* extra, int extraCount) {
  if (face->quadEdge >= 0) return quadKeepsShape(face, x, target, extra, extraCount);
  return triangleKeepsShape(face, face->cornerOf(x), target, extra, extraCount);
}

RingFaces::RingFaces(const Node<R3>* node) {
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_FACE) continue;
    const Entry entry{static_cast<Face<R3>*>(link->owner), link->slot};
    if (size_ < kInline)
      inline_[size_] = entry;
    else
      more_.push_back(entry);
    ++size_;
  }
}

bool turnsAgainstNodeNormals(const Face<R3>* face, const Node<R3>* x, const R3& target, const R3* normalThere) {
  const int k = face->cornerOf(x);
  R3 p[3] = {face->cornerPoint(0), face->cornerPoint(1), face->cornerPoint(2)};
  R3 before;
  R3 after;
  bool okBefore = false;
  bool okAfter = false;
  fc_math::triangleNormal(p[0], p[1], p[2], &before, &okBefore);
  p[k] = target;
  fc_math::triangleNormal(p[0], p[1], p[2], &after, &okAfter);
  if (!okBefore || !okAfter) return false;
  for (int c = 0; c < 3; ++c) {
    R3 nWas;
    if (!face->cornerNode(c)->frame.getNormal(nWas)) continue;
    R3 nWill = nWas;
    if (c == k) {
      if (normalThere == nullptr) continue;
      nWill = *normalThere;
    }
    if (fc_math::dot(after, nWill) < 0.0 && !(fc_math::dot(before, nWas) < 0.0)) return true;
  }
  return false;
}

}  // namespace fc_tpl2::guard

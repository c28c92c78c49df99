#include "surface/topology/point_insertion.h"

#include <cstdint>

#include "core/mesh.h"
#include "services/out_log.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/edit_guards.h"

namespace fc_tpl2 {

namespace {

// What a replaced face hands on to the faces that take its place.
struct FaceLegacy {
  std::uint64_t mark = 0;
  std::uint16_t group = 0;
  std::uint16_t material = 0;

  FaceLegacy() = default;
  FaceLegacy(const Face<R3>* face, bool carryMark)
      : mark(carryMark ? face->mark : 0), group(face->group), material(face->material) {}
  void giveTo(Face<R3>* face) const {
    face->mark |= mark;
    face->group = group;
    face->material = material;
  }
};

// The new faces around a node at p, fanned over the ring (ring[k], ring[k+1])
// of count faces, would meet another part of a watched surface. A point in
// the plane of the faces it splits (an atom on the input surface) leaves the
// surface where it was; a point off it (walked onto a finer surface) may
// take the new faces through the far side of a wall thinner than they are
// wide.
bool fanCrossesSurface(const Facet<R3>& facet, const R3& p, Node<R3>* const* ring, int ringSize, int count,
                       Face<R3>* const* gone, int goneCount) {
  crossing::EditBox box(p);
  for (int k = 0; k < ringSize; ++k) box.add(ring[k]->point);
  if (!crossing::watchesBox(facet, box)) return false;
  crossing::Planned planned[4];
  for (int k = 0; k < count; ++k) {
    const Node<R3>* const corners[3] = {nullptr, ring[k], ring[(k + 1) % ringSize]};
    for (int i = 0; i < 3; ++i) {
      planned[k].node[i] = corners[i];
      planned[k].point[i] = corners[i] != nullptr ? corners[i]->point : p;
    }
  }
  const Face<R3>* const goneFaces[2] = {gone[0], goneCount > 1 ? gone[1] : nullptr};
  return crossing::wouldCross(facet, planned, count, goneFaces, goneCount);
}

void deleteFace(Face<R3>* face) {
  crossing::forget(face);
  // Detached first so that its corner nodes, left without faces for a
  // moment, are not deleted with it.
  face->disconnect(false);
  delete face;
}

}  // namespace

bool insertPointInFace(Face<R3>* face, const R3* point, Node<R3>** newNode, int carryFaceMarks,
                       HandleIntMap* newFaces) {
  try {
    if (!face || !point) fc_out_log::fail();
    if (newNode) *newNode = nullptr;
    if (newFaces) newFaces->clear();
    const R3 p = *point;
    if (!guard::isFinite(p)) return false;
    if (face->mark & guard::kLockedMarks) return false;
    Node<R3>* const c[3] = {face->cornerNode(0), face->cornerNode(1), face->cornerNode(2)};
    if (!c[0] || !c[1] || !c[2]) fc_out_log::fail();
    R3 normal;
    bool ok = false;
    if (face->doubledArea(&normal, &ok) == 0.0 || !ok) return false;
    for (int i = 0; i < 3; ++i)
      if (!guard::sameSide(c[i]->point, c[(i + 1) % 3]->point, p, normal)) return false;
    Facet<R3>& facet = guard::facetOf(face);
    if (fanCrossesSurface(facet, p, c, 3, 3, &face, 1)) return false;

    face->splitQuad();
    const FaceLegacy legacy(face, carryFaceMarks != 0);
    const guard::OuterEdge outer[3] = {guard::OuterEdge(face, 0), guard::OuterEdge(face, 1), guard::OuterEdge(face, 2)};
    const FaceEdge old[3] = {face->neighbours[0], face->neighbours[1], face->neighbours[2]};
    deleteFace(face);
    Node<R3>* const n = guard::addSurfaceNode(facet, p, c[0], c[1], c[2]);
    // T_i = (N, c_i, c_i+1): edge 1 is the old edge i, edges 0 and 2 are
    // spokes shared with T_i-1 and T_i+1.
    Face<R3>* created[3] = {};
    for (int i = 0; i < 3; ++i) {
      const FaceEdge across[3] = {i > 0 ? FaceEdge{created[i - 1], 2} : FaceEdge{}, old[i],
                                  i == 2 ? FaceEdge{created[0], 0} : FaceEdge{}};
      created[i] = guard::addFaceAcross(facet, n, c[i], c[(i + 1) % 3], across);
      // Edge 1 of the new face is the old edge i.
      outer[i].giveTo(created[i], 1);
      legacy.giveTo(created[i]);
    }
    for (Node<R3>* corner : c) guard::forgetOpenEdges(corner);
    for (Face<R3>* t : created) crossing::refresh(t);
    if (newNode) *newNode = n;
    if (newFaces)
      for (Face<R3>* t : created) newFaces->insert(t, 0);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.434335345");
  }
}

bool insertPointOnEdge(Face<R3>* face, int e, const R3* point, Node<R3>** newNode, int checkEdgeLock,
                       int carrySplitEdgeMarks, int carryFaceMarks, HandleIntMap* removedFaces,
                       HandleIntMap* newFaces) {
  try {
    if (!face || !point || e < 0 || e > 2) fc_out_log::fail();
    if (newNode) *newNode = nullptr;
    if (removedFaces) removedFaces->clear();
    if (newFaces) newFaces->clear();
    const R3 p = *point;
    if (!guard::isFinite(p)) return false;
    Face<R3>* const f = face;
    Face<R3>* const g = f->neighbours[e].face;
    const int ge = f->neighbours[e].edge;
    if (f->mark & guard::kLockedMarks) return false;
    if (checkEdgeLock && (f->edgeMarks[e] & guard::kLockedMarks)) return false;
    if (g && (g->mark & guard::kLockedMarks)) return false;

    // The split edge runs from A to B in f; C is f's apex, D g's.
    Node<R3>* const a = f->cornerNode(e);
    Node<R3>* const b = f->cornerNode((e + 1) % 3);
    Node<R3>* const c = f->cornerNode((e + 2) % 3);
    Node<R3>* const d = g ? g->cornerNode((ge + 2) % 3) : nullptr;
    if (!a || !b || !c || (g && !d)) fc_out_log::fail();
    // Two faces back to back on the same three nodes: the new faces would
    // run twice from the shared apex to N, which can only fail after the old
    // faces are gone.
    if (d == c) return false;
    Face<R3>* const sides[2] = {f, g};
    const int splitEdge[2] = {e, ge};
    const int sideCount = g ? 2 : 1;
    for (int s = 0; s < sideCount; ++s) {
      R3 normal;
      bool ok = false;
      if (sides[s]->doubledArea(&normal, &ok) == 0.0 || !ok) return false;
      for (int m = 1; m <= 2; ++m) {
        const int i = (splitEdge[s] + m) % 3;
        if (!guard::sameSide(sides[s]->cornerPoint(i), sides[s]->cornerPoint((i + 1) % 3), p, normal)) return false;
      }
    }
    Facet<R3>& facet = guard::facetOf(f);
    {
      Node<R3>* const around[4] = {b, c, a, d};
      if (fanCrossesSurface(facet, p, around, sideCount + 2, 2 * sideCount, sides, sideCount)) return false;
    }

    for (int s = 0; s < sideCount; ++s) sides[s]->splitQuad();
    const std::uint64_t splitWord = carrySplitEdgeMarks ? f->edgeMarks[e] : 0;
    FaceLegacy legacy[2];
    // Outer edges in ring order: B-C, C-A of f, then A-D, D-B of g.
    guard::OuterEdge outer[4];
    FaceEdge outerAcross[4];
    for (int s = 0; s < sideCount; ++s) {
      legacy[s] = FaceLegacy(sides[s], carryFaceMarks != 0);
      for (int m = 0; m < 2; ++m) {
        const int i = (splitEdge[s] + 1 + m) % 3;
        outer[2 * s + m] = guard::OuterEdge(sides[s], i);
        outerAcross[2 * s + m] = sides[s]->neighbours[i];
      }
      if (removedFaces) removedFaces->insert(sides[s], 0);
    }
    for (int s = 0; s < sideCount; ++s) deleteFace(sides[s]);

    Node<R3>* const n = guard::addSurfaceNode(facet, p, b, a, nullptr);
    Node<R3>* const ring[4] = {b, c, a, d};
    const int ringSize = sideCount + 2;
    const int count = 2 * sideCount;
    // T_k = (N, ring k, ring k+1): edge 1 is outer edge k, edges 0 and 2
    // are halves of the split edge or spokes shared with T_k-1 and T_k+1;
    // on a border the first and last halves stay open.
    Face<R3>* created[4] = {};
    for (int k = 0; k < count; ++k) {
      const bool closes = g && k == count - 1;
      const FaceEdge across[3] = {k > 0 ? FaceEdge{created[k - 1], 2} : FaceEdge{}, outerAcross[k],
                                  closes ? FaceEdge{created[0], 0} : FaceEdge{}};
      created[k] = guard::addFaceAcross(facet, n, ring[k], ring[(k + 1) % ringSize], across);
      outer[k].giveTo(created[k], 1);
      legacy[k / 2].giveTo(created[k]);
    }
    if (splitWord) {
      // N-B and A-N, and with them their twins in the faces on g's side.
      created[0]->setEdgeMark(0, splitWord, true, true);
      created[1]->setEdgeMark(2, splitWord, true, true);
    }
    for (int k = 0; k < ringSize; ++k) guard::forgetOpenEdges(ring[k]);
    for (int k = 0; k < count; ++k) crossing::refresh(created[k]);
    if (newNode) *newNode = n;
    if (newFaces)
      for (int k = 0; k < count; ++k) newFaces->insert(created[k], 0);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.1200865345");
  }
}

}  // namespace fc_tpl2

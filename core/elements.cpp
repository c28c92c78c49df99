#include "core/elements.h"

#include <cmath>

#include "core/link.h"
#include "core/mark_bits.h"
#include "services/out_log.h"

// Destructors never let a failure out (that would end the process): each step
// has already logged its tag where it failed, and teardown goes on with the
// next step so that nothing keeps pointing into the freed slot.

namespace {

// Detaches a link and swallows a failure of the notification it causes.
void detachQuietly(circular_connector& link) {
  try {
    link.detach(0);
  } catch (...) {
  }
}

void releaseQuietly(DE* object) {
  try {
    object->release();
  } catch (...) {
  }
}

// Leaves the ring of a hub; members that are still there are cut off.
void detachHub(circular_connector& hub) {
  try {
    hub.detach(0);
  } catch (...) {
    unlinkRingMembers(hub);
  }
}

}  // namespace

// ---- Node

template <class P> Node<P>::Node(const P& at, int nodeKind) : kind(static_cast<std::uint8_t>(nodeKind)), point(at) {
  hub.makeHub(this, kTypeId);
  registerId();
}

template <class P> Node<P>::~Node() {
  DE* const formerParent = parent;
  if (twin) {
    twin->twin = nullptr;
    twin = nullptr;
  }
  if (atom) {
    fc_element_hooks::dropAtomNode(atom);
    atom = nullptr;
  }
  releaseQuietly(this);
  de_pool::returnSlot(formerParent, this);
  frame.releaseDirections();
  detachHub(hub);
}

template <class P> void Node<P>::onRingChanged(circular_connector*) {
  try {
    DEEvent event;
    event.kind = 3;
    notify(event, 0);
  } catch (...) {
    fc_out_log::rethrowTagged("cell.1293214");
  }
}

template <class P> rect<R2> Node<P>::box2() {
  if constexpr (std::same_as<P, R2>)
    return rect<R2>(point, point);
  else
    return DE::box2();
}

template <class P> rect<R3> Node<P>::box3() {
  if constexpr (std::same_as<P, R3>)
    return rect<R3>(point, point);
  else
    return DE::box3();
}

// ---- Edge

Edge::Edge() {
  hub.makeHub(this, kTypeId);
  registerId();
}

Edge::~Edge() {
  DE* const formerParent = parent;
  try {
    disconnect(true);
  } catch (...) {
    // Cells still use the edge: cut them off and leave the node rings anyway.
    unlinkRingMembers(hub);
    detachQuietly(ends[0]);
    detachQuietly(ends[1]);
  }
  releaseQuietly(this);
  de_pool::returnSlot(formerParent, this);
  detachHub(hub);
}

rect<R3> Edge::box3() {
  Node<R3>* const a = endNode(0);
  Node<R3>* const b = endNode(1);
  if (!a || !b) return rect<R3>();
  return rect<R3>(a->point, b->point);
}

double Edge::length() const {
  Node<R3>* const a = endNode(0);
  Node<R3>* const b = endNode(1);
  if (!a || !b) fc_out_log::fail();
  const R3 d = fc_math::sub(b->point, a->point);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

bool Edge::isOnBoundary() const {
  for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
    if (link->ownerTypeId() != Cell::kTypeId) continue;
    const Cell* const cell = static_cast<const Cell*>(link->owner);
    // The faces holding edge e lie opposite the two nodes of edge 5 - e.
    const int* const across = fc_tet::edgeNode[5 - link->slot];
    if (!cell->neighbours[across[0]].cell || !cell->neighbours[across[1]].cell) return true;
  }
  return false;
}

// ---- EdgeWire

template <class P> EdgeWire<P>::EdgeWire() { registerId(); }

template <class P> EdgeWire<P>::~EdgeWire() {
  DE* const formerParent = parent;
  try {
    if constexpr (std::same_as<P, R3>)
      fc_link::disconnectEdgeWireR3(this);
    else
      fc_link::disconnectEdgeWireR2(this);
  } catch (...) {
    detachQuietly(ends[0]);
    detachQuietly(ends[1]);
  }
  releaseQuietly(this);
  de_pool::returnSlot(formerParent, this);
}

template <class P> rect<R2> EdgeWire<P>::box2() {
  if constexpr (std::same_as<P, R2>) {
    Node<P>* const a = endNode(0);
    Node<P>* const b = endNode(1);
    if (a && b) return rect<R2>(a->point, b->point);
  }
  return DE::box2();
}

template <class P> rect<R3> EdgeWire<P>::box3() {
  if constexpr (std::same_as<P, R3>) {
    Node<P>* const a = endNode(0);
    Node<P>* const b = endNode(1);
    if (a && b) return rect<R3>(a->point, b->point);
  }
  return DE::box3();
}

// ---- Face

template <class P> Face<P>::Face() { registerId(); }

template <class P> Face<P>::~Face() {
  DE* const formerParent = parent;
  while (!atoms.empty()) {
    ::atom<P>* const first = atoms.front();
    try {
      fc_element_hooks::destroyAtom(first);
    } catch (...) {
    }
    // An atom that could not take itself off is not visited twice.
    if (!atoms.empty() && atoms.front() == first) atoms.remove(first);
  }
  try {
    splitQuad();
  } catch (...) {
  }
  try {
    if constexpr (std::same_as<P, R3>)
      disconnect(true);
    else
      disconnect();
  } catch (...) {
    for (circular_connector& corner : corners) detachQuietly(corner);
    for (FaceEdgeT<P>& across : neighbours) {
      if (across.face && across.face->neighbours[across.edge].face == this)
        across.face->neighbours[across.edge] = {};
      across = {};
    }
  }
  releaseQuietly(this);
  de_pool::returnSlot(formerParent, this);
}

template <class P> void Face<P>::onConnectorDetached(circular_connector* link, std::uint8_t) {
  if constexpr (std::same_as<P, R3>)
    fc_link::relinkFaceCorner(this, link->slot);
  else
    fc_link::relinkFaceCornerR2(this, link->slot);
}

template <class P> rect<R2> Face<P>::box2() {
  if constexpr (std::same_as<P, R2>) {
    Node<P>* const a = cornerNode(0);
    Node<P>* const b = cornerNode(1);
    Node<P>* const c = cornerNode(2);
    if (a && b && c) {
      rect<R2> box(a->point, b->point);
      box.addPoint(c->point);
      return box;
    }
  }
  return DE::box2();
}

template <class P> rect<R3> Face<P>::box3() {
  if constexpr (std::same_as<P, R3>) {
    Node<P>* const a = cornerNode(0);
    Node<P>* const b = cornerNode(1);
    Node<P>* const c = cornerNode(2);
    if (a && b && c) {
      rect<R3> box(a->point, b->point);
      box.addPoint(c->point);
      return box;
    }
  }
  return DE::box3();
}

template <class P> void Face<P>::splitQuad() {
  if (quadEdge < 0) return;
  Face* const partner = neighbours[quadEdge].face;
  Node<P>* quadNodes[4] = {cornerNode(0), cornerNode(1), cornerNode(2), nullptr};
  if (partner && partner->quadEdge >= 0)
    quadNodes[3] = partner->cornerNode((partner->quadEdge + 2) % 3);
  Face* const pair[2] = {this, partner};
  for (Face* f : pair) {
    if (!f || f->quadEdge < 0) continue;
    f->mark &= ~MARK_QUAD;
    for (int e = 0; e < 3; ++e) {
      if (e == f->quadEdge) continue;
      // An outer edge shared with another quad keeps its mark.
      const FaceEdgeT<P> across = f->neighbours[e];
      if (across.face && across.face->quadEdge >= 0) continue;
      f->edgeMarks[e] &= ~MARK_QUAD;
      if (across.face) across.face->edgeMarks[across.edge] &= ~MARK_QUAD;
    }
  }
  quadEdge = -1;
  if (partner) partner->quadEdge = -1;
  for (Node<P>* n : quadNodes) {
    if (!n) continue;
    DEEvent event;
    event.kind = 4;
    n->notify(event, 0);
  }
}

// ---- Cell

Cell::Cell() { registerId(); }

Cell::~Cell() {
  DE* const formerParent = parent;
  if (supercell) {
    try {
      fc_element_hooks::destroySupercell(supercell);
    } catch (...) {
    }
    supercell = nullptr;
  }
  try {
    disconnect(true, true);
  } catch (...) {
    for (circular_connector& link : nodeLinks) detachQuietly(link);
    for (circular_connector& link : edgeLinks) detachQuietly(link);
    for (CellFace& across : neighbours) {
      if (across.cell && across.cell->neighbours[across.face].cell == this)
        across.cell->neighbours[across.face] = {};
      across = {};
    }
  }
  releaseQuietly(this);
  de_pool::returnSlot(formerParent, this);
}

rect<R3> Cell::box3() {
  // A cached box is answered without leaving the cell's first line and the
  // box itself: the spatial hash asks for the boxes of tens of cells per
  // query. The cache holds only while all four corners are attached
  // (disconnecting clears it), so it needs no look at the corners.
  if (state & 0x04) return box;
  Node<R3>* n[4];
  for (int i = 0; i < 4; ++i) {
    n[i] = node(i);
    if (!n[i]) return rect<R3>();
  }
  box.setFromFourPoints(n[0]->point, n[1]->point, n[2]->point, n[3]->point);
  state |= 0x04;
  return box;
}

int Cell::cornerOf(const Node<R3>* n) const {
  for (int i = 0; i < 4; ++i)
    if (n && node(i) == n) return i;
  fc_out_log::fail();
}

template class Node<R3>;
template class Node<R2>;
template class EdgeWire<R3>;
template class EdgeWire<R2>;
template class Face<R3>;
template class Face<R2>;
template class ContTyped<Node<R3>>;
template class ContTyped<Node<R2>>;
template class ContTyped<Face<R3>>;
template class ContTyped<Face<R2>>;
template class ContTyped<EdgeWire<R3>>;
template class ContTyped<EdgeWire<R2>>;
template class ContTyped<Edge>;
template class ContTyped<Cell>;

/*
 * Keeps the circular doubly linked rings that tie nodes and edges to the elements using them.
 * Links join a hub's ring or leave it; each change updates the hub's member count and then tells
 * the hub's owner. The queries walk the ring of one node. EdgeFacesT uses it to find the faces on
 * each side of an edge, and FaceCells the cells on each side of a triangle. A node of an element
 * is compared by its ring's hub, not through the node itself.
 */
#include "core/ring.h"

#include "core/elements.h"
#include "services/out_log.h"

namespace {

// Tells the hub's owner that its ring changed. Node and edge hubs carry their
// owner's type, so these calls need no look at the owner's virtual table
// (a cache miss on a large mesh); other owners get the virtual call.
void tellHubOwner(circular_connector* hub) {
  switch (hub->ownerType) {
    case IDT_R3_NODE: static_cast<Node<R3>*>(hub->owner)->Node<R3>::onRingChanged(hub); return;
    case IDT_R2_NODE: static_cast<Node<R2>*>(hub->owner)->Node<R2>::onRingChanged(hub); return;
    case IDT_EDGE: static_cast<Edge*>(hub->owner)->Edge::onRingChanged(hub); return;
    default: hub->owner->onRingChanged(hub);
  }
}

}  // namespace

void circular_connector::makeHub(DE* hubOwner, std::uint8_t hubOwnerType) {
  owner = hubOwner;
  ownerType = hubOwnerType;
  hub = this;
  prev = this;
  next = this;
  members = 0;
}

bool circular_connector::join(circular_connector* target) {
  if (hub == this) {
    fc_out_log::errorTag("circular_connector.1001132");
    fc_out_log::fail();
  }
  // Leaving the old ring tells its hub's owner, not this link's owner.
  if (prev != this) detach(0);
  // Splices the link in just before target, at the ring's end when target is the hub, which keeps
  // rings in join order.
  prev = target->prev;
  next = target;
  target->prev->next = this;
  target->prev = this;
  if (target->hub) {
    hub = target->hub;
    ++hub->members;
  }
  if (hub && hub->owner) tellHubOwner(hub);
  return true;
}

void circular_connector::detach(std::uint8_t notify) {
  // Kept before hub is cleared, so the old hub can still be told after the link has left.
  circular_connector* const oldHub = hub;
  if (oldHub != this) {
    prev->next = next;
    next->prev = prev;
    prev = this;
    next = this;
    if (oldHub) --oldHub->members;
    hub = nullptr;
    // The owner sees its position as unattached already.
    if (notify != 0 && owner) owner->onConnectorDetached(this, notify);
  } else if (prev != this) {
    fc_out_log::errorTag("circular_connector.1001133");
    fc_out_log::fail();
  }
  if (oldHub && oldHub->owner) tellHubOwner(oldHub);
}

void unlinkRingMembers(circular_connector& hub) {
  circular_connector* link = hub.next;
  while (link != &hub) {
    // The next link is saved first, because each link's pointers are reset to itself before the
    // walk moves on.
    circular_connector* const following = link->next;
    link->prev = link;
    link->next = link;
    link->hub = nullptr;
    link = following;
  }
  hub.prev = &hub;
  hub.next = &hub;
  hub.members = 0;
}

template <class P> FaceEdgeT<P> FaceEdgeT<P>::opposite() const {
  if (!face) return {};
  return face->neighbours[edge];
}

CellFace CellFace::opposite() const {
  if (!cell) return {};
  return cell->neighbours[face];
}

template <class P>
EdgeFacesT<P>::EdgeFacesT(Node<P>* nodeA, Node<P>* nodeB, int mode) : a(nodeA), b(nodeB) {
  if (!a || !b) return;
  // A corner uses b when its link sits in b's ring: comparing hubs spares a
  // visit to every node on the way.
  const circular_connector* const hub = &a->hub;
  const circular_connector* const hubB = &b->hub;
  for (const circular_connector* link = hub->next; link != hub; link = link->next) {
    if (link->ownerTypeId() != Face<P>::kTypeId) continue;
    Face<P>* const face = static_cast<Face<P>*>(link->owner);
    const int k = link->slot;
    if (face->corners[(k + 1) % 3].hub == hubB) {
      if (side[0].face) fc_out_log::fail();
      side[0] = {face, static_cast<std::uint8_t>(k)};
      if (mode == 1) {
        side[1] = side[0].opposite();
        return;
      }
    } else if (face->corners[(k + 2) % 3].hub == hubB) {
      if (side[1].face) fc_out_log::fail();
      side[1] = {face, static_cast<std::uint8_t>((k + 2) % 3)};
      if (mode == 1) {
        side[0] = side[1].opposite();
        return;
      }
    }
    // In mode 0 the walk ends once both sides are found, so faces later in the ring go unchecked.
    if (side[0].face && side[1].face) return;
  }
}

int FaceCells::matchCell(Cell* cell, int ja, const circular_connector* hubB,
                         const circular_connector* hubC, CellFace& hit) {
  int jb = -1;
  int jc = -1;
  for (int r = 0; r < 3; ++r) {
    // faceNode[ja] lists the other three local nodes of the cell, where b and c are searched for.
    const int j = fc_tet::faceNode[ja][r];
    const circular_connector* const at = cell->nodeLinks[j].hub;
    if (jb < 0 && at == hubB) jb = j;
    if (jc < 0 && at == hubC) jc = j;
  }
  if (jb < 0 || jc < 0) return -1;
  if (ja == jb || jb == jc || ja == jc) fc_out_log::fail();
  // Local nodes are 0..3 and sum to 6, so jd is the fourth node; its opposite face is the
  // triangle. Example: ja 0, jb 1, jc 3 give jd 2, whose row {0, 1, 3} runs the same way, so the
  // side is 0.
  const int jd = 6 - ja - jb - jc;
  hit = {cell, jd};
  return fc_tet::rowSides.side[ja][jb][jc];
}

FaceCells::FaceCells(Node<R3>* nodeA, Node<R3>* nodeB, Node<R3>* nodeC, int mode)
    : a(nodeA), b(nodeB), c(nodeC) {
  if (!a || !b || !c) return;
  const circular_connector* const hub = &a->hub;
  for (const circular_connector* link = hub->next; link != hub; link = link->next) {
    if (link->ownerTypeId() != Cell::kTypeId) continue;
    CellFace hit;
    const int s = matchCell(static_cast<Cell*>(link->owner), link->slot, &b->hub, &c->hub, hit);
    if (s < 0) continue;
    if (side[s].cell) fc_out_log::fail();
    side[s] = hit;
    if (mode == 1) {
      // The triangle's cell on the other side comes from the neighbour table, not from the ring.
      side[1 - s] = hit.opposite();
      return;
    }
    if (side[0].cell && side[1].cell) return;
  }
}

template struct FaceEdgeT<R3>;
template struct FaceEdgeT<R2>;
template struct EdgeFacesT<R3>;
template struct EdgeFacesT<R2>;

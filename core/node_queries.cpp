// What a node's ring says about it: its faces, whether it lies on the
// boundary of a volume mesh or at an open surface edge (both cached until the
// ring changes). Declared with Node in core/elements.h.

#include "core/elements.h"

template <class P>
int Node<P>::incidentFaceCount() const
  requires std::same_as<P, R3>
{
  if (kind == 4) return 0;
  int count = 0;
  for (const circular_connector* link = hub.next; link != &hub; link = link->next)
    if (kind == 2 || link->ownerTypeId() == IDT_FACE) ++count;
  return count;
}

template <class P>
bool Node<P>::computeOnBoundary() const
  requires std::same_as<P, R3>
{
  if (!(kind & 4)) return false;
  for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    const Cell* const cell = static_cast<const Cell*>(link->owner);
    // The three faces holding the node are those not opposite it.
    for (int f = 0; f < 4; ++f)
      if (f != link->slot && !cell->neighbours[f].cell) return true;
  }
  return false;
}

template <class P>
bool Node<P>::isOnBoundary()
  requires std::same_as<P, R3>
{
  // Topology only: a move (kind 1) keeps the cache, a ring change (kind 3) drops it.
  if (!(state & 0x10)) {
    cachedFlags = computeOnBoundary() ? (cachedFlags | 0x02) : (cachedFlags & ~0x02);
    state |= 0x10;
  }
  return (cachedFlags & 0x02) != 0;
}

template <class P>
bool Node<P>::touchesOpenEdge()
  requires std::same_as<P, R3>
{
  if (!(state & 0x08)) {
    bool open = false;
    if (kind & 2) {
      for (const circular_connector* link = hub.next; link != &hub && !open; link = link->next)
        open = link->ownerTypeId() == IDT_FACE && !static_cast<const Face<R3>*>(link->owner)->neighbours[link->slot].face;
    }
    cachedFlags = open ? (cachedFlags | 0x01) : (cachedFlags & ~0x01);
    state |= 0x08;
  }
  return (cachedFlags & 0x01) != 0;
}

template <class P>
int Node<P>::cellCount() const
  requires std::same_as<P, R3>
{
  if (kind == 2) return 0;
  int count = 0;
  for (const circular_connector* link = hub.next; link != &hub; link = link->next)
    if (link->ownerTypeId() == IDT_R3_CELL) ++count;
  return count;
}

template int Node<R3>::incidentFaceCount() const;
template int Node<R3>::cellCount() const;
template bool Node<R3>::computeOnBoundary() const;
template bool Node<R3>::isOnBoundary();
template bool Node<R3>::touchesOpenEdge();

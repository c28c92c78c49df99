#pragma once
// Atoms: candidate mesh nodes. An atom carries a position on the mesh, a frame
// whose size is its linear size, and links to neighbouring atoms along the
// directions of its frame. Surface atoms sit on the atom lists of faces,
// volume atoms on those of the ortho grid cells.
//
// A shared record: any layer may include this header, and it includes only
// core. Its basic members are compiled into the bottom layer, since the core
// destroys the atoms of a face it deletes; members that need a higher layer are defined in a file of that layer.

#include <cstdint>

#include "core/math.h"
#include "surface/topology/meshposition.h"
#include "surface/topology/tripole.h"

template <class P> class Node;
template <class P> class atom;

enum AtomLinkState : std::int32_t {
  ATOM_LINK_FREE = 0,      // not yet explored
  ATOM_LINK_REAL = 1,      // linked to the neighbour
  ATOM_LINK_VACUUM = 2,    // no neighbour can exist in this direction
  ATOM_LINK_OCCUPIED = 3,  // the direction is blocked
};

enum AtomFlag : std::uint16_t {
  ATOM_ON_MARKED = 0x1,
  ATOM_ON_RIDGE = 0x2,
  ATOM_PINNED = 0x4,
  ATOM_SETTLED = 0x8,
  ATOM_SIGNAL_BOUNDARY = 0x10,
  ATOM_NODE_PROTOTYPE_BOUNDARY = 0x20,
  ATOM_NODE_PROTOTYPE_INTERNAL = 0x40,
  ATOM_INSERTED = 0x80,
  ATOM_LOCAL1 = 0x100,
};

template <class P> struct AtomLinkSlot {
  ::atom<P>* atom = nullptr;  // the neighbour, in state ATOM_LINK_REAL only
  std::int32_t state = ATOM_LINK_FREE;
};

template <class P> class atom {
 public:
  static constexpr int inlineSlotCount = 6;

  atom() = default;
  atom(const atom&) = delete;
  atom& operator=(const atom&) = delete;
  // Cuts every link to the atom (neighbours, node, twin) and takes it off its
  // owner's list, so no partner is left pointing at it.
  ~atom();

  // The linear size held in the frame; fails when it is not positive.
  double size() const;

  // Unlinks every slot and drops a heap slot table.
  void unlinkAll();
  // Unlinks slot i and the neighbour's slot back; false when it holds no atom.
  bool unlink(int i);
  // The neighbour's slot that points back at this atom; -1 when slot i holds
  // no atom. Fails when the neighbour has no slot back.
  int backLinkIndex(int i) const;
  // Takes the atom off its owner's list and clears the owner.
  void detachFromOwner();

  meshpositionT<P> position;
  tripole<P> frame;
  AtomLinkSlot<P> inlineSlots[inlineSlotCount];
  AtomLinkSlot<P>* slots = inlineSlots;  // inlineSlots, or a heap table for more than six
  std::uint8_t slotCount = 0;
  std::uint8_t freeCount = 0;
  std::uint16_t flags = 0;  // AtomFlag bits
  Node<P>* node = nullptr;  // the node this atom became; mutual with the node's atom link
  atom* twin = nullptr;     // partner in a cloned facet; mutual
  std::uint8_t priority = 255;
  std::uint8_t subPriority = 255;

  // Removes a volume atom from the list of its ortho grid cell; installed by
  // the volume mesher, which owns those cells.
  static inline void (*removeFromGridCell)(atom* a) = nullptr;
};

extern template class atom<R3>;
extern template class atom<R2>;

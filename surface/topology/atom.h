#pragma once
// Atoms: candidate mesh nodes. An atom carries a position on the mesh, a frame
// whose size is its linear size, and links to neighbouring atoms along the
// directions of its frame. Surface atoms sit on the atom lists of faces,
// volume atoms on those of the ortho grid cells.
//
// A shared record: any layer may include this header, and it includes only
// core. Its basic members are compiled into the bottom layer, since the core
// destroys the atoms of a face it deletes; members that need a higher layer
// are defined in a file of that layer: createOnSurface and moveToPosition,
// which take the frame field at a position, in surface/topology/atom_placement.cpp.

#include <concepts>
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

  // The placement code of a position: 0 unset; 1 face vertex, 2 face edge,
  // 3 inside a face; 4 node or cell vertex, 5 cell or volume edge, 6 cell
  // face, 7 inside a cell; 8 ortho grid cell. Throws (untagged) for any other
  // pair of owner and location kinds.
  static int kindCode(const meshpositionT<P>& position)
    requires std::same_as<P, R3>;

  // A new atom on the face of a surface position, appended to the face's
  // list. Its frame is the given one or, when none is given, the frame field
  // at the position (fc_tripole::tripoleAtPosition, mode 2); where no frame
  // can be formed the answer is null with requireFrame, else an atom with an
  // undefined frame and no link slots. With flagsFromMarks, an atom at a
  // vertex or on an edge whose mark word has any bit gets ATOM_ON_MARKED |
  // ATOM_PINNED, and ATOM_ON_RIDGE too for MARK_RIDGE. One free link slot per
  // surface direction of its frame. Fails for a position off the surface.
  static atom* createOnSurface(const meshpositionT<P>& position, const tripole<P>* frame, bool requireFrame,
                               bool flagsFromMarks)
    requires std::same_as<P, R3>;
  // A new volume atom at a position owned by a tripole-grid cell, appended
  // to the cell's list, with the given frame or, when none is given, the
  // cell's; one free link slot per volume direction of its frame. Fails for
  // a position that is not in the volume. Defined with the grid cells, in
  // volume/grid/orto_mesh.cpp.
  static atom* createInVolume(const meshpositionT<P>& position, const tripole<P>* frame)
    requires std::same_as<P, R3>;
  // Moves a surface atom with a full type-1 frame to the position, taking
  // the given frame or the frame field there, turned about its normal to
  // continue the atom's own (fc_tripole::alignTripole); links keep their
  // slots. False, the atom unchanged, when the atom's frame is not a full
  // type-1 frame, when no frame is found there, or when that frame can't be
  // aligned (not a full type-1 frame, as on a ridge). Fails for a position
  // off the surface.
  bool moveToPosition(const meshpositionT<P>& to, const tripole<P>* frame)
    requires std::same_as<P, R3>;
  // Makes the atom and the node each other's partner; earlier partners of
  // either lose their link. A null node only unbinds the atom.
  void bindNode(Node<P>* n)
    requires std::same_as<P, R3>;

  // Unlinks everything, then gives the atom n free slots: the inline ones up
  // to six, a heap table beyond. Counts are bytes: more than 255 fails before
  // anything changes.
  void setLinkCount(int n)
    requires std::same_as<P, R3>;
  // Links slot i of a with slot j of b, both sides; a slot that was free
  // stops counting as free. False, nothing changed, when a slot is out of
  // range or holds an atom already, b is null or a itself, or the two are
  // linked already.
  static bool linkAtoms(atom* a, int i, atom* b, int j)
    requires std::same_as<P, R3>;
  // The number of slots holding a neighbour.
  int linkCount() const
    requires std::same_as<P, R3>;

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

/*
 * Implements the atom's link bookkeeping, its bindings to a node and a twin, its place on an
 * owner's list, and the face's side of that list. Links are symmetric: each filled slot has a slot
 * on the neighbour pointing back, and unlink, linkAtoms and the destructor change both sides
 * together while keeping freeCount in step. The destructor cuts links, node, twin and owner, so no
 * partner keeps a pointer to a deleted atom. A face takes or gives up an atom only when the atom's
 * position already names that face, so the position is set before addAtom and cleared only after
 * removeAtom.
 */
#include "surface/topology/atom.h"

#include "core/element_hooks.h"
#include "core/elements.h"
#include "services/out_log.h"

template <class P> atom<P>::~atom() {
  // A destructor must not fail: every partner is cut loose even when a link
  // turns out to be one-sided.
  try {
    unlinkAll();
  } catch (...) {
    // This fallback runs only when unlinkAll threw, as backLinkIndex does on a one-sided link.
    // Each neighbour slot pointing here is emptied by scanning, with no back index needed.
    for (int i = 0; i < slotCount; ++i) {
      atom* const other = slots[i].atom;
      if (!other) continue;
      for (int j = 0; j < other->slotCount; ++j)
        if (other->slots[j].atom == this) other->slots[j] = {};
    }
    if (slots != inlineSlots) delete[] slots;
    slots = inlineSlots;
  }
  // The node and twin links are mutual: the partner's pointer back is cleared first, so neither
  // side dangles.
  if (node) {
    node->atom = nullptr;
    node = nullptr;
  }
  if (twin) {
    twin->twin = nullptr;
    twin = nullptr;
  }
  // A failure to leave the owner's list is swallowed, since a destructor must not throw.
  try {
    detachFromOwner();
  } catch (...) {
  }
  frame.releaseDirections();
}

template <class P> double atom<P>::size() const {
  try {
    // The form !(size > 0) rejects NaN as well as zero and negative sizes.
    if (!(frame.size > 0.0f)) fc_out_log::fail();
    return static_cast<double>(frame.size);
  } catch (...) {
    fc_out_log::rethrowTagged("atom.11732255");
  }
}

template <class P> void atom<P>::unlinkAll() {
  // Each unlink clears both sides; an empty slot just returns false.
  for (int i = 0; i < slotCount; ++i) unlink(i);
  if (slots != inlineSlots) {
    delete[] slots;
    slots = inlineSlots;
  }
  // The inline slots are reset only when some were in use. With slots already back on inlineSlots,
  // a later setLinkCount starts from the inline array.
  if (slotCount != 0) {
    for (AtomLinkSlot<P>& slot : inlineSlots) slot = {};
    slotCount = 0;
    freeCount = 0;
  }
}

template <class P> bool atom<P>::unlink(int i) {
  try {
    if (i < 0 || i >= slotCount || !slots[i].atom) return false;
    atom* const other = slots[i].atom;
    // backLinkIndex fails before anything is cleared, so a one-sided link leaves both atoms
    // unchanged.
    const int back = backLinkIndex(i);
    other->slots[back] = {};
    ++other->freeCount;
    slots[i] = {};
    ++freeCount;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("atom.551905");
  }
}

template <class P> int atom<P>::backLinkIndex(int i) const {
  try {
    if (i < 0 || i >= slotCount || !slots[i].atom) return -1;
    const atom* const other = slots[i].atom;
    for (int j = 0; j < other->slotCount; ++j)
      if (other->slots[j].atom == this) return j;
    // Reached only when the neighbour has no slot pointing back.
    fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("atom.551902");
  }
}

template <class P> void atom<P>::detachFromOwner() {
  try {
    // Grid-cell atoms leave through the installed removeFromGridCell hook, which fails while none
    // is installed.
    switch (position.ownerKind) {
      case OWNER_NONE:
        break;
      case OWNER_GRID_CELL:
        if (!removeFromGridCell) fc_out_log::fail();
        removeFromGridCell(this);
        break;
      case OWNER_FACE:
        static_cast<Face<P>*>(position.owner)->removeAtom(this);
        break;
      default:
        fc_out_log::fail();
    }
  } catch (...) {
    fc_out_log::rethrowTagged("atom.11732211");
  }
  // The position is reset only after the list has lost the atom; a failure above rethrows and
  // leaves the position as it was.
  position.owner = nullptr;
  position.location = 0;
  position.ownerKind = OWNER_NONE;
  position.spaceKind = SPACE_UNSET;
}

template <class P>
int atom<P>::kindCode(const meshpositionT<P>& position)
  requires std::same_as<P, R3>
{
  // For example, an OWNER_CELL position at a vertex gives 4, the same code as a node, and
  // OWNER_EDGE accepts only LOCATION_ON_EDGE (5).
  const int kind = position.locationKind();
  switch (position.ownerKind) {
    case OWNER_NONE:
      return 0;
    case OWNER_FACE:
      if (kind == LOCATION_UNSET) return 0;
      if (kind == LOCATION_AT_VERTEX) return 1;
      if (kind == LOCATION_ON_EDGE) return 2;
      if (kind == LOCATION_IN_FACE) return 3;
      break;
    case OWNER_NODE:
      if (kind == LOCATION_AT_VERTEX) return 4;
      break;
    case OWNER_CELL:
      if (kind == LOCATION_UNSET) return 0;
      if (kind == LOCATION_AT_VERTEX) return 4;
      if (kind == LOCATION_ON_EDGE) return 5;
      if (kind == LOCATION_IN_FACE) return 6;
      if (kind == LOCATION_IN_TETRA) return 7;
      break;
    case OWNER_EDGE:
      if (kind == LOCATION_ON_EDGE) return 5;
      break;
    case OWNER_GRID_CELL:
      if (kind == LOCATION_IN_GRID_CELL) return 8;
      break;
    default:
      break;
  }
  fc_out_log::fail();
}

template <class P>
void atom<P>::bindNode(Node<P>* n)
  requires std::same_as<P, R3>
{
  // Nothing to do when already bound both ways; a null n with a null node also returns here.
  if (node == n && (n == nullptr || n->atom == this)) return;
  if (node != nullptr) node->atom = nullptr;
  node = nullptr;
  if (n == nullptr) return;
  // The node's previous atom loses its node, so at most one atom points at each node.
  if (n->atom != nullptr) n->atom->node = nullptr;
  n->atom = this;
  node = n;
}

template <class P>
void atom<P>::setLinkCount(int n)
  requires std::same_as<P, R3>
{
  // The counts are bytes: a larger table would be recorded as a smaller one
  // (and its slots lost). Refused before the old links are touched.
  if (n > 255) fc_out_log::fail();
  unlinkAll();
  if (n <= 0) return;
  // Up to six slots reuse the inline array; beyond that comes a heap table of exactly n. For
  // example, n = 4 gives slotCount 4 and freeCount 4.
  if (n > inlineSlotCount) slots = new AtomLinkSlot<P>[static_cast<std::size_t>(n)]{};
  for (int i = 0; i < n; ++i) slots[i] = {};
  slotCount = static_cast<std::uint8_t>(n);
  freeCount = static_cast<std::uint8_t>(n);
}

template <class P>
bool atom<P>::linkAtoms(atom* a, int i, atom* b, int j)
  requires std::same_as<P, R3>
{
  if (a == nullptr || i < 0 || i >= a->slotCount || a->slots[i].atom != nullptr) return false;
  if (b == nullptr || j < 0 || j >= b->slotCount || b->slots[j].atom != nullptr) return false;
  if (a == b) return false;
  // A second link between the same pair is refused, so each pair is linked through one slot on
  // each side.
  for (int k = 0; k < a->slotCount; ++k)
    if (a->slots[k].atom == b) return false;
  for (int k = 0; k < b->slotCount; ++k)
    if (b->slots[k].atom == a) return false;
  // freeCount drops only for a slot in the FREE state; an overwritten VACUUM or OCCUPIED slot was
  // never counted as free.
  if (a->slots[i].state == ATOM_LINK_FREE) --a->freeCount;
  if (b->slots[j].state == ATOM_LINK_FREE) --b->freeCount;
  b->slots[j] = {a, ATOM_LINK_REAL};
  a->slots[i] = {b, ATOM_LINK_REAL};
  return true;
}

template <class P>
int atom<P>::linkCount() const
  requires std::same_as<P, R3>
{
  int count = 0;
  // Counts the slots that hold a neighbour, whatever their state.
  for (int i = 0; i < slotCount; ++i)
    if (slots[i].atom != nullptr) ++count;
  return count;
}

// ---- The face's side of the atom list

template <class P> void Face<P>::addAtom(::atom<P>* a) {
  try {
    // detachFromOwner finds this list through the atom's position, so the position must name this
    // face before it is added.
    if (!a || a->position.ownerKind != OWNER_FACE || a->position.owner != this) fc_out_log::fail();
    atoms.push_back(a);
  } catch (...) {
    fc_out_log::rethrowTagged("face.115032");
  }
}

template <class P> void Face<P>::removeAtom(::atom<P>* a) {
  try {
    if (!a || a->position.ownerKind != OWNER_FACE || a->position.owner != this) fc_out_log::fail();
    // Failing when the atom is absent catches a double removal.
    if (!atoms.remove(a)) fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("face.115132");
  }
}

template void Face<R3>::addAtom(::atom<R3>*);
template void Face<R2>::addAtom(::atom<R2>*);
template void Face<R3>::removeAtom(::atom<R3>*);
template void Face<R2>::removeAtom(::atom<R2>*);

// ---- Hooks the element classes call

namespace fc_element_hooks {

void destroyAtom(atom<R3>* a) { delete a; }
void destroyAtom(atom<R2>* a) { delete a; }
// Clears only the atom's side; the node's atom pointer is left as it is.
void dropAtomNode(atom<R3>* a) { a->node = nullptr; }
void dropAtomNode(atom<R2>* a) { a->node = nullptr; }

}  // namespace fc_element_hooks

// Members constrained to R3 are instantiated for atom<R3> only.
template class atom<R3>;
template class atom<R2>;

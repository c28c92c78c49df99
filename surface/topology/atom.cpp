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
    for (int i = 0; i < slotCount; ++i) {
      atom* const other = slots[i].atom;
      if (!other) continue;
      for (int j = 0; j < other->slotCount; ++j)
        if (other->slots[j].atom == this) other->slots[j] = {};
    }
    if (slots != inlineSlots) delete[] slots;
    slots = inlineSlots;
  }
  if (node) {
    node->atom = nullptr;
    node = nullptr;
  }
  if (twin) {
    twin->twin = nullptr;
    twin = nullptr;
  }
  try {
    detachFromOwner();
  } catch (...) {
  }
  frame.releaseDirections();
}

template <class P> double atom<P>::size() const {
  try {
    if (!(frame.size > 0.0f)) fc_out_log::fail();
    return static_cast<double>(frame.size);
  } catch (...) {
    fc_out_log::rethrowTagged("atom.11732255");
  }
}

template <class P> void atom<P>::unlinkAll() {
  for (int i = 0; i < slotCount; ++i) unlink(i);
  if (slots != inlineSlots) {
    delete[] slots;
    slots = inlineSlots;
  }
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
    fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("atom.551902");
  }
}

template <class P> void atom<P>::detachFromOwner() {
  try {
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
  position.owner = nullptr;
  position.location = 0;
  position.ownerKind = OWNER_NONE;
  position.spaceKind = SPACE_UNSET;
}

// ---- The face's side of the atom list

template <class P> void Face<P>::addAtom(::atom<P>* a) {
  try {
    if (!a || a->position.ownerKind != OWNER_FACE || a->position.owner != this) fc_out_log::fail();
    atoms.push_back(a);
  } catch (...) {
    fc_out_log::rethrowTagged("face.115032");
  }
}

template <class P> void Face<P>::removeAtom(::atom<P>* a) {
  try {
    if (!a || a->position.ownerKind != OWNER_FACE || a->position.owner != this) fc_out_log::fail();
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
void dropAtomNode(atom<R3>* a) { a->node = nullptr; }
void dropAtomNode(atom<R2>* a) { a->node = nullptr; }

}  // namespace fc_element_hooks

template class atom<R3>;
template class atom<R2>;

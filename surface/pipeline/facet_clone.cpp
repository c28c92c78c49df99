#include "surface/pipeline/facet_clone.h"

#include <vector>

#include "core/elements.h"
#include "core/quad.h"
#include "services/out_log.h"
#include "surface/topology/atom.h"

namespace fc_clone {

namespace {

// Twin links are one-to-one: a link replaces any earlier one on both sides.
template <class T> void linkTwins(T* source, T* copy) {
  if (source->twin != nullptr) source->twin->twin = nullptr;
  if (copy->twin != nullptr) copy->twin->twin = nullptr;
  source->twin = copy;
  copy->twin = source;
}

// The twins serve as the maps from source to copy; a twin counts only when
// it was made by this clone (left over from an earlier one, it does not).
Node<R3>* copyOf(const Node<R3>* n, const Facet<R3>& clone) {
  if (n == nullptr || n->twin == nullptr || n->twin == n || n->twin->parent != clone.nodes) fc_out_log::fail();
  return n->twin;
}

atom<R3>* copyOf(const atom<R3>* a, const Facet<R3>& clone) {
  const atom<R3>* copy = a != nullptr ? a->twin : nullptr;
  if (copy == nullptr || copy == a || copy->position.ownerKind != OWNER_FACE ||
      static_cast<const DE*>(copy->position.owner)->parent != clone.faces) {
    fc_out_log::fail();
  }
  return a->twin;
}

void copyAtoms(const Face<R3>& source, Face<R3>* target) {
  for (atom<R3>* a : source.atoms) {
    meshposition at;
    at.setOnFace(a->position.point, target, a->position.locationKind(), a->position.localIndex());
    atom<R3>* copy = atom<R3>::createOnSurface(at, &a->frame, true, false);
    if (copy == nullptr) fc_out_log::fail();
    copy->flags |= a->flags;
    copy->priority = a->priority;
    copy->subPriority = a->subPriority;
    linkTwins(a, copy);
  }
}

// The copy's slots as the source's: its neighbours' copies through the same
// slots and back-link indices (each link made once, from whichever side
// comes first), and the states of the slots without a neighbour.
void copyLinks(const atom<R3>& a, const Facet<R3>& clone) {
  atom<R3>* copy = copyOf(&a, clone);
  if (copy->slotCount != a.slotCount) fc_out_log::fail();
  for (int k = 0; k < a.slotCount; ++k) {
    const AtomLinkSlot<R3>& slot = a.slots[k];
    AtomLinkSlot<R3>& into = copy->slots[k];
    if (slot.atom != nullptr) {
      if (into.atom != nullptr) continue;
      if (!atom<R3>::linkAtoms(copy, k, copyOf(slot.atom, clone), a.backLinkIndex(k))) fc_out_log::fail();
      continue;
    }
    if (into.atom != nullptr) fc_out_log::fail();
    if (slot.state != ATOM_LINK_FREE && slot.state != ATOM_LINK_VACUUM && slot.state != ATOM_LINK_OCCUPIED)
      fc_out_log::fail();
    if (slot.state == ATOM_LINK_FREE && into.state != ATOM_LINK_FREE) ++copy->freeCount;
    if (slot.state != ATOM_LINK_FREE && into.state == ATOM_LINK_FREE) --copy->freeCount;
    into.state = slot.state;
  }
}

}  // namespace

std::unique_ptr<Facet<R3>> cloneFacet(Facet<R3>* surface) {
  try {
    if (surface == nullptr) return nullptr;
    auto clone = std::make_unique<Facet<R3>>();
    const de_list* nodes = surface->nodes->children();
    const de_list* faces = surface->faces->children();

    if (nodes != nullptr)
      for (DE* child : *nodes) {
        Node<R3>* n = static_cast<Node<R3>*>(child);
        Node<R3>* copy = clone->nodes->addNode(n->point, 2);
        if (copy == nullptr || copy == n) fc_out_log::fail();
        linkTwins(n, copy);
        copy->mark |= n->mark;
        copy->frame.assign(n->frame);
      }

    std::vector<Face<R3>*> copies;
    copies.reserve(faces != nullptr ? faces->count : 0);
    if (faces != nullptr)
      for (DE* child : *faces) {
        const Face<R3>* f = static_cast<const Face<R3>*>(child);
        Face<R3>* copy = clone->addFace(copyOf(f->cornerNode(0), *clone), copyOf(f->cornerNode(1), *clone),
                                        copyOf(f->cornerNode(2), *clone));
        if (copy == nullptr) fc_out_log::fail();
        copies.push_back(copy);
      }

    std::size_t i = 0;
    if (faces != nullptr)
      for (DE* child : *faces) {
        const Face<R3>& f = *static_cast<const Face<R3>*>(child);
        Face<R3>* copy = copies[i++];
        copy->mark |= f.mark;
        // An edge marked on one side only is marked on both in the copy.
        for (int e = 0; e < 3; ++e) copy->setEdgeMark(e, f.edgeMarks[e], true, true);
        copyAtoms(f, copy);
        if (f.quadEdge >= 0 && quad::leadFace(&f) == &f) copy->joinQuad(f.quadEdge, nullptr, 0, 0);
      }

    if (faces != nullptr)
      for (DE* child : *faces)
        for (const atom<R3>* a : static_cast<const Face<R3>*>(child)->atoms) copyLinks(*a, *clone);
    return clone;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_clone.1249871");
  }
}

}  // namespace fc_clone

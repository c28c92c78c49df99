// The atom members that take the frame field at a surface position:
// creation on the surface and moves over it.

#include <memory>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "services/out_log.h"
#include "surface/topology/atom.h"
#include "surface/topology/frame_at_position.h"

namespace {

Face<R3>* surfaceOwner(const meshposition& position) {
  if (position.spaceKind != SPACE_SURFACE || position.ownerKind != OWNER_FACE || position.owner == nullptr)
    fc_out_log::fail();
  return static_cast<Face<R3>*>(position.owner);
}

}  // namespace

template <class P>
atom<P>* atom<P>::createOnSurface(const meshpositionT<P>& position, const tripole<P>* frame, bool requireFrame,
                                  bool flagsFromMarks)
  requires std::same_as<P, R3>
{
  try {
    Face<R3>* face = surfaceOwner(position);
    tripole<R3> found;
    if (frame == nullptr) {
      if (!fc_tripole::tripoleAtPosition(2, position, found)) {
        if (requireFrame) return nullptr;
        found.reset(TRIPOLE_UNDEFINED, false);
      }
      frame = &found;
    }
    auto created = std::make_unique<atom>();
    created->frame.assign(*frame);
    created->position = position;
    face->addAtom(created.get());
    // From here a failure destroys the atom, which takes it off the list again.
    if (flagsFromMarks) {
      const int i = position.localIndex();
      std::uint64_t marks = 0;
      if (position.locationKind() == LOCATION_AT_VERTEX) {
        const Node<R3>* node = i < 3 ? face->cornerNode(i) : nullptr;
        if (node == nullptr) fc_out_log::fail();
        marks = node->mark;
      } else if (position.locationKind() == LOCATION_ON_EDGE) {
        if (i > 2) fc_out_log::fail();
        marks = face->edgeMarks[i];
      }
      if (marks != 0) created->flags |= ATOM_ON_MARKED | ATOM_PINNED;
      if ((marks & MARK_RIDGE) != 0) created->flags |= ATOM_ON_RIDGE;
    }
    created->setLinkCount(created->frame.surfaceDirectionCount());
    return created.release();
  } catch (...) {
    fc_out_log::rethrowTagged("atom.11732277");
  }
}

template <class P>
bool atom<P>::moveToPosition(const meshpositionT<P>& to, const tripole<P>* given)
  requires std::same_as<P, R3>
{
  try {
    // Copies first: the target may be this atom's own position or frame.
    const meshposition target = to;
    Face<R3>* face = surfaceOwner(target);
    if (!(frame.flags & TRIPOLE_FULL_FRAME) || frame.type != TRIPOLE_SURFACE) return false;
    tripole<R3> next;
    if (given != nullptr)
      next.assign(*given);
    else if (!fc_tripole::tripoleAtPosition(2, target, next))
      return false;
    // Only a full type-1 frame can continue the atom's own: the four slots
    // keep meaning the same four directions.
    if (!fc_tripole::alignTripole(frame, next)) return false;

    frame.assign(next);
    const int kind = target.locationKind();
    const int index = target.localIndex();
    if (position.ownerKind == OWNER_FACE && position.owner == face) {
      position.setOnFace(target.point, face, kind, index);
    } else {
      detachFromOwner();
      position.setOnFace(target.point, face, kind, index);
      face->addAtom(this);
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("atom.1173250");
  }
}

template atom<R3>* atom<R3>::createOnSurface(const meshposition&, const tripole<R3>*, bool, bool);
template bool atom<R3>::moveToPosition(const meshposition&, const tripole<R3>*);

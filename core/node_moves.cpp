// Moving a node: whether its marks and those of its ring allow it, and the
// move itself with an optional check that no cell around it turns inside
// out or flat. Declared with Node in core/elements.h.

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/tet_numbering.h"
#include "geometry/geom.h"
#include "services/out_log.h"

namespace {

const R3& pointOf(const Node<R3>* node) {
  if (!node) fc_out_log::fail();
  return node->point;
}

}  // namespace

template <class P>
bool Node<P>::isMovable() const
  requires std::same_as<P, R3>
{
  constexpr std::uint64_t lock = MARK_FIXED | MARK_REQUIRED | MARK_GLOBAL_FIXED;
  try {
    if (mark & lock) return false;
    for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
      const DE* const owner = link->owner;
      if (owner->mark & lock) return false;
      const int type = link->ownerTypeId();
      if (type == IDT_R3_CELL) {
        const Cell* const cell = static_cast<const Cell*>(owner);
        const int n = link->slot;
        if (cell->node(n) != this) fc_out_log::fail();
        for (int f = 0; f < 4; ++f)
          if (f != n && (cell->faceMarks[f] & lock)) return false;
      } else if (type == IDT_FACE) {
        const Face<R3>* const face = static_cast<const Face<R3>*>(owner);
        const int k = link->slot;
        if (face->cornerNode(k) != this) fc_out_log::fail();
        if ((face->edgeMarks[k] | face->edgeMarks[(k + 2) % 3]) & lock) return false;
      }
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("node.10011235");
  }
}

template <class P>
bool Node<P>::moveTo(const R3& to, CheckVolumes checkVolumes, CheckMovable checkMovable)
  requires std::same_as<P, R3>
{
  try {
    if (checkMovable == CheckMovable::yes && !isMovable()) return false;
    if (checkVolumes == CheckVolumes::yes && (kind & 4)) {
      for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
        if (link->ownerTypeId() != IDT_R3_CELL) continue;
        const Cell* const cell = static_cast<const Cell*>(link->owner);
        const int* const face = fc_tet::faceNode[link->slot];
        if (!fc_geom::clearlyPositive(to, pointOf(cell->node(face[0])), pointOf(cell->node(face[1])),
                                      pointOf(cell->node(face[2]))))
          return false;
      }
    }
    point = to;
    // One event for the node and its ring: its source stays the node, so a
    // grid that hears of it through an owner re-files the node.
    DEEvent event;
    event.kind = 1;
    event.source = this;
    notify(event, 0);
    for (circular_connector* link = hub.next; link != &hub; link = link->next) link->owner->notify(event, 0);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("node.10011233");
  }
}

template bool Node<R3>::isMovable() const;
template bool Node<R3>::moveTo(const R3&, CheckVolumes, CheckMovable);

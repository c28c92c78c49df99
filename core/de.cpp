/*
 * Implements the base behaviour of tree objects: release and teardown, the intrusive children
 * list, upward event forwarding and inherited fixed marks. A container keeps its list in a
 * de_cont, which creates the list on the first insert, and insertChild adds to it at the end.
 * Because removeChild and detachFromParent unlink in both directions, a child is never in two
 * lists.
 */
#include "core/de.h"

#include "core/cont_typed.h"
#include "core/registry.h"
#include "services/out_log.h"

namespace de {
// Forwarding starts blocked, so notify passes kinds 1 and 2 to parents only after this is cleared.
bool notifyForwardingBlocked = true;
}  // namespace de

namespace {
// MARK_FIXED, bit 1 of the mark word.
constexpr std::uint64_t kFixedMark = std::uint64_t{1} << 1;
}  // namespace

DE::~DE() = default;

void DE::release() {
  try {
    // The object leaves its parent first, its children are destroyed next, and only a container is
    // unregistered; id 0 makes a second release skip the registry.
    detachFromParent();
    clearChildren();
    if (id != 0) {
      if (!isElement()) de::registry().unregisterContainerId(this);
      id = 0;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("de.230000");
  }
}

bool DE::isElement() const { return false; }
de_list* DE::children() const { return nullptr; }
void DE::onConnectorDetached(circular_connector*, std::uint8_t) {}
void DE::onRingChanged(circular_connector*) {}
int DE::typeId() const { return 0; }
std::uint32_t DE::typeMask() const { return 0; }
int DE::reserved() { return 0; }

bool DE::isFixed() const {
  // The mark is inherited: a node is fixed when the pool holding it carries bit 1, even if the
  // node itself does not.
  for (const DE* object = this; object != nullptr; object = object->parent) {
    if ((object->mark & kFixedMark) != 0) return true;
  }
  return false;
}

// Precondition: parent is non-null, which notify checks. The source names the first receiver, and
// each level adds one to depth.
void DE::forwardToParent(const DEEvent& event, int depth) {
  if (event.source != nullptr) {
    parent->notify(event, depth + 1);
    return;
  }
  DEEvent e = event;
  e.source = this;
  parent->notify(e, depth + 1);
}

void DE::clearChildren() {
  // Last child first: a child's destructor releases it from this list, and
  // later children may depend on earlier ones (faces on nodes, cells on edges).
  for (de_list* list = children(); list != nullptr && list->last != nullptr; list = children()) {
    // children() is read again on each pass, because deleting the last child changes the list.
    delete list->last;
  }
  releaseChildren();
}

rect<R2> DE::box2() { return rect<R2>{}; }
rect<R3> DE::box3() { return rect<R3>{}; }
int DE::openChildren() { return -1; }
int DE::releaseChildren() { return -1; }

bool DE::insertChild(DE* child) {
  if (child == nullptr || child == this) return false;
  // An element lives in a slot of the pool it was allocated from and must stay
  // there: in any other container its destruction would give the slot to the
  // wrong pool.
  if (child->isElement() &&
      (typeId() != IDT_CONT_TYPED || !static_cast<de_pool*>(this)->holdsSlot(child))) {
    return false;
  }
  // A negative result means this object is not a container.
  if (openChildren() < 0) return false;
  // Detaching first keeps the child in one list; a child already here moves to the end.
  child->detachFromParent();
  de_list* list = children();
  child->prevSibling = list->last;
  child->nextSibling = nullptr;
  if (list->last != nullptr) {
    list->last->nextSibling = child;
  } else {
    list->first = child;
  }
  list->last = child;
  ++list->count;
  child->parent = this;
  // Kind 2 with sub 1 reports the insertion, naming the child.
  notify(DEEvent{2, nullptr, 1, child}, 0);
  return true;
}

void DE::removeChild(DE* child) {
  try {
    de_list* list = children();
    // A child of another container is ignored.
    if (list == nullptr || list->count == 0 || child == nullptr || child->parent != this) return;
    if (child->prevSibling != nullptr) {
      child->prevSibling->nextSibling = child->nextSibling;
    } else {
      list->first = child->nextSibling;
    }
    if (child->nextSibling != nullptr) {
      child->nextSibling->prevSibling = child->prevSibling;
    } else {
      list->last = child->prevSibling;
    }
    child->prevSibling = nullptr;
    child->nextSibling = nullptr;
    --list->count;
    child->parent = nullptr;
    notify(DEEvent{2, nullptr, 2, child}, 0);
  } catch (...) {
    fc_out_log::rethrowTagged("de.2110010");
  }
}

void DE::detachFromParent() {
  try {
    if (parent != nullptr) {
      parent->removeChild(this);
      // Cleared here as well, because removeChild returns early without touching parent when the
      // list is missing or empty.
      parent = nullptr;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("de.211000");
  }
}

std::uint64_t DE::childCount() const {
  const de_list* list = children();
  return list == nullptr ? 0 : list->count;
}

de_cont::~de_cont() {
  // The list is only reported here, not freed; containers drop theirs through releaseChildren
  // beforehand.
  if (list != nullptr) {
    fc_out_log::errorTag("de_cont.0000012");
    fc_out_log::errorTag("de_cont.00000121");
  }
}

int de_cont::openList() {
  if (list != nullptr) return 0;
  list = new de_list;
  return 1;
}

int de_cont::releaseList() {
  if (list == nullptr) return 0;
  delete list;
  list = nullptr;
  return 1;
}

rect<R2> de_cont::childrenBox2() const {
  rect<R2> box;
  if (list != nullptr) {
    for (DE* child : *list) box.unite(child->box2());
  }
  return box;
}

rect<R3> de_cont::childrenBox3() const {
  rect<R3> box;
  if (list != nullptr) {
    for (DE* child : *list) box.unite(child->box3());
  }
  return box;
}

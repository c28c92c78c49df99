#pragma once
// The root of every mesh object. A mesh is a tree of DE objects: containers
// own their children in an intrusive doubly linked list (the links live in the
// child, so a million elements cost no list nodes), elements are the leaves.
// Changes travel up the tree as DEEvent notifications.

#include <cstdint>
#include <string>

#include "core/math.h"
#include "core/rect.h"

class DE;
struct DEHandle;            // core/registry.h
struct circular_connector;  // core/ring.h

namespace de {
// While true (from load on) no event travels from an object to its parent.
extern bool notifyForwardingBlocked;
}  // namespace de

// A change reported to an object and, for kinds 1 and 2, to its containers.
struct DEEvent {
  // 1 geometry changed, 2 children of a container changed, 3 ring of a node
  // changed, 4 a quad was joined or split at a node.
  std::int32_t kind = 0;
  DE* source = nullptr;  // first object that received it; filled in by notify
  std::int32_t sub = 0;  // kind 2: 1 child inserted, 2 child removed
  DE* object = nullptr;  // kind 2: the child concerned
};

// The children of a container in insertion order; the links are the children's
// prevSibling / nextSibling. Walk it as `for (DE* child : *list)`.
struct de_list {
  DE* first = nullptr;
  DE* last = nullptr;
  std::uint64_t count = 0;

  struct iterator {
    DE* at;
    DE* operator*() const { return at; }
    iterator& operator++();
    bool operator==(const iterator&) const = default;
  };
  iterator begin() const { return iterator{first}; }
  iterator end() const { return iterator{nullptr}; }
};

class DE {
 public:
  DE() = default;  // all fields zero; derived constructors call registerId
  DE(const DE&) = delete;
  DE& operator=(const DE&) = delete;

  // The seventeen virtual operations.
  virtual ~DE();
  // Detaches from the parent, destroys the children, unregisters a container, id 0.
  virtual void release();
  // Takes the next id from the registry; derived constructors call it.
  virtual void registerId();
  virtual bool isElement() const;
  // A container's children list (null until the first child); null for elements.
  virtual de_list* children() const;
  // A link of this object left its ring with a non-zero notification flag.
  virtual void onConnectorDetached(circular_connector* link, std::uint8_t notify);
  // The ring of a hub owned by this object changed.
  virtual void onRingChanged(circular_connector* hub);
  virtual int typeId() const;
  virtual std::uint32_t typeMask() const;
  virtual int reserved();
  // True when this object or an ancestor carries MARK_FIXED.
  virtual bool isFixed() const;
  // Clears stale cache bits (depth 0 only) and, while forwarding is open,
  // passes kinds 1 and 2 to the parent. Senders call it with depth 0.
  // Inline, so that the common case (forwarding blocked) costs a few
  // instructions where the class is known.
  virtual void notify(const DEEvent& event, int depth) {
    if (depth == 0) {
      switch (event.kind) {
        case 1: state &= 0xd8; break;
        case 3: state &= 0xa7; break;
        case 4: state &= 0xbf; break;
        default: break;
      }
    }
    if (!de::notifyForwardingBlocked && parent != nullptr && (event.kind == 1 || event.kind == 2))
      forwardToParent(event, depth);
  }
  // Destroys the children last-inserted first, then drops the list.
  virtual void clearChildren();
  virtual rect<R2> box2();
  virtual rect<R3> box3();
  // Containers: create the children list; 1 created, 0 existed. Others -1.
  virtual int openChildren();
  // Containers: drop the list (not the children); 1 there was one, 0 none. Others -1.
  virtual int releaseChildren();

  // Appends the child (moving it from its old parent). False when this object
  // can't hold children, or when the child is an element that does not live in
  // a slot of this pool.
  bool insertChild(DE* child);
  // Takes the child out of this container's list.
  void removeChild(DE* child);
  void detachFromParent();
  std::uint64_t childCount() const;
  bool hasMark(std::uint64_t mask) const { return (mark & mask) != 0; }
  // Sets or clears the bits in the object's mark word.
  void setMark(std::uint64_t bits, bool set) { mark = set ? (mark | bits) : (mark & ~bits); }
  // True when a child's mark word has one of the bits; core/mark.cpp.
  bool anyChildHasMark(std::uint64_t bits) const;
  // Clears the bits in every child's mark word; core/mark.cpp.
  void clearMarkOnChildren(std::uint64_t bits);
  // The name of the type id ("r3::node", ...); core/type_id.cpp.
  std::string typeName() const;
  // {id, this}; core/registry.cpp.
  DEHandle handle();

  DE* parent = nullptr;
  std::uint64_t id = 0;
  // Position in the parent's children list.
  DE* prevSibling = nullptr;
  DE* nextSibling = nullptr;
  std::uint64_t mark = 0;
  // Cache-valid bits; last, so that derived classes can pack small fields
  // into the tail padding.
  std::uint8_t state = 0;

 private:
  // notify's second half: hands the event (with its source filled in) to the parent.
  void forwardToParent(const DEEvent& event, int depth);
};

inline de_list::iterator& de_list::iterator::operator++() {
  at = at->nextSibling;
  return *this;
}

// The children-list holder that every container embeds after its DE part.
// Containers answer children/openChildren/releaseChildren/box2/box3 through it.
class de_cont {
 public:
  de_cont() = default;
  de_cont(const de_cont&) = delete;
  de_cont& operator=(const de_cont&) = delete;
  // Reports a list still held (containers release theirs first).
  virtual ~de_cont();

  int openList();     // 1 created, 0 existed
  int releaseList();  // 1 dropped, 0 there was none
  // Union of the children's boxes in children order; undefined when empty.
  rect<R2> childrenBox2() const;
  rect<R3> childrenBox3() const;

  de_list* list = nullptr;
};

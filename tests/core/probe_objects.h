#pragma once
// Small stand-ins for the real mesh classes, for testing the element tree,
// ids and pools on their own: a container that records what it hears, a leaf
// that is not an element, and a pooled element.

#include <string>
#include <vector>

#include "core/cont_typed.h"
#include "core/de.h"
#include "core/registry.h"

namespace probe {

// One line per event heard or object destroyed, shared by the probes of a test.
using Journal = std::vector<std::string>;

class Box : public DE {
 public:
  explicit Box(std::string name = "box", Journal* journal = nullptr)
      : name(std::move(name)), journal(journal) {
    registerId();
  }
  ~Box() override { release(); }

  de_list* children() const override { return cont.list; }
  int openChildren() override { return cont.openList(); }
  int releaseChildren() override { return cont.releaseList(); }
  rect<R3> box3() override { return cont.childrenBox3(); }
  void notify(const DEEvent& event, int depth) override {
    heard.push_back(event);
    depths.push_back(depth);
    if (journal != nullptr) {
      journal->push_back(name + " kind " + std::to_string(event.kind) + " sub " +
                         std::to_string(event.sub));
    }
    DE::notify(event, depth);
  }

  de_cont cont;
  std::string name;
  Journal* journal;
  std::vector<DEEvent> heard;
  std::vector<int> depths;
};

// Not an element: may live in any container, allocated with new.
class Leaf : public DE {
 public:
  explicit Leaf(std::string name = "leaf", Journal* journal = nullptr)
      : name(std::move(name)), journal(journal) {
    registerId();
  }
  ~Leaf() override {
    if (journal != nullptr) journal->push_back("~" + name);
    release();
  }
  rect<R3> box3() override { return box; }

  std::string name;
  Journal* journal;
  rect<R3> box;
};

// A pooled element, built the way the real element classes are.
class Element : public DE {
 public:
  explicit Element(int tag = 0, Journal* journal = nullptr) : tag(tag), journal(journal) {
    registerId();
  }
  ~Element() override {
    if (journal != nullptr) journal->push_back("~" + std::to_string(tag));
    DE* formerParent = parent;
    release();
    de_pool::returnSlot(formerParent, this);
  }
  static void operator delete(void* slot) { de_pool::leaveTombstone(slot); }

  bool isElement() const override { return true; }
  rect<R3> box3() override { return rect<R3>(point, point); }

  int tag;
  Journal* journal;
  R3 point;
  double payload[8] = {};  // a slot larger than a plain DE
};

using Pool = ContTyped<Element>;

// Allocates, constructs and inserts an element, as the container operations do.
inline Element* make(Pool& pool, int tag = 0, Journal* journal = nullptr) {
  void* slot = pool.allocate();
  if (slot == nullptr) return nullptr;
  auto* element = ::new (slot) Element(tag, journal);
  pool.insertChild(element);
  return element;
}

// Restores the forwarding switch when a test ends.
struct ForwardingGuard {
  bool saved = de::notifyForwardingBlocked;
  ~ForwardingGuard() { de::notifyForwardingBlocked = saved; }
};

}  // namespace probe

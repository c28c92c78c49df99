#pragma once
// Pooled typed containers. A ContTyped<T> is both the parent of the elements
// of type T in the element tree and the pool their memory comes from: blocks
// of 10000 slots, freed slots handed out again last-in first-out, memory given
// back only when the pool itself is destroyed.
//
// Creating an element: allocate a slot, construct in it with placement new,
// insertChild it into the pool. Element classes end their destructor by giving
// the slot back (de_pool::returnSlot) and declare
//   static void operator delete(void* slot) { de_pool::leaveTombstone(slot); }
// so that deleting an element frees nothing and leaves a plain DE behind.
// The eight instances are explicitly instantiated where the element classes
// are defined.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/de.h"
#include "core/math.h"
#include "core/type_id.h"

// The type-independent part of every ContTyped<T>: the children list and the
// slot bookkeeping.
class de_pool : public DE {
 public:
  static constexpr std::uint64_t blockSlots = 10000;

  ~de_pool() override;

  int typeId() const override { return IDT_CONT_TYPED; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(IDT_CONT_TYPED); }
  de_list* children() const override { return cont.list; }
  int openChildren() override { return cont.openList(); }
  int releaseChildren() override { return cont.releaseList(); }
  rect<R2> box2() override { return cont.childrenBox2(); }
  rect<R3> box3() override { return cont.childrenBox3(); }

  // A slot for one new element, or null (after the two messages) when no
  // block can be had.
  void* allocate();
  // Adds one block of 10000 slots; false when the heap refuses. Fails when
  // the newest block still has untouched slots.
  bool grow();
  // Whether the address is the start of a slot of this pool.
  bool holdsSlot(const void* address) const;
  // Takes a slot back for reuse (it must be one of this pool's).
  void giveBackSlot(void* slot);
  // Destroys an element of this pool that never made it into the pool (a
  // refused creation) and takes its slot back.
  void discard(DE* element);

  // Called by a pooled element's destructor after release: a slot goes back
  // to the pool that was its parent; an element that had no parent gives none.
  static void returnSlot(DE* formerParent, void* slot);
  // Turns a dead element's slot into a plain, unregistered DE (type id 0).
  static void leaveTombstone(void* slot) noexcept { ::new (slot) DE(); }

  // Tests only: the next this-many block requests are refused as if the heap
  // were exhausted.
  static inline int testRefuseBlocks = 0;

  de_cont cont;
  std::uint64_t freeCount = 0;   // freeSlots plus the untouched slots of the newest block
  std::uint64_t nextIndex = 0;   // next never-used slot of the newest block
  std::uint64_t capacity = 0;    // slots in all blocks
  std::vector<void*> freeSlots;  // given back, reused last first
  std::vector<void*> blocks;     // oldest first
  std::vector<std::uint64_t> blockSizes;

 protected:
  de_pool(std::size_t slotSize, std::size_t slotAlign);

 private:
  std::size_t slotSize_;
  std::size_t slotAlign_;
  const void* lastHandedOut_ = nullptr;  // fast path of holdsSlot
};

template <class T>
class ContTyped : public de_pool {
 public:
  ContTyped() : de_pool(sizeof(T), alignof(T)) { registerId(); }
  ~ContTyped() override;

  // A new node at the point with the node kind, inserted into this pool; null
  // when no slot can be had.
  T* addNode(const R3& point, int kind)
    requires std::same_as<T, Node<R3>>
  {
    void* slot = allocate();
    if (slot == nullptr) return nullptr;
    T* node;
    try {
      node = ::new (slot) T(point, kind);
    } catch (...) {
      giveBackSlot(slot);
      throw;
    }
    insertChild(node);
    return node;
  }
};

template <class T>
ContTyped<T>::~ContTyped() {
  // Children are destroyed while this is still a ContTyped<T>, so their
  // destructors see the full pool. A failure was logged where it happened;
  // a destructor must not pass it on.
  try {
    release();
  } catch (...) {
  }
}

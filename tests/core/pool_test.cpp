/*
 * Tests the ContTyped pool with the probe Element by reading its counters directly: slots come
 * from blocks of 10000, freed slots go on a stack that allocate pops first, and a deleted element
 * leaves a tombstone in its slot. Refused block requests, grow's precondition and an element's tie
 * to the pool it came from are covered too.
 */
#include "core/cont_typed.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "probe_objects.h"
#include "support/scoped_log.h"

namespace {

using probe::Element;
using probe::Journal;
using probe::Pool;

// Refuses the next n block requests for the length of a test.
struct RefuseBlocks {
  // Resetting in the destructor keeps an unused refusal, or an ASSERT that leaves early, from
  // reaching later tests.
  explicit RefuseBlocks(int n) { de_pool::testRefuseBlocks = n; }
  ~RefuseBlocks() { de_pool::testRefuseBlocks = 0; }
};

TEST(Pool, FirstAllocationGrowsOneBlock) {
  Pool pool;
  EXPECT_EQ(pool.capacity, 0u);
  EXPECT_TRUE(pool.blocks.empty());
  ASSERT_NE(probe::make(pool), nullptr);
  // One element in a fresh 10000-slot block: 9999 free, and the next unused index is 1.
  EXPECT_EQ(pool.capacity, 10000u);
  EXPECT_EQ(pool.freeCount, 9999u);
  EXPECT_EQ(pool.nextIndex, 1u);
  EXPECT_EQ(pool.blockSizes, (std::vector<std::uint64_t>{10000}));
  EXPECT_EQ(pool.childCount(), 1u);
  EXPECT_EQ(pool.typeId(), IDT_CONT_TYPED);
  EXPECT_EQ(pool.typeMask(), 2u);
}

TEST(Pool, SlotAfterTheFirstTenThousandOpensSecondBlock) {
  Pool pool;
  std::vector<Element*> made;
  for (int i = 0; i < 10000; ++i) made.push_back(probe::make(pool, i));
  EXPECT_EQ(pool.blocks.size(), 1u);
  EXPECT_EQ(pool.freeCount, 0u);
  // Consecutive slots of one block.
  EXPECT_EQ(reinterpret_cast<char*>(made[1]) - reinterpret_cast<char*>(made[0]),
            static_cast<std::ptrdiff_t>(sizeof(Element)));

  // The 10001st element opens a second block of 10000: capacity 20000, 9999 free again, nextIndex
  // back to 1, and the element at the start of blocks[1].
  Element* next = probe::make(pool, 10000);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(pool.blocks.size(), 2u);
  EXPECT_EQ(pool.capacity, 20000u);
  EXPECT_EQ(pool.freeCount, 9999u);
  EXPECT_EQ(pool.nextIndex, 1u);
  EXPECT_EQ(static_cast<void*>(next), pool.blocks[1]);
  EXPECT_EQ(pool.childCount(), 10001u);
}

TEST(Pool, FreedSlotsAreReusedLastInFirstOut) {
  Pool pool;
  Element* a = probe::make(pool, 1);
  Element* b = probe::make(pool, 2);
  probe::make(pool, 3);
  const std::uint64_t before = pool.freeCount;
  delete a;
  delete b;
  EXPECT_EQ(pool.freeCount, before + 2);
  // Freeing a then b stacks their slots in that order, and allocate pops from the top, so b comes
  // back first.
  EXPECT_EQ(pool.freeSlots, (std::vector<void*>{a, b}));
  EXPECT_EQ(pool.childCount(), 1u);
  EXPECT_EQ(pool.allocate(), static_cast<void*>(b));
  EXPECT_EQ(pool.allocate(), static_cast<void*>(a));
  EXPECT_EQ(pool.freeCount, before);
  // Both slots are handed out but never built on: give them back unused.
  pool.giveBackSlot(a);
  pool.giveBackSlot(b);
}

TEST(Pool, DestroyedElementLeavesPlainUnregisteredDE) {
  Pool pool;
  Element* element = probe::make(pool, 7);
  DE* slot = element;
  delete element;
  // operator delete only calls leaveTombstone, so the slot stays readable and answers as a bare DE
  // with null type, no id and no parent.
  EXPECT_EQ(slot->typeId(), IDT_NULL);
  EXPECT_EQ(slot->typeMask(), 0u);
  EXPECT_FALSE(slot->isElement());
  EXPECT_EQ(slot->id, 0u);
  EXPECT_EQ(slot->parent, nullptr);
  EXPECT_EQ(dynamic_cast<Element*>(slot), nullptr);
  EXPECT_EQ(slot->typeName(), "IDT_NULL");
}

TEST(Pool, ElementWithoutParentGivesNoSlotBack) {
  Pool pool;
  Element* element = probe::make(pool);
  // The destructor returns the slot to the parent it had; after detachFromParent that parent is
  // null, so no slot is returned and freeCount stays the same.
  element->detachFromParent();
  const std::uint64_t before = pool.freeCount;
  delete element;
  EXPECT_EQ(pool.freeCount, before);
  EXPECT_TRUE(pool.freeSlots.empty());
}

TEST(Pool, DiscardingRefusedElementReturnsItsSlot) {
  Pool pool;
  probe::make(pool);
  void* slot = pool.allocate();
  auto* refused = ::new (slot) Element(9);
  const std::uint64_t before = pool.freeCount;
  // The element was built in a pool slot but never inserted; discard still puts the slot back, and
  // the next allocate hands out that same slot.
  pool.discard(refused);
  EXPECT_EQ(pool.freeCount, before + 1);
  EXPECT_EQ(pool.allocate(), slot);
  pool.giveBackSlot(slot);
  EXPECT_EQ(pool.childCount(), 1u);

  // An element already in the pool gives its slot back once, through its destructor.
  Element* placed = probe::make(pool);
  const std::uint64_t withPlaced = pool.freeCount;
  // For an inserted element the slot must reach the free stack only once.
  pool.discard(placed);
  EXPECT_EQ(pool.freeCount, withPlaced + 1);
  EXPECT_EQ(std::count(pool.freeSlots.begin(), pool.freeSlots.end(), static_cast<void*>(placed)), 1);
}

TEST(Pool, DestroyingPoolDestroysElementsNewestFirst) {
  Journal journal;
  auto* pool = new Pool;
  for (int tag : {1, 2, 3}) probe::make(*pool, tag, &journal);
  delete pool;
  // Deleting the pool destroys its elements from the newest back to the oldest.
  EXPECT_EQ(journal, (Journal{"~3", "~2", "~1"}));
}

TEST(Pool, RefusedBlockLeavesPoolUnchangedAndLaterAllocationRetries) {
  ScopedLog log;
  Pool pool;
  {
    RefuseBlocks refuse(1);
    // One refused request writes two error lines and leaves capacity, freeCount and blocks
    // untouched; the refusal is used up, so the next make grows a block as usual.
    EXPECT_EQ(pool.allocate(), nullptr);
  }
  const std::vector<std::string> lines = log.captured();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("error conttyped.100001 memory allocation failed"), std::string::npos);
  EXPECT_NE(lines[1].find("error conttyped.100002 memory allocation failed"), std::string::npos);
  EXPECT_EQ(pool.capacity, 0u);
  EXPECT_EQ(pool.freeCount, 0u);
  EXPECT_TRUE(pool.blocks.empty());
  EXPECT_NE(probe::make(pool), nullptr);
  EXPECT_EQ(pool.capacity, 10000u);
}

TEST(Pool, GrowingBeforeNewestBlockIsUsedUpFails) {
  ScopedLog log;
  Pool pool;
  probe::make(pool);
  // With 9999 slots still free in the only block, grow throws an int, writes one error line and
  // adds no block.
  EXPECT_THROW(pool.grow(), int);
  ASSERT_EQ(log.captured().size(), 1u);
  EXPECT_NE(log.captured()[0].find("error conttyped.1240527 code-blue"), std::string::npos);
  EXPECT_EQ(pool.blocks.size(), 1u);
  EXPECT_EQ(pool.capacity, 10000u);
}

TEST(Pool, ElementsStayInThePoolTheyCameFrom) {
  Pool home, other;
  probe::Box box;
  Element* element = probe::make(home);
  probe::make(other);
  EXPECT_FALSE(other.insertChild(element));
  EXPECT_FALSE(box.insertChild(element));
  EXPECT_EQ(element->parent, &home);
  EXPECT_EQ(other.childCount(), 1u);
  EXPECT_EQ(box.childCount(), 0u);
  // Re-inserting into its own pool is a move to the end.
  Element* second = probe::make(home);
  EXPECT_TRUE(home.insertChild(element));
  EXPECT_EQ(home.children()->first, second);
  EXPECT_EQ(home.children()->last, element);
  EXPECT_TRUE(home.holdsSlot(element));
  // holdsSlot accepts the element's own address but not one eight bytes into it, and the other
  // pool does not claim the element.
  EXPECT_FALSE(home.holdsSlot(reinterpret_cast<char*>(element) + 8));
  EXPECT_FALSE(other.holdsSlot(element));
}

TEST(Pool, BoxIsTheUnionOfItsElements) {
  Pool pool;
  EXPECT_FALSE(pool.box3().isDefined());
  probe::make(pool)->point = R3{1, 2, 3};
  probe::make(pool)->point = R3{-1, 5, 0};
  // The box takes the least and greatest value per axis: x from -1 and 1, y from 2 and 5, z from 0
  // and 3.
  EXPECT_EQ(pool.box3(), rect<R3>(R3{-1, 2, 0}, R3{1, 5, 3}));
}

}  // namespace

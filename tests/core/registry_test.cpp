/*
 * Tests the id registry reached through de::registry(). Ids come from one counter shared by
 * elements and containers, in construction order, but only containers get an entry in byId and can
 * be looked up. release clears a container's id and its entry. Unregistering a mismatched or
 * unknown id, or creating an object with the counter at its maximum, throws int with a logged tag.
 * DEHandle validity depends on the id still matching and, when a parent is required, on a
 * registered parent container. Tests that change the global lastId restore it before they end.
 */
#include "core/registry.h"

#include <gtest/gtest.h>

#include <limits>

#include "probe_objects.h"
#include "support/scoped_log.h"

namespace {

using probe::Element;
using probe::Pool;

// With the pool's id p, a gets p+1, the box p+2 and b p+3, and lastId holds b's id.
TEST(Registry, IdsFollowConstructionOrderForElementsAndContainers) {
  Pool pool;
  Element* a = probe::make(pool);
  probe::Box box;
  Element* b = probe::make(pool);
  EXPECT_EQ(a->id, pool.id + 1);
  EXPECT_EQ(box.id, pool.id + 2);
  EXPECT_EQ(b->id, pool.id + 3);
  EXPECT_EQ(de::registry().lastId, b->id);
}

// A separately built registry starts at 1 and hands the element 2, but only the pool is entered,
// so byId has one entry.
TEST(Registry, AFreshRegistryCountsFromOne) {
  ccb_container_id fresh;
  Pool pool;
  Element* element = probe::make(pool);
  EXPECT_EQ(fresh.registerContainerId(&pool), 1u);
  EXPECT_EQ(fresh.registerContainerId(element), 2u);
  EXPECT_EQ(fresh.lookup(1), &pool);
  EXPECT_EQ(fresh.byId.size(), 1u);
}

// Element ids and id 0 both answer null from lookup; only the pool's id finds an object.
TEST(Registry, OnlyContainersCanBeLookedUp) {
  Pool pool;
  Element* element = probe::make(pool);
  EXPECT_EQ(de::registry().lookup(pool.id), &pool);
  EXPECT_EQ(de::registry().lookup(element->id), nullptr);
  EXPECT_EQ(de::registry().byId.count(element->id), 0u);
  EXPECT_EQ(de::registry().lookup(0), nullptr);
}

TEST(Registry, ReleasedContainerIsGoneAndOthersStay) {
  Pool kept;
  auto* released = new Pool;
  // Saved before release, because release sets the id to 0.
  const std::uint64_t formerId = released->id;
  const DEHandle handle = released->handle();
  const std::size_t entries = de::registry().byId.size();
  released->release();
  EXPECT_EQ(released->id, 0u);
  EXPECT_EQ(de::registry().lookup(formerId), nullptr);
  EXPECT_FALSE(handle.isValid(false));
  // Only the released container's entry goes; the kept pool is still found.
  EXPECT_EQ(de::registry().byId.size(), entries - 1);
  EXPECT_EQ(de::registry().lookup(kept.id), &kept);
  delete released;
}

TEST(Registry, UnregisteringForeignOrUnknownIdFails) {
  ScopedLog log;
  Pool pool;
  probe::Box stranger;
  const std::uint64_t own = stranger.id;
  // The entry under this id belongs to the pool, so unregistering the box under it must fail and
  // must leave the pool registered.
  stranger.id = pool.id;  // claims the pool's entry
  EXPECT_THROW(de::registry().unregisterContainerId(&stranger), int);
  stranger.id = std::numeric_limits<std::uint64_t>::max();
  EXPECT_THROW(de::registry().unregisterContainerId(&stranger), int);
  // Restored before the box goes out of scope, after both refusals.
  stranger.id = own;
  ASSERT_FALSE(log.captured().empty());
  EXPECT_NE(log.captured()[0].find("error ccb_container_id.234242423 code-blue"), std::string::npos);
  EXPECT_EQ(de::registry().lookup(pool.id), &pool);
}

TEST(Registry, ExhaustedCounterRefusesNewObjects) {
  ScopedLog log;
  ccb_container_id& registry = de::registry();
  const std::uint64_t saved = registry.lastId;
  // With the counter at its maximum, no further id can be handed out: constructing throws, and
  // lastId does not wrap.
  registry.lastId = std::numeric_limits<std::uint64_t>::max();
  EXPECT_THROW(probe::Box box, int);
  EXPECT_EQ(registry.lastId, std::numeric_limits<std::uint64_t>::max());
  registry.lastId = saved;
  ASSERT_FALSE(log.captured().empty());
  EXPECT_NE(log.captured()[0].find("error ccb_container_id.1212 code-blue"), std::string::npos);
}

// A handle stores the id and the object pointer.
TEST(Handle, FailsOnceElementIsDestroyedEvenWhenSlotIsReused) {
  Pool pool;
  Element* element = probe::make(pool);
  const DEHandle handle = element->handle();
  EXPECT_TRUE(handle.isValid(true));
  EXPECT_TRUE(handle.isValid(false));
  delete element;
  EXPECT_FALSE(handle.isValid(false));
  // The successor takes the freed address, but it has a new id, so the old handle stays invalid
  // while the successor's own handle is valid.
  Element* successor = probe::make(pool);
  ASSERT_EQ(static_cast<DE*>(successor), handle.object);  // the same slot
  EXPECT_FALSE(handle.isValid(false));
  EXPECT_TRUE(successor->handle().isValid(true));
}

// Without a parent container the handle passes isValid(false) but fails isValid(true); inserting
// the element back makes it pass again.
TEST(Handle, RequireParentNeedsARegisteredContainer) {
  Pool pool;
  Element* element = probe::make(pool);
  element->detachFromParent();
  const DEHandle handle = element->handle();
  EXPECT_TRUE(handle.isValid(false));
  EXPECT_FALSE(handle.isValid(true));
  pool.insertChild(element);
  EXPECT_TRUE(handle.isValid(true));
}

// A container's handle carries its id. A default handle, and a handle holding an id with a null
// object, are both invalid.
TEST(Handle, ContainerHandleAndEmptyHandle) {
  auto* pool = new Pool;
  const DEHandle handle = pool->handle();
  EXPECT_EQ(handle.id, pool->id);
  EXPECT_TRUE(handle.isValid(true));
  EXPECT_FALSE(DEHandle{}.isValid(false));
  EXPECT_FALSE((DEHandle{handle.id, nullptr}.isValid(false)));
  delete pool;
}

}  // namespace

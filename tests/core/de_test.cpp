/*
 * Tests the element tree and event notification. A Box keeps its children in an ordered list that
 * it opens on demand; inserting a child that already has a parent first takes it from the old
 * parent. Clearing a Box, or destroying it, deletes its children last-inserted first. notify
 * clears cache bits on the object it is sent to, and passes kinds 1 and 2 up the parent chain, one
 * depth higher per level, only while de::notifyForwardingBlocked is false. Probe objects record
 * the events, depths and destructor calls they see in a Journal.
 */
#include "core/de.h"

#include <gtest/gtest.h>

#include "probe_objects.h"
#include "support/scoped_log.h"

namespace {

using probe::Box;
using probe::Journal;
using probe::Leaf;

// A container whose list was never opened (children() null) yields an empty vector, so tests can
// always compare against a literal vector in list order.
std::vector<DE*> childrenOf(const DE& container) {
  std::vector<DE*> out;
  if (de_list* list = container.children()) {
    for (DE* child : *list) out.push_back(child);
  }
  return out;
}

TEST(ElementTree, InsertAppendsInOrderAndSetsParent) {
  Box box;
  auto* a = new Leaf("a");
  auto* b = new Leaf("b");
  auto* c = new Leaf("c");
  EXPECT_EQ(box.childCount(), 0u);
  EXPECT_EQ(box.children(), nullptr);
  for (DE* leaf : {a, b, c}) EXPECT_TRUE(box.insertChild(leaf));
  EXPECT_EQ(childrenOf(box), (std::vector<DE*>{a, b, c}));
  EXPECT_EQ(box.childCount(), 3u);
  EXPECT_EQ(b->parent, &box);

  // Removal keeps the remaining children in their order and clears the removed child's parent.
  box.removeChild(b);
  EXPECT_EQ(childrenOf(box), (std::vector<DE*>{a, c}));
  EXPECT_EQ(b->parent, nullptr);
  box.insertChild(b);  // a re-inserted child goes to the end
  EXPECT_EQ(childrenOf(box), (std::vector<DE*>{a, c, b}));
}

TEST(ElementTree, InsertingMovesChildWithRemovalReportedFirst) {
  Journal journal;
  Box from("from", &journal), to("to", &journal);
  auto* leaf = new Leaf("leaf");
  from.insertChild(leaf);
  // Cleared so that only the events of the move itself are compared below.
  journal.clear();

  EXPECT_TRUE(to.insertChild(leaf));
  EXPECT_EQ(journal, (Journal{"from kind 2 sub 2", "to kind 2 sub 1"}));
  EXPECT_EQ(from.childCount(), 0u);
  EXPECT_EQ(to.childCount(), 1u);
  EXPECT_EQ(leaf->parent, &to);
  EXPECT_EQ(to.heard.back().object, leaf);
}

// A Leaf holds no children: insertChild returns false, openChildren and releaseChildren return -1,
// and the child keeps its old parent. Null and the container itself are refused too.
TEST(ElementTree, ObjectsThatHoldNoChildrenRefuseInsertion) {
  Box box;
  auto* holder = new Leaf("holder");
  auto* child = new Leaf("child");
  box.insertChild(holder);
  box.insertChild(child);
  EXPECT_FALSE(holder->insertChild(child));
  EXPECT_EQ(child->parent, &box);
  EXPECT_EQ(holder->childCount(), 0u);
  EXPECT_EQ(holder->openChildren(), -1);
  EXPECT_EQ(holder->releaseChildren(), -1);
  EXPECT_FALSE(box.insertChild(nullptr));
  EXPECT_FALSE(box.insertChild(&box));
}

// openChildren returns 1 when it creates the list and 0 when it is already open; releaseChildren
// returns 1 when it drops a list and 0 when there is none.
TEST(ElementTree, ChildrenListIsOpenedOnceAndReleased) {
  Box box;
  EXPECT_EQ(box.openChildren(), 1);
  EXPECT_EQ(box.openChildren(), 0);
  EXPECT_EQ(box.childCount(), 0u);
  EXPECT_EQ(box.releaseChildren(), 1);
  EXPECT_EQ(box.releaseChildren(), 0);
  EXPECT_EQ(box.children(), nullptr);
}

TEST(ElementTree, ClearingDestroysLastInsertedFirst) {
  Journal journal;
  Box box;
  for (const char* name : {"A", "B", "C"}) box.insertChild(new Leaf(name, &journal));
  box.clearChildren();
  EXPECT_EQ(journal, (Journal{"~C", "~B", "~A"}));
  EXPECT_EQ(box.children(), nullptr);
  EXPECT_EQ(box.childCount(), 0u);
}

// inner was inserted after first, so last-inserted-first order destroys inner, and with it nested,
// before first.
TEST(ElementTree, DestroyingContainerDestroysNestedChildren) {
  Journal journal;
  auto* outer = new Box("outer");
  auto* inner = new Box("inner");
  outer->insertChild(new Leaf("first", &journal));
  outer->insertChild(inner);
  inner->insertChild(new Leaf("nested", &journal));
  delete outer;
  EXPECT_EQ(journal, (Journal{"~nested", "~first"}));
}

// A de_cont deleted with its list still open logs two error lines and does not delete the list, so
// the test frees it itself.
TEST(ElementTree, ListHolderReportsAListLeftBehind) {
  ScopedLog log;
  auto* holder = new de_cont;
  holder->openList();
  de_list* left = holder->list;
  delete holder;
  const std::vector<std::string> lines = log.captured();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("error de_cont.0000012 code-blue"), std::string::npos);
  EXPECT_NE(lines[1].find("error de_cont.00000121 code-blue"), std::string::npos);
  delete left;  // the holder leaves it alone
}

// After release the leaf has no parent that would delete it, so the test deletes it.
TEST(ElementTree, ReleaseDetachesAndClearsId) {
  Box box;
  auto* leaf = new Leaf("leaf");
  box.insertChild(leaf);
  EXPECT_NE(leaf->id, 0u);
  leaf->release();
  EXPECT_EQ(leaf->id, 0u);
  EXPECT_EQ(leaf->parent, nullptr);
  EXPECT_EQ(box.childCount(), 0u);
  delete leaf;
}

// State bits that survive an event of each kind at the object it was sent to.
struct StateCase {
  // Event kind sent to a leaf whose state is 0xff.
  int kind;
  // Expected state after the event at depth 0.
  std::uint8_t kept;
};

// For example, kind 1 turns 0xff into 0xd8, clearing 0x27, while kind 2 clears nothing. At depth 1
// no kind touches the state.
TEST(Notification, ClearsCacheBitsByKindAtDepthZeroOnly) {
  const StateCase cases[] = {{1, 0xd8}, {2, 0xff}, {3, 0xa7}, {4, 0xbf}};
  for (const StateCase& c : cases) {
    Leaf leaf;
    leaf.state = 0xff;
    leaf.notify(DEEvent{c.kind, nullptr, 0, nullptr}, 0);
    EXPECT_EQ(leaf.state, c.kept) << "kind " << c.kind;
    leaf.state = 0xff;
    leaf.notify(DEEvent{c.kind, nullptr, 0, nullptr}, 1);
    EXPECT_EQ(leaf.state, 0xff) << "kind " << c.kind << " at depth 1";
  }
}

// The leaf still clears its own bits (0xff becomes 0xd8), but nothing is passed on to its parent.
TEST(Notification, BlockedAtLoadSoNothingReachesTheContainer) {
  // Every test that opens forwarding puts it back, so this is the load state.
  EXPECT_TRUE(de::notifyForwardingBlocked);
  Box box;
  auto* leaf = new Leaf;
  box.insertChild(leaf);
  box.heard.clear();
  leaf->state = 0xff;
  leaf->notify(DEEvent{1, nullptr, 0, nullptr}, 0);
  EXPECT_EQ(leaf->state, 0xd8);
  EXPECT_TRUE(box.heard.empty());
}

// Four kinds are sent from the leaf at depth 0. Only kinds 1 and 2 reach mid at depth 1 and top at
// depth 2, each still naming leaf as its source.
TEST(Notification, ForwardingCarriesKindsOneAndTwoUpWithTheirSource) {
  probe::ForwardingGuard guard;
  de::notifyForwardingBlocked = false;
  Box top("top");
  auto* mid = new Box("mid");
  top.insertChild(mid);
  auto* leaf = new Leaf;
  mid->insertChild(leaf);
  top.heard.clear();
  top.depths.clear();
  mid->heard.clear();
  mid->depths.clear();
  mid->state = 0xff;

  for (int kind : {1, 2, 3, 4}) leaf->notify(DEEvent{kind, nullptr, 0, nullptr}, 0);
  ASSERT_EQ(mid->heard.size(), 2u);
  ASSERT_EQ(top.heard.size(), 2u);
  EXPECT_EQ(mid->heard[0].kind, 1);
  EXPECT_EQ(mid->heard[1].kind, 2);
  EXPECT_EQ(mid->depths, (std::vector<int>{1, 1}));
  EXPECT_EQ(top.depths, (std::vector<int>{2, 2}));
  EXPECT_EQ(top.heard[0].source, leaf);
  EXPECT_EQ(mid->state, 0xff);  // containers above depth 0 keep their bits
}

// The kind 2 sub 1 insertion event climbs from pool to top with pool as source and leaf as object.
TEST(Notification, InsertionEventClimbsWhileForwardingIsOpen) {
  probe::ForwardingGuard guard;
  de::notifyForwardingBlocked = false;
  Box top("top");
  auto* pool = new Box("pool");
  top.insertChild(pool);
  top.heard.clear();
  auto* leaf = new Leaf;
  pool->insertChild(leaf);
  ASSERT_EQ(top.heard.size(), 1u);
  EXPECT_EQ(top.heard[0].kind, 2);
  EXPECT_EQ(top.heard[0].sub, 1);
  EXPECT_EQ(top.heard[0].source, pool);
  EXPECT_EQ(top.heard[0].object, leaf);
}

// isFixed looks at the object and its ancestors but counts only bit 1. hasMark checks only the
// object's own mark and is true when any of the asked bits is set.
TEST(ElementTree, FixedMarkIsInheritedFromAncestors) {
  constexpr std::uint64_t fixedMark = 1u << 1;
  Box top;
  auto* mid = new Box;
  auto* leaf = new Leaf;
  top.insertChild(mid);
  mid->insertChild(leaf);
  EXPECT_FALSE(leaf->isFixed());
  top.mark = 1u | (1u << 2);  // neighbouring bits do not fix
  EXPECT_FALSE(leaf->isFixed());
  top.mark = fixedMark;
  EXPECT_TRUE(leaf->isFixed());
  EXPECT_FALSE(Leaf().isFixed());
  EXPECT_FALSE(leaf->hasMark(~std::uint64_t{0}));
  EXPECT_TRUE(top.hasMark(fixedMark | 8));
}

// Union of the defined boxes: a gives x 0..1, y 0..1, z 0..1 and b gives x -1..0, y 2..3, z 0.5,
// so the result is x -1..1, y 0..3, z 0..1.
TEST(ElementTree, ContainerBoxIsTheUnionOfChildBoxes) {
  Box box;
  EXPECT_FALSE(box.box3().isDefined());
  auto* a = new Leaf;
  auto* b = new Leaf;
  auto* none = new Leaf;  // an undefined box changes nothing
  a->box = rect<R3>(R3{0, 0, 0}, R3{1, 1, 1});
  b->box = rect<R3>(R3{-1, 2, 0.5}, R3{0, 3, 0.5});
  for (DE* leaf : {static_cast<DE*>(a), static_cast<DE*>(none), static_cast<DE*>(b)}) {
    box.insertChild(leaf);
  }
  EXPECT_EQ(box.box3(), rect<R3>(R3{-1, 0, 0}, R3{1, 3, 1}));
  EXPECT_FALSE(DE().box3().isDefined());
  EXPECT_FALSE(DE().box2().isDefined());
}

}  // namespace

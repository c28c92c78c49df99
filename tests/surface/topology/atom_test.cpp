/*
 * Checks the basic rules of atoms and mesh positions. setOnFace packs a location byte. Deleting an
 * atom, or calling unlinkAll, clears its partners' back links, its node binding and its twin
 * pointer. The slot table moves between an inline array and a heap array as setLinkCount changes,
 * and linkAtoms refuses some links. kindCode maps each pair of owner kind and location kind to a
 * code, or throws. Helpers write slot counts and links directly, so states can be built without
 * the checks in linkAtoms. Errors come as int exceptions after a logged line, which ScopedLog
 * captures.
 */
#include "surface/topology/atom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"

namespace {

// True when any captured log line contains the text as a substring.
bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Gives the atom n link slots, all free.
void giveSlots(atom<R3>& a, int n) {
  // Only the counts change. The slot entries stay as they are, so the table must already have n
  // entries: inline, or allocated by the caller as in the heap-table test.
  a.slotCount = static_cast<std::uint8_t>(n);
  a.freeCount = static_cast<std::uint8_t>(n);
}

// Writes both ends of a real link and takes one free slot from each side, without the checks
// linkAtoms makes; used to set up partners for deletion and unlinking.
void link(atom<R3>& a, int i, atom<R3>& b, int j) {
  a.slots[i] = {&b, ATOM_LINK_REAL};
  b.slots[j] = {&a, ATOM_LINK_REAL};
  --a.freeCount;
  --b.freeCount;
}

TEST(MeshPosition, SetOnFaceKeepsTheSpareBitAndRefusesOtherKinds) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  meshposition position;
  // Setting all five low bits first shows which of them setOnFace keeps.
  position.location = 0x1f;
  position.setOnFace(R3{0.5, 0.2, 0}, square.faces[0], LOCATION_ON_EDGE, 2);
  // Bit 4 survives from the old value, the kind sits from bit 5 up, and the index replaces the low
  // bits: 0x10 | 128 | 2 = 0x92, with LOCATION_ON_EDGE expected to be 4.
  EXPECT_EQ(position.location, 0x10 | (4 << 5) | 2);
  EXPECT_EQ(position.locationKind(), LOCATION_ON_EDGE);
  EXPECT_EQ(position.localIndex(), 2);
  EXPECT_EQ(position.owner, square.faces[0]);
  EXPECT_EQ(position.ownerKind, OWNER_FACE);
  EXPECT_EQ(position.spaceKind, SPACE_SURFACE);
  EXPECT_EQ(position.point, (R3{0.5, 0.2, 0}));
  // Kinds 0, 1, 2 and 6 are refused with an int throw, and the next line shows that a refused call
  // leaves the owner as it was.
  for (const int kind : {0, 1, 2, 6}) EXPECT_THROW(position.setOnFace(R3{}, square.faces[1], kind, 0), int);
  EXPECT_EQ(position.owner, square.faces[0]);
}

TEST(Atom, DestructionLeavesNoPartnerPointingAtIt) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Face<R3>* face = square.faces[1];
  atom<R3> left, right, copy;
  giveSlots(left, 4);
  giveSlots(right, 4);
  auto* doomed = new atom<R3>;
  giveSlots(*doomed, 4);
  link(*doomed, 0, left, 1);
  link(*doomed, 2, right, 3);
  doomed->node = square.nodes[2];
  square.nodes[2]->atom = doomed;
  // The two twins point at each other, so deleting one must clear the other's pointer.
  doomed->twin = &copy;
  copy.twin = doomed;
  doomed->position.setOnFace(R3{}, face, LOCATION_IN_FACE, 0);
  face->addAtom(doomed);
  // A frame holding a heap direction list, so deletion also runs with that list present.
  doomed->frame.explicitDirections = new std::vector<R3>{{1, 0, 0}};

  // Deleting the atom frees the partner slots and restores the partners' free counts, unbinds node
  // 2, clears the twin and takes the atom off its face.
  delete doomed;
  EXPECT_EQ(left.slots[1].atom, nullptr);
  EXPECT_EQ(left.slots[1].state, ATOM_LINK_FREE);
  EXPECT_EQ(left.freeCount, 4);
  EXPECT_EQ(right.slots[3].atom, nullptr);
  EXPECT_EQ(square.nodes[2]->atom, nullptr);
  EXPECT_EQ(copy.twin, nullptr);
  EXPECT_TRUE(face->atoms.empty());
}

TEST(Atom, HeapSlotTablesAreFreedByUnlinkAll) {
  atom<R3> a, b;
  // Eight zeroed slots allocated by hand, so that unlinkAll meets a table that is not the inline
  // one.
  a.slots = new AtomLinkSlot<R3>[8]{};
  giveSlots(a, 8);
  giveSlots(b, 2);
  link(a, 7, b, 0);
  // unlinkAll clears b's back link and returns a to its inline table with slotCount 0.
  a.unlinkAll();
  EXPECT_EQ(a.slots, a.inlineSlots);
  EXPECT_EQ(a.slotCount, 0);
  EXPECT_EQ(b.slots[0].atom, nullptr);
  EXPECT_EQ(b.freeCount, 2);
  // With no slots left, unlink(0) returns false and backLinkIndex(0) returns -1.
  EXPECT_FALSE(a.unlink(0));
  EXPECT_EQ(a.backLinkIndex(0), -1);
}

TEST(Atom, SizeMustBePositive) {
  ScopedLog log;
  atom<R3> a;
  // The default frame has no positive size, so size() throws an int; once frame.size is 0.25, it
  // returns that value.
  EXPECT_THROW(a.size(), int);
  EXPECT_TRUE(logged(log, "error atom.11732255 code-blue"));
  a.frame.size = 0.25f;
  EXPECT_EQ(a.size(), 0.25);
}

TEST(Atom, FaceListsOnlyTheAtomsThatNameIt) {
  ScopedLog log;
  fixtures::SurfaceMesh square = fixtures::openSquare();
  auto* a = new atom<R3>;
  // addAtom throws for an atom whose position names no face.
  EXPECT_THROW(square.faces[0]->addAtom(a), int);
  EXPECT_TRUE(logged(log, "error face.115032 code-blue"));
  a->position.setOnFace(R3{}, square.faces[0], LOCATION_IN_FACE, 0);
  // removeAtom throws both for a face the atom does not name and for the named face before it
  // lists the atom.
  EXPECT_THROW(square.faces[1]->removeAtom(a), int);
  EXPECT_THROW(square.faces[0]->removeAtom(a), int);  // named, but not listed
  EXPECT_TRUE(logged(log, "error face.115132 code-blue"));
  square.faces[0]->addAtom(a);
  EXPECT_EQ(*square.faces[0]->atoms.begin(), a);
  a->position.ownerKind = OWNER_CELL;
  // detachFromOwner throws when the owner kind is a cell while the owner is a face.
  EXPECT_THROW(a->detachFromOwner(), int);
  EXPECT_TRUE(logged(log, "error atom.11732211 code-blue"));
  // Owner kind and owner are set back, so the atom again names the face that lists it.
  a->position.ownerKind = OWNER_FACE;
  a->position.owner = square.faces[0];
  // The face destroys the atoms it still holds.
}


// A position of the given owner and location kinds (index 0), owner set.
meshposition placed(int ownerKind, int locationKind, void* owner) {
  meshposition p;
  p.owner = owner;
  p.ownerKind = ownerKind;
  // The kind goes in from bit 5 up, as setOnFace packs it, and the index bits stay 0.
  p.location = static_cast<std::uint8_t>(locationKind << 5);
  return p;
}

TEST(MeshPosition, KindCodeTable) {
  // A non-null owner address, so positions that name an owner have one.
  int dummy = 0;
  struct Case {
    int owner, location, code;  // code -1: throws
  };
  // An unset location gives 0 with no owner, a face or a cell, and no owner gives 0 even with a
  // location set. Face positions give 1 to 3 by location. A vertex of a node or a cell gives 4. An
  // edge position of a cell or an edge gives 5. Mismatched pairs, such as a face in a tetra or a
  // node with no location, throw.
  const Case cases[] = {
      {OWNER_NONE, LOCATION_UNSET, 0},       {OWNER_NONE, LOCATION_ON_EDGE, 0},
      {OWNER_FACE, LOCATION_UNSET, 0},       {OWNER_CELL, LOCATION_UNSET, 0},
      {OWNER_FACE, LOCATION_AT_VERTEX, 1},   {OWNER_FACE, LOCATION_ON_EDGE, 2},
      {OWNER_FACE, LOCATION_IN_FACE, 3},     {OWNER_NODE, LOCATION_AT_VERTEX, 4},
      {OWNER_CELL, LOCATION_AT_VERTEX, 4},   {OWNER_CELL, LOCATION_ON_EDGE, 5},
      {OWNER_CELL, LOCATION_IN_FACE, 6},     {OWNER_CELL, LOCATION_IN_TETRA, 7},
      {OWNER_EDGE, LOCATION_ON_EDGE, 5},     {OWNER_GRID_CELL, LOCATION_IN_GRID_CELL, 8},
      {OWNER_CELL, LOCATION_IN_GRID_CELL, -1}, {OWNER_FACE, LOCATION_IN_TETRA, -1},
      {OWNER_NODE, LOCATION_UNSET, -1},      {OWNER_EDGE, LOCATION_AT_VERTEX, -1},
      {OWNER_GRID_CELL, LOCATION_UNSET, -1}, {7, LOCATION_IN_FACE, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("owner " + std::to_string(c.owner) + " location " + std::to_string(c.location));
    const meshposition p = placed(c.owner, c.location, &dummy);
    if (c.code < 0)
      EXPECT_THROW(atom<R3>::kindCode(p), int);
    else
      EXPECT_EQ(atom<R3>::kindCode(p), c.code);
  }
}

TEST(MeshPosition, FeatureLinesAndVertexNodes) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Face<R3>* face = square.faces[0];  // corners 0, 1, 2
  // A user-feature edge and a ridge node count as features; the required edge and the fixed node
  // do not.
  face->setEdgeMark(1, MARK_FEATURE_USER, true, true);
  face->setEdgeMark(0, MARK_REQUIRED, true, true);  // not a feature line
  square.nodes[2]->setMark(MARK_RIDGE, true);
  square.nodes[1]->setMark(MARK_FIXED, true);

  struct Case {
    int kind, index;
    bool feature;
    Node<R3>* vertex;
  };
  const Case cases[] = {
      {LOCATION_ON_EDGE, 1, true, nullptr},      {LOCATION_ON_EDGE, 0, false, nullptr},
      {LOCATION_ON_EDGE, 2, false, nullptr},     {LOCATION_AT_VERTEX, 2, true, square.nodes[2]},
      {LOCATION_AT_VERTEX, 1, false, square.nodes[1]}, {LOCATION_IN_FACE, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " index " + std::to_string(c.index));
    meshposition p;
    p.setOnFace(R3{}, face, c.kind, c.index);
    EXPECT_EQ(p.isOnFeature(), c.feature);
    // vertexNode is the face's corner node only for vertex positions and null for edges and the
    // interior.
    EXPECT_EQ(p.vertexNode(), c.vertex);
  }
  // A node owner is its own vertex; a volume position is on no feature line.
  meshposition atNode = placed(OWNER_NODE, LOCATION_AT_VERTEX, square.nodes[3]);
  EXPECT_EQ(atNode.vertexNode(), square.nodes[3]);
  meshposition onRidge;
  onRidge.setOnFace(R3{}, face, LOCATION_AT_VERTEX, 2);
  // Setting the space to volume makes the same ridge vertex no feature.
  onRidge.spaceKind = SPACE_VOLUME;
  EXPECT_FALSE(onRidge.isOnFeature());

  // initOnFace starts from a zero point, keeps nothing of the old one.
  meshposition fresh;
  fresh.point = R3{9, 9, 9};
  // Kind 2 is refused with a throw, yet the point has already been set to zero.
  EXPECT_THROW(fresh.initOnFace(R3{1, 1, 0}, face, 2, 0), int);
  EXPECT_EQ(fresh.point, (R3{0, 0, 0}));
  fresh.initOnFace(R3{1, 1, 0}, face, LOCATION_AT_VERTEX, 2);
  EXPECT_EQ(fresh.point, (R3{1, 1, 0}));
  EXPECT_EQ(fresh.vertexNode(), square.nodes[2]);
  // Its own point as the new one: kept, not zeroed on the way.
  fresh.initOnFace(fresh.point, face, LOCATION_IN_FACE, 0);
  EXPECT_EQ(fresh.point, (R3{1, 1, 0}));
}

TEST(AtomLinks, SlotTablesInlineOnHeapAndTheByteLimit) {
  atom<R3> a, b;
  // Seven slots do not fit inline, so the table moves to the heap.
  a.setLinkCount(7);
  EXPECT_NE(a.slots, a.inlineSlots);
  EXPECT_EQ(a.slotCount, 7);
  EXPECT_EQ(a.freeCount, 7);
  b.setLinkCount(2);
  ASSERT_TRUE(atom<R3>::linkAtoms(&a, 6, &b, 1));
  a.setLinkCount(4);  // unlinks first, and the table comes back inline
  EXPECT_EQ(a.slots, a.inlineSlots);
  EXPECT_EQ(a.slotCount, 4);
  EXPECT_EQ(a.freeCount, 4);
  EXPECT_EQ(b.slots[1].atom, nullptr);
  EXPECT_EQ(b.freeCount, 2);

  // 256 slots can't be counted in a byte: refused before anything changes.
  ASSERT_TRUE(atom<R3>::linkAtoms(&a, 2, &b, 0));
  EXPECT_THROW(a.setLinkCount(256), int);
  EXPECT_EQ(a.slotCount, 4);
  EXPECT_EQ(a.slots[2].atom, &b);
  EXPECT_EQ(b.slots[0].atom, &a);
  // 255, the largest count a byte holds, is accepted; resizing unlinks b first, so b has no links
  // afterwards.
  a.setLinkCount(255);
  EXPECT_EQ(a.slotCount, 255);
  EXPECT_EQ(a.freeCount, 255);
  EXPECT_EQ(b.linkCount(), 0);
  // A count of 0 returns the table to the inline array.
  a.setLinkCount(0);
  EXPECT_EQ(a.slotCount, 0);
  EXPECT_EQ(a.slots, a.inlineSlots);
}

TEST(AtomLinks, LinkingAndItsRefusals) {
  atom<R3> a, b, c;
  a.setLinkCount(4);
  b.setLinkCount(4);
  c.setLinkCount(1);
  // A vacuum slot can take a link but is not counted as free.
  b.slots[3].state = ATOM_LINK_VACUUM;

  ASSERT_TRUE(atom<R3>::linkAtoms(&a, 0, &b, 3));  // into a vacuum slot
  EXPECT_EQ(a.freeCount, 3);
  EXPECT_EQ(b.freeCount, 4);  // the vacuum slot was not counted as free
  EXPECT_EQ(a.slots[0].state, ATOM_LINK_REAL);
  EXPECT_EQ(b.slots[3].state, ATOM_LINK_REAL);
  EXPECT_EQ(a.linkCount(), 1);

  struct Refusal {
    const char* what;
    atom<R3>* from;
    int i;
    atom<R3>* to;
    int j;
  };
  // After the first link, a's slot 0 and b's slot 3 are taken, which is why the two slot-holding
  // refusals fail. c has only slot 0, so index 1 is out of its range.
  const Refusal refusals[] = {
      {"twice", &a, 1, &b, 0},          {"twice, the other way", &b, 0, &a, 1},
      {"with itself", &a, 1, &a, 2},    {"slot out of range", &a, 4, &c, 0},
      {"negative slot", &a, -1, &c, 0}, {"neighbour slot out of range", &a, 1, &c, 1},
      {"slot holding an atom", &a, 0, &c, 0}, {"neighbour slot holding one", &c, 0, &b, 3},
      {"no neighbour", &a, 1, nullptr, 0},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(atom<R3>::linkAtoms(r.from, r.i, r.to, r.j));
  }
  // Counts unchanged after every refusal show that a refused link alters neither side.
  EXPECT_EQ(a.freeCount, 3);
  EXPECT_EQ(b.freeCount, 4);
  EXPECT_EQ(c.freeCount, 1);
  EXPECT_EQ(c.linkCount(), 0);
}

TEST(AtomLinks, BindingANodeCutsEarlierPartners) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Node<R3>* n0 = square.nodes[0];
  Node<R3>* n1 = square.nodes[1];
  atom<R3> a, b;
  // bindNode keeps the node and atom pointers paired. Binding a taken node unbinds its earlier
  // atom. Rebinding an atom releases its old node. Binding null releases both.
  a.bindNode(n0);
  EXPECT_EQ(a.node, n0);
  EXPECT_EQ(n0->atom, &a);
  b.bindNode(n0);  // n0 leaves a
  EXPECT_EQ(a.node, nullptr);
  EXPECT_EQ(n0->atom, &b);
  b.bindNode(n1);  // b leaves n0
  EXPECT_EQ(n0->atom, nullptr);
  EXPECT_EQ(n1->atom, &b);
  b.bindNode(nullptr);
  EXPECT_EQ(b.node, nullptr);
  EXPECT_EQ(n1->atom, nullptr);
}

}  // namespace

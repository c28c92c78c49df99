#include "surface/topology/atom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"

namespace {

bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Gives the atom n link slots, all free.
void giveSlots(atom<R3>& a, int n) {
  a.slotCount = static_cast<std::uint8_t>(n);
  a.freeCount = static_cast<std::uint8_t>(n);
}

void link(atom<R3>& a, int i, atom<R3>& b, int j) {
  a.slots[i] = {&b, ATOM_LINK_REAL};
  b.slots[j] = {&a, ATOM_LINK_REAL};
  --a.freeCount;
  --b.freeCount;
}

TEST(MeshPosition, SetOnFaceKeepsTheSpareBitAndRefusesOtherKinds) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  meshposition position;
  position.location = 0x1f;
  position.setOnFace(R3{0.5, 0.2, 0}, square.faces[0], LOCATION_ON_EDGE, 2);
  EXPECT_EQ(position.location, 0x10 | (4 << 5) | 2);
  EXPECT_EQ(position.locationKind(), LOCATION_ON_EDGE);
  EXPECT_EQ(position.localIndex(), 2);
  EXPECT_EQ(position.owner, square.faces[0]);
  EXPECT_EQ(position.ownerKind, OWNER_FACE);
  EXPECT_EQ(position.spaceKind, SPACE_SURFACE);
  EXPECT_EQ(position.point, (R3{0.5, 0.2, 0}));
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
  doomed->twin = &copy;
  copy.twin = doomed;
  doomed->position.setOnFace(R3{}, face, LOCATION_IN_FACE, 0);
  face->addAtom(doomed);
  doomed->frame.explicitDirections = new std::vector<R3>{{1, 0, 0}};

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
  a.slots = new AtomLinkSlot<R3>[8]{};
  giveSlots(a, 8);
  giveSlots(b, 2);
  link(a, 7, b, 0);
  a.unlinkAll();
  EXPECT_EQ(a.slots, a.inlineSlots);
  EXPECT_EQ(a.slotCount, 0);
  EXPECT_EQ(b.slots[0].atom, nullptr);
  EXPECT_EQ(b.freeCount, 2);
  EXPECT_FALSE(a.unlink(0));
  EXPECT_EQ(a.backLinkIndex(0), -1);
}

TEST(Atom, SizeMustBePositive) {
  ScopedLog log;
  atom<R3> a;
  EXPECT_THROW(a.size(), int);
  EXPECT_TRUE(logged(log, "error atom.11732255 code-blue"));
  a.frame.size = 0.25f;
  EXPECT_EQ(a.size(), 0.25);
}

TEST(Atom, FaceListsOnlyTheAtomsThatNameIt) {
  ScopedLog log;
  fixtures::SurfaceMesh square = fixtures::openSquare();
  auto* a = new atom<R3>;
  EXPECT_THROW(square.faces[0]->addAtom(a), int);
  EXPECT_TRUE(logged(log, "error face.115032 code-blue"));
  a->position.setOnFace(R3{}, square.faces[0], LOCATION_IN_FACE, 0);
  EXPECT_THROW(square.faces[1]->removeAtom(a), int);
  EXPECT_THROW(square.faces[0]->removeAtom(a), int);  // named, but not listed
  EXPECT_TRUE(logged(log, "error face.115132 code-blue"));
  square.faces[0]->addAtom(a);
  EXPECT_EQ(*square.faces[0]->atoms.begin(), a);
  a->position.ownerKind = OWNER_CELL;
  EXPECT_THROW(a->detachFromOwner(), int);
  EXPECT_TRUE(logged(log, "error atom.11732211 code-blue"));
  a->position.ownerKind = OWNER_FACE;
  a->position.owner = square.faces[0];
  // The face destroys the atoms it still holds.
}

}  // namespace

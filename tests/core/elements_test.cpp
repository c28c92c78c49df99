/*
 * Tests mesh elements: nodes, edges, faces and cells. It covers their boxes, the box a cell caches
 * until a move event arrives, and what destructors do to the links around them: twins, atoms,
 * quads and connector rings. Meshes come from support/fixtures. consistency::isConsistent checks
 * the mesh after each destructive step, and ScopedLog catches the error lines that some steps
 * write.
 */
#include "core/elements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/link.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "surface/topology/atom.h"

namespace {

// True if any line from log.lines() contains text.
bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Walks next from the hub until it comes back to the hub, which is not counted, so an empty ring
// gives 0.
std::uint64_t ringSize(const circular_connector& hub) {
  std::uint64_t count = 0;
  for (const circular_connector* link = hub.next; link != &hub; link = link->next) ++count;
  return count;
}

// An atom placed on a face the way the atom code places it.
atom<R3>* atomOn(Face<R3>* face) {
  // Gives the atom a position on the face first, then registers it in the face's atoms.
  atom<R3>* a = new atom<R3>;
  a->position.setOnFace(R3{}, face, LOCATION_IN_FACE, 0);
  face->addAtom(a);
  return a;
}

// A new node has an empty ring whose hub points to itself. Its 3D box is its point, and it has no
// 2D box.
TEST(Node, StartsFreeWithItsPointAsBox) {
  Facet<R3> facet;
  Node<R3>* node = facet.nodes->addNode(R3{1, 2, 3}, 2);
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(node->hub.hasMembers());
  EXPECT_EQ(node->hub.hub, &node->hub);
  EXPECT_EQ(node->number, 0);
  EXPECT_EQ(node->paramPos.patch, 0);
  EXPECT_EQ(node->twin, nullptr);
  EXPECT_EQ(node->atom, nullptr);
  EXPECT_EQ(node->kind, 2);
  EXPECT_EQ(node->frame.size, -1.0f);
  EXPECT_EQ(node->box3(), rect<R3>(R3{1, 2, 3}, R3{1, 2, 3}));
  EXPECT_TRUE(node->box3().isDefined());
  EXPECT_FALSE(node->box2().isDefined());
  EXPECT_TRUE(node->isElement());
  EXPECT_EQ(node->parent, facet.nodes);
}

TEST(Element, BoxesNeedEveryCornerAttached) {
  Facet<R3> facet;
  Node<R3>* a = facet.nodes->addNode(R3{0, 0, 0}, 2);
  Node<R3>* b = facet.nodes->addNode(R3{2, 1, 0}, 2);
  // Built in a slot of the face pool. With only two of three corners joined, the face has no box.
  Face<R3>* face = ::new (facet.faces->allocate()) Face<R3>();
  face->corners[0].join(&a->hub);
  face->corners[1].join(&b->hub);
  EXPECT_FALSE(face->box3().isDefined());
  // Corners are detached before the slot is discarded, so no ring keeps a link into it.
  face->corners[0].detach(0);
  face->corners[1].detach(0);
  facet.faces->discard(face);

  fixtures::VolumeMesh tet = fixtures::singleTet();
  // With one end joined, the edge has no box and length() throws an int.
  Edge* loose = ::new (tet.mesh->edges->allocate()) Edge();
  loose->ends[0].join(&tet.nodes[0]->hub);
  EXPECT_FALSE(loose->box3().isDefined());
  EXPECT_THROW(loose->length(), int);
  loose->ends[0].detach(0);
  tet.mesh->edges->discard(loose);

  // From (0,0,0) to (5,5,5) the length is sqrt(25+25+25) = sqrt(75).
  Edge* edge = tet.mesh->createEdge(fixtures::addNode(*tet.mesh->nodes, R3{5, 5, 5}, 4), tet.nodes[0]);
  EXPECT_EQ(edge->box3(), rect<R3>(R3{0, 0, 0}, R3{5, 5, 5}));
  EXPECT_DOUBLE_EQ(edge->length(), std::sqrt(75.0));
  fixtures::SurfaceMesh square = fixtures::openSquare();
  EXPECT_EQ(square.faces[0]->box3(), rect<R3>(R3{0, 0, 0}, R3{1, 1, 0}));
  EXPECT_FALSE(square.faces[0]->box2().isDefined());
}

TEST(Cell, BoxIsCachedUntilAMoveIsAnnounced) {
  fixtures::VolumeMesh tet = fixtures::singleTet();
  Cell* cell = tet.cells[0];
  EXPECT_EQ(cell->box3(), rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}));
  // Bit 0x04 is set once box3 has cached the box.
  EXPECT_TRUE(cell->state & 0x04);
  // Moving the point without an event leaves the cached hi.z at 1. A kind 1 notify at depth 0
  // drops the cache, so the next box3 reads 4.
  tet.nodes[3]->point = R3{0, 0, 4};
  EXPECT_EQ(cell->box3().hi.z, 1.0);  // not recomputed
  DEEvent moved;
  moved.kind = 1;
  cell->notify(moved, 0);
  EXPECT_EQ(cell->box3().hi.z, 4.0);
  EXPECT_EQ(cell->cornerOf(cell->node(2)), 2);
  EXPECT_THROW(cell->cornerOf(fixtures::addNode(*tet.mesh->nodes, R3{}, 4)), int);
  // Without its corners a cell has no box, cached or not.
  cell->disconnect(false, false);
  EXPECT_FALSE(cell->box3().isDefined());
}

// Deleting a node clears the twin pointer of its copy and the node pointer of its atom.
TEST(Node, DestructionClearsTwinAndAtomLinks) {
  Facet<R3> facet;
  Node<R3>* node = facet.nodes->addNode(R3{}, 2);
  Node<R3>* copy = facet.nodes->addNode(R3{}, 2);
  node->twin = copy;
  copy->twin = node;
  atom<R3> onNode;
  onNode.node = node;
  node->atom = &onNode;
  delete node;
  EXPECT_EQ(copy->twin, nullptr);
  EXPECT_EQ(onNode.node, nullptr);
}

// Deleting the face deletes its atoms first, which clears bound->atom and partner.twin. The other
// face stays, and the mesh stays consistent.
TEST(Face, DestructionDestroysItsAtomsFirst) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Face<R3>* face = square.faces[0];
  Node<R3>* bound = square.nodes[3];  // not a corner of this face
  atom<R3>* first = atomOn(face);
  atom<R3>* second = atomOn(face);
  first->node = bound;
  bound->atom = first;
  atom<R3> partner;
  second->twin = &partner;
  partner.twin = second;
  ASSERT_EQ(face->atoms.size(), 2u);

  delete face;
  EXPECT_EQ(bound->atom, nullptr);
  EXPECT_EQ(partner.twin, nullptr);
  EXPECT_TRUE(consistency::isConsistent(*square.facet));
  EXPECT_EQ(square.facet->faces->childCount(), 1u);
}

TEST(Face, DestructionSplitsItsQuad) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(2);
  // Faces 0, 1 form the first quad, 2, 3 the second; edge 1 of face 0 is
  // shared with face 3.
  Face<R3>* partner = strip.faces[0];
  Face<R3>* nextQuad = strip.faces[3];
  // The first quad loses its second half: partner's quadEdge becomes -1, and MARK_QUAD is dropped
  // from the face and from its edge slot 0.
  delete strip.faces[1];
  EXPECT_EQ(partner->quadEdge, -1);
  EXPECT_FALSE(partner->hasMark(MARK_QUAD));
  EXPECT_FALSE(partner->edgeMarks[0] & MARK_QUAD);
  // The outer edge shared with the other quad keeps its mark on both sides.
  EXPECT_TRUE(partner->edgeMarks[1] & MARK_QUAD);
  EXPECT_TRUE(nextQuad->edgeMarks[2] & MARK_QUAD);
  EXPECT_EQ(nextQuad->quadEdge, 0);
  EXPECT_TRUE(consistency::isConsistent(*strip.facet));
}

// Deleting a node that face 0 still uses logs an error line and detaches that corner, so no link
// points into the freed slot. The ring of node 0 still counts 2.
TEST(Node, DestroyedWhileInUseLeavesNoLinkIntoItsSlot) {
  ScopedLog log;
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Node<R3>* used = square.nodes[1];  // corner 1 of face 0 only
  delete used;
  EXPECT_TRUE(logged(log, "error circular_connector.1001133 code-blue"));
  EXPECT_FALSE(square.faces[0]->corners[1].isAttached());
  EXPECT_EQ(square.faces[0]->cornerNode(1), nullptr);
  EXPECT_EQ(ringSize(square.nodes[0]->hub), 2u);
}

// pair16Differ is true when either member differs.
TEST(Pair16, DiffersWhenEitherMemberDiffers) {
  EXPECT_FALSE(de::pair16Differ({1, 2}, {1, 2}));
  EXPECT_TRUE(de::pair16Differ({1, 2}, {1, 3}));
  EXPECT_TRUE(de::pair16Differ({0, 2}, {1, 2}));
  R3Triple axes{{R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}}};
  EXPECT_EQ(axes.at(2), (R3{0, 0, 1}));
}

}  // namespace

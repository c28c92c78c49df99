/*
 * Tests circular_connector rings, in which a hub heads a circular list of links owned by elements.
 * Also tests the tetrahedron numbering tables and the lookups built on rings: EdgeFaces,
 * FaceCells, Edge::isOnBoundary and fc_ring::forEachNeighbourEdge. Spy records the onRingChanged
 * and onConnectorDetached hooks in a shared journal, so tests can check which owners are told and
 * in what order. The mesh tests use fixtures: an open square of triangles (0,1,2) and (0,2,3), a
 * single tetrahedron, two tetrahedra sharing a face, and a cube of six tetrahedra.
 */
#include "core/ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"

namespace {

using Journal = std::vector<std::string>;

// An object with a hub and three element links that records the hook calls.
class Spy : public DE {
 public:
  // The hub is made a hub owned by this Spy. Each link gets this Spy as owner and its index as
  // slot, so ownersInRing can name it, for example "a0".
  Spy(std::string name, Journal& journal) : name(std::move(name)), journal(journal) {
    hub.makeHub(this);
    for (int i = 0; i < 3; ++i) {
      links[i].owner = this;
      links[i].slot = static_cast<std::uint8_t>(i);
    }
  }
  // Detaches every link with notify 0 and unlinks the hub's members, so that no ring still holds a
  // connector of this Spy after it is gone.
  ~Spy() override {
    for (circular_connector& link : links) link.detach(0);
    unlinkRingMembers(hub);
  }
  // Records the slot, the notify value and whether the link is still attached when the hook runs.
  // The tests see "unattached", so the hook is called after the link has left.
  void onConnectorDetached(circular_connector* link, std::uint8_t notify) override {
    journal.push_back(name + " detached " + std::to_string(link->slot) + " notify " +
                      std::to_string(notify) + (link->isAttached() ? " attached" : " unattached"));
  }
  // Called on the hub's owner each time its ring gains or loses a link.
  void onRingChanged(circular_connector*) override { journal.push_back(name + " ring changed"); }

  std::string name;
  Journal& journal;
  circular_connector hub;
  circular_connector links[3];
};

// Walks from hub.next back round to the hub, so the hub itself is never named; the order is ring
// order.
std::vector<std::string> ownersInRing(const circular_connector& hub) {
  std::vector<std::string> names;
  for (const circular_connector* link = hub.next; link != &hub; link = link->next)
    names.push_back(static_cast<Spy*>(link->owner)->name + std::to_string(link->slot));
  return names;
}

// Checks lines() rather than captured(), matching any line that contains the text.
bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(Ring, ListsElementsInJoinOrderAndARejoinedOneLast) {
  Journal journal;
  Spy node("n", journal), a("a", journal), b("b", journal), c("c", journal);
  // join appends at the end of the ring, and each join tells the hub's owner once.
  for (Spy* element : {&a, &b, &c}) EXPECT_TRUE(element->links[0].join(&node.hub));
  EXPECT_EQ(ownersInRing(node.hub), (std::vector<std::string>{"a0", "b0", "c0"}));
  EXPECT_EQ(journal, Journal(3, "n ring changed"));

  journal.clear();
  b.links[0].detach(0);
  EXPECT_EQ(ownersInRing(node.hub), (std::vector<std::string>{"a0", "c0"}));
  EXPECT_FALSE(b.links[0].isAttached());
  // A detached link points to itself, forming a ring of one.
  EXPECT_EQ(b.links[0].next, &b.links[0]);
  b.links[0].join(&node.hub);
  // Rejoining puts b last, after c, not back in its old place.
  EXPECT_EQ(ownersInRing(node.hub), (std::vector<std::string>{"a0", "c0", "b0"}));
  EXPECT_EQ(journal, (Journal{"n ring changed", "n ring changed"}));
}

TEST(Ring, JoiningALinkFromAnotherRingMovesItWithoutTellingItsOwner) {
  Journal journal;
  Spy first("first", journal), second("second", journal), element("e", journal);
  element.links[1].join(&first.hub);
  journal.clear();
  // Moving the link tells the old hub's owner first, then the new one. The element's own detach
  // hook is not called, so the journal holds no "e" line.
  element.links[1].join(&second.hub);
  EXPECT_TRUE(ownersInRing(first.hub).empty());
  EXPECT_EQ(ownersInRing(second.hub), (std::vector<std::string>{"e1"}));
  EXPECT_EQ(element.links[1].hub, &second.hub);
  EXPECT_EQ(journal, (Journal{"first ring changed", "second ring changed"}));
}

TEST(Ring, DetachTellsTheOwnerOnlyWithNotificationAndAfterLeaving) {
  Journal journal;
  Spy node("n", journal), element("e", journal);
  // A link in no ring: nobody's ring changes, the owner hears of it only with notify.
  element.links[2].detach(0);
  EXPECT_TRUE(journal.empty());
  element.links[2].detach(1);
  EXPECT_EQ(journal, (Journal{"e detached 2 notify 1 unattached"}));

  journal.clear();
  element.links[2].join(&node.hub);
  journal.clear();
  // From a ring, the element's hook comes before the hub owner's ring-change call.
  element.links[2].detach(1);
  EXPECT_EQ(journal, (Journal{"e detached 2 notify 1 unattached", "n ring changed"}));
}

TEST(Ring, HubsRefuseToJoinAndToLeaveWhileTheyHaveMembers) {
  ScopedLog log;
  Journal journal;
  Spy node("n", journal), other("o", journal), element("e", journal);
  element.links[0].join(&node.hub);
  journal.clear();

  // A hub with members can neither join another ring nor detach; each refusal throws int, logs its
  // own tag and leaves both rings and the journal untouched.
  EXPECT_THROW(node.hub.join(&other.hub), int);
  EXPECT_TRUE(logged(log, "error circular_connector.1001132 code-blue"));
  EXPECT_THROW(node.hub.detach(0), int);
  EXPECT_TRUE(logged(log, "error circular_connector.1001133 code-blue"));
  EXPECT_EQ(ownersInRing(node.hub), (std::vector<std::string>{"e0"}));
  EXPECT_TRUE(ownersInRing(other.hub).empty());
  EXPECT_TRUE(journal.empty());

  // A hub alone leaves nothing, but its owner still hears of the change.
  other.hub.detach(0);
  EXPECT_EQ(other.hub.hub, &other.hub);
  EXPECT_EQ(journal, (Journal{"o ring changed"}));
}

// faceNode[f] is the face opposite node f. Each pair of consecutive entries in that row is the
// edge faceEdge[f][i], in either direction; nodeEdge[n] lists only edges that touch n; and edges e
// and 5 - e share no end.
TEST(TetNumbering, TablesAgreeWithEachOther) {
  for (int f = 0; f < 4; ++f) {
    for (int i = 0; i < 3; ++i) {
      const int from = fc_tet::faceNode[f][i];
      const int to = fc_tet::faceNode[f][(i + 1) % 3];
      EXPECT_NE(from, f) << "face " << f << " holds its opposite node";
      const int* ends = fc_tet::edgeNode[fc_tet::faceEdge[f][i]];
      EXPECT_TRUE((ends[0] == from && ends[1] == to) || (ends[0] == to && ends[1] == from))
          << "face " << f << " edge " << i;
    }
  }
  for (int n = 0; n < 4; ++n)
    for (int e : fc_tet::nodeEdge[n])
      EXPECT_TRUE(fc_tet::edgeNode[e][0] == n || fc_tet::edgeNode[e][1] == n) << "node " << n;
  for (int e = 0; e < 6; ++e)
    for (int end : fc_tet::edgeNode[e])
      EXPECT_TRUE(end != fc_tet::edgeNode[5 - e][0] && end != fc_tet::edgeNode[5 - e][1]);
  // Face rows have outward normals for a positive cell: face 3 of the unit
  // tetrahedron, (0, 2, 1), faces -z.
  const R3 p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int f = 0; f < 4; ++f) {
    const int* row = fc_tet::faceNode[f];
    // For face 3, row (0,2,1), the cross product of (0,1,0) and (1,0,0) is (0,0,-1). Its dot
    // product with the inward vector (0,0,1) is -1, which is below zero as the check requires.
    const R3 normal = fc_math::cross(fc_math::sub(p[row[1]], p[row[0]]), fc_math::sub(p[row[2]], p[row[0]]));
    const R3 inward = fc_math::sub(p[f], p[row[0]]);
    EXPECT_LT(normal.x * inward.x + normal.y * inward.y + normal.z * inward.z, 0.0) << "face " << f;
  }
}

TEST(EdgeFaces, FindsTheFacesOnBothSidesInEitherOrder) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Node<R3>** n = square.nodes.data();
  Face<R3>* first = square.faces[0];   // (0, 1, 2)
  Face<R3>* second = square.faces[1];  // (0, 2, 3)
  for (int mode : {0, 1}) {
    // side[0] holds the face whose edge runs from the first node to the second, and side[1] the
    // face whose edge runs the other way. Face (0,2,3) has edge 0 running 0→2, and face (0,1,2)
    // has edge 2 running 2→0.
    const EdgeFaces diagonal(n[0], n[2], mode);
    EXPECT_EQ(diagonal.side[0], (FaceEdge{second, 0}));
    EXPECT_EQ(diagonal.side[1], (FaceEdge{first, 2}));
    const EdgeFaces reversed(n[2], n[0], mode);
    EXPECT_EQ(reversed.side[0], (FaceEdge{first, 2}));
    EXPECT_EQ(reversed.side[1], (FaceEdge{second, 0}));

    // Edge 0 of the first face runs 0→1, the reverse of the query (1,0), so it lands on side 1.
    // Side 0 stays empty because the square is open there, yet hasFace is still true.
    const EdgeFaces open(n[1], n[0], mode);
    EXPECT_EQ(open.side[0], FaceEdge{});
    EXPECT_EQ(open.side[1], (FaceEdge{first, 0}));
    EXPECT_TRUE(open.hasFace());

    // Nodes 1 and 3 share no face, and a null node yields no face in either mode.
    const EdgeFaces none(n[1], n[3], mode);
    EXPECT_FALSE(none.hasFace());
    EXPECT_FALSE(EdgeFaces(nullptr, n[0], mode).hasFace());
  }
}

TEST(EdgeFaces, ModeOneTrustsTheFirstFaceFound) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Face<R3>* first = square.faces[0];
  Face<R3>* second = square.faces[1];
  // Break the link of the diagonal; the rings still hold both faces.
  first->neighbours[2] = {};
  second->neighbours[0] = {};
  // Mode 1 finds the first face and looks for the other side only through its cleared neighbour
  // link, so side 0 stays empty. Mode 0 still finds the second face on the node rings.
  const EdgeFaces trusting(square.nodes[0], square.nodes[2], 1);
  EXPECT_EQ(trusting.side[1], (FaceEdge{first, 2}));
  EXPECT_EQ(trusting.side[0], FaceEdge{});
  const EdgeFaces walking(square.nodes[0], square.nodes[2], 0);
  EXPECT_EQ(walking.side[0], (FaceEdge{second, 0}));
}

TEST(EdgeFaces, TwoFacesRunningTheSameWayFailInModeZero) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  // A face forced onto the rings beside (0, 1, 2), bypassing the connection checks.
  ContTyped<Face<R3>>& pool = *m.facet->faces;
  // The rogue face (0,1,3) has edge 0 running 0→1, the same way as edge 0 of face (0,1,2), so two
  // faces claim the same side of that edge.
  Face<R3>* rogue = ::new (pool.allocate()) Face<R3>();
  Node<R3>* corners[3] = {m.nodes[0], m.nodes[1], m.nodes[3]};
  for (int i = 0; i < 3; ++i) rogue->corners[i].join(&corners[i]->hub);
  pool.insertChild(rogue);

  // Only mode 0 notices the clash and throws; mode 1 stops at the first face it finds.
  EXPECT_THROW(EdgeFaces(m.nodes[0], m.nodes[1], 0), int);
  EXPECT_NO_THROW(EdgeFaces(m.nodes[0], m.nodes[1], 1));
  EXPECT_FALSE(consistency::isConsistent(*m.facet));
}

TEST(FaceCells, BoundaryTriangleFillsOneSideAndSwappingMovesIt) {
  fixtures::VolumeMesh tet = fixtures::singleTet();
  Cell* cell = tet.cells[0];
  Node<R3>* n[4];
  for (int i = 0; i < 4; ++i) n[i] = cell->node(i);
  for (int f = 0; f < 4; ++f) {
    const int* row = fc_tet::faceNode[f];
    for (int mode : {0, 1}) {
      // Nodes given in a face row's order put the cell, with local face f, on side 0; side 1 stays
      // empty because the tetrahedron is alone.
      const FaceCells same(n[row[0]], n[row[1]], n[row[2]], mode);
      EXPECT_EQ(same.side[0], (CellFace{cell, f}));
      EXPECT_EQ(same.side[1], CellFace{});
      // A rotation keeps the side, exchanging two nodes moves the cell over.
      const FaceCells rotated(n[row[1]], n[row[2]], n[row[0]], mode);
      EXPECT_EQ(rotated.side[0], (CellFace{cell, f}));
      const FaceCells swapped(n[row[0]], n[row[2]], n[row[1]], mode);
      EXPECT_EQ(swapped.side[0], CellFace{});
      EXPECT_EQ(swapped.side[1], (CellFace{cell, f}));
    }
  }
  // A null node leaves both sides empty, while a repeated node throws.
  const FaceCells empty(n[0], nullptr, n[2], 0);
  EXPECT_EQ(empty.side[0], CellFace{});
  EXPECT_EQ(empty.side[1], CellFace{});
  EXPECT_THROW(FaceCells(n[0], n[1], n[1], 0), int);
}

TEST(FaceCells, SharedTriangleHasACellOnEachSide) {
  fixtures::VolumeMesh two = fixtures::twoTetsSharingFace();
  Node<R3>** n = two.nodes.data();
  for (int mode : {0, 1}) {
    // The shared triangle (1,2,3) has a different cell on each side, and opposite() of side 0
    // gives exactly side 1.
    const FaceCells shared(n[1], n[2], n[3], mode);
    ASSERT_TRUE(shared.side[0].cell && shared.side[1].cell) << "mode " << mode;
    EXPECT_NE(shared.side[0].cell, shared.side[1].cell);
    EXPECT_EQ(shared.side[0].opposite(), shared.side[1]);
  }
}

TEST(Edge, OnBoundaryOnlyWhereACellAroundItIsOpen) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  // In the six-tet cube, edge 0-7 is interior and every cell around it is closed, so it is not on
  // the boundary; edge 0-1 is.
  Edge* diagonal = cube.nodes[0]->edgeTo(cube.nodes[7]);
  ASSERT_NE(diagonal, nullptr);
  EXPECT_FALSE(diagonal->isOnBoundary());
  EXPECT_TRUE(cube.nodes[0]->edgeTo(cube.nodes[1])->isOnBoundary());

  fixtures::VolumeMesh bare;
  bare.mesh = std::make_unique<Mesh>();
  Node<R3>* a = fixtures::addNode(*bare.mesh->nodes, R3{0, 0, 0}, 4);
  Node<R3>* b = fixtures::addNode(*bare.mesh->nodes, R3{1, 0, 0}, 4);
  // An edge with no cells around it is not on the boundary, and endNode follows the order given to
  // createEdge.
  Edge* lone = bare.mesh->createEdge(a, b);
  EXPECT_FALSE(lone->isOnBoundary());
  EXPECT_EQ(lone->endNode(0), a);
  EXPECT_EQ(lone->endNode(1), b);
}

}  // namespace

namespace {

// Each neighbour comes once, with a face and edge whose ends are the node and
// that neighbour: inside an open square's corner fan and at its rim.
TEST(ForEachNeighbourEdge, EachNeighbourOnceWithTheEdgeThatJoinsThem) {
  // Node 0 and node 2 each sit inside the fan of both triangles and meet three neighbours; node 1
  // is on the rim and meets only 0 and 2.
  fixtures::SurfaceMesh square = fixtures::openSquare();  // (0,1,2) and (0,2,3)
  const struct {
    int node;
    std::vector<int> neighbours;
  } cases[] = {{0, {1, 2, 3}}, {2, {0, 1, 3}}, {1, {0, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    const Node<R3>* n = square.nodes[c.node];
    std::vector<int> seen;
    // The callback receives a neighbour q and a face whose edge e joins n and q, in either
    // direction.
    fc_ring::forEachNeighbourEdge(n, [&](Node<R3>* q, Face<R3>* f, int e) {
      const Node<R3>* a = f->cornerNode(e);
      const Node<R3>* b = f->cornerNode((e + 1) % 3);
      EXPECT_TRUE((a == n && b == q) || (a == q && b == n));
      // The neighbour is recorded by its index in the fixture, then sorted, so the list matches
      // only if each neighbour came exactly once.
      seen.push_back(static_cast<int>(std::find(square.nodes.begin(), square.nodes.end(), q) - square.nodes.begin()));
    });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, c.neighbours);
  }
}

}  // namespace

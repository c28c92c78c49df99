#pragma once
// Ring links: the only adjacency record of the mesh. Every node and every
// volume edge heads a ring of the links of the elements that use it; walking
// the ring from hub.next lists those elements in the order they joined.

#include <cstdint>

#include <type_traits>

#include "core/de.h"
#include "core/math.h"
#include "core/tet_numbering.h"
#include "core/type_id.h"

class Edge;
class Cell;
template <class P> class Node;
template <class P> class Face;

// One link of a ring. A hub points to itself; a link in no ring has a null
// hub and points to itself both ways. Links live inside their owners.
struct circular_connector {
  std::uint8_t slot = 0;  // local position in the owner (corner, end, node or edge index)
  // The owner's type id, kept beside the slot (in what would be padding) so
  // that ring walks tell cells, edges and faces apart without visiting the
  // owner; 0 when the owner did not give it.
  std::uint8_t ownerType = 0;
  // For a hub: the links in its ring, kept by join and detach (in what
  // would be padding), so that a search answerable from either of two rings
  // walks the shorter one.
  std::uint32_t members = 0;
  DE* owner = nullptr;               // element holding the link; the node or edge itself for a hub
  circular_connector* hub = nullptr; // head of the ring this link is in; null while in no ring
  circular_connector* prev = this;
  circular_connector* next = this;

  circular_connector() = default;
  circular_connector(DE* owner, std::uint8_t slot, std::uint8_t ownerType = 0)
      : slot(slot), ownerType(ownerType), owner(owner) {}
  circular_connector(const circular_connector&) = delete;
  circular_connector& operator=(const circular_connector&) = delete;

  // Makes this link the head of an empty ring owned by the node or edge.
  void makeHub(DE* hubOwner, std::uint8_t hubOwnerType = 0);

  // Inserts the link just before target (in practice a hub), leaving any ring
  // it was in first; tells the owner of the new hub. Fails on a hub.
  bool join(circular_connector* target);

  // Takes the link out of its ring; with notify != 0 the owner hears of it
  // (after the link has left). Detaching a hub fails while it has members.
  void detach(std::uint8_t notify);

  bool ownerIs(const DE* object) const { return owner == object; }
  int ownerTypeId() const { return ownerType != 0 ? ownerType : owner ? owner->typeId() : 0; }
  bool isAttached() const { return hub != nullptr; }
  // For a hub: true while some element link is in its ring.
  bool hasMembers() const { return next != this; }
};

// Emergency unlinking for teardown: every member of the hub's ring is made
// unattached, without notifications, so nothing keeps pointing at the hub.
void unlinkRingMembers(circular_connector& hub);

// The node that owns the hub of the link's ring, or null when the link is
// unattached or the hub belongs to something else. Inline: every Cell::node
// and Edge::endNode goes through it. Type ids are unique per class and no
// class derives further, so the id test is as strict as a checked cast.
template <class P> inline Node<P>* nodeAtLink(const circular_connector& link) {
  constexpr int type = std::is_same_v<P, R3> ? IDT_R3_NODE : IDT_R2_NODE;
  const circular_connector* const hub = link.hub;
  if (!hub || hub->ownerTypeId() != type) return nullptr;
  return static_cast<Node<P>*>(hub->owner);
}
// The edge that owns the hub of the link's ring, or null. (A template only
// so that the cast waits for Edge to be complete.)
template <class E = Edge> inline E* edgeAtLink(const circular_connector& link) {
  const circular_connector* const hub = link.hub;
  if (!hub || hub->ownerTypeId() != IDT_EDGE) return nullptr;
  return static_cast<E*>(hub->owner);
}

// One side of a face edge: the edge of the given face; {null, 0} for none.
template <class P> struct FaceEdgeT {
  Face<P>* face = nullptr;
  std::uint8_t edge = 0;

  // The entry of the face's neighbour table at this edge: the face across and
  // its index of the shared edge; {null, 0} when there is none.
  FaceEdgeT opposite() const;
  // Makes x and y neighbours of each other; false when either is linked.
  static bool link(FaceEdgeT x, FaceEdgeT y);
  bool operator==(const FaceEdgeT&) const = default;
};
using FaceEdge = FaceEdgeT<R3>;
using FaceEdgeR2 = FaceEdgeT<R2>;

// One side of a cell face: the face of the given cell; {null, 0} for none.
struct CellFace {
  Cell* cell = nullptr;
  std::int32_t face = 0;

  // The neighbour entry of the cell at this face, {null, 0} on the boundary.
  CellFace opposite() const;
  // Makes x and y neighbours of each other; false when either is linked.
  static bool link(CellFace x, CellFace y);
  bool operator==(const CellFace&) const = default;
};

// The faces on the two sides of the edge a-b: side 0 holds the face in which
// the edge runs from a to b, side 1 the one in which it runs from b to a.
// Mode 0 reads both sides from the ring of a and throws on a second face for
// a side (non-manifold or inconsistently oriented edge); mode 1 stops at the
// first face found and takes the other side from its neighbour table.
template <class P> struct EdgeFacesT {
  Node<P>* a = nullptr;
  Node<P>* b = nullptr;
  FaceEdgeT<P> side[2];

  EdgeFacesT() = default;
  EdgeFacesT(Node<P>* a, Node<P>* b, int mode);
  bool hasFace() const { return side[0].face || side[1].face; }
  // The first side that holds a face, side 0 before side 1; {null, 0} when neither does.
  FaceEdgeT<P> firstSide() const { return side[0].face ? side[0] : side[1].face ? side[1] : FaceEdgeT<P>{}; }

  // Marks; core/mark.cpp. Sets or clears the bits in the edge word of the
  // first side that holds a face, and in its twin; false when neither does.
  bool setEdgeMark(std::uint64_t bits, bool set);
  // Clears MARK_RIDGE4QUAD on the edge a-b (both words); false when no face has it.
  static bool clearRidge4QuadOn(Node<P>* a, Node<P>* b);
};
using EdgeFaces = EdgeFacesT<R3>;
using EdgeFacesR2 = EdgeFacesT<R2>;

// The cells on the two sides of the triangle a, b, c of a volume mesh: side 0
// the cell whose face lists them in the cyclic order of its face row, side 1
// the cell that lists them the other way round. Modes as for EdgeFaces.
// Throws on a second cell for a side or on a cell that holds a node twice.
struct FaceCells {
  Node<R3>* a = nullptr;
  Node<R3>* b = nullptr;
  Node<R3>* c = nullptr;
  CellFace side[2];

  FaceCells() = default;
  FaceCells(Node<R3>* a, Node<R3>* b, Node<R3>* c, int mode);

  // Sets the bits in the face word of the first side that holds a cell, and
  // in its twin; false when neither does. core/mark.cpp.
  bool setFaceMark(std::uint64_t bits);

  // One step of the walk: the cell met through its node link at position ja
  // in the ring of a. When the cell also holds b and c (given by their hubs),
  // hit is the cell with its local face of the triangle and the answer is the
  // side it belongs to; -1 otherwise. Throws when the positions repeat.
  static int matchCell(Cell* cell, int ja, const circular_connector* hubB,
                       const circular_connector* hubC, CellFace& hit);
};

// Walks of a surface node's ring. They read only the ring and the faces'
// neighbour tables; use them where Node, Face (core/elements.h) are complete.
namespace fc_ring {

// Calls visit(face, corner) for each face in the node's ring, in ring order;
// corner is the node's corner in that face.
template <class P, class Visit> void forEachFace(const Node<P>* node, Visit&& visit) {
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
    if (link->ownerTypeId() == Face<P>::kTypeId) visit(static_cast<Face<P>*>(link->owner), static_cast<int>(link->slot));
}

// Calls visit(neighbour, face, edge) for each node joined to the node by a
// face edge, with the face and its edge index that join them: the corner
// after the node in every face (along the outgoing edge), and the corner
// before it only where the edge from that corner into the node is open.
// Every neighbour of a manifold surface comes once, also across the rim of
// an open one.
template <class P, class Visit> void forEachNeighbourEdge(const Node<P>* node, Visit&& visit) {
  forEachFace(node, [&](Face<P>* face, int corner) {
    visit(face->cornerNode((corner + 1) % 3), face, corner);
    const int in = (corner + 2) % 3;
    if (face->neighbours[in].face == nullptr) visit(face->cornerNode(in), face, in);
  });
}

// forEachNeighbourEdge, calling visit(neighbour) only.
template <class P, class Visit> void forEachNeighbour(const Node<P>* node, Visit&& visit) {
  forEachNeighbourEdge(node, [&](Node<P>* neighbour, Face<P>*, int) { visit(neighbour); });
}

}  // namespace fc_ring

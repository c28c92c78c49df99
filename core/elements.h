#pragma once
// The elements of a mesh: nodes, volume edges, wire edges, triangles and
// tetrahedra. Each lives in a slot of its pool and refers to the nodes (and a
// cell also to the edges) it stands on through ring links. Connecting and
// disconnecting them is fc_link (core/link.h); containers are core/mesh.h.
//
// Namespace de (checked casts, type names, the id registry, element helpers)
// spans core/de.h, elements.h, registry.h and type_id.h.

#include <concepts>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/cont_typed.h"
#include "core/de.h"
#include "core/element_hooks.h"
#include "core/math.h"
#include "core/rect.h"
#include "core/ring.h"
#include "core/type_id.h"
#include "surface/topology/tripole.h"

template <class P> class atom;
class supercell;
struct Sphere;  // geometry/geom_ex.h
struct QuadShapeLimits;  // geometry/quad_shape.h

// Named arguments of Node::moveTo, so that swapped flags can't pass silently.
enum class CheckVolumes : bool { no = false, yes = true };
enum class CheckMovable : bool { no = false, yes = true };

// Where a node lies on the caller's parametric surface; patch 0 = none.
struct ParametricPosition {
  std::int32_t patch = 0;
  double u = 0.0;
  double v = 0.0;
};

// The atoms lying on a face, in the order they were added. Holds one pointer
// while empty, so a million faces without atoms cost no more than that.
template <class A> class AtomList {
 public:
  AtomList() = default;
  AtomList(const AtomList&) = delete;
  AtomList& operator=(const AtomList&) = delete;
  ~AtomList() { delete items_; }

  bool empty() const { return items_ == nullptr || items_->empty(); }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  A* front() const { return items_->front(); }
  void push_back(A* a) {
    if (!items_) items_ = new std::vector<A*>;
    items_->push_back(a);
  }
  // Erases the atom; false when it is not on the list. The search runs from
  // the back, so that emptying a list last atom first stays linear.
  bool remove(A* a) {
    if (!items_) return false;
    for (auto it = items_->end(); it != items_->begin();) {
      --it;
      if (*it != a) continue;
      items_->erase(it);
      if (items_->empty()) {
        delete items_;
        items_ = nullptr;
      }
      return true;
    }
    return false;
  }
  A* const* begin() const { return items_ ? items_->data() : nullptr; }
  A* const* end() const { return items_ ? items_->data() + items_->size() : nullptr; }

 private:
  std::vector<A*>* items_ = nullptr;
};

template <class P> class Node final : public DE {
 public:
  static constexpr int kTypeId = std::same_as<P, R3> ? IDT_R3_NODE : IDT_R2_NODE;

  Node(const P& point, int kind);
  // Clears the twin and atom links on both sides, gives the slot back and
  // leaves the (empty) ring.
  ~Node() override;
  static void operator delete(void* slot) noexcept { de_pool::leaveTombstone(slot); }

  bool isElement() const override { return true; }
  // The ring changed: drop the cached topological flags (a kind-3 self-notify).
  void onRingChanged(circular_connector* hub) override;
  int typeId() const override { return kTypeId; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(kTypeId); }
  rect<R2> box2() override;
  rect<R3> box3() override;

  // The volume edge joining this node to other, or null; core/link.cpp.
  Edge* edgeTo(const Node* other) const
    requires std::same_as<P, R3>;

  // Node queries (core/node_queries.cpp) and moves (core/node_moves.cpp).
  // Surface node: every link of its ring; volume node: 0; otherwise its faces.
  int incidentFaceCount() const
    requires std::same_as<P, R3>;
  // A volume node with a cell around it that is open across a face holding it.
  bool computeOnBoundary() const
    requires std::same_as<P, R3>;
  // computeOnBoundary, cached until the ring changes (moves keep it).
  bool isOnBoundary()
    requires std::same_as<P, R3>;
  // A surface node with a face whose outgoing spoke is open; cached like isOnBoundary.
  bool touchesOpenEdge()
    requires std::same_as<P, R3>;
  // The cells around the node; 0 for a surface node (kind 2).
  int cellCount() const
    requires std::same_as<P, R3>;
  // A volume node strictly inside supercells: every cell around it belongs to
  // one and none of those supercells has it as a corner.
  bool isInsideSupercells() const
    requires std::same_as<P, R3>;
  // False when the node, an element around it, or the face edge or cell face
  // words at it carry MARK_FIXED, MARK_REQUIRED or MARK_GLOBAL_FIXED.
  bool isMovable() const
    requires std::same_as<P, R3>;
  // Moves the node and notifies it and its ring owners (kind 1). Refuses
  // (false, nothing changed) an immovable node when asked, and, for a volume
  // node when asked, a move that leaves a cell around it not strictly positive
  // or flat (the node in the plane of the cell's other three).
  bool moveTo(const R3& to, CheckVolumes checkVolumes, CheckMovable checkMovable)
    requires std::same_as<P, R3>;
  // A spoke of the node whose edge word in a face around it has one of the
  // bits: outgoing spokes, and incoming ones where they are open; core/mark.cpp.
  bool anyIncidentEdgeHasMark(std::uint64_t bits) const
    requires std::same_as<P, R3>;

  // Copies the frame (explicit directions deep-copied) into the node's own.
  void setTripole(const tripole<P>& other)
    requires std::same_as<P, R3>
  {
    frame.assign(other);
  }

  // The small fields come first, where they fill the tail of the DE part.
  std::uint8_t kind = 0;         // 1 wire node, 2 surface node, 4 volume node
  std::uint8_t cachedFlags = 0;  // bit 0 touches an open edge, bit 1 on the cell mesh boundary
  std::int32_t number = 0;       // index in the latest output numbering
  Node* twin = nullptr;          // corresponding node of a copy; mutual
  ::atom<P>* atom = nullptr;     // the atom sitting on this node; mutual
  circular_connector hub;        // head of the ring of the element links at this node
  tripole<P> frame;
  P point{};
  ParametricPosition paramPos;
};

// An edge of a volume mesh: two end links in the rings of its nodes, and a hub
// whose ring holds the edge links of the cells that use it.
class Edge final : public DE {
 public:
  static constexpr int kTypeId = IDT_EDGE;

  Edge();
  ~Edge() override;
  static void operator delete(void* slot) noexcept { de_pool::leaveTombstone(slot); }

  bool isElement() const override { return true; }
  // Nothing (the root's behaviour); spelled out so that ring code can call it
  // without the virtual dispatch.
  void onRingChanged(circular_connector*) override {}
  int typeId() const override { return kTypeId; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(kTypeId); }
  rect<R3> box3() override;

  // The node at end i (0 or 1), null while that end is unattached.
  Node<R3>* endNode(int i) const { return nodeAtLink<R3>(ends[i]); }
  // Distance between the two end nodes; both ends must be attached.
  double length() const;
  // True when a cell around the edge has no neighbour across one of its two
  // faces that hold the edge.
  bool isOnBoundary() const;
  // Squared distance between the end nodes; both ends must be attached.
  double squaredLength() const;
  // Sets kind from the first cell around the edge that has a supercell: the
  // relation of the two ends there (supercell::edgeKind), 3 when an end is no
  // corner of it, 0 when no cell around has a supercell; core/cell_topology.cpp.
  void classifyBySupercell();

  // Attaches the ends to a and b; false for a == b or an end already
  // attached. Fails for a null node or an edge that cells use. core/link.cpp.
  bool connect(Node<R3>* a, Node<R3>* b);
  // Detaches both ends, deleting nodes left free when asked. Fails while cells use it.
  void disconnect(bool deleteFreeNodes);
  // Detaches end i from its node (nothing is deleted); false when it is not
  // attached. Fails while cells use the edge. core/link.cpp.
  bool detachEnd(int i);
  // Attaches the free end i to the node; false when that end is attached or
  // the node is the other end's. Fails while cells use the edge.
  bool attachEnd(int i, Node<R3>* node);

  // First, where it fills the tail of the DE part.
  std::int32_t kind = 0;  // place within the supercells around it; 4 unclassified
  circular_connector ends[2]{{this, 0, kTypeId}, {this, 1, kTypeId}};
  circular_connector hub;
};

// A segment of a wire (a polyline of nodes of kind 1).
template <class P> class EdgeWire final : public DE {
 public:
  static constexpr int kTypeId = std::same_as<P, R3> ? IDT_R3_EDGEWIRE : IDT_R2_EDGEWIRE;

  EdgeWire();
  ~EdgeWire() override;
  static void operator delete(void* slot) noexcept { de_pool::leaveTombstone(slot); }

  bool isElement() const override { return true; }
  int typeId() const override { return kTypeId; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(kTypeId); }
  rect<R2> box2() override;
  rect<R3> box3() override;

  Node<P>* endNode(int i) const { return nodeAtLink<P>(ends[i]); }

  circular_connector ends[2]{{this, 0, kTypeId}, {this, 1, kTypeId}};
};

// A triangle. Edge i runs from corner i to corner (i + 1) mod 3.
template <class P> class Face final : public DE {
 public:
  static constexpr int kTypeId = std::same_as<P, R3> ? IDT_FACE : IDT_R2_CELL;

  Face();
  // Destroys the atoms on the face, splits its quad, disconnects it (deleting
  // nodes left free) and gives the slot back.
  ~Face() override;
  static void operator delete(void* slot) noexcept { de_pool::leaveTombstone(slot); }

  bool isElement() const override { return true; }
  // A corner left its ring with notification: re-derive the links of the two
  // edges at that corner.
  void onConnectorDetached(circular_connector* link, std::uint8_t notify) override;
  int typeId() const override { return kTypeId; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(kTypeId); }
  rect<R2> box2() override;
  rect<R3> box3() override;

  // The node at corner i, null while the corner is unattached.
  Node<P>* cornerNode(int i) const { return nodeAtLink<P>(corners[i]); }

  // Corner helpers; core/face_helpers.cpp.
  // The face across edge i, null for an open edge.
  Face* neighbour(int i) const { return neighbours[i].face; }
  // The corner 0..2 at which the face uses the node, or -1.
  int findCorner(const Node<P>* node) const;
  // The same; fails when the node is no corner.
  int cornerOf(const Node<P>* node) const;
  // The node at the corner after the node's; fails when the node is no corner.
  Node<P>* nextCornerNode(const Node<P>* node) const;
  // The node at corner i, or at corner (i + 1) mod 3 when next is true.
  Node<P>* cornerNodeOrNext(int i, bool next) const { return cornerNode(next ? (i + 1) % 3 : i); }
  // The point of the node at corner i; fails while the corner is unattached.
  P cornerPoint(int i) const;
  // The angle at corner i, radians.
  double cornerAngle(int i) const
    requires std::same_as<P, R3>;
  // The unit normal of the corner points in corner order; false when there is none.
  bool unitNormal(R3& normal) const
    requires std::same_as<P, R3>;
  // The mean of the three corner nodes' sizes (their frames' sizes); core/face_helpers.cpp.
  double meanNodeSize() const
    requires std::same_as<P, R3>;

  // Measures; geometry/element_measure.cpp.
  // Twice the area: the cross-product length of the corner points in corner
  // order. The unit normal and whether the triangle has one go to the
  // outputs that are given.
  double doubledArea(R3* normal = nullptr, bool* ok = nullptr) const
    requires std::same_as<P, R3>;
  // Length of edge i (0..2), corner i to corner (i + 1) mod 3. The index is
  // checked in debug builds only.
  double edgeLength(int i) const
    requires std::same_as<P, R3>;
  // The node at the corner before the node's; fails when the node is no corner.
  Node<P>* prevNode(const Node<P>* node) const
    requires std::same_as<P, R3>;

  // Edge words; core/mark.cpp. Sets or clears the bits in edge word i (and in
  // its twin across the edge when alsoTwin).
  void setEdgeMark(int i, std::uint64_t bits, bool set, bool alsoTwin);
  bool edgeHasMark(int i, std::uint64_t bits) const { return (edgeMarks[i] & bits) != 0; }

  // Quads; core/quad.cpp. Joins this triangle with the one across edge i
  // (the diagonal) into a quad; false when either is in a quad, the edge is
  // open or carries a mark that a quad must not cross, or the shape test of
  // the limits (when given) fails. Marks both triangles and the four outer
  // edges with MARK_QUAD and the extra bits.
  bool joinQuad(int i, const QuadShapeLimits* shapeLimits, std::uint64_t edgeBits, std::uint64_t faceBits)
    requires std::same_as<P, R3>;
  // The other triangle of the quad, or null.
  Face* quadPartner() const { return quadEdge >= 0 ? neighbours[quadEdge].face : nullptr; }

  // Neighbour links, core/link.cpp.
  // Clears the entry of edge i on both sides, ending a quad across it unless
  // either face is locked; false when there is no neighbour.
  bool unlinkEdge(int i);
  // ORs the mark words of edge i and of its twin into each other.
  void mergeEdgeMarksWithTwin(int i);
  // Detaches the corners and unlinks the neighbours; optionally deletes the
  // nodes left free. The planar form always deletes them.
  void disconnect(bool deleteFreeNodes)
    requires std::same_as<P, R3>;
  void disconnect()
    requires std::same_as<P, R2>;

  // Dissolves the face's quad, if any: both triangles unpaired, MARK_QUAD
  // cleared on them and on their outer edges not shared with another quad.
  void splitQuad();

  // Atom list upkeep; defined with the atoms. Both fail when the atom's
  // position does not name this face (removal also when it is not listed).
  void addAtom(::atom<P>* a);
  void removeAtom(::atom<P>* a);

  // The small fields come first, where they fill the tail of the DE part.
  std::int8_t quadEdge = -1;   // edge joining this triangle into a quad; -1 none
  std::uint16_t group = 0;     // 1-based into the surface's group table; 0 none
  std::uint16_t material = 0;  // 1-based into the surface's material table; 0 none
  circular_connector corners[3]{{this, 0, kTypeId}, {this, 1, kTypeId}, {this, 2, kTypeId}};
  FaceEdgeT<P> neighbours[3];
  std::uint64_t edgeMarks[3] = {0, 0, 0};
  AtomList<::atom<P>> atoms;
};

// A tetrahedron, stored positively oriented; local numbering in fc_tet.
class Cell final : public DE {
 public:
  static constexpr int kTypeId = IDT_R3_CELL;

  Cell();
  // Dissolves and frees its supercell, disconnects it (deleting edges, then
  // nodes, left free) and gives the slot back.
  ~Cell() override;
  static void operator delete(void* slot) noexcept { de_pool::leaveTombstone(slot); }

  bool isElement() const override { return true; }
  int typeId() const override { return kTypeId; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(kTypeId); }
  // The cached box of the four corners; undefined while a corner is unattached.
  rect<R3> box3() override;

  Node<R3>* node(int i) const { return nodeAtLink<R3>(nodeLinks[i]); }
  Edge* edge(int e) const { return edgeAtLink(edgeLinks[e]); }
  // The local index 0..3 of the node; fails when it is no corner.
  int cornerOf(const Node<R3>* n) const;
  // The unit normal of face f, corners in the order of its face row (outward);
  // false when there is none. core/cell_topology.cpp.
  bool faceNormal(int f, R3& normal) const;
  // The position 0..2 of the edge among the edges of face f; fails when absent.
  int edgeSlotInFace(const Edge* e, int f) const;
  // Local node at the position 0..3 of face f of an element of the supercell
  // kind (0 tet, 1 hex, 2 prism, 3 pyramid); -1 for an empty position or
  // another kind. Outward face rows, as for the tetrahedron.
  static int localTopology(int kind, int f, int position);
  // Cosine of the smallest dihedral angle (1/3 regular, 1 flat); geometry/cell_measure.cpp.
  double minDihedralCosine() const;
  // Six times the signed volume (the orientation determinant of nodes 0..3):
  // positive for a cell whose faces point outward; geometry/cell_measure.cpp.
  double volume6() const;
  // The sphere through the four corners, computed on first use and kept
  // (centre, sphereR2) until a corner moves; geometry/geom_ex.cpp.
  Sphere circumsphere();

  // Face words; core/mark.cpp. Sets or clears the bits in face word f (and in
  // its twin in the cell across when alsoTwin).
  void setFaceMark(int f, std::uint64_t bits, bool set, bool alsoTwin);
  // The same on all four faces and their twins.
  void setMarkOnFaces(std::uint64_t bits, bool set);

  // Connection, core/link.cpp.
  // Attaches the cell to the four nodes as its local nodes 0..3, finds or
  // creates its six edges and links it to the cells across its faces. False,
  // with nothing changed, for repeated nodes or when a cell with one of these
  // faces in the same orientation exists.
  bool connect(Node<R3>* const nodes[4]);
  // Dissolves the supercell, detaches nodes and edges, unlinks neighbours;
  // then deletes the edges and the nodes left free, when asked.
  void disconnect(bool deleteFreeNodes, bool deleteFreeEdges);
  // Clears the neighbour entry of face f on both cells; false when empty.
  bool unlinkFace(int f);
  // The local edge j (0..2) at local node k: node 0 (e0, e1, e2), node 1
  // (e0, e4, e3), node 2 (e1, e3, e5), node 3 (e2, e5, e4).
  static int edgeAtNode(int k, int j) { return fc_tet::nodeEdge[k][j]; }
  // Takes the cell off its local node k: its supercell is dissolved, the node
  // link and the three edge links at k are released, the three faces at k
  // unlinked; the edges left without cells and without MARK_AUTODELETE_LOCK
  // are deleted. Fails for a slot that is not attached. core/link.cpp.
  void detachNode(int k);
  // Puts the node into the free slot k: finds or creates the three edges at
  // the slot, links the three faces at it with the cells found on their other
  // side and merges the face words both ways. False, nothing changed, when
  // one of those faces already has cells on both sides (or one the same way
  // round). Fails for an occupied slot or a node already in the cell.
  bool attachNode(int k, Node<R3>* node);

  std::uint64_t faceMarks[4] = {0, 0, 0, 0};
  circular_connector nodeLinks[4]{{this, 0, kTypeId}, {this, 1, kTypeId}, {this, 2, kTypeId}, {this, 3, kTypeId}};
  circular_connector edgeLinks[6]{{this, 0, kTypeId}, {this, 1, kTypeId}, {this, 2, kTypeId},
                                   {this, 3, kTypeId}, {this, 4, kTypeId}, {this, 5, kTypeId}};
  CellFace neighbours[4];
  R3 centre{};            // circumsphere centre, current while state bit 0x02 is set
  double sphereR2 = 0.0;  // its squared radius, same validity
  rect<R3> box;           // current while state bit 0x04 is set; moves and disconnecting clear it
  ::supercell* supercell = nullptr;
};

namespace de {
// Whether two (group, material) pairs differ in either member.
inline bool pair16Differ(std::pair<std::uint16_t, std::uint16_t> a,
                         std::pair<std::uint16_t, std::uint16_t> b) {
  return a.first != b.first || a.second != b.second;
}
}  // namespace de

extern template class Node<R3>;
extern template class Node<R2>;
extern template class EdgeWire<R3>;
extern template class EdgeWire<R2>;
extern template class Face<R3>;
extern template class Face<R2>;
extern template class ContTyped<Node<R3>>;
extern template class ContTyped<Node<R2>>;
extern template class ContTyped<Face<R3>>;
extern template class ContTyped<Face<R2>>;
extern template class ContTyped<EdgeWire<R3>>;
extern template class ContTyped<EdgeWire<R2>>;
extern template class ContTyped<Edge>;
extern template class ContTyped<Cell>;

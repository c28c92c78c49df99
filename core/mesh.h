#pragma once
// The mesh containers: a surface mesh Facet<R3> (and its planar form
// Facet<R2>), a volume mesh Mesh and a wire Wire<R3|R2>. Each owns one pool
// per element type, created in field order, and destroys them last-created
// first: faces before nodes, cells before edges before nodes.

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/cont_typed.h"
#include "core/de.h"
#include "core/elements.h"
#include "core/grid_base.h"
#include "core/type_id.h"

// The naming tables of a surface, filled and read by the .obj file code.
struct FacetAux {
  FacetAux() {
    groups.reserve(100);
    materials.reserve(100);
  }

  // Entry g - 1 names group g of a face: (object name, group name).
  std::vector<std::pair<std::string, std::string>> groups;
  std::map<std::pair<std::string, std::string>, std::uint16_t> groupIndex;
  // Entry m - 1 names material m of a face.
  std::vector<std::string> materials;
  std::map<std::string, std::uint16_t> materialIndex;
  std::list<std::string> materialLibraries;
};

// A triangle surface mesh.
template <class P> class Facet final : public DE {
 public:
  static constexpr int kTypeId = std::same_as<P, R3> ? IDT_FACET : IDT_R2_MESH;

  Facet();
  // Destroys an attached grid first, so that no event of the teardown reaches it.
  ~Facet() override;

  de_list* children() const override { return cont.list; }
  int openChildren() override { return cont.openList(); }
  int releaseChildren() override { return cont.releaseList(); }
  int typeId() const override { return kTypeId; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(kTypeId); }
  rect<R2> box2() override { return cont.childrenBox2(); }
  rect<R3> box3() override { return cont.childrenBox3(); }
  // Hands moves and insertions to the grid; forwards nothing further up.
  void notify(const DEEvent& event, int depth) override;

  // A new face on three nodes of this facet, linked to its neighbours; null
  // when a face already runs along one of its edges in the same direction,
  // when the nodes are not distinct, or when no slot can be had. Fails for a
  // node of another container.
  Face<P>* addFace(Node<P>* a, Node<P>* b, Node<P>* c);

  // True when an edge word of a face has one of the bits; core/mark.cpp.
  bool anyFaceEdgeHasMark(std::uint64_t bits) const;

  de_cont cont;
  ContTyped<Node<P>>* nodes = nullptr;
  ContTyped<Face<P>>* faces = nullptr;
  GridBase* grid = nullptr;  // owned; attached by the volume mesher
  FacetAux aux;
};

// A tetrahedral volume mesh.
class Mesh final : public DE {
 public:
  static constexpr int kTypeId = IDT_R3_MESH;

  Mesh();
  // Destroys the attached grids first, then cells, edges and nodes.
  ~Mesh() override;

  de_list* children() const override { return cont.list; }
  int openChildren() override { return cont.openList(); }
  int releaseChildren() override { return cont.releaseList(); }
  int typeId() const override { return kTypeId; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(kTypeId); }
  rect<R2> box2() override { return cont.childrenBox2(); }
  rect<R3> box3() override { return cont.childrenBox3(); }
  // Hands moves and insertions to the spatial hash; forwards nothing further up.
  void notify(const DEEvent& event, int depth) override;

  // A new edge between two nodes of this mesh that no edge joins yet. Fails
  // otherwise, and when no slot can be had.
  Edge* createEdge(Node<R3>* a, Node<R3>* b);
  // A new cell on four nodes of this mesh as its local nodes 0..3, connected
  // to its edges (created where missing) and neighbours. Null when
  // checkVolume is set and the cell is not positively oriented, when the nodes
  // are not distinct, when a cell with one of its faces in the same
  // orientation exists, or when no slot can be had. Fails for a node of
  // another container.
  Cell* createCell(Node<R3>* n0, Node<R3>* n1, Node<R3>* n2, Node<R3>* n3, bool checkVolume);

  // createCell for a caller that already knows what createCell finds by
  // walking the rings of the nodes: edges[e] is the edge of local edge e, or
  // null when none joins its nodes yet (it is then created, in the order of
  // e, and stored back); across[l] is the cell face on the other side of
  // local face l, or {null, 0}. Leaves the same state as createCell (rings
  // in the same join order, the same edges and ids, face links and merged
  // face words); the caller answers for the knowledge. Null when checkVolume
  // is set and the cell is not positively oriented, or when no slot can be
  // had.
  Cell* createCellKnown(Node<R3>* const nodes[4], Edge* edges[6], const CellFace across[4], bool checkVolume);

  // True when some cell has a face mark word sharing a bit with the mask.
  bool anyCellFaceHasMark(std::uint64_t mask) const;

  de_cont cont;
  ContTyped<Node<R3>>* nodes = nullptr;
  ContTyped<Edge>* edges = nullptr;
  ContTyped<Cell>* cells = nullptr;
  GridBase* grid = nullptr;         // owned spatial hash, notified of insertions and moves
  GridBase* tripoleGrid = nullptr;  // owned frame grid of the volume mesher, not notified

 private:
  friend class Cell;
  // createEdge; checkExisting false is for Cell::connect, which has just
  // walked a's ring and found no edge to b, so the walk is not repeated.
  Edge* addEdge(Node<R3>* a, Node<R3>* b, bool checkExisting);
};

// A set of polylines of nodes of kind 1.
template <class P> class Wire final : public DE {
 public:
  static constexpr int kTypeId = std::same_as<P, R3> ? IDT_R3_WIRE : IDT_R2_WIRE;

  Wire();
  ~Wire() override;

  de_list* children() const override { return cont.list; }
  int openChildren() override { return cont.openList(); }
  int releaseChildren() override { return cont.releaseList(); }
  int typeId() const override { return kTypeId; }
  std::uint32_t typeMask() const override { return de::typeMaskOf(kTypeId); }
  rect<R2> box2() override { return cont.childrenBox2(); }
  rect<R3> box3() override { return cont.childrenBox3(); }

  de_cont cont;
  ContTyped<Node<P>>* nodes = nullptr;
  ContTyped<EdgeWire<P>>* edgeWires = nullptr;
};

extern template class Facet<R3>;
extern template class Facet<R2>;
extern template class Wire<R3>;
extern template class Wire<R2>;

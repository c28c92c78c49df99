#pragma once
// Making the edges of a closed surface edges of the tetrahedral mesh built on
// its nodes. A surface edge stands for a chain of mesh edges: from the mesh
// twin of its start corner through the nodes of the atoms lying on it, in
// order of distance from the start, to the twin of its end corner. Each link
// is restored by a walk of local flips that always starts at one end of the
// missing edge and removes the first element the straight segment meets when
// it leaves that end.
//
//   int were = 0, restored = 0, missing = 0;
//   fc_mesh3::restoreFacetEdgesInMesh(surface, MARK_LOCAL1, MARK_FIXED | MARK_REQUIRED, false, false, true, 1,
//                                     &were, &restored, &missing);

#include <cstdint>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "surface/topology/atom.h"
#include "surface/topology/meshposition.h"
#include "volume/tet/tpl3_flips.h"

namespace fc_mesh3 {

// The dihedral cosine bound of edge restoration, cos(0.01 degree): the
// kernel's bound of a flat cell.
inline constexpr double kEdgeRestoreBound = fc_tpl3::kFlatCellCosine;

// The least shape (fc_mesh_quality::tetShape) asked of the cells that a
// Steiner point, or a surface point of a later pass, makes when it goes in.
inline constexpr double kRestorationMinShape = 0.0001;

// Where a segment from start (a node, an edge, a cell face or inside a cell,
// as a volume position) towards target first meets the faces around the
// start: 1 when it leaves through a face, an edge or a node (contact
// describes it), 2 when target lies within (contact says where), 0 when no
// face is met.
int firstSegmentContact(const meshposition& start, const R3& target, meshposition* contact);

// The same question for face k of one cell; -1 for no contact.
int segmentContactInCell(const meshposition& start, const R3& target, Cell* cell, int k, meshposition* contact);

// Logs and throws when a chain has a surface corner without mesh twin or an
// atom without node; the message names the caller.
void requireChainNodes(const std::vector<Node<R3>*>& chain, const char* caller);

// The chain of edge k of the face: the twin of corner k, the nodes of the
// edge's atoms by distance, the twin of corner k + 1. A missing node is
// left null. atoms receives the atoms used (the edge's atom order).
void facetEdgeChain(Face<R3>* face, int k, std::vector<atom<R3>*>& atoms, std::vector<Node<R3>*>& chain);

// The edges of a facet that lack a face-edge mark, in the order of a walk
// over its faces (container order, edges 0 to 2), each with the face that
// handles it (the one with the larger id, or its only face). The constrained
// passes go over the missing edges again after every Steiner point; the list
// spares each of those a walk over the whole surface, which on a part that
// needs thousands of Steiner points cost more than the restoration. An edge
// leaves the list once it has the mark. The faces must stay those of the
// facet; a mark taken away again (unmarkAroundNode) brings the list back to
// a whole walk.
class UnmarkedSurfaceEdges {
 public:
  struct Item {
    Face<R3>* face;
    int edge;
  };
  explicit UnmarkedSurfaceEdges(std::uint64_t faceEdgeMark) : mark_(faceEdgeMark) {}
  std::uint64_t mark() const { return mark_; }
  // The edges of the facet without the mark, in walk order.
  const std::vector<Item>& refresh(Facet<R3>& facet);

 private:
  std::uint64_t mark_;
  std::vector<Item> items_;
  const Facet<R3>* facet_ = nullptr;
  std::size_t faces_ = 0;
  std::uint64_t unmarkings_ = 0;
};

// Edges of the facet whose face-edge word lacks faceEdgeMark are restored
// link by link (a shared edge once, by the face with the larger id); links
// found or restored get meshEdgeMark (and MARK_STEINER_IN_EDGE, for a chain
// through atoms); a complete chain sets faceEdgeMark on both sides. Counts
// the links that were there unmarked, that were restored and that are still
// missing; an interrupted call writes no counters. With a list of the edges
// without faceEdgeMark, its edges are those gone over.
void restoreFacetEdgesInMesh(Facet<R3>* facet, std::uint64_t faceEdgeMark, std::uint64_t meshEdgeMark, bool testOnly,
                             bool improveBefore, bool improveAfter, int pass, int* were, int* restored,
                             int* notRestored, UnmarkedSurfaceEdges* unmarked = nullptr);

// The report of one pass of restoreFacetEdgesInMesh at message_level 1 and
// above: its number, the seconds since startMs (requestClockMs) and its
// counts.
void reportEdgePass(int pass, int startMs, int were, int restored, int notRestored);

// What tells whether a mesh may have changed: every flip, cavity or collapse
// creates an element (a new id) or changes how many there are. Two equal
// states of a mesh mean that nothing was done to its cells in between.
struct MeshState {
  std::uint64_t lastId = 0;  // the process's last id
  std::size_t nodes = 0, edges = 0, cells = 0;
  static MeshState of(const Mesh& mesh);
  bool operator==(const MeshState&) const = default;
};

// The edges of the facet without faceEdgeMark, in walk order: from the list
// when one is given for that mark, else by a walk over the faces. out is
// cleared first.
void unmarkedSurfaceEdges(Facet<R3>& facet, std::uint64_t faceEdgeMark, UnmarkedSurfaceEdges* unmarked,
                          std::vector<UnmarkedSurfaceEdges::Item>& out);

// Whether every link of the chain of edge k of the face is a mesh edge.
bool isFacetEdgeRestored(Face<R3>* face, int k);

}  // namespace fc_mesh3

namespace fc_tpl3 {

// Restores the mesh edge a-b by local flips; the edge, or null (test-only
// mode when missing, no valid operation at either end, or the walk gave up
// after 1000 operations). restored (when given) receives 1 exactly when the
// edge was missing on entry and exists on return.
Edge* restoreEdge_V1(Node<R3>* a, Node<R3>* b, const double* bound, bool testOnly, bool improveBefore,
                     bool improveAfter, std::uint8_t* restored);

}  // namespace fc_tpl3

namespace fc_mesh {

// The atoms on edge k of the face (and on the same edge of the face across),
// ordered by distance from corner k; equal distances keep the face's atoms
// first, each face's in list order. out is cleared first.
void edgeAtomsByDistance(Face<R3>* face, int k, std::vector<atom<R3>*>& out);

}  // namespace fc_mesh

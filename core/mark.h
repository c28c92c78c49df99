#pragma once
// Mark operations: setting, clearing, counting and testing mark bits over
// containers, around a node and on single words, the feature-angle test, the
// marking of edges that quads must not cross, and the flood fill that splits
// the cells of a volume mesh into clouds bounded by marked faces.
//
// Member operations that belong here (declared with their classes):
// DE::anyChildHasMark, DE::clearMarkOnChildren, Face::setEdgeMark,
// Cell::setFaceMark, Cell::setMarkOnFaces, EdgeFaces::setEdgeMark,
// EdgeFaces::clearRidge4QuadOn, FaceCells::setFaceMark,
// Facet::anyFaceEdgeHasMark, Node::anyIncidentEdgeHasMark.
//
// A shared edge or face that an operation meets from both sides is handled at
// the element whose id is not smaller than its neighbour's (or that has none).
// Around a node at corner k of a face: edge k is the outgoing spoke, edge
// (k + 2) mod 3 the incoming spoke and edge (k + 1) mod 3 the opposite edge.
//
// The bits and their names are in core/mark_bits.h.

#include <cstdint>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"

namespace fc_mark {

// Applies the action to edge word i of the face, and to its twin when alsoTwin.
void applyToFaceEdge(Face<R3>* face, int i, const MarkAction& action, bool alsoTwin);

// True when the surface turns by at least angle (radians) across edge i:
// always for angle <= 0, never for angle > pi, always for an open edge, never
// when a normal can't be formed.
bool isFeatureEdge(const Face<R3>* face, int i, double angle);

// ---- Container passes

// Applies the action to the children matching the filter; their number.
int markChildren(DE* container, const MarkFilter& filter, const MarkAction& action);
// The number of children matching the filter.
int countChildren(const DE* container, const MarkFilter& filter);
// Sets or clears the bits in every edge word of the facet.
void markAllFaceEdges(Facet<R3>& facet, std::uint64_t bits, bool set);
// Applies the action to every edge word matching the filter and to its twin;
// the number of words that matched when visited.
int markFaceEdges(Facet<R3>& facet, const MarkFilter& filter, const MarkAction& action);
// Edges carrying MARK_REQUIRED, a shared edge once.
int countRequiredEdges(const Facet<R3>& facet);
// Sets MARK_RIDGE4QUAD on the linked edges that are feature edges for the
// angle and clears it on the others; a quad's triangle or a MARK_RIDGE edge
// clears it. Open edges are left alone. The number of edges marked.
int markRidge4QuadEdges(Facet<R3>& facet, double angle);
// Applies the action to every cell around each node matching the filter;
// the number of applications (a cell at two such nodes counts twice).
int markCellsAroundMarkedNodes(Mesh& mesh, const MarkFilter& filter, const MarkAction& action);
// For the cells whose smallest-dihedral-angle cosine exceeds limit, applies
// the action to their nodes that are neither on the boundary nor already in
// its target state; the number of nodes changed. cellCount (when given)
// receives the number of such cells.
int markNodesOfCellsAbove(Mesh& mesh, double limit, const MarkAction& action, int* cellCount);
// Applies the action to the edge neighbours of the nodes matching the filter
// (not to matching ones); the number of nodes changed. When action equals
// filter, one layer exactly: the new nodes are first marked MARK_MESH1, which
// stays on them for the caller to clear.
int spreadNodeMarkOverEdges(Mesh& mesh, const MarkFilter& filter, const MarkAction& action);
// Sets MARK_TO_DELETE on every cell around each boundary node; the number of
// applications.
int markCellsAroundBoundaryNodes(Mesh& mesh);
// Applies the action to the boundary nodes not already in its target state;
// their number.
int markBoundaryNodes(Mesh& mesh, const MarkAction& action);
// Splits the cells into clouds: starting from the cells that carry
// MARK_TO_DELETE, crossing a face whose word has a bit of faceMask flips the
// mark, crossing any other face keeps it. The number of cells marked among
// the seeds and the cells reached; -1, with an alert, when the barrier does
// not close (a cell reached both across it and around it). Cells no seed
// reaches keep their marks.
int markCellsCloudsBoundedByMarkedFaces(Mesh& mesh, std::uint64_t faceMask);

// ---- Around a node

// Applies the action to every cell around the node; their number.
int markCellsAroundNode(Node<R3>* node, const MarkAction& action);
// Applies the action to every volume edge at the node; their number.
int markEdgesAroundNode(Node<R3>* node, const MarkAction& action);
// Clears MARK_MESH1, MARK_MESH2 and MARK_MESH3 on the volume edges at the node.
int clearMeshMarksOnEdgesAroundNode(Node<R3>* node);
// Applies the action to every spoke's edge word (and twin) around the node,
// each spoke once; the number of words.
int markFaceEdgesAroundNode(Node<R3>* node, const MarkAction& action);
// Applies the action to the far end of every volume edge at the node, then to
// the node; the number of far ends.
int markNodeAndEdgeNeighbours(Node<R3>* node, const MarkAction& action);
// Sets or clears the bits on the three faces at the node of every cell around
// it (word and twin, a shared face once); the number of faces.
int markCellFacesAroundNode(Node<R3>* node, std::uint64_t bits, bool set);
// Applies the action to every face around the node whose word has none of
// skipBits (0 skips nothing); their number.
int markFacesAroundNode(Node<R3>* node, const MarkAction& action, std::uint64_t skipBits);
// True when a face around the node carries MARK_LOCAL1 (the current region
// of fc_mesh_search2::markNextFaceRegion). Fails for a null node.
bool nodeTouchesMarkedFace(const Node<R3>* node);
// markRidge4QuadEdges for the linked edges of the faces around the node: each
// opposite edge, and each spoke once.
int markRidge4QuadAroundNode(Node<R3>* node, double angle);
// Applies the action to every neighbour of the surface node (the nodes
// fc_ring::forEachNeighbour visits) that carries neither MARK_REQUIRED nor
// MARK_RIDGE; the number of nodes whose word changed.
int markNeighbourNodes(Node<R3>* node, const MarkAction& action);

}  // namespace fc_mark

#pragma once
// Atom triangulation: the atoms sown on a surface become the nodes of a new
// triangulation of it. Every atom is inserted as a node (a face split, an
// edge split, or the existing node it sits on), then the nodes of the old
// triangulation that received no atom are flipped down and collapsed into a
// neighbour. The surface is meshed in place; a clone of it taken before
// (every node and atom twinned with its copy) keeps the input surface, and
// at the end every node is bound to an atom of that clone.
//
//   std::vector<fc_mesh::AtomLinkEdge> links;
//   const int left = fc_mesh::triangulateAtoms(surface, &links, traceLevel, tracePath);

#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"

namespace fc_mesh {

// An atom link whose two atoms both became nodes: first the node with the
// larger id. marked is false when written here; the tri-to-quad conversion
// sets it once the edge first-second exists and carries MARK_DIRECTIVE_EDGE.
struct AtomLinkEdge {
  Node<R3>* first = nullptr;
  Node<R3>* second = nullptr;
  bool marked = false;
};

// The stage: inserts the facet's atoms, removes the nodes that got none,
// with full-surface flip sweeps (node normals) after each half (once one of
// them stops at its bound on the crossing guard's work without settling, the
// later ones of the stage are left out), rebuilds the
// node marks MARK_REQUIRED and MARK_RIDGE from the edge words and clears the
// twin links of the nodes. links (when given) is refilled with the atom
// links. Trace files "06.1" at any trace level, "06.2" to "06.4" above 1
// (an empty path writes none). The number of atoms not inserted plus the
// number of old nodes not removed; an interrupt returns the count of the
// half just finished and leaves the rest undone.
int triangulateAtoms(Facet<R3>& facet, std::vector<AtomLinkEdge>* links, int traceLevel,
                     const std::string& tracePath);

// Inserts every atom of the facet as a node: vertex and edge atoms first (an
// edge atom exactly at an end of its edge counts as a vertex atom), then the
// face atoms of each face by a split found among the faces that replaced it,
// then the edge atoms edge by edge in the order along the edge. Each
// inserted atom's node gets MARK_FIXED, the atom's frame unless it has a
// full frame of its own, and the atom's twin (its copy in the clone) as its
// atom; links (when given) is refilled with the links between inserted
// atoms. The facet's atoms are consumed, also on an interrupt or a failure.
// The number of atoms not inserted.
int insertAtoms(Facet<R3>& facet, std::vector<AtomLinkEdge>* links);

// Removes the nodes matching the filter by flips that lower their valence
// and collapses into a neighbour (along MARK_REQUIRED edges when the node
// has any). A matching node left over is bound to a new atom of the clone
// at its twin. The collapse passes stop, with the alert "removeNonAtomNodes
// stopped after N node visits ...", once they have visited
// collapseVisitFactor times the nodes N there were at the start times
// (sqrt(N) + 32), and 1024 more; the nodes left are bound like any other.
// The number of matching nodes left; on an interrupt that number at once,
// nothing bound.
int removeNonAtomNodes(Facet<R3>& facet, const MarkFilter& filter);

// The bound on the visits of the collapse passes of removeNonAtomNodes, for
// N nodes, is this factor times N (sqrt(N) + 32): each pass visits every
// node and passes repeat while one removes a node, a pass for each link of
// a chain of removals that runs against the walk; such chains run along
// rows of nodes, about sqrt(N) long, while passes that remove a node or two
// each of every row would grow with the square of the nodes.
inline constexpr double kCollapseVisitFactor = 2.0;
// Test seam: the factor removeNonAtomNodes applies (kCollapseVisitFactor
// unless a test changes it).
extern double collapseVisitFactor;

// Gives the mask to every node that has none of its bits and an edge whose
// word has one (the edges of fc_ring::forEachNeighbourEdge); the number marked.
int markNodesOnMarkedEdges(Facet<R3>& facet, std::uint64_t mask);

// The mean of the face's three corner points.
R3 faceCentroid(const Face<R3>& face);

}  // namespace fc_mesh

#pragma once
// Steiner points on surface edges and their removal. When flips can't
// restore a surface edge, one missing link is split by a new atom on the
// surface edge, inserted into the mesh as a node: the link of the longest
// surface edge first, at the crossing farthest from both link ends. Once the
// boundary stands, Steiner nodes are collapsed onto a neighbour along the
// mesh boundary where the cells allow it; the rest stay and are counted.
//
//   fc_mesh3::SteinerInsertion s;
//   fc_mesh3::insertSteinerPointsInEdges(surface, mesh, fc_mesh3::SteinerMarks{}, s);
//   int atEdges = 0, atFaces = 0;
//   fc_mesh3::removeSteinerNodes(mesh, &atEdges, &atFaces);

#include <cstdint>
#include <memory>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"

namespace fc_mesh3 {

class UnmarkedSurfaceEdges;

// The masks of Steiner insertion: the new node's mark, the face-edge and
// mesh-edge marks of a restored surface edge, and the four masks cleared
// around a node inserted without constraint.
struct SteinerMarks {
  std::uint64_t node = MARK_FIXED | MARK_REQUIRED;
  std::uint64_t faceEdge = MARK_LOCAL1;
  std::uint64_t meshEdge = MARK_FIXED | MARK_REQUIRED;
  std::uint64_t invalidateFaceEdge = MARK_LOCAL1;
  std::uint64_t invalidateEdge = MARK_FIXED | MARK_REQUIRED;
  std::uint64_t invalidateFace = MARK_LOCAL1;
  std::uint64_t invalidateCellFace = MARK_REQUIRED;
};

// What one call of insertSteinerPointsInEdges did.
struct SteinerInsertion {
  bool needEdges = false;  // a node was inserted: edges must be restored again
  int atoms = 0;           // atoms created on the surface
  int delayed = 0;         // candidates left for a later call
  int inserted = 0;        // nodes inserted into the mesh
  int notInserted = 0;     // atoms the mesh refused
};

// The split points of missing links, kept from one call of
// insertSteinerPointsInEdges to the next on the same mesh. An entry holds the
// cells along the link that its search kept and is taken again only while
// all of them live: a link whose surroundings no flip or insertion touched
// has the same crossings. Valid only while nodes keep their places between
// calls (flips and the calls' own insertions); anything else must start a
// fresh cache.
class SteinerLinkCache {
 public:
  SteinerLinkCache();
  ~SteinerLinkCache();
  SteinerLinkCache(const SteinerLinkCache&) = delete;
  SteinerLinkCache& operator=(const SteinerLinkCache&) = delete;

  struct Impl;
  std::unique_ptr<Impl> impl;
};

// Restores what links it can on the surface edges lacking marks.faceEdge and
// splits the missing link with the largest key (R + 2) x L by one new atom
// and mesh node. With a cache, the split points of links whose surroundings
// stand unchanged since the last call are not computed again; with a list
// of the edges lacking marks.faceEdge, its edges are those gone over. With
// linksTried, the caller has tried every link of those edges by
// fc_tpl3::restoreEdge_V1 (the bound of edge restoration, sweeps after a
// success) on the mesh as it stands, and each failed without changing it:
// the links missing are not tried again. Always true.
bool insertSteinerPointsInEdges(Facet<R3>* facet, Mesh* mesh, const SteinerMarks& marks, SteinerInsertion& out,
                                SteinerLinkCache* cache = nullptr, UnmarkedSurfaceEdges* unmarked = nullptr,
                                bool linksTried = false);

// Collapses Steiner nodes onto neighbours along the mesh boundary in three
// sweeps; the number left, split by kind into the outputs given.
int removeSteinerNodes(Mesh* mesh, int* atEdgeLeft, int* atFaceLeft);

}  // namespace fc_mesh3

namespace fc_tpl3 {

// Merges node b into node a along their edge; the merged node stands at
// (1 - d) a + d b (d clamped to [0, 1]). Refused, the mesh unchanged, for
// nodes that are not volume nodes, a missing edge, an interior edge between
// two boundary nodes, a cell that would not stay strictly positive or would
// turn flat (its moved corner in the plane of the other three), and on
// the boundary when a and b share more neighbours than the edge has cells
// plus one.
bool collapseEdge(Node<R3>* a, Node<R3>* b, double d);

}  // namespace fc_tpl3

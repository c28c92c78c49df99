#pragma once
// Removal of nearly flat cells from a finished tetrahedral mesh.
//
// A surface sliver lies on the boundary with two open faces that meet at 172
// degrees or more across their shared edge, the opposite edge as flat: it is
// deleted, and the boundary passes over its two other faces instead. When the
// mesh was built on a surface (its boundary nodes twinned with surface
// nodes), the two surface triangles on the open faces turn onto the other
// two faces with it, so that the boundary stays on the surface; a sliver
// whose triangles cannot turn (not exactly two surface triangles, a Steiner
// corner, a kept edge such as a ridge between them) stays. A flat cell on
// two open faces goes the same way, whatever its angles.
// An internal sliver is an interior cell with one or two flat edges (155
// degrees or more, a pair of opposite edges at most) and no angle between 45
// and 135 degrees: a node inserted at its centroid, or else at the middle of
// one of its two opposite long edges, replaces it by better cells. The
// insertion is refused where it would make a cell flatter than 0.01 degree
// without improving on the cells it replaces (a sliver in a solid thinner
// than the cells would only give way to flatter ones), unless the sliver is
// itself that flat: then the sweep after the insertion has its chance.
//
// Internal slivers need the mesh's spatial hash and open forwarding, as any
// point insertion does.
//
//   const int removed = fc_tpl3::removeSlivers(mesh, method == 2);

#include "core/elements.h"
#include "core/mesh.h"

namespace fc_tpl3 {

// The internal slivers first, when internalAllowed (the pure tetrahedral
// method) and the configuration key remove_internal_slivers is non-zero;
// then the surface slivers. The number of slivers removed.
int removeSlivers(Mesh* mesh, bool internalAllowed);

// Deletes the surface slivers found in one walk over the cells (the edges
// and nodes they leave unused go with them), each checked again when its
// turn comes and, on a surface, with its triangles turned; their number.
int removeSurfaceSlivers(Mesh* mesh);

// Deletes the cell, the edges and nodes it leaves unused with it, the way a
// surface sliver goes: on a surface only when it has two open faces whose
// surface triangles turn onto its two closed faces, which they then do. False,
// the mesh and surface unchanged, when they cannot.
bool removeBoundaryCell(Cell* cell);

// Deletes the flat cells (fc_tpl3::isFlatCell) outside supercells that have
// two open faces and no supercell behind the other two, by
// removeBoundaryCell: a flat cell on two surface triangles that lie almost
// in one plane, which no flip removes, goes with the surface turned onto the
// faces behind it. Cells a deletion opens are looked at in turn. Their
// number.
int removeFlatBoundaryCells(Mesh* mesh);

// Moves a corner of each flat cell (fc_tpl3::isFlatCell) outside supercells
// that no flip or deletion removed, where that corner is a volume node off
// the boundary (a node sown a hair from a boundary face, the apex of a flat
// cap over one of its triangles): away from the plane of the cell's opposite
// face, by 1/1024 of the node's shortest edge, doubled up to 1/32, the first
// step that leaves every cell around it positive and none flat, and every
// hexahedron, prism or pyramid around it as valid as it was
// (fc_supercell::validate) and no worse in shape than the conversion accepts
// (0.1) or than it was. Other nodes stay. The number of nodes moved.
int moveFlatCellCorners(Mesh* mesh);

// The bounds of the internal sliver removal.
struct InternalSliverLimits {
  // Passes over the nodes: enough for any mesh that settles.
  int passes = 1000;
  // A fix replaces a sliver by the cells around its new node, and one of
  // those may be a sliver again, which the next pass fixes in turn. Where
  // the solid is thinner than the sizes of its nodes (the tip of a needle)
  // such a chain need not end: each fix leaves a sliver beside its node and
  // only passes it on, thousands of fixes deep. A sliver is fixed only while
  // fewer fixes than this led to it (ordinary meshes use two at most).
  int generations = 3;
  // Fixes for each cell the mesh had when the removal began.
  double fixesPerCell = 1.0;
};

// Passes over the nodes and the cells around each, fixing internal slivers,
// while a pass fixes one; a cell found not to be a sliver is not tested
// again until a later insertion replaces it, and a sliver that limits.
// generations fixes in a row led to stays. Reaching the passes or the fixes
// of the limits ends the removal with an alert, the mesh sound. The number
// fixed.
int removeInternalSlivers(Mesh* mesh, const InternalSliverLimits& limits = {});

// When the cell is an internal sliver whose long edges are inside the mesh,
// with edges long enough and its corners and the nodes of the cells around
// them clear of its centroid (as measured by the mean size of its nodes),
// inserts a node there (or at the middle of a long edge) and gives it that
// size; true, with the node in *newNode (when given; null first). False
// leaves the mesh as it was.
bool fixInternalSliver(Cell* cell, Node<R3>** newNode);

// The test of fixInternalSliver alone: whether it would try to insert a node.
bool isInternalSliver(const Cell& cell);

}  // namespace fc_tpl3

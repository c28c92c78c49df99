#pragma once
// The volume frame grid: a TripoleOrtoMesh of cubes of edge h laid over the
// tetrahedral mesh of a closed surface (once its outer cells are gone), whose
// stored cells are those the boundary cuts and those inside the volume. The
// cut cells take the weighted average of the frames of the boundary nodes
// whose triangles cross them, and lock it; the frames then spread inwards to
// every other stored cell (fc_tripole::defineOrtoMeshTripoles). The atom
// sowing, the volume node insertion, the hex-dominant conversion and the grid
// dumps read the grid; FrameGridView (surface/topology/frame_grid.h) is what
// the layers below see of it.
//
//   TripoleOrtoMesh<R3>* grid = fc_orto_mesh::defineVolumeTripoles(mesh, h);
//   if (!grid) ...  // interrupted, or no grid of that size can be built (reported)
//   mesh->tripoleGrid = grid;
//
// After a fill every stored cell has:
//   classBits  TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED (3) for a cut
//              cell, TOC_VOLUME_INTERSECTED | TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED
//              (6) for an inside cell; cut cells come first in the store, each
//              group in ascending linear index;
//   distanceToSurface  cell layers (26-neighbour steps) to the nearest cut
//              cell: 0 on cut cells, -1 where no layer reaches;
//   unit.frame  a type-6 frame: locked on cut cells (the propagation's
//              sources), full wherever the propagation reached;
//   unit.atoms  empty.
// indexMap holds each stored cell's position, -1 elsewhere.

#include <cstdint>

#include "core/mesh.h"
#include "volume/grid/orto_mesh.h"

namespace fc_orto_mesh {

// A frame grid over the box of the mesh's nodes with cells of edge cellSize,
// filled by fillTripoleOrtoMesh. Null when the run was interrupted, and,
// with the alert "!!! Volume grid of N cells exceeds what the grid
// supports.", when no grid of that size can be built (a long thin object in
// a large box at a small h). The caller owns it.
TripoleOrtoMesh<R3>* defineVolumeTripoles(Mesh* mesh, double cellSize);

// Sorts the cells of an empty, built grid into cut, inside and outside ones
// from the tetrahedra of the mesh, stores the first two kinds, measures their
// layers, gives the cut cells their frames and propagates them. Classes
// while it runs: a cell is cut when a boundary face of the mesh keeps a part
// of non-zero area in its box widened by h / 10; outside when the grid's
// border reaches it across face neighbours without crossing a cut cell; the
// rest is inside when an interior face keeps area in its box widened by
// h / 100, or the centre of that box is not outside the face's tetrahedron.
// Progress: classification 0 to 0.21 (per hundred tetrahedra), frames 0.21
// to 1 (cut cells per hundred, then the propagation). The number of stored
// cells; 0 when interrupted during classification, that number when
// interrupted during the frames. Fails for a null grid or mesh, a grid that
// holds records already, a boundary triangle outside the grid.
std::int32_t fillTripoleOrtoMesh(TripoleOrtoMesh<R3>* grid, Mesh* mesh);

// The frames of the stored cells not locked, spread from the locked ones
// (fc_tripole::defineOrtoMeshTripoles); the number the smoothing set.
std::int64_t defineGridTripoles(TripoleOrtoMesh<R3>* grid);

}  // namespace fc_orto_mesh

namespace fc_mesh_measure {

// The atoms of the grid's cells that carry ATOM_NODE_PROTOTYPE_INTERNAL: the
// total the volume node insertion reports its progress against. 0 for null.
std::uint64_t countMarkedGridAtoms(const TripoleOrtoMesh<R3>* grid);

}  // namespace fc_mesh_measure

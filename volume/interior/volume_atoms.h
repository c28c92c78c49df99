#pragma once
// The first atoms of the volume frame grid (volume/interior/tripole_grid.h): those
// that mark the boundary of the tetrahedral mesh, and the body-centred cubic
// lattice of the cartesian node placement.
//
//   fc_orto_mesh::insertSignalBoundaryAtoms(mesh, grid);  // boundary first
//   fc_orto_mesh::sowAtomsInCells(grid, h);               // then the interior
//
// Every atom is a volume atom owned by the stored grid cell holding its
// point, appended to that cell's list:
//   boundary node atom  ATOM_SIGNAL_BOUNDARY | ATOM_NODE_PROTOTYPE_BOUNDARY,
//                       a copy of its node's frame (and so its size), bound
//                       to the node both ways;
//   signal atom         ATOM_SIGNAL_BOUNDARY, the cell's frame: the lattice
//                       inside boundary edges and triangles, a third of the
//                       local size apart, that keeps interior atoms away from
//                       the boundary and never becomes a node;
//   cartesian atom      ATOM_NODE_PROTOTYPE_INTERNAL, the cell's frame.

#include "core/mesh.h"
#include "volume/grid/orto_mesh.h"

namespace fc_orto_mesh {

// An atom at every node of a boundary face of the mesh, then the signal
// lattices of the boundary triangles and edges (each edge once, with the
// spacing of the first face that reaches it). A point in no stored cell gets
// the alert "!!! unable to insert signal boundary atom." and no atom; a face
// whose corner sizes give no positive finite spacing gets no lattice. The
// number of atoms created; the count so far when interrupted (polled every
// hundred tetrahedra, with the progress of both passes). MARK_LOCAL1 on the
// mesh's nodes and edges is cleared on the way in and on every way out.
int insertSignalBoundaryAtoms(Mesh* mesh, TripoleOrtoMesh<R3>* grid);

// The cartesian interior: the stored cells' frames take the size h x the
// caller's ratio at their centres, then an atom goes at every grid node all
// eight of whose cells are stored, in node order, and at the centre of every
// stored cell, in store order, unless a signal atom lies closer than 0.4 x
// size. The number created; the count so far when interrupted.
int sowAtomsInCells(TripoleOrtoMesh<R3>* grid, double size);

// True when an ATOM_SIGNAL_BOUNDARY atom lies strictly closer than distance
// to the point. The cell, when given, is the stored cell holding the point
// (and names the grid); otherwise the grid's stored cell at the point, false
// when there is none. False at once when the cell lies so many layers from
// the surface that no such atom can be that near.
bool isAtomWithinDistance(const R3& point, TripoleOrtoMesh<R3>* grid, tripoleocell<R3>* cell, double distance);

}  // namespace fc_orto_mesh

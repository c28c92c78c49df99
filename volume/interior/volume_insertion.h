#pragma once
// The interior of a tetrahedral mesh: the volume atoms held by the frame
// grid hung on the mesh become nodes, coarse to fine over the grid, so that
// the first nodes spread evenly through the volume and each cavity stays well
// shaped; then the stars of the nodes of cells with a dihedral angle below 30
// degrees are improved by flips.
//
// The mesh must conform to the surface and carry both grids (the spatial
// hash on mesh->grid, the frame grid on mesh->tripoleGrid), with forwarding
// open so that the hash hears every new cell and node.
//
//   const int notInserted = fc_mesh3::doMeshInsertingAtoms_Delaunay(mesh, traceLevel, &tracePath);
//   if (fc_run_control::isInterrupted()) ...

#include <cstdint>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "volume/grid/orto_mesh.h"

namespace fc_mesh3 {

// Inserts the volume atoms (insertVolumeNodes, moving free nodes within
// tolerance), then improves the cells under 30 degrees (optimizeTopology23
// over their inner nodes and one layer around them); writes the 08 traces.
// The number of atoms tried and not inserted; 0 when interrupted.
int doMeshInsertingAtoms_Delaunay(Mesh* mesh, int traceLevel, const std::string* tracePath);

// Inserts every atom of the frame grid flagged ATOM_NODE_PROTOTYPE_INTERNAL
// and not yet inserted as a constrained mesh node, the snap filter sparing
// the nodes it matches. Sweeps over the stored cells, at most one atom per
// cell per sweep: first the coarse sweeps (coarseSweepSteps), which leave a
// cell at an atom already inserted, then full sweeps until one inserts
// nothing. An atom that fails is not tried again in the run. An inserted
// atom gets ATOM_INSERTED and is bound to its node, which takes the atom's
// size. Atoms tried minus atoms inserted; 0 when interrupted.
int insertVolumeNodes(Mesh* mesh, const MarkFilter* snapFilter);

// The steps of the coarse sweeps over a grid of these cells: the extents
// (hi - lo per axis; 0 for an undefined range) halved again and again, each
// at least 1, ending with the first (1, 1, 1). A coarse sweep visits the
// cells whose indices are multiples of its steps.
std::vector<Ijk> coarseSweepSteps(const irect& cells);

}  // namespace fc_mesh3

namespace fc_tpl3 {

// Improves the stars of the nodes marked MARK_LOCAL1 by the two node-star
// sweeps (2-3 flips, then edge transformations toward the node, marks
// checked), each repeated until it performs nothing or stops at its limit;
// the nodes that a flip touches are marked again and visited in the next
// pass, and passes go on while they perform something, 1000 at most (an
// alert says so). MARK_LOCAL1 is clear on every node after. The number of
// operations.
int optimizeTopology23(Mesh* mesh);

}  // namespace fc_tpl3

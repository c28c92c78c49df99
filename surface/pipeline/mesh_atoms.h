#pragma once
// Services on a facet's atoms and nodes: node numbering for output, the
// atoms held by a surface's faces, and the relaxation of sown atoms toward
// balanced places between their neighbours.

#include <vector>

#include "core/type_id.h"
#include "surface/topology/atom.h"

namespace fc_mesh_atoms {

// Writes 0, 1, ..., n-1 into the number field of the pool's nodes in
// children order.
void numberNodes(ContTyped<Node<R3>>* nodes);

// Destroys every atom the faces of the surface hold, each face's from the
// front of its list; each atom's destructor cuts its links and takes it off
// the list. The volume mesher starts with it, so that surface atoms do not
// mix with its volume atoms.
void deleteFaceAtoms(Facet<R3>* surface);

// Moves an atom half way toward the point that balances its linked
// neighbours along each tangent axis (in the ratio of its own walks of one
// size each way), kept in its tangent plane. True when it moved. No move for
// a pinned or marked atom, one with fewer than 2 links or without a full
// type-1 frame, a move shorter than threshold x size, or where the new place
// (tried at the whole and at half the move) lies within 0.3 size of another
// atom or across a curvature jump.
bool relaxAtom(atom<R3>* a, double threshold);

// One relaxation pass in list order, skipping ATOM_SETTLED atoms. An atom
// that does not move becomes settled; one that moves, and every atom linked
// to it, is unsettled for the next pass.
void relaxAtoms(const std::vector<atom<R3>*>& list, double threshold);

}  // namespace fc_mesh_atoms

#pragma once
// Node numbering for output, and the atoms held by a surface's faces.

#include "core/type_id.h"

namespace fc_mesh_atoms {

// Writes 0, 1, ..., n-1 into the number field of the pool's nodes in
// children order.
void numberNodes(ContTyped<Node<R3>>* nodes);

// Destroys every atom the faces of the surface hold, each face's from the
// front of its list; each atom's destructor cuts its links and takes it off
// the list. The volume mesher starts with it, so that surface atoms do not
// mix with its volume atoms.
void deleteFaceAtoms(Facet<R3>* surface);

}  // namespace fc_mesh_atoms

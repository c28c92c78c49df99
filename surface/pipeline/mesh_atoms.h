#pragma once
// Node numbering for output.

#include "core/type_id.h"

namespace fc_mesh_atoms {

// Writes 0, 1, ..., n-1 into the number field of the pool's nodes in
// children order.
void numberNodes(ContTyped<Node<R3>>* nodes);

}  // namespace fc_mesh_atoms

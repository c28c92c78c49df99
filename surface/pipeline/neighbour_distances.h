#pragma once
// Distances from a surface node to its neighbours (the nodes it shares a
// face edge with, each once; core/ring.h fc_ring::forEachNeighbour). The
// mean corner size of a face is Face::meanNodeSize (core/elements.h).

#include "core/type_id.h"

namespace fc_mesh {

// The smallest, mean and largest distance from reference (the node's own
// point when null) to the node's neighbours, into the outputs given. False,
// with 0 in each output given, for a node without neighbours.
bool neighbourDistances(const Node<R3>* node, const R3* reference, double* minimum, double* mean, double* maximum);

}  // namespace fc_mesh

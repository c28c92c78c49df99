#pragma once
// Queries of the tetrahedral mesher over the cells around an edge.

#include <cstdint>

class Edge;

namespace fc_mesh3 {

// The cell faces at the edge (the two faces of each cell around it that hold
// the edge) whose face word has a bit of the mask; a face shared by two cells
// once, a face without a neighbour always.
int countMarkedFacesAroundEdge(const Edge& edge, std::uint64_t mask);

}  // namespace fc_mesh3

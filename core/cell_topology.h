#pragma once
// Local topology of the cells of a volume mesh: which faces of the cells
// around an edge carry a mark. The cells' own topology members (face normals,
// edge slots, the face rows of the hex-dominant kinds, edge classification by
// supercell) are declared with Cell and Edge in core/elements.h and defined in
// core/cell_topology.cpp. The rest of fc_mesh3, the tetrahedral mesher, lives
// in volume/.

#include <cstdint>

class Edge;

namespace fc_mesh3 {

// The cell faces at the edge (the two faces of each cell around it that hold
// the edge) whose face word has a bit of the mask; a face shared by two cells
// once, a face without a neighbour always.
int countMarkedFacesAroundEdge(const Edge& edge, std::uint64_t mask);

}  // namespace fc_mesh3

#pragma once
// Searches over a volume mesh by its ring links: the nodes two nodes share
// through volume edges, the cell face that runs along an edge in a given
// direction, and the cells along a segment between two nodes.

#include <vector>

#include "core/elements.h"

namespace fc_mesh_search3 {

// The number of nodes joined by a volume edge to both a and b.
int countCommonEdgeNeighbours(const Node<R3>* a, const Node<R3>* b);

// The local face of the cell whose outward corner order runs the edge from
// `from` to `to`, or -1 (a cell has at most one such face).
int faceRunning(const Cell& cell, const Node<R3>* from, const Node<R3>* to);

// Walks the cells around the edge from -> to in ring order for the first
// whose outward face runs from -> to and whose third corner is apex (any
// third corner when apex is null): that face, or {null, 0}. Cells with a
// supercell are passed over when skipSupercells is set.
CellFace cellRunning(const Edge& edge, const Node<R3>* from, const Node<R3>* to, const Node<R3>* apex,
                     bool skipSupercells = false);

// The cells that the segment between nodes a and b meets or passes within
// slack of (fc_geom_classify::segmentNearTriangle), and possibly a few a
// little farther: a walk from the cells at a and at b across every face that
// comes that near, so that its work follows the cells along the segment, not
// the mesh around it. Each once, in no order. The cells must fill the space
// around the segment without gaps, as a tetrahedral mesh does.
void cellsNearSegment(const Node<R3>* a, const Node<R3>* b, double slack, std::vector<Cell*>& out);

}  // namespace fc_mesh_search3

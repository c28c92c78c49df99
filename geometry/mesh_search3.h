#pragma once
// Searches over a volume mesh by its ring links: the nodes two nodes share
// through volume edges, the cell face that runs along an edge in a given
// direction, the cells along a segment between two nodes, and the cells and
// nodes at a point, found by a walk from a cell near it.

#include <cstdint>
#include <vector>

#include "core/elements.h"
#include "core/rect.h"

namespace fc_mesh_search3 {

// Whether an element's box e overlaps the query box q on every axis: closed
// boxes touching count; where the box whose high side is compared is
// half-open (the grids' kind tag), touching there does not (the spatial
// hash's rule, so that a walk and a hash query agree on the cells they
// report). An undefined box overlaps nothing.
bool boxesOverlap(const rect<R3>& e, const rect<R3>& q);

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

// Walks from start across the faces that p lies beyond, toward p, for a cell
// that fc_geom_classify::classifyPointTet does not put p outside of: that
// cell, or null when the walk reaches the mesh's boundary or takes maxSteps
// cells without arriving (a mesh far from Delaunay can turn a walk in
// circles). Which face it leaves by, where several face away from p, is
// drawn from a sequence fixed by the start, so a walk is repeatable. Adds the
// cells it examined to *examined when given.
Cell* walkToPoint(Cell* start, const R3& p, int maxSteps, std::uint64_t* examined = nullptr);

// The cells whose boxes overlap the closed box and the nodes that lie in it,
// each once, in no order; seed is a cell that overlaps it (walkToPoint's
// answer for a point of the box). Found from the seed across the faces that
// may share a point with the box, so that its work follows the cells there:
// every cell that shares a point with the box is among them, as long as the
// mesh fills the box without gaps. A cell whose box overlaps the box while
// the cell itself stays clear of it may be missed. Adds the cells it
// examined to *examined when given.
void cellsMeetingBox(Cell* seed, const rect<R3>& box, std::vector<Cell*>& cells, std::vector<Node<R3>*>& nodes,
                     std::uint64_t* examined = nullptr);

}  // namespace fc_mesh_search3

#pragma once
// Measures of single elements that the meshing stages share: cell dihedral
// cosines, the centres that subdivision inserts into triangles and quads, and
// the element counts and valence penalty that steer the joining of triangles
// into quads. The face measures Face::doubledArea, Face::edgeLength and
// Face::prevNode, declared with the face, are defined here as well.
//
// Namespace fc_mesh_measure spans geometry/mesh_measure.h, element_measure.h
// and quad_shape.h.

#include "core/math.h"
#include "core/type_id.h"

// Elements around a node: triangles outside quads, and quads (each once).
struct TriQuadCounts {
  int triangles = 0;
  int quads = 0;
};

namespace fc_mesh_measure {

// Cosine of the cell's interior dihedral angle at local edge i (0..5).
double cellEdgeDihedralCosine(const Cell& cell, int i);

// The local edge (0..5) of the cell whose line is nearest to p; the lower
// index on equal distances.
int nearestCellEdge(const R3& p, const Cell& cell);

// The largest Cell::minDihedralCosine over the cells at the node (its worst
// cell); false, out untouched, when no cell uses the node.
bool maxDihedralCosineAround(const Node<R3>& node, double& out);

// The mean of the face's three corners. Returns out.
R3& triangleCentroid(R3& out, const Face<R3>& face);

// The centre of the quad that the face belongs to: the balanced mean of the
// midpoints of its diagonals that lie on the surface, or the midpoint of the
// only such diagonal. False when neither does (a degenerate quad).
bool quadCentre(const Face<R3>& face, R3& out);

// Triangles and quads around the node (a quad seen through both its
// triangles counts once). Returns out.
TriQuadCounts& nodeTriangleQuadCounts(TriQuadCounts& out, const Node<R3>& node);

// Penalty for the elements of counts filling the angle x (radians) at a node:
// 0 when their ideal corner angles (60 degrees a triangle, 90 a quad) fill it,
// growing with the number of elements too many or too few.
double valenceAnglePenalty(double x, const TriQuadCounts& counts);

}  // namespace fc_mesh_measure

#pragma once
// Measures of single elements that the meshing stages share: cell dihedral
// cosines, the centres that subdivision inserts into triangles and quads, the
// element counts and valence penalty that steer the joining of triangles into
// quads and their clean-up, and the dihedral angles at a face's edges that
// the smoothing weighs. The face measures Face::doubledArea, Face::edgeLength and
// Face::prevNode, declared with the face, are defined here as well.

#include "core/math.h"
#include "core/type_id.h"

// Elements around a node: triangles outside quads, and quads (each once).
// Adding and subtracting work member by member.
struct TriQuadCounts {
  int triangles = 0;
  int quads = 0;
  TriQuadCounts operator+(const TriQuadCounts& o) const { return {triangles + o.triangles, quads + o.quads}; }
  TriQuadCounts operator-(const TriQuadCounts& o) const { return {triangles - o.triangles, quads - o.quads}; }
  bool operator==(const TriQuadCounts&) const = default;
};

// A node's valence-angle penalty as it is and after a change of its counts.
struct PenaltyBeforeAfter {
  double before = 0.0;
  double after = 0.0;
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

// Walks the fan of the node from the start face (fc_mesh_search2::walkNodeFan,
// stopping at MARK_REQUIRED edges) and gives valenceAnglePenalty of the
// counts and corner-angle sum walked, and of those counts plus change with
// the same sum. counts (when given) receives the counts walked, stops (when
// given) the number of walk directions that ended at a MARK_REQUIRED edge.
PenaltyBeforeAfter penaltyBeforeAfter(Node<R3>* node, Face<R3>* start, const TriQuadCounts& change,
                                      TriQuadCounts* counts, int* stops);

// The angle (radians) between the normal of triangle (a, b, c) and the
// reversed normal of triangle (c, d, a), two triangles on the edge a-c: pi
// when they lie flat, smaller as they fold; 0 when a normal can't be formed.
double dihedralAngle(const R3& a, const R3& b, const R3& c, const R3& d);
// The cosine of that angle; false when a normal can't be formed. The angle
// falls as the cosine rises, so the smallest of several angles is the acos
// of their largest cosine.
bool dihedralCosine(const R3& a, const R3& b, const R3& c, const R3& d, double& cosine);

// The smallest dihedral angle, from pi down, at the edges of the face around
// its corner, with the corner's node at the test point when one is given:
// across the edge leaving the corner and the edge entering it (unless it is
// the face's quad diagonal) and, for a face in no quad, across the opposite
// edge; an edge without a neighbour is skipped.
double minFaceDihedralAngle(const Face<R3>* face, int corner, const R3* testPoint);

}  // namespace fc_mesh_measure

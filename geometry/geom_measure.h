#pragma once
// Distances between points, segments, lines, planes and triangles, and the
// cosines of dihedral angles, for the self-intersection count, the
// tetrahedral mesher and the quality measures. Also the surface-wide doubled
// area and enclosed volume and the interpolation weights inside a triangle.
// Areas are doubled and volumes six-fold, as the orientation determinant gives
// them.

#include "core/math.h"
#include "core/type_id.h"

namespace fc_geom_measure {

// Distance between the lines a-b and c-d; for parallel lines the distance of
// c from line a-b. 0 when a == b or c == d.
double lineLineDistance(const R3& a, const R3& b, const R3& c, const R3& d);

// Distance between the segments [a, b] and [c, d]; 0 when they cross.
double segmentSegmentDistance(const R3& a, const R3& b, const R3& c, const R3& d);

// Distance of p from the triangle (closed, with its interior).
double pointTriangleDistance(const R3& p, const R3 triangle[3]);

// Distance of the segment [p, q] from the triangle; 0 when it pierces it.
double segmentTriangleDistance(const R3& p, const R3& q, const R3 triangle[3]);

// Signed distance of p from the plane of (a, b, c), positive on the side
// (b - a) x (c - a) points to; valid (when given) is false, and the result 0,
// for a triangle without normal.
double signedPlaneDistance(const R3& p, const R3& a, const R3& b, const R3& c, bool* valid = nullptr);

// The face of the cell whose plane is nearest to p; face (when given)
// receives it, -1 when no face has a plane.
bool nearestTetFace(const R3& p, const Cell& cell, int* face = nullptr);

// Whether p lies strictly on the cell's side of its face f: the orientation
// determinant of p with the face's nodes in table order, stored in det when
// given, is positive.
bool cellFaceSide(const Cell& cell, int f, const R3& p, double* det = nullptr);

// Smallest distance of p from the lines (not segments) of the triangle's edges.
double minDistanceToEdges(const R3& p, const R3& a, const R3& b, const R3& c);

// Cosine of the interior dihedral angle at local edge k (0..5) of the
// tetrahedron p[0..3], positively oriented; 1 when a face at the edge is flat.
double tetEdgeDihedralCosine(const R3 p[4], int k);

// Cosine of the angle between triangles (a, b, c) and (c, d, a) across c-a:
// -1 coplanar and consistently oriented, +1 folded flat, 0 at a right angle
// and for a degenerate triangle.
double dihedralCosine(const R3& a, const R3& b, const R3& c, const R3& d);

// dihedralCosine across edge i of the face with its neighbour there, both
// triangles in their own orientation; false when edge i has no neighbour.
bool faceEdgeDihedralCosine(const Face<R3>& face, int i, double& out);

// How far the ray from P through X keeps from the planar corner Q P S, as
// 1 - cos of the angle, in [0, 2]: 0 for a ray inside the corner, 1 along
// its normal (either side), the nearer edge's 1 - cos for a ray whose foot
// falls outside the corner. A corner without area is measured against P Q.
double wedgeDistance(const R3& X, const R3& P, const R3& Q, const R3& S);

}  // namespace fc_geom_measure

namespace fc_geom {

// Twice the area of the surface: the sum over its faces.
double facetDoubledArea(const Facet<R3>& facet);

// Six times the signed volume the surface encloses, measured from its first
// node; positive for a closed surface whose faces run counter-clockwise seen
// from outside.
double facetVolume6(const Facet<R3>& facet);

// Weights of A, B, C for P inside the triangle, summing to 1; for P outside
// (or a triangle without area) the inverse-distance weights.
void barycentricCoordinates(const R3& P, const R3& A, const R3& B, const R3& C, double weights[3]);

// Weights 1 / |X - P| of A, B and, when given, C, normalised to sum 1; a point
// on top of P takes all the weight. weights has 2 or 3 entries.
void inverseDistanceWeights(const R3& P, const R3& A, const R3& B, const R3* C, double* weights);

}  // namespace fc_geom

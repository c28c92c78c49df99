#pragma once
// Curvature of a surface mesh and the element size it allows. Curvature is a
// signed inverse radius: positive when the surface bends toward the normal
// used, negative when it bends away.

#include "core/math.h"
#include "core/type_id.h"

namespace fc_geom {

// Sine of the angle at b between the directions to a and to c, in [0, 1]; 0
// when two of the points are equal or the triangle has no area.
double sineOfAngle(const R3& a, const R3& b, const R3& c);

}  // namespace fc_geom

namespace fc_geom_curvature {

// Curvature of the normal section of X (unit normal N) through Y, from the
// circle through X and Y whose normals there are N and nY's in-section part.
// False when Y lies on the normal line of X, or when no such circle exists:
// the normal lines meet nearer to X than half the chord (nY along it, or
// nearly so, as where the surface folds back at Y).
bool curvatureToward(const R3& X, const R3& Y, const R3& N, const R3& nY, double& k);

// Mean of curvatureToward A and toward B (either one when only it succeeds).
bool lineCurvature(const R3& A, const R3& X, const R3& B, const R3& nA, const R3& N, const R3& nB, double& k);

// The point of the surface between V and W at chord parameter t, on a
// circular arc whose normals at V and W follow nV and nW, brought into the
// normal plane of X through the chord point; the chord point itself when the
// normals are (nearly) equal or the arc can't be built. Returns out.
R3& arcPoint(R3& out, const R3& X, const R3& N, const R3& V, const R3& W, const R3& nV, const R3& nW, double t);

// Principal direction (unit, tangent, x >= 0) and curvatures at an interior
// surface node from 36 normal sections 5 degrees apart, each read on both
// sides of the node (a side that crosses the ring within a tenth of the
// farthest ring node's distance, on a face turned from the node's normal by
// more than 40 degrees, crosses a crease and reads nothing): curvatures[0]
// along the direction, [1] across it; damped divides each by the integer
// part of its section's two-sided ratio when that exceeds 2. False without a
// normal or a face.
bool curvatureAtNode(Node<R3>* node, R3& direction, double curvatures[2], double damped[2]);

// min(h, r) / h with r = 2 pi / (|k| n), n = chords_per_circle: the factor
// that gives a circle of radius 1/|k| at least n edges; 1 for k = 0 or n <= 0.
double curvatureSizeFactor(double h, double k);

// size limited to r = 2 pi / (|k| n); unchanged for k = 0 or n <= 0.
double limitSizeByCurvature(double size, double k);

}  // namespace fc_geom_curvature

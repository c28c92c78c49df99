#pragma once
// Orientation predicates and point tolerances. A value of the determinants
// near zero is re-examined in every equivalent ordering of the points, so that
// a tiny answer is either exactly 0 or a sign that every ordering confirms.
// Pure functions: they allocate, raise and report nothing.
//
// Part of the bottom layer with core/ and services/: the core itself orients
// cells and faces with these, so this header and geom.cpp include only core.

#include <algorithm>
#include <cmath>

#include "core/math.h"

namespace fc_geom {

// Determinants whose magnitude exceeds this are trusted as computed.
inline constexpr double orientationThreshold = 1e-6;

// The near-zero examination of tetraDeterminant: rows 2 to 12 of the even
// orderings against the first value. Called only when first is within the
// threshold of zero.
double tetraDeterminant_nearZero(const R3& p0, const R3& p1, const R3& p2, const R3& p3,
                                 double first);

// The first rounded evaluation of tetraDeterminant, before any near-zero
// examination. tetraDeterminant is 0 or has this value's sign, never the
// other: two points this value does not put on opposite sides of a plane
// are not on opposite sides for tetraDeterminant either.
inline double tetraDeterminantRounded(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  const R3 a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  const R3 b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
  const R3 c{p3.x - p0.x, p3.y - p0.y, p3.z - p0.z};
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - c.x * b.z) + a.z * (b.x * c.y - b.y * c.x);
}

// tetraDeterminant from its first rounded evaluation d.
inline double tetraDeterminantFrom(const R3& p0, const R3& p1, const R3& p2, const R3& p3, double d) {
  if (d == 0.0) return 0.0;
  if (d < -orientationThreshold || d > orientationThreshold) return d;
  return tetraDeterminant_nearZero(p0, p1, p2, p3, d);
}

// Six times the signed volume of (p0, p1, p2, p3): positive when p3 lies on the
// side toward which (p1 - p0) x (p2 - p0) points; 0 when degenerate, undecidable
// by rounding, or not a number. The unit tetrahedron at the origin gives +1.
inline double tetraDeterminant(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  return tetraDeterminantFrom(p0, p1, p2, p3, tetraDeterminantRounded(p0, p1, p2, p3));
}

// Whether tetraDeterminant(p0, p1, p2, p3) is 0, without its near-zero
// examination where the first rounded value stands clear of the rounding
// error every ordering of the rows can make (each product of coordinate
// differences is at most the largest spread of the points along an axis,
// cubed): every row then has the exact determinant's sign, and the
// examination would confirm it. Most nearly flat pairs of small faces lie
// within the absolute threshold and well clear of that bound.
inline bool tetraDeterminantIsZero(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  const double d = tetraDeterminantRounded(p0, p1, p2, p3);
  double spread = 0.0;
  for (const R3* p : {&p1, &p2, &p3})
    spread = std::max({spread, std::fabs(p->x - p0.x), std::fabs(p->y - p0.y), std::fabs(p->z - p0.z)});
  // Differences between the other points are at most twice that.
  const double l = 2.0 * spread;
  if (std::fabs(d) > 1e-13 * l * l * l) return false;
  return tetraDeterminantFrom(p0, p1, p2, p3, d) == 0.0;
}

// The sign of tetraDeterminant(p0, p1, p2, p3): -1, 0 or 1. A rounded value
// clear of the rounding error of every ordering (the bound of
// tetraDeterminantIsZero) is its sign without the near-zero examination,
// which would only confirm it. Cells of a needle far thinner than the unit
// have every determinant within the absolute threshold, and a test that
// needs only signs would otherwise examine each of them twelve times. Down
// where the bound itself is near underflow the examination decides.
inline int tetraDeterminantSign(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  const double d = tetraDeterminantRounded(p0, p1, p2, p3);
  if (d == 0.0) return 0;
  if (d < -orientationThreshold || d > orientationThreshold) return d > 0.0 ? 1 : -1;
  double spread = 0.0;
  for (const R3* p : {&p1, &p2, &p3})
    spread = std::max({spread, std::fabs(p->x - p0.x), std::fabs(p->y - p0.y), std::fabs(p->z - p0.z)});
  const double l = 2.0 * spread;
  const double bound = 1e-13 * l * l * l;
  if (bound > 1e-250 && std::fabs(d) > bound) return d > 0.0 ? 1 : -1;
  const double v = tetraDeterminantFrom(p0, p1, p2, p3, d);
  return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
}

// The sign of tetraDeterminant(p0, p1, p2, p3) in exact arithmetic on the
// doubles given: +1, -1, or 0 exactly when the four points lie in one plane.
// A rounded value decides when it is clear of its error bound; otherwise the
// determinant is summed exactly (slower, and only there). For decisions
// that must agree with one another whatever the rounding, such as whether
// two triangles of a surface meet.
int orientationSign(const R3& p0, const R3& p1, const R3& p2, const R3& p3);

// The sign of the doubled area of (a, b, c) in exact arithmetic: +1
// counter-clockwise, -1 clockwise, 0 exactly on one line.
int orientationSign2d(const R2& a, const R2& b, const R2& c);

// Whether p lies in the plane of the triangle (a, b, c) for the mesher:
// |tetraDeterminant(p, a, b, c)| is at most 1e-9 of the product of the
// distances from p to a, b and c, which bounds it. The cell (p, a, b, c) is
// then flat whatever sign the determinant shows. The bound lies far above
// rounding, so a cell thinner than a billionth of its edges also counts as
// flat. p on a corner, or a triangle without area, counts as in the plane.
bool inPlaneOf(const R3& p, const R3& a, const R3& b, const R3& c);

// Whether the cell (p, a, b, c) is positive and not flat by inPlaneOf: p
// lies clearly on the positive side of the triangle's plane.
bool clearlyPositive(const R3& p, const R3& a, const R3& b, const R3& c);

// Twice the signed area of (a, b, c): positive counter-clockwise, 0 when the
// three ways of computing it disagree in sign.
double triangleDeterminant2d(const R2& a, const R2& b, const R2& c);

// Coordinate tolerance of a point: 5e-9 x max(1, |x|, |y|, |z|).
double pointTolerance(const R3& p);

// Same point within the larger tolerance of the two, per coordinate (a box test).
bool pointsCoincide(const R3& a, const R3& b);

// i moved forward (cyclicNext) or backward (cyclicPrev) by k in a cycle of n;
// -1 when i is outside 0..n-1. cyclicNext(2, 3, 1) = 0, cyclicPrev(0, 3, 1) = 2.
int cyclicNext(int i, int n, int k);
int cyclicPrev(int i, int n, int k);

}  // namespace fc_geom

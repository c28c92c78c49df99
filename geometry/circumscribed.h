#pragma once
// The circle through three points of space: its radius and its centre; the
// sphere through four. The cached circumsphere of a cell, Cell::circumsphere
// (declared with Cell), is defined in circumscribed.cpp beside tetCircumsphere.

#include "core/math.h"

// A sphere: its centre and its squared radius.
struct Sphere {
  R3 centre{};
  double r2 = 0.0;
};

namespace fc_geom_ex {

// The sphere through the corners of the tetrahedron. A flat one (orientation
// determinant 0, or so small that |1 / det| >= 1e100) gets centre (0, 0, 0)
// and r2 = 1e200, which holds every point of a mesh of ordinary extent.
Sphere tetCircumsphere(const R3& p0, const R3& p1, const R3& p2, const R3& p3);

// Radius of the circle through a, b, c. degenerate is set when the points are
// collinear or so nearly so that no finite radius can be formed; the value
// returned then is huge or not finite and should not be used.
double circumradius(const R3& a, const R3& b, const R3& c, bool& degenerate);

// Centre of the circle of the given radius through a and b in the plane of
// a, b, c, on the side that makes it the circumcentre of the triangle. False
// (centre (0, 0, 0)) when no such centre can be placed.
bool circumcentre(const R3& a, const R3& b, const R3& c, double radius, R3& centre);

// Centre and radius of the circle through a, b, c; false (outputs untouched)
// for collinear points.
bool circumcircle(const R3& a, const R3& b, const R3& c, R3& centre, double& radius);

}  // namespace fc_geom_ex

#pragma once
// The circle through three points of space: its radius and its centre.

#include "core/math.h"

namespace fc_geom_ex {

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

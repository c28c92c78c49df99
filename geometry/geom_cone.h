#pragma once
// Direction cones: the narrowest cone through two or three unit directions,
// and the growth of a cone until it holds a set of directions (the peak test
// of a node looks at the directions seen from it).

#include "core/math.h"

// A direction d lies in the cone when d . axis is not below cosHalfAngle;
// callers add their own tolerance. Every cone built here has cosHalfAngle >= 0.
struct Cone {
  R3 axis{};                // unit length
  double cosHalfAngle = 1.0;
};

// The directions a cone is built through; need not be of unit length.
struct DirectionTriple {
  R3 d0{};
  R3 d1{};
  R3 d2{};
};

namespace fc_geom_cone {

// kind 2: coneOfTwo(d0, d1); kind 3: coneOfThree(d0, d1, d2); another kind fails.
bool coneThrough(const DirectionTriple& directions, int kind, Cone& out);

// The cone whose boundary holds both directions; false for a zero or two
// opposite directions.
bool coneOfTwo(const R3& d0, const R3& d1, Cone& out);

// The cone whose boundary holds the three directions; false when their tips
// lie on a great circle or have no circle, or the cone would open beyond a
// half space.
bool coneOfThree(const R3& d0, const R3& d1, const R3& d2, Cone& out);

// Grows the cone defined by directions[0..count-1] (count 2 or 3) to the
// narrowest strictly wider cone through e and one or two of them. On success
// cone and count are replaced and indices is {-1, i1, i2}: the new defining
// set is e, directions[i1] and, for count 3, directions[i2] (i2 is -1 for a
// pair). False, with nothing changed, when no candidate is wider.
bool extendCone(const R3* directions, int indices[3], int& count, Cone& cone, const R3& e);

}  // namespace fc_geom_cone

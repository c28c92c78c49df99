#include "geometry/geom_cone.h"

#include <cmath>

#include "geometry/circumscribed.h"
#include "geometry/geom.h"
#include "services/out_log.h"

namespace {

using fc_math::dot;

}  // namespace

namespace fc_geom_cone {

bool coneThrough(const DirectionTriple& directions, int kind, Cone& out) {
  try {
    if (kind == 2) return coneOfTwo(directions.d0, directions.d1, out);
    if (kind == 3) return coneOfThree(directions.d0, directions.d1, directions.d2, out);
    fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_cone.12900234");
  }
}

bool coneOfTwo(const R3& d0, const R3& d1, Cone& out) {
  try {
    R3 u0 = d0, u1 = d1;
    if (!fc_math::setLength(u0, 1.0) || !fc_math::setLength(u1, 1.0)) return false;
    R3 axis = fc_math::add(u0, u1);
    if (!fc_math::setLength(axis, 1.0)) return false;
    out.axis = axis;
    out.cosHalfAngle = dot(u0, axis);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_cone.121598724");
  }
}

bool coneOfThree(const R3& d0, const R3& d1, const R3& d2, Cone& out) {
  try {
    R3 u0 = d0, u1 = d1, u2 = d2;
    if (!fc_math::setLength(u0, 1.0) || !fc_math::setLength(u1, 1.0) || !fc_math::setLength(u2, 1.0))
      return false;
    // The tips lie on the unit sphere; their circle cuts it in a plane whose
    // distance from the origin is the cosine of the half angle. Tips on a
    // great circle have no such plane; rounding would leave a centre of a
    // few ulps pointing anywhere, so that case is decided by orientation.
    if (fc_geom::tetraDeterminant(R3{}, u0, u1, u2) == 0.0) return false;
    R3 c;
    double r = 0.0;
    if (!fc_geom_ex::circumcircle(u0, u1, u2, c, r)) return false;
    const double h2 = 1.0 - r * r;
    if (!(h2 >= 0.0)) return false;
    if (!fc_math::setLength(c, 1.0)) return false;
    out.axis = c;
    out.cosHalfAngle = std::sqrt(h2);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_cone.121598734");
  }
}

bool extendCone(const R3* directions, int indices[3], int& count, Cone& cone, const R3& e) {
  try {
    bool found = false;
    Cone best;
    int bestKind = 0, bestI1 = -1, bestI2 = -1;
    auto consider = [&](int kind, int i1, int i2) {
      DirectionTriple t{e, directions[i1], i2 >= 0 ? directions[i2] : R3{}};
      Cone candidate;
      if (!coneThrough(t, kind, candidate)) return;
      if (!(candidate.cosHalfAngle < cone.cosHalfAngle)) return;
      // Among the wider cones the narrowest; the first one on ties.
      if (found && !(candidate.cosHalfAngle > best.cosHalfAngle)) return;
      found = true;
      best = candidate;
      bestKind = kind;
      bestI1 = i1;
      bestI2 = i2;
    };
    for (int j = 0; j < count; ++j) consider(2, j, -1);
    for (int k = 0; k < count; ++k)
      for (int l = k + 1; l < count; ++l) consider(3, k, l);
    if (!found) return false;
    indices[0] = -1;
    indices[1] = bestI1;
    indices[2] = bestI2;
    count = bestKind;
    cone = best;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_cone.121591734");
  }
}

}  // namespace fc_geom_cone

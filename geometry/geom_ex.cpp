#include "geometry/geom_ex.h"

#include <cmath>

#include "services/out_log.h"

namespace {

using fc_math::dot;
using fc_math::length;

}  // namespace

namespace fc_geom_ex {

double circumradius(const R3& a, const R3& b, const R3& c, bool& degenerate) {
  using fc_math::sub;
  const double lab = length(sub(a, b));
  const double lbc = length(sub(b, c));
  const double lca = length(sub(c, a));
  const double ab2 = lab * lab, bc2 = lbc * lbc, ca2 = lca * lca;
  // Sixteen times the squared area (Heron). Rounding can take it below zero
  // for nearly collinear points; that is as degenerate as an exact zero.
  double w = 2.0 * (ca2 * bc2 + bc2 * ab2 + ca2 * ab2) - ab2 * ab2 - bc2 * bc2 - ca2 * ca2;
  degenerate = !(w > 0.0);
  if (degenerate) w = 2.2250738585072014e-278;
  const double r = lbc * lab * lca / std::sqrt(w);
  if (!std::isfinite(r)) degenerate = true;
  return r;
}

bool circumcentre(const R3& a, const R3& b, const R3& c, double radius, R3& centre) {
  try {
    using fc_math::sub;
    const R3 ab = sub(b, a);
    const R3 mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
    const double lab = length(ab);
    double h2 = radius * radius - 0.25 * lab * lab;
    // A right angle at c puts the centre on a-b; rounding may then leave the
    // radicand a little below zero.
    if (h2 < 0.0) h2 = 0.0;
    const double h = std::sqrt(h2);
    if (h == 0.0) {
      centre = mid;
      return true;
    }
    // In the plane, perpendicular to a-b, toward c.
    R3 m = fc_math::cross(fc_math::cross(ab, sub(c, a)), ab);
    if (!(h < HUGE_VAL) || !fc_math::setLength(m, h)) {
      centre = R3{};
      return false;
    }
    if (dot(sub(a, c), sub(b, c)) < 0.0) m = fc_math::negate(m);
    centre = fc_math::add(mid, m);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_ex.12156234");
  }
}

bool circumcircle(const R3& a, const R3& b, const R3& c, R3& centre, double& radius) {
  try {
    bool degenerate = false;
    const double r = circumradius(a, b, c, degenerate);
    if (degenerate) return false;
    R3 x;
    if (!circumcentre(a, b, c, r, x)) return false;
    centre = x;
    radius = r;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_ex.12157234");
  }
}

}  // namespace fc_geom_ex

#include "geometry/circumscribed.h"

#include <cmath>

#include "core/elements.h"
#include "geometry/geom.h"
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

Sphere tetCircumsphere(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  try {
    using fc_math::cross;
    using fc_math::sub;
    const double det = fc_geom::tetraDeterminant(p0, p1, p2, p3);
    // NaN coordinates give det 0 and so the flat answer as well.
    if (det == 0.0 || std::fabs(1.0 / det) >= 1e100) return Sphere{R3{0.0, 0.0, 0.0}, 1e200};
    const R3 a = sub(p1, p0);
    const R3 b = sub(p2, p0);
    const R3 c = sub(p3, p0);
    const R3 ab = cross(a, b);
    const R3 ca = cross(c, a);
    const R3 bc = cross(b, c);
    const double la = dot(a, a), lb = dot(b, b), lc = dot(c, c);
    const double k = 0.5 / det;
    const R3 o{(lc * ab.x + lb * ca.x + la * bc.x) * k, (lc * ab.y + lb * ca.y + la * bc.y) * k,
               (lc * ab.z + lb * ca.z + la * bc.z) * k};
    return Sphere{R3{p0.x + o.x, p0.y + o.y, p0.z + o.z}, dot(o, o)};
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_ex.15200733");
  }
}

}  // namespace fc_geom_ex

// Cell::circumsphere needs tetCircumsphere, which lives above the core, so the
// member is defined here rather than in cell_measure.cpp.
Sphere Cell::circumsphere() {
  if (state & 0x02) return Sphere{centre, sphereR2};
  const Node<R3>* n[4];
  for (int i = 0; i < 4; ++i) {
    n[i] = node(i);
    if (!n[i]) fc_out_log::fail();
  }
  const Sphere s = fc_geom_ex::tetCircumsphere(n[0]->point, n[1]->point, n[2]->point, n[3]->point);
  centre = s.centre;
  sphereR2 = s.r2;
  state |= 0x02;
  return s;
}

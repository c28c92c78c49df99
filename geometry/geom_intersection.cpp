#include "geometry/geom_intersection.h"

#include "core/elements.h"
#include "services/out_log.h"

namespace {

// A triangle cut by six planes has at most 9 corners in exact arithmetic;
// rounding can make a polygon zigzag across a plane and ask for more, which
// is answered by giving up rather than by writing past the buffer.
constexpr int kMaxCorners = 9;

struct Polygon {
  R3 v[kMaxCorners];
  int count = 0;
  bool push(const R3& p) {
    if (count == kMaxCorners) return false;
    v[count++] = p;
    return true;
  }
};

inline double axisValue(const R3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

// Keeps the part of in on the side axis >= bound (high false) or axis <= bound
// (high true). A corner exactly on the plane stays, with no extra crossing.
bool clipHalfSpace(const Polygon& in, Polygon& out, int axis, double bound, bool high) {
  out.count = 0;
  double s[kMaxCorners];
  for (int i = 0; i < in.count; ++i) {
    const double x = axisValue(in.v[i], axis);
    s[i] = high ? bound - x : x - bound;
  }
  for (int i = 0; i < in.count; ++i) {
    const int j = i + 1 == in.count ? 0 : i + 1;
    const bool cross = (s[i] > 0.0 && s[j] < 0.0) || (s[i] < 0.0 && s[j] > 0.0);
    if (s[i] >= 0.0 && !out.push(in.v[i])) return false;
    if (cross) {
      const double t = s[i] / (s[i] - s[j]);
      const R3& a = in.v[i];
      const R3& b = in.v[j];
      if (!out.push(R3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)})) return false;
    }
  }
  return true;
}

}  // namespace

namespace fc_geom_intersection {

bool clipTriangleByBox(bool absolute, const rect<R3>& box, const R3& p0, const R3& p1, const R3& p2,
                       double* area, R3* centroid) {
  try {
    if (area != nullptr) *area = 0.0;
    if (centroid != nullptr) *centroid = R3{};
    rect<R3> tb(p0, p1);
    tb.addPoint(p2);
    if (!tb.isDefined()) return false;
    const bool halfOpen = (box.flags & rect<R3>::KIND) != 0;
    for (int axis = 0; axis < 3; ++axis) {
      const double tlo = axisValue(tb.lo, axis), thi = axisValue(tb.hi, axis);
      const double blo = axisValue(box.lo, axis), bhi = axisValue(box.hi, axis);
      if (halfOpen ? tlo >= bhi : tlo > bhi) return false;
      if (blo > thi) return false;
    }

    Polygon buffers[2];
    buffers[0].push(p0);
    buffers[0].push(p1);
    buffers[0].push(p2);
    int cur = 0;
    for (int axis = 0; axis < 3; ++axis) {
      for (int side = 0; side < 2; ++side) {
        const Polygon& in = buffers[cur];
        if (in.count < 3) return false;
        const bool high = side == 1;
        const double bound = axisValue(high ? box.hi : box.lo, axis);
        if (!clipHalfSpace(in, buffers[1 - cur], axis, bound, high)) return false;
        cur = 1 - cur;
      }
    }
    const Polygon& poly = buffers[cur];
    if (poly.count < 3) return false;

    // Fan from the first corner; the fan areas are lengths, so A >= 0 and
    // the absolute flag has nothing to change.
    (void)absolute;
    double sum = 0.0;
    R3 weighted{};
    for (int m = 1; m + 1 < poly.count; ++m) {
      const R3& a = poly.v[0];
      const R3& b = poly.v[m];
      const R3& c = poly.v[m + 1];
      const double F = fc_math::triangleNormal(a, b, c);
      sum += F;
      weighted.x += (a.x + b.x + c.x) * F;
      weighted.y += (a.y + b.y + c.y) * F;
      weighted.z += (a.z + b.z + c.z) * F;
    }
    const double A = sum != 0.0 ? sum * 0.5 : sum;
    if (area != nullptr) *area = A;
    if (A == 0.0) return false;
    if (centroid != nullptr) *centroid = fc_math::divScalar(weighted, 3.0 * sum);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_intersection.110304");
  }
}

bool clipFaceByBox(bool absolute, const rect<R3>& box, const Face<R3>& face, double* area, R3* centroid) {
  try {
    return clipTriangleByBox(absolute, box, face.cornerPoint(0), face.cornerPoint(1), face.cornerPoint(2), area,
                             centroid);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_intersection.1983304");
  }
}

}  // namespace fc_geom_intersection

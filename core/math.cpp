#include "core/math.h"

#include <cmath>
#include <cstdint>

#include "services/out_log.h"

namespace fc_math {

int roundToInt(double x) {
  // Converting NaN or an out-of-range double to an integer is undefined, so
  // the range is checked before any conversion (the comparison fails for NaN).
  if (!(x > -2147483650.0 && x < 2147483650.0)) {
    fc_out_log::errorTag("fc_math.4561102013");
    return 0;
  }
  const std::int64_t t = static_cast<std::int64_t>(x);
  const double f = x - static_cast<double>(t);
  std::int64_t r = t;
  if (x >= 0.0) {
    if (f > 0.5) r = t + 1;
  } else {
    if (f < -0.5) r = t - 1;
  }
  if (r < INT32_MIN || r > INT32_MAX) {
    fc_out_log::errorTag("fc_math.4561102013");
    return 0;
  }
  return static_cast<int>(r);
}

double sinExact(double x) {
  const int k = roundToInt(x / pi);
  if (x == static_cast<double>(k) * pi) return 0.0;
  return std::sin(x);
}

double cosExact(double x) {
  const int k = roundToInt(x / halfPi);
  if ((k & 1) != 0 && x == static_cast<double>(k) * halfPi) return 0.0;
  return std::cos(x);
}

double triangleNormal(const R3& p0, const R3& p1, const R3& p2, R3* normal, bool* ok) {
  const R3 c0 = cross(sub(p1, p0), sub(p2, p0));
  const double l0 = length(c0);
  // The threshold is absolute: below it the three corner products are
  // compared, and the largest, the best conditioned, is taken.
  if (l0 > 1e-6) {
    if (normal != nullptr) *normal = divScalar(c0, l0);
    if (ok != nullptr) *ok = true;
    return l0;
  }
  const R3 c1 = cross(sub(p2, p1), sub(p0, p1));
  const R3 c2 = cross(sub(p0, p2), sub(p1, p2));
  const double l1 = length(c1);
  const double l2 = length(c2);
  if (dot(c0, c1) >= 0.0 && dot(c1, c2) >= 0.0 && dot(c0, c2) >= 0.0) {
    const R3* cm = &c0;
    double lm = l0;
    if (!(l0 >= l1 && l0 >= l2)) {
      if (l1 >= l0 && l1 >= l2) {
        cm = &c1;
        lm = l1;
      } else {
        cm = &c2;
        lm = l2;
      }
    }
    const bool defined = lm > 0.0;
    if (normal != nullptr) *normal = defined ? divScalar(*cm, lm) : R3{};
    if (ok != nullptr) *ok = defined;
    return lm;
  }
  // Round-off has destroyed the direction.
  if (normal != nullptr) *normal = R3{};
  if (ok != nullptr) *ok = false;
  return 0.0;
}

bool rotateAroundAxis(R3& point, const R3& centre, const R3& axis, double angle) {
  // The exact sine and cosine make quarter turns exact: (1,0,0) turned by pi/2
  // about z is exactly (0,1,0).
  const double s = sinExact(angle);
  const double c = cosExact(angle);
  const double t = 1.0 - c;
  const double ax = axis.x, ay = axis.y, az = axis.z;
  const R3 d = sub(point, centre);
  const double rx = (t * ax * ax + c) * d.x + (t * ax * ay - s * az) * d.y + (t * ax * az + s * ay) * d.z;
  const double ry = (t * ax * ay + s * az) * d.x + (t * ay * ay + c) * d.y + (t * ay * az - s * ax) * d.z;
  const double rz = (t * ax * az - s * ay) * d.x + (t * ay * az + s * ax) * d.y + (t * az * az + c) * d.z;
  point = R3{centre.x + rx, centre.y + ry, centre.z + rz};
  return true;
}


}  // namespace fc_math

#pragma once
// Planar and spatial points, the vector arithmetic on them, and the few
// numeric functions whose exact behaviour the geometry relies on: rounding
// with halves toward zero, sine and cosine that are exactly 0 at their zeros,
// a triangle normal that survives nearly flat triangles.

#include <cmath>

namespace fc_math {
inline constexpr double pi = 3.141592653589793;
inline constexpr double halfPi = 1.5707963267948966;
}  // namespace fc_math

// A point or vector of the plane.
struct R2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const R2&) const = default;
};

// A point or vector of space.
struct R3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const R3&) const = default;
};

namespace fc_math {

inline R3 makeR3(double x, double y, double z) { return R3{x, y, z}; }
inline R3 add(const R3& a, const R3& b) { return R3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline R3 sub(const R3& a, const R3& b) { return R3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline R3 scale(double s, const R3& v) { return R3{s * v.x, s * v.y, s * v.z}; }
inline R3 mulScalar(const R3& v, double s) { return R3{v.x * s, v.y * s, v.z * s}; }
// No check of s: a zero divisor gives infinities or NaN.
inline R3 divScalar(const R3& v, double s) { return R3{v.x / s, v.y / s, v.z / s}; }
inline R3 negate(const R3& v) { return R3{-v.x, -v.y, -v.z}; }
// Summed over x, y, z in this order: exact-zero tests depend on it.
inline double dot(const R3& a, const R3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(const R3& v) { return std::sqrt(dot(v, v)); }
inline R3 cross(const R3& a, const R3& b) {
  return R3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline R2 addR2(const R2& a, const R2& b) { return R2{a.x + b.x, a.y + b.y}; }
inline R2 subR2(const R2& a, const R2& b) { return R2{a.x - b.x, a.y - b.y}; }
inline R2 scaleR2(double s, const R2& v) { return R2{s * v.x, s * v.y}; }

// Nearest 32-bit integer, halves toward zero: 2.5 -> 2, -2.5 -> -2, 2.51 -> 3.
// NaN or a value whose result does not fit logs its tag and answers 0.
int roundToInt(double x);

// sin x, exactly 0 when x is exactly an integer multiple of pi.
double sinExact(double x);

// cos x, exactly 0 when x is exactly an odd multiple of pi/2.
double cosExact(double x);

// Length of the triangle's normal vector (twice its area). Optional outputs:
// the unit normal and whether it could be defined. A nearly flat triangle
// takes the best conditioned of its three corner products; when they disagree
// in direction the answer is 0 with a zero normal and ok false.
double triangleNormal(const R3& p0, const R3& p1, const R3& p2, R3* normal = nullptr,
                      bool* ok = nullptr);

// Rotates the point in place by angle (radians, counter-clockwise seen from the
// axis tip) about the axis through centre; the axis is not normalised.
bool rotateAroundAxis(R3& point, const R3& centre, const R3& axis, double angle);

// Scales v in place to the length. Length 0 zeroes v; a zero v, or a result
// with a component that is not finite (overflow, a NaN or infinite v or
// length), answers false and leaves v unchanged. Inline, as cosAngle: the
// frame averaging and the flip tests call both tens of millions of times.
inline bool setLength(R3& v, double length) {
  if (length == 0.0) {
    v = R3{};
    return true;
  }
  const double l = fc_math::length(v);
  if (l == 0.0) return false;
  const R3 w = mulScalar(v, length / l);
  // Not only an overflow: a vector or length that is not a number, or an
  // infinite vector (inf x 0), gives no direction either.
  if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z)) return false;
  v = w;
  return true;
}

// Cosine of the angle between a and b, limited to [-1, 1]; 0 when either is zero,
// exactly 1 when they are equal.
inline double cosAngle(const R3& a, const R3& b) {
  if (a.x == 0.0 && a.y == 0.0 && a.z == 0.0) return 0.0;
  if (b.x == 0.0 && b.y == 0.0 && b.z == 0.0) return 0.0;
  if (a.x == b.x && a.y == b.y && a.z == b.z) return 1.0;
  const double d = dot(a, b);
  if (d == 0.0) return 0.0;
  const double r = d / std::sqrt(dot(a, a) * dot(b, b));
  if (r < -1.0) return -1.0;
  if (r > 1.0) return 1.0;
  return r;
}

}  // namespace fc_math

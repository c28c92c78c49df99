#include "geometry/geom.h"

#include <algorithm>
#include <cmath>

namespace fc_geom {

namespace {

// The twelve even orderings of four points: base point k, then i1, i2, i3.
// Row 1 is evaluated inline by tetraDeterminant; this table starts at row 2.
constexpr int kEvenRows[11][4] = {
    {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 0, 3, 2}, {1, 3, 2, 0}, {1, 2, 0, 3}, {2, 0, 1, 3},
    {2, 1, 3, 0}, {2, 3, 0, 1}, {3, 0, 2, 1}, {3, 2, 1, 0}, {3, 1, 0, 2},
};

// The same expression, operand for operand, as the first row in the header,
// so that every row rounds the same way.
double rowValue(const R3* p, const int* row) {
  const R3& o = p[row[0]];
  const R3 a{p[row[1]].x - o.x, p[row[1]].y - o.y, p[row[1]].z - o.z};
  const R3 b{p[row[2]].x - o.x, p[row[2]].y - o.y, p[row[2]].z - o.z};
  const R3 c{p[row[3]].x - o.x, p[row[3]].y - o.y, p[row[3]].z - o.z};
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - c.x * b.z) +
         a.z * (b.x * c.y - b.y * c.x);
}

}  // namespace

double tetraDeterminant_nearZero(const R3& p0, const R3& p1, const R3& p2, const R3& p3,
                                 double first) {
  const bool positive = first > 0.0;
  // NaN has no sign: no ordering can confirm it.
  if (!positive && !(first < 0.0)) return 0.0;
  const R3 p[4] = {p0, p1, p2, p3};
  double candidate = first;
  for (const auto& row : kEvenRows) {
    const double v = rowValue(p, row);
    if (positive) {
      if (!(v > 0.0)) return 0.0;
      if (v > candidate) candidate = v;
    } else {
      if (!(v < 0.0)) return 0.0;
      if (v < candidate) candidate = v;
    }
  }
  return candidate;
}

namespace {

// The flatness bound of the cell (p, a, b, c) for its determinant d.
bool flatFor(double d, const R3& p, const R3& a, const R3& b, const R3& c) {
  const double scale = fc_math::length(fc_math::sub(a, p)) * fc_math::length(fc_math::sub(b, p)) *
                       fc_math::length(fc_math::sub(c, p));
  return std::fabs(d) <= 1e-9 * scale;
}

}  // namespace

bool inPlaneOf(const R3& p, const R3& a, const R3& b, const R3& c) {
  return flatFor(tetraDeterminant(p, a, b, c), p, a, b, c);
}

bool clearlyPositive(const R3& p, const R3& a, const R3& b, const R3& c) {
  const double d = tetraDeterminant(p, a, b, c);
  return d > 0.0 && !flatFor(d, p, a, b, c);
}

double triangleDeterminant2d(const R2& a, const R2& b, const R2& c) {
  const double d1 = (c.x - b.x) * (a.y - b.y) - (a.x - b.x) * (c.y - b.y);
  if (d1 < -orientationThreshold || d1 > orientationThreshold) return d1;
  const double d2 = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  const double d3 = (b.y - c.y) * (a.x - c.x) - (a.y - c.y) * (b.x - c.x);
  // Zeros count for either sign here; only a strict disagreement gives 0.
  if (d1 >= 0.0 && d2 >= 0.0 && d3 >= 0.0) return std::max({d1, d2, d3});
  if (d1 <= 0.0 && d2 <= 0.0 && d3 <= 0.0) return std::min({d1, d2, d3});
  return 0.0;
}

double pointTolerance(const R3& p) {
  return 5e-9 * std::max({1.0, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

bool pointsCoincide(const R3& a, const R3& b) {
  const double t = std::max(pointTolerance(a), pointTolerance(b));
  return std::fabs(a.x - b.x) <= t && std::fabs(a.y - b.y) <= t && std::fabs(a.z - b.z) <= t;
}

int cyclicNext(int i, int n, int k) {
  if (n <= 0 || i < 0 || i >= n) return -1;
  // 64-bit sum: a large step must not overflow.
  long long r = (static_cast<long long>(i) + k) % n;
  if (r < 0) r += n;
  return static_cast<int>(r);
}

int cyclicPrev(int i, int n, int k) {
  if (n <= 0 || i < 0 || i >= n) return -1;
  long long r = (static_cast<long long>(i) + n - k) % n;
  if (r < 0) r += n;
  return static_cast<int>(r);
}

}  // namespace fc_geom

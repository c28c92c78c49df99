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

// Exact sums and products of doubles (error-free transformations): x + y
// is the exact value, x the rounded one.
void twoSum(double a, double b, double& x, double& y) {
  x = a + b;
  const double bv = x - a;
  const double av = x - bv;
  y = (a - av) + (b - bv);
}

void twoProduct(double a, double b, double& x, double& y) {
  x = a * b;
  y = std::fma(a, b, -x);
}

// An exact sum of doubles as a nonoverlapping expansion, its components in
// increasing magnitude: adding a double keeps it so (grow-expansion, zeros
// left out). Its sign is the sign of its largest component.
class ExactSum {
 public:
  void add(double b) {
    int n = 0;
    double q = b;
    for (int i = 0; i < size_; ++i) {
      double x = 0.0, y = 0.0;
      twoSum(q, parts_[i], x, y);
      q = x;
      if (y != 0.0) parts_[n++] = y;
    }
    if (q != 0.0) parts_[n++] = q;
    size_ = n;
  }
  // The product a b c, exactly, as four parts.
  void addProduct(double a, double b, double c, int sign) {
    double p1 = 0.0, p0 = 0.0, q1 = 0.0, q0 = 0.0, r1 = 0.0, r0 = 0.0;
    twoProduct(a, b, p1, p0);
    twoProduct(p1, c, q1, q0);
    twoProduct(p0, c, r1, r0);
    for (double part : {r0, r1, q0, q1}) add(sign * part);
  }
  int sign() const { return size_ == 0 ? 0 : (parts_[size_ - 1] > 0.0 ? 1 : -1); }

 private:
  // 24 products of four parts each can't make more components than that.
  double parts_[100] = {};
  int size_ = 0;
};

constexpr double kEpsilon = 1.1102230246251565e-16;  // 2^-53
constexpr double kOrient3dBound = (7.0 + 56.0 * kEpsilon) * kEpsilon;
constexpr double kOrient2dBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;

// The 4 x 4 determinant of the rows (p_i, 1), summed exactly over its 24
// terms; it is -tetraDeterminant(p0, p1, p2, p3).
int exactHomogeneousSign(const R3* p) {
  static constexpr int kPermutations[24][4] = {
      {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1},
      {1, 0, 2, 3}, {1, 0, 3, 2}, {1, 2, 0, 3}, {1, 2, 3, 0}, {1, 3, 0, 2}, {1, 3, 2, 0},
      {2, 0, 1, 3}, {2, 0, 3, 1}, {2, 1, 0, 3}, {2, 1, 3, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
      {3, 0, 1, 2}, {3, 0, 2, 1}, {3, 1, 0, 2}, {3, 1, 2, 0}, {3, 2, 0, 1}, {3, 2, 1, 0},
  };
  ExactSum sum;
  for (const auto& row : kPermutations) {
    // Rows row[0], row[1], row[2] give x, y, z; row[3] the column of ones.
    int inversions = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (row[i] > row[j]) ++inversions;
    sum.addProduct(p[row[0]].x, p[row[1]].y, p[row[2]].z, inversions % 2 == 0 ? 1 : -1);
  }
  return sum.sign();
}

}  // namespace

int orientationSign(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  const R3 a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  const R3 b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
  const R3 c{p3.x - p0.x, p3.y - p0.y, p3.z - p0.z};
  const double byz = b.y * c.z, bzy = b.z * c.y, bxz = b.x * c.z, bzx = b.z * c.x, bxy = b.x * c.y, byx = b.y * c.x;
  const double d = a.x * (byz - bzy) - a.y * (bxz - bzx) + a.z * (bxy - byx);
  const double permanent = std::fabs(a.x) * (std::fabs(byz) + std::fabs(bzy)) +
                           std::fabs(a.y) * (std::fabs(bxz) + std::fabs(bzx)) +
                           std::fabs(a.z) * (std::fabs(bxy) + std::fabs(byx));
  const double bound = kOrient3dBound * permanent;
  if (d > bound) return 1;
  if (-d > bound) return -1;
  if (!std::isfinite(d)) return 0;
  // Points near one another mostly have exact differences (Sterbenz): then
  // the six products of the 3 x 3 determinant are summed exactly.
  double e[9];
  const double from[9] = {p0.x, p0.y, p0.z, p0.x, p0.y, p0.z, p0.x, p0.y, p0.z};
  const double to[9] = {p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, p3.x, p3.y, p3.z};
  bool exact = true;
  for (int k = 0; k < 9 && exact; ++k) {
    double rest = 0.0;
    twoSum(to[k], -from[k], e[k], rest);
    exact = rest == 0.0;
  }
  if (exact) {
    ExactSum sum;
    sum.addProduct(e[0], e[4], e[8], 1);
    sum.addProduct(e[0], e[5], e[7], -1);
    sum.addProduct(e[1], e[3], e[8], -1);
    sum.addProduct(e[1], e[5], e[6], 1);
    sum.addProduct(e[2], e[3], e[7], 1);
    sum.addProduct(e[2], e[4], e[6], -1);
    return sum.sign();
  }
  const R3 p[4] = {p0, p1, p2, p3};
  return -exactHomogeneousSign(p);
}

int orientationSign2d(const R2& a, const R2& b, const R2& c) {
  const double l = (a.x - c.x) * (b.y - c.y);
  const double r = (a.y - c.y) * (b.x - c.x);
  const double d = l - r;
  const double bound = kOrient2dBound * (std::fabs(l) + std::fabs(r));
  if (d > bound) return 1;
  if (-d > bound) return -1;
  if (!std::isfinite(d)) return 0;
  // a.x b.y - a.x c.y - c.x b.y - a.y b.x + a.y c.x + c.y b.x, exactly.
  ExactSum sum;
  sum.addProduct(a.x, b.y, 1.0, 1);
  sum.addProduct(a.x, c.y, 1.0, -1);
  sum.addProduct(c.x, b.y, 1.0, -1);
  sum.addProduct(a.y, b.x, 1.0, -1);
  sum.addProduct(a.y, c.x, 1.0, 1);
  sum.addProduct(c.y, b.x, 1.0, 1);
  return sum.sign();
}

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

#include "core/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/scoped_log.h"

namespace {

using fc_math::halfPi;
using fc_math::pi;

// True when some captured console line contains the text.
bool logged(const ScopedLog& log, const std::string& text) {
  for (const std::string& line : log.captured()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(RoundToInt, HalvesGoTowardZero) {
  struct Case {
    double x;
    int expected;
  };
  const Case cases[] = {
      {2.5, 2},         {-2.5, -2},          {0.5, 0},           {-0.5, 0},
      {2.51, 3},        {-0.7, -1},          {2.5000001, 3},     {-2.5000001, -3},
      {0.0, 0},         {-0.0, 0},           {7.0, 7},           {-7.49, -7},
      {2147483647.0, 2147483647},            {2147483647.5, 2147483647},
      {-2147483648.0, -2147483647 - 1},      {-2147483648.5, -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(fc_math::roundToInt(c.x), c.expected) << c.x;
}

TEST(RoundToInt, NotANumberAndOutOfRangeAnswerZero) {
  ScopedLog log;
  const double inf = std::numeric_limits<double>::infinity();
  for (double x : {std::nan(""), inf, -inf, 2147483647.6, -2147483648.6, 1e300, -3e9}) {
    EXPECT_EQ(fc_math::roundToInt(x), 0) << x;
  }
  EXPECT_TRUE(logged(log, "error fc_math.4561102013 code-blue"));
}

TEST(ExactTrigonometry, ZerosAreExact) {
  struct Case {
    double x;
    double sin;
    double cos;
  };
  // NaN in a column: compare with std::sin / std::cos instead.
  const double plain = std::nan("");
  const Case cases[] = {
      {0.0, 0.0, 1.0},       {pi, 0.0, -1.0},         {-2 * pi, 0.0, plain},
      {halfPi, plain, 0.0},  {3 * halfPi, plain, 0.0}, {-halfPi, plain, 0.0},
      {2 * pi, 0.0, plain},  {1.0, plain, plain},     {pi + 1e-15, plain, plain},
  };
  for (const Case& c : cases) {
    const double s = fc_math::sinExact(c.x);
    const double co = fc_math::cosExact(c.x);
    if (std::isnan(c.sin)) {
      EXPECT_EQ(s, std::sin(c.x)) << c.x;
    } else {
      EXPECT_EQ(s, c.sin) << c.x;
    }
    if (std::isnan(c.cos)) {
      EXPECT_EQ(co, std::cos(c.x)) << c.x;
    } else {
      EXPECT_EQ(co, c.cos) << c.x;
    }
  }
  EXPECT_NE(std::sin(pi), 0.0);  // what the exact forms protect against
  EXPECT_NE(std::cos(halfPi), 0.0);
}

TEST(TriangleNormal, PlainAndNearlyFlatTriangles) {
  R3 normal{9, 9, 9};
  bool ok = false;
  // A plain triangle: the first cross product, normalised.
  EXPECT_EQ(fc_math::triangleNormal(R3{0, 0, 0}, R3{2, 0, 0}, R3{0, 3, 0}, &normal, &ok), 6.0);
  EXPECT_EQ(normal, (R3{0, 0, 1}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(fc_math::triangleNormal(R3{0, 0, 0}, R3{0, 3, 0}, R3{2, 0, 0}), 6.0);

  // Collinear points: zero, no direction.
  normal = R3{9, 9, 9};
  EXPECT_EQ(fc_math::triangleNormal(R3{0, 0, 0}, R3{1, 1, 1}, R3{2, 2, 2}, &normal, &ok), 0.0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(normal, (R3{}));

  // Just above the threshold: the plain cross product.
  const double l = 1.000001e-6;
  EXPECT_EQ(fc_math::triangleNormal(R3{0, 0, 0}, R3{l, 0, 0}, R3{0, 1, 0}, &normal, &ok), l);
  EXPECT_EQ(normal, (R3{0, 0, 1}));

  // Tiny but valid: the best corner product still gives a unit normal.
  const double t = 1e-5;
  const double area2 = fc_math::triangleNormal(R3{1, 1, 1}, R3{1 + t, 1, 1}, R3{1, 1 + t, 1}, &normal, &ok);
  EXPECT_TRUE(ok);
  EXPECT_NEAR(area2, t * t, 1e-20);
  EXPECT_NEAR(normal.z, 1.0, 1e-12);
  EXPECT_NEAR(std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z), 1.0,
              1e-12);

  // Only one output asked for.
  ok = false;
  EXPECT_EQ(fc_math::triangleNormal(R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, nullptr, &ok), 1.0);
  EXPECT_TRUE(ok);
}

TEST(TriangleNormal, TinyTriangleTakesLargestCornerProduct) {
  // A sliver whose corner products differ in the last bits: the answer is the
  // largest of the three, whichever corner the triangle is given from.
  const R3 a{0.1, 0.2, 0.3}, b{0.1 + 3e-4, 0.2 + 1e-4, 0.3}, c{0.1 + 6e-4, 0.2 + 2e-4 + 1e-9, 0.3};
  const double l0 = fc_math::triangleNormal(a, b, c);
  const double l1 = fc_math::triangleNormal(b, c, a);
  const double l2 = fc_math::triangleNormal(c, a, b);
  EXPECT_GT(l0, 0.0);
  EXPECT_EQ(l0, l1);
  EXPECT_EQ(l1, l2);
}

TEST(CosAngle, SpecialCasesAndClamping) {
  struct Case {
    R3 a, b;
    double expected;
  };
  const R3 v{0.3, -1.7, 2.9};
  const Case cases[] = {
      {v, v, 1.0},
      {v, fc_math::negate(v), -1.0},
      {R3{}, v, 0.0},
      {v, R3{}, 0.0},
      {R3{1, 0, 0}, R3{0, 5, 0}, 0.0},
      {R3{1, 0, 0}, R3{1, 1, 0}, 1.0 / std::sqrt(2.0)},
      {R3{2, 0, 0}, R3{7, 0, 0}, 1.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(fc_math::cosAngle(c.a, c.b), c.expected);
  EXPECT_EQ(fc_math::cosAngle(v, v), 1.0);
  EXPECT_EQ(fc_math::cosAngle(v, fc_math::negate(v)), -1.0);
  // Nearly parallel vectors: never beyond 1, so acos is defined.
  const R3 w{0.1, 0.1, 0.1}, w2{0.1, 0.1, 0.1 + 1e-17};
  EXPECT_LE(fc_math::cosAngle(w, fc_math::scale(3.0, w)), 1.0);
  EXPECT_LE(fc_math::cosAngle(w, w2), 1.0);
}

TEST(SetLength, ScalesOrRefuses) {
  struct Case {
    R3 v;
    double length;
    bool ok;
    R3 after;
  };
  const double big = std::numeric_limits<double>::max();
  const Case cases[] = {
      {R3{3, 0, 4}, 10.0, true, R3{6, 0, 8}},
      {R3{3, 0, 4}, 0.0, true, R3{}},
      {R3{}, 0.0, true, R3{}},
      {R3{}, 1.0, false, R3{}},
      {R3{1e-300, 0, 0}, big, false, R3{1e-300, 0, 0}},  // would overflow: unchanged
      {R3{0, -2, 0}, 1.0, true, R3{0, -1, 0}},
  };
  for (const Case& c : cases) {
    R3 v = c.v;
    EXPECT_EQ(fc_math::setLength(v, c.length), c.ok);
    EXPECT_EQ(v, c.after);
  }
  // No direction from what is not a number or not finite: refused, unchanged.
  const double inf = std::numeric_limits<double>::infinity();
  const Case refused[] = {
      {R3{std::nan(""), 1, 1}, 2.0, false, {}},
      {R3{inf, 0, 0}, 1.0, false, {}},
      {R3{1, 2, 2}, std::nan(""), false, {}},
  };
  for (const Case& c : refused) {
    R3 v = c.v;
    EXPECT_FALSE(fc_math::setLength(v, c.length));
    EXPECT_EQ(std::isnan(v.x), std::isnan(c.v.x));
    if (!std::isnan(c.v.x)) {
      EXPECT_EQ(v, c.v);
    }
  }
}

TEST(RotateAroundAxis, QuarterAndFullTurns) {
  R3 p{1, 0, 0};
  EXPECT_TRUE(fc_math::rotateAroundAxis(p, R3{}, R3{0, 0, 1}, halfPi));
  EXPECT_EQ(p, (R3{0, 1, 0}));  // exact, thanks to the exact sine and cosine

  const R3 start{0.3, -1.2, 2.5};
  for (const R3 axis : {R3{0, 0, 1}, R3{1, 0, 0}, R3{0.6, 0, 0.8}}) {
    R3 q = start;
    fc_math::rotateAroundAxis(q, R3{}, axis, 2 * pi);
    EXPECT_EQ(q, start);
  }

  // About an axis through another centre, counter-clockwise seen from the tip.
  R3 r{2, 1, 5};
  fc_math::rotateAroundAxis(r, R3{1, 1, 0}, R3{0, 0, 1}, pi);
  EXPECT_EQ(r, (R3{0, 1, 5}));
  R3 s{0, 1, 0};
  fc_math::rotateAroundAxis(s, R3{}, R3{1, 0, 0}, halfPi);
  EXPECT_EQ(s, (R3{0, 0, 1}));
  // The axis is not normalised: a longer axis gives a different map.
  R3 u{0, 1, 0};
  fc_math::rotateAroundAxis(u, R3{}, R3{2, 0, 0}, halfPi);
  EXPECT_NE(u, (R3{0, 0, 1}));
}

TEST(VectorArithmetic, ComponentwiseOperations) {
  const R3 a{1, 2, 3}, b{4, -5, 6};
  EXPECT_EQ(fc_math::add(a, b), (R3{5, -3, 9}));
  EXPECT_EQ(fc_math::sub(a, b), (R3{-3, 7, -3}));
  EXPECT_EQ(fc_math::scale(2, a), (R3{2, 4, 6}));
  EXPECT_EQ(fc_math::mulScalar(a, 2), (R3{2, 4, 6}));
  EXPECT_EQ(fc_math::divScalar(a, 2), (R3{0.5, 1, 1.5}));
  EXPECT_EQ(fc_math::cross(R3{1, 0, 0}, R3{0, 1, 0}), (R3{0, 0, 1}));
  EXPECT_EQ(fc_math::cross(a, b), (R3{27, 6, -13}));
  EXPECT_TRUE(std::signbit(fc_math::negate(R3{}).x));
  EXPECT_EQ(fc_math::addR2(R2{1, 2}, R2{3, 4}), (R2{4, 6}));
  EXPECT_EQ(fc_math::subR2(R2{1, 2}, R2{3, 4}), (R2{-2, -2}));
  EXPECT_EQ(fc_math::scaleR2(3, R2{1, 2}), (R2{3, 6}));
}

}  // namespace

#include "geometry/geom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>

namespace {

using fc_geom::tetraDeterminant;

using Tet = std::array<R3, 4>;

double det(const Tet& p) { return tetraDeterminant(p[0], p[1], p[2], p[3]); }

// The 24 orderings of four points, each with the sign of its permutation.
struct Ordering {
  std::array<int, 4> index;
  bool even;
};

std::vector<Ordering> allOrderings() {
  std::vector<Ordering> out;
  std::array<int, 4> idx{0, 1, 2, 3};
  do {
    int inversions = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) inversions += idx[i] > idx[j];
    out.push_back({idx, inversions % 2 == 0});
  } while (std::next_permutation(idx.begin(), idx.end()));
  return out;
}

Tet reorder(const Tet& p, const std::array<int, 4>& idx) {
  return Tet{p[idx[0]], p[idx[1]], p[idx[2]], p[idx[3]]};
}

// A nearly flat tetrahedron: its first value is below the threshold, but all
// twelve even orderings agree that it is positive; they differ in magnitude.
const Tet kAgreeing{R3{-0x1.a92fd4152a3a6p-1, 0x1.48e1211eb2010p-2, -0x1.7eed7cd562bd4p-2},
                    R3{0x1.a39c9e31bb8a0p-1, 0x1.211401db1233ap-1, -0x1.9456b70d47abcp-5},
                    R3{0x1.0024d219834c4p-1, -0x1.67e958e34e340p-5, 0x1.1f941c3ccc058p-2},
                    R3{-0x1.49319a487524cp-1, 0x1.28131e5163472p-1, -0x1.fd9eed6a37acep-2}};
// Four points on one plane whose orderings disagree in sign through rounding.
const Tet kDisagreeing{R3{0x1.fb9f8f341e040p-6, 0x1.e1a8ef4f57c38p-3, -0x1.c54de22ff13c4p-5},
                       R3{0x1.68db96bd62888p-2, -0x1.c8b616458cb2ep-1, 0x1.a906cc99e4781p-1},
                       R3{0x1.991f2e6f7c418p-1, 0x1.1eb05279d7684p-1, -0x1.abedf00a4b554p-5},
                       R3{0x1.7f8062571d15ap-1, 0x1.3105a6c796376p-1, -0x1.7a1eb9f303688p-4}};

TEST(TetraDeterminant, SignConvention) {
  const Tet unit{R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}};
  EXPECT_EQ(det(unit), 1.0);
  EXPECT_EQ(det(Tet{unit[0], unit[1], unit[2], R3{0.2, 0.3, -2}}), -2.0);
  // Positive on the side the normal (p1 - p0) x (p2 - p0) points to.
  EXPECT_GT(det(Tet{R3{1, 1, 1}, R3{1, 2, 1}, R3{2, 1, 1}, R3{1.5, 1.5, 0}}), 0.0);
}

TEST(TetraDeterminant, RepeatedPointsGiveExactZero) {
  const R3 a{0.1, 0.2, 0.3}, b{1.7, -0.2, 0.9}, c{0.4, 2.2, -1.3};
  EXPECT_EQ(tetraDeterminant(a, b, c, a), 0.0);
  EXPECT_EQ(tetraDeterminant(a, b, b, c), 0.0);
  EXPECT_EQ(tetraDeterminant(c, c, a, b), 0.0);
}

TEST(TetraDeterminant, LargeValueIsTheFirstRowBitForBit) {
  const R3 p0{0.1, 0.2, 0.3}, p1{1.7, -0.2, 0.9}, p2{0.4, 2.2, -1.3}, p3{-0.6, 0.8, 1.9};
  const R3 a = fc_math::sub(p1, p0), b = fc_math::sub(p2, p0), c = fc_math::sub(p3, p0);
  const double expected = a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - c.x * b.z) +
                          a.z * (b.x * c.y - b.y * c.x);
  ASSERT_GT(std::fabs(expected), 1e-6);
  EXPECT_EQ(tetraDeterminant(p0, p1, p2, p3), expected);
}

TEST(TetraDeterminant, NearZeroAnswersAreConfirmedByEveryOrdering) {
  EXPECT_EQ(det(kDisagreeing), 0.0);
  EXPECT_EQ(det(kAgreeing), 0x1.4p-53);  // the largest of the twelve
  for (const Ordering& o : allOrderings()) {
    EXPECT_EQ(det(reorder(kAgreeing, o.index)), o.even ? 0x1.4p-53 : -0x1.4p-53);
    EXPECT_EQ(det(reorder(kDisagreeing, o.index)), 0.0);
  }
}

TEST(TetraDeterminant, NotANumberAnswersZero) {
  const R3 nan{std::nan(""), 0, 0};
  EXPECT_EQ(tetraDeterminant(R3{}, R3{1, 0, 0}, R3{0, 1, 0}, nan), 0.0);
  EXPECT_EQ(tetraDeterminant(nan, R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}), 0.0);
}

// Even orderings agree and odd ones negate, at scales where the first value is
// far above, near and far below the threshold. Below it the agreement is exact.
TEST(TetraDeterminant, PermutationsAtSeveralScales) {
  std::mt19937_64 random(20261212);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  const auto orderings = allOrderings();
  for (double scale : {10.0, 1.0, 1e-2, 1e-3, 1e-5}) {
    for (int trial = 0; trial < 50; ++trial) {
      Tet p;
      for (R3& q : p) q = R3{scale * coordinate(random), scale * coordinate(random),
                             scale * coordinate(random)};
      const double d = det(p);
      ASSERT_NE(d, 0.0);
      const bool slow = std::fabs(d) <= 1e-6;
      for (const Ordering& o : orderings) {
        const double e = det(reorder(p, o.index));
        const double expected = o.even ? d : -d;
        if (slow) {
          EXPECT_EQ(e, expected) << "scale " << scale;
        } else {
          EXPECT_NEAR(e, expected, 1e-12 * std::fabs(d)) << "scale " << scale;
        }
      }
    }
  }
  // A tetrahedron of size 1e-3 always takes the near-zero path and still
  // reports its sign.
  const double s = 1e-3;
  EXPECT_GT(tetraDeterminant(R3{}, R3{s, 0, 0}, R3{0, s, 0}, R3{0, 0, s}), 0.0);
  EXPECT_LT(tetraDeterminant(R3{}, R3{0, s, 0}, R3{s, 0, 0}, R3{0, 0, s}), 0.0);
}

// The sign without the near-zero examination where the rounded value is
// clear of rounding must be the sign with it, down to cells flat within
// rounding (whose orderings disagree), at several sizes and far from the
// origin: a shortcut bound too low would answer a sign for them.
TEST(TetraDeterminant, SignAgreesWithTheExaminedValue) {
  const auto sign = [](double v) { return v > 0.0 ? 1 : v < 0.0 ? -1 : 0; };
  const auto agree = [&](const Tet& p) {
    return fc_geom::tetraDeterminantSign(p[0], p[1], p[2], p[3]) == sign(det(p));
  };
  for (const Ordering& o : allOrderings()) {
    EXPECT_TRUE(agree(reorder(kAgreeing, o.index)));
    EXPECT_TRUE(agree(reorder(kDisagreeing, o.index)));
  }
  const R3 nan{std::nan(""), 0, 0};
  EXPECT_EQ(fc_geom::tetraDeterminantSign(R3{}, R3{1, 0, 0}, R3{0, 1, 0}, nan), 0);

  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto orderings = allOrderings();
  int zeros = 0, signs = 0;
  for (const double size : {1.0, 1e-3, 1e-6})
    for (const double far : {0.0, 1e3})
      for (const double lift : {0.0, 1e-17, 1e-15, 1e-13, 1e-11, 1e-8}) {
        for (int trial = 0; trial < 20; ++trial) {
          const R3 at{far + unit(random), far * 0.5 + unit(random), unit(random)};
          const auto near = [&] {
            return fc_math::add(at, R3{size * unit(random), size * unit(random), size * unit(random)});
          };
          const R3 a = near(), b = near(), c = near();
          // A point of the plane of a, b, c (up to rounding), lifted along its
          // normal by lift times the size cubed over the triangle's area.
          const double s = unit(random), t = unit(random);
          const R3 onPlane = fc_math::add(a, fc_math::add(fc_math::scale(s, fc_math::sub(b, a)),
                                                          fc_math::scale(t, fc_math::sub(c, a))));
          const R3 n = fc_math::cross(fc_math::sub(b, a), fc_math::sub(c, a));
          const R3 d = fc_math::add(onPlane, fc_math::scale(lift * size * size * size / fc_math::dot(n, n), n));
          const Tet p{a, b, c, d};
          for (const Ordering& o : orderings) {
            const Tet q = reorder(p, o.index);
            ASSERT_TRUE(agree(q)) << "size " << size << " far " << far << " lift " << lift;
            (det(q) == 0.0 ? zeros : signs) += 1;
          }
        }
      }
  // Both answers occur: the table reaches the cells the examination flattens.
  EXPECT_GT(zeros, 0);
  EXPECT_GT(signs, 0);
}

// A cell counts as flat when its height is within a billionth of the
// distances from the apex to the face's corners, at any scale; only a cell
// clear of that bound and positive passes.
TEST(FlatCells, InPlaneAndClearlyPositiveShareOneBound) {
  struct Case {
    const char* what;
    double height;  // of the apex over the unit triangle, times the scale
    bool inPlane, positive;
  };
  const Case cases[] = {
      {"upright", 0.5, false, true},
      {"inverted", -0.5, false, false},
      {"thin but clear of the bound", 1e-7, false, true},
      {"within the bound", 1e-10, true, false},
      {"within the bound, below", -1e-10, true, false},
      {"exactly flat", 0.0, true, false},
  };
  for (const double scale : {1e-6, 1.0, 1e6}) {
    const R3 a{0, 0, 0}, b{0, scale, 0}, c{scale, 0, 0};
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + " at scale " + std::to_string(scale));
      const R3 apex{0.3 * scale, 0.3 * scale, k.height * scale};
      EXPECT_EQ(fc_geom::inPlaneOf(apex, a, b, c), k.inPlane);
      EXPECT_EQ(fc_geom::clearlyPositive(apex, a, b, c), k.positive);
    }
  }
  const double nan = std::nan("");
  EXPECT_FALSE(fc_geom::clearlyPositive(R3{nan, 0, 1}, R3{0, 0, 0}, R3{0, 1, 0}, R3{1, 0, 0}));
  // An apex on a corner is flat.
  EXPECT_TRUE(fc_geom::inPlaneOf(R3{0, 0, 0}, R3{0, 0, 0}, R3{0, 1, 0}, R3{1, 0, 0}));
}

TEST(TriangleDeterminant2d, Cases) {
  using fc_geom::triangleDeterminant2d;
  EXPECT_EQ(triangleDeterminant2d(R2{0, 0}, R2{1, 0}, R2{0, 1}), 1.0);
  EXPECT_EQ(triangleDeterminant2d(R2{0, 0}, R2{0, 1}, R2{1, 0}), -1.0);
  EXPECT_EQ(triangleDeterminant2d(R2{0, 0}, R2{1, 1}, R2{3, 3}), 0.0);
  // Tiny triangles go through the three forms; zeros count for either sign.
  const double t = 1e-4;
  EXPECT_EQ(triangleDeterminant2d(R2{0, 0}, R2{t, 0}, R2{0, t}), t * t);
  EXPECT_EQ(triangleDeterminant2d(R2{0, 0}, R2{0, t}, R2{t, 0}), -t * t);
}

TEST(TriangleDeterminant2d, ExactZeroAmongFormsCountsForEitherSign) {
  // Nearly collinear: the form taken from b is exactly 0, the one from a is
  // positive and the one from c exactly 0. No form disagrees, so the answer is
  // the positive one (the spatial predicate would answer 0 here).
  const R2 a{0x1.3333333333333p-2, 0x1.3333333333333p-1};
  const R2 b{0x1.3333333333333p-3, 0x1.ccccccccccccdp-2};
  const R2 c{-0x1.3333333333332p-2, 0x1p-53};
  EXPECT_EQ(fc_geom::triangleDeterminant2d(a, b, c), 0x1p-55);
}

// The exact signs: 0 exactly for points of one plane (one line), the sign of
// tetraDeterminant where that is clear, and, for points off a plane only by
// rounding, one answer that every ordering of the points confirms.
TEST(OrientationSign, ExactZeroClearSignsAndOneAnswerForEveryOrdering) {
  // x + 2y + 3z = 6 in integers, scaled and moved by powers of two (exact).
  for (const double scale : {1.0, 0x1p-30, 0x1p30}) {
    for (const double shift : {0.0, 0x1p20}) {
      const auto at = [&](double x, double y, double z) { return R3{scale * x + shift, scale * y, scale * z - shift}; };
      const R3 a = at(6, 0, 0), b = at(0, 3, 0), c = at(0, 0, 2), d = at(-6, 3, 2);
      EXPECT_EQ(fc_geom::orientationSign(a, b, c, d), 0);
      const double below = fc_geom::tetraDeterminant(a, b, c, at(0, 0, 0));
      EXPECT_EQ(fc_geom::orientationSign(a, b, c, at(0, 0, 0)), below > 0.0 ? 1 : -1);
      EXPECT_EQ(fc_geom::orientationSign2d(R2{a.x, a.y}, R2{b.x, b.y}, R2{2 * b.x - a.x, 2 * b.y - a.y}), 0);
    }
  }
  // A determinant of exactly 1 among products near 2^54, which doubles
  // can't hold: M M - (M + 1)(M - 1).
  const double m = 0x1p27 + 1;
  EXPECT_EQ(fc_geom::orientationSign2d(R2{0, 0}, R2{m, m + 1}, R2{m - 1, m}), 1);
  EXPECT_EQ(fc_geom::orientationSign2d(R2{0, 0}, R2{m - 1, m}, R2{m, m + 1}), -1);
  EXPECT_EQ(fc_geom::orientationSign(R3{0, 0, 0}, R3{m, m + 1, 0}, R3{m - 1, m, 0}, R3{0, 0, 1}), 1);
  EXPECT_EQ(fc_geom::orientationSign(R3{0, 0, 0}, R3{m - 1, m, 0}, R3{m, m + 1, 0}, R3{0, 0, 1}), -1);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 0; n < 200; ++n) {
    const R3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)};
    const double s = u(rng), r = u(rng);
    // In the plane of a, b, c but for rounding, or plainly off it.
    const double lift = n % 4 == 0 ? 0.25 : 0.0;
    const R3 d{a.x + s * (b.x - a.x) + r * (c.x - a.x), a.y + s * (b.y - a.y) + r * (c.y - a.y),
               a.z + s * (b.z - a.z) + r * (c.z - a.z) + lift};
    const R3 p[4] = {a, b, c, d};
    const int sign = fc_geom::orientationSign(a, b, c, d);
    const double rounded = fc_geom::tetraDeterminant(a, b, c, d);
    if (std::fabs(rounded) > fc_geom::orientationThreshold) EXPECT_EQ(sign, rounded > 0.0 ? 1 : -1);
    int perm[4] = {0, 1, 2, 3};
    do {
      int inversions = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) inversions += perm[i] > perm[j];
      EXPECT_EQ(fc_geom::orientationSign(p[perm[0]], p[perm[1]], p[perm[2]], p[perm[3]]),
                inversions % 2 == 0 ? sign : -sign);
    } while (std::next_permutation(perm, perm + 4));
    // The same in the plane: c on the line a-b but for rounding.
    const R2 a2{a.x, a.y}, b2{b.x, b.y}, c2{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)};
    const int sign2 = fc_geom::orientationSign2d(a2, b2, c2);
    EXPECT_EQ(fc_geom::orientationSign2d(b2, c2, a2), sign2);
    EXPECT_EQ(fc_geom::orientationSign2d(b2, a2, c2), -sign2);
    EXPECT_EQ(fc_geom::orientationSign2d(a2, c2, b2), -sign2);
  }
}

TEST(PointTolerance, ScalesWithLargestCoordinate) {
  EXPECT_EQ(fc_geom::pointTolerance(R3{}), 5e-9);
  EXPECT_EQ(fc_geom::pointTolerance(R3{0.5, -0.9, 1.0}), 5e-9);
  EXPECT_DOUBLE_EQ(fc_geom::pointTolerance(R3{1e6, 0, -2}), 5e-3);
  EXPECT_DOUBLE_EQ(fc_geom::pointTolerance(R3{0, -40, 2}), 2e-7);
}

TEST(PointsCoincide, BoxTestWithTheLargerTolerance) {
  struct Case {
    R3 a, b;
    bool same;
  };
  const Case cases[] = {
      {R3{0, 0, 0}, R3{4e-9, -4e-9, 4e-9}, true},
      {R3{0, 0, 0}, R3{6e-9, 0, 0}, false},
      {R3{0, 0, 0}, R3{0, 0, -6e-9}, false},
      {R3{1e6, 0, 0}, R3{1e6 + 4e-3, 0, 0}, true},
      {R3{1e6, 0, 0}, R3{1e6 + 6e-3, 0, 0}, false},
      {R3{0, 0, 0}, R3{4.9e-9, 4.9e-9, 4.9e-9}, true},  // per axis, not the distance
      {R3{0, 0, 1e6}, R3{4e-3, 0, 1e6}, true},          // the large coordinate widens x too
      {R3{0, 0, 0}, R3{1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fc_geom::pointsCoincide(c.a, c.b), c.same);
    EXPECT_EQ(fc_geom::pointsCoincide(c.b, c.a), c.same);
  }
}

TEST(CyclicIndex, NextAndPrev) {
  struct Case {
    int i, n, k, next, prev;
  };
  const Case cases[] = {
      {2, 3, 1, 0, 1},   {0, 3, -4, 2, 1}, {0, 3, 1, 1, 2},    {3, 3, 1, -1, -1},
      {-1, 3, 1, -1, -1}, {1, 4, 6, 3, 3},  {0, 0, 1, -1, -1},  {0, -2, 1, -1, -1},
      {0, 1, 5, 0, 0},   {1, 5, 0, 1, 1},  {4, 5, 2147483647, 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fc_geom::cyclicNext(c.i, c.n, c.k), c.next) << c.i << " " << c.n << " " << c.k;
    EXPECT_EQ(fc_geom::cyclicPrev(c.i, c.n, c.k), c.prev) << c.i << " " << c.n << " " << c.k;
  }
}

}  // namespace

#include "geometry/geom_intersection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/elements.h"
#include "core/mesh.h"
#include "placements.h"
#include "support/fixtures.h"

namespace {

using test_geom::Placement;
using test_geom::placements;

rect<R3> box(R3 lo, R3 hi, bool halfOpen = false) {
  rect<R3> b(lo, hi);
  if (halfOpen) b.flags |= rect<R3>::KIND;
  return b;
}

TEST(ClipTriangleByBox, Cases) {
  const R3 p0{0, 0, 0}, p1{2, 0, 0}, p2{0, 2, 0};
  double area = -1;
  R3 centroid{9, 9, 9};
  EXPECT_TRUE(fc_geom_intersection::clipTriangleByBox(false, box({0, 0, -1}, {1, 1, 1}), p0, p1, p2, &area,
                                                      &centroid));
  EXPECT_DOUBLE_EQ(area, 1.0);
  EXPECT_DOUBLE_EQ(centroid.x, 0.5);
  EXPECT_DOUBLE_EQ(centroid.y, 0.5);
  EXPECT_EQ(centroid.z, 0.0);

  // Touching at the single point (1, 1, 0).
  centroid = R3{9, 9, 9};
  EXPECT_FALSE(fc_geom_intersection::clipTriangleByBox(false, box({1, 1, -1}, {2, 2, 1}), p0, p1, p2, &area,
                                                       &centroid));
  EXPECT_EQ(area, 0.0);
  EXPECT_EQ(centroid, (R3{0, 0, 0}));

  // The whole triangle inside.
  EXPECT_TRUE(
      fc_geom_intersection::clipTriangleByBox(true, box({-1, -1, -1}, {3, 3, 1}), p0, p1, p2, &area, &centroid));
  EXPECT_DOUBLE_EQ(area, 2.0);
  EXPECT_DOUBLE_EQ(centroid.x, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(centroid.y, 2.0 / 3.0);

  // Box beside the triangle; a half-open box whose high x is the triangle's
  // lowest x does not overlap, a closed one touches along an edge (no area).
  EXPECT_FALSE(fc_geom_intersection::clipTriangleByBox(false, box({3, 0, -1}, {4, 1, 1}), p0, p1, p2, &area));
  EXPECT_FALSE(
      fc_geom_intersection::clipTriangleByBox(false, box({-1, 0, -1}, {0, 1, 1}, true), p0, p1, p2, &area));
  EXPECT_EQ(area, 0.0);
  EXPECT_FALSE(fc_geom_intersection::clipTriangleByBox(false, box({-1, 0, -1}, {0, 1, 1}), p0, p1, p2, &area));
  EXPECT_EQ(area, 0.0);
}

TEST(ClipFaceByBox, UsesTheCornerPositions) {
  fixtures::SurfaceMesh sq = fixtures::openSquare();
  double area = -1;
  R3 centroid;
  // Face (0, 1, 2) of the unit square, clipped to x <= 0.5.
  EXPECT_TRUE(fc_geom_intersection::clipFaceByBox(false, box({0, 0, -1}, {0.5, 1, 1}), *sq.faces[0], &area,
                                                  &centroid));
  EXPECT_DOUBLE_EQ(area, 0.125);
}

// Boxes that partition space share the triangle out: the areas add up to its
// area and the area-weighted centroids to its centroid.
TEST(ClipTriangleByBox, PartitionOfBoxesSumsToTheTriangle) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Placement& at : placements()) {
    for (int n = 0; n < 20; ++n) {
      const R3 p[3] = {at(R3{u(rng), u(rng), u(rng)}), at(R3{u(rng), u(rng), u(rng)}),
                       at(R3{u(rng), u(rng), u(rng)})};
      const double whole = 0.5 * fc_math::triangleNormal(p[0], p[1], p[2]);
      // A 7 x 5 x 3 grid over the cube [-1, 1]^3 at its placement, with
      // uneven cuts; half-open boxes, so that shared faces count once.
      const double cx[] = {-1.0, -0.71, -0.3, 0.0, 0.13, 0.5, 0.77, 1.0};
      const double cy[] = {-1.0, -0.4, 0.1, 0.2, 0.61, 1.0};
      const double cz[] = {-1.0, -0.25, 0.4, 1.0};
      double sum = 0.0;
      R3 weighted{};
      for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 5; ++j) {
          for (int k = 0; k < 3; ++k) {
            const rect<R3> b = box(at(R3{cx[i], cy[j], cz[k]}), at(R3{cx[i + 1], cy[j + 1], cz[k + 1]}), true);
            double a = 0;
            R3 c;
            if (!fc_geom_intersection::clipTriangleByBox(false, b, p[0], p[1], p[2], &a, &c)) continue;
            sum += a;
            weighted = fc_math::add(weighted, fc_math::scale(a, c));
          }
        }
      }
      EXPECT_NEAR(sum, whole, 1e-9 * at.scale * at.scale) << at.name;
      const R3 centroid{(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3,
                        (p[0].z + p[1].z + p[2].z) / 3};
      const R3 mean = fc_math::divScalar(weighted, sum);
      EXPECT_NEAR(test_geom::distance(mean, centroid), 0.0, 1e-9 * at.scale + 1e-12 * std::fabs(centroid.x))
          << at.name;
    }
  }
}

}  // namespace

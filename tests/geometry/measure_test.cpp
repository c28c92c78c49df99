/*
 * Exercises the geometric measures: distances among points, lines, segments and triangles, signed
 * plane distance, the nearest tetrahedron face, dihedral cosines and wedge distance,
 * circumcircles, facet area and volume, and barycentric and inverse-distance weights. Each group
 * first checks hand-worked cases, then, where useful, random cases repeated over every placement
 * from placements(). A placement maps unit-scale points into its own frame, and its scale
 * multiplies the expected values and tolerances. Fixed generator seeds keep the random cases
 * repeatable. The tests share only the two constant shapes and lerp.
 */
#include "geometry/geom_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/cell_measure.h"
#include "geometry/circumscribed.h"
#include "geometry/geom_classify.h"
#include "placements.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"

namespace {

using test_geom::distance;
using test_geom::Placement;
using test_geom::placements;

// Right triangle in the plane z = 0 with unit legs; with corners taken in order 0, 1, 2 a point at
// positive z has positive signed distance, as the plane test expects.
const R3 kTri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
// Corner tetrahedron of the unit cube; it has three right dihedral angles and three whose cosine
// is 1/√3.
const R3 kUnitTet[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Point at fraction t along a to b: t = 0 gives a and t = 1 gives b. The sampling test uses it to
// walk segments.
R3 lerp(const R3& a, const R3& b, double t) {
  return R3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// ---------------------------------------------------------------------------
// Distances: the cases, then agreement with sampling.

TEST(LineLineDistance, Cases) {
  // The first line is the x axis; the other lines either cross it at right angles one unit away or
  // run parallel to it at z = 2.
  const R3 o{0, 0, 0}, x{1, 0, 0};
  EXPECT_DOUBLE_EQ(fc_geom_measure::lineLineDistance(o, x, R3{0, 1, 1}, R3{0, 2, 1}), 1.0);
  EXPECT_DOUBLE_EQ(fc_geom_measure::lineLineDistance(o, x, R3{0, 0, 2}, R3{1, 0, 2}), 2.0);
  // If a line is given by two equal points, 0 is expected rather than the point's distance from
  // the other line, which would be 2 here.
  EXPECT_EQ(fc_geom_measure::lineLineDistance(o, x, R3{0, 0, 2}, R3{0, 0, 2}), 0.0);
  EXPECT_EQ(fc_geom_measure::lineLineDistance(o, o, R3{0, 0, 2}, R3{1, 0, 2}), 0.0);
}

// Each case runs at every placement with its expected distance scaled, then again with the two
// segments swapped, which must agree to the same tolerance.
TEST(SegmentSegmentDistance, CasesAtEveryScaleAndOffset) {
  struct Case {
    R3 a, b, c, d;
    double distance;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0.5, -1, 1}, {0.5, 1, 1}, 1},                // between the lines
      {{0, 0, 0}, {1, 0, 0}, {2, -1, 1}, {2, 1, 1}, std::sqrt(2.0)},       // from an end
      {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, 0},                     // crossing
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 1},                     // collinear
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {1.5, 1, 0}, 1},                 // parallel, overlapping
      {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, std::sqrt(2.0)},        // parallel, apart
      {{0, 0, 0}, {1, 0, 0}, {0.5, 3, 4}, {0.5, 3, 4}, 5},                 // a point segment
      {{2, 2, 2}, {2, 2, 2}, {2, 2, 5}, {2, 2, 5}, 3},                     // two points
  };
  for (const Placement& at : placements()) {
    for (const Case& c : cases) {
      const double d = fc_geom_measure::segmentSegmentDistance(at(c.a), at(c.b), at(c.c), at(c.d));
      // The tolerance uses max(1, scale), so at small scales it never drops below 1e-12 absolute.
      EXPECT_NEAR(d, c.distance * at.scale, 1e-12 * std::max(1.0, at.scale)) << at.name;
      const double e = fc_geom_measure::segmentSegmentDistance(at(c.c), at(c.d), at(c.a), at(c.b));
      EXPECT_NEAR(e, d, 1e-12 * std::max(1.0, at.scale)) << at.name;
    }
  }
}

TEST(PointTriangleDistance, Cases) {
  // (0.2, 0.2) projects inside the triangle, so only the height 3 counts; the next two points are
  // nearest to the corners (1,0,0) and (0,0,0), giving 1 and 5.
  EXPECT_DOUBLE_EQ(fc_geom_measure::pointTriangleDistance(R3{0.2, 0.2, 3}, kTri), 3.0);
  EXPECT_DOUBLE_EQ(fc_geom_measure::pointTriangleDistance(R3{2, 0, 0}, kTri), 1.0);
  EXPECT_DOUBLE_EQ(fc_geom_measure::pointTriangleDistance(R3{-3, -4, 0}, kTri), 5.0);
  // A flat triangle: the nearest of its edge segments.
  const R3 flat[3] = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};
  // The corners are collinear, so the distance comes from the edges: (4,0,0) is 1 from the end
  // (3,0,0), and (2,1,0) is 1 from (2,0,0) on the long edge.
  EXPECT_DOUBLE_EQ(fc_geom_measure::pointTriangleDistance(R3{4, 0, 0}, flat), 1.0);
  EXPECT_DOUBLE_EQ(fc_geom_measure::pointTriangleDistance(R3{2, 1, 0}, flat), 1.0);
}

TEST(SegmentTriangleDistance, Cases) {
  // The segment passes through the interior, and exactly 0 is required.
  EXPECT_EQ(fc_geom_measure::segmentTriangleDistance(R3{0.2, 0.2, -1}, R3{0.2, 0.2, 1}, kTri), 0.0);
  EXPECT_DOUBLE_EQ(fc_geom_measure::segmentTriangleDistance(R3{0.2, 0.2, 1}, R3{0.3, 0.2, 2}, kTri), 1.0);
  // The segment at x = 2, z = 0.5 comes nearest to the corner (1,0,0) at (2,0,0.5): √(1² + 0.5²) =
  // √1.25.
  EXPECT_DOUBLE_EQ(fc_geom_measure::segmentTriangleDistance(R3{2, -1, 0.5}, R3{2, 1, 0.5}, kTri),
                   std::sqrt(1.25));
  const R3 flat[3] = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};
  EXPECT_DOUBLE_EQ(fc_geom_measure::segmentTriangleDistance(R3{2, -1, 2}, R3{2, 1, 2}, flat), 2.0);
}

// Dense sampling gives an upper bound that comes within its own spacing of
// the computed distance.
TEST(Distances, AgreeWithSampling) {
  // The triangle corners come from [-1,1]³, and p and q from [-2,2]³, so the segment p-q often
  // lies away from the triangle.
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Placement& at : placements()) {
    for (int n = 0; n < 20; ++n) {
      const R3 tri[3] = {at(R3{u(rng), u(rng), u(rng)}), at(R3{u(rng), u(rng), u(rng)}),
                         at(R3{u(rng), u(rng), u(rng)})};
      const R3 p = at(R3{2 * u(rng), 2 * u(rng), 2 * u(rng)});
      const R3 q = at(R3{2 * u(rng), 2 * u(rng), 2 * u(rng)});
      const R3 c = at(R3{u(rng), u(rng), u(rng)}), d = at(R3{u(rng), u(rng), u(rng)});
      constexpr int kSteps = 60;
      double pointTri = DBL_MAX, segTri = DBL_MAX, segSeg = DBL_MAX;
      // The i, j grid with i + j ≤ kSteps covers the triangle in barycentric steps. The same i
      // also walks p-q: each point is checked against 61 points of c-d and against the triangle by
      // the exact point distance.
      for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; i + j <= kSteps; ++j) {
          const double s = double(i) / kSteps, t = double(j) / kSteps;
          const R3 x{tri[0].x + s * (tri[1].x - tri[0].x) + t * (tri[2].x - tri[0].x),
                     tri[0].y + s * (tri[1].y - tri[0].y) + t * (tri[2].y - tri[0].y),
                     tri[0].z + s * (tri[1].z - tri[0].z) + t * (tri[2].z - tri[0].z)};
          pointTri = std::min(pointTri, distance(p, x));
        }
        const R3 y = lerp(p, q, double(i) / kSteps);
        for (int j = 0; j <= kSteps; ++j) segSeg = std::min(segSeg, distance(y, lerp(c, d, double(j) / kSteps)));
        segTri = std::min(segTri, fc_geom_measure::pointTriangleDistance(y, tri));
      }
      // A sampled minimum can only be too large. At unit scale p-q is at most 4√3 ≈ 6.93 long, so
      // steps of 1/60 of it are at most about 0.116, below 8/60.
      const double spacing = 8.0 * at.scale / kSteps;
      const double pt = fc_geom_measure::pointTriangleDistance(p, tri);
      // The computed distance must not exceed the sampled one, beyond rounding, and must not fall
      // below it by more than the spacing.
      EXPECT_LE(pt, pointTri + 1e-9 * at.scale) << at.name;
      EXPECT_GE(pt, pointTri - spacing) << at.name;
      const double ss = fc_geom_measure::segmentSegmentDistance(p, q, c, d);
      EXPECT_LE(ss, segSeg + 1e-9 * at.scale) << at.name;
      EXPECT_GE(ss, segSeg - spacing) << at.name;
      const double st = fc_geom_measure::segmentTriangleDistance(p, q, tri);
      EXPECT_LE(st, segTri + 1e-9 * at.scale) << at.name;
      // For segment-to-triangle distance the lower bound allows twice the spacing.
      EXPECT_GE(st, segTri - 2 * spacing) << at.name;
    }
  }
}

// Away from degenerate configurations a segment crosses a triangle exactly
// when its distance from it is 0.
TEST(Distances, CrossingAgreesWithZeroDistance) {
  std::mt19937_64 rng(29);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Placement& at : placements()) {
    int crossings = 0;
    for (int n = 0; n < 400; ++n) {
      // Triangle corners have z within ±0.2 before placement, while p's z lies in [0,2] and q's in
      // [-2,0], so many segments pass through the triangle's slab.
      const R3 tri[3] = {at(R3{u(rng), u(rng), 0.2 * u(rng)}), at(R3{u(rng), u(rng), 0.2 * u(rng)}),
                         at(R3{u(rng), u(rng), 0.2 * u(rng)})};
      const R3 p = at(R3{u(rng), u(rng), 1 + u(rng)}), q = at(R3{u(rng), u(rng), -1 + u(rng)});
      const bool crosses = fc_geom_classify::segmentCrossesTriangle(p, q, tri[0], tri[1], tri[2], 1);
      crossings += crosses;
      // The distance must be exactly 0.0 precisely when the crossing test says the segment
      // crosses.
      EXPECT_EQ(crosses, fc_geom_measure::segmentTriangleDistance(p, q, tri) == 0.0) << at.name << " " << n;
    }
    // Requires more than 20 crossings per placement, so both outcomes are exercised.
    EXPECT_GT(crossings, 20) << at.name;
  }
}

TEST(SignedPlaneDistance, SignAndValidity) {
  bool valid = false;
  // Reversing the corner order to 0, 2, 1 flips the normal, so the point at z = -2 also gives +2.
  EXPECT_DOUBLE_EQ(fc_geom_measure::signedPlaneDistance(R3{5, 5, 2}, kTri[0], kTri[1], kTri[2], &valid), 2.0);
  EXPECT_TRUE(valid);
  EXPECT_DOUBLE_EQ(fc_geom_measure::signedPlaneDistance(R3{5, 5, -2}, kTri[0], kTri[2], kTri[1], &valid), 2.0);
  // Collinear corners define no plane: the result is 0 and valid is cleared.
  EXPECT_EQ(fc_geom_measure::signedPlaneDistance(R3{5, 5, 2}, kTri[0], kTri[1], R3{3, 0, 0}, &valid), 0.0);
  EXPECT_FALSE(valid);
}

TEST(NearestTetFace, Cases) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  // Starts at 7 so that each call must visibly write the face index.
  int face = 7;
  // At z = 0.05 the point lies closest to the plane z = 0, which is face 3.
  EXPECT_TRUE(fc_geom_measure::nearestTetFace(R3{0.1, 0.1, 0.05}, *m.cells[0], &face));
  EXPECT_EQ(face, 3);
  // On the plane x = 0 (face 1) and also on z = 0 (face 3): the search stops
  // at the first exact zero.
  EXPECT_TRUE(fc_geom_measure::nearestTetFace(R3{0, 0.2, 0}, *m.cells[0], &face));
  EXPECT_EQ(face, 1);
  // Equal distances keep the lower face.
  EXPECT_TRUE(fc_geom_measure::nearestTetFace(R3{0.125, 0.125, 0.125}, *m.cells[0], &face));
  EXPECT_EQ(face, 1);
}

TEST(MinDistanceToEdges, UsesTheEdgeLines) {
  // Edge lines, not segments, are used: (2,0,1) is 1 from the x axis, and (0,7,0) lies on the line
  // of edge 2-0 beyond its end, so the result is 0.
  EXPECT_DOUBLE_EQ(fc_geom_measure::minDistanceToEdges(R3{2, 0, 1}, kTri[0], kTri[1], kTri[2]), 1.0);
  EXPECT_EQ(fc_geom_measure::minDistanceToEdges(R3{0, 7, 0}, kTri[0], kTri[1], kTri[2]), 0.0);
}

// ---------------------------------------------------------------------------
// Dihedral cosines.

TEST(TetEdgeDihedralCosine, UnitCell) {
  // Edge 0 carries a right dihedral angle (cosine 0) and edge 3 one of cosine 1/√3.
  EXPECT_NEAR(fc_geom_measure::tetEdgeDihedralCosine(kUnitTet, 0), 0.0, 1e-15);
  EXPECT_NEAR(fc_geom_measure::tetEdgeDihedralCosine(kUnitTet, 3), 1 / std::sqrt(3.0), 1e-15);
  const R3 flat[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}};
  EXPECT_EQ(fc_geom_measure::tetEdgeDihedralCosine(flat, 0), 1.0);  // face 3 is flat
}

TEST(DihedralCosine, Cases) {
  const R3 a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0};
  EXPECT_DOUBLE_EQ(fc_geom_measure::dihedralCosine(a, b, c, R3{0, 1, 0}), -1.0);  // coplanar
  EXPECT_NEAR(fc_geom_measure::dihedralCosine(a, b, c, R3{0, 0, 1}), 0.0, 1e-15);  // a right angle
  EXPECT_DOUBLE_EQ(fc_geom_measure::dihedralCosine(a, b, c, R3{2, 0, 0}), 1.0);   // folded flat back
  // With c on the line through a and b, exactly 0 is expected.
  EXPECT_EQ(fc_geom_measure::dihedralCosine(a, b, R3{2, 0, 0}, R3{0, 1, 0}), 0.0);  // degenerate
}

TEST(FaceEdgeDihedralCosine, NeighbourOrBorder) {
  fixtures::SurfaceMesh oct = fixtures::octahedron();
  for (Face<R3>* f : oct.faces) {
    for (int i = 0; i < 3; ++i) {
      // The 7 shows whether the call overwrote c; the square case below relies on a border edge
      // leaving it as 7.
      double c = 7;
      ASSERT_TRUE(fc_geom_measure::faceEdgeDihedralCosine(*f, i, c));
      // The octahedron's dihedral angle: cos = -1/3.
      EXPECT_NEAR(c, -1.0 / 3.0, 1e-15);
    }
  }
  fixtures::SurfaceMesh sq = fixtures::openSquare();
  int borders = 0;
  for (int i = 0; i < 3; ++i) {
    double c = 7;
    // Face 0 of the open square has two border edges; its third edge is shared with the coplanar
    // face 1, which gives cosine -1.
    if (!fc_geom_measure::faceEdgeDihedralCosine(*sq.faces[0], i, c)) {
      ++borders;
      EXPECT_EQ(c, 7);
    } else {
      EXPECT_DOUBLE_EQ(c, -1.0);
    }
  }
  EXPECT_EQ(borders, 2);
}

TEST(WedgeDistance, RaysAgainstARightAngleCorner) {
  // The corner at P between the x and y axes, its normal +z.
  const R3 P{1, 2, 3};
  // Offsets are taken from P, so the corner never sits at the origin.
  const auto at = [&P](double x, double y, double z) { return R3{P.x + x, P.y + y, P.z + z}; };
  const R3 Q = at(2, 0, 0), S = at(0, 3, 0);
  const double leaning = 1.0 - std::sqrt(0.18 / 1.18);  // 1 - sine of (0.3, 0.3, 1) against the normal
  struct Case {
    const char* what;
    R3 X, Q, S;
    double expected;
  };
  // The expected values are 1 minus the cosine of X's angle to the nearest direction of the
  // corner: its projection onto the plane when that falls inside the corner, otherwise the nearer
  // edge. Examples: along the normal 1 − 0 = 1, at (-1,-1,0) 1 + √0.5, and a corner without area
  // gives 1.
  const Case cases[] = {
      {"along the normal", at(0, 0, 5), Q, S, 1.0},
      {"against the normal", at(0, 0, -5), Q, S, 1.0},
      {"in the plane inside the corner", at(0.3, 0.3, 0), Q, S, 0.0},
      {"opposite to the bisector", at(-1, -1, 0), Q, S, 1.0 + std::sqrt(0.5)},
      {"in the plane beyond the x edge", at(1, -0.2, 0), Q, S, 1.0 - 1.0 / std::sqrt(1.04)},
      {"leaning over the corner", at(0.3, 0.3, 1), Q, S, leaning},
      {"leaning from below, corner given the other way", at(0.3, 0.3, -1), S, Q, leaning},
      {"along the x edge", at(4, 0, 0), Q, S, 0.0},
      {"back along the x edge", at(-4, 0, 0), Q, S, 1.0},  // 1 - cos against the y edge
      {"corner folded to a point", at(0, 1, 0), Q, Q, 1.0},
      {"corner without area", at(0, 1, 0), Q, at(5, 0, 0), 1.0},
  };
  // Besides each value, every result must stay within [0, 2].
  for (const Case& c : cases) {
    const double d = fc_geom_measure::wedgeDistance(c.X, P, c.Q, c.S);
    EXPECT_NEAR(d, c.expected, 1e-15) << c.what;
    EXPECT_GE(d, 0.0);
    EXPECT_LE(d, 2.0);
  }
}

TEST(TetDihedralCosine, Cases) {
  const R3 regular[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  // The expected values are the largest edge cosine: 1/3 on every edge of the regular tetrahedron,
  // and 1/√3 for the unit tetrahedron, whose other three edges give 0.
  EXPECT_NEAR(fc_geom_measure::tetDihedralCosine(regular[0], regular[1], regular[2], regular[3]), 1.0 / 3.0,
              1e-15);
  EXPECT_NEAR(fc_geom_measure::tetDihedralCosine(kUnitTet[0], kUnitTet[1], kUnitTet[2], kUnitTet[3]),
              1 / std::sqrt(3.0), 1e-15);
  // Four coplanar points give exactly 1.
  EXPECT_EQ(fc_geom_measure::tetDihedralCosine(R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{1, 1, 0}), 1.0);
  // Nearly flat: close to 1.
  EXPECT_GT(fc_geom_measure::tetDihedralCosine(R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{0.3, 0.3, 1e-4}),
            0.999);
}

// ---------------------------------------------------------------------------
// Circles.

TEST(Circumcircle, Cases) {
  // Starts true, so the first call must clear it.
  bool degenerate = true;
  // Legs of 2 give a hypotenuse of 2√2, and the circumradius is half of it, √2.
  EXPECT_DOUBLE_EQ(fc_geom_ex::circumradius(R3{0, 0, 0}, R3{2, 0, 0}, R3{0, 2, 0}, degenerate), std::sqrt(2.0));
  EXPECT_FALSE(degenerate);
  fc_geom_ex::circumradius(R3{0, 0, 0}, R3{1, 0, 0}, R3{2, 0, 0}, degenerate);
  EXPECT_TRUE(degenerate);

  const double h = std::sqrt(3.0) / 2;
  R3 centre;
  double r = 0;
  // The equilateral triangle of side 1 at height z = 5 has its centre at the centroid (0.5, h/3,
  // 5) and radius 1/√3.
  ASSERT_TRUE(fc_geom_ex::circumcircle(R3{0, 0, 5}, R3{1, 0, 5}, R3{0.5, h, 5}, centre, r));
  EXPECT_NEAR(centre.x, 0.5, 1e-15);
  EXPECT_NEAR(centre.y, h / 3, 1e-15);
  EXPECT_NEAR(centre.z, 5, 1e-15);
  EXPECT_NEAR(r, 1 / std::sqrt(3.0), 1e-15);

  // An obtuse angle at c puts the centre on the far side of a-b.
  ASSERT_TRUE(fc_geom_ex::circumcircle(R3{-1, 0, 0}, R3{1, 0, 0}, R3{0, 0.5, 0}, centre, r));
  EXPECT_NEAR(centre.y, -0.75, 1e-15);
  EXPECT_NEAR(r, 1.25, 1e-15);

  // Sentinels: refusing collinear points must leave both outputs untouched.
  centre = R3{9, 9, 9};
  r = 9;
  EXPECT_FALSE(fc_geom_ex::circumcircle(R3{0, 0, 0}, R3{1, 0, 0}, R3{2, 0, 0}, centre, r));
  EXPECT_EQ(centre, (R3{9, 9, 9}));
  EXPECT_EQ(r, 9);
}

// A right angle at c: the circle exists and its centre is the midpoint of a-b,
// whether the radicand comes out as exactly 0 or a little below.
TEST(Circumcircle, RightAngleAtCGivesTheMidpoint) {
  R3 centre{9, 9, 9};
  // The two calls differ only in the fourth argument, 1.0 against 1.0 − 1e-15, and both must
  // return the midpoint (1,0,0) exactly.
  EXPECT_TRUE(fc_geom_ex::circumcentre(R3{0, 0, 0}, R3{2, 0, 0}, R3{1, 1, 0}, 1.0, centre));
  EXPECT_EQ(centre, (R3{1, 0, 0}));
  EXPECT_TRUE(fc_geom_ex::circumcentre(R3{0, 0, 0}, R3{2, 0, 0}, R3{1, 1, 0}, 1.0 - 1e-15, centre));
  EXPECT_EQ(centre, (R3{1, 0, 0}));
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> angle(0.0, 2 * 3.141592653589793);
  for (int n = 0; n < 200; ++n) {
    const double t = angle(rng);
    const R3 a{-0.7, 0.1, 0.3}, b{0.9, 0.5, -0.2};
    const R3 m{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    const double rr = distance(a, b) / 2;
    // c on the circle with diameter a-b, in some plane through a-b.
    const R3 u{b.x - a.x, b.y - a.y, b.z - a.z};
    // u is not parallel to z, so v is a non-zero vector perpendicular to u. Scaling both to rr
    // places c on the circle with diameter a-b, which gives a right angle at c.
    R3 v = fc_math::cross(u, R3{0, 0, 1});
    fc_math::setLength(v, rr);
    R3 ud = u;
    fc_math::setLength(ud, rr);
    const R3 c{m.x + std::cos(t) * ud.x + std::sin(t) * v.x, m.y + std::cos(t) * ud.y + std::sin(t) * v.y,
               m.z + std::cos(t) * ud.z + std::sin(t) * v.z};
    R3 centre2;
    double r2;
    // When cos t = ±1, c lands on a or b and the circle may be refused; such draws are skipped.
    if (!fc_geom_ex::circumcircle(a, b, c, centre2, r2)) continue;  // c on top of a or b
    EXPECT_TRUE(std::isfinite(centre2.x) && std::isfinite(centre2.y) && std::isfinite(centre2.z));
    // Heron's formula loses digits near a right angle; the square root of
    // the radicand magnifies that into the offset from the midpoint.
    EXPECT_NEAR(distance(centre2, m), 0.0, 1e-4);
    // The radius is held to 1e-9, much tighter than the centre.
    EXPECT_NEAR(r2, rr, 1e-9);
  }
}

// Nearly collinear points: rounding may turn the squared area negative; the
// answer is then "no circle", never a circle with a centre that is not a number.
TEST(Circumcircle, NearlyCollinearPointsNeverGiveANaNCentre) {
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int refused = 0;
  for (int n = 0; n < 2000; ++n) {
    const R3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)};
    const double t = 3 * u(rng);
    // c lies on the line a-b extended (t in [-3, 3]). The x nudge of at most 1e-17 is below double
    // resolution for coordinates of that size, so the points are collinear or as near as rounding
    // allows.
    const R3 c{a.x + t * (b.x - a.x) + 1e-17 * u(rng), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    bool degenerate = false;
    const double r = fc_geom_ex::circumradius(a, b, c, degenerate);
    if (!degenerate) {
      EXPECT_TRUE(std::isfinite(r));
    }
    R3 centre{};
    double radius = 0;
    if (fc_geom_ex::circumcircle(a, b, c, centre, radius)) {
      EXPECT_TRUE(std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z));
      EXPECT_TRUE(std::isfinite(radius));
    } else {
      ++refused;
    }
  }
  // At least one refusal is required, so the refusal path is exercised.
  EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------
// Areas, volume and weights.

TEST(FacetMeasures, OctahedronAreaAndVolume) {
  fixtures::SurfaceMesh oct = fixtures::octahedron();
  // The values match an octahedron with corners one unit out on the axes: eight faces of area √3/2
  // sum to 4√3 (doubled 8√3), and its volume 4/3 gives 8 as six times the volume.
  EXPECT_NEAR(fc_geom::facetDoubledArea(*oct.facet), 8 * std::sqrt(3.0), 1e-13);
  EXPECT_NEAR(fc_geom::facetVolume6(*oct.facet), 8.0, 1e-13);

  // The same surface with every face reversed.
  Facet<R3> reversed;
  std::vector<Node<R3>*> nodes;
  // The copy takes only each node's point, so the reversed surface shares no nodes with the
  // original.
  for (Node<R3>* n : oct.nodes) nodes.push_back(fixtures::addNode(*reversed.nodes, n->point, 2));
  for (Face<R3>* f : oct.faces) {
    int i[3];
    // Finds each corner's index in the original node list, then adds the face with corners 1 and 2
    // swapped; this reverses every face and negates the volume.
    for (int k = 0; k < 3; ++k)
      i[k] = int(std::find(oct.nodes.begin(), oct.nodes.end(), f->cornerNode(k)) - oct.nodes.begin());
    ASSERT_NE(reversed.addFace(nodes[i[0]], nodes[i[2]], nodes[i[1]]), nullptr);
  }
  EXPECT_NEAR(fc_geom::facetVolume6(reversed), -8.0, 1e-13);

  // Measured from the first node, not from the origin of space: an open
  // surface through its first node encloses nothing.
  fixtures::SurfaceMesh lifted = fixtures::openSquare();
  for (Node<R3>* n : lifted.nodes) n->point.z = 1.0;
  EXPECT_EQ(fc_geom::facetVolume6(*lifted.facet), 0.0);

  // A facet with no faces gives 0 for both area and volume.
  Facet<R3> empty;
  EXPECT_EQ(fc_geom::facetDoubledArea(empty), 0.0);
  EXPECT_EQ(fc_geom::facetVolume6(empty), 0.0);
}

TEST(BarycentricCoordinates, InsideOutsideAndDegenerate) {
  const R3 A{0, 0, 0}, B{3, 0, 0}, C{0, 3, 0};
  double w[3];
  // At corner B the weights are exactly (0, 1, 0).
  fc_geom::barycentricCoordinates(B, A, B, C, w);
  EXPECT_DOUBLE_EQ(w[0], 0.0);
  EXPECT_DOUBLE_EQ(w[1], 1.0);
  EXPECT_DOUBLE_EQ(w[2], 0.0);
  fc_geom::barycentricCoordinates(R3{1, 1, 0}, A, B, C, w);
  for (double x : w) EXPECT_NEAR(x, 1.0 / 3.0, 1e-15);
  // Lifted off the plane, the weights are those of the projection.
  fc_geom::barycentricCoordinates(R3{1, 1, 4}, A, B, C, w);
  for (double x : w) EXPECT_NEAR(x, 1.0 / 3.0, 1e-15);

  double idw[3];
  // For a point outside the triangle the barycentric weights must equal the inverse-distance
  // weights exactly; the collinear corners below must do the same.
  const R3 outside{4, 4, 0};
  fc_geom::barycentricCoordinates(outside, A, B, C, w);
  fc_geom::inverseDistanceWeights(outside, A, B, &C, idw);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(w[k], idw[k]);
  const R3 line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  fc_geom::barycentricCoordinates(R3{0.5, 0, 0}, line[0], line[1], line[2], w);
  fc_geom::inverseDistanceWeights(R3{0.5, 0, 0}, line[0], line[1], &line[2], idw);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(w[k], idw[k]);
}

TEST(InverseDistanceWeights, Cases) {
  const R3 A{0, 0, 0}, B{4, 0, 0}, C{0, 4, 0};
  // The 7s show that every entry gets written.
  double w[3] = {7, 7, 7};
  fc_geom::inverseDistanceWeights(B, A, B, &C, w);
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[1], 1.0);
  EXPECT_EQ(w[2], 0.0);
  double two[2];
  // A null third point gives two weights: distances 1 and 3 give inverses 1 and 1/3, which
  // normalise to 0.75 and 0.25.
  fc_geom::inverseDistanceWeights(R3{1, 0, 0}, A, B, nullptr, two);
  EXPECT_DOUBLE_EQ(two[0], 0.75);
  EXPECT_DOUBLE_EQ(two[1], 0.25);
}

}  // namespace

// Curvature of normal sections, principal curvatures at nodes of generated
// spheres, cylinders and planes, and the sizes curvature allows.

#include "geometry/geom_curvature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/elements.h"
#include "core/mesh.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/shape_fixtures.h"

namespace {

constexpr double kPi = 3.141592653589793;

R3 unit(const R3& v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return R3{v.x / l, v.y / l, v.z / l};
}

double dot(const R3& a, const R3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Sets chords_per_circle for one test and puts the default back.
class ChordsPerCircle {
 public:
  explicit ChordsPerCircle(int n) { fc_sys::sysEnv().configuration.setInt(1, "chords_per_circle", n, true); }
  ~ChordsPerCircle() { fc_sys::sysEnv().configuration.resetToDefault("chords_per_circle"); }
};

TEST(SineOfAngle, Cases) {
  EXPECT_DOUBLE_EQ(fc_geom::sineOfAngle(R3{1, 0, 0}, R3{0, 0, 0}, R3{0, 3, 0}), 1.0);
  EXPECT_NEAR(fc_geom::sineOfAngle(R3{1, 0, 0}, R3{0, 0, 0}, R3{1, 1, 0}), std::sqrt(0.5), 1e-15);
  EXPECT_EQ(fc_geom::sineOfAngle(R3{1, 0, 0}, R3{0, 0, 0}, R3{-2, 0, 0}), 0.0);
  EXPECT_EQ(fc_geom::sineOfAngle(R3{1, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}), 0.0);
  EXPECT_EQ(fc_geom::sineOfAngle(R3{1, 0, 0}, R3{0, 1, 0}, R3{1, 0, 0}), 0.0);
}

TEST(CurvatureToward, SphereSignsPlaneAndRefusals) {
  // Two points of a sphere of radius 10 with their radial normals.
  const R3 X = unit(R3{1, 0.2, 0.1}), Y = unit(R3{1, 0.25, 0.05});
  const R3 x{10 * X.x, 10 * X.y, 10 * X.z}, y{10 * Y.x, 10 * Y.y, 10 * Y.z};
  double k = 0;
  ASSERT_TRUE(fc_geom_curvature::curvatureToward(x, y, X, Y, k));
  EXPECT_NEAR(k, -0.1, 1e-9);
  ASSERT_TRUE(fc_geom_curvature::curvatureToward(x, y, fc_math::negate(X), fc_math::negate(Y), k));
  EXPECT_NEAR(k, 0.1, 1e-9);

  const R3 up{0, 0, 1};
  EXPECT_TRUE(fc_geom_curvature::curvatureToward(R3{0, 0, 0}, R3{1, 2, 0}, up, up, k));
  EXPECT_EQ(k, 0.0);
  // Y on the normal line of X: no section.
  EXPECT_FALSE(fc_geom_curvature::curvatureToward(R3{0, 0, 0}, R3{0, 0, 2}, up, up, k));
  // A normal at Y along the chord: a right-angle bend has no finite radius.
  k = 7;
  EXPECT_FALSE(fc_geom_curvature::curvatureToward(R3{0, 0, 0}, R3{1, 0, 0}, up, R3{1, 0, 0}, k));
  EXPECT_EQ(k, 7.0);
  // Nearly along it, as at the fold of a knife edge: the normal lines meet
  // closer to X than any circle through X and Y could have its centre.
  EXPECT_FALSE(fc_geom_curvature::curvatureToward(R3{0, 0, 0}, R3{1, 0, 0}, up, unit(R3{1, 0, 0.02}), k));
  EXPECT_EQ(k, 7.0);
  // The edge of a cube seen from a node of one side: the radius is the chord.
  ASSERT_TRUE(fc_geom_curvature::curvatureToward(R3{0, 0, 0}, R3{1, 0, 0}, up, unit(R3{1, 0, 1}), k));
  EXPECT_NEAR(std::fabs(k), 1.0, 1e-12);

  // Along a line, only the usable neighbour counts.
  EXPECT_TRUE(fc_geom_curvature::lineCurvature(R3{0, 0, 2}, x, y, up, X, Y, k));
  EXPECT_NEAR(k, -0.1, 1e-9);
  EXPECT_FALSE(fc_geom_curvature::lineCurvature(R3{0, 0, 2}, R3{}, R3{0, 0, 3}, up, up, up, k));
}

TEST(ArcPoint, ChordForEqualNormalsCircleOtherwise) {
  const R3 up{0, 0, 1};
  R3 out;
  fc_geom_curvature::arcPoint(out, R3{0, 0, 0}, up, R3{1, 0, 0}, R3{3, 0, 0}, up, up, 0.25);
  EXPECT_EQ(out, (R3{1.5, 0, 0}));
  // V and W on the unit circle 60 degrees apart, radial normals; X at V. The
  // arc is approximate (the interpolated normal is not rescaled), but it
  // closes most of the gap between the chord and the circle.
  const R3 V{1, 0, 0}, W{0.5, std::sqrt(3.0) / 2, 0};
  for (double t : {0.25, 0.5, 0.75}) {
    fc_geom_curvature::arcPoint(out, V, V, V, W, V, W, t);
    const double chord = std::sqrt(std::pow(1 - t * 0.5, 2) + std::pow(t * std::sqrt(3.0) / 2, 2));
    const double arc = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    EXPECT_NEAR(arc, 1.0, 0.03) << t;
    EXPECT_LT(1.0 - arc, (1.0 - chord) / 4) << t;
    EXPECT_EQ(out.z, 0.0);
  }
}

TEST(CurvatureAtNode, FlatInteriorNode) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(7, 0.0);
  R3 direction;
  double k[2] = {9, 9}, damped[2] = {9, 9};
  ASSERT_TRUE(fc_geom_curvature::curvatureAtNode(fan.nodes[0], direction, k, damped));
  EXPECT_EQ(k[0], 0.0);
  EXPECT_EQ(k[1], 0.0);
  EXPECT_EQ(damped[0], 0.0);
  EXPECT_EQ(damped[1], 0.0);
  EXPECT_NEAR(dot(direction, direction), 1.0, 1e-12);
  EXPECT_EQ(direction.z, 0.0);
  EXPECT_GE(direction.x, 0.0);

  Facet<R3> facet;
  Node<R3>* lone = fixtures::addNode(*facet.nodes, R3{}, 2);
  EXPECT_FALSE(fc_geom_curvature::curvatureAtNode(lone, direction, k, damped));
}

// The apex of a flat tetrahedron, 1% as high as it is wide: its neighbours
// are the corners of the base, where the sides fold back onto the base and
// the node normals lie across both sheets. Its own sides are flat, and no
// circle through it and the ring around it (0.3 away at the nearest) is
// tighter than half that distance.
TEST(CurvatureAtNode, NodeBetweenFoldsOfAThinSolid) {
  fixtures::SurfaceMesh flat =
      fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 0.01}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
  R3 direction;
  double k[2], damped[2];
  ASSERT_TRUE(fc_geom_curvature::curvatureAtNode(flat.nodes[3], direction, k, damped));
  EXPECT_LT(std::fabs(k[0]), 2 / 0.3);
  EXPECT_LT(std::fabs(k[1]), 2 / 0.3);
}

// Thin solids whose every node sits on a rim: flat rings 1e-4 and 1e-3 thick
// and 0.05 wide of 48 sides, coins 1e-6 and 1e-9 thick, and tubes whose walls
// are 1.5e-5 and 1e-4 thick (the shapes sweeps of thin shapes found). A rim is
// a crease across a strip as high as the solid is thin; sections that cross
// the ring right next to the node measure that crease, and no node's frame
// curvature (the damped pair) may come near it: it would put the size floor
// on every face of the solid. On the tubes the normal at the wall's inner
// rim lies within 40 degrees of the strip.
TEST(CurvatureAtNode, RimsOfThinSolidsAreNoCurvature) {
  struct Row {
    const char* name;
    double inner, outer, thickness;
    int sides;
  };
  for (const Row& row : {Row{"ring", 0.45, 0.5, 1e-4, 48}, Row{"ring", 0.45, 0.5, 1e-3, 48},
                        Row{"coin", 0.0, 0.5, 1e-6, 8}, Row{"coin", 0.0, 0.5, 1e-9, 32},
                        Row{"tube", 0.459985, 0.46, 1.0, 12}, Row{"tube", 0.1059, 0.106, 1.299, 10}}) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.thickness));
    fixtures::SurfaceMesh solid = fixtures::flatRing(row.inner, row.outer, row.thickness, row.sides);
    double largest = 0.0;
    for (Node<R3>* node : solid.nodes) {
      R3 direction;
      double k[2], damped[2];
      ASSERT_TRUE(fc_geom_curvature::curvatureAtNode(node, direction, k, damped));
      largest = std::max({largest, std::fabs(damped[0]), std::fabs(damped[1])});
    }
    EXPECT_LT(largest, 100.0);
  }
}

// A tube 300 times longer than wide (64 or 5 sides around, 10 rows along):
// its ring crosses the circumference within a hair of every node too, but on
// faces turned by 2.8 or 36 degrees, which meet at 5.6 or 72. That is the bend
// the mesh must follow: the nodes between the rows read about the curvature
// around, 1 / radius.
TEST(CurvatureAtNode, ASlenderTubeKeepsItsCurvatureAround) {
  const double radius = 1.0 / 300;
  for (int around : {64, 5}) {
    SCOPED_TRACE(around);
    fixtures::SurfaceMesh tube = fixtures::cylinder(radius, 1.0, around, 10);
    for (int i : {around * 3, around * 5 + 21 % around, around * 8 + 50 % around}) {
      R3 direction;
      double k[2], damped[2];
      ASSERT_TRUE(fc_geom_curvature::curvatureAtNode(tube.nodes[i], direction, k, damped));
      EXPECT_GT(std::max(std::fabs(damped[0]), std::fabs(damped[1])), 0.5 / radius) << i;
    }
  }
}

TEST(CurvatureAtNode, SphereNodes) {
  fixtures::SurfaceMesh sphere = fixtures::icosphere(10.0, 4);
  fixtures::SurfaceMesh inward = fixtures::icosphere(10.0, 4, true);
  for (std::size_t i : {0u, 40u, 700u, 2000u}) {
    R3 direction;
    double k[2], damped[2];
    ASSERT_TRUE(fc_geom_curvature::curvatureAtNode(sphere.nodes[i], direction, k, damped));
    EXPECT_NEAR(k[0], -0.1, 0.01) << i;
    EXPECT_NEAR(k[1], -0.1, 0.01) << i;
    EXPECT_NEAR(dot(direction, unit(sphere.nodes[i]->point)), 0.0, 1e-3);  // tangent
    ASSERT_TRUE(fc_geom_curvature::curvatureAtNode(inward.nodes[i], direction, k, damped));
    EXPECT_NEAR(k[0], 0.1, 0.01) << i;
    EXPECT_NEAR(k[1], 0.1, 0.01) << i;
  }
}

TEST(CurvatureAtNode, CylinderNodes) {
  const int around = 48, along = 16;
  fixtures::SurfaceMesh cylinder = fixtures::cylinder(2.0, 4.0, around, along);
  for (int i : {0, 5, 17, 30}) {
    Node<R3>* node = cylinder.nodes[static_cast<std::size_t>(along / 2 * around + i)];
    R3 direction;
    double k[2], damped[2];
    ASSERT_TRUE(fc_geom_curvature::curvatureAtNode(node, direction, k, damped));
    EXPECT_NEAR(std::fabs(k[0]), 0.5, 0.05) << i;
    EXPECT_NEAR(k[1], 0.0, 0.05) << i;
    const double a = 2 * kPi * i / around;
    const R3 circumferential{-std::sin(a), std::cos(a), 0};
    EXPECT_GT(std::fabs(dot(direction, circumferential)), std::cos(6 * kPi / 180)) << i;
    EXPECT_GE(direction.x, 0.0);
  }
}

TEST(CurvatureSize, FactorAndLimit) {
  {
    ChordsPerCircle n(8);
    EXPECT_EQ(fc_geom_curvature::curvatureSizeFactor(1.0, 0.0), 1.0);
    EXPECT_NEAR(fc_geom_curvature::curvatureSizeFactor(1.0, 1.0), 0.7853981633974483, 1e-15);
    EXPECT_EQ(fc_geom_curvature::curvatureSizeFactor(0.5, 1.0), 1.0);
    EXPECT_NEAR(fc_geom_curvature::limitSizeByCurvature(1.0, -1.0), 0.7853981633974483, 1e-15);
    EXPECT_EQ(fc_geom_curvature::limitSizeByCurvature(0.5, -1.0), 0.5);
    EXPECT_EQ(fc_geom_curvature::limitSizeByCurvature(3.0, 0.0), 3.0);
  }
  for (int n : {0, -3}) {
    ChordsPerCircle off(n);
    EXPECT_EQ(fc_geom_curvature::curvatureSizeFactor(1.0, 5.0), 1.0);
    EXPECT_EQ(fc_geom_curvature::limitSizeByCurvature(1.0, 5.0), 1.0);
  }
}

}  // namespace

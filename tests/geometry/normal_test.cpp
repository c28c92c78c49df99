#include "geometry/geom_normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/geom_cone.h"
#include "placements.h"
#include "support/fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"

namespace {

double dot(const R3& a, const R3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void expectNear(const R3& a, const R3& b, double tol = 1e-15) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

R3 unit(R3 v) {
  fc_math::setLength(v, 1.0);
  return v;
}

// A surface built face by face from points.
struct Surface {
  Facet<R3> facet;
  std::vector<Node<R3>*> nodes;
  std::vector<Face<R3>*> faces;
  Node<R3>* node(const R3& p) {
    nodes.push_back(fixtures::addNode(*facet.nodes, p, 2));
    return nodes.back();
  }
  Face<R3>* face(Node<R3>* a, Node<R3>* b, Node<R3>* c) {
    Face<R3>* f = facet.addFace(a, b, c);
    EXPECT_NE(f, nullptr);
    faces.push_back(f);
    return f;
  }
};

int countLines(const ScopedLog& log, const std::string& text) {
  int n = 0;
  for (const std::string& line : log.lines()) n += line.find(text) != std::string::npos;
  return n;
}

// ---------------------------------------------------------------------------
// Edge normals.

TEST(EdgeNormal, OneFaceTwoCoplanarFacesAndAFold) {
  fixtures::SurfaceMesh sq = fixtures::openSquare();
  R3 n;
  ASSERT_TRUE(fc_geom_normal::edgeNormal(*sq.nodes[0], *sq.nodes[1], n));  // a border edge
  EXPECT_EQ(n, (R3{0, 0, 1}));
  ASSERT_TRUE(fc_geom_normal::edgeNormal(*sq.nodes[2], *sq.nodes[0], n));  // the diagonal
  EXPECT_EQ(n, (R3{0, 0, 1}));
  n = R3{9, 9, 9};
  EXPECT_FALSE(fc_geom_normal::edgeNormal(*sq.nodes[1], *sq.nodes[3], n));  // no edge
  EXPECT_EQ(n, (R3{9, 9, 9}));

  // Two faces folded back onto each other: their normals cancel.
  Surface s;
  Node<R3>* a = s.node({0, 0, 0});
  Node<R3>* b = s.node({1, 0, 0});
  s.face(a, b, s.node({0, 1, 0}));
  s.face(b, a, s.node({0, 1, 0}));
  EXPECT_FALSE(fc_geom_normal::edgeNormal(*a, *b, n));

  // A degenerate face beside the edge.
  Surface t;
  Node<R3>* c = t.node({0, 0, 0});
  Node<R3>* d = t.node({1, 0, 0});
  t.face(c, d, t.node({0, 1, 0}));
  t.face(d, c, t.node({2, 0, 0}));
  EXPECT_FALSE(fc_geom_normal::edgeNormal(*c, *d, n));

  // A lone face's edges answer its unit normal bit for bit: this tilted face's
  // normal changes in the last digits when it is scaled to length 1 again.
  Surface u;
  Node<R3>* e = u.node({0, 0, 0});
  Node<R3>* f = u.node({6, -5, -2});
  Node<R3>* g = u.node({-5, -4, 6});
  Face<R3>* tilted = u.face(e, f, g);
  R3 expected;
  ASSERT_TRUE(tilted->unitNormal(expected));
  for (auto [from, to] : {std::pair{e, f}, std::pair{g, f}, std::pair{e, g}}) {
    ASSERT_TRUE(fc_geom_normal::edgeNormal(*from, *to, n));
    EXPECT_EQ(n, expected);
  }
}

// ---------------------------------------------------------------------------
// Node normals.

// A face with a 90 degree corner at the node weighs twice as much as one with
// a 45 degree corner.
struct CornerWeights : ::testing::Test {
  Surface s;
  Node<R3>* o = nullptr;
  void SetUp() override {
    o = s.node({0, 0, 0});
    x = s.node({1, 0, 0});
    Node<R3>* y = s.node({0, 1, 0});
    Node<R3>* z = s.node({0, 0, 1});
    Node<R3>* yz = s.node({0, 1, 1});
    s.face(o, x, y);   // 90 degrees, normal +z
    s.face(o, z, yz);  // 45 degrees, normal -x
  }
  Node<R3>* x = nullptr;
  const R3 expected = unit(R3{-1, 0, 2});
};

TEST_F(CornerWeights, RingAndListGiveTheAngleWeightedMean) {
  R3 n;
  ASSERT_TRUE(fc_geom_normal::nodeNormalFromFaces(*o, n));
  expectNear(n, expected);
  std::vector<Face<R3>*> list{s.faces[1], s.faces[0]};
  ASSERT_TRUE(fc_geom_normal::nodeNormalFromFaces(*o, n, &list));
  expectNear(n, expected);
  list = {s.faces[1]};
  ASSERT_TRUE(fc_geom_normal::accumulateFaceNormals(*o, n, &list));
  expectNear(n, R3{-1, 0, 0});
}

TEST_F(CornerWeights, AFaceWithoutTheNodeFailsWithEveryTag) {
  ScopedLog log;
  std::vector<Face<R3>*> list{s.faces[1]};  // does not hold x
  R3 n;
  EXPECT_THROW(fc_geom_normal::nodeNormalFromFaces(*x, n, &list), int);
  EXPECT_EQ(countLines(log, "error fc_geom_normal.1582482 code-blue"), 2);
  EXPECT_EQ(countLines(log, "error fc_geom_normal.1582487 code-blue"), 1);
}

TEST(NodeNormal, DegenerateFacesContributeNothing) {
  Surface s;
  Node<R3>* o = s.node({0, 0, 0});
  s.face(o, s.node({1, 0, 0}), s.node({2, 0, 0}));
  R3 n{9, 9, 9};
  EXPECT_FALSE(fc_geom_normal::nodeNormalFromFaces(*o, n));
  EXPECT_EQ(n, (R3{9, 9, 9}));
  s.face(o, s.node({0, 1, 0}), s.node({0, 1, 1}));  // normal +x, beside the flat one
  ASSERT_TRUE(fc_geom_normal::nodeNormalFromFaces(*o, n));
  EXPECT_EQ(n, (R3{1, 0, 0}));
}

TEST_F(CornerWeights, FramesOfType1And2CacheTheNormal) {
  for (int type : {TRIPOLE_SURFACE, TRIPOLE_FEATURE}) {
    o->frame = tripole<R3>();
    o->frame.type = type;
    o->frame.axes[1] = R3{0, 1, 0};
    o->frame.flags = TRIPOLE_FULL_FRAME;
    R3 n;
    ASSERT_TRUE(fc_geom_normal::nodeNormal(*o, n));
    expectNear(n, expected);
    // Stored as axis 0, with the tangents dropped.
    EXPECT_TRUE(o->frame.flags & TRIPOLE_NORMAL_SET);
    EXPECT_FALSE(o->frame.flags & TRIPOLE_FULL_FRAME);
    EXPECT_EQ(o->frame.axes[1], (R3{}));
    expectNear(o->frame.axes[0], expected);

    // After a move the stored normal is answered as it was.
    x->point = R3{1, 0, 1};
    R3 cached;
    ASSERT_TRUE(fc_geom_normal::nodeNormal(*o, cached));
    EXPECT_EQ(cached, n);
    R3 fresh;
    ASSERT_TRUE(fc_geom_normal::nodeNormalFromFaces(*o, fresh));
    EXPECT_GT(std::fabs(fresh.x - n.x) + std::fabs(fresh.z - n.z), 0.1);
    // Clearing the flag makes the next request recompute it.
    o->frame.flags = 0;
    ASSERT_TRUE(fc_geom_normal::nodeNormal(*o, cached));
    expectNear(cached, fresh);
    x->point = R3{1, 0, 0};
  }
}

TEST_F(CornerWeights, OtherFrameTypesComputeEveryTimeAndVolumeFramesHaveNone) {
  R3 n{9, 9, 9};
  o->frame.type = TRIPOLE_VOLUME;
  EXPECT_FALSE(fc_geom_normal::nodeNormal(*o, n));
  EXPECT_EQ(n, (R3{9, 9, 9}));
  for (int type : {TRIPOLE_UNDEFINED, TRIPOLE_RIDGE}) {
    o->frame.type = type;
    ASSERT_TRUE(fc_geom_normal::nodeNormal(*o, n));
    expectNear(n, expected);
    EXPECT_FALSE(o->frame.flags & TRIPOLE_NORMAL_SET);
  }
}

// ---------------------------------------------------------------------------
// Parametric normals through the caller's point function.

struct Parametric : ::testing::Test {
  static inline int queries = 0;
  // The patch (u, v) -> (u, v, u^2): at u its tangent along u is (1, 0, 2u).
  static bool point(int patch, double u, double v, double* x, double* y, double* z) {
    ++queries;
    if (patch != 1) return false;
    *x = u;
    *y = v;
    *z = u * u;
    return true;
  }
  ScopedRunControl control;
  void SetUp() override {
    control.hooks.psGetPoint = &point;
    control.apply();
    queries = 0;
  }
};

TEST_F(Parametric, TangentsAtBothEnds) {
  R3 t;
  ASSERT_TRUE(fc_geom_normal::parametricTangent(ParametricPosition{1, 0.5, 0.5}, 0, t));
  EXPECT_NEAR(t.x, 1.0, 1e-9);
  EXPECT_NEAR(t.z, 1.0, 1e-4);
  ASSERT_TRUE(fc_geom_normal::parametricTangent(ParametricPosition{1, 0.5, 0.5}, 1, t));
  EXPECT_NEAR(t.y, 1.0, 1e-9);
  // At u = 1 the step goes backward, and the tangent still points along +u.
  R3 atEnd, before;
  ASSERT_TRUE(fc_geom_normal::parametricTangent(ParametricPosition{1, 1.0, 0.5}, 0, atEnd));
  ASSERT_TRUE(fc_geom_normal::parametricTangent(ParametricPosition{1, 0.99, 0.5}, 0, before));
  EXPECT_GT(dot(atEnd, before), 0.0);
  EXPECT_NEAR(atEnd.x, 1.0, 1e-9);
  EXPECT_NEAR(atEnd.z, 2.0, 1e-4);
}

TEST_F(Parametric, OutOfRangeAsksNothing) {
  R3 t{9, 9, 9};
  EXPECT_FALSE(fc_geom_normal::parametricTangent(ParametricPosition{1, 1.2, 0.5}, 0, t));
  EXPECT_FALSE(fc_geom_normal::parametricTangent(ParametricPosition{1, 0.5, -0.1}, 0, t));
  EXPECT_FALSE(fc_geom_normal::parametricNormal(ParametricPosition{0, 0.5, 0.5}, t));
  EXPECT_EQ(queries, 0);
  EXPECT_EQ(t, (R3{9, 9, 9}));
  EXPECT_FALSE(fc_geom_normal::parametricNormal(ParametricPosition{2, 0.5, 0.5}, t));  // the caller refuses
  control.hooks.psGetPoint = nullptr;
  control.apply();
  EXPECT_FALSE(fc_geom_normal::parametricNormal(ParametricPosition{1, 0.5, 0.5}, t));
}

TEST_F(Parametric, NormalTakesFourQueriesAndServesTheNodeNormal) {
  R3 n;
  ASSERT_TRUE(fc_geom_normal::parametricNormal(ParametricPosition{1, 0.0, 0.3}, n));
  EXPECT_EQ(queries, 4);
  expectNear(n, R3{0, 0, 1}, 1e-4);

  // A surface node on the patch takes the surface's normal, not its faces'.
  Surface s;
  Node<R3>* o = s.node({0.5, 0.5, 0.25});
  s.face(o, s.node({1, 0, 0}), s.node({0, 1, 0}));
  o->paramPos = ParametricPosition{1, 0.5, 0.5};
  o->frame.type = TRIPOLE_SURFACE;
  ASSERT_TRUE(fc_geom_normal::nodeNormal(*o, n));
  expectNear(n, unit(R3{-1, 0, 1}), 1e-4);
  // The patch is asked only for frames that cache the normal.
  o->frame = tripole<R3>();
  queries = 0;
  ASSERT_TRUE(fc_geom_normal::nodeNormal(*o, n));
  EXPECT_EQ(queries, 0);
}

// ---------------------------------------------------------------------------
// Cones.

TEST(Cone, OfTwo) {
  Cone c;
  ASSERT_TRUE(fc_geom_cone::coneOfTwo(R3{0, 0, 2}, R3{0, 0, 3}, c));
  EXPECT_NEAR(c.cosHalfAngle, 1.0, 1e-15);
  ASSERT_TRUE(fc_geom_cone::coneOfTwo(R3{1, 0, 0}, R3{0, 5, 0}, c));
  EXPECT_NEAR(c.cosHalfAngle, std::sqrt(0.5), 1e-15);
  expectNear(c.axis, unit(R3{1, 1, 0}));
  const Cone before = c;
  EXPECT_FALSE(fc_geom_cone::coneOfTwo(R3{1, 0, 0}, R3{-2, 0, 0}, c));
  EXPECT_FALSE(fc_geom_cone::coneOfTwo(R3{}, R3{1, 0, 0}, c));
  EXPECT_EQ(c.axis, before.axis);
}

TEST(Cone, OfThree) {
  Cone c;
  // 45 degrees from z, 120 degrees apart around it.
  const double s = std::sqrt(0.5);
  const double h = std::sqrt(3.0) / 2;
  ASSERT_TRUE(fc_geom_cone::coneOfThree(R3{s, 0, s}, R3{-0.5 * s, h * s, s}, R3{-0.5 * s, -h * s, s}, c));
  expectNear(c.axis, R3{0, 0, 1}, 1e-12);
  EXPECT_NEAR(c.cosHalfAngle, s, 1e-12);
  // On a great circle: no cone.
  EXPECT_FALSE(fc_geom_cone::coneOfThree(R3{1, 0, 0}, R3{0, 1, 0}, R3{-1, -1, 0}, c));
  // Collinear tips (two equal directions): no circle.
  EXPECT_FALSE(fc_geom_cone::coneOfThree(R3{1, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, c));
}

TEST(Cone, DefiningDirectionsLieOnTheBoundary) {
  std::mt19937_64 rng(13);
  std::normal_distribution<double> g(0.0, 1.0);
  int built = 0;
  for (int n = 0; n < 500; ++n) {
    const R3 d[3] = {{g(rng), g(rng), g(rng)}, {g(rng), g(rng), g(rng)}, {g(rng), g(rng), g(rng)}};
    for (int kind : {2, 3}) {
      Cone c;
      if (!fc_geom_cone::coneThrough(DirectionTriple{d[0], d[1], d[2]}, kind, c)) continue;
      ++built;
      EXPECT_NEAR(dot(c.axis, c.axis), 1.0, 1e-12);
      EXPECT_GE(c.cosHalfAngle, 0.0);
      for (int i = 0; i < kind; ++i) EXPECT_NEAR(dot(unit(d[i]), c.axis), c.cosHalfAngle, 1e-9) << n;
    }
  }
  EXPECT_GT(built, 700);
}

// Tips nearly on a great circle: the cone is refused or has a real cosine,
// never one that is not a number.
TEST(Cone, NearlyGreatCircleNeverGivesANaN) {
  std::mt19937_64 rng(19);
  std::uniform_real_distribution<double> a(0.0, 6.283185307179586);
  std::uniform_real_distribution<double> tiny(-1e-9, 1e-9);
  for (int n = 0; n < 2000; ++n) {
    R3 d[3];
    for (R3& x : d) {
      const double t = a(rng);
      x = R3{std::cos(t), std::sin(t), tiny(rng)};
    }
    Cone c;
    if (fc_geom_cone::coneOfThree(d[0], d[1], d[2], c)) {
      EXPECT_TRUE(std::isfinite(c.cosHalfAngle));
      EXPECT_TRUE(std::isfinite(c.axis.x) && std::isfinite(c.axis.y) && std::isfinite(c.axis.z));
    }
  }
}

TEST(Cone, ThroughAnUnknownKindFails) {
  ScopedLog log;
  Cone c;
  EXPECT_THROW(fc_geom_cone::coneThrough(DirectionTriple{}, 4, c), int);
  EXPECT_EQ(countLines(log, "error fc_geom_cone.12900234 code-blue"), 1);
}

TEST(Cone, ExtendByAFarDirectionInThePlane) {
  const double deg = 3.141592653589793 / 180;
  // A cone of half angle 30 degrees about z, defined by two directions in the xz plane.
  R3 D[3] = {{std::sin(-30 * deg), 0, std::cos(-30 * deg)}, {std::sin(30 * deg), 0, std::cos(30 * deg)}, {}};
  Cone cone;
  ASSERT_TRUE(fc_geom_cone::coneOfTwo(D[0], D[1], cone));
  int count = 2;
  int idx[3] = {7, 7, 7};
  const R3 e{std::sin(80 * deg), 0, std::cos(80 * deg)};
  ASSERT_TRUE(fc_geom_cone::extendCone(D, idx, count, cone, e));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(idx[0], -1);
  EXPECT_EQ(idx[1], 0);  // the farther old direction
  EXPECT_NEAR(cone.cosHalfAngle, std::cos(55 * deg), 1e-12);
  EXPECT_NEAR(dot(cone.axis, e), cone.cosHalfAngle, 1e-12);

  // A direction already inside gives no wider cone; nothing changes. (The
  // three in the xz plane lie on a great circle and make no cone either.)
  const R3 grown[3] = {e, D[idx[1]], {}};
  const Cone before = cone;
  EXPECT_FALSE(fc_geom_cone::extendCone(grown, idx, count, cone, R3{0, 0, 1}));
  EXPECT_EQ(cone.cosHalfAngle, before.cosHalfAngle);
  EXPECT_EQ(count, 2);
}

TEST(Cone, ExtendKeepsTheFirstOfEqualCandidates) {
  // e lies off the plane of two mirror-image directions: the pair cones with
  // either of them are equally wide (and narrower than the triple's), and the
  // first one formed wins.
  const double deg = 3.141592653589793 / 180;
  const double s = std::sin(30 * deg), c = std::cos(30 * deg);
  R3 D[3] = {{-s, 0, c}, {s, 0, c}, {}};
  Cone cone;
  ASSERT_TRUE(fc_geom_cone::coneOfTwo(D[0], D[1], cone));
  int count = 2;
  int idx[3] = {7, 7, 7};
  const R3 e{0, std::sin(80 * deg), std::cos(80 * deg)};
  Cone second;
  ASSERT_TRUE(fc_geom_cone::coneOfTwo(e, D[1], second));
  ASSERT_TRUE(fc_geom_cone::extendCone(D, idx, count, cone, e));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(idx[0], -1);
  EXPECT_EQ(idx[1], 0);
  EXPECT_EQ(cone.cosHalfAngle, second.cosHalfAngle);
}

TEST(Cone, ExtendToAThreeDirectionCone) {
  // Two directions 20 degrees either side of z in the xz plane, then one off
  // that plane: the narrowest wider cone goes through all three.
  const double deg = 3.141592653589793 / 180;
  R3 D[3] = {{std::sin(-20 * deg), 0, std::cos(-20 * deg)}, {std::sin(20 * deg), 0, std::cos(20 * deg)}, {}};
  Cone cone;
  ASSERT_TRUE(fc_geom_cone::coneOfTwo(D[0], D[1], cone));
  int count = 2;
  int idx[3] = {7, 7, 7};
  const R3 e{0, std::sin(25 * deg), std::cos(25 * deg)};
  ASSERT_TRUE(fc_geom_cone::extendCone(D, idx, count, cone, e));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(idx[0], -1);
  EXPECT_EQ(idx[1], 0);
  EXPECT_EQ(idx[2], 1);
  for (const R3& d : {D[0], D[1], e}) EXPECT_NEAR(dot(d, cone.axis), cone.cosHalfAngle, 1e-12);
}

}  // namespace

#include "geometry/geom_classify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/geom.h"
#include "placements.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"

namespace {

using test_geom::Placement;
using test_geom::placements;
using test_geom::randomMotion;
using test_geom::RigidMotion;

const R3 kA{0, 0, 0}, kB{1, 0, 0}, kC{0, 1, 0};

bool logged(const ScopedLog& log, const std::string& text) {
  for (const std::string& line : log.lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A cell on the four placed points, positively oriented as given.
struct PlacedTet {
  fixtures::VolumeMesh m;
  Cell* cell = nullptr;
  explicit PlacedTet(const R3 (&p)[4]) {
    m.mesh = std::make_unique<Mesh>();
    for (const R3& q : p) m.nodes.push_back(fixtures::addNode(*m.mesh->nodes, q, 4));
    cell = m.mesh->createCell(m.nodes[0], m.nodes[1], m.nodes[2], m.nodes[3], true);
  }
};

const R3 kUnitTet[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// ---------------------------------------------------------------------------
// The orientation determinant under reordering, for nearly flat tetrahedra at
// every scale and offset: even orderings agree and odd ones negate, exactly
// when the value is small enough for the twelve-ordering examination.

TEST(TetraDeterminant, NearlyFlatPermutationsAtEveryScaleAndOffset) {
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int perms[24][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1},
                            {1, 0, 2, 3}, {1, 0, 3, 2}, {1, 2, 0, 3}, {1, 2, 3, 0}, {1, 3, 0, 2}, {1, 3, 2, 0},
                            {2, 0, 1, 3}, {2, 0, 3, 1}, {2, 1, 0, 3}, {2, 1, 3, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
                            {3, 0, 1, 2}, {3, 0, 2, 1}, {3, 1, 0, 2}, {3, 1, 2, 0}, {3, 2, 0, 1}, {3, 2, 1, 0}};
  for (const Placement& at : placements()) {
    int decided = 0;
    for (int n = 0; n < 100; ++n) {
      const R3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)};
      const double s = u(rng), r = u(rng);
      const R3 d{a.x + s * (b.x - a.x) + r * (c.x - a.x), a.y + s * (b.y - a.y) + r * (c.y - a.y),
                 a.z + s * (b.z - a.z) + r * (c.z - a.z) + 1e-9 * u(rng)};
      const R3 p[4] = {at(a), at(b), at(c), at(d)};
      const double v = fc_geom::tetraDeterminant(p[0], p[1], p[2], p[3]);
      decided += v != 0.0;
      for (const auto& q : perms) {
        int inversions = 0;
        for (int i = 0; i < 4; ++i)
          for (int j = i + 1; j < 4; ++j) inversions += q[i] > q[j];
        const double expected = inversions % 2 == 0 ? v : -v;
        const double w = fc_geom::tetraDeterminant(p[q[0]], p[q[1]], p[q[2]], p[q[3]]);
        if (std::fabs(v) <= fc_geom::orientationThreshold) {
          EXPECT_EQ(w, expected) << at.name;
        } else {
          // Trusted at once: right in sign, and as accurate as a flat
          // tetrahedron of that size allows.
          EXPECT_GT(w * expected, 0.0) << at.name;
          EXPECT_NEAR(w, expected, 1e-14 * at.scale * at.scale * at.scale) << at.name;
        }
      }
    }
    EXPECT_GT(decided, 0) << at.name;
  }
}

// ---------------------------------------------------------------------------
// Point against triangle.

TEST(ClassifyPointTriangle, CasesAtEveryScaleAndOffset) {
  struct Case {
    R3 p;
    int code;
    double distance;
  };
  const Case cases[] = {
      {{0.2, 0.2, 1}, PT_POSITIVE | PT_INSIDE, 1},   {{0.2, 0.2, -1}, PT_NEGATIVE | PT_INSIDE, 1},
      {{0.5, 0, 0}, PT_IN_PLANE | PT_ON_EDGE, 0},   {{0.5, 0, 3}, PT_POSITIVE | PT_ON_EDGE, 3},
      {{0, 0, 0}, PT_IN_PLANE | PT_AT_CORNER, -1},  {{0, 0, 2}, PT_POSITIVE | PT_AT_CORNER, 2},
      {{0, 1, -2}, PT_NEGATIVE | PT_AT_CORNER, 2},  {{2, 2, 0}, PT_IN_PLANE | PT_OUTSIDE, 0},
      {{2, 0, 0}, PT_IN_PLANE | PT_OUTSIDE, 0},      // on the line of edge 0, beyond b
      {{0.5, 0.5, 0}, PT_IN_PLANE | PT_ON_EDGE, 0},  // the hypotenuse
      {{-1, 0, 1}, PT_POSITIVE | PT_OUTSIDE, 1},     {{0.2, 0.2, 0}, PT_IN_PLANE | PT_INSIDE, 0},
      {{0.5, 0, -3}, PT_NEGATIVE | PT_ON_EDGE, 3},   {{2, 2, -1}, PT_NEGATIVE | PT_OUTSIDE, 1},
  };
  for (const Placement& at : placements()) {
    for (const Case& c : cases) {
      double d = -7.0;
      const int code = fc_geom::classifyPointTriangle(at(c.p), at(kA), at(kB), at(kC), &d);
      EXPECT_EQ(code, c.code) << at.name << " p=(" << c.p.x << "," << c.p.y << "," << c.p.z << ")";
      // The exact corner hit answers before the distance is of interest.
      if (c.distance >= 0) {
        EXPECT_NEAR(d, c.distance * at.scale, 1e-9 * at.scale) << at.name;
      }
    }
  }
}

TEST(ClassifyPointTriangle, DegenerateTriangleWritesNothing) {
  double d = -7.0;
  EXPECT_EQ(fc_geom::classifyPointTriangle(R3{0.2, 0.2, 1}, kA, kB, kB, &d), PT_DEGENERATE);
  EXPECT_EQ(fc_geom::classifyPointTriangle(R3{0.2, 0.2, 1}, kA, kB, R3{2, 0, 0}, &d), PT_DEGENERATE);
  EXPECT_EQ(d, -7.0);
}

// Rotating the corners keeps the answer; swapping two flips the side only.
TEST(ClassifyPointTriangle, CornerOrderSymmetry) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto flipSide = [](int code) {
    if (code & PT_POSITIVE) return (code & ~PT_POSITIVE) | PT_NEGATIVE;
    if (code & PT_NEGATIVE) return (code & ~PT_NEGATIVE) | PT_POSITIVE;
    return code;
  };
  for (const Placement& at : placements()) {
    for (int n = 0; n < 300; ++n) {
      const R3 a = at(R3{u(rng), u(rng), u(rng)}), b = at(R3{u(rng), u(rng), u(rng)}),
               c = at(R3{u(rng), u(rng), u(rng)}), p = at(R3{u(rng), u(rng), u(rng)});
      const int code = fc_geom::classifyPointTriangle(p, a, b, c);
      EXPECT_EQ(fc_geom::classifyPointTriangle(p, b, c, a), code) << at.name;
      EXPECT_EQ(fc_geom::classifyPointTriangle(p, c, a, b), code) << at.name;
      EXPECT_EQ(fc_geom::classifyPointTriangle(p, b, a, c), flipSide(code)) << at.name;
    }
  }
}

// Away from the border, a rigid motion keeps the inside/outside and side answers.
TEST(ClassifyPointTriangle, RigidMotionsKeepAnswersAwayFromTheBorder) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> w(0.05, 1.0);
  for (const Placement& at : placements()) {
    for (int n = 0; n < 200; ++n) {
      const test_geom::RigidMotion move = test_geom::randomMotion(rng, 10.0 * at.scale);
      const R3 a = move(at(kA)), b = move(at(kB)), c = move(at(kC));
      const double wa = w(rng), wb = w(rng), wc = w(rng);
      const bool outside = n % 2 == 1;
      const double s = wa + wb + wc;
      const double h = (n % 4 < 2 ? 0.5 : -0.5);
      // Outside: beyond the edge b-c, by at least 0.1.
      const R3 local = outside ? R3{0.5 + wb, 0.5 + wc, h} : R3{wb / s, wc / s, h};
      const int code = fc_geom::classifyPointTriangle(move(at(local)), a, b, c);
      const int side = h > 0 ? PT_POSITIVE : PT_NEGATIVE;
      EXPECT_EQ(code, side | (outside ? PT_OUTSIDE : PT_INSIDE)) << at.name << " case " << n;
    }
  }
}

// ---------------------------------------------------------------------------
// Point against line and segment.

TEST(DistancePointLine, DistanceAndFoot) {
  R3 foot{9, 9, 9};
  EXPECT_DOUBLE_EQ(fc_geom::distancePointLine(R3{0, 3, 4}, kA, kB, &foot), 5.0);
  EXPECT_EQ(foot, (R3{0, 0, 0}));
  EXPECT_DOUBLE_EQ(fc_geom::distancePointLine(R3{7, 3, 4}, kA, kB, &foot), 5.0);
  EXPECT_EQ(foot, (R3{7, 0, 0}));
  // No line: the plain distance from a, which is also the foot.
  EXPECT_DOUBLE_EQ(fc_geom::distancePointLine(R3{0, 3, 4}, kB, kB, &foot), std::sqrt(26.0));
  EXPECT_EQ(foot, kB);
}

TEST(PointToSegment, Cases) {
  struct Case {
    R3 p;
    int code;
    double distance;
    R3 nearest;
  };
  const Case cases[] = {
      {{-1, 1, 0}, PS_BEFORE_A, std::sqrt(2.0), kA}, {{0, 1, 0}, PS_AT_A, 1, kA},
      {{0.5, 1, 0}, PS_INSIDE, 1, {0.5, 0, 0}},       {{1, 1, 0}, PS_AT_B, 1, kB},
      {{2, 0, 0}, PS_BEYOND_B, 1, kB},
  };
  for (const Case& c : cases) {
    double d = -1;
    R3 n{9, 9, 9};
    EXPECT_EQ(fc_geom_classify::pointToSegment(c.p, kA, kB, &d, &n), c.code);
    EXPECT_DOUBLE_EQ(d, c.distance);
    EXPECT_EQ(n, c.nearest);
  }
  // Only strictly between is code 4: the end-plane codes carry that bit too.
  EXPECT_NE(fc_geom_classify::pointToSegment(R3{0, 1, 0}, kA, kB) & PS_INSIDE, 0);
  // A segment without length answers "at a".
  double d = -1;
  EXPECT_EQ(fc_geom_classify::pointToSegment(R3{0, 3, 4}, kB, kB, &d), PS_AT_A);
  EXPECT_DOUBLE_EQ(d, std::sqrt(26.0));
}

TEST(ClassifySegmentSegment, Cases) {
  struct Case {
    R3 p, q;
    int code;
    double distance;
    R3 point;
  };
  const Case cases[] = {
      {{0, -1, 1}, {0, 1, 1}, 512, 1, {0, 0, 1}},
      {{0, 1, 1}, {0, 2, 1}, 128, std::sqrt(2.0), {0, 1, 1}},
      {{0, 2, 1}, {0, 1, 1}, 256, std::sqrt(2.0), {0, 1, 1}},
      {{0, 1, 0}, {1, 1, 0}, 130, 1, {0, 1, 0}},
      {{0, 0, 0}, {0, 1, 0}, 24, 0, {0, 0, 0}},
      {{0, 1, 0}, {0, 0, 0}, 40, 0, {0, 0, 0}},
      {{2, 0, 0}, {3, 0, 0}, 30, 0, {2, 0, 0}},
      {{0, 0, 1}, {0, 2, 1}, 128, 1, {0, 0, 1}},  // p in the plane of the common normal
  };
  for (const Case& c : cases) {
    double d = -1;
    R3 x{9, 9, 9};
    EXPECT_EQ(fc_geom::classifySegmentSegment(c.p, c.q, kA, kB, &d, &x), c.code);
    EXPECT_DOUBLE_EQ(d, c.distance);
    EXPECT_EQ(x, c.point);
  }
  double d = -1;
  R3 x{9, 9, 9};
  EXPECT_EQ(fc_geom::classifySegmentSegment(R3{0, -1, 1}, R3{0, 1, 1}, kB, kB, &d, &x), SS_NO_LINE);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(x, (R3{9, 9, 9}));
}

// ---------------------------------------------------------------------------
// Point against tetrahedral cell.

TEST(ClassifyPointTet, CasesAtEveryScaleAndOffset) {
  struct Case {
    R3 p;
    bool outside, onBoundary;
    int node, edge, face;
  };
  const Case cases[] = {
      {{0.1, 0.1, 0.1}, false, false, -1, -1, -1}, {{0.1, 0.1, 0}, false, true, -1, -1, 3},
      {{0.5, 0, 0}, false, true, -1, 0, -1},       {{0, 0.5, 0.5}, false, true, -1, 5, -1},
      {{1, 0, 0}, false, true, 1, -1, -1},         {{1, 1, 1}, true, false, -1, -1, -1},
      {{0.1, 0.1, -0.1}, true, false, -1, -1, -1},
  };
  for (const Placement& at : placements()) {
    const R3 pts[4] = {at(kUnitTet[0]), at(kUnitTet[1]), at(kUnitTet[2]), at(kUnitTet[3])};
    PlacedTet t(pts);
    ASSERT_NE(t.cell, nullptr);
    for (const Case& c : cases) {
      bool on = !c.onBoundary;
      int node = 7, edge = 7, face = 7;
      const R3 p = at(c.p);
      EXPECT_EQ(fc_geom_classify::classifyPointTet(*t.cell, p, &on, &node, &edge, &face), c.outside) << at.name;
      EXPECT_EQ(on, c.onBoundary) << at.name;
      EXPECT_EQ(node, c.node) << at.name;
      EXPECT_EQ(edge, c.edge) << at.name;
      EXPECT_EQ(face, c.face) << at.name;
      EXPECT_EQ(fc_geom_classify::classifyPointTet(*t.cell, p), c.outside) << at.name;
    }
  }
}

TEST(ClassifyPointTet, NodeHitAnswersBeforeTheEdgeEvenWhenOnlyTheEdgeIsAsked) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  int edge = 7;
  EXPECT_FALSE(fc_geom_classify::classifyPointTet(*m.cells[0], R3{1, 0, 0}, nullptr, nullptr, &edge));
  EXPECT_EQ(edge, -1);
  bool on = false;
  EXPECT_FALSE(fc_geom_classify::classifyPointTet(*m.cells[0], R3{1, 0, 0}, &on));
  EXPECT_TRUE(on);
}

TEST(ClassifyPointTet, RigidMotionsKeepInsideAnswers) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> w(0.05, 1.0);
  for (const Placement& at : placements()) {
    const test_geom::RigidMotion move = test_geom::randomMotion(rng, 100.0 * at.scale);
    R3 pts[4];
    for (int i = 0; i < 4; ++i) pts[i] = move(at(kUnitTet[i]));
    // A rotation keeps the orientation; the node order stays positive.
    PlacedTet t(pts);
    ASSERT_NE(t.cell, nullptr) << at.name;
    for (int n = 0; n < 200; ++n) {
      // Barycentric weights summing to 1; outside, one of them is negative.
      double b[4] = {w(rng), w(rng), w(rng), w(rng)};
      const bool outside = n % 2 == 1;
      const int k = n % 4;
      double target = 1.0;
      if (outside) {
        b[k] = -0.5 * b[k];
        target = 1.0 - b[k];
      }
      double s = 0.0;
      for (int i = 0; i < 4; ++i)
        if (!outside || i != k) s += b[i];
      for (int i = 0; i < 4; ++i)
        if (!outside || i != k) b[i] *= target / s;
      const R3 local{b[1], b[2], b[3]};
      bool on = true;
      EXPECT_EQ(fc_geom_classify::classifyPointTet(*t.cell, move(at(local)), &on), outside) << at.name;
      if (!outside) {
        EXPECT_FALSE(on) << at.name;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Segment against plane, triangle and cell face.

TEST(ClassifySegmentPlane, Cases) {
  R3 x{9, 9, 9};
  double t = -1;
  int f = fc_geom::classifySegmentPlane(R3{0, 0, -1}, R3{0, 0, 1}, kA, kB, kC, &x, &t);
  EXPECT_EQ(f, SP_MEETS | SP_NOT_PARALLEL | SP_RISING);
  EXPECT_EQ(x, (R3{0, 0, 0}));
  EXPECT_EQ(t, 0.5);

  f = fc_geom::classifySegmentPlane(R3{0, 0, 1}, R3{0, 0, 3}, kA, kB, kC, &x, &t);
  EXPECT_EQ(f, SP_NOT_PARALLEL | SP_RISING);  // the plane crossed beyond p, not met
  EXPECT_EQ(x, (R3{0, 0, 0}));
  EXPECT_EQ(t, -0.5);

  f = fc_geom::classifySegmentPlane(R3{0, 0, 2}, R3{0, 0, 0}, kA, kB, kC, &x, &t);
  EXPECT_EQ(f, SP_MEETS | SP_NOT_PARALLEL | SP_FALLING | SP_AT_Q);
  EXPECT_EQ(x, (R3{0, 0, 0}));
  EXPECT_EQ(t, 1.0);

  f = fc_geom::classifySegmentPlane(R3{0.2, 0.3, 0}, R3{0.2, 0.3, 1}, kA, kB, kC, &x, &t);
  EXPECT_EQ(f, SP_MEETS | SP_NOT_PARALLEL | SP_RISING | SP_AT_P);

  f = fc_geom::classifySegmentPlane(R3{1, 2, 0}, R3{3, 4, 0}, kA, kB, kC, &x, &t);
  EXPECT_EQ(f, 0x3F8);
  EXPECT_EQ(x, (R3{1, 2, 0}));
  EXPECT_EQ(t, 0.0);

  x = R3{9, 9, 9};
  t = -1;
  f = fc_geom::classifySegmentPlane(R3{1, 2, 1}, R3{3, 4, 1}, kA, kB, kC, &x, &t);
  EXPECT_EQ(f, SP_PARALLEL);
  EXPECT_EQ(x, (R3{9, 9, 9}));
  EXPECT_EQ(t, -1);

  EXPECT_EQ(fc_geom::classifySegmentPlane(R3{0, 0, 0}, R3{0, 0, 1}, kA, kB, R3{2, 0, 0}, &x, &t), SP_DEGENERATE);
  EXPECT_EQ(x, (R3{9, 9, 9}));
}

TEST(ProjectOntoTrianglePlane, DropsTheNormalComponent) {
  R3 out;
  ASSERT_TRUE(fc_geom::projectOntoTrianglePlane(R3{0.3, -2, 5}, R3{0, 0, 1}, R3{1, 0, 1}, R3{0, 1, 1}, out));
  EXPECT_EQ(out, (R3{0.3, -2, 1}));
  EXPECT_FALSE(fc_geom::projectOntoTrianglePlane(R3{0.3, -2, 5}, kA, kB, R3{3, 0, 0}, out));
}

TEST(SegmentCrossesTriangle, Cases) {
  struct Case {
    R3 p, q;
    bool crosses;
  };
  const Case cases[] = {
      {{0.25, 0.25, -1}, {0.25, 0.25, 1}, true},
      {{0.25, 0.25, 0}, {0.25, 0.25, 1}, false},  // an end in the plane does not cross
      {{0.5, 0, -1}, {0.5, 0, 1}, true},          // through an edge
      {{0, 0, -1}, {0, 0, 1}, true},              // through a corner
      {{0.6, 0.6, -1}, {0.6, 0.6, 1}, false},     // beside the hypotenuse
      {{0.25, 0.25, 1}, {0.25, 0.25, 2}, false},
  };
  for (const Placement& at : placements()) {
    for (const Case& c : cases)
      EXPECT_EQ(fc_geom_classify::segmentCrossesTriangle(at(c.p), at(c.q), at(kA), at(kB), at(kC), 1),
                c.crosses)
          << at.name;
  }
  for (int mode : {1, 2}) {
    R3 x;
    ASSERT_TRUE(fc_geom_classify::segmentCrossesTriangle(R3{0.25, 0.25, -1}, R3{0.25, 0.25, 1}, kA, kB, kC,
                                                         mode, &x));
    EXPECT_NEAR(x.x, 0.25, 1e-15);
    EXPECT_NEAR(x.y, 0.25, 1e-15);
    EXPECT_NEAR(x.z, 0.0, 1e-15);
  }
  // Off-centre, both modes still name one point.
  R3 x1, x2;
  const R3 p{0.1, 0.7, -2}, q{0.2, 0.1, 1};
  ASSERT_TRUE(fc_geom_classify::segmentCrossesTriangle(p, q, kA, kB, kC, 1, &x1));
  ASSERT_TRUE(fc_geom_classify::segmentCrossesTriangle(p, q, kA, kB, kC, 2, &x2));
  EXPECT_NEAR(test_geom::distance(x1, x2), 0.0, 1e-14);
  EXPECT_NEAR(x1.z, 0.0, 1e-15);
}

TEST(SegmentCrossesTriangle, UnknownModeFailsOnlyWithAPointOutput) {
  ScopedLog log;
  EXPECT_TRUE(fc_geom_classify::segmentCrossesTriangle(R3{0.25, 0.25, -1}, R3{0.25, 0.25, 1}, kA, kB, kC, 3));
  EXPECT_TRUE(log.lines().empty());
  R3 x;
  EXPECT_THROW(
      fc_geom_classify::segmentCrossesTriangle(R3{0.25, 0.25, -1}, R3{0.25, 0.25, 1}, kA, kB, kC, 3, &x), int);
  EXPECT_TRUE(logged(log, "error fc_geom_classify.1257345 code-blue"));
}

// Near means within the slack of the closed triangle (0,0,0), (1,0,0),
// (0,1,0); a segment a little farther may count as near, one clearly
// farther never does. Slack 0.01, at every placement (scaled with it).
TEST(SegmentNearTriangle, Cases) {
  struct Case {
    R3 p, q;
    bool near;
    const char* what;
  };
  const Case cases[] = {
      {{0.25, 0.25, -1}, {0.25, 0.25, 1}, true, "through the inside"},
      {{0.5, -1, -1}, {0.5, 1, 1}, true, "through an edge"},
      {{0.25, 0.25, 0.005}, {0.25, 0.25, 1}, true, "an end just above the inside"},
      {{0.25, 0.25, 0.05}, {0.25, 0.25, 1}, false, "an end above the inside"},
      {{-1, 0.3, 0.008}, {2, 0.3, 0.008}, true, "parallel just above"},
      {{-1, 0.3, 0.05}, {2, 0.3, 0.05}, false, "parallel above"},
      {{0.6, 0.6, -1}, {0.6, 0.6, 1}, false, "beside the hypotenuse"},
      {{0.505, 0.505, -1}, {0.505, 0.505, 1}, true, "just beside the hypotenuse"},
      {{-0.005, -0.005, -1}, {-0.005, -0.005, 1}, true, "just beside a corner"},
      {{-1, 2, 0}, {2, -1, 0}, true, "in the plane, across"},
      {{0.6, 0.6, 0}, {2, 2, 0}, false, "in the plane, apart"},
      {{0.5, 0.495, 0}, {0.5, 0.495, 0}, true, "a point on the hypotenuse"},
      {{3, 3, 3}, {3, 3, 3}, false, "a point far off"},
      {{-1, -1, 5}, {2, 2, 5}, false, "above, crossing the triangle's box in x and y"},
  };
  for (const Placement& at : placements())
    for (const Case& c : cases)
      EXPECT_EQ(fc_geom_classify::segmentNearTriangle(at(c.p), at(c.q), at(kA), at(kB), at(kC), 0.01 * at.scale),
                c.near)
          << at.name << ": " << c.what;
  // A triangle without area is a segment, or a point; it gives what
  // directions it has.
  EXPECT_TRUE(fc_geom_classify::segmentNearTriangle(R3{0.5, -1, 0.005}, R3{0.5, 1, 0.005}, kA, kB, kB, 0.01));
  EXPECT_FALSE(fc_geom_classify::segmentNearTriangle(R3{0.5, -1, 0.5}, R3{0.5, 1, 0.5}, kA, kB, kB, 0.01));
  EXPECT_FALSE(fc_geom_classify::segmentNearTriangle(R3{0.5, -1, 0.5}, R3{0.5, 1, 0.5}, kA, kA, kA, 0.01));
  // Every segment that crosses the triangle is near it, however it lies.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.5);
  int crossing = 0;
  for (int i = 0; i < 2000; ++i) {
    const R3 p{u(rng), u(rng), u(rng)}, q{u(rng), u(rng), u(rng)};
    if (!fc_geom_classify::segmentCrossesTriangle(p, q, kA, kB, kC, 1)) continue;
    ++crossing;
    EXPECT_TRUE(fc_geom_classify::segmentNearTriangle(p, q, kA, kB, kC, 1e-9));
  }
  EXPECT_GT(crossing, 100);
}

TEST(ClassifySegmentCellFace, Cases) {
  struct Case {
    R3 p, q;
    int face;
    int code;
    int index;
    R3 contact;
  };
  const Case cases[] = {
      // Face 3 is z = 0 with its normal toward -z.
      {{0.25, 0.25, 0.5}, {0.25, 0.25, -1}, 3, SF_INTERIOR | SF_BEFORE_Q, 7, {0.25, 0.25, 0}},
      {{0.25, 0.25, 0.5}, {0.25, 0.25, 0.25}, 3, SF_INTERIOR | SF_BEYOND_Q, 7, {0.25, 0.25, 0}},
      {{0.25, 0.25, 0.5}, {0.25, 0.25, 0}, 3, SF_INTERIOR | SF_AT_Q, 7, {0.25, 0.25, 0}},
      {{0.25, 0.25, -1}, {0.25, 0.25, 0.5}, 3, 0, 7, {9, 9, 9}},  // crossing inward
      {{0.25, 0.25, -0.5}, {0.25, 0.25, -1}, 3, 0, 7, {9, 9, 9}},  // the face lies behind p
      // Face 0 is x + y + z = 1.
      {{0, 0, 0}, {1, 1, 0}, 0, SF_EDGE | SF_BEFORE_Q, 3, {0.5, 0.5, 0}},
      {{0, 0, 0}, {2, 0, 0}, 0, SF_CORNER | SF_BEFORE_Q, 1, {1, 0, 0}},
      {{0, 0, 0}, {0, 0, 1}, 0, SF_CORNER | SF_AT_Q, 3, {0, 0, 1}},
      // In the plane of face 3 along the x axis: reported through the nearest
      // corner ahead of p.
      {{-1, 0, 0}, {2, 0, 0}, 3, SF_CORNER | SF_BEFORE_Q, 0, {0, 0, 0}},
  };
  fixtures::VolumeMesh m = fixtures::singleTet();
  const Cell& cell = *m.cells[0];
  for (const Case& c : cases) {
    int index = 7;
    R3 y{9, 9, 9};
    EXPECT_EQ(fc_geom_classify::classifySegmentCellFace(c.p, c.q, cell, c.face, &index, &y), c.code)
        << "face " << c.face << " q=(" << c.q.x << "," << c.q.y << "," << c.q.z << ")";
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(y, c.contact);
  }
}

// Every edge of every face, hit in its middle from the opposite node, is
// reported with its cell-local edge index.
TEST(ClassifySegmentCellFace, EdgeIndicesFollowTheCellNumbering) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  const Cell& cell = *m.cells[0];
  for (int f = 0; f < 4; ++f) {
    for (int j = 0; j < 3; ++j) {
      const int a = fc_tet::faceNode[f][j], b = fc_tet::faceNode[f][(j + 1) % 3];
      const R3 mid{(kUnitTet[a].x + kUnitTet[b].x) / 2, (kUnitTet[a].y + kUnitTet[b].y) / 2,
                   (kUnitTet[a].z + kUnitTet[b].z) / 2};
      const R3& from = kUnitTet[f];
      const R3 to{2 * mid.x - from.x, 2 * mid.y - from.y, 2 * mid.z - from.z};
      int index = -1;
      EXPECT_EQ(fc_geom_classify::classifySegmentCellFace(from, to, cell, f, &index), SF_EDGE | SF_BEFORE_Q);
      EXPECT_EQ(index, fc_tet::faceEdge[f][j]) << "face " << f << " edge " << j;
    }
  }
}

// Two triangles of a surface, and whether they meet beyond the corners they
// share; each case at every scale and offset, both ways round.
TEST(TrianglesMeet, CasesAtEveryScaleAndOffset) {
  struct Case {
    const char* what;
    R3 t[3];
    R3 u[3];
    int shared[3];
    bool meets;
  };
  const double thin = 1e-7;
  const Case cases[] = {
      {"apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {-1, -1, -1}, false},
      {"a wall 1e-7 thick", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, thin}, {0, 1, thin}, {1, 0, thin}},
       {-1, -1, -1}, false},
      {"pierced", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.2, 0.2, -1}, {0.3, 0.2, 1}, {0.2, 0.3, 1}}, {-1, -1, -1},
       true},
      {"a corner touching the inside", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.2, 0.2, 0}, {0.3, 0.2, 1}, {0.2, 0.3, 1}},
       {-1, -1, -1}, true},
      {"overlapping in one plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.2, 0.2, 0}, {0.2, -1, 0}, {2, 0.2, 0}},
       {-1, -1, -1}, true},
      {"side by side in one plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 1, 0}, {0.6, 1, 0}, {1, 0.6, 0}},
       {-1, -1, -1}, false},
      // A corner in common.
      {"a fan around the corner", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}},
       {0, -1, -1}, false},
      {"folded over the corner in one plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {1, 0.5, 0}},
       {0, -1, -1}, true},
      {"through the other past the corner", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       {{0, 0, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}}, {0, -1, -1}, true},
      {"leaning on the corner", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0.3, 0.3, 1}, {-1, 0.5, 1}},
       {0, -1, -1}, false},
      // An edge in common.
      {"a ridge", {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{1, 0, 0}, {0, 0, 0}, {0.5, -1, 0.5}}, {1, 0, -1}, false},
      {"flat across the edge", {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{1, 0, 0}, {0, 0, 0}, {0.5, -1, 0}}, {1, 0, -1},
       false},
      {"folded flat onto each other", {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{1, 0, 0}, {0, 0, 0}, {0.3, 0.5, 0}},
       {1, 0, -1}, true},
  };
  for (const Placement& at : placements()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + at.name);
      R3 t[3], u[3];
      int back[3] = {-1, -1, -1};
      for (int i = 0; i < 3; ++i) {
        t[i] = at(c.t[i]);
        u[i] = at(c.u[i]);
        if (c.shared[i] >= 0) back[c.shared[i]] = i;
      }
      EXPECT_EQ(fc_geom_classify::trianglesMeet(t, u, c.shared), c.meets);
      EXPECT_EQ(fc_geom_classify::trianglesMeet(u, t, back), c.meets);
    }
  }
}

// clearOfPlane answers for trianglesMeet before the second triangle is made
// ready: it may clear only pairs that do not meet, and trianglesMeetOffPlane
// answers the rest as trianglesMeet does. Pairs that touch, graze,
// dip below the plane by far less than their size or lie nearly in one
// plane must never be cleared, pairs clear of the plane by a margin always
// are; at every scale and offset and, where rounding the corners cannot
// change the answer, turned and moved far from the origin too.
TEST(ClearOfPlane, ClearsOnlyPairsThatDoNotMeet) {
  struct Case {
    const char* what;
    R3 t[3];
    R3 u[3];
    int shared[3];
    bool meets;
    bool clear;   // clearOfPlane(t, u) must say so
    bool robust;  // the answers hold after any small rounding of the corners
  };
  const R3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Case cases[] = {
      {"apart", {tri[0], tri[1], tri[2]}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {-1, -1, -1}, false, true, true},
      {"above by 1e-7", {tri[0], tri[1], tri[2]}, {{0.2, 0.2, 1e-7}, {2, 0.2, 1e-7}, {0.2, 2, 1e-7}}, {-1, -1, -1},
       false, true, true},
      {"pierced", {tri[0], tri[1], tri[2]}, {{0.2, 0.2, -1}, {0.3, 0.2, 1}, {0.2, 0.3, 1}}, {-1, -1, -1}, true, false,
       true},
      {"dipping 1e-9 below", {tri[0], tri[1], tri[2]}, {{0.2, 0.2, -1e-9}, {0.3, 0.2, 1}, {0.2, 0.3, 1}},
       {-1, -1, -1}, true, false, false},
      {"a corner touching the inside", {tri[0], tri[1], tri[2]}, {{0.2, 0.2, 0}, {0.3, 0.2, 1}, {0.2, 0.3, 1}},
       {-1, -1, -1}, true, false, false},
      {"an edge lying across", {tri[0], tri[1], tri[2]}, {{-1, 0.3, 0}, {2, 0.3, 0}, {0.5, 0.3, 1}}, {-1, -1, -1}, true,
       false, false},
      {"tilted 1e-9 through the inside", {tri[0], tri[1], tri[2]}, {{0.1, 0.1, -1e-10}, {3, 0.1, 1e-9}, {0.1, 3, 1e-9}},
       {-1, -1, -1}, true, false, false},
      {"overlapping in one plane", {tri[0], tri[1], tri[2]}, {{0.2, 0.2, 0}, {0.2, -1, 0}, {2, 0.2, 0}}, {-1, -1, -1},
       true, false, false},
      {"beside in one plane", {tri[0], tri[1], tri[2]}, {{1, 1, 0}, {0.6, 1, 0}, {1, 0.6, 0}}, {-1, -1, -1}, false,
       false, false},
      // A corner in common.
      {"leaning on the corner", {tri[0], tri[1], tri[2]}, {{0, 0, 0}, {0.3, 0.3, 1}, {-1, 0.5, 1}}, {0, -1, -1}, false,
       true, true},
      {"through the other past the corner", {tri[0], tri[1], tri[2]}, {{0, 0, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}},
       {0, -1, -1}, true, false, true},
      {"grazing along the plane from the corner", {tri[0], tri[1], tri[2]}, {{0, 0, 0}, {0.4, 0.4, 0}, {0.3, 0.3, 1}},
       {0, -1, -1}, true, false, false},
      {"folded over the corner in one plane", {tri[0], tri[1], tri[2]}, {{0, 0, 0}, {1, 1, 0}, {1, 0.5, 0}},
       {0, -1, -1}, true, false, false},
      // An edge in common.
      {"a ridge", {tri[0], tri[1], tri[2]}, {{1, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0.5}}, {1, 0, -1}, false, true, true},
      {"folded flat onto each other", {tri[0], tri[1], tri[2]}, {{1, 0, 0}, {0, 0, 0}, {0.3, 0.4, 0}}, {1, 0, -1},
       true, false, false},
  };
  std::vector<std::pair<std::string, std::function<R3(const R3&)>>> places;
  for (const Placement& at : placements()) places.emplace_back(at.name, at);
  std::mt19937_64 rng(7);
  for (const double far : {0.0, 1e4}) {
    const RigidMotion motion = randomMotion(rng, far);
    places.emplace_back("turned, moved up to " + std::to_string(far), motion);
  }
  for (std::size_t place = 0; place < places.size(); ++place) {
    const bool turned = place >= placements().size();
    for (const Case& c : cases) {
      if (turned && !c.robust) continue;
      SCOPED_TRACE(std::string(c.what) + " " + places[place].first);
      R3 t[3], u[3];
      for (int i = 0; i < 3; ++i) {
        t[i] = places[place].second(c.t[i]);
        u[i] = places[place].second(c.u[i]);
      }
      const fc_geom_classify::MeetingTriangle tt(t), uu(u);
      EXPECT_EQ(fc_geom_classify::trianglesMeet(tt, uu, c.shared), c.meets);
      EXPECT_EQ(fc_geom_classify::clearOfPlane(tt, u, c.shared), c.clear);
      // The rest of the test, for the pairs the plane does not clear.
      if (!c.clear) EXPECT_EQ(fc_geom_classify::trianglesMeetOffPlane(tt, uu, c.shared), c.meets);
    }
  }
}

// Two faces remeshed on one flat face of a torus's input, a corner in
// common: four of their corners lie in one plane up to the last bits, where
// rounded determinants came out on contradicting sides and took the pair
// for crossing.
TEST(TrianglesMeet, FacesOfOnePlaneUpToRoundingDoNotMeet) {
  const R3 t[3] = {{0.24627192419316413, -0.52460733849317098, 0.18142311569020217},
                   {0.24546132619716476, -0.59259606274328103, 0.1414213562373095},
                   {0.35635461234851112, -0.53332236639320862, 0.1414213562373095}};
  const R3 u[3] = {{0.24627192419316413, -0.52460733849317098, 0.18142311569020217},
                   {0.32030662124816373, -0.47937273517991441, 0.18477590650225736},
                   {0.22063103806389026, -0.53265044437429798, 0.18477590650225736}};
  const int shared[3] = {0, -1, -1};
  EXPECT_FALSE(fc_geom_classify::trianglesMeet(t, u, shared));
  EXPECT_FALSE(fc_geom_classify::trianglesMeet(u, t, shared));
}

}  // namespace

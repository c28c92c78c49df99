// The guard against edits that take a surface through itself: each kind of
// edit, made across a lid that hovers over a grid (another part of the same
// surface, out of reach of the edits' own shape tests), is done when the
// surface is not watched and refused with the surface unchanged when it is;
// and the watch's tree keeps up with the edits, so that after many of them
// it finds what a search of every face finds.

#include "surface/topology/crossing_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/ring.h"
#include "geometry/geom_classify.h"
#include "support/consistency.h"
#include "support/shape_fixtures.h"
#include "surface/topology/edge_collapse.h"
#include "surface/topology/edge_flips.h"
#include "surface/topology/point_insertion.h"

namespace {

// flatGrid(4, 4) (node (i, j) is nodes[5 j + i], in z = 0, facing up) and a
// lid: one triangle 0.1 above its middle, nodes 25 to 27, face 32.
fixtures::SurfaceMesh gridUnderLid() {
  std::vector<R3> points;
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) points.push_back(R3{double(i), double(j), 0.0});
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const int a = j * 5 + i;
      triangles.push_back({a, a + 1, a + 6});
      triangles.push_back({a, a + 6, a + 5});
    }
  points.push_back({0.5, 0.5, 0.1});
  points.push_back({3.5, 0.5, 0.1});
  points.push_back({2.0, 3.5, 0.1});
  triangles.push_back({25, 26, 27});
  fixtures::SurfaceMesh m = fixtures::surfaceFrom(points, triangles);
  consistency::warmNodeCaches(*m.facet);
  return m;
}

// A roof over a wall: the pair (-1,0,0) (0,-1,-0.5) (1,0,0) and (1,0,0)
// (0,1,-0.5) (-1,0,0), its ridge on the x axis, and a triangle at z = -0.25
// under the ridge, clear of the roof. Flipping the ridge (face 0, edge 2) to
// the valley (0,-1,-0.5)-(0,1,-0.5) would take the roof through the wall.
fixtures::SurfaceMesh roofOverWall() {
  fixtures::SurfaceMesh m =
      fixtures::surfaceFrom({{-1, 0, 0}, {0, -1, -0.5}, {1, 0, 0}, {0, 1, -0.5}, {-0.8, -0.2, -0.25},
                             {0.8, -0.2, -0.25}, {0, 0.2, -0.25}},
                            {{0, 1, 2}, {2, 3, 0}, {4, 5, 6}});
  consistency::warmNodeCaches(*m.facet);
  return m;
}

// A quad flat to within a trillionth of its size, the diagonal A-C in its
// valley (A (0,0,0), B (2,0,h), C (2,2,0), D (0,2,h), h = 1e-12), and a
// face folded back over it at A (the two sheets of a rim thinner than the
// triangles, pressed into one): it lies between the pair and the pair
// flipped, and meets the old faces only at A. Flipping the diagonal to B-D
// (face 0, edge 2) passes through it, though nothing leaves the plane.
fixtures::SurfaceMesh foldOverFlatQuad() {
  constexpr double h = 1e-12;
  fixtures::SurfaceMesh m = fixtures::surfaceFrom(
      {{0, 0, 0}, {2, 0, h}, {2, 2, 0}, {0, 2, h}, {0.3, 0.3, 2 * h}, {1.1, 0.7, 0.5 * h}},
      {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}});
  consistency::warmNodeCaches(*m.facet);
  return m;
}

struct Edit {
  const char* what;
  fixtures::SurfaceMesh (*make)();
  bool (*apply)(fixtures::SurfaceMesh& m);
};

const Edit edits[] = {
    {"flip of a ridge into a valley", roofOverWall,
     [](fixtures::SurfaceMesh& m) { return fc_tpl2::flipEdge(1, FLIP_NORMALS_ONLY, m.faces[0], 2, 0, nullptr, nullptr); }},
    {"flip in a plane under a face folded back over it", foldOverFlatQuad,
     [](fixtures::SurfaceMesh& m) { return fc_tpl2::flipEdge(1, FLIP_NORMALS_ONLY, m.faces[0], 2, 0, nullptr, nullptr); }},
    {"collapse lifting the survivor", gridUnderLid,
     [](fixtures::SurfaceMesh& m) {
       const R3 target{1.5, 2.0, 0.3};
       return fc_tpl2::eatEdge(m.nodes[12], m.nodes[11], nullptr, 0, 0.0, &target, 0, 1, 1, 1);
     }},
    {"point inserted in a face above the lid", gridUnderLid,
     [](fixtures::SurfaceMesh& m) {
       const R3 p{2.6, 2.3, 0.3};  // over cell (2, 2), face 20
       return fc_tpl2::insertPointInFace(m.faces[20], &p, nullptr, 0, nullptr);
     }},
    {"point inserted on an edge above the lid", gridUnderLid,
     [](fixtures::SurfaceMesh& m) {
       const R3 p{2.5, 2.5, 0.3};  // over the diagonal of cell (2, 2), edge 2 of face 20
       return fc_tpl2::insertPointOnEdge(m.faces[20], 2, &p, nullptr, 0, 0, 0, nullptr, nullptr);
     }},
};

TEST(CrossingGuard, AnEditThroughAnotherPartIsRefusedOnlyWhileWatched) {
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    fixtures::SurfaceMesh free = e.make();
    EXPECT_TRUE(e.apply(free)) << "the edit's own tests let it through";
    EXPECT_TRUE(consistency::isConsistent(*free.facet));

    fixtures::SurfaceMesh watched = e.make();
    const consistency::Snapshot before(*watched.facet);
    {
      const fc_tpl2::crossing::Watch watch(*watched.facet);
      EXPECT_TRUE(fc_tpl2::crossing::isWatched(*watched.facet));
      EXPECT_FALSE(e.apply(watched));
    }
    EXPECT_TRUE(consistency::unchanged(before, *watched.facet));
    EXPECT_EQ(watched.facet->grid, nullptr);
  }
}

// A node move is asked before the move: through the lid, not beside it.
TEST(CrossingGuard, AMoveThroughTheLid) {
  fixtures::SurfaceMesh m = gridUnderLid();
  Node<R3>* const node = m.nodes[12];  // (2, 2), under the lid
  EXPECT_FALSE(fc_tpl2::crossing::moveWouldCross(node, R3{2, 2, 0.3})) << "not watched";
  const fc_tpl2::crossing::Watch watch(*m.facet);
  EXPECT_TRUE(fc_tpl2::crossing::moveWouldCross(node, R3{2, 2, 0.3}));
  EXPECT_FALSE(fc_tpl2::crossing::moveWouldCross(node, R3{2, 2, 0.05}));
  EXPECT_FALSE(fc_tpl2::crossing::moveWouldCross(node, R3{2.2, 1.9, 0}));
  EXPECT_FALSE(fc_tpl2::crossing::moveWouldCross(m.nodes[24], R3{4, 4, 0.3})) << "clear of the lid";
}

// After many edits of every kind on a bumpy grid, the watch answers for a
// triangle what a look at every face answers: the tree was told of each
// face the edits made or changed.
TEST(CrossingGuard, TheTreeKeepsUpWithTheEdits) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  fixtures::SurfaceMesh m = fixtures::flatGrid(8, 8);
  for (Node<R3>* n : m.nodes) n->point.z = 0.3 * unit(rng);
  consistency::warmNodeCaches(*m.facet);
  const fc_tpl2::crossing::Watch watch(*m.facet);
  const auto faces = [&] {
    std::vector<Face<R3>*> all;
    for (DE* child : *m.facet->faces->children()) all.push_back(static_cast<Face<R3>*>(child));
    return all;
  };
  int done = 0;
  for (int step = 0; step < 400; ++step) {
    const std::vector<Face<R3>*> all = faces();
    Face<R3>* const f = all[rng() % all.size()];
    const int e = static_cast<int>(rng() % 3);
    switch (step % 4) {
      case 0: done += fc_tpl2::flipEdge(1, FLIP_NORMALS_ONLY, f, e, 0, nullptr, nullptr); break;
      case 1: {
        FaceEdge edge{f, static_cast<std::uint8_t>(e)};
        done += fc_tpl2::eatEdge(nullptr, nullptr, &edge, 0, 0.5, nullptr, 0, 0, 0, 0);
        break;
      }
      case 2: {
        R3 c{0, 0, 0};
        for (int i = 0; i < 3; ++i) c = fc_math::add(c, fc_math::scale(1.0 / 3.0, f->cornerPoint(i)));
        c.z += 0.6 * (unit(rng) - 0.5);
        done += fc_tpl2::insertPointInFace(f, &c, nullptr, 0, nullptr);
        break;
      }
      default: {
        Node<R3>* const n = f->cornerNode(e);
        const R3 to{n->point.x, n->point.y, 0.3 * unit(rng)};
        if (n->touchesOpenEdge() || fc_tpl2::crossing::moveWouldCross(n, to)) break;
        n->moveTo(to, CheckVolumes::no, CheckMovable::no);
        fc_tpl2::crossing::refreshRing(n);
        ++done;
      }
    }
  }
  EXPECT_GT(done, 100);
  ASSERT_TRUE(consistency::isConsistent(*m.facet));

  // Probes: small triangles at random, and needles through every face near
  // its middle and its corners, which only that face's present place can
  // tell.
  const std::vector<Face<R3>*> all = faces();
  std::vector<fc_tpl2::crossing::Planned> probes(300);
  for (fc_tpl2::crossing::Planned& p : probes) {
    const R3 at{8 * unit(rng), 8 * unit(rng), 0.4 * unit(rng) - 0.05};
    for (int i = 0; i < 3; ++i)
      p.point[i] = R3{at.x + 0.6 * unit(rng), at.y + 0.6 * unit(rng), at.z + 0.1 * (unit(rng) - 0.5)};
  }
  for (const Face<R3>* f : all) {
    R3 n;
    if (!f->unitNormal(n)) continue;
    for (int k = 0; k < 4; ++k) {
      R3 c{0, 0, 0};
      for (int i = 0; i < 3; ++i)
        c = fc_math::add(c, fc_math::scale(k == 3 ? 1.0 / 3.0 : (i == k ? 0.9 : 0.05), f->cornerPoint(i)));
      fc_tpl2::crossing::Planned p;
      p.point[0] = fc_math::add(c, fc_math::scale(0.01, n));
      p.point[1] = fc_math::add(c, R3{-0.001 - 0.01 * n.x, -0.01 * n.y, -0.01 * n.z});
      p.point[2] = fc_math::add(c, R3{0.001 - 0.01 * n.x, 0.001 - 0.01 * n.y, -0.01 * n.z});
      probes.push_back(p);
    }
  }
  int meeting = 0;
  const int none[3] = {-1, -1, -1};
  for (std::size_t k = 0; k < probes.size(); ++k) {
    bool any = false;
    for (const Face<R3>* f : all) {
      const R3 q[3] = {f->cornerPoint(0), f->cornerPoint(1), f->cornerPoint(2)};
      any = any || fc_geom_classify::trianglesMeet(probes[k].point, q, none);
    }
    meeting += any;
    EXPECT_EQ(fc_tpl2::crossing::wouldCross(*m.facet, &probes[k], 1, nullptr, 0), any) << k;
  }
  EXPECT_GT(meeting, 30 + 2 * static_cast<int>(all.size()));
}

// Far from the origin, where the coordinates' rounding is a ten-trillionth
// of a face: two sheets of small faces a thin wall apart, turned across the
// axes, and triangles laid along them (needles and wider ones, the shape of
// the fans a point inserted on a long edge makes), flat on a sheet, a
// rounding step or a little more off it, through it, and with corners on
// its nodes. Their boxes hold hundreds of faces, most of them far from the
// triangle itself: the guard answers what a test of every face answers.
TEST(CrossingGuard, LongTrianglesAlongAThinWallFarOut) {
  const R3 origin{765.426, -26.4906, 625.968};
  const R3 u = fc_math::divScalar(R3{0.8, 0.3, -0.5}, fc_math::length(R3{0.8, 0.3, -0.5}));
  const R3 v0 = fc_math::cross(R3{0.1, -0.7, 0.7}, u);
  const R3 v = fc_math::divScalar(v0, fc_math::length(v0));
  const R3 w = fc_math::cross(u, v);
  constexpr int n = 24;
  constexpr double cell = 0.005, wall = 2.6e-5;
  const auto at = [&](double a, double b, double c) {
    return fc_math::add(origin, fc_math::add(fc_math::scale(cell * a, u),
                                             fc_math::add(fc_math::scale(cell * b, v), fc_math::scale(c, w))));
  };
  std::vector<R3> points;
  std::vector<std::array<int, 3>> triangles;
  for (int sheet = 0; sheet < 2; ++sheet) {
    const int first = static_cast<int>(points.size());
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) points.push_back(at(i, j, sheet * wall));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a = first + j * (n + 1) + i;
        if (sheet == 0) {
          triangles.push_back({a, a + 1, a + n + 2});
          triangles.push_back({a, a + n + 2, a + n + 1});
        } else {
          triangles.push_back({a, a + n + 1, a + 1});
          triangles.push_back({a + 1, a + n + 1, a + n + 2});
        }
      }
  }
  fixtures::SurfaceMesh m = fixtures::surfaceFrom(points, triangles);
  consistency::warmNodeCaches(*m.facet);
  const fc_tpl2::crossing::Watch watch(*m.facet);

  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Heights off the lower sheet: on it, a rounding step or a few off it
  // either way, on and off the upper sheet, and between them.
  const double heights[] = {0.0, 1e-13, -1e-13, 4e-13, -4e-13, 1e-10, -1e-10, wall, wall + 2e-13, wall - 2e-13, 0.5 * wall};
  std::vector<fc_tpl2::crossing::Planned> probes;
  for (int k = 0; k < 600; ++k) {
    const double a = 3 + (n - 6) * unit(rng), b = 3 + (n - 6) * unit(rng);
    const double turn = 6.283185307179586 * unit(rng), length = 2 + 8 * unit(rng);
    const double da = length * std::cos(turn), db = length * std::sin(turn);
    // Needles half the time, wider triangles otherwise.
    const double width = (k % 2 == 0 ? 0.02 : 0.6) * unit(rng);
    const double mid = unit(rng);
    fc_tpl2::crossing::Planned p;
    const double h[3] = {heights[rng() % std::size(heights)], heights[rng() % std::size(heights)],
                         heights[rng() % std::size(heights)]};
    p.point[0] = at(a - 0.5 * da, b - 0.5 * db, h[0]);
    p.point[1] = at(a + 0.5 * da, b + 0.5 * db, h[1]);
    p.point[2] = at(a + (mid - 0.5) * da - width * db, b + (mid - 0.5) * db + width * da, h[2]);
    // Some corners on a node of a sheet.
    if (k % 5 == 0) p.point[rng() % 3] = points[rng() % points.size()];
    probes.push_back(p);
  }
  int meeting = 0;
  for (std::size_t k = 0; k < probes.size(); ++k) {
    bool any = false;
    for (const Face<R3>* f : m.faces) {
      const R3 q[3] = {f->cornerPoint(0), f->cornerPoint(1), f->cornerPoint(2)};
      // A corner at a node's point counts as shared, as the guard takes it.
      int shared[3];
      for (int i = 0; i < 3; ++i)
        shared[i] = probes[k].point[i] == q[0] ? 0 : probes[k].point[i] == q[1] ? 1 : probes[k].point[i] == q[2] ? 2 : -1;
      any = any || fc_geom_classify::trianglesMeet(probes[k].point, q, shared);
    }
    meeting += any;
    EXPECT_EQ(fc_tpl2::crossing::wouldCross(*m.facet, &probes[k], 1, nullptr, 0), any) << k;
  }
  EXPECT_GT(meeting, 100);
  EXPECT_LT(meeting, 500);
}

// A thin sheet folded at a rim, as a ribbon's two sides meet at its edge:
// a lower sheet of n by n cells (cell wide, node (i, j) at nodes[j (n + 1) +
// i], face 2 (j n + i) and the next in cell (i, j)), in the plane through
// the origin spanned by u and v, facing w; and an upper sheet wall above it,
// facing away, which shares the lower sheet's row j = 0 and so folds back
// over it there.
fixtures::SurfaceMesh sheetFoldedAtARim(const R3& origin, double cell, double wall, const R3 (&axes)[3], int n) {
  const auto at = [&](double a, double b, double c) {
    return fc_math::add(origin, fc_math::add(fc_math::scale(cell * a, axes[0]),
                                             fc_math::add(fc_math::scale(cell * b, axes[1]), fc_math::scale(c, axes[2]))));
  };
  std::vector<R3> points;
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points.push_back(at(i, j, 0.0));
  const int upper = static_cast<int>(points.size());
  for (int j = 1; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points.push_back(at(i, j, wall));
  const auto lowerNode = [&](int i, int j) { return j * (n + 1) + i; };
  const auto upperNode = [&](int i, int j) { return j == 0 ? lowerNode(i, 0) : upper + (j - 1) * (n + 1) + i; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = lowerNode(i, j);
      triangles.push_back({a, a + 1, a + n + 2});
      triangles.push_back({a, a + n + 2, a + n + 1});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      triangles.push_back({upperNode(i, j), upperNode(i, j + 1), upperNode(i + 1, j)});
      triangles.push_back({upperNode(i + 1, j), upperNode(i, j + 1), upperNode(i + 1, j + 1)});
    }
  return fixtures::surfaceFrom(points, triangles);
}

// A point inserted in a face of a flat sheet leaves the sheet where it was
// up to the rounding of the point, which far from the origin exceeds a
// trillionth of a small face: such an insertion passes the guard without
// its full test (no face examined), as near the origin; one off the plane
// by more than rounding, far out or near the origin, is tested in full and
// refused where it goes through the other sheet; at the rim, where the
// other sheet folds back over the plane, only the faces folded back are
// examined.
TEST(CrossingGuard, FlatEditsAreTestedOnlyAgainstTheFacesFoldedBackAtThem) {
  const R3 tilted = fc_math::divScalar(R3{0.8, 0.3, -0.5}, fc_math::length(R3{0.8, 0.3, -0.5}));
  const R3 across = fc_math::cross(R3{0.1, -0.7, 0.7}, tilted);
  const R3 u = tilted;
  const R3 v = fc_math::divScalar(across, fc_math::length(across));
  const R3 axes[3] = {u, v, fc_math::cross(u, v)};
  const R3 farOut{765.426, -26.4906, 625.968};
  const R3 nearOrigin{0.61, -0.33, 0.47};
  constexpr double wall = 2.6e-5;
  enum Examined { NONE, FOLDED_ONLY, ALL };
  struct Case {
    const char* what;
    R3 origin;
    double cell;
    bool atRim;   // in the cells along the rim, else away from it
    double lift;  // of the point off the lower sheet
    Examined examined;
    bool crosses;
  };
  const Case cases[] = {
      {"far out, in the plane", farOut, 0.005, false, 0.0, NONE, false},
      {"far out, a billionth off the plane", farOut, 0.005, false, 1e-9, ALL, false},
      {"far out, through the other sheet", farOut, 0.005, false, 1.5 * wall, ALL, true},
      {"far out, in the plane at the rim", farOut, 0.005, true, 0.0, FOLDED_ONLY, false},
      {"near the origin, in the plane", nearOrigin, 0.001, false, 0.0, NONE, false},
      {"near the origin, a few rounding steps off the plane", nearOrigin, 0.001, false, 5e-15, ALL, false},
      {"near the origin, at the rim", nearOrigin, 0.001, true, 0.0, FOLDED_ONLY, false},
  };
  constexpr int n = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = sheetFoldedAtARim(c.origin, c.cell, wall, axes, n);
    consistency::warmNodeCaches(*m.facet);
    const fc_tpl2::crossing::Watch watch(*m.facet);
    int beyondTrillionth = 0;
    for (int i = 3; i < 9; ++i)
      for (int half = 0; half < 2; ++half) {
        const int row = c.atRim ? 0 : 5;
        const Face<R3>* const face = m.faces[2 * (row * n + i) + half];
        const Node<R3>* const corner[3] = {face->cornerNode(0), face->cornerNode(1), face->cornerNode(2)};
        const R3 p = fc_math::add(
            fc_math::scale(1.0 / 3.0, fc_math::add(corner[0]->point, fc_math::add(corner[1]->point, corner[2]->point))),
            fc_math::scale(c.lift, axes[2]));
        fc_tpl2::crossing::Planned fan[3];
        for (int k = 0; k < 3; ++k) {
          const Node<R3>* const nodes[3] = {nullptr, corner[k], corner[(k + 1) % 3]};
          for (int q = 0; q < 3; ++q) {
            fan[k].node[q] = nodes[q];
            fan[k].point[q] = q == 0 ? p : nodes[q]->point;
          }
        }
        // How far the face's third corner lies from the plane of the first
        // new face: beyond a trillionth of the face far out.
        R3 normal;
        bool ok = false;
        fc_math::triangleNormal(fan[0].point[0], fan[0].point[1], fan[0].point[2], &normal, &ok);
        ASSERT_TRUE(ok);
        const double off = std::fabs(fc_math::dot(fc_math::sub(corner[2]->point, p), normal));
        beyondTrillionth += off > 1e-12 * c.cell;

        const std::uint64_t before = fc_tpl2::crossing::examinedFaceCount();
        const Face<R3>* const gone[1] = {face};
        EXPECT_EQ(fc_tpl2::crossing::wouldCross(*m.facet, fan, 3, gone, 1), c.crosses) << i << " " << half;
        const std::uint64_t examined = fc_tpl2::crossing::examinedFaceCount() - before;
        switch (c.examined) {
          case NONE: EXPECT_EQ(examined, 0u) << i << " " << half; break;
          // The upper sheet's faces at the face's corners on the rim (one or
          // two), each once for every new face at such a corner.
          case FOLDED_ONLY:
            EXPECT_GT(examined, 0u) << i << " " << half;
            EXPECT_LE(examined, 12u) << i << " " << half;
            break;
          // (The full test stops at the first face it finds met.)
          case ALL: EXPECT_GT(examined, c.crosses ? 0u : 12u) << i << " " << half; break;
        }
      }
    // The fixture far out holds what the guard must let through although a
    // trillionth of the edit alone would not.
    if (c.origin == farOut && c.lift == 0.0) {
      EXPECT_GT(beyondTrillionth, 0);
    }
  }
}

}  // namespace

// A prism along z, 1 long, whose cross-section is the triangle (0, 0),
// (1, w), (1, -w): a knife edge along the z axis opening by the angle
// 2 atan(w), closed by its back and two end caps.
fixtures::SurfaceMesh knifeWedge(double openingDegrees) {
  const double w = std::tan(openingDegrees * 3.141592653589793 / 360.0);
  std::vector<R3> points;
  for (const double z : {0.0, 1.0})
    for (const R3& p : {R3{0, 0, z}, R3{1, w, z}, R3{1, -w, z}}) points.push_back(p);
  // Bottom (z = 0) nodes 0 1 2, top 3 4 5.
  return fixtures::surfaceFrom(points, {{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {0, 3, 5}, {0, 5, 2},
                                        {1, 2, 5}, {1, 5, 4}});
}

// Copies of the surface, each moved by its shift, as one surface.
fixtures::SurfaceMesh copiesOf(const fixtures::SurfaceMesh& one, std::initializer_list<R3> shifts) {
  std::vector<R3> points;
  std::vector<std::array<int, 3>> triangles;
  for (const R3& by : shifts) {
    const int first = static_cast<int>(points.size());
    for (const Node<R3>* n : one.nodes) points.push_back(fc_math::add(n->point, by));
    for (const Face<R3>* f : one.faces) {
      std::array<int, 3> t{};
      for (int i = 0; i < 3; ++i)
        t[i] = first + static_cast<int>(std::find(one.nodes.begin(), one.nodes.end(), f->cornerNode(i)) -
                                        one.nodes.begin());
      triangles.push_back(t);
    }
  }
  return fixtures::surfaceFrom(points, triangles);
}

// Two unit cubes side by side along x, the gap apart, each side of each a
// grid of 4 by 4 cells.
fixtures::SurfaceMesh cubesAGapApart(double gap) {
  return copiesOf(fixtures::box(R3{1, 1, 1}, 4, 4, 4, false), {R3{0, 0, 0}, R3{1.0 + gap, 0, 0}});
}

// Where another part of a closed surface lies within reach, and where its
// faces, up to sharp creases and corners, are one sheet.
TEST(CrossingGuard, TheRegionNearItself) {
  enum Near { NOWHERE, SOMEWHERE, EVERYWHERE };
  struct Case {
    const char* what;
    fixtures::SurfaceMesh (*make)();
    double reach;
    Near near;
  };
  const Case cases[] = {
      {"sphere, reach a tenth of its radius", [] { return fixtures::icosphere(1.0, 3); }, 0.1, NOWHERE},
      {"sphere, reach across it", [] { return fixtures::icosphere(1.0, 3); }, 1.0, EVERYWHERE},
      {"cube: its edges and corners are one sheet", [] { return fixtures::box(R3{1, 1, 1}, 4, 4, 4, false); }, 0.1,
       NOWHERE},
      {"plate 0.05 thick, reach 0.05", [] { return fixtures::box(R3{1, 1, 0.05}, 8, 8, 1, false); }, 0.05,
       EVERYWHERE},
      {"plate 0.05 thick, reach 0.015", [] { return fixtures::box(R3{1, 1, 0.05}, 8, 8, 1, false); }, 0.015, NOWHERE},
      {"torus (r 0.3), reach 0.05", [] { return fixtures::torus(1.0, 0.3, 24, 48); }, 0.05, NOWHERE},
      {"torus (r 0.3), reach across its tube", [] { return fixtures::torus(1.0, 0.3, 24, 48); }, 0.4, EVERYWHERE},
      {"genus-2 block", [] { return fixtures::genus2Block(2); }, 0.2, NOWHERE},
      {"knife edge of 20 degrees", [] { return knifeWedge(20.0); }, 0.05, SOMEWHERE},
      {"two cubes 0.01 apart", [] { return cubesAGapApart(0.01); }, 0.1, SOMEWHERE},
      {"two cubes 0.5 apart", [] { return cubesAGapApart(0.5); }, 0.1, NOWHERE},
      // In one block of cells the reach wide, but no edit reaches across.
      {"two cubes 0.17 apart", [] { return cubesAGapApart(0.17); }, 0.1, NOWHERE},
      {"two cubes 0.04 apart", [] { return cubesAGapApart(0.04); }, 0.1, SOMEWHERE},
      {"open grid", [] { return fixtures::flatGrid(4, 4); }, 0.1, EVERYWHERE},
      {"cube, reach far finer than any run meshes it at", [] { return fixtures::box(R3{1, 1, 1}, 1, 1, 1, false); },
       1e-9, EVERYWHERE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fixtures::SurfaceMesh m = c.make();
    const fc_tpl2::crossing::NearRegion region = fc_tpl2::crossing::nearRegion(*m.facet, c.reach);
    EXPECT_EQ(region.isEmpty(), c.near == NOWHERE);
    EXPECT_EQ(region.isEverywhere(), c.near == EVERYWHERE);
  }
  // Near the gap, and only there; a box across many cells counts as near.
  const fc_tpl2::crossing::NearRegion gap = fc_tpl2::crossing::nearRegion(*cubesAGapApart(0.01).facet, 0.1);
  EXPECT_TRUE(gap.meets(R3{1.0, 0.4, 0.4}, R3{1.01, 0.6, 0.6}));
  EXPECT_TRUE(gap.meets(R3{0.9, 0.0, 0.0}, R3{0.95, 0.05, 0.05}));
  EXPECT_FALSE(gap.meets(R3{-0.01, 0.4, 0.4}, R3{0.1, 0.6, 0.6}));
  EXPECT_FALSE(gap.meets(R3{2.0, 0.4, 0.4}, R3{2.01, 0.6, 0.6}));
  EXPECT_FALSE(gap.meets(R3{5.0, 5.0, 5.0}, R3{5.1, 5.1, 5.1})) << "far outside the surface";
  EXPECT_TRUE(gap.meets(R3{-1.0, -1.0, -1.0}, R3{3.0, 2.0, 2.0}));
  // Beside the cells where the parts come close: the cells the surface
  // does not meet, where the edits may take it, and not those where one
  // sheet of it runs on alone.
  EXPECT_FALSE(gap.meets(R3{0.85, 0.0, 0.4}, R3{0.86, 0.0, 0.41}));
  EXPECT_TRUE(gap.meets(R3{0.85, -0.06, 0.4}, R3{0.86, -0.05, 0.41}));
}

// Two copies of cubesAGapApart(gap), the second moved by shift.
fixtures::SurfaceMesh twoGapsApart(double gap, const R3& shift) {
  return copiesOf(cubesAGapApart(gap), {R3{0, 0, 0}, shift});
}

// The region answers a box from its place in space where it can, and from
// the box's cells otherwise; both must agree for boxes of every size about
// the region, whether its cells are kept as bits over their bounds or (two
// gaps far apart, whose bounds hold too many cells) hashed.
TEST(CrossingGuard, TheRegionAnswersAsItsCellsDo) {
  struct Case {
    const char* what;
    fixtures::SurfaceMesh (*make)();
    double reach;
    R3 lo, hi;  // where the boxes are drawn
  };
  const Case cases[] = {
      {"two cubes 0.01 apart", [] { return cubesAGapApart(0.01); }, 0.1, R3{-0.3, -0.3, -0.3}, R3{2.3, 1.3, 1.3}},
      {"knife edge of 20 degrees", [] { return knifeWedge(20.0); }, 0.05, R3{-0.2, -0.4, -0.2}, R3{1.2, 0.4, 1.2}},
      {"two gaps far apart", [] { return twoGapsApart(0.01, R3{500, 500, 500}); }, 0.1, R3{-0.3, -0.3, -0.3},
       R3{2.3, 1.3, 1.3}},
  };
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fixtures::SurfaceMesh m = c.make();
    const fc_tpl2::crossing::NearRegion region = fc_tpl2::crossing::nearRegion(*m.facet, c.reach);
    ASSERT_FALSE(region.isEmpty());
    ASSERT_FALSE(region.isEverywhere());
    int near = 0;
    int apart = 0;
    for (int k = 0; k < 20000; ++k) {
      R3 lo, hi;
      const double span = c.reach * (k % 2 == 0 ? 1.5 * unit(rng) : 4.0 * unit(rng));
      const double at[3] = {c.lo.x + (c.hi.x - c.lo.x) * unit(rng), c.lo.y + (c.hi.y - c.lo.y) * unit(rng),
                            c.lo.z + (c.hi.z - c.lo.z) * unit(rng)};
      double l[3] = {at[0], at[1], at[2]}, h[3];
      for (int d = 0; d < 3; ++d) {
        // Every other box starts or ends on a cell's side (the grid starts
        // at the surface's lowest corner), give or take a rounding.
        if (k % 4 < 2) l[d] = c.reach * std::round(l[d] / c.reach);
        h[d] = l[d] + span * unit(rng);
        if (k % 4 == 1) h[d] = l[d] + c.reach * std::round((h[d] - l[d]) / c.reach);
        for (int nudge = static_cast<int>(rng() % 5) - 2; nudge != 0; nudge += nudge > 0 ? -1 : 1) {
          l[d] = std::nextafter(l[d], nudge > 0 ? 1e300 : -1e300);
          h[d] = std::nextafter(h[d], nudge > 0 ? 1e300 : -1e300);
        }
      }
      lo = R3{l[0], l[1], l[2]};
      hi = R3{h[0], h[1], h[2]};
      const bool answer = region.meets(lo, hi);
      ASSERT_EQ(answer, region.meetsCellByCell(lo, hi)) << lo.x << " " << lo.y << " " << lo.z;
      (answer ? near : apart) += 1;
    }
    EXPECT_GT(near, 100);
    EXPECT_GT(apart, 100);
  }
  // The far gap is in the hashed region too, and the space between them is
  // not.
  const fc_tpl2::crossing::NearRegion far =
      fc_tpl2::crossing::nearRegion(*twoGapsApart(0.01, R3{500, 500, 500}).facet, 0.1);
  EXPECT_TRUE(far.meets(R3{501.0, 500.4, 500.4}, R3{501.01, 500.6, 500.6}));
  EXPECT_TRUE(far.meets(R3{1.0, 0.4, 0.4}, R3{1.01, 0.6, 0.6}));
  EXPECT_FALSE(far.meets(R3{250.0, 250.0, 250.0}, R3{250.01, 250.01, 250.01}));
}

// A watch of a region tests only the edits that come near it: of two
// small new triangles that each pierce a side of the first of two cubes
// 0.01 apart, the one at the gap is refused and the one on the far side,
// where no edit can reach another part, is let through.
TEST(CrossingGuard, AWatchOfARegionTestsOnlyEditsNearIt) {
  const auto piercing = [](double x) {
    fc_tpl2::crossing::Planned p;
    p.point[0] = R3{x - 0.05, 0.45, 0.5};
    p.point[1] = R3{x + 0.005, 0.5, 0.45};
    p.point[2] = R3{x + 0.005, 0.55, 0.55};
    return p;
  };
  const fc_tpl2::crossing::Planned atGap = piercing(1.0), farSide = piercing(0.0);
  for (const bool everywhere : {true, false}) {
    SCOPED_TRACE(everywhere ? "everywhere" : "near the gap");
    fixtures::SurfaceMesh m = cubesAGapApart(0.01);
    fc_tpl2::crossing::NearRegion region = fc_tpl2::crossing::nearRegion(*m.facet, 0.1);
    const fc_tpl2::crossing::Watch watch =
        everywhere ? fc_tpl2::crossing::Watch(*m.facet) : fc_tpl2::crossing::Watch(*m.facet, std::move(region));
    EXPECT_TRUE(fc_tpl2::crossing::wouldCross(*m.facet, &atGap, 1, nullptr, 0));
    EXPECT_EQ(fc_tpl2::crossing::wouldCross(*m.facet, &farSide, 1, nullptr, 0), everywhere);
    // The box of an edit's nodes, asked before its faces are listed.
    const auto boxOf = [](const fc_tpl2::crossing::Planned& p) {
      fc_tpl2::crossing::EditBox box(p.point[0]);
      box.add(p.point[1]);
      box.add(p.point[2]);
      return box;
    };
    EXPECT_TRUE(fc_tpl2::crossing::watchesBox(*m.facet, boxOf(atGap)));
    EXPECT_EQ(fc_tpl2::crossing::watchesBox(*m.facet, boxOf(farSide)), everywhere);
  }
}

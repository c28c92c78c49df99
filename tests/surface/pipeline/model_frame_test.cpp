// The frame of a meshing run: the local origin chosen for a model's box (0
// for a model around the origin, so that its run is the run of before), and
// the surface moved into it and back bit for bit.

#include "surface/pipeline/model_frame.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/elements.h"
#include "support/shape_fixtures.h"

namespace {

using fc_mesh::localOrigin;

TEST(LocalOrigin, ZeroAroundTheOriginAMultipleOfAPowerOfTwoBeyond) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    rect<R3> box;
    R3 origin;
  };
  const Case cases[] = {
      {"unit cube at the origin", rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), R3{}},
      {"box 4 x 3 x 2 about the origin", rect<R3>(R3{-2, -1.5, -1}, R3{2, 1.5, 1}), R3{}},
      // size 1, step 2: a centre 2047.5 away is within 1024 steps, 2048.5 is not
      {"unit cube two thousand away", rect<R3>(R3{2047, 2047, 2047}, R3{2048, 2048, 2048}), R3{}},
      {"unit cube just beyond", rect<R3>(R3{2048, -2049, 0}, R3{2049, -2048, 1}), R3{2048, -2048, 0}},
      {"unit cube at 1e7", rect<R3>(R3{1e7, 1e7, 1e7}, R3{1e7 + 1, 1e7 + 1, 1e7 + 1}), R3{1e7, 1e7, 1e7}},
      // size 2, step 4; only the axes far from 0 move
      {"sphere of radius 1 far on x and z",
       rect<R3>(R3{-1e8 - 1, -1, 3e6 + 0.25}, R3{-1e8 + 1, 1, 3e6 + 2.25}), R3{-1e8, 0, 3e6}},
      {"a point", rect<R3>(R3{1e7, 1e7, 1e7}, R3{1e7, 1e7, 1e7}), R3{}},
      {"undefined", rect<R3>(), R3{}},
      {"not finite", rect<R3>(R3{1e7, 0, 0}, R3{inf, 1, 1}), R3{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const R3 o = localOrigin(c.box);
    EXPECT_EQ(o, c.origin);
    // The move is exact both ways at the corners of the box.
    for (int k = 0; k < 8 && c.box.isDefined(); ++k) {
      const R3 p = c.box.corner(k);
      const R3 moved = fc_math::sub(p, o);
      EXPECT_EQ(fc_math::add(moved, o), p) << k;
    }
  }
}

// Moves every node of the surface by the offset; the points it then has.
std::vector<R3> moveBy(const fixtures::SurfaceMesh& m, const R3& offset) {
  std::vector<R3> moved;
  for (Node<R3>* n : m.nodes) {
    n->point = fc_math::add(n->point, offset);
    moved.push_back(n->point);
  }
  return moved;
}

// A surface whose nodes carry all their bits, far away: inside the frame it
// lies about the origin (and the run's origin is the frame's); afterwards
// every node is back where it was, to the bit, and the origin is 0 again.
TEST(ModelFrame, MovesTheSurfaceInAndBackBitForBit) {
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(0.7, 2);
  const std::vector<R3> given = moveBy(sphere, R3{-3.1e7, 0.3, 4.2e6});
  {
    fc_mesh::ModelFrame frame;
    frame.enter(*sphere.facet);
    const R3 o = fc_mesh::frameOrigin();
    EXPECT_EQ(o.y, 0.0);
    EXPECT_NE(o.x, 0.0);
    EXPECT_NE(o.z, 0.0);
    for (Node<R3>* n : sphere.nodes) {
      EXPECT_LT(fc_math::length(fc_math::sub(n->point, R3{0, 0.3, 0})), 1.0);
      EXPECT_EQ(fc_mesh::callerPoint(n->point), fc_math::add(n->point, o));
    }
  }
  EXPECT_EQ(fc_mesh::frameOrigin(), R3{});
  for (std::size_t i = 0; i < given.size(); ++i) EXPECT_EQ(sphere.nodes[i]->point, given[i]) << i;
}

// Left early, the frame moves everything back then, once: the end of its
// scope moves nothing again.
TEST(ModelFrame, LeftBeforeItsEndMovesBackOnce) {
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(0.7, 1);
  const std::vector<R3> given = moveBy(sphere, R3{5.5e6, -2.5e6, 0.0});
  {
    fc_mesh::ModelFrame frame;
    frame.enter(*sphere.facet);
    EXPECT_NE(fc_mesh::frameOrigin(), R3{});
    frame.leave();
    EXPECT_EQ(fc_mesh::frameOrigin(), R3{});
    for (std::size_t i = 0; i < given.size(); ++i) EXPECT_EQ(sphere.nodes[i]->point, given[i]) << i;
    frame.leave();
  }
  for (std::size_t i = 0; i < given.size(); ++i) EXPECT_EQ(sphere.nodes[i]->point, given[i]) << i;
}

}  // namespace

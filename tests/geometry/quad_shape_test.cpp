// The quad shape test and the convexity of a quad.

#include "geometry/quad_shape.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/fixtures.h"

namespace {

// The unit square's nodes in quad order; node 3 may be lifted out of the plane.
struct QuadCase {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  explicit QuadCase(R3 corner3 = R3{0, 1, 0}) { square.nodes[3]->point = corner3; }
  bool accepted(const QuadShapeLimits& limits) const {
    const std::vector<Node<R3>*>& n = square.nodes;
    return fc_mesh_measure::isQuadAcceptable(n[0], n[1], n[2], n[3], limits);
  }
};

TEST(QuadShape, LimitsOnAPlanarAndAFoldedQuad) {
  // Folded: node 3 at (0, 1, 1). The corner triangle normals meet at cosines
  // 1/2 across diagonal 0-2 and 1/sqrt 3 across diagonal 1-3; corner 3 has
  // cosine 1/2, the others 0.
  struct Row {
    const char* what;
    R3 corner3;
    QuadShapeLimits limits;  // normal cosine, corner cosine, marked corner cosine, pairs, mask
    bool accepted;
  };
  const R3 flat{0, 1, 0}, folded{0, 1, 1};
  const Row rows[] = {
      {"square at its limits", flat, {1.0, 0.0, 0.0, 2, 0}, true},
      {"square, corner limit above 0", flat, {1.0, 0.1, 0.0, 2, 0}, false},
      {"square, more pairs than diagonals", flat, {1.0, 0.0, 0.0, 3, 0}, false},
      {"folded, both pairs at 1/2", folded, {0.5, 0.0, 0.0, 2, 0}, true},
      {"folded, one pair at 0.55", folded, {0.55, 0.0, 0.0, 1, 0}, true},
      {"folded, two pairs at 0.55", folded, {0.55, 0.0, 0.0, 2, 0}, false},
      {"folded, no pair at 0.6", folded, {0.6, 0.0, 0.0, 1, 0}, false},
      {"folded, no pair needed", folded, {2.0, 0.0, 0.0, 0, 0}, true},
      {"folded, right corners below 0.5", folded, {0.5, 0.5, 0.0, 0, 0}, false},
      {"degenerate corner triangle", R3{1, 1, 0}, {-1.0, -1.0, -1.0, 0, 0}, false},
      // Node 3 at (0.8, 0.6, 0): a dart that turns back at corner 3. Its
      // corner angles and one diagonal's corner triangles pass any limits.
      {"dart, the loosest limits", R3{0.8, 0.6, 0}, {-2.1, -2.1, -2.1, 0, 0}, false},
      {"dart, one pair within 89.9 degrees", R3{0.8, 0.6, 0}, {0.0017453283658983088, -0.9998476951563913, -1.0, 1, 0},
       false},
  };
  for (const Row& r : rows) EXPECT_EQ(QuadCase(r.corner3).accepted(r.limits), r.accepted) << r.what;
}

TEST(QuadShape, CornerJacobiansAndConvexity) {
  struct Row {
    const char* what;
    R3 p[4];
    double jacobians[4];  // expected
    bool convex;
  };
  const Row rows[] = {
      {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1, 1, 1, 1}, true},
      {"the square the other way round", {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, {1, 1, 1, 1}, true},
      // Corner 2 opens to 233.13 degrees: the sine of its angle, -0.8.
      {"dart", {{0, 0, 0}, {2, 0, 0}, {0.5, 0.5, 0}, {0, 2, 0}}, {1, std::sqrt(0.1), -0.8, std::sqrt(0.1)}, false},
      {"straight corner 1", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {1, 0, std::sqrt(0.2), 2 * std::sqrt(0.2)},
       false},
      // Folded 90 degrees across the diagonal 0-2: every corner still turns
      // the way of the quad's normal (1, -1, 2) / sqrt 6.
      {"folded across a diagonal", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}},
       {std::sqrt(0.75), 2 / std::sqrt(6.0), std::sqrt(0.75), 2 / std::sqrt(6.0)}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    double j[4];
    ASSERT_TRUE(fc_mesh_measure::quadCornerJacobians(r.p, j));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(j[k], r.jacobians[k], 1e-12) << k;
    EXPECT_EQ(fc_mesh_measure::isQuadConvex(r.p), r.convex);
  }
  // Crossed (a bowtie) its diagonals are parallel: no normal, not convex.
  const R3 bowtie[4] = {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}};
  double j[4];
  EXPECT_FALSE(fc_mesh_measure::quadCornerJacobians(bowtie, j));
  EXPECT_FALSE(fc_mesh_measure::isQuadConvex(bowtie));
}

TEST(QuadShape, MarkedCornersUseTheirOwnLimit) {
  QuadCase all;
  for (Node<R3>* n : all.square.nodes) n->mark |= MARK_FIXED;
  EXPECT_FALSE(all.accepted({1.0, 0.1, 0.0, 2, 0}));
  EXPECT_TRUE(all.accepted({1.0, 0.1, 0.0, 2, MARK_FIXED}));
  EXPECT_FALSE(all.accepted({1.0, 0.1, 0.1, 2, MARK_FIXED}));
  // A corner counts as marked only when its two neighbours carry the mark too.
  QuadCase some;
  some.square.nodes[0]->mark |= MARK_FIXED;
  some.square.nodes[1]->mark |= MARK_FIXED;
  EXPECT_FALSE(some.accepted({1.0, 0.1, 0.0, 2, MARK_FIXED}));
}

TEST(QuadShape, AcrossAFaceEdge) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  const QuadShapeLimits limits{1.0, 0.0, 0.0, 2, 0};
  EXPECT_TRUE(fc_mesh_measure::quadShapeAccepted(square.faces[0], 2, limits));
  EXPECT_TRUE(fc_mesh_measure::quadShapeAccepted(square.faces[1], 0, limits));
  EXPECT_FALSE(fc_mesh_measure::quadShapeAccepted(square.faces[0], 0, limits));  // open
}

}  // namespace

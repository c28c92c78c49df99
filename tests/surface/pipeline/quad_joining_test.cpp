// Metric-based joining of triangle pairs into quads: the right-angle score,
// the refusals and the marked-edge bonus of a candidate, the score queue
// (largest first, the last pushed first among equals, a stale entry dropped
// for its replacement) and whole runs over flat grids.

#include "surface/pipeline/quad_joining.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/mark_bits.h"
#include "core/quad.h"
#include "support/consistency.h"
#include "support/shape_fixtures.h"

namespace {

using namespace fc_mesh_cleanup;

// Any fold under 90 degrees, any corner up to 179 degrees.
const QuadShapeLimits kLoose{0.0, std::cos(3.12413936106985), -0.766044443118978, 2, 0};

bool evaluate(Node<R3>* a, Node<R3>* b, double& score, std::uint64_t mask = 0,
              const QuadShapeLimits* limits = &kLoose) {
  int kind = 0;
  const bool ok = evaluateJoin(limits, nullptr, nullptr, score, kind, a->handle(), b->handle(), mask);
  if (ok) {
    EXPECT_EQ(kind, CLEANUP_JOIN);
  }
  return ok;
}

int joinAll(fixtures::SurfaceMesh& m, std::uint64_t mask, const MarkFilter* edgeFilter = nullptr,
            const MarkFilter* faceFilter = nullptr) {
  return doQuadsJoiningTris_MetrixBased(*m.facet, edgeFilter, faceFilter, mask, &kLoose);
}

TEST(QuadAngleScore, RightAnglesScoreOneAndStraightCornersZero) {
  const struct {
    R3 p[4];
    double score;
  } cases[] = {
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1.0},                  // square
      {{{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}}, 1.0},                  // rectangle
      {{{0, 0, 0}, {1, 0, 0}, {1.5, 0.8660254037844386, 0}, {0.5, 0.8660254037844386, 0}}, 2.0 / 3.0},  // 60/120
      {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, 0.0},                  // a corner of 180 degrees
      {{{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0.0},                  // a corner of 0 degrees
  };
  for (const auto& c : cases)
    EXPECT_NEAR(quadAngleScore(c.p[0], c.p[1], c.p[2], c.p[3]), c.score, 1e-12) << c.p[1].x << "," << c.p[2].x;
}

TEST(EvaluateJoin, RefusalsAndTheMarkedEdgeBonus) {
  // Cell (0, 0) of the grid: faces 0 = (n0, n1, n4) and 1 = (n0, n4, n3) on
  // the diagonal n0-n4; its square scores 1.
  fixtures::SurfaceMesh m = fixtures::flatGrid(2, 2);
  Node<R3>** n = m.nodes.data();
  double score = 0;
  ASSERT_TRUE(evaluate(n[4], n[0], score));
  EXPECT_DOUBLE_EQ(score, 1.0);
  ASSERT_TRUE(evaluate(n[0], n[4], score));  // either way round
  EXPECT_DOUBLE_EQ(score, 1.0);
  // A marked outer edge adds 0.85 when the mask names its mark.
  m.faces[0]->setEdgeMark(0, MARK_DIRECTIVE_EDGE, true, true);
  ASSERT_TRUE(evaluate(n[4], n[0], score, MARK_DIRECTIVE_EDGE));
  EXPECT_DOUBLE_EQ(score, 1.85);
  ASSERT_TRUE(evaluate(n[4], n[0], score, MARK_QUAD));
  EXPECT_DOUBLE_EQ(score, 1.0);
  // The cross pair of faces 0 and 3 (cell (1, 0)'s upper triangle) across
  // n1-n4 is a parallelogram of 45 degrees.
  ASSERT_TRUE(evaluate(n[4], n[1], score));
  EXPECT_NEAR(score, 0.5, 1e-12);

  EXPECT_FALSE(evaluate(n[0], n[1], score));  // a border edge
  EXPECT_FALSE(evaluate(n[0], n[8], score));  // no edge
  // A directive diagonal may join; marks a diagonal must not carry refuse.
  m.faces[0]->setEdgeMark(2, MARK_DIRECTIVE_EDGE, true, true);
  EXPECT_TRUE(evaluate(n[4], n[0], score));
  for (const std::uint64_t bit : {MARK_REQUIRED, MARK_RIDGE, MARK_RIDGE4QUAD, MARK_QUAD, MARK_RIDGE_USER,
                                  MARK_FEATURE_USER, MARK_FEATURE_AUTO}) {
    m.faces[0]->setEdgeMark(2, bit, true, true);
    EXPECT_FALSE(evaluate(n[4], n[0], score)) << bit;
    m.faces[0]->setEdgeMark(2, bit, false, true);
  }
  // A face in a quad, and a shape the limits refuse.
  ASSERT_TRUE(m.faces[2]->joinQuad(2, nullptr, 0, 0));
  EXPECT_FALSE(evaluate(n[4], n[1], score));
  const QuadShapeLimits noCornerAbove100{0.0, std::cos(100 * 3.141592653589793 / 180), -1.0, 2, 0};
  EXPECT_TRUE(evaluate(n[4], n[0], score, 0, &noCornerAbove100));
  EXPECT_FALSE(evaluate(n[4], n[3], score, 0, &noCornerAbove100));  // the 135-degree parallelogram of faces 1 and 4
  EXPECT_TRUE(evaluate(n[4], n[3], score, 0, nullptr));             // without limits, no shape test

  // Filters: the diagonal's word, both faces' words.
  const MarkFilter localDiagonal{MARK_LOCAL1, true};
  int kind = 0;
  EXPECT_FALSE(evaluateJoin(&kLoose, &localDiagonal, nullptr, score, kind, n[4]->handle(), n[0]->handle(), 0));
  const MarkFilter notLocalFace{MARK_LOCAL2, false};
  m.faces[1]->mark |= MARK_LOCAL2;
  EXPECT_FALSE(evaluateJoin(&kLoose, nullptr, &notLocalFace, score, kind, n[4]->handle(), n[0]->handle(), 0));
}

TEST(EvaluateJoin, AStraightCornerScoresOnlyByItsMarkedEdges) {
  // The pair (0,0) (1,0) (1,1) and (1,0) (2,0) (1,1), joined across
  // (1,0)-(1,1), has a corner of 180 degrees at (1,0).
  fixtures::SurfaceMesh m = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {{0, 1, 2}, {1, 3, 2}});
  double score = 0;
  EXPECT_FALSE(evaluate(m.nodes[2], m.nodes[1], score, MARK_DIRECTIVE_EDGE, nullptr));
  m.faces[0]->setEdgeMark(0, MARK_DIRECTIVE_EDGE, true, true);
  ASSERT_TRUE(evaluate(m.nodes[2], m.nodes[1], score, MARK_DIRECTIVE_EDGE, nullptr));
  EXPECT_NEAR(score, 0.85, 1e-12);
}

TEST(CleanupQueue, LargestFirstAndAmongEqualsTheLastPushed) {
  CleanupQueue q;
  const double scores[] = {1.0, 3.0, 1.0, 2.0, 3.0};
  for (int i = 0; i < 5; ++i) {
    CleanupCandidate c;
    c.kind = i;  // the push order
    c.score = scores[i];
    q.push(c);
  }
  const int order[] = {4, 1, 3, 2, 0};
  for (int i : order) {
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.pop().kind, i);
  }
  EXPECT_TRUE(q.empty());
}

TEST(DoQuadsJoining, AFlatGridBecomesItsCells) {
  fixtures::SurfaceMesh m = fixtures::flatGrid(3, 3);
  const int chi = consistency::eulerCharacteristic(*m.facet);
  EXPECT_EQ(joinAll(m, MARK_QUAD), 9);
  for (int c = 0; c < 9; ++c) EXPECT_EQ(m.faces[2 * c]->quadPartner(), m.faces[2 * c + 1]) << c;
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  EXPECT_EQ(joinAll(m, MARK_QUAD), 0);  // nothing left: the callers' loops end
  // A single triangle has no pair.
  fixtures::SurfaceMesh one = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  EXPECT_EQ(joinAll(one, MARK_QUAD), 0);
}

TEST(DoQuadsJoining, FiltersNarrowTheCandidates) {
  fixtures::SurfaceMesh m = fixtures::flatGrid(3, 1);
  m.faces[2]->setEdgeMark(2, MARK_LOCAL1, true, true);  // the diagonal of cell 1
  const MarkFilter localDiagonals{MARK_LOCAL1, true};
  EXPECT_EQ(joinAll(m, MARK_QUAD, &localDiagonals), 1);
  EXPECT_EQ(m.faces[2]->quadPartner(), m.faces[3]);
  // Faces marked MARK_LOCAL2 stay out.
  m.faces[4]->mark |= MARK_LOCAL2;
  const MarkFilter unmarkedFaces{MARK_LOCAL2, false};
  EXPECT_EQ(joinAll(m, MARK_QUAD, nullptr, &unmarkedFaces), 1);
  EXPECT_EQ(m.faces[0]->quadPartner(), m.faces[1]);
  EXPECT_LT(m.faces[4]->quadEdge, 0);
}

TEST(DoQuadsJoining, AmongEqualScoresTheCandidateQueuedLastJoins) {
  // Three triangles in a strip: the middle one makes a mirror-image
  // parallelogram with either neighbour. The pair T2-T3 is queued after
  // T1-T2 (its edge runs from its larger-id end in T3, the last face).
  fixtures::SurfaceMesh m = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0.5, 1, 0}, {1.5, 1, 0}},
                                                  {{0, 1, 3}, {1, 4, 3}, {1, 2, 4}});
  double left = 0, right = 0;
  ASSERT_TRUE(evaluate(m.nodes[3], m.nodes[1], left));
  ASSERT_TRUE(evaluate(m.nodes[4], m.nodes[1], right));
  ASSERT_EQ(left, right);
  EXPECT_EQ(joinAll(m, 0), 1);
  EXPECT_EQ(m.faces[1]->quadPartner(), m.faces[2]);
}

TEST(DoQuadsJoining, AStaleEntryIsDroppedForItsRaisedReplacement) {
  // Four cells A to D in a row, face 2c the lower and 2c+1 the upper of cell
  // c. The pair of C's lower and D's upper triangle (faces 4 and 7) comes
  // first with two directive outer edges (2.2). It marks C's diagonal
  // MARK_QUAD, which lifts the cross pair of B's lower and C's upper
  // triangle (faces 2 and 5) from 0.5 to 1.35, above B's own square (1.0):
  // only the re-queued entry can win over it.
  fixtures::SurfaceMesh m = fixtures::flatGrid(4, 1);
  m.faces[4]->setEdgeMark(0, MARK_DIRECTIVE_EDGE, true, true);
  m.faces[7]->setEdgeMark(1, MARK_DIRECTIVE_EDGE, true, true);
  const std::uint64_t mask = MARK_QUAD | MARK_DIRECTIVE_EDGE;
  double score = 0;
  ASSERT_TRUE(evaluate(m.nodes[8], m.nodes[3], score, mask));
  EXPECT_NEAR(score, 2.2, 1e-12);
  ASSERT_TRUE(evaluate(m.nodes[7], m.nodes[2], score, mask));
  EXPECT_NEAR(score, 0.5, 1e-12);

  EXPECT_EQ(joinAll(m, mask), 3);
  EXPECT_EQ(m.faces[4]->quadPartner(), m.faces[7]);
  EXPECT_EQ(m.faces[2]->quadPartner(), m.faces[5]);
  EXPECT_EQ(m.faces[0]->quadPartner(), m.faces[3]);  // the same again one cell on
  EXPECT_LT(m.faces[1]->quadEdge, 0);
  EXPECT_LT(m.faces[6]->quadEdge, 0);
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
}

}  // namespace

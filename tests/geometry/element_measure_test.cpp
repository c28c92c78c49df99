#include "geometry/element_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "core/mark_bits.h"
#include "core/quad.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct Surface {
  Facet<R3> facet;
  std::vector<Node<R3>*> nodes;
  std::vector<Face<R3>*> faces;
  Node<R3>* node(const R3& p) {
    nodes.push_back(fixtures::addNode(*facet.nodes, p, 2));
    return nodes.back();
  }
  Face<R3>* face(int a, int b, int c) {
    Face<R3>* f = facet.addFace(nodes[a], nodes[b], nodes[c]);
    EXPECT_NE(f, nullptr);
    faces.push_back(f);
    return f;
  }
};

// The square (0,0), (1,0), (1,1), (0,1) joined into one quad across 0-2;
// node 2 may be lifted, node 3 placed anywhere.
struct SquareQuad : Surface {
  explicit SquareQuad(R3 p3 = {0, 1, 0}, R3 p2 = {1, 1, 0}) {
    node({0, 0, 0});
    node({1, 0, 0});
    node(p2);
    node(p3);
    face(0, 1, 2);
    face(0, 2, 3);
    joined = quad::joinOnEdge(nodes[0], nodes[2]) != nullptr;
  }
  bool joined = false;
};

TEST(FaceMeasures, AreaNormalEdgesAndPreviousCorner) {
  Surface s;
  s.node({0, 0, 0});
  s.node({3, 0, 0});
  s.node({0, 4, 0});
  s.node({9, 9, 9});  // in no face
  Face<R3>* f = s.face(0, 1, 2);
  R3 normal{};
  bool ok = false;
  EXPECT_EQ(f->doubledArea(&normal, &ok), 12.0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(normal, (R3{0, 0, 1}));
  EXPECT_EQ(f->doubledArea(), 12.0);

  // Edge i runs from corner i to corner (i + 1) mod 3; edge 2 closes the triangle.
  const double lengths[3] = {3.0, 5.0, 4.0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->edgeLength(i), lengths[i]) << "edge " << i;

  const int previous[3] = {2, 0, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->prevNode(s.nodes[i]), s.nodes[previous[i]]) << "corner " << i;
  ScopedLog log;
  EXPECT_THROW(f->prevNode(s.nodes[3]), int);
  EXPECT_THROW(f->prevNode(nullptr), int);
  EXPECT_TRUE(log.captured().empty());  // no message of its own
#ifndef NDEBUG
  EXPECT_THROW(f->edgeLength(3), int);
  EXPECT_THROW(f->edgeLength(-1), int);
#endif
}

TEST(FaceMeasures, CollinearCornersHaveNoNormal) {
  Surface s;
  s.node({0, 0, 0});
  s.node({1, 0, 0});
  s.node({2, 0, 0});
  Face<R3>* f = s.face(0, 1, 2);
  R3 normal{7, 7, 7};
  bool ok = true;
  EXPECT_EQ(f->doubledArea(&normal, &ok), 0.0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(f->edgeLength(2), 2.0);
}

TEST(CellEdgeDihedralCosine, UnitCell) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  EXPECT_NEAR(fc_mesh_measure::cellEdgeDihedralCosine(*m.cells[0], 0), 0.0, 1e-15);
  EXPECT_NEAR(fc_mesh_measure::cellEdgeDihedralCosine(*m.cells[0], 3), 1 / std::sqrt(3.0), 1e-15);
#ifndef NDEBUG
  ScopedLog log;
  EXPECT_THROW(fc_mesh_measure::cellEdgeDihedralCosine(*m.cells[0], 6), int);
  EXPECT_THROW(fc_mesh_measure::cellEdgeDihedralCosine(*m.cells[0], -1), int);
#endif
}

TEST(MaxDihedralCosineAround, WorstCellAtTheNodeOrNone) {
  fixtures::VolumeMesh m = fixtures::cubeFiveTets();
  // Node 1 touches the regular inner cell (1/3) and a corner cell (1/sqrt 3).
  double c = 7;
  ASSERT_TRUE(fc_mesh_measure::maxDihedralCosineAround(*m.nodes[1], c));
  EXPECT_NEAR(c, 1 / std::sqrt(3.0), 1e-15);
  fixtures::SurfaceMesh s = fixtures::openSquare();
  c = 7;
  EXPECT_FALSE(fc_mesh_measure::maxDihedralCosineAround(*s.nodes[0], c));
  EXPECT_EQ(c, 7);
}

TEST(TriangleCentroid, MeanOfTheCorners) {
  fixtures::SurfaceMesh s = fixtures::openSquare();
  R3 c;
  const R3& r = fc_mesh_measure::triangleCentroid(c, *s.faces[0]);
  EXPECT_EQ(&r, &c);
  const R3 a = s.faces[0]->cornerNode(0)->point, b = s.faces[0]->cornerNode(1)->point,
           d = s.faces[0]->cornerNode(2)->point;
  EXPECT_DOUBLE_EQ(c.x, (a.x + b.x + d.x) / 3);
  EXPECT_DOUBLE_EQ(c.y, (a.y + b.y + d.y) / 3);
}

TEST(QuadCentre, Cases) {
  R3 c;
  {
    SquareQuad q;
    ASSERT_TRUE(q.joined);
    ASSERT_TRUE(fc_mesh_measure::quadCentre(*q.faces[1], c));
    EXPECT_DOUBLE_EQ(c.x, 0.5);
    EXPECT_DOUBLE_EQ(c.y, 0.5);
    EXPECT_EQ(c.z, 0.0);
  }
  {
    // Folded by 90 degrees along the diagonal 0-2: only that diagonal's
    // midpoint lies on the surface.
    SquareQuad q(R3{0.5, 0.5, std::sqrt(0.5)});
    ASSERT_TRUE(q.joined);
    ASSERT_TRUE(fc_mesh_measure::quadCentre(*q.faces[0], c));
    EXPECT_EQ(c, (R3{0.5, 0.5, 0}));
  }
  {
    // Unequal halves: the better balanced diagonal weighs more. The kite
    // (0,0), (1,0), (2,2), (0,1) is split evenly by 0-2 only.
    SquareQuad q(R3{0, 1, 0}, R3{2, 2, 0});
    ASSERT_TRUE(q.joined);
    ASSERT_TRUE(fc_mesh_measure::quadCentre(*q.faces[0], c));
    // Diagonal 0-2 splits it into halves of area 1 and 1 (weight 1); 1-3 into
    // 0.5 and 1.5 (weight 1/3).
    EXPECT_NEAR(c.x, (1.0 * 1.0 + (1.0 / 3.0) * 0.5) / (4.0 / 3.0), 1e-15);
    EXPECT_NEAR(c.y, (1.0 * 1.0 + (1.0 / 3.0) * 0.5) / (4.0 / 3.0), 1e-15);
  }
  {
    SquareQuad q(R3{0, 0, 0}, R3{0, 0, 0});
    Surface& s = q;
    s.nodes[1]->point = R3{0, 0, 0};
    ASSERT_TRUE(q.joined);
    c = R3{9, 9, 9};
    EXPECT_FALSE(fc_mesh_measure::quadCentre(*q.faces[0], c));
    EXPECT_EQ(c, (R3{9, 9, 9}));
  }
}

TEST(NodeTriangleQuadCounts, AQuadSeenThroughBothTrianglesCountsOnce) {
  Surface s;
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{-1, 0, 0}, R3{0, -1, 0}}) s.node(p);
  s.face(0, 1, 2);
  s.face(0, 2, 3);
  s.face(0, 3, 4);
  s.face(0, 4, 1);
  ASSERT_NE(quad::joinOnEdge(s.nodes[0], s.nodes[2]), nullptr);
  TriQuadCounts t;
  EXPECT_EQ(&fc_mesh_measure::nodeTriangleQuadCounts(t, *s.nodes[0]), &t);
  EXPECT_EQ(t.triangles, 2);
  EXPECT_EQ(t.quads, 1);
  fc_mesh_measure::nodeTriangleQuadCounts(t, *s.nodes[2]);  // the other end of the diagonal
  EXPECT_EQ(t.triangles, 0);
  EXPECT_EQ(t.quads, 1);
  fc_mesh_measure::nodeTriangleQuadCounts(t, *s.nodes[1]);  // a corner off the diagonal
  EXPECT_EQ(t.triangles, 1);
  EXPECT_EQ(t.quads, 1);
}

TEST(ValenceAnglePenalty, Cases) {
  struct Case {
    int triangles, quads;
    double penalty;
  };
  const Case cases[] = {
      {6, 0, 0}, {7, 0, 36}, {5, 0, 100}, {4, 0, 100}, {3, 0, 900}, {0, 4, 0}, {0, 3, 100},
      {0, 0, 8100},  // d = -4 would divide by zero: held at -3
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(fc_mesh_measure::valenceAnglePenalty(2 * kPi, TriQuadCounts{c.triangles, c.quads}), c.penalty)
        << c.triangles << " triangles, " << c.quads << " quads";
  // The element surplus is rounded with halves toward zero: (s - x) / (pi/2)
  // is exactly -0.5 and 1.5 here.
  const struct {
    double x;
    int quads;
    double penalty;
  } halves[] = {{3.9269908169872414, 2, 0}, {3.9269908169872414, 4, 36}};
  for (const auto& h : halves)
    EXPECT_DOUBLE_EQ(fc_mesh_measure::valenceAnglePenalty(h.x, TriQuadCounts{0, h.quads}), h.penalty)
        << h.quads << " quads filling " << h.x;
  // Below the ideal count, fewer elements never cost less, however large the
  // angle to fill.
  for (int ideal : {6, 12}) {
    const double x = ideal * kPi / 3;
    double previous = 0;
    for (int n = ideal; n >= 0; --n) {
      const double p = fc_mesh_measure::valenceAnglePenalty(x, TriQuadCounts{n, 0});
      EXPECT_GE(p, previous) << n << " triangles filling " << x;
      EXPECT_TRUE(std::isfinite(p));
      previous = p;
    }
  }
}

TEST(PenaltyBeforeAfter, WalksTheFanFromTheFaceToMarkedEdges) {
  // Four faces in a flat closed fan around node 0; faces 0 and 1 one quad.
  Surface s;
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{-1, 0, 0}, R3{0, -1, 0}}) s.node(p);
  s.face(0, 1, 2);
  s.face(0, 2, 3);
  s.face(0, 3, 4);
  s.face(0, 4, 1);
  TriQuadCounts counts;
  int stops = -1;
  // Four triangles fill 2 pi: penalty 100; two triangles and a quad after
  // the change fill 7 pi / 6, two elements short: 900.
  PenaltyBeforeAfter p = fc_mesh_measure::penaltyBeforeAfter(s.nodes[0], s.faces[2], TriQuadCounts{-2, 1}, &counts, &stops);
  EXPECT_DOUBLE_EQ(p.before, 100);
  EXPECT_DOUBLE_EQ(p.after, 900);
  EXPECT_EQ(counts, (TriQuadCounts{4, 0}));
  EXPECT_EQ(stops, 0);

  ASSERT_NE(quad::joinOnEdge(s.nodes[0], s.nodes[2]), nullptr);
  EdgeFaces(s.nodes[0], s.nodes[3], 1).setEdgeMark(MARK_REQUIRED, true);
  p = fc_mesh_measure::penaltyBeforeAfter(s.nodes[0], s.faces[2], TriQuadCounts{0, 0}, &counts, &stops);
  EXPECT_EQ(counts, (TriQuadCounts{2, 1}));  // the walk runs round to the marked edge from both sides
  EXPECT_EQ(stops, 2);
  EXPECT_DOUBLE_EQ(p.before, p.after);
  // With 0-1 marked too, the walk from face 3 stays in the half between
  // 0-1 and 0-3: faces 2 and 3, without the quad.
  EdgeFaces(s.nodes[0], s.nodes[1], 1).setEdgeMark(MARK_REQUIRED, true);
  p = fc_mesh_measure::penaltyBeforeAfter(s.nodes[0], s.faces[3], TriQuadCounts{0, 0}, &counts, &stops);
  EXPECT_EQ(counts, (TriQuadCounts{2, 0}));
  EXPECT_EQ(stops, 2);
}

TEST(DihedralAngle, FlatFoldedAndDegenerate) {
  const R3 a{0, 0, 0}, b{0.5, -1, 0}, c{1, 0, 0};
  EXPECT_DOUBLE_EQ(fc_mesh_measure::dihedralAngle(a, b, c, R3{0.5, 1, 0}), kPi);
  EXPECT_NEAR(fc_mesh_measure::dihedralAngle(a, b, c, R3{0.5, 0, 1}), kPi / 2, 1e-12);
  EXPECT_NEAR(fc_mesh_measure::dihedralAngle(a, b, c, R3{0.5, -1, 0.001}), 0.0, 1e-2);  // folded flat back
  EXPECT_EQ(fc_mesh_measure::dihedralAngle(a, b, c, R3{2, 0, 0}), 0.0);                // no normal
}

TEST(MinFaceDihedralAngle, SpokesOppositeEdgeAndTheQuadDiagonal) {
  // The square with node 2 lifted folds along 0-2; both faces hold it.
  for (const bool asQuad : {false, true}) {
    SCOPED_TRACE(asQuad);
    SquareQuad q(R3{0, 1, 0}, R3{1, 1, 0.5});
    if (!asQuad) q.faces[0]->splitQuad();
    ASSERT_EQ(q.faces[0]->quadEdge >= 0, asQuad);
    const double folded = fc_mesh_measure::dihedralAngle(q.nodes[0]->point, q.nodes[1]->point, q.nodes[2]->point,
                                                         q.nodes[3]->point);
    const double atNode0 = fc_mesh_measure::minFaceDihedralAngle(q.faces[0], 0, nullptr);
    const double atNode1 = fc_mesh_measure::minFaceDihedralAngle(q.faces[0], 1, nullptr);
    // Node 0 sits on the fold (its entering edge): a quad's diagonal is no edge.
    EXPECT_DOUBLE_EQ(atNode0, asQuad ? kPi : folded);
    // For node 1 the fold is the opposite edge: only a lone triangle looks across it.
    EXPECT_DOUBLE_EQ(atNode1, asQuad ? kPi : folded);
    EXPECT_LT(folded, kPi - 0.1);
  }
  // With node 1 at a test point above the plane its spokes (border edges)
  // stay out, and the flat pair folds across its opposite edge 2-0.
  SquareQuad flat;
  flat.faces[0]->splitQuad();
  const R3 up{1, 0, 0.5};
  EXPECT_DOUBLE_EQ(fc_mesh_measure::minFaceDihedralAngle(flat.faces[0], 1, nullptr), kPi);
  EXPECT_LT(fc_mesh_measure::minFaceDihedralAngle(flat.faces[0], 1, &up), kPi - 0.1);
}

}  // namespace

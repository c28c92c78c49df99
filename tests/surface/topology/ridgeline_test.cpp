// Ridge lines: the spacing of atom positions along a line (the worked
// lengths, short lines, loops, single nodes, positions on nodes), the sizes
// along a line, moving by arc length, the signed angles and the concave
// test on a cube and an L-block, classification and the priority order.

#include "surface/topology/ridgeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/math.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

using fixtures::SurfaceMesh;

// Free nodes (no faces) at the points, each of the size; positions and sizes
// need nothing more.
struct FreeNodes {
  std::unique_ptr<Facet<R3>> facet = std::make_unique<Facet<R3>>();
  std::vector<Node<R3>*> nodes;
  FreeNodes(const std::vector<R3>& points, float size) {
    for (const R3& p : points) {
      nodes.push_back(fixtures::addNode(*facet->nodes, p, 2));
      nodes.back()->frame.size = size;
    }
  }
};

ridgeline& lineThrough(ridgelinecont& lines, const std::vector<Node<R3>*>& nodes) {
  lines.lines.push_back(std::make_unique<ridgeline>());
  lines.lines.back()->nodes = nodes;
  return *lines.lines.back();
}

// The node of mesh m at the point.
Node<R3>* nodeAt(const SurfaceMesh& m, const R3& p) {
  for (Node<R3>* n : m.nodes)
    if (n->point == p) return n;
  ADD_FAILURE() << "no node at " << p.x << " " << p.y << " " << p.z;
  return nullptr;
}

std::vector<double> interiorXs(const ridgeline& line) {
  std::vector<double> xs;
  for (std::size_t k = 1; k + 1 < line.positions.size(); ++k) xs.push_back(line.positions[k].point.x);
  return xs;
}

TEST(RidgeLinePositions, WorkedLengthsWithConstantSize) {
  struct Case {
    double length;
    int result;
    double spacing;
  };
  // 10: steps of 1. 10.25: ten steps, a remainder of 0.25 below 0.483 of a
  // step, spread over the ten. 10.6: an eleventh step.
  for (const Case c : {Case{10.0, 10, 1.0}, Case{10.25, 10, 1.025}, Case{10.6, 11, 10.6 / 11}}) {
    SCOPED_TRACE(c.length);
    FreeNodes n({{0, 0, 0}, {c.length, 0, 0}}, 1.0f);
    ridgelinecont lines;
    ridgeline& line = lineThrough(lines, n.nodes);
    EXPECT_EQ(line.placeAtomPositions(), c.result);
    ASSERT_EQ(line.positions.size(), std::size_t(c.result + 1));
    const std::vector<double> xs = interiorXs(line);
    for (std::size_t k = 0; k < xs.size(); ++k) {
      EXPECT_NEAR(xs[k], c.spacing * double(k + 1), 1e-9);
      EXPECT_EQ(line.positions[k + 1].state, -1);
      EXPECT_EQ(line.positions[k + 1].nodeA, n.nodes[0]);
      EXPECT_EQ(line.positions[k + 1].nodeB, n.nodes[1]);
    }
    EXPECT_EQ(line.positions.front().nodeA, n.nodes[0]);
    EXPECT_EQ(line.positions.back().nodeA, n.nodes[1]);
    EXPECT_EQ(line.positions.back().state, 0);
  }
}

TEST(RidgeLinePositions, ShortLinesLoopsSingleNodesAndNodePositions) {
  // Shorter than one size: its two ends only.
  FreeNodes shortLine({{0, 0, 0}, {0.8, 0, 0}}, 1.0f);
  ridgelinecont lines;
  ridgeline& s = lineThrough(lines, shortLine.nodes);
  EXPECT_EQ(s.placeAtomPositions(), 1);
  ASSERT_EQ(s.positions.size(), 2u);
  EXPECT_EQ(s.positions[0].nodeAtom(), shortLine.nodes[0]);
  EXPECT_EQ(s.positions[1].nodeAtom(), shortLine.nodes[1]);

  // Positions that fall on nodes are node positions.
  FreeNodes straight({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1.0f);
  ridgeline& onNodes = lineThrough(lines, straight.nodes);
  EXPECT_EQ(onNodes.placeAtomPositions(), 3);
  ASSERT_EQ(onNodes.positions.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(onNodes.positions[k].state, 0);
    EXPECT_EQ(onNodes.positions[k].nodeAtom(), straight.nodes[k]);
    EXPECT_EQ(onNodes.positions[k].nodeB, nullptr);
  }

  // A closed loop: positions all along, first and last at the same node.
  FreeNodes square({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, 1.0f);
  std::vector<Node<R3>*> loopNodes = square.nodes;
  loopNodes.push_back(square.nodes[0]);
  ridgeline& loop = lineThrough(lines, loopNodes);
  EXPECT_EQ(loop.placeAtomPositions(), 16);
  EXPECT_EQ(loop.positions.front().nodeAtom(), square.nodes[0]);
  EXPECT_EQ(loop.positions.back().nodeAtom(), square.nodes[0]);

  // One node: one position, kind 3, key 300.
  ridgeline& single = lineThrough(lines, {straight.nodes[0]});
  EXPECT_EQ(single.placeAtomPositions(), 1);
  ASSERT_EQ(single.positions.size(), 1u);
  EXPECT_EQ(single.positions[0].nodeAtom(), straight.nodes[0]);
  single.classify();
  EXPECT_EQ(single.kind, 3);
  EXPECT_EQ(single.priorityKey(), 300.0);

  ridgeline& none = lineThrough(lines, {});
  EXPECT_EQ(none.placeAtomPositions(), 0);
  EXPECT_TRUE(none.positions.empty());
  EXPECT_EQ(lines.placeAtomPositions(), 1 + 3 + 16 + 1);
  lines.clearAtomPositions();
  for (const auto& line : lines.lines) EXPECT_TRUE(line->positions.empty());
}

TEST(RidgeLinePositions, SizesPlainOnTwoNodesCurvatureLimitedOnLonger) {
  // chords_per_circle 8: a curvature k allows 2 pi / (8 |k|).
  const double k = 2.0 * fc_math::pi / 8.0 / 0.25;  // allows 0.25
  FreeNodes two({{0, 0, 0}, {1, 0, 0}}, 1.0f);
  two.nodes[0]->frame.k1 = k;
  two.nodes[1]->frame.k1 = k;
  ridgelinecont lines;
  EXPECT_DOUBLE_EQ(lineThrough(lines, two.nodes).sizeAt({0, 0.5}), 1.0);

  // Ends by the neighbour's dominant curvature, other nodes by their own k1.
  FreeNodes three({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 1.0f);
  three.nodes[1]->frame.k1 = k;
  ridgeline& line = lineThrough(lines, three.nodes);
  EXPECT_DOUBLE_EQ(line.sizeAt({0, 0.0}), double(0.25f));  // first node, limited by node 1
  EXPECT_DOUBLE_EQ(line.sizeAt({0, 1.0}), double(0.25f));  // node 1, its own k1
  EXPECT_DOUBLE_EQ(line.sizeAt({1, 1.0}), double(0.25f));  // last node, limited by node 1
  three.nodes[1]->frame.k1 = 0.0;
  three.nodes[0]->frame.k1 = k;  // an end's own k1 does not limit it
  EXPECT_DOUBLE_EQ(line.sizeAt({0, 0.0}), 1.0);
  EXPECT_DOUBLE_EQ(line.sizeAt({1, 0.0}), 1.0);  // node 1 by its own k1, now 0
  EXPECT_DOUBLE_EQ(line.sizeAt({0, 0.5}), 1.0);

  // A smaller size at one end: the steps follow the mean size and add up.
  FreeNodes graded({{0, 0, 0}, {10, 0, 0}}, 1.0f);
  graded.nodes[1]->frame.size = 0.5f;
  ridgeline& g = lineThrough(lines, graded.nodes);
  g.placeAtomPositions();
  const std::vector<double> xs = interiorXs(g);
  ASSERT_GE(xs.size(), 3u);
  EXPECT_GT(xs[0], 10.0 - xs.back());  // wider steps where the size is larger
  for (std::size_t k2 = 1; k2 < xs.size(); ++k2) EXPECT_GT(xs[k2], xs[k2 - 1]);
}

TEST(RidgeLinePositions, UndefinedSizeAndPositionsOffTheLineFail) {
  ScopedLog log;
  FreeNodes n({{0, 0, 0}, {1, 0, 0}}, 1.0f);
  ridgelinecont lines;
  ridgeline& line = lineThrough(lines, n.nodes);
  n.nodes[1]->frame.size = 0.0f;
  EXPECT_THROW(line.placeAtomPositions(), int);
  EXPECT_TRUE(log.contains("[RUNTIME PROGRAM ERROR: Linear size in node is not defined!!!"));
  EXPECT_TRUE(log.contains("error ridgeline.12572754 code-blue"));
  EXPECT_TRUE(log.contains("error ridgeline.12572554 code-blue"));

  n.nodes[1]->frame.size = 1.0f;
  log.clear();
  LinePosition out;
  // The last node starts no segment.
  EXPECT_THROW(line.advance(0.5, {1, 0.0}, out), int);
  EXPECT_THROW(line.pointAt({1, 0.0}), int);
  EXPECT_THROW(line.sizeAt({2, 0.0}), int);
  EXPECT_TRUE(log.contains("error ridgeline.12572554 code-blue"));
  EXPECT_TRUE(log.contains("error ridgeline.12572754 code-blue"));

  atompositioninedge atNode;
  atNode.setAtNode(n.nodes[0]);
  EXPECT_THROW(atNode.edgeAtom(0), int);
  const atompositioninedge inside(R3{0.5, 0, 0}, n.nodes[0], n.nodes[1]);
  EXPECT_EQ(inside.edgeAtom(1), n.nodes[1]);
  EXPECT_THROW(inside.nodeAtom(), int);
  EXPECT_TRUE(log.contains("error atompositioninedge.1133320 code-blue"));
  // A point on an end is put at that node.
  const atompositioninedge onB(R3{1.0 + 1e-12, 0, 0}, n.nodes[0], n.nodes[1]);
  EXPECT_EQ(onB.state, 0);
  EXPECT_EQ(onB.nodeAtom(), n.nodes[1]);
  EXPECT_EQ(onB.point, n.nodes[1]->point);
}

TEST(RidgeLinePositions, AdvanceByArcLengthBothWays) {
  FreeNodes n({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 2, 0}}, 1.0f);  // a zero-length middle segment
  ridgelinecont lines;
  ridgeline& line = lineThrough(lines, n.nodes);
  EXPECT_DOUBLE_EQ(line.length(), 3.0);
  LinePosition out{9, 9};
  EXPECT_TRUE(line.advance(0.0, {0, 0.25}, out));
  EXPECT_EQ(out.segment, 0u);
  EXPECT_EQ(out.t, 0.25);
  EXPECT_TRUE(line.advance(2.0, {0, 0.5}, out));  // over the zero-length segment
  EXPECT_EQ(out.segment, 2u);
  EXPECT_DOUBLE_EQ(out.t, 0.75);
  EXPECT_EQ(line.pointAt(out), (R3{1, 1.5, 0}));
  EXPECT_TRUE(line.advance(-2.0, {2, 0.75}, out));
  EXPECT_EQ(out.segment, 0u);
  EXPECT_DOUBLE_EQ(out.t, 0.5);
  const LinePosition kept = out;
  EXPECT_FALSE(line.advance(2.6, {0, 0.5}, out));  // runs off the end
  EXPECT_FALSE(line.advance(-0.6, {0, 0.5}, out));
  EXPECT_EQ(out.segment, kept.segment);
  EXPECT_EQ(out.t, kept.t);
}

TEST(RidgeLineGeometry, SignedAnglesAndConcavity) {
  // Positive when s lies where the first triangle's normal points.
  const R3 p{0, 0, 0}, q{1, 0, 0}, r{0, 1, 0};
  EXPECT_DOUBLE_EQ(ridgeline::signedDihedralAngle(p, q, r, R3{0, 0, 1}), fc_math::halfPi);
  EXPECT_DOUBLE_EQ(ridgeline::signedDihedralAngle(p, q, r, R3{0, 0, -1}), -fc_math::halfPi);
  EXPECT_EQ(ridgeline::signedDihedralAngle(p, q, r, R3{-1, -1, 0}), 0.0);  // flat
  EXPECT_DOUBLE_EQ(ridgeline::signedDihedralAngle(p, q, r, R3{1, 1, 0}), fc_math::pi);  // folded flat: determinant 0
  EXPECT_EQ(ridgeline::signedDihedralAngle(p, q, R3{2, 0, 0}, R3{0, 0, 1}), 0.0);  // degenerate

  SurfaceMesh cube = fixtures::cubeSurface();
  SurfaceMesh block = fixtures::lBlock();
  ridgelinecont lines;
  ridgeline& cubeEdge = lineThrough(lines, {cube.nodes[0], cube.nodes[1]});
  EXPECT_FALSE(cubeEdge.isConcave());
  EXPECT_NEAR(cubeEdge.meanSharpness(), 0.5, 1e-12);  // a right-angled convex edge
  ridgeline& inner = lineThrough(lines, {nodeAt(block, {1, 1, 0}), nodeAt(block, {1, 1, 1})});
  EXPECT_TRUE(inner.isConcave());
  EXPECT_NEAR(inner.meanSharpness(), 0.5 - 1.01, 1e-12);
  // Along the L-block's edge round its inner corner: convex, then concave.
  EXPECT_FALSE(lineThrough(lines, {nodeAt(block, {2, 1, 0}), nodeAt(block, {1, 1, 0}), nodeAt(block, {1, 1, 1})})
                   .isConcave());
  // A flat edge (the diagonal of a side) is no valley.
  EXPECT_FALSE(lineThrough(lines, {cube.nodes[0], cube.nodes[3]}).isConcave());
  EXPECT_FALSE(lineThrough(lines, {}).isConcave());
  EXPECT_TRUE(lineThrough(lines, {cube.nodes[0]}).isConcave());

  // Feature edges at a node: three at a cube corner at 36 degrees, one more
  // (the side's diagonal) at 0; both borders of a grid's corner.
  const double angle36 = 36 * fc_math::pi / 180;
  EXPECT_EQ(ridgeline::featureEdgeCount(cube.nodes[0], angle36), 3u);
  EXPECT_EQ(ridgeline::featureEdgeCount(cube.nodes[7], 0.0), 6u);
  SurfaceMesh grid = fixtures::flatGrid(2, 2);
  EXPECT_EQ(ridgeline::featureEdgeCount(grid.nodes[0], angle36), 2u);
  EXPECT_EQ(ridgeline::featureEdgeCount(grid.nodes[4], angle36), 0u);
  EXPECT_EQ(ridgeline::featureEdgeCount(grid.nodes[1], 4.0), 2u);  // open edges count at any angle
}

TEST(RidgeLineTests, FreeEndsFixedNodesAndUserEdges) {
  SurfaceMesh cube = fixtures::cubeSurface();
  ridgelinecont lines;
  ridgeline& edge = lineThrough(lines, {cube.nodes[0], cube.nodes[1]});
  const double angle36 = 36 * fc_math::pi / 180;
  EXPECT_FALSE(edge.hasFreeEnds(angle36));  // three edges at each corner
  EXPECT_TRUE(lineThrough(lines, {cube.nodes[0]}).hasFreeEnds(angle36));
  SurfaceMesh groove = fixtures::groovedGrid(8, 4, 2, 2, 5, 0.4);
  const int w = 9;
  EXPECT_TRUE(lineThrough(lines, {groove.nodes[2 * w + 2], groove.nodes[2 * w + 3], groove.nodes[2 * w + 4],
                                  groove.nodes[2 * w + 5]})
                  .hasFreeEnds(angle36));

  EXPECT_FALSE(edge.touchesFixedNode());
  cube.nodes[1]->setMark(MARK_RIDGEPEAK, true);
  EXPECT_TRUE(edge.touchesFixedNode());
  cube.nodes[1]->setMark(MARK_RIDGEPEAK | MARK_GLOBAL_FIXED, false);
  cube.nodes[0]->setMark(MARK_GLOBAL_FIXED, true);
  EXPECT_TRUE(edge.touchesFixedNode());

  EXPECT_FALSE(edge.hasUserOrFixedEdge());
  for (const std::uint64_t mark : {MARK_RIDGE_USER, MARK_FEATURE_USER, MARK_FEATURE_AUTO, MARK_GLOBAL_FIXED}) {
    EdgeFaces(cube.nodes[1], cube.nodes[0], 1).setEdgeMark(mark, true);
    EXPECT_TRUE(edge.hasUserOrFixedEdge()) << mark;
    EdgeFaces(cube.nodes[0], cube.nodes[1], 1).setEdgeMark(mark, false);
  }
  EXPECT_FALSE(lineThrough(lines, {cube.nodes[0]}).hasUserOrFixedEdge());
}

TEST(RidgeLineOrder, KindsKeysAndEqualKeysInReverseListOrder) {
  SurfaceMesh cube = fixtures::cubeSurface();
  struct Case {
    int start;
    std::uint64_t marks;  // on the second of the two edges
    int kind;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, MARK_FEATURE_AUTO, 1},
      {1, MARK_RIDGE, 2},
      {1, MARK_RIDGE | MARK_FEATURE_AUTO, 2},
      {2, MARK_FEATURE_USER, 4},
      {2, MARK_RIDGE_USER | MARK_RIDGE, 4},
      {4, MARK_RIDGE, 4},  // only raised
      {5, MARK_GLOBAL_FIXED | MARK_RIDGE_USER, 5},
      {0, MARK_GLOBAL_FIXED | MARK_FEATURE_AUTO, 5},
  };
  ridgelinecont lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ridgeline& line = lineThrough(lines, {cube.nodes[0], cube.nodes[1], cube.nodes[5]});
    EdgeFaces(cube.nodes[1], cube.nodes[5], 1).setEdgeMark(~std::uint64_t{0}, false);
    EdgeFaces(cube.nodes[1], cube.nodes[5], 1).setEdgeMark(c.marks, true);
    line.kind = c.start;
    line.classify();
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.isOrdinaryKind(), c.kind < 4);
    lines.clear();
  }
  ScopedLog log;
  ridgeline& bad = lineThrough(lines, {cube.nodes[0], cube.nodes[1]});
  bad.kind = 3;
  EXPECT_THROW(bad.classify(), int);
  EXPECT_TRUE(log.contains("error ridgeline.1253354 code-blue"));
  lines.clear();

  // The key: 100 x kind plus (2n - 1) / n x d / 16, d from the sharpness.
  ridgeline key;
  key.kind = 2;
  key.segments = 1;
  key.sharpness = 0.5;
  EXPECT_DOUBLE_EQ(key.priorityKey(), 200.5);  // d = 8
  key.segments = 4;
  key.sharpness = -1.01;
  EXPECT_DOUBLE_EQ(key.priorityKey(), 200.0 - 1.75 * 16 * 0.0625);  // d = -16
  key.sharpness = 1.0;
  EXPECT_DOUBLE_EQ(key.priorityKey(), 200.0 + 1.75);  // d = 16
  key.kind = 0;
  key.sharpness = 0.0;
  EXPECT_DOUBLE_EQ(key.priorityKey(), 1.75 * 0.0625);  // d = 1
  // Without segments (never sorted): the base alone, no division by zero.
  key.kind = 2;
  key.segments = 0;
  EXPECT_EQ(key.priorityKey(), 200.0);

  // Sorted: the sharper convex edge first, then two equal keys in reverse
  // list order, then the concave L-block edge.
  SurfaceMesh block = fixtures::lBlock();
  ridgeline& first = lineThrough(lines, {cube.nodes[0], cube.nodes[1]});
  ridgeline& second = lineThrough(lines, {cube.nodes[2], cube.nodes[3]});
  ridgeline& valley = lineThrough(lines, {nodeAt(block, {1, 1, 0}), nodeAt(block, {1, 1, 1})});
  ridgeline& flat = lineThrough(lines, {cube.nodes[0], cube.nodes[3]});
  for (ridgeline* l : {&first, &second, &valley, &flat}) l->kind = 2;
  const std::vector<ridgeline*>& ordered = lines.sortByPriority();
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_EQ(ordered[0], &second);
  EXPECT_EQ(ordered[1], &first);
  EXPECT_EQ(ordered[2], &valley);
  EXPECT_EQ(ordered[3], &flat);
  EXPECT_EQ(first.segments, 1u);
  EXPECT_NEAR(first.sharpness, 0.5, 1e-12);
  EXPECT_EQ(lines.order.size(), 4u);
  lines.clearOrder();
  EXPECT_TRUE(lines.order.empty());
  EXPECT_TRUE(lines.ordered.empty());
  lines.clear();
  EXPECT_TRUE(lines.sortByPriority().empty());
}

}  // namespace

// The walked distance to a point (flat, across a ridge, cut back when it
// overshoots, failing after 25 overshoots), positions between the ends of an
// edge, and traces along chains of required edges: single edges, limits,
// branches, targets inside edges, closed loops and starts inside an edge.

#include "surface/topology/path_length.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/mesh_search2.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/traverse.h"

namespace {

bool near(const R3& a, const R3& b, double tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

Node<R3>* nodeAt(const fixtures::SurfaceMesh& m, const R3& p) {
  for (Node<R3>* n : m.nodes)
    if (near(n->point, p, 1e-12)) return n;
  throw std::runtime_error("no node there");
}

meshposition atNode(Node<R3>* n) {
  Face<R3>* f = fc_mesh_search2::firstFaceOfNode(n);
  meshposition position;
  position.setOnFace(n->point, f, LOCATION_AT_VERTEX, f->cornerOf(n));
  return position;
}

// The point at t from a to b on the edge a-b, as a position of the face
// that runs the edge from a to b (or, at a border, of the one face).
meshposition onEdge(Node<R3>* a, Node<R3>* b, double t) {
  const EdgeFaces faces(a, b, 1);
  const FaceEdge side = faces.firstSide();
  if (side.face == nullptr) throw std::runtime_error("no such edge");
  meshposition position;
  position.setOnFace(fc_math::add(fc_math::scale(1 - t, a->point), fc_math::scale(t, b->point)), side.face,
                     LOCATION_ON_EDGE, side.edge);
  return position;
}

meshposition inside(Face<R3>* f) {
  meshposition p;
  p.setOnFace(fc_math::scale(1.0 / 3, fc_math::add(fc_math::add(f->cornerPoint(0), f->cornerPoint(1)), f->cornerPoint(2))),
              f, LOCATION_IN_FACE, 0);
  return p;
}

void require(Node<R3>* a, Node<R3>* b) { EdgeFaces(a, b, 1).setEdgeMark(MARK_REQUIRED, true); }

struct Path {
  int result = -1;
  double length = -7;
  bool onFeature = true;
};

Path pathLength(const meshposition& start, const R3& target, double limit) {
  Path p;
  p.result = findPathLength_usingTraverse(start, target, limit, 1.0, 0, &p.length, &p.onFeature);
  return p;
}

TEST(PathLength, FlatReachedAtTheStraightDistance) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(4, 4);
  const meshposition start = inside(grid.faces[0]);
  const R3 target{3.2, 2.9, 0};
  Path p = pathLength(start, target, 10);
  EXPECT_EQ(p.result, 1);
  EXPECT_NEAR(p.length, fc_math::length(fc_math::sub(target, start.point)), 1e-9);
  EXPECT_FALSE(p.onFeature);

  // A limit shorter than the way: stopped once the walked sum passes it.
  p = pathLength(start, target, 1.0);
  EXPECT_EQ(p.result, 2);
  EXPECT_GT(p.length, 1.0);
  EXPECT_LT(p.length, 1.0 + std::sqrt(2.0));

  // A target on the start: reached without a step.
  p = pathLength(start, fc_math::add(start.point, R3{1e-9, 0, 0}), 10);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.length, 0.0);
  EXPECT_FALSE(p.onFeature);

  // Nothing to aim at or to walk with: failed, nothing written.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  meshposition lost = start;
  lost.point.z = nan;
  for (const Path& q : {pathLength(start, R3{nan, 0, 0}, 10), pathLength(lost, target, 10),
                        [&] {
                          Path r;
                          r.result = findPathLength_usingTraverse(start, target, 10, nan, 1, &r.length, &r.onFeature);
                          return r;
                        }()}) {
    EXPECT_EQ(q.result, 0);
    EXPECT_EQ(q.length, -7);
    EXPECT_TRUE(q.onFeature);
  }
}

TEST(PathLength, AcrossARidgeOntoItsOtherSide) {
  fixtures::SurfaceMesh box = fixtures::box(R3{4, 4, 4}, 4, 4, 4, true);
  meshposition start;
  for (Face<R3>* f : box.faces) {
    const meshposition p = inside(f);
    if (std::fabs(p.point.z - 4) < 1e-12 && p.point.y > 3.5 && p.point.x > 2 && p.point.x < 3) start = p;
  }
  ASSERT_NE(start.owner, nullptr);
  const R3 target = fc_math::add(start.point, R3{0, 4 - start.point.y, -0.5});
  const Path p = pathLength(start, target, 10);
  EXPECT_EQ(p.result, 1);
  EXPECT_NEAR(p.length, 4 - start.point.y + 0.5, 1e-9);  // the way unfolded
  EXPECT_FALSE(p.onFeature);
}

TEST(PathLength, OvershootsCutTheStepsBackUntilTheWalkGivesUp) {
  // A slab 0.2 thick: from the top towards a point on the bottom, the walk
  // swings about the point above it. After the 1st and 2nd overshoot the
  // next step is half the distance, after the 3rd and 4th 0.3 of it, then
  // 0.2; the 25th overshoot ends the walk. The walked sums where the limit
  // stops each stretch show the steps.
  fixtures::SurfaceMesh slab = fixtures::box(R3{4, 4, 0.2}, 1, 1, 1, false);
  meshposition start;
  for (Face<R3>* f : slab.faces) {
    meshposition p = inside(f);
    p.point = R3{2.6, 2, 0.2};
    if (std::fabs(inside(f).point.z - 0.2) < 1e-12 && inside(f).point.y < inside(f).point.x) start = p;
  }
  ASSERT_NE(start.owner, nullptr);
  const R3 target{2.9, 2, 0};
  struct Case {
    double limit, walked;
  };
  const Case cases[] = {
      {0.5, 0.569521448929},   // steps 0.3606, then the full distance again
      {0.6, 0.694046428808},   // after the 1st overshoot: half
      {0.9, 1.029182673858},   // after the 2nd: half
      {1.25, 1.310937899389},  // after the 3rd: 0.3
      {1.81, 1.858732653464},  // after the 5th: 0.2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    const Path p = pathLength(start, target, c.limit);
    EXPECT_EQ(p.result, 2);
    EXPECT_NEAR(p.length, c.walked, 1e-9);
  }
  const Path p = pathLength(start, target, 1e6);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.length, -7);
}

// Three faces at the rim of a sheet 1e-10 thick, as atom sowing met them:
// the walk from the rim towards a point beyond it settles into running
// across the sliver of the side and back, gaining its width a step. It took
// a million steps (seconds of averaged frames, for each atom it asked
// about); caught, it ends as those steps would have: past a limit the
// rounds reach, out of steps where they don't.
TEST(PathLength, AWalkRunningBackAndForthEndsAsItsRoundsWould) {
  const fixtures::SurfaceMesh rim = fixtures::surfaceFrom(
      {{0.08914359817069151, 0.005919158103048827, -0.05613794816208606},
       {0.005180439099422118, -0.0007366047773029738, 0.012505464895457452},
       {0.005180438975730839, -0.0007366053948498763, 0.012505464683999934},
       {0.08914359819138251, 0.0059191582058217285, -0.05613794812691886},
       {-0.060459517704774535, 0.038606396569121015, -0.06396917721240891}},
      {{0, 1, 2}, {3, 1, 0}, {4, 2, 1}});
  meshposition start;
  start.setOnFace(R3{0.0063250941126251625, -0.0006458685294094546, 0.01156966098292922}, rim.faces[0],
                  LOCATION_ON_EDGE, 2);
  const R3 target{0.006151171085775342, -0.0004945888525856312, 0.011229624932731275};
  struct Case {
    double limit;
    int result;
  };
  // A limit that is not a number is never passed: out of steps.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case c : {Case{6.3613e-4, 2}, Case{1.0, 0}, Case{nan, 0}}) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    std::uint64_t steps = 0;
    fc_traverse::walkSteps = &steps;
    Path p;
    p.result = findPathLength_usingTraverse(start, target, c.limit, 8.4817e-4, 0, &p.length, &p.onFeature);
    fc_traverse::walkSteps = nullptr;
    EXPECT_EQ(p.result, c.result);
    if (c.result == 2) EXPECT_NEAR(p.length, c.limit, 1e-8);
    EXPECT_LT(steps, 10000u);
  }
}

TEST(InterpolatePosition, BetweenTheEndsOfOneEdge) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  Node<R3>* n00 = nodeAt(grid, R3{0, 0, 0});
  Node<R3>* n10 = nodeAt(grid, R3{1, 0, 0});
  Node<R3>* n11 = nodeAt(grid, R3{1, 1, 0});
  Node<R3>* n22 = nodeAt(grid, R3{2, 2, 0});
  const meshposition mid = onEdge(n10, n11, 0.5);
  meshposition twin;  // the same point from the other face of the edge
  {
    const FaceEdge other = EdgeFaces(n10, n11, 1).side[1];
    twin.setOnFace(mid.point, other.face, LOCATION_ON_EDGE, other.edge);
  }
  struct Case {
    const char* what;
    meshposition a, b;
    double t;
    bool ok;
    R3 point;
    int kind;
  };
  const Case cases[] = {
      {"two nodes of an edge", atNode(n00), atNode(n10), 0.5, true, R3{0.5, 0, 0}, LOCATION_ON_EDGE},
      {"one node twice", atNode(n10), atNode(n10), 0.5, true, R3{1, 0, 0}, LOCATION_AT_VERTEX},
      {"a node and its edge", atNode(n10), mid, 0.5, true, R3{1, 0.25, 0}, LOCATION_ON_EDGE},
      {"an edge and its node", mid, atNode(n11), 0.5, true, R3{1, 0.75, 0}, LOCATION_ON_EDGE},
      {"at the node itself", atNode(n10), mid, 0.0, true, R3{1, 0, 0}, LOCATION_AT_VERTEX},
      {"the edge from both faces", mid, twin, 0.5, true, R3{1, 0.5, 0}, LOCATION_ON_EDGE},
      {"a node off the edge", atNode(n00), mid, 0.5, false, R3{}, 0},
      {"nodes without an edge", atNode(n00), atNode(n22), 0.5, false, R3{}, 0},
      {"inside a face", inside(grid.faces[0]), atNode(n00), 0.5, false, R3{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    meshposition out;
    ASSERT_EQ(fc_traverse::interpolatePosition(c.a, c.b, c.t, &out), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(near(out.point, c.point, 1e-15));
    EXPECT_EQ(out.locationKind(), c.kind);
  }
  meshposition volume = atNode(n00);
  volume.spaceKind = SPACE_VOLUME;
  meshposition out;
  EXPECT_FALSE(fc_traverse::interpolatePosition(volume, atNode(n10), 0.5, &out));
}

struct Trace {
  bool ok = false;
  meshposition position;
  double length = -7;
  bool reached = true, limitReached = true;
};

Trace trace(const meshposition& a, const meshposition& b, const double* limit = nullptr) {
  Trace t;
  t.ok = fc_traverse::traceSegmentBetweenPositions(a, b, limit, &t.position, &t.length, &t.reached, &t.limitReached);
  return t;
}

TEST(TraceSegment, AlongRequiredEdgesWithAndWithoutALimit) {
  // The bottom row of a 3 x 2 grid is required, and so is the column at x = 1.
  fixtures::SurfaceMesh grid = fixtures::flatGrid(3, 2);
  Node<R3>* row[4];
  for (int i = 0; i < 4; ++i) row[i] = nodeAt(grid, R3{double(i), 0, 0});
  for (int i = 0; i < 3; ++i) require(row[i], row[i + 1]);
  require(row[1], nodeAt(grid, R3{1, 1, 0}));

  // One edge, taken at once whatever else leaves its start.
  Trace t = trace(atNode(row[1]), atNode(row[2]));
  EXPECT_TRUE(t.ok);
  EXPECT_TRUE(t.reached);
  EXPECT_FALSE(t.limitReached);
  EXPECT_DOUBLE_EQ(t.length, 1.0);
  EXPECT_EQ(t.position.vertexNode(), row[2]);

  // Half of it under a limit: the midpoint, on the edge.
  const double half = 0.5;
  t = trace(atNode(row[1]), atNode(row[2]), &half);
  EXPECT_TRUE(t.ok);
  EXPECT_FALSE(t.reached);
  EXPECT_TRUE(t.limitReached);
  EXPECT_DOUBLE_EQ(t.length, 0.5);
  EXPECT_EQ(t.position.locationKind(), LOCATION_ON_EDGE);
  EXPECT_TRUE(near(t.position.point, R3{1.5, 0, 0}, 1e-15));

  // A limit that runs out at a node: that node, as a vertex of its first face.
  const double one = 1.0;
  t = trace(atNode(row[2]), atNode(row[3]), &one);
  EXPECT_TRUE(t.ok);
  EXPECT_TRUE(t.limitReached);
  EXPECT_TRUE(t.reached);
  EXPECT_EQ(t.position.vertexNode(), row[3]);

  // Through the branch at x = 1: no way to tell which to follow.
  t = trace(atNode(row[0]), atNode(row[3]));
  EXPECT_FALSE(t.ok);
  EXPECT_FALSE(t.reached);

  // A target inside an edge, met when the chain enters that edge from its
  // node: the trace stops on it.
  t = trace(atNode(row[3]), onEdge(row[1], row[2], 0.25));
  EXPECT_TRUE(t.ok);
  EXPECT_TRUE(t.reached);
  EXPECT_DOUBLE_EQ(t.length, 1.75);
  EXPECT_TRUE(near(t.position.point, R3{1.25, 0, 0}, 1e-15));

  // A start inside an edge off the chain steps onto the chain at the end
  // nearer the aim and sets out from that node as from any start node.
  t = trace(onEdge(row[2], nodeAt(grid, R3{2, 1, 0}), 0.5), atNode(row[3]));
  EXPECT_TRUE(t.ok);
  EXPECT_TRUE(t.reached);
  EXPECT_DOUBLE_EQ(t.length, 1.5);

  // A position inside a face is no place on a chain.
  EXPECT_FALSE(trace(inside(grid.faces[0]), atNode(row[2])).ok);
}

TEST(TraceSegment, AClosedLoopWithoutTheTargetEnds) {
  // Every border edge of a 2 x 2 grid is required: a loop through 8 nodes.
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  for (Face<R3>* f : grid.faces)
    for (int e = 0; e < 3; ++e)
      if (f->neighbours[e].face == nullptr) f->setEdgeMark(e, MARK_REQUIRED, true, false);
  const Trace t = trace(atNode(nodeAt(grid, R3{0, 0, 0})), atNode(nodeAt(grid, R3{1, 1, 0})));
  EXPECT_FALSE(t.ok);
  EXPECT_FALSE(t.reached);
  // Along the loop to a node on it, the trace arrives.
  const Trace along = trace(atNode(nodeAt(grid, R3{1, 0, 0})), atNode(nodeAt(grid, R3{2, 1, 0})));
  EXPECT_TRUE(along.ok);
  EXPECT_DOUBLE_EQ(along.length, 2.0);
}

TEST(TraceSegment, FromInsideAnEdgeTheChainGoesOnAwayFromIt) {
  // The chain b - a - c - d around a triangle a b c with d inside it; the
  // trace starts inside a-b and heads for d. At a the straight aim points
  // back along a-b: the chain must go on to c.
  fixtures::SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (const R3& p : {R3{0, 0, 0}, R3{2, 0, 0}, R3{0, 1, 0}, R3{0.5, 0.3, 0}})
    m.nodes.push_back(fixtures::addNode(*m.facet->nodes, p, 2));
  Node<R3>* a = m.nodes[0];
  Node<R3>* b = m.nodes[1];
  Node<R3>* c = m.nodes[2];
  Node<R3>* d = m.nodes[3];
  m.faces = {m.facet->addFace(a, b, d), m.facet->addFace(b, c, d), m.facet->addFace(c, a, d)};
  require(a, b);
  require(a, c);
  require(c, d);
  const Trace t = trace(onEdge(a, b, 0.5), atNode(d));
  EXPECT_TRUE(t.ok);
  EXPECT_TRUE(t.reached);
  EXPECT_NEAR(t.length, 1.0 + 1.0 + std::sqrt(0.25 + 0.49), 1e-12);
  EXPECT_EQ(t.position.vertexNode(), d);
}

TEST(TraceSegment, StepsOfPlacesThatDontFitTogetherFail) {
  ScopedLog log;
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 1);
  Node<R3>* n0 = nodeAt(grid, R3{0, 0, 0});
  Node<R3>* n1 = nodeAt(grid, R3{1, 0, 0});
  Node<R3>* n2 = nodeAt(grid, R3{2, 0, 0});
  require(n0, n1);
  fc_traverse::ChainPlace next;
  double stepped;
  bool reached, limitReached;
  const fc_traverse::ChainPlace atN1{n1, nullptr, n1->point};
  const fc_traverse::ChainPlace onEdge01{n0, n1, R3{0.5, 0, 0}};
  const fc_traverse::ChainPlace atN2{n2, nullptr, n2->point};
  // A previous node with a place on an edge; a previous node without a
  // required edge back to it; a target without a node.
  EXPECT_THROW(fc_traverse::stepAlongRequiredEdges(n0, onEdge01, atN2, nullptr, &next, &stepped, &reached, &limitReached), int);
  EXPECT_THROW(fc_traverse::stepAlongRequiredEdges(n2, atN1, atN2, nullptr, &next, &stepped, &reached, &limitReached), int);
  EXPECT_THROW(fc_traverse::stepAlongRequiredEdges(nullptr, atN1, fc_traverse::ChainPlace{}, nullptr, &next, &stepped,
                                                   &reached, &limitReached),
               int);
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("error fc_traverse.1339210 code-blue") != std::string::npos; }),
            3);
}

}  // namespace

// Valence clean-up: the gains of node merges and element opens worked out
// by hand on flat meshes (the +50 of a lone-triangle pair, the +150 of an
// open), the all-quad pattern merged at gain 0 with score 1e-4, the
// refusals (marks, borders, the 10-degree bend), and whole calls that merge
// and open with the atoms on the clone kept in step.

#include "surface/pipeline/quad_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/quad.h"
#include "geometry/element_measure.h"
#include "geometry/mesh_search2.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/consistency.h"
#include "support/node_atoms.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/facet_clone.h"
#include "surface/pipeline/quad_joining.h"

namespace {

using namespace fc_mesh_cleanup;

// Binds the nodes to atoms on a clone, as the triangulation leaves them.
std::unique_ptr<Facet<R3>> withAtoms(fixtures::SurfaceMesh& m) {
  fixtures::setNodeNormalFrames(m, 1.0f);
  std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(m.facet.get());
  fixtures::bindNodesToTwinAtoms(m);
  return clone;
}

// Joins triangles 2k and 2k+1 across their shared edge, for every k.
void joinPairs(fixtures::SurfaceMesh& m) {
  for (std::size_t k = 0; k + 1 < m.faces.size(); k += 2) {
    Face<R3>* f = m.faces[k];
    int shared = -1;
    for (int e = 0; e < 3; ++e)
      if (f->neighbours[e].face == m.faces[k + 1]) shared = e;
    ASSERT_GE(shared, 0) << k;
    ASSERT_TRUE(f->joinQuad(shared, nullptr, 0, 0)) << k;
  }
}

// Joins triangles k and k+1 across their shared edge.
void joinPairs2(fixtures::SurfaceMesh& m, std::size_t k) {
  Face<R3>* f = m.faces[k];
  for (int e = 0; e < 3; ++e)
    if (f->neighbours[e].face == m.faces[k + 1]) {
      ASSERT_TRUE(f->joinQuad(e, nullptr, 0, 0));
    }
  ASSERT_EQ(f->quadPartner(), m.faces[k + 1]);
}

// Seven quads in the plane around the quad Q = (a, b, c, d), whose opposite
// corners a and c have three quads each and b and d four: the all-quad
// pattern. Q is split along b-d, so a and c are the free corners of its
// triangles. Nodes: a 0, b 1, c 2, d 3, then the rim 4..11.
enum { A = 0, B = 1, C = 2, D = 3, BELOW_B = 10 };
fixtures::SurfaceMesh allQuadPattern() {
  const std::vector<R3> points = {{0, 0, 0},      {1, -1, 0},    {2, 0, 0},      {1, 1, 0},
                                  {-0.5, 1.2, 0}, {-1, 0, 0},    {-0.5, -1.2, 0}, {2.5, 1.2, 0},
                                  {3, 0, 0},      {2.5, -1.2, 0}, {1, -2, 0},    {1, 2, 0}};
  const std::vector<std::array<int, 3>> triangles = {
      {0, 1, 3}, {1, 2, 3},   // Q, across b-d
      {0, 3, 4}, {0, 4, 5},   // the other two quads at a
      {0, 5, 6}, {0, 6, 1},
      {2, 8, 7}, {2, 7, 3},   // the other two at c
      {2, 1, 9}, {2, 9, 8},
      {1, 6, 10}, {1, 10, 9},  // the fourth at b
      {3, 7, 11}, {3, 11, 4},  // the fourth at d
  };
  fixtures::SurfaceMesh m = fixtures::surfaceFrom(points, triangles);
  joinPairs(m);
  return m;
}

TEST(NodeMergeGain, ALoneTrianglePairGainsFiftyMoreThanTheSameQuad) {
  // Inside a flat grid every node has six triangles filling 2 pi (penalty
  // 0). Cell (1, 1) is faces 10 and 11 on the diagonal between nodes 6 and 12.
  fixtures::SurfaceMesh m = fixtures::flatGrid(4, 4);
  double gain = 0;
  int allQuad = -1;
  // Shared edge: the merged node has 8 triangles (36), the corners across
  // drop to 5 (100 each).
  ASSERT_TRUE(nodeMergeGain(m.faces[10], 2, true, gain, &allQuad));
  EXPECT_DOUBLE_EQ(gain, -236 + 50);
  EXPECT_EQ(allQuad, 0);
  // Free corners: 10 triangles at the merged node ((90/7)^2), 4 at the ends
  // of the shared edge (100 each).
  ASSERT_TRUE(nodeMergeGain(m.faces[10], 2, false, gain, nullptr));
  EXPECT_NEAR(gain, -(8100.0 / 49 + 200) + 50, 1e-9);
  // The same pair as a quad: the same penalties, no bonus.
  ASSERT_TRUE(m.faces[10]->joinQuad(2, nullptr, 0, 0));
  ASSERT_TRUE(nodeMergeGain(m.faces[10], 2, true, gain, nullptr));
  EXPECT_DOUBLE_EQ(gain, -236);
  // Negative gains are refused.
  double score = 0;
  EXPECT_FALSE(evaluateNodeMerge(m.nodes[12], m.nodes[6], score));
}

TEST(ElementOpenGain, OneHundredFiftyOnTopOfThePenalties) {
  // Node 12 of the flat grid: face 18 runs 12 -> 17 (f), face 13 runs
  // 13 -> 12 (o); the sector between them (faces 21, 20) moves to the new
  // node. The centre keeps two triangles and gains two quads (100), the new
  // node has two triangles and two quads (100), the corners of f and o
  // trade a triangle for a quad (0 before and after): -200 + 150.
  fixtures::SurfaceMesh m = fixtures::flatGrid(4, 4);
  double gain = 0;
  ASSERT_TRUE(elementOpenGain(m.nodes[12], m.faces[18], m.faces[13], gain));
  EXPECT_DOUBLE_EQ(gain, -50);
  double score = 0;
  EXPECT_FALSE(evaluateElementOpen(m.nodes[17], m.nodes[12], m.nodes[13], score));
  // A sector crossing a ridge can't open.
  EdgeFaces(m.nodes[12], m.nodes[18], 1).setEdgeMark(MARK_RIDGE, true);
  EXPECT_FALSE(elementOpenGain(m.nodes[12], m.faces[18], m.faces[13], gain));
}

TEST(EvaluateNodeMerge, TheAllQuadPatternMergesAtGainZero) {
  fixtures::SurfaceMesh m = allQuadPattern();
  double gain = -1;
  int allQuad = 0;
  // Face 0 holds a as its free corner; its edge 1 runs b -> d.
  ASSERT_TRUE(nodeMergeGain(m.faces[0], 1, false, gain, &allQuad));
  EXPECT_EQ(gain, 0.0);
  EXPECT_EQ(allQuad, 1);
  double score = 0;
  ASSERT_TRUE(evaluateNodeMerge(m.nodes[C], m.nodes[A], score));
  EXPECT_EQ(score, 1e-4);

  // Refusals: marks on the shared edge or either node, a border edge, a bend.
  const struct {
    int node;  // -1: the edge b-d
    std::uint64_t bit;
  } marks[] = {{A, MARK_FIXED}, {C, MARK_REQUIRED}, {A, MARK_PROTECTED}, {C, MARK_GLOBAL_FIXED},
               {-1, MARK_RIDGE}, {-1, MARK_PROTECTED}};
  for (const auto& k : marks) {
    if (k.node < 0) EdgeFaces(m.nodes[B], m.nodes[D], 1).setEdgeMark(k.bit, true);
    else m.nodes[k.node]->mark |= k.bit;
    EXPECT_FALSE(evaluateNodeMerge(m.nodes[C], m.nodes[A], score)) << k.node << " " << k.bit;
    if (k.node < 0) EdgeFaces(m.nodes[B], m.nodes[D], 1).setEdgeMark(k.bit, false);
    else m.nodes[k.node]->mark &= ~k.bit;
  }
  EXPECT_TRUE(evaluateNodeMerge(m.nodes[C], m.nodes[A], score));
  EXPECT_FALSE(evaluateNodeMerge(m.nodes[10], m.nodes[6], score));  // a border edge: one face only
  m.nodes[BELOW_B]->point.z = 0.5;  // the quad below b turns by about 26 degrees
  EXPECT_FALSE(evaluateNodeMerge(m.nodes[C], m.nodes[A], score));
}

TEST(EvaluateNodeMerge, ThePatternWithANegativeGainIsRefused) {
  // Lifted by 1, a and c fill about 255 degrees: their three quads fit, and
  // the merged node of four would not.
  fixtures::SurfaceMesh m = allQuadPattern();
  m.nodes[A]->point.z = 1.0;
  m.nodes[C]->point.z = 1.0;
  double gain = 0;
  int allQuad = 0;
  ASSERT_TRUE(nodeMergeGain(m.faces[0], 1, false, gain, &allQuad));
  EXPECT_EQ(allQuad, 1);
  EXPECT_LT(gain, -1e-4);
  double score = 0;
  EXPECT_FALSE(evaluateNodeMerge(m.nodes[C], m.nodes[A], score));
}

TEST(QuadsCleanup, MergesThePatternAndMovesTheAtom) {
  fixtures::SurfaceMesh m = allQuadPattern();
  std::unique_ptr<Facet<R3>> clone = withAtoms(m);
  const int chi = consistency::eulerCharacteristic(*m.facet);
  Node<R3>* survivor = m.nodes[C];
  EXPECT_EQ(QuadsCleanup(*m.facet), 1);
  EXPECT_EQ(m.facet->nodes->childCount(), 11u);
  EXPECT_EQ(m.facet->faces->childCount(), 12u);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  // c went half way to a over the surface; its atom with it.
  EXPECT_NEAR(survivor->point.x, 1.0, 1e-12);
  EXPECT_NEAR(survivor->point.y, 0.0, 1e-12);
  ASSERT_NE(survivor->atom, nullptr);
  EXPECT_EQ(survivor->atom->node, survivor);
  EXPECT_NEAR(fc_math::length(fc_math::sub(survivor->atom->position.point, survivor->point)), 0.0, 1e-12);
  TriQuadCounts counts;
  EXPECT_EQ(fc_mesh_measure::nodeTriangleQuadCounts(counts, *survivor), (TriQuadCounts{0, 4}));
  EXPECT_EQ(QuadsCleanup(*m.facet), 0);
}

TEST(QuadsCleanup, ANodeWithoutAnAtomIsNeitherMergedNorOpened) {
  fixtures::SurfaceMesh m = allQuadPattern();
  const consistency::Snapshot before(*m.facet);
  EXPECT_EQ(QuadsCleanup(*m.facet), 0);
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));
}

TEST(QuadsCleanup, AnAllQuadTorusIsLeftAsItIs) {
  // Four quads at every node.
  fixtures::SurfaceMesh m = fixtures::torus(3.0, 1.0, 12, 24);
  std::unique_ptr<Facet<R3>> clone = withAtoms(m);
  const QuadShapeLimits loose{0.0, -1.0, -1.0, 2, 0};
  EXPECT_EQ(doQuadsJoiningTris_MetrixBased(*m.facet, nullptr, nullptr, MARK_QUAD, &loose), 12 * 24);
  const consistency::Snapshot before(*m.facet);
  EXPECT_EQ(QuadsCleanup(*m.facet), 0);
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));
}

TEST(ApplyElementOpen, TheNewNodeGoesLeftOfThePathWithAnAtomAndTwoQuads) {
  // nodeFan(8, 0): centre 0, node k at 45 (k - 1) degrees on the unit
  // circle, face k = (0, k+1, k+2). Open at the centre between node 5 (west)
  // and node 1 (east): face 4 runs 0 -> 5, face 7 runs 1 -> 0.
  fixtures::SurfaceMesh m = fixtures::nodeFan(8, 0.0);
  std::unique_ptr<Facet<R3>> clone = withAtoms(m);
  const int chi = consistency::eulerCharacteristic(*m.facet);
  CleanupCandidate open;
  open.kind = CLEANUP_ELEMENT_OPEN;
  open.nodes[0] = m.nodes[5]->handle();
  open.nodes[1] = m.nodes[0]->handle();
  open.nodes[2] = m.nodes[1]->handle();
  ASSERT_TRUE(evaluateCandidate(open, true));
  Node<R3>* made = nullptr;
  int rings = 0;
  ASSERT_TRUE(applyElementOpen(open, made, rings));
  EXPECT_EQ(rings, 3);
  ASSERT_NE(made, nullptr);
  // A tenth of the two edges, to the north, on the surface.
  EXPECT_NEAR(made->point.x, 0.0, 1e-12);
  EXPECT_NEAR(made->point.y, 0.2, 1e-12);
  ASSERT_NE(made->atom, nullptr);
  EXPECT_EQ(made->atom->node, made);
  EXPECT_NEAR(fc_math::length(fc_math::sub(made->atom->position.point, made->point)), 0.0, 1e-12);
  EXPECT_NE(m.faces[4]->quadPartner(), nullptr);
  EXPECT_NE(m.faces[7]->quadPartner(), nullptr);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  // The candidate is spent.
  EXPECT_FALSE(evaluateCandidate(open, true));
}

TEST(ApplyElementOpen, RefusedWhereAQuadItClosesWithWouldNotBeConvex) {
  // A flat fan round node 0 whose rim nodes 1..6 lie on the unit circle at
  // 0, 60, 120, 180, 280 and 320 degrees, face k = (0, k, k+1) and the last
  // (0, 6, 1). Open between node 4 (west) and node 1 (east): the new node
  // goes 0.2 north, and the lone triangle (0, 4, 5) beyond the edge to the
  // west would join the new (4, 0, new) into a quad that turns back at node
  // 0 (190 degrees from node 5 round to the new node).
  std::vector<R3> points = {{0, 0, 0}};
  for (const double degrees : {0.0, 60.0, 120.0, 180.0, 280.0, 320.0}) {
    const double a = degrees * 3.141592653589793 / 180.0;
    points.push_back(R3{std::cos(a), std::sin(a), 0});
  }
  fixtures::SurfaceMesh m =
      fixtures::surfaceFrom(points, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}});
  std::unique_ptr<Facet<R3>> clone = withAtoms(m);
  CleanupCandidate open;
  open.kind = CLEANUP_ELEMENT_OPEN;
  open.nodes[0] = m.nodes[4]->handle();
  open.nodes[1] = m.nodes[0]->handle();
  open.nodes[2] = m.nodes[1]->handle();
  ASSERT_TRUE(evaluateCandidate(open, true));
  const consistency::Snapshot before(*m.facet);
  Node<R3>* made = nullptr;
  int rings = 0;
  EXPECT_FALSE(applyElementOpen(open, made, rings));
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));
}

TEST(QuadsCleanup, AFanOfEightOpensAndStaysConsistent) {
  fixtures::SurfaceMesh m = fixtures::nodeFan(8, 0.0);
  std::unique_ptr<Facet<R3>> clone = withAtoms(m);
  const int chi = consistency::eulerCharacteristic(*m.facet);
  const int changes = QuadsCleanup(*m.facet);
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  for (DE* child : *m.facet->nodes->children()) {
    const Node<R3>* n = static_cast<const Node<R3>*>(child);
    ASSERT_NE(n->atom, nullptr);
    EXPECT_NEAR(fc_math::length(fc_math::sub(n->atom->position.point, n->point)), 0.0, 1e-12);
  }
}

// The open candidates at a node where many lone triangles meet (a fan of 40
// with one quad in it and a ridge edge at the centre, which bounds sectors)
// are found with walks shared between the pairs: each must carry exactly the
// score of the open evaluated alone, or the clean-up would drop it when it
// comes up.
TEST(FindCleanupCandidates, OpensAtABusyNodeScoreAsEachOpenAlone) {
  fixtures::SurfaceMesh m = fixtures::nodeFan(40, 0.0);
  joinPairs2(m, 10);
  EdgeFaces(m.nodes[0], m.nodes[25], 1).setEdgeMark(MARK_RIDGE, true);
  Node<R3>* const hub = m.nodes[0];

  CleanupQueue queue;
  findCleanupCandidates({hub}, nullptr, queue);
  int opens = 0;
  while (!queue.empty()) {
    CleanupCandidate c = queue.pop();
    if (c.kind != CLEANUP_ELEMENT_OPEN) continue;
    ++opens;
    const double found = c.score;
    ASSERT_TRUE(evaluateCandidate(c, true));
    EXPECT_EQ(c.score, found);
  }
  // The pairs evaluated alone allow more (pairs of neighbouring triangles,
  // which the search skips), but none across the ridge.
  int allowed = 0;
  for (int h = 1; h <= 40; ++h)
    for (int k = 1; k <= 40; ++k) {
      double score = 0.0;
      if (h != k && evaluateElementOpen(m.nodes[h], hub, m.nodes[k], score)) ++allowed;
    }
  EXPECT_GT(opens, 0);
  EXPECT_GE(allowed, opens);
}

// A node where many lone triangles meet, none of whose changes can be
// applied (no node has an atom to move with it: every merge and open is
// refused when it comes up). The opens at the hub are given up after
// openRefusalsPerNode refusals, without an alert (a node without an atom
// opens nowhere, so giving it up changes nothing), and a call stops once it
// has tried cleanupTryFactor changes for every node and 1024 more, with an
// alert that names the clean-up; with both out of the way every candidate
// is tried.
TEST(QuadsCleanup, RefusedChangesAreGivenUpAtANodeAndBoundedInAll) {
  struct Case {
    double tryFactor;
    int refusalsPerNode;
    const char* alert;
  };
  const Case cases[] = {
      {1e9, 1 << 30, nullptr},
      {kCleanupTryFactor, kOpenRefusalsPerNode, nullptr},
      {0.0, 1 << 30, "QuadsCleanup stopped after 1024 changes tried and 0 applied, over 61 nodes"},
  };
  std::uint64_t tried[3] = {};
  for (int k = 0; k < 3; ++k) {
    const Case& c = cases[k];
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::nodeFan(60, 0.0);
    fixtures::setNodeNormalFrames(m, 1.0f);
    const consistency::Snapshot before(*m.facet);
    const double savedFactor = cleanupTryFactor;
    const int savedRefusals = openRefusalsPerNode;
    cleanupTryFactor = c.tryFactor;
    openRefusalsPerNode = c.refusalsPerNode;
    CleanupStats stats;
    const int changes = QuadsCleanup(*m.facet, &stats);
    cleanupTryFactor = savedFactor;
    openRefusalsPerNode = savedRefusals;
    EXPECT_EQ(changes, 0) << k;
    EXPECT_TRUE(consistency::unchanged(before, *m.facet)) << k;
    tried[k] = stats.tried;
    EXPECT_EQ(stats.stoppedAtBound, k == 2) << k;
    EXPECT_EQ(stats.nodesGivenUp, k == 1 ? 1 : 0) << k;
    if (c.alert != nullptr) EXPECT_TRUE(log.contains(c.alert)) << k;
    EXPECT_EQ(log.contains("QuadsCleanup"), c.alert != nullptr) << k;
  }
  // Each candidate is tried once: its copies queued again find it refused.
  EXPECT_GT(tried[0], 1024u);
  EXPECT_EQ(tried[1], 64u);
  EXPECT_EQ(tried[2], 1024u);
}

// The surface as two runs leave it: each node's point, and each face's
// corners (as places in the node list) and quad edge, in the pools' order.
std::vector<double> shapeOf(const Facet<R3>& facet) {
  std::vector<double> shape;
  std::vector<const Node<R3>*> nodes;
  for (DE* child : *facet.nodes->children()) {
    const Node<R3>* n = static_cast<const Node<R3>*>(child);
    nodes.push_back(n);
    shape.insert(shape.end(), {n->point.x, n->point.y, n->point.z});
  }
  for (DE* child : *facet.faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    for (int i = 0; i < 3; ++i)
      shape.push_back(static_cast<double>(std::find(nodes.begin(), nodes.end(), f->cornerNode(i)) - nodes.begin()));
    shape.push_back(f->quadEdge);
  }
  return shape;
}

// Giving up the opens at a node is told only where it cut the call short.
// Each fan is cleaned up once with its hub given up after the first open
// refused there and once with no giving up: the alert prints where an open
// given up would have been applied, and where none would have been, the two
// calls leave the same surface. In the flat fan of 60 every open at the hub
// after the first refused one is refused as well; in the fan of 12 the first
// open at the hub would move a fixed face, and the others it gives up would
// have been applied.
TEST(QuadsCleanup, GivingUpOpensIsToldOnlyWhereAnOpenGivenUpWouldHaveBeenApplied) {
  struct Case {
    int fan;
    int fixedFace;  // -1: none
    bool cutShort;
  };
  const Case cases[] = {{60, -1, false}, {12, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fan);
    std::vector<double> shapes[2];
    for (const int refusals : {1, 1 << 30}) {
      ScopedLog log;
      fixtures::SurfaceMesh m = fixtures::nodeFan(c.fan, 0.0);
      if (c.fixedFace >= 0) m.faces[c.fixedFace]->mark |= MARK_GLOBAL_FIXED;
      std::unique_ptr<Facet<R3>> clone = withAtoms(m);
      const int saved = openRefusalsPerNode;
      openRefusalsPerNode = refusals;
      CleanupStats stats;
      QuadsCleanup(*m.facet, &stats);
      openRefusalsPerNode = saved;
      EXPECT_TRUE(consistency::isConsistent(*m.facet));
      shapes[refusals == 1 ? 0 : 1] = shapeOf(*m.facet);
      if (refusals != 1) continue;
      EXPECT_EQ(stats.nodesGivenUp, 1);
      EXPECT_EQ(log.contains("QuadsCleanup gave up the opens at 1 node after 1 refused at each"), c.cutShort);
    }
    EXPECT_EQ(shapes[0] == shapes[1], !c.cutShort);
  }
}

// The fan of 60 with every face fixed, so that every open at the hub is
// refused though the hub has an atom: once the hub is given up, the call
// asks each open it would have tried there and finds it refused, which
// takes 3,236 asks beside the 64 tries. Within tries of 1e9 for every node
// that shows giving up changed nothing; within the usual 2,000 tries it
// does not, and the alert tells of the giving up.
TEST(QuadsCleanup, ShowingThatGivingUpChangedNothingStaysWithinTheCallsTries) {
  const struct {
    double tryFactor;
    bool alert;
  } cases[] = {{1e9, false}, {kCleanupTryFactor, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tryFactor);
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::nodeFan(60, 0.0);
    for (Face<R3>* f : m.faces) f->mark |= MARK_GLOBAL_FIXED;
    std::unique_ptr<Facet<R3>> clone = withAtoms(m);
    const consistency::Snapshot before(*m.facet);
    const double saved = cleanupTryFactor;
    cleanupTryFactor = c.tryFactor;
    CleanupStats stats;
    EXPECT_EQ(QuadsCleanup(*m.facet, &stats), 0);
    cleanupTryFactor = saved;
    EXPECT_TRUE(consistency::unchanged(before, *m.facet));
    EXPECT_EQ(stats.nodesGivenUp, 1);
    EXPECT_EQ(stats.tried, 64u);
    EXPECT_EQ(log.contains("QuadsCleanup gave up the opens at 1 node after 64 refused at each"), c.alert);
  }
}

// The searches for opens look at the square of the lone triangles at a
// node: the fan's 60 make 3,600 pairs at its hub (3,720 with its rim), past
// a bound lowered to 100 pairs, so the call stops before its first try.
TEST(QuadsCleanup, OpenSearchesAreBoundedByThePairsTheyLookAt) {
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::nodeFan(60, 0.0);
  fixtures::setNodeNormalFrames(m, 1.0f);
  const consistency::Snapshot before(*m.facet);
  CleanupStats stats;
  const double saved = cleanupSearchSlack;
  cleanupSearchSlack = 100.0 - kCleanupSearchFactor * 61.0;
  const int changes = QuadsCleanup(*m.facet, &stats);
  cleanupSearchSlack = saved;
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));
  EXPECT_TRUE(stats.stoppedAtBound);
  EXPECT_EQ(stats.tried, 0u);
  EXPECT_TRUE(log.contains("QuadsCleanup stopped after 0 changes tried and 0 applied, over 61 nodes, the open search "
                           "having looked at 3720 pairs"));
}

}  // namespace

namespace {

// The places of the nodes, then those of the corners of every face, in list
// order.
std::vector<double> placesAndCorners(const Facet<R3>& facet) {
  std::vector<double> out;
  for (DE* child : *facet.nodes->children()) {
    const R3& p = static_cast<Node<R3>*>(child)->point;
    out.insert(out.end(), {p.x, p.y, p.z});
  }
  for (DE* child : *facet.faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    for (int i = 0; i < 3; ++i) {
      const R3 p = f->cornerPoint(i);
      out.insert(out.end(), {p.x, p.y, p.z});
    }
  }
  return out;
}

// One call as the clean-up is defined, every candidate scored afresh when it
// comes up: placesAndCorners after it.
std::vector<double> cleanedAfresh(fixtures::SurfaceMesh& m) {
  std::vector<Node<R3>*> nodes;
  for (DE* child : *m.facet->nodes->children()) nodes.push_back(static_cast<Node<R3>*>(child));
  CleanupQueue queue;
  findCleanupCandidates(nodes, nullptr, queue);
  const double angle = fc_sys::sysEnv().configuration.ridgeAngleForQuad * 0.017453292519943295;
  std::set<std::tuple<int, std::uint64_t, std::uint64_t, std::uint64_t>> refused;
  HandleIntMap set;
  while (!queue.empty()) {
    CleanupCandidate c = queue.pop();
    const double stored = c.score;
    if (!evaluateCandidate(c, true) || std::fabs(c.score - stored) > 1e-5) continue;
    const auto key = std::make_tuple(c.kind, c.nodes[0].id, c.nodes[1].id, c.nodes[2].id);
    if (refused.count(key) != 0) continue;
    Node<R3>* changed = nullptr;
    int rings = 0;
    if (!(c.kind == CLEANUP_NODE_MERGE ? applyNodeMerge(c, changed, rings) : applyElementOpen(c, changed, rings))) {
      refused.insert(key);
      continue;
    }
    refused.clear();
    fc_mark::markRidge4QuadAroundNode(changed, angle);
    fc_mesh_search2::collectNodeRings(changed, rings, &set, &nodes);
    findCleanupCandidates(nodes, &set, queue);
  }
  return placesAndCorners(*m.facet);
}

}  // namespace

// A call keeps the scores it took while no change has reached what they
// read: on a sphere of lone triangles, where hundreds of merges and opens
// follow one another and many reach candidates queued before them, it
// applies what a call scoring every candidate afresh applies, in the same
// order.
TEST(QuadsCleanup, KeptScoresChangeNothing) {
  fixtures::SurfaceMesh fresh = fixtures::icosphere(1.0, 3);
  std::unique_ptr<Facet<R3>> freshClone = withAtoms(fresh);
  fixtures::SurfaceMesh kept = fixtures::icosphere(1.0, 3);
  std::unique_ptr<Facet<R3>> keptClone = withAtoms(kept);
  const int chi = consistency::eulerCharacteristic(*kept.facet);

  const std::vector<double> expected = cleanedAfresh(fresh);
  CleanupStats stats;
  EXPECT_GT(QuadsCleanup(*kept.facet, &stats), 100);
  EXPECT_EQ(stats.nodesGivenUp, 0);
  EXPECT_FALSE(stats.stoppedAtBound);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*kept.facet, chi));
  EXPECT_EQ(placesAndCorners(*kept.facet), expected);
}

// The final check splits a dart (its corner at a diagonal end turned back)
// and leaves a convex quad beside it, with the quad marks in step.
TEST(SplitNonConvexQuads, ADartGoesBackToItsTrianglesAndAConvexQuadStays) {
  const std::vector<R3> points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {3, 1, 0}, {5, 0, 0}, {4, 2, 0}};
  // Square 0-1-2-3 across 0-2; dart 1-4-2 with 5 beyond: (1, 5, 4) and (1, 4, 2)
  // join across 1-4 into 1-5-4-2, whose corner at 4 turns back.
  const std::vector<std::array<int, 3>> triangles = {{0, 1, 2}, {0, 2, 3}, {1, 5, 4}, {1, 4, 2}, {5, 6, 4}};
  fixtures::SurfaceMesh m = fixtures::surfaceFrom(points, triangles);
  joinPairs(m);
  ASSERT_EQ(m.faces[2]->quadPartner(), m.faces[3]);

  EXPECT_EQ(splitNonConvexQuads(*m.facet), 1);
  EXPECT_EQ(m.faces[0]->quadPartner(), m.faces[1]);
  EXPECT_LT(m.faces[2]->quadEdge, 0);
  EXPECT_LT(m.faces[3]->quadEdge, 0);
  EXPECT_EQ(splitNonConvexQuads(*m.facet), 0);
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
}

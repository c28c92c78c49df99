// Quads as joined triangle pairs, and the flip of element node lists.

#include "core/quad.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/quad_shape.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

// The strip of fixtures::quadStrip with every quad split again: face 2i =
// (i, i+1, top+i+1) and face 2i+1 = (i, top+i+1, top+i) share the diagonal
// (edge 2 of the first, edge 0 of the second); the rung between quads i and
// i+1 is edge 1 of face 2i and edge 2 of face 2i+3.
fixtures::SurfaceMesh triangleStrip(int quads) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(quads);
  for (int i = 0; i < quads; ++i) strip.faces[2 * i]->splitQuad();
  return strip;
}

// Everything joinQuad may touch, to compare before and after.
struct Snapshot {
  std::vector<std::uint64_t> words;
  std::vector<int> quadEdges;
  explicit Snapshot(const fixtures::SurfaceMesh& m) {
    for (const Face<R3>* f : m.faces) {
      words.push_back(f->mark);
      for (std::uint64_t w : f->edgeMarks) words.push_back(w);
      quadEdges.push_back(f->quadEdge);
    }
  }
  bool operator==(const Snapshot&) const = default;
};

bool quadMark(const Face<R3>* f, int e) { return f->edgeHasMark(e, MARK_QUAD); }

TEST(Quad, JoinMarksBothTrianglesAndTheOuterEdges) {
  fixtures::SurfaceMesh strip = triangleStrip(3);
  std::vector<Face<R3>*>& f = strip.faces;
  for (Node<R3>* n : strip.nodes) n->state |= 0x40;
  ASSERT_TRUE(f[2]->joinQuad(2, nullptr, MARK_LOCAL1, MARK_LOCAL2));
  EXPECT_EQ(f[2]->quadEdge, 2);
  EXPECT_EQ(f[3]->quadEdge, 0);
  EXPECT_EQ(f[2]->quadPartner(), f[3]);
  for (const Face<R3>* face : {f[2], f[3]}) EXPECT_TRUE(face->hasMark(MARK_QUAD | MARK_LOCAL2));
  EXPECT_FALSE(f[1]->hasMark(MARK_QUAD) || f[4]->hasMark(MARK_QUAD));
  EXPECT_FALSE(quadMark(f[2], 2) || quadMark(f[3], 0));  // the diagonal
  // The two rungs, in both twin words, and the two open edges.
  EXPECT_TRUE(quadMark(f[2], 1) && quadMark(f[5], 2));
  EXPECT_TRUE(quadMark(f[3], 2) && quadMark(f[0], 1));
  EXPECT_TRUE(quadMark(f[2], 0) && quadMark(f[3], 1));
  EXPECT_TRUE(f[5]->edgeHasMark(2, MARK_LOCAL1));
  // The four quad nodes heard of it (kind 4 drops their bit 0x40), no other.
  for (Node<R3>* n : strip.nodes) {
    const bool corner = n == strip.nodes[1] || n == strip.nodes[2] || n == strip.nodes[5] || n == strip.nodes[6];
    EXPECT_EQ((n->state & 0x40) == 0, corner);
  }
  // A join across an outer edge of the quad is refused.
  EXPECT_FALSE(f[0]->joinQuad(1, nullptr, 0, 0));
  EXPECT_TRUE(consistency::isConsistent(*strip.facet));
}

TEST(Quad, JoinRefusals) {
  struct Case {
    const char* what;
    void (*prepare)(fixtures::SurfaceMesh&);
    int face, edge;
    bool withLimits;
  };
  const Case cases[] = {
      {"open edge", [](fixtures::SurfaceMesh&) {}, 0, 0, false},
      {"face in a quad", [](fixtures::SurfaceMesh& m) { m.faces[0]->joinQuad(2, nullptr, 0, 0); }, 0, 1, false},
      {"neighbour in a quad", [](fixtures::SurfaceMesh& m) { m.faces[5]->joinQuad(0, nullptr, 0, 0); }, 2, 1, false},
      {"failed shape test", [](fixtures::SurfaceMesh&) {}, 2, 2, true},
  };
  for (const Case& c : cases) {
    fixtures::SurfaceMesh strip = triangleStrip(3);
    c.prepare(strip);
    const Snapshot before(strip);
    QuadShapeLimits impossible;
    impossible.requiredPairs = 3;
    EXPECT_FALSE(strip.faces[c.face]->joinQuad(c.edge, c.withLimits ? &impossible : nullptr, 0, 0)) << c.what;
    EXPECT_TRUE(Snapshot(strip) == before) << c.what;
  }
  for (std::uint64_t bit : {MARK_REQUIRED, MARK_RIDGE, MARK_RIDGE4QUAD, MARK_QUAD, MARK_RIDGE_USER,
                            MARK_FEATURE_USER, MARK_FEATURE_AUTO}) {
    fixtures::SurfaceMesh strip = triangleStrip(1);
    strip.faces[0]->setEdgeMark(2, bit, true, true);
    const Snapshot before(strip);
    EXPECT_FALSE(strip.faces[0]->joinQuad(2, nullptr, 0, 0)) << bit;
    EXPECT_TRUE(Snapshot(strip) == before) << bit;
  }
  // Other marks do not stand in the way, nor does a shape the limits accept.
  fixtures::SurfaceMesh strip = triangleStrip(1);
  strip.faces[1]->setEdgeMark(0, MARK_FIXED | MARK_BORDER_EDGE, true, true);
  QuadShapeLimits square{1.0, 0.0, 0.0, 2, 0};
  EXPECT_TRUE(strip.faces[1]->joinQuad(0, &square, 0, 0));
}

TEST(Quad, JoinWithoutExtraBitsLeavesAnEdgeToAnotherQuad) {
  fixtures::SurfaceMesh strip = triangleStrip(2);
  std::vector<Face<R3>*>& f = strip.faces;
  ASSERT_TRUE(f[0]->joinQuad(2, nullptr, 0, 0));
  f[0]->setEdgeMark(1, MARK_QUAD, false, true);  // the rung, as if never marked
  ASSERT_TRUE(f[3]->joinQuad(0, nullptr, 0, 0));
  EXPECT_FALSE(quadMark(f[0], 1) || quadMark(f[3], 2));

  fixtures::SurfaceMesh other = triangleStrip(2);
  ASSERT_TRUE(other.faces[0]->joinQuad(2, nullptr, 0, 0));
  other.faces[0]->setEdgeMark(1, MARK_QUAD, false, true);
  ASSERT_TRUE(other.faces[3]->joinQuad(0, nullptr, MARK_LOCAL1, 0));
  EXPECT_TRUE(other.faces[0]->edgeHasMark(1, MARK_QUAD) && other.faces[0]->edgeHasMark(1, MARK_LOCAL1));
}

TEST(Quad, SplitKeepsTheEdgeSharedWithAnotherQuadAndTheExtraBits) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(3);
  std::vector<Face<R3>*>& f = strip.faces;
  f[2]->mark |= MARK_LOCAL2;
  for (Node<R3>* n : strip.nodes) n->state |= 0x40;
  f[3]->splitQuad();
  EXPECT_EQ(f[2]->quadEdge, -1);
  EXPECT_EQ(f[3]->quadEdge, -1);
  EXPECT_FALSE(f[2]->hasMark(MARK_QUAD) || f[3]->hasMark(MARK_QUAD));
  EXPECT_TRUE(f[2]->hasMark(MARK_LOCAL2));
  EXPECT_TRUE(quadMark(f[2], 1) && quadMark(f[5], 2));  // rungs to quads 0 and 2
  EXPECT_TRUE(quadMark(f[3], 2) && quadMark(f[0], 1));
  EXPECT_FALSE(quadMark(f[2], 0) || quadMark(f[3], 1));  // open edges
  EXPECT_EQ(strip.nodes[1]->state & 0x40, 0);
  EXPECT_NE(strip.nodes[0]->state & 0x40, 0);
  f[3]->splitQuad();  // no longer in a quad: nothing happens
  EXPECT_TRUE(consistency::isConsistent(*strip.facet));
}

TEST(Quad, NumberingIsTheSameFromEitherTriangle) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(3);
  const int top = 4;
  for (int i = 0; i < 3; ++i) {
    Face<R3>* lead = strip.faces[2 * i];
    Face<R3>* partner = strip.faces[2 * i + 1];
    EXPECT_EQ(quad::leadFace(lead), lead);
    EXPECT_EQ(quad::leadFace(partner), lead);
    const std::vector<Node<R3>*> expected = {strip.nodes[i], strip.nodes[i + 1], strip.nodes[top + i + 1],
                                             strip.nodes[top + i]};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(quad::node(lead, k), expected[k]);
      EXPECT_EQ(quad::node(partner, k), expected[k]);
      EXPECT_EQ(quad::pairedNode(partner, k), expected[k]);
    }
    // Quad edge k runs from quad corner k to quad corner k + 1.
    for (int k = 0; k < 4; ++k) {
      Face<R3>* owner;
      int edge;
      ASSERT_TRUE(quad::edgeOf(partner, k, owner, edge));
      EXPECT_EQ(owner->cornerNode(edge), expected[k]);
      EXPECT_EQ(owner->cornerNode((edge + 1) % 3), expected[(k + 1) % 4]);
      EXPECT_EQ(quad::neighbour(lead, k), owner->neighbour(edge));
    }
  }
  Face<R3>* owner = strip.faces[0];
  int index = 7;
  EXPECT_FALSE(quad::cornerOf(strip.faces[0], 4, owner, index));
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(quad::neighbour(strip.faces[0], 1), strip.faces[3]);
  EXPECT_EQ(quad::neighbour(strip.faces[0], 0), nullptr);
}

TEST(Quad, AFaceOutsideAQuadAnswersAsATriangle) {
  fixtures::SurfaceMesh strip = triangleStrip(2);
  Face<R3>* f = strip.faces[0];
  Face<R3>* owner;
  int index;
  EXPECT_EQ(quad::leadFace(f), nullptr);
  EXPECT_FALSE(quad::cornerOf(f, 0, owner, index));
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(quad::edgeOf(f, 0, owner, index));
  EXPECT_EQ(quad::pairedNode(f, 0), nullptr);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(quad::node(f, k), f->cornerNode(k));
    EXPECT_EQ(quad::neighbour(f, k), f->neighbour(k));
  }
  ScopedLog log;
  EXPECT_THROW(quad::node(f, 3), int);  // a triangle has three corners
  EXPECT_FALSE(quad::isDiagonalNode(f, strip.nodes[0]));
  EXPECT_FALSE(quad::nodeTouchesQuad(strip.nodes[0]));
}

TEST(Quad, DiagonalNodesAndQueriesAroundNodes) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(1);  // diagonal from node 0 to node 3
  Face<R3>* f = strip.faces[1];
  EXPECT_TRUE(quad::isDiagonalNode(f, strip.nodes[0]));
  EXPECT_TRUE(quad::isDiagonalNode(f, strip.nodes[3]));
  EXPECT_FALSE(quad::isDiagonalNode(f, strip.nodes[1]));
  EXPECT_FALSE(quad::isDiagonalNode(f, strip.nodes[2]));
  EXPECT_TRUE(quad::nodeTouchesQuad(strip.nodes[2]));

  quad::setMark(f, MARK_LOCAL3, true);
  EXPECT_TRUE(strip.faces[0]->hasMark(MARK_LOCAL3));
  quad::setMark(strip.faces[0], MARK_LOCAL3, false);
  EXPECT_FALSE(f->hasMark(MARK_LOCAL3));

  // Quad corners are nodes 0, 1, 3, 2: quad edge 2, from node 3 to node 2,
  // lies in the partner.
  quad::setEdgeMark(strip.faces[0], 2, MARK_RIDGE_USER);
  Face<R3>* owner;
  int edge;
  ASSERT_TRUE(quad::edgeOf(strip.faces[0], 2, owner, edge));
  EXPECT_EQ(owner, f);
  EXPECT_TRUE(f->edgeHasMark(edge, MARK_RIDGE_USER));
}

TEST(Quad, ATriangleWhosePartnerWasUnlinkedAnswersFromItsOwnTables) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(1);
  Face<R3>* f = strip.faces[1];
  f->mark |= MARK_AUTODISCONNECT_LOCK;  // keeps the quad edge index when unlinked
  ASSERT_TRUE(f->unlinkEdge(0));
  ASSERT_EQ(f->quadEdge, 0);
  EXPECT_EQ(quad::leadFace(f), f);
  Face<R3>* owner;
  int index;
  EXPECT_TRUE(quad::cornerOf(f, 2, owner, index));
  EXPECT_FALSE(quad::cornerOf(f, 3, owner, index));
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(quad::edgeOf(f, 2, owner, index));
  EXPECT_EQ(quad::node(f, 3), nullptr);
  EXPECT_EQ(quad::neighbour(f, 3), nullptr);
  ScopedLog log;
  EXPECT_THROW(quad::setEdgeMark(f, 3, MARK_LOCAL1), int);
  EXPECT_EQ(log.captured().back(), "[RUNTIME PROGRAM ERROR: error quad.775321 code-blue");
}

TEST(Quad, JoinOnEdge) {
  fixtures::SurfaceMesh strip = triangleStrip(2);
  std::vector<Node<R3>*>& n = strip.nodes;  // top = 3; diagonals 0-4 and 1-5, rung 1-4
  EXPECT_EQ(quad::joinOnEdge(n[0], n[1]), nullptr);  // open edge
  EXPECT_EQ(quad::joinOnEdge(n[4], n[0]), strip.faces[0]);
  EXPECT_EQ(strip.faces[1]->quadEdge, 0);
  EXPECT_EQ(quad::joinOnEdge(n[0], n[4]), nullptr);  // already joined
  EXPECT_EQ(quad::joinOnEdge(n[1], n[5]), strip.faces[2]);
  EXPECT_EQ(quad::joinOnEdge(n[4], n[1]), nullptr);
  EXPECT_TRUE(consistency::isConsistent(*strip.facet));
}

// In a 3 x 2 grid, face 3 (cell (1, 0)) has face 2 across its edge 0, face 8
// across edge 1 and face 0 across edge 2.
TEST(SyncQuadEdgeMarks, FollowsThePairingAroundAndTouchesOnlyEdgesThatDiffer) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(3, 2);
  std::vector<Face<R3>*>& f = grid.faces;
  ASSERT_EQ(f[3]->neighbours[0].face, f[2]);
  ASSERT_EQ(f[3]->neighbours[1].face, f[8]);
  ASSERT_EQ(f[3]->neighbours[2].face, f[0]);
  ASSERT_TRUE(f[0]->joinQuad(2, nullptr, 0, 0));
  ASSERT_TRUE(f[8]->joinQuad(2, nullptr, 0, 0));
  // Stale words: edge 0 marked on both sides, edge 1 on neither, edge 2 on
  // face 3's side only.
  f[3]->setEdgeMark(0, MARK_QUAD, true, true);
  f[3]->setEdgeMark(1, MARK_QUAD, false, true);
  f[0]->edgeMarks[1] &= ~MARK_QUAD;
  ASSERT_TRUE(quadMark(f[3], 2));

  quad::syncQuadEdgeMarks(f[3]);
  EXPECT_FALSE(quadMark(f[3], 0) || quadMark(f[2], 2));
  EXPECT_TRUE(quadMark(f[3], 1) && quadMark(f[8], 0));
  // Edge 2 was as wanted on face 3's side: its twin is left alone.
  EXPECT_TRUE(quadMark(f[3], 2));
  EXPECT_FALSE(quadMark(f[0], 1));

  // A paired face wants the bit on its outer edges and not on its diagonal.
  f[1]->setEdgeMark(0, MARK_QUAD, true, true);
  f[1]->setEdgeMark(1, MARK_QUAD, false, true);
  quad::syncQuadEdgeMarks(f[1]);
  EXPECT_FALSE(quadMark(f[1], 0) || quadMark(f[0], 2));
  EXPECT_TRUE(quadMark(f[1], 1));
  f[0]->edgeMarks[1] |= MARK_QUAD;
  EXPECT_TRUE(consistency::isConsistent(*grid.facet));

  ScopedLog log;
  EXPECT_THROW(quad::syncQuadEdgeMarks(nullptr), int);
  EXPECT_TRUE(log.contains("error quad.3215321 code-blue"));
}

TEST(FlipElementNodes, Reorderings) {
  struct Case {
    int code;
    std::vector<int> flipped;
  };
  const Case cases[] = {
      {2, {1, 0, 2, 3, 4, 5, 6, 7}}, {3, {0, 2, 1, 3, 4, 5, 6, 7}}, {4, {3, 2, 1, 0, 4, 5, 6, 7}},
      {5, {0, 1, 3, 2, 4, 5, 6, 7}}, {6, {0, 1, 2, 3, 4, 5, 6, 7}}, {8, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    std::vector<int> nodes = {0, 1, 2, 3, 4, 5, 6, 7};
    fc_mesh::flipElementNodes(c.code, nodes.data());
    EXPECT_EQ(nodes, c.flipped) << c.code;
    fc_mesh::flipElementNodes(c.code, nodes.data());
    EXPECT_EQ(nodes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << c.code;
  }
  fixtures::VolumeMesh tet = fixtures::singleTet();
  Node<R3>* cell[4] = {tet.nodes[0], tet.nodes[1], tet.nodes[2], tet.nodes[3]};
  fc_mesh::flipElementNodes(5, cell);
  EXPECT_EQ(cell[2], tet.nodes[3]);
  EXPECT_EQ(cell[3], tet.nodes[2]);
}

}  // namespace

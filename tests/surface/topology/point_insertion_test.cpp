/*
 * Tests for inserting a new node into a triangle mesh, either at a point inside a face (one face
 * becomes three) or at a point on an edge (each face along the edge becomes two). The successful
 * cases check what the new faces inherit: group, material, face marks when carrying is asked for,
 * and the marks of the old outer edges. They also check that the Euler characteristic recorded
 * beforehand still holds. Refused cases check that the output node is reset to null, any preset
 * removed or created map is emptied, and a consistency::Snapshot matches the mesh afterwards. A
 * null face, null point or out-of-range edge throws an int and logs an error, and new nodes take
 * their patch position from the fc_parsurface_seam projection hook.
 */
#include "surface/topology/point_insertion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/math.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/parametric_seam.h"

namespace {

// Infinite and not-a-number coordinates are used to check that points which can't be located in a
// face are refused rather than inserted.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// flatGrid(1, 1): face 0 = (0, 1, 3) and face 1 = (0, 3, 2) share the
// diagonal 3 -> 0 (edge 2 of face 0, edge 0 of face 1); the square's sides
// are open.
fixtures::SurfaceMesh square() {
  fixtures::SurfaceMesh m = fixtures::flatGrid(1, 1);
  // Node caches are warmed before the mesh is returned, so tests take snapshots and run insertions
  // on a mesh whose caches are already filled; the meshes built with surfaceFrom below are warmed
  // the same way.
  consistency::warmNodeCaches(*m.facet);
  return m;
}

// The face among the set whose corners include both nodes, in that order
// along one of its edges; null when none.
Face<R3>* faceWithEdge(const HandleIntMap& faces, const Node<R3>* from, const Node<R3>* to) {
  // Entries hold face handles, and handle.object is cast back to a face. The match is directed:
  // from must be corner i and to corner i + 1, so a border edge is found only in the one face that
  // runs it that way.
  for (const HandleIntMap::Entry& entry : faces) {
    Face<R3>* face = static_cast<Face<R3>*>(entry.handle.object);
    for (int i = 0; i < 3; ++i)
      if (face->cornerNode(i) == from && face->cornerNode((i + 1) % 3) == to) return face;
  }
  return nullptr;
}

// Edge i of a face runs from corner i to corner i + 1 (edge 2 of face 0 = (0, 1, 3) runs 3 -> 0),
// so the corner index of an edge's start node is that edge's index.
int edgeIndex(const Face<R3>* face, const Node<R3>* from) { return face->cornerOf(from); }

TEST(InsertPointInFace, SplitsIntoThreeThatInheritBorderMarksGroupAndMaterial) {
  // With carry 0 the face mark MARK_LOCAL1 stays behind, and with carry 1 all three new faces get
  // it. Group, material and the outer edge marks are expected in both runs.
  for (const int carry : {0, 1}) {
    fixtures::SurfaceMesh m = square();
    const int chi = consistency::eulerCharacteristic(*m.facet);
    Face<R3>* face = m.faces[0];
    face->edgeMarks[0] |= MARK_RIDGE | MARK_BORDER_EDGE;  // 0 -> 1, open
    face->setEdgeMark(2, MARK_FEATURE_USER, true, true);  // the diagonal
    face->mark |= MARK_LOCAL1;
    face->group = 3;
    face->material = 4;
    // The centroid of face 0's corners (0,0), (1,0) and (1,1) is ((0+1+1)/3, (0+0+1)/3) = (2/3,
    // 1/3), well inside the face.
    const R3 centroid{2.0 / 3.0, 1.0 / 3.0, 0.0};
    Node<R3>* node = nullptr;
    HandleIntMap created;
    ASSERT_TRUE(fc_tpl2::insertPointInFace(face, &centroid, &node, carry, &created));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->point, centroid);
    EXPECT_EQ(node->kind, 2);
    EXPECT_EQ(node->atom, nullptr);
    EXPECT_EQ(node->frame.size, -1.0f);
    EXPECT_EQ(node->paramPos.patch, 0);
    ASSERT_EQ(created.size(), 3u);
    for (const HandleIntMap::Entry& entry : created) {
      const Face<R3>* t = static_cast<const Face<R3>*>(entry.handle.object);
      EXPECT_EQ(t->group, 3);
      EXPECT_EQ(t->material, 4);
      EXPECT_EQ(t->hasMark(MARK_LOCAL1), carry == 1);
      EXPECT_TRUE(t->atoms.empty());
      // The spokes from the new node are new edges without marks.
      EXPECT_EQ(t->edgeMarks[edgeIndex(t, node)], 0u);
    }
    // Each new face keeps one old edge of the split face: the one on 0 -> 1 must hold its ridge
    // and border marks, and the one on 3 -> 0 its feature mark and its neighbour across the
    // diagonal, face 1.
    const Face<R3>* bottom = faceWithEdge(created, m.nodes[0], m.nodes[1]);
    const Face<R3>* diagonal = faceWithEdge(created, m.nodes[3], m.nodes[0]);
    ASSERT_TRUE(bottom && diagonal);
    EXPECT_EQ(bottom->edgeMarks[edgeIndex(bottom, m.nodes[0])], MARK_RIDGE | MARK_BORDER_EDGE);
    EXPECT_EQ(diagonal->edgeMarks[edgeIndex(diagonal, m.nodes[3])], MARK_FEATURE_USER);
    EXPECT_EQ(diagonal->neighbours[edgeIndex(diagonal, m.nodes[3])].face, m.faces[1]);
    // Four faces remain: face 1 plus the three new ones, so the split face itself has been
    // removed.
    EXPECT_EQ(m.facet->faces->childCount(), 4u);
    EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  }
}

TEST(InsertPointInFace, SplittingATriangleOfAQuadLeavesItsPartnerPlain) {
  fixtures::SurfaceMesh m = square();
  // Joining face 0 with its neighbour across edge 2 (the diagonal) forms a quad. Splitting face 0
  // must then clear the quad edge, the face mark and the edge marks on its partner, face 1.
  ASSERT_TRUE(m.faces[0]->joinQuad(2, nullptr, 0, 0));
  const R3 point{0.7, 0.2, 0.0};
  ASSERT_TRUE(fc_tpl2::insertPointInFace(m.faces[0], &point, nullptr, 1, nullptr));
  EXPECT_EQ(m.faces[1]->quadEdge, -1);
  EXPECT_FALSE(m.faces[1]->hasMark(MARK_QUAD));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(m.faces[1]->edgeHasMark(i, MARK_QUAD));
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
}

TEST(InsertPointInFace, RefusesWithTheMeshUntouched) {
  struct Case {
    const char* what;
    R3 point;
    std::uint64_t faceMark;
    bool flatten;  // node 1 moved onto the diagonal: face 0 degenerates
  };
  // Each case would otherwise succeed. The node pointer and the created map are preset so that the
  // test can see both reset on refusal.
  const Case cases[] = {
      {"beyond edge 1 -> 3", {1.2, 0.5, 0}, 0, false},
      {"on edge 0 -> 1", {0.5, 0.0, 0}, 0, false},
      {"at a corner", {1.0, 0.0, 0}, 0, false},
      {"locked face", {0.7, 0.2, 0}, MARK_FIXED, false},
      {"globally fixed face", {0.7, 0.2, 0}, MARK_GLOBAL_FIXED, false},
      {"degenerate face", {0.5, 0.4, 0}, 0, true},
      {"infinite coordinate", {0.7, 0.2, kInf}, 0, false},
      {"infinite inside the square", {kInf, kInf, 0}, 0, false},
      {"not a number", {0.7, kNaN, 0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = square();
    m.faces[0]->mark |= c.faceMark;
    // (0.5, 0.5) lies on the diagonal from node 0 to node 3, so face 0's corners become collinear.
    if (c.flatten) m.nodes[1]->point = R3{0.5, 0.5, 0};
    const consistency::Snapshot before(*m.facet);
    Node<R3>* node = m.nodes[0];
    HandleIntMap created;
    created.insert(m.faces[1], 5);
    EXPECT_FALSE(fc_tpl2::insertPointInFace(m.faces[0], &c.point, &node, 1, &created));
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(consistency::unchanged(before, *m.facet));
  }
}

// A point computed on an edge (as an atom moved onto a ridge is) lies off its
// line only by rounding, on either side. Splitting the face there would give
// a triangle whose three corners are collinear in doubles: a triangle without
// area, which no flip can take away where the edge is a ridge.
TEST(InsertPointInFace, APointOnAnEdgeUpToRoundingSplitsNoFace) {
  const R3 a{0.1, 0.2, 0.03}, b{0.7, 0.9, 0.11}, c{0.2, 0.8, 0.05};
  int refused = 0, tried = 0;
  for (int k = 1; k < 40; ++k) {
    // Adding 1/7000 keeps t away from simple fractions, so the computed point p is on line a-b
    // only up to rounding. All 39 such points must be refused.
    const double t = k / 40.0 + 1.0 / 7000.0;
    const R3 p = fc_math::add(a, fc_math::scale(t, fc_math::sub(b, a)));
    fixtures::SurfaceMesh m = fixtures::surfaceFrom({a, b, c}, {{0, 1, 2}});
    consistency::warmNodeCaches(*m.facet);
    ++tried;
    refused += !fc_tpl2::insertPointInFace(m.faces[0], &p, nullptr, 0, nullptr);
  }
  EXPECT_EQ(refused, tried);
  // A point near the edge, but clearly off it, still splits the face.
  fixtures::SurfaceMesh m = fixtures::surfaceFrom({a, b, c}, {{0, 1, 2}});
  consistency::warmNodeCaches(*m.facet);
  // The midpoint of a-b is pushed 1e-9 along c - a, enough to be off the edge in doubles.
  const R3 near = fc_math::add(fc_math::scale(0.5, fc_math::add(a, b)), fc_math::scale(1e-9, fc_math::sub(c, a)));
  EXPECT_TRUE(fc_tpl2::insertPointInFace(m.faces[0], &near, nullptr, 0, nullptr));
}

TEST(InsertPointOnEdge, AnInnerEdgeGivesFourFacesEachSideKeepingItsOwnNumbers) {
  for (const int carry : {0, 1}) {
    fixtures::SurfaceMesh m = square();
    const int chi = consistency::eulerCharacteristic(*m.facet);
    Face<R3>* f = m.faces[0];
    Face<R3>* g = m.faces[1];
    f->setEdgeMark(2, MARK_REQUIRED, true, true);
    f->edgeMarks[1] |= MARK_RIDGE;  // 1 -> 3, open
    f->group = 1;
    g->group = 2;
    g->material = 9;
    g->mark |= MARK_LOCAL2;
    const std::uint64_t ids[2] = {f->id, g->id};
    const R3 middle{0.5, 0.5, 0};
    Node<R3>* node = nullptr;
    HandleIntMap removed;
    HandleIntMap created;
    // Edge 2 of f is the diagonal shared with g. Both carry flags are given the same value, so one
    // run carries everything and the other carries nothing.
    ASSERT_TRUE(fc_tpl2::insertPointOnEdge(f, 2, &middle, &node, 0, carry, carry, &removed, &created));
    ASSERT_EQ(removed.size(), 2u);
    // Removed lists f, then g, by their ids, and their handles are no longer valid once the faces
    // are gone.
    EXPECT_EQ(removed.begin()->handle.id, ids[0]);
    EXPECT_EQ((removed.begin() + 1)->handle.id, ids[1]);
    for (const HandleIntMap::Entry& entry : removed) EXPECT_FALSE(entry.handle.isValid(false));
    ASSERT_EQ(created.size(), 4u);
    for (const HandleIntMap::Entry& entry : created) {
      const Face<R3>* t = static_cast<const Face<R3>*>(entry.handle.object);
      // Faces with corner 1 replace f, faces with corner 2 replace g.
      const bool fromF = t->findCorner(m.nodes[1]) >= 0;
      EXPECT_EQ(t->group, fromF ? 1 : 2);
      EXPECT_EQ(t->material, fromF ? 0 : 9);
      EXPECT_EQ(t->hasMark(MARK_LOCAL2), !fromF && carry == 1);
    }
    // Both halves of the split edge, on both sides, when carried.
    for (const Node<R3>* end : {m.nodes[0], m.nodes[3]}) {
      const Face<R3>* half = faceWithEdge(created, node, end);
      ASSERT_NE(half, nullptr);
      EXPECT_EQ(half->edgeHasMark(edgeIndex(half, node), MARK_REQUIRED), carry == 1);
    }
    // The open side 1 -> 3 is an old edge of f, so its ridge mark must survive in the face that
    // now holds it.
    const Face<R3>* side = faceWithEdge(created, m.nodes[1], m.nodes[3]);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->edgeMarks[edgeIndex(side, m.nodes[1])], MARK_RIDGE);
    EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  }
}

TEST(InsertPointOnEdge, ABorderEdgeGivesTwoFacesAndBothHalvesKeepItsMarks) {
  fixtures::SurfaceMesh m = square();
  const int chi = consistency::eulerCharacteristic(*m.facet);
  Face<R3>* f = m.faces[0];
  f->edgeMarks[0] |= MARK_BORDER_EDGE | MARK_RIDGE;  // 0 -> 1
  const R3 point{0.25, 0.0, 0};
  Node<R3>* node = nullptr;
  HandleIntMap removed;
  HandleIntMap created;
  // On a border edge only f is removed. The new node at a quarter of the side splits it into 0 ->
  // node and node -> 1, and both halves keep the border and ridge marks.
  ASSERT_TRUE(fc_tpl2::insertPointOnEdge(f, 0, &point, &node, 1, 1, 0, &removed, &created));
  EXPECT_EQ(removed.size(), 1u);
  ASSERT_EQ(created.size(), 2u);
  const Face<R3>* left = faceWithEdge(created, m.nodes[0], node);
  const Face<R3>* right = faceWithEdge(created, node, m.nodes[1]);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->edgeMarks[edgeIndex(left, m.nodes[0])], MARK_BORDER_EDGE | MARK_RIDGE);
  EXPECT_EQ(right->edgeMarks[edgeIndex(right, node)], MARK_BORDER_EDGE | MARK_RIDGE);
  EXPECT_TRUE(node->touchesOpenEdge());
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
}

TEST(InsertPointOnEdge, RefusesWithTheMeshUntouched) {
  struct Case {
    const char* what;
    R3 point;
    std::uint64_t markF, markG, edgeMark;
    int checkEdgeLock;
  };
  // markF goes on face 0 and markG on face 1. The edge mark on the diagonal only refuses when
  // checkEdgeLock is 1, and in the other cases setEdgeMark is given 0.
  const Case cases[] = {
      {"a locked face across", {0.5, 0.5, 0}, 0, MARK_PROTECTED, 0, 0},
      {"a locked face", {0.5, 0.5, 0}, MARK_REQUIRED, 0, 0, 0},
      {"a locked edge when checked", {0.5, 0.5, 0}, 0, 0, MARK_FIXED, 1},
      {"beyond the end of the edge", {1.5, 1.5, 0}, 0, 0, 0, 0},
      {"off the edge, beyond a side", {1.2, 0.2, 0}, 0, 0, 0, 0},
      {"an infinite point", {kInf, kInf, kInf}, 0, 0, 0, 0},
      {"not a number", {kNaN, 0.5, 0}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = square();
    m.faces[0]->mark |= c.markF;
    m.faces[1]->mark |= c.markG;
    m.faces[0]->setEdgeMark(2, c.edgeMark, true, true);
    const consistency::Snapshot before(*m.facet);
    Node<R3>* node = m.nodes[0];
    HandleIntMap removed;
    removed.insert(m.faces[0], 0);
    EXPECT_FALSE(fc_tpl2::insertPointOnEdge(m.faces[0], 2, &c.point, &node, c.checkEdgeLock, 1, 1, &removed, nullptr));
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(consistency::unchanged(before, *m.facet));
  }
  // Two triangles back to back on the same three nodes: both apexes are one
  // node, so the split would make the edge from it to the new node twice.
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    fixtures::SurfaceMesh pillow = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{0, 1, 2}, {1, 0, 2}});
    consistency::warmNodeCaches(*pillow.facet);
    const consistency::Snapshot before(*pillow.facet);
    const Face<R3>* f = pillow.faces[0];
    const R3 middle = fc_math::scale(0.5, fc_math::add(f->cornerPoint(e), f->cornerPoint((e + 1) % 3)));
    Node<R3>* node = pillow.nodes[0];
    HandleIntMap removed;
    removed.insert(pillow.faces[1], 0);
    EXPECT_FALSE(fc_tpl2::insertPointOnEdge(pillow.faces[0], e, &middle, &node, 0, 1, 1, &removed, nullptr));
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(consistency::unchanged(before, *pillow.facet));
    EXPECT_TRUE(consistency::isConsistent(*pillow.facet));
  }
  // The edge lock only counts when asked for.
  fixtures::SurfaceMesh m = square();
  m.faces[0]->setEdgeMark(2, MARK_FIXED, true, true);
  const R3 middle{0.5, 0.5, 0};
  EXPECT_TRUE(fc_tpl2::insertPointOnEdge(m.faces[0], 2, &middle, nullptr, 0, 1, 0, nullptr, nullptr));
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
}

TEST(PointInsertion, NullFacesAndBadEdgesAreInternalErrors) {
  ScopedLog log;
  fixtures::SurfaceMesh m = square();
  const consistency::Snapshot before(*m.facet);
  const R3 point{0.5, 0.5, 0};
  // Both a null face and a null point must throw the int and log the message checked below. Edge
  // index 3 is outside 0..2 and must throw in the same way.
  EXPECT_THROW(fc_tpl2::insertPointInFace(nullptr, &point, nullptr, 0, nullptr), int);
  EXPECT_THROW(fc_tpl2::insertPointInFace(m.faces[0], nullptr, nullptr, 0, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_tpl2.434335345 code-blue"));
  EXPECT_THROW(fc_tpl2::insertPointOnEdge(m.faces[0], 3, &point, nullptr, 0, 0, 0, nullptr, nullptr), int);
  EXPECT_THROW(fc_tpl2::insertPointOnEdge(nullptr, 0, &point, nullptr, 0, 0, 0, nullptr, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_tpl2.1200865345 code-blue"));
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));
}

// The projection seam is asked with the nodes that hold the new point.
struct ProjectionProbe {
  // The inline statics are shared across calls: asked is overwritten on each call, and answer
  // decides whether the projection succeeds. A successful projection reports patch 7 with u, v
  // taken from the target's x and y.
  static inline std::vector<const Node<R3>*> asked;
  static inline bool answer = true;
  static bool project(const R3& target, const Node<R3>* a, const Node<R3>* b, const Node<R3>* c,
                      ParametricPosition& out) {
    asked = {a, b, c};
    out = ParametricPosition{7, target.x, target.y};
    return answer;
  }
};

TEST(PointInsertion, NewNodesTakeTheirPatchPositionFromTheProjection) {
  const fc_parsurface_seam::Hooks saved = fc_parsurface_seam::hooks;
  fc_parsurface_seam::hooks.projectToPatch = &ProjectionProbe::project;
  fixtures::SurfaceMesh m = square();
  Node<R3>* node = nullptr;
  const R3 inFace{0.2, 0.7, 0};
  ProjectionProbe::answer = true;
  ASSERT_TRUE(fc_tpl2::insertPointInFace(m.faces[1], &inFace, &node, 0, nullptr));
  // Face 1 is (0, 3, 2), and its nodes are passed to the hook in that corner order.
  EXPECT_EQ(ProjectionProbe::asked, (std::vector<const Node<R3>*>{m.nodes[0], m.nodes[3], m.nodes[2]}));
  EXPECT_EQ(node->paramPos.patch, 7);
  EXPECT_EQ(node->paramPos.u, 0.2);

  // On an edge: its ends B and A (A = corner e of the face), no third node.
  // A point that can't be projected is inserted all the same, on no patch.
  const R3 onEdge{0.5, 0.0, 0};
  ProjectionProbe::answer = false;
  ASSERT_TRUE(fc_tpl2::insertPointOnEdge(m.faces[0], 0, &onEdge, &node, 0, 0, 0, nullptr, nullptr));
  // Edge 0 of face 0 runs from node 0 to node 1, and the hook is asked with 1, then 0, then null.
  // The failed projection leaves the new node on patch 0.
  EXPECT_EQ(ProjectionProbe::asked, (std::vector<const Node<R3>*>{m.nodes[1], m.nodes[0], nullptr}));
  EXPECT_EQ(node->paramPos.patch, 0);
  // The saved hooks are put back so later tests use the original projection.
  fc_parsurface_seam::hooks = saved;
}

}  // namespace

#include "surface/topology/element_open.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/math.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/crossing_guard.h"

namespace {

// nodeFan(8, 0): C = node 0 at the origin, node k = 1..8 at angle 45 (k - 1)
// degrees on the unit circle, face k = (0, k+1, k+2). With P = node 5 and
// Q = node 1 the fan is faces 3, 2, 1, 0, the upper half disc; face 3 holds
// P -> C and face 0 holds C -> Q. Face 4 lies beyond P-C, face 7 beyond C-Q.
constexpr int kP = 5;
constexpr int kQ = 1;
const R3 kInside{0, 0.3, 0};

fixtures::SurfaceMesh fan() {
  fixtures::SurfaceMesh m = fixtures::nodeFan(8, 0.0);
  consistency::warmNodeCaches(*m.facet);
  return m;
}

bool open(fixtures::SurfaceMesh& m, const R3& point, Node<R3>** n) {
  return fc_tpl2::elementOpen(m.nodes[kP], m.nodes[0], m.nodes[kQ], &point, n);
}

TEST(ElementOpen, MovesTheFanToANewNodeAndClosesTheGapWithTwoTriangles) {
  fixtures::SurfaceMesh m = fan();
  Facet<R3>& facet = *m.facet;
  const int chi = consistency::eulerCharacteristic(facet);
  Node<R3>* const c = m.nodes[0];
  Node<R3>* const p = m.nodes[kP];
  Node<R3>* const q = m.nodes[kQ];
  m.faces[3]->group = 4;
  m.faces[0]->group = 5;
  m.faces[0]->material = 2;
  m.faces[1]->mark |= MARK_LOCAL1;
  EdgeFaces(p, c, 1).setEdgeMark(MARK_RIDGE, true);  // a bounding edge may carry it
  EdgeFaces(c, q, 1).setEdgeMark(MARK_FIXED, true);   // C -> Q may be fixed
  // Faces 3 and 2 form a quad across the spoke to node 4.
  ASSERT_TRUE(m.faces[3]->joinQuad(0, nullptr, 0, 0));
  const std::uint64_t faces = facet.faces->childCount();

  Node<R3>* n = nullptr;
  ASSERT_TRUE(open(m, kInside, &n));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->point, kInside);
  EXPECT_EQ(n->kind, 2);
  EXPECT_EQ(n->atom, nullptr);
  EXPECT_EQ(facet.faces->childCount(), faces + 2);
  for (int k = 0; k <= 3; ++k) EXPECT_GE(m.faces[k]->findCorner(n), 0) << k;
  for (int k = 4; k <= 7; ++k) EXPECT_GE(m.faces[k]->findCorner(c), 0) << k;
  EXPECT_TRUE(m.faces[1]->hasMark(MARK_LOCAL1));
  EXPECT_EQ(m.faces[3]->quadPartner(), m.faces[2]);

  const EdgeFaces pc(p, c, 1);
  const EdgeFaces cq(c, q, 1);
  Face<R3>* tp = pc.side[0].face;
  Face<R3>* tq = cq.side[0].face;
  ASSERT_TRUE(tp && tq);
  EXPECT_EQ(tp->cornerNode(0), p);
  EXPECT_EQ(tp->cornerNode(2), n);
  EXPECT_EQ(tq->cornerNode(0), q);
  EXPECT_EQ(tq->cornerNode(1), n);
  EXPECT_EQ(tp->group, 4);
  EXPECT_EQ(tq->group, 5);
  EXPECT_EQ(tq->material, 2);
  EXPECT_EQ(tp->quadEdge, -1);
  EXPECT_EQ(tq->quadEdge, -1);
  EXPECT_EQ(tp->mark, 0u);
  // P-C and C-Q keep their words; N-P and Q-N start empty but for MARK_QUAD
  // toward the quad; C-N is new.
  EXPECT_EQ(tp->edgeMarks[0], MARK_RIDGE);
  EXPECT_EQ(tq->edgeMarks[2], MARK_FIXED);
  EXPECT_EQ(tp->edgeMarks[2], MARK_QUAD);
  EXPECT_EQ(tq->edgeMarks[0], 0u);
  EXPECT_EQ(tp->edgeMarks[1], 0u);
  EXPECT_FALSE(c->hasMark(MARK_AUTODELETE_LOCK));
  EXPECT_TRUE(consistency::isConsistentWithEuler(facet, chi));
}

TEST(ElementOpen, ABorderEdgeBesideTheFanPassesItsMarksToTheNewTriangle) {
  fixtures::SurfaceMesh m = fan();
  delete m.faces[4];  // P-C is now on the border
  const int chi = consistency::eulerCharacteristic(*m.facet);
  Node<R3>* const c = m.nodes[0];
  Node<R3>* const p = m.nodes[kP];
  EdgeFaces(p, c, 1).setEdgeMark(MARK_BORDER_EDGE | MARK_REQUIRED, true);
  Node<R3>* n = nullptr;
  ASSERT_TRUE(open(m, kInside, &n));
  const FaceEdge pc = EdgeFaces(p, c, 1).side[0];
  ASSERT_NE(pc.face, nullptr);
  EXPECT_EQ(pc.face->cornerNode(2), n);
  EXPECT_EQ(pc.face->neighbours[0].face, nullptr);
  EXPECT_EQ(pc.face->edgeMarks[0], MARK_BORDER_EDGE | MARK_REQUIRED);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
}

// Near the rim of a solid thinner than the triangles the new node can land
// on the far side of the rim: the fan faces keep their shape but come to face
// away from the surface at a corner. The lifted point tilts face 1 (C, node
// 2, node 3); node 3's normal says whether that turns it against the surface.
TEST(ElementOpen, NeverTurnsAFaceAgainstTheSurfaceNormalAtItsCorners) {
  struct Case {
    const char* what;
    R3 normalAtNode3;
    bool opens;
  };
  const Case cases[] = {
      {"one side of the surface", {0, 0, 1}, true},
      {"a corner facing the other way once the face tilts", {0, -1, 0.1}, false},
      {"a face turned against that corner already", {0, -1, -0.1}, true},
  };
  const R3 lifted{0, 0.3, 0.2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = fan();
    for (Node<R3>* node : m.nodes) {
      node->frame.type = TRIPOLE_SURFACE;
      node->frame.setNormal(R3{0, 0, 1});
    }
    R3 normal = c.normalAtNode3;
    ASSERT_TRUE(fc_math::setLength(normal, 1.0));
    m.nodes[3]->frame.setNormal(normal);
    const consistency::Snapshot before(*m.facet);
    EXPECT_EQ(open(m, lifted, nullptr), c.opens);
    if (!c.opens) EXPECT_TRUE(consistency::unchanged(before, *m.facet));
  }
}

// The fan of fan() with a lid hovering over it, clear of it; the point
// lifts C through the lid, which only the crossing guard can tell, while
// the surface is watched. The tests around C let the open through either
// way, and leave the guard unasked.
TEST(ElementOpen, FitsAroundLeavesTheCrossingGuardOut) {
  std::vector<R3> points = {{0, 0, 0}};
  for (int k = 0; k < 8; ++k) {
    const double a = k * 0.7853981633974483;
    points.push_back(R3{std::cos(a), std::sin(a), 0});
  }
  points.insert(points.end(), {{-0.5, 0.1, 0.1}, {0.5, 0.1, 0.1}, {0, 0.9, 0.1}});
  std::vector<std::array<int, 3>> triangles;
  for (int k = 0; k < 8; ++k) triangles.push_back({0, k + 1, k == 7 ? 1 : k + 2});
  triangles.push_back({9, 10, 11});
  const R3 lifted{0, 0.3, 0.2};
  for (const bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "watched" : "not watched");
    fixtures::SurfaceMesh m = fixtures::surfaceFrom(points, triangles);
    consistency::warmNodeCaches(*m.facet);
    std::optional<fc_tpl2::crossing::Watch> watch;
    if (watched) watch.emplace(*m.facet);
    const consistency::Snapshot before(*m.facet);
    const std::uint64_t examined = fc_tpl2::crossing::examinedFaceCount();
    EXPECT_TRUE(fc_tpl2::elementOpenFitsAround(m.nodes[kP], m.nodes[0], m.nodes[kQ], lifted));
    EXPECT_EQ(fc_tpl2::crossing::examinedFaceCount(), examined);
    EXPECT_TRUE(consistency::unchanged(before, *m.facet));
    EXPECT_EQ(open(m, lifted, nullptr), !watched);
  }
}

TEST(ElementOpen, RefusesWithTheMeshUntouched) {
  struct Case {
    const char* what;
    int p, c, q;
    R3 point;
    void (*prepare)(fixtures::SurfaceMesh&);
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"P equal to Q", kP, 0, kP, kInside, nullptr},
      {"C equal to P", kP, kP, kQ, kInside, nullptr},
      {"a missing node", -1, 0, kQ, kInside, nullptr},
      {"nodes that share no edge", 3, 7, 5, kInside, nullptr},
      {"a point that is not finite", kP, 0, kQ, {0, inf, 0}, nullptr},
      {"a point on the line of P-C", kP, 0, kQ, {-0.5, 0, 0}, nullptr},
      {"a point on the far side", kP, 0, kQ, {0, -0.3, 0}, nullptr},
      {"a point that lifts the fan too far", kP, 0, kQ, {0, 0.3, 2}, nullptr},
      {"C-P the diagonal of a quad", kP, 0, kQ, kInside,
       [](fixtures::SurfaceMesh& m) { ASSERT_TRUE(m.faces[3]->joinQuad(2, nullptr, 0, 0)); }},
      {"a fan that meets a border first", kP, 0, kQ, kInside, [](fixtures::SurfaceMesh& m) { delete m.faces[2]; }},
      {"a ridge inside the fan", kP, 0, kQ, kInside,
       [](fixtures::SurfaceMesh& m) { EdgeFaces(m.nodes[0], m.nodes[3], 1).setEdgeMark(MARK_RIDGE, true); }},
      {"a fixed edge leaving C in the fan", kP, 0, kQ, kInside,
       [](fixtures::SurfaceMesh& m) { EdgeFaces(m.nodes[0], m.nodes[3], 1).setEdgeMark(MARK_FIXED, true); }},
      {"a fixed fan face", kP, 0, kQ, kInside, [](fixtures::SurfaceMesh& m) { m.faces[2]->mark |= MARK_GLOBAL_FIXED; }},
      {"the face beyond P-C turned away from the new triangle", kP, 0, kQ, kInside,
       [](fixtures::SurfaceMesh& m) { m.nodes[6]->point.z = 1.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = fan();
    if (c.prepare) c.prepare(m);
    consistency::warmNodeCaches(*m.facet);
    const consistency::Snapshot before(*m.facet);
    Node<R3>* n = m.nodes[0];
    const R3 point = c.point;
    Node<R3>* const p = c.p >= 0 ? m.nodes[c.p] : nullptr;
    EXPECT_FALSE(fc_tpl2::elementOpenFitsAround(p, m.nodes[c.c], m.nodes[c.q], point));
    EXPECT_FALSE(fc_tpl2::elementOpen(p, m.nodes[c.c], m.nodes[c.q], &point, &n));
    EXPECT_EQ(n, nullptr);
    EXPECT_TRUE(consistency::unchanged(before, *m.facet));
    // Without what the case adds, the same call goes through.
    if (c.prepare) {
      fixtures::SurfaceMesh control = fan();
      const consistency::Snapshot unopened(*control.facet);
      EXPECT_TRUE(fc_tpl2::elementOpenFitsAround(control.nodes[kP], control.nodes[0], control.nodes[kQ], point));
      EXPECT_TRUE(consistency::unchanged(unopened, *control.facet));
      EXPECT_TRUE(open(control, point, nullptr));
    }
  }
  ScopedLog log;
  fixtures::SurfaceMesh m = fan();
  EXPECT_THROW(fc_tpl2::elementOpen(m.nodes[kP], m.nodes[0], m.nodes[kQ], nullptr, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_tpl2.41330223 code-blue"));
}

}  // namespace

#include "surface/topology/edge_collapse.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/quad.h"
#include "support/consistency.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// flatGrid(4, 4): node (i, j) is nodes[5 j + i]; cell (i, j) is faces 8 j + 2 i
// and 8 j + 2 i + 1. Node 12 = (2, 2) and node 13 = (3, 2) are inner.
fixtures::SurfaceMesh grid() {
  fixtures::SurfaceMesh m = fixtures::flatGrid(4, 4);
  consistency::warmNodeCaches(*m.facet);
  return m;
}

// The face whose edge runs from a to b, as a FaceEdge.
FaceEdge edgeOf(Node<R3>* a, Node<R3>* b) { return EdgeFaces(a, b, 1).side[0]; }

std::uint64_t count(const ContTyped<Node<R3>>* pool) { return pool->childCount(); }
std::uint64_t count(const ContTyped<Face<R3>>* pool) { return pool->childCount(); }

// Everything the arguments of eatEdge say, spelled out per case.
struct Call {
  int a = -1, b = -1;            // node indices, or
  int face = -1, edge = 0;       // a face edge
  int survivor = 0;
  double t = 0.0;
  bool hasTarget = false;
  R3 target{};
  int allowBorder = 0, checkEdge = 0, checkMerged = 0, checkNodeEdges = 0;

  bool run(fixtures::SurfaceMesh& m) const {
    FaceEdge given{face >= 0 ? m.faces[face] : nullptr, static_cast<std::uint8_t>(edge)};
    return fc_tpl2::eatEdge(a >= 0 ? m.nodes[a] : nullptr, b >= 0 ? m.nodes[b] : nullptr, face >= 0 ? &given : nullptr,
                            survivor, t, hasTarget ? &target : nullptr, allowBorder, checkEdge, checkMerged,
                            checkNodeEdges);
  }
};

TEST(EatEdge, AFixedSurvivorThatStaysTakesOverTheFacesOfTheRemovedNode) {
  fixtures::SurfaceMesh m = grid();
  Facet<R3>& facet = *m.facet;
  const int chi = consistency::eulerCharacteristic(facet);
  Node<R3>* a = m.nodes[12];
  Node<R3>* b = m.nodes[13];
  a->mark |= MARK_FIXED;
  // A face of b away from the edge, with its numbers, marks and an atom.
  Face<R3>* kept = edgeOf(b, m.nodes[14]).face;
  ASSERT_NE(kept, nullptr);
  kept->group = 6;
  kept->mark |= MARK_LOCAL2;
  auto* held = new atom<R3>;
  held->position.setOnFace(R3{3.6, 2.3, 0}, kept, LOCATION_IN_FACE, 0);
  kept->addAtom(held);
  // b's own atom loses its node with b.
  auto* onB = new atom<R3>;
  onB->position.setOnFace(R3{3.7, 2.4, 0}, kept, LOCATION_IN_FACE, 0);
  kept->addAtom(onB);
  onB->node = b;
  b->atom = onB;
  const std::uint64_t nodes = count(facet.nodes);
  const std::uint64_t faces = count(facet.faces);

  ASSERT_TRUE(fc_tpl2::eatEdge(a, b, nullptr, 0, 0.0, nullptr, 0, 1, 1, 1));
  EXPECT_EQ(a->point, (R3{2, 2, 0}));
  EXPECT_EQ(count(facet.nodes), nodes - 1);
  EXPECT_EQ(count(facet.faces), faces - 2);
  EXPECT_GE(kept->findCorner(a), 0);
  EXPECT_EQ(kept->group, 6);
  EXPECT_TRUE(kept->hasMark(MARK_LOCAL2));
  EXPECT_EQ(kept->atoms.size(), 2u);
  EXPECT_EQ(onB->node, nullptr);
  EXPECT_EQ(a->incidentFaceCount(), 8);
  EXPECT_FALSE(a->hasMark(MARK_AUTODELETE_LOCK));
  EXPECT_FALSE(kept->hasMark(MARK_AUTODISCONNECT_LOCK));
  EXPECT_TRUE(consistency::isConsistentWithEuler(facet, chi));
}

TEST(EatEdge, CollapsesThatSucceed) {
  struct Case {
    const char* what;
    Call call;
    int removedFaces;
    void (*prepare)(fixtures::SurfaceMesh&);
  };
  const Case cases[] = {
      {"both ends to the middle",
       {.a = 12, .b = 13, .t = 0.5, .checkEdge = 1, .checkMerged = 1, .checkNodeEdges = 1},
       2,
       nullptr},
      {"the second end survives where it is", {.a = 12, .b = 13, .survivor = 1, .t = 1.0}, 2, nullptr},
      {"a given target", {.a = 12, .b = 13, .hasTarget = true, .target = {2.4, 2.1, 0}}, 2, nullptr},
      // Cell (1, 1) joined into a quad; its diagonal runs from node 12 to node 6.
      {"the quad's own diagonal", {.face = 10, .edge = 2, .t = 0.5}, 2,
       [](fixtures::SurfaceMesh& m) { ASSERT_TRUE(m.faces[10]->joinQuad(2, nullptr, 0, 0)); }},
      // Nodes 7 and 11 are the apexes of cell (1, 1)'s two triangles.
      {"the two apexes of a pair",
       {.a = 7, .b = 11, .t = 0.5, .checkEdge = 1, .checkMerged = 1, .checkNodeEdges = 1},
       2,
       nullptr},
      // Cell (3, 2) joined into a quad whose diagonal ends at node 13.
      {"a quad beside the collapse keeps its shape", {.a = 12, .b = 13, .t = 0.5}, 2,
       [](fixtures::SurfaceMesh& m) { ASSERT_TRUE(m.faces[22]->joinQuad(2, nullptr, 0, 0)); }},
      // Face 0 = (0, 1, 6) on the lower border, moved both ends along it.
      {"a border edge when allowed", {.face = 0, .edge = 0, .t = 0.5, .allowBorder = 1}, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = grid();
    if (c.prepare) c.prepare(m);
    const int chi = consistency::eulerCharacteristic(*m.facet);
    const std::uint64_t nodes = count(m.facet->nodes);
    const std::uint64_t faces = count(m.facet->faces);
    ASSERT_TRUE(c.call.run(m));
    EXPECT_EQ(count(m.facet->nodes), nodes - 1);
    EXPECT_EQ(count(m.facet->faces), faces - c.removedFaces);
    EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  }
}

TEST(EatEdge, OpenEdgesKeepTheirMarksWhereTheirFacesGo) {
  // flatGrid(2, 2): the inner edge from border node 1 to inner node 4; its
  // side face (0, 1, 4) has the open edge 0 -> 1 between the survivor and
  // its apex, which face 1 = (0, 4, 3) takes over.
  fixtures::SurfaceMesh m = fixtures::flatGrid(2, 2);
  consistency::warmNodeCaches(*m.facet);
  const int chi = consistency::eulerCharacteristic(*m.facet);
  m.faces[0]->edgeMarks[0] = MARK_BORDER_EDGE | MARK_RIDGE;
  ASSERT_TRUE(fc_tpl2::eatEdge(m.nodes[1], m.nodes[4], nullptr, 0, 0.0, nullptr, 0, 1, 1, 1));
  Face<R3>* inherited = m.faces[1];
  ASSERT_EQ(inherited->cornerNode(1), m.nodes[1]);
  EXPECT_EQ(inherited->neighbours[0].face, nullptr);
  EXPECT_EQ(inherited->edgeMarks[0], MARK_BORDER_EDGE | MARK_RIDGE);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));

  // A diagonal collapse: the border apex 9 of face 14 = (8, 9, 14) survives
  // and takes the inner apex 13 of face 15 = (8, 14, 13); the open edge
  // 9 -> 14 gives its word to 13's edge 14 -> 13 and its twin in face 22 =
  // (13, 14, 19), which keeps that edge, now 9 -> 14 again.
  fixtures::SurfaceMesh big = grid();
  const int bigChi = consistency::eulerCharacteristic(*big.facet);
  big.faces[14]->edgeMarks[1] = MARK_BORDER_EDGE | MARK_RIDGE;
  ASSERT_TRUE(fc_tpl2::eatEdge(big.nodes[13], big.nodes[9], nullptr, 1, 0.5, nullptr, 1, 1, 1, 1));
  EXPECT_EQ(big.nodes[9]->point, (R3{3.5, 1.5, 0}));
  Face<R3>* border = big.faces[22];
  ASSERT_EQ(border->cornerNode(0), big.nodes[9]);
  EXPECT_EQ(border->neighbours[0].face, nullptr);
  EXPECT_EQ(border->edgeMarks[0], MARK_BORDER_EDGE | MARK_RIDGE);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*big.facet, bigChi));

  // A node left with no face but the side face goes; the survivor stays.
  fixtures::SurfaceMesh square = fixtures::flatGrid(1, 1);
  FaceEdge bottom{square.faces[0], 0};
  ASSERT_TRUE(fc_tpl2::eatEdge(nullptr, nullptr, &bottom, 0, 0.0, nullptr, 1, 0, 0, 0));
  EXPECT_EQ(count(square.facet->nodes), 3u);
  EXPECT_EQ(count(square.facet->faces), 1u);
  EXPECT_TRUE(consistency::isConsistentWithEuler(*square.facet, 1));
}

TEST(EatEdge, RefusesWithTheMeshUntouched) {
  using Setup = void (*)(fixtures::SurfaceMesh&);
  struct Case {
    const char* what;
    fixtures::SurfaceMesh (*mesh)();
    Call call;
    Setup prepare;
  };
  const auto lone = [] { return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}); };
  const auto pillow = [] { return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{0, 1, 2}, {1, 0, 2}}); };
  const auto square = [] { return fixtures::flatGrid(1, 1); };
  const auto small = [] { return fixtures::flatGrid(2, 2); };
  const Case cases[] = {
      {"a lone triangle", lone, {.face = 0, .edge = 0, .t = 0.5, .allowBorder = 1}, nullptr},
      {"two faces held by the collapsed edge alone", square, {.face = 0, .edge = 2, .t = 0.5, .allowBorder = 1},
       nullptr},
      {"a closed pocket", fixtures::tetraSurface, {.face = 0, .edge = 0, .t = 0.5}, nullptr},
      {"two faces with the same apex", pillow, {.face = 0, .edge = 0, .t = 0.5}, nullptr},
      {"an inner edge between two border nodes", square, {.a = 0, .b = 3, .t = 0.5, .allowBorder = 1}, nullptr},
      // Their two faces are all that nodes 1 and 2 have: the collapse would
      // leave neither node a face.
      {"the apexes of a lone pair", square, {.a = 1, .b = 2, .t = 0.5, .allowBorder = 1}, nullptr},
      {"a border edge when not allowed", small, {.face = 0, .edge = 0, .t = 0.5}, nullptr},
      {"a moved border node when not allowed", small, {.a = 1, .b = 4, .survivor = 1, .t = 1.0}, nullptr},
      {"a fixed node moved", grid, {.a = 12, .b = 13, .t = 0.5},
       [](fixtures::SurfaceMesh& m) { m.nodes[12]->mark |= MARK_FIXED; }},
      {"a fixed node removed", grid, {.a = 12, .b = 13, .survivor = 1, .t = 1.0},
       [](fixtures::SurfaceMesh& m) { m.nodes[12]->mark |= MARK_GLOBAL_FIXED; }},
      {"a protected node removed", grid, {.a = 12, .b = 13, .t = 0.0},
       [](fixtures::SurfaceMesh& m) { m.nodes[13]->mark |= MARK_PROTECTED; }},
      {"a locked side face", grid, {.a = 12, .b = 13, .t = 0.5},
       [](fixtures::SurfaceMesh& m) { edgeOf(m.nodes[13], m.nodes[12]).face->mark |= MARK_REQUIRED; }},
      {"a fixed face around a moving node", grid, {.a = 12, .b = 13, .t = 0.0},
       [](fixtures::SurfaceMesh& m) { edgeOf(m.nodes[13], m.nodes[14]).face->mark |= MARK_FIXED; }},
      {"a locked edge when checked", grid, {.a = 12, .b = 13, .t = 0.5, .checkEdge = 1},
       [](fixtures::SurfaceMesh& m) { EdgeFaces(m.nodes[12], m.nodes[13], 1).setEdgeMark(MARK_REQUIRED, true); }},
      {"a locked merging edge when checked", grid, {.a = 12, .b = 13, .t = 0.0, .checkMerged = 1},
       [](fixtures::SurfaceMesh& m) { EdgeFaces(m.nodes[13], m.nodes[18], 1).setEdgeMark(MARK_PROTECTED, true); }},
      {"a fixed edge at a moving node when checked", grid, {.a = 12, .b = 13, .t = 0.0, .checkNodeEdges = 1},
       [](fixtures::SurfaceMesh& m) { EdgeFaces(m.nodes[13], m.nodes[14], 1).setEdgeMark(MARK_FIXED, true); }},
      {"a target that turns faces over", grid, {.a = 12, .b = 13, .hasTarget = true, .target = {5, 2, 0}}, nullptr},
      {"a target that lifts faces too far", grid, {.a = 12, .b = 13, .hasTarget = true, .target = {2.5, 2, 3}},
       nullptr},
      {"an infinite target", grid,
       {.a = 12, .b = 13, .hasTarget = true, .target = {std::numeric_limits<double>::infinity(), 2, 0}}, nullptr},
      {"a target that is not a number", grid, {.a = 12, .b = 13, .hasTarget = true, .target = {2.5, kNaN, 0}},
       nullptr},
      {"a parameter that is not a number", grid, {.a = 12, .b = 13, .t = kNaN}, nullptr},
      {"the same node twice", grid, {.a = 12, .b = 12, .t = 0.5}, nullptr},
      {"nodes neither joined nor opposite", grid, {.a = 0, .b = 24, .t = 0.5}, nullptr},
      {"an edge of a quad that lies elsewhere", grid, {.a = 12, .b = 13, .t = 0.5},
       [](fixtures::SurfaceMesh& m) {
         Face<R3>* side = edgeOf(m.nodes[12], m.nodes[13]).face;
         ASSERT_TRUE(side->joinQuad(side->findCorner(m.nodes[13]), nullptr, 0, 0));
       }},
      // Lifted this way the triangles of cell (3, 2) stay within 60 degrees
      // of their place, but their quad folds by more than 45.
      {"a quad beside the collapse that would fold", grid,
       {.a = 12, .b = 13, .hasTarget = true, .target = {2, 1.8, 1.1}},
       [](fixtures::SurfaceMesh& m) { ASSERT_TRUE(m.faces[22]->joinQuad(2, nullptr, 0, 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = c.mesh();
    if (c.prepare) c.prepare(m);
    consistency::warmNodeCaches(*m.facet);
    const consistency::Snapshot before(*m.facet);
    EXPECT_FALSE(c.call.run(m));
    EXPECT_TRUE(consistency::unchanged(before, *m.facet));
    // Without what the case adds, the same call goes through.
    if (c.prepare) {
      fixtures::SurfaceMesh control = c.mesh();
      EXPECT_TRUE(c.call.run(control));
    }
  }
}

// Node 12 merges into node 13, which stays where it is. Near the rim of a
// sheet thinner than its triangles a node of the other side may be that
// close: every face of 12 keeps its shape, but would face away from the
// surface at 13, and the sheet's two sides would fold onto each other.
TEST(EatEdge, NeverTurnsAFaceAgainstTheSurfaceNormalAtItsCorners) {
  struct Case {
    const char* what;
    bool removedFacesUp, survivorFacesUp;
    bool collapses;
  };
  const Case cases[] = {
      {"one side of the surface", true, true, true},
      {"a survivor on the other side of a thin sheet", true, false, false},
      {"a surface folded there already", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = grid();
    R3 up;
    ASSERT_TRUE(m.faces[0]->unitNormal(up));
    const R3 down = fc_math::scale(-1.0, up);
    for (Node<R3>* node : m.nodes) {
      node->frame.type = TRIPOLE_SURFACE;
      node->frame.setNormal(up);
    }
    m.nodes[12]->frame.setNormal(c.removedFacesUp ? up : down);
    m.nodes[13]->frame.setNormal(c.survivorFacesUp ? up : down);
    const consistency::Snapshot before(*m.facet);
    EXPECT_EQ(fc_tpl2::eatEdge(m.nodes[12], m.nodes[13], nullptr, 1, 1.0, nullptr, 0, 1, 1, 1), c.collapses);
    if (!c.collapses) {
      EXPECT_TRUE(consistency::unchanged(before, *m.facet));
    }
  }
}

TEST(EatEdge, BadCallsAreInternalErrors) {
  ScopedLog log;
  fixtures::SurfaceMesh m = grid();
  const consistency::Snapshot before(*m.facet);
  FaceEdge bad{m.faces[0], 3};
  FaceEdge none{nullptr, 0};
  EXPECT_THROW(fc_tpl2::eatEdge(nullptr, nullptr, &bad, 0, 0.5, nullptr, 1, 0, 0, 0), int);
  EXPECT_THROW(fc_tpl2::eatEdge(nullptr, nullptr, &none, 0, 0.5, nullptr, 1, 0, 0, 0), int);
  EXPECT_THROW(fc_tpl2::eatEdge(m.nodes[12], nullptr, nullptr, 0, 0.5, nullptr, 1, 0, 0, 0), int);
  EXPECT_TRUE(log.contains("error fc_tpl2.4123407223 code-blue"));
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));
}

}  // namespace

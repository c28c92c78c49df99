#include "surface/topology/edge_flips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/ring.h"
#include "support/consistency.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/edge_collapse.h"
#include "surface/topology/point_insertion.h"

namespace {

// A kite cut along its long diagonal A-B: F = (A, B, C) and G = (B, A, D)
// with H = (A, C, E) across C-A. Flipping F's edge 0 gives the short
// diagonal C-D and better triangles.
//   nodes 0 A (-1, 0), 1 B (1, 0), 2 C (0, 0.4), 3 D (0, -0.4), 4 E (-0.8, 0.8)
fixtures::SurfaceMesh kite() {
  fixtures::SurfaceMesh m = fixtures::surfaceFrom({{-1, 0, 0}, {1, 0, 0}, {0, 0.4, 0}, {0, -0.4, 0}, {-0.8, 0.8, 0}},
                                              {{0, 1, 2}, {1, 0, 3}, {0, 2, 4}});
  consistency::warmNodeCaches(*m.facet);
  return m;
}

bool hasSwapDone(const Facet<R3>& facet) {
  for (DE* child : *facet.faces->children()) {
    const Face<R3>* face = static_cast<const Face<R3>*>(child);
    if (face->hasMark(MARK_SWAP_DONE)) return true;
    for (int i = 0; i < 3; ++i)
      if (face->edgeHasMark(i, MARK_SWAP_DONE)) return true;
  }
  return false;
}

TEST(FlipEdge, KeepsBothFacesAndMovesTheOuterMarksWithTheirEdges) {
  fixtures::SurfaceMesh m = kite();
  const int chi = consistency::eulerCharacteristic(*m.facet);
  Face<R3>* f = m.faces[0];
  Face<R3>* g = m.faces[1];
  Node<R3>* const* n = m.nodes.data();
  f->edgeMarks[1] = MARK_BORDER_EDGE | MARK_RIDGE;  // B -> C, open
  f->setEdgeMark(2, MARK_RIDGE, true, true);         // C -> A, linked to H
  g->edgeMarks[1] = MARK_FEATURE_AUTO;               // A -> D, open
  g->edgeMarks[2] = MARK_LOCAL3;                     // D -> B, open
  f->setEdgeMark(0, MARK_LOCAL1, true, true);        // the diagonal
  f->mark = MARK_LOCAL1;
  g->mark = MARK_LOCAL2;
  f->group = 1;
  g->group = 2;
  g->material = 5;

  // Test mode answers without touching anything.
  const consistency::Snapshot before(*m.facet);
  double value = 0.0;
  double score = 0.0;
  EXPECT_TRUE(fc_tpl2::flipEdge(0, FLIP_APEX_ANGLE, f, 0, 0, &value, &score));
  EXPECT_DOUBLE_EQ(value, 1.0);
  EXPECT_GT(score, 1.5);
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));

  ASSERT_TRUE(fc_tpl2::flipEdge(1, FLIP_APEX_ANGLE, f, 0, 0, nullptr, nullptr));
  EXPECT_EQ(m.facet->faces->childCount(), 3u);
  const Node<R3>* fCorners[3] = {f->cornerNode(0), f->cornerNode(1), f->cornerNode(2)};
  const Node<R3>* gCorners[3] = {g->cornerNode(0), g->cornerNode(1), g->cornerNode(2)};
  EXPECT_EQ(std::vector<const Node<R3>*>(fCorners, fCorners + 3), (std::vector<const Node<R3>*>{n[3], n[2], n[0]}));
  EXPECT_EQ(std::vector<const Node<R3>*>(gCorners, gCorners + 3), (std::vector<const Node<R3>*>{n[2], n[3], n[1]}));
  EXPECT_EQ(f->mark, 0u);
  EXPECT_EQ(g->mark, 0u);
  EXPECT_EQ(f->group, 1);
  EXPECT_EQ(g->group, 2);
  EXPECT_EQ(g->material, 5);
  EXPECT_EQ(f->edgeMarks[0], 0u);                          // D -> C, the new diagonal
  EXPECT_EQ(f->edgeMarks[1], MARK_RIDGE);                  // C -> A
  EXPECT_EQ(m.faces[2]->edgeMarks[0], MARK_RIDGE);         // its twin in H
  EXPECT_EQ(f->edgeMarks[2], MARK_FEATURE_AUTO);           // A -> D
  EXPECT_EQ(g->edgeMarks[1], MARK_LOCAL3);                 // D -> B
  EXPECT_EQ(g->edgeMarks[2], MARK_BORDER_EDGE | MARK_RIDGE);  // B -> C
  EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
}

TEST(FlipEdge, RefusesWithTheMeshUntouched) {
  struct Case {
    const char* what;
    int kind;
    int edge;  // of F
    std::uint64_t diagonalMark, extraLock, fMark, gMark;
    bool pairFH, pairFG;
  };
  const Case cases[] = {
      {"a border edge", FLIP_NORMALS_ONLY, 1, 0, 0, 0, 0, false, false},
      {"a required edge", FLIP_NORMALS_ONLY, 0, MARK_REQUIRED, 0, 0, 0, false, false},
      {"an edge of the extra lock mask", FLIP_NORMALS_ONLY, 0, MARK_MESH1, MARK_MESH1, 0, 0, false, false},
      {"a protected face", FLIP_NORMALS_ONLY, 0, 0, 0, MARK_PROTECTED, 0, false, false},
      {"a globally fixed face across", FLIP_NORMALS_ONLY, 0, 0, 0, 0, MARK_GLOBAL_FIXED, false, false},
      {"a face in a quad elsewhere", FLIP_NORMALS_ONLY, 0, 0, 0, 0, 0, true, false},
      {"the diagonal of a quad", FLIP_NORMALS_ONLY, 0, 0, 0, 0, 0, false, true},
      {"an unknown kind", 5, 0, 0, 0, 0, 0, false, false},
      {"a negative kind", -1, 0, 0, 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = kite();
    m.faces[0]->setEdgeMark(0, c.diagonalMark, true, true);
    m.faces[0]->mark |= c.fMark;
    m.faces[1]->mark |= c.gMark;
    if (c.pairFH) {
      ASSERT_TRUE(m.faces[0]->joinQuad(2, nullptr, 0, 0));
    }
    if (c.pairFG) {
      ASSERT_TRUE(m.faces[0]->joinQuad(0, nullptr, 0, 0));
    }
    const consistency::Snapshot before(*m.facet);
    for (const int mode : {0, 1})
      EXPECT_FALSE(fc_tpl2::flipEdge(mode, c.kind, m.faces[0], c.edge, c.extraLock, nullptr, nullptr));
    EXPECT_TRUE(consistency::unchanged(before, *m.facet));
  }
  // A ridge is no lock; only the extra lock mask keeps such an edge.
  fixtures::SurfaceMesh m = kite();
  m.faces[0]->setEdgeMark(0, MARK_RIDGE, true, true);
  EXPECT_FALSE(fc_tpl2::flipEdge(1, FLIP_APEX_ANGLE, m.faces[0], 0, MARK_RIDGE, nullptr, nullptr));
  EXPECT_TRUE(fc_tpl2::flipEdge(1, FLIP_APEX_ANGLE, m.faces[0], 0, 0, nullptr, nullptr));

  // Every pair of tetrahedron corners is joined already: no flip anywhere.
  fixtures::SurfaceMesh tetra = fixtures::tetraSurface();
  const consistency::Snapshot closed(*tetra.facet);
  for (Face<R3>* face : tetra.faces)
    for (int e = 0; e < 3; ++e) EXPECT_FALSE(fc_tpl2::flipEdge(1, FLIP_NORMALS_ONLY, face, e, 0, nullptr, nullptr));
  EXPECT_TRUE(consistency::unchanged(closed, *tetra.facet));
}

// The rim of a sheet thinner than the triangles: F = (A, B, T) faces up with
// T on the top side, G = (B, A, D) faces down with D on the bottom side, both
// apexes on the same side of the rim edge A-B. The flipped pair T-D would
// share one orientation, downwards: the apex angles ask for it, and only the
// surface normal at T tells that it turns the top of the sheet inside out.
//   nodes 0 A (1, 0, 0), 1 B (0, 0, 0), 2 T (0.5, -0.2, 0.001), 3 D (0.5, -0.4, 0)
TEST(FlipEdge, NeverTurnsATriangleAgainstTheSurfaceNormalAtItsCorners) {
  struct Case {
    const char* what;
    R3 normalAtT, normalAtD;
    bool flips;
  };
  const Case cases[] = {
      {"the two sides of a thin sheet", {0, 0, 1}, {0, 0, -1}, false},
      {"a surface folded there already", {0, 0, -1}, {0, 0, -1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int kind : {FLIP_NORMALS_ONLY, FLIP_APEX_ANGLE, FLIP_NODE_NORMALS}) {
      fixtures::SurfaceMesh m = fixtures::surfaceFrom({{1, 0, 0}, {0, 0, 0}, {0.5, -0.2, 0.001}, {0.5, -0.4, 0}},
                                                      {{0, 1, 2}, {1, 0, 3}});
      consistency::warmNodeCaches(*m.facet);
      for (const auto& [node, normal] : {std::pair{m.nodes[2], c.normalAtT}, std::pair{m.nodes[3], c.normalAtD}}) {
        node->frame.type = TRIPOLE_SURFACE;
        node->frame.setNormal(normal);
      }
      const consistency::Snapshot before(*m.facet);
      EXPECT_EQ(fc_tpl2::flipEdge(0, kind, m.faces[0], 0, 0, nullptr, nullptr), c.flips) << kind;
      EXPECT_EQ(fc_tpl2::flipEdge(1, kind, m.faces[0], 0, 0, nullptr, nullptr), c.flips) << kind;
      if (!c.flips) {
        EXPECT_TRUE(consistency::unchanged(before, *m.facet));
      }
    }
  }
}

// Nodes at the four points, for the criterion alone.
struct Quadrilateral {
  fixtures::SurfaceMesh m;
  Node<R3>* q[4];
  explicit Quadrilateral(const std::vector<R3>& points) : m(fixtures::surfaceFrom(points, {})) {
    for (int j = 0; j < 4; ++j) q[j] = m.nodes[j];
  }
  // q rotated by one: the current and the flipped diagonal swap places.
  void rotate() {
    Node<R3>* first = q[0];
    for (int j = 0; j < 3; ++j) q[j] = q[j + 1];
    q[3] = first;
  }
  void setNodeNormal(int j, const R3& normal) {
    q[j]->frame.type = TRIPOLE_SURFACE;
    q[j]->frame.setNormal(normal);
  }
};

R3 unitNormal(const Node<R3>* a, const Node<R3>* b, const Node<R3>* c) {
  R3 n;
  fc_math::triangleNormal(a->point, b->point, c->point, &n);
  return n;
}

const std::vector<R3> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// q0 = B, q1 = C, q2 = A, q3 = D of the kite: the long diagonal is current.
const std::vector<R3> kKite = {{1, 0, 0}, {0, 0.4, 0}, {-1, 0, 0}, {0, -0.4, 0}};
// The kite's C and D lifted so that the flipped pair folds by 45 degrees
// while its largest apex angle shrinks by 23 degrees only.
const std::vector<R3> kFoldedKite = {{1, 0, 0}, {0, 0.8, 0.41421356}, {-1, 0, 0}, {0, -0.8, 0.41421356}};
// q0 is a reflex corner: the flipped pair would overlap, facing apart.
const std::vector<R3> kDart = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {1.5, -0.1, 0}};

TEST(FlipCriterion, DecisionsOfTheFiveKinds) {
  struct Case {
    const char* what;
    const std::vector<R3>* points;
    bool rotated;
    bool wanted[5];  // kinds 0..4, kind 4 without node frames
  };
  const Case cases[] = {
      {"square: equal angles", &kSquare, false, {true, false, false, false, false}},
      {"kite, long diagonal current", &kKite, false, {true, true, true, true, true}},
      {"kite, short diagonal current: kind 0 still flips", &kKite, true, {true, false, false, false, false}},
      {"folded kite: the gain is smaller than the fold", &kFoldedKite, false, {true, true, true, false, true}},
      {"dart: the flipped pair faces apart", &kDart, false, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quadrilateral quad(*c.points);
    if (c.rotated) quad.rotate();
    for (int kind = 0; kind <= 4; ++kind)
      EXPECT_EQ(fc_tpl2::flipCriterion(kind, quad.q, nullptr, nullptr), c.wanted[kind]) << "kind " << kind;
  }
}

TEST(FlipCriterion, ValueAndScore) {
  Quadrilateral kiteQuad(kKite);
  double value = 0.0;
  double score = 0.0;
  ASSERT_TRUE(fc_tpl2::flipCriterion(FLIP_APEX_ANGLE, kiteQuad.q, &value, &score));
  EXPECT_DOUBLE_EQ(value, 1.0);
  // Apex angles 2 atan(1 / 0.4) against 2 atan(0.4).
  EXPECT_NEAR(score, 2 * std::atan(2.5) - 2 * std::atan(0.4), 1e-12);
  // Smallest angles atan 0.4 at A and B now, 2 atan 0.4 at B after.
  ASSERT_TRUE(fc_tpl2::flipCriterion(FLIP_MIN_ANGLE, kiteQuad.q, &value, &score));
  EXPECT_NEAR(score, std::atan(0.4) - 1e-05, 1e-12);

  // The folded pair: value 1 - 45 / 90, and 1 - 45 / 99 for kind 4.
  Quadrilateral folded(kFoldedKite);
  fc_tpl2::flipCriterion(FLIP_APEX_ANGLE_VS_FOLD, folded.q, &value, &score);
  EXPECT_NEAR(value, 0.5, 1e-6);
  EXPECT_LT(score, 0.0);
  fc_tpl2::flipCriterion(FLIP_NODE_NORMALS, folded.q, &value, &score);
  EXPECT_NEAR(value, 1.0 - 45.0 / 99.0, 1e-6);
  EXPECT_EQ(score, 1.0);

  // A pair that faces apart: asked for a score, kinds 0 to 3 still give
  // one, kind 4 refuses before it.
  Quadrilateral dart(kDart);
  score = -7.0;
  EXPECT_FALSE(fc_tpl2::flipCriterion(FLIP_NORMALS_ONLY, dart.q, &value, &score));
  EXPECT_NEAR(value, -1.0, 1e-9);
  EXPECT_EQ(score, 1.0);
  score = -7.0;
  EXPECT_FALSE(fc_tpl2::flipCriterion(FLIP_NODE_NORMALS, dart.q, &value, &score));
  EXPECT_EQ(score, -7.0);
}

TEST(FlipCriterion, NodeNormalsSteerKindFour) {
  // Normals that follow the current pair keep it although the flip would
  // shrink the apex angles.
  Quadrilateral quad(kFoldedKite);
  Node<R3>* const* q = quad.q;
  const R3 nc1 = unitNormal(q[0], q[1], q[2]);
  const R3 nc3 = unitNormal(q[2], q[3], q[0]);
  R3 mean = fc_math::add(nc1, nc3);
  fc_math::setLength(mean, 1.0);
  quad.setNodeNormal(0, mean);
  quad.setNodeNormal(1, nc1);
  quad.setNodeNormal(2, mean);
  quad.setNodeNormal(3, nc3);
  EXPECT_TRUE(fc_tpl2::flipCriterion(FLIP_APEX_ANGLE, q, nullptr, nullptr));
  EXPECT_FALSE(fc_tpl2::flipCriterion(FLIP_NODE_NORMALS, q, nullptr, nullptr));

  // Seen the other way round the same normals ask for the flip that the
  // apex angles alone refuse.
  quad.rotate();
  EXPECT_FALSE(fc_tpl2::flipCriterion(FLIP_APEX_ANGLE, q, nullptr, nullptr));
  EXPECT_TRUE(fc_tpl2::flipCriterion(FLIP_NODE_NORMALS, q, nullptr, nullptr));

  // An apex above 140 degrees that the flip reduces goes whatever the normals.
  Quadrilateral flat({{1, 0, 0}, {0, 0.2, 0}, {-1, 0, 0}, {0, -0.2, 0}});
  const R3 tilted{0, 0.6, 0.8};
  for (int j = 0; j < 4; ++j) flat.setNodeNormal(j, tilted);
  EXPECT_TRUE(fc_tpl2::flipCriterion(FLIP_NODE_NORMALS, flat.q, nullptr, nullptr));
}

// flatGrid(3, 3) with a node inserted at the centroid of face 8 = (5, 6, 10):
// the three new faces are the set the sweeps start from.
struct InsertedGrid {
  fixtures::SurfaceMesh m = fixtures::flatGrid(3, 3);
  HandleIntMap created;
  Node<R3>* node = nullptr;
  InsertedGrid() {
    consistency::warmNodeCaches(*m.facet);
    const R3 centroid{5.0 / 3.0, 4.0 / 3.0, 0};
    if (!fc_tpl2::insertPointInFace(m.faces[8], &centroid, &node, 0, &created)) throw 1;
  }
};

TEST(FlipSweep, FlipsAroundAnInsertedNodeUntilNothingIsGainedAndLeavesNoSwapMark) {
  InsertedGrid grid;
  Facet<R3>& facet = *grid.m.facet;
  const int chi = consistency::eulerCharacteristic(facet);
  // A stale handle of a removed face and a node among the entries are skipped.
  fixtures::SurfaceMesh other = fixtures::flatGrid(1, 1);
  HandleIntMap removed;
  const R3 middle{0.5, 0.5, 0};
  ASSERT_TRUE(fc_tpl2::insertPointOnEdge(other.faces[0], 2, &middle, nullptr, 0, 0, 0, &removed, nullptr));
  HandleIntMap faces = grid.created;
  for (const HandleIntMap::Entry& entry : removed) faces.insert(entry.handle.object, 0);
  faces.insert(grid.node, 0);
  // A paired face loses a stale swap mark, a locked one keeps it.
  ASSERT_TRUE(grid.m.faces[0]->joinQuad(2, nullptr, 0, 0));
  grid.m.faces[0]->mark |= MARK_SWAP_DONE;
  grid.m.faces[16]->mark |= MARK_SWAP_DONE | MARK_FIXED;
  faces.insert(grid.m.faces[0], 0);
  faces.insert(grid.m.faces[16], 0);

  FlipSweepStats stats;
  const int flips = fc_tpl2::flipEdgesInFaceSet(FLIP_APEX_ANGLE, &faces, 0, &stats);
  EXPECT_GT(flips, 0);
  EXPECT_GE(stats.passes, 2);
  EXPECT_GE(stats.edgesTried, static_cast<std::uint64_t>(flips));
  EXPECT_FALSE(grid.m.faces[0]->hasMark(MARK_SWAP_DONE));
  grid.m.faces[16]->mark &= ~(MARK_SWAP_DONE | MARK_FIXED);
  EXPECT_FALSE(hasSwapDone(facet));
  EXPECT_TRUE(consistency::isConsistentWithEuler(facet, chi));
  // A sweep ends where no flip is left to gain: a second one flips nothing.
  fc_tpl2::flipEdgesInFaceList(FLIP_APEX_ANGLE, facet.faces->children(), 0, 0, nullptr);
  EXPECT_EQ(fc_tpl2::flipEdgesInFaceList(FLIP_APEX_ANGLE, facet.faces->children(), 0, 0, &stats), 0);
  EXPECT_EQ(stats.passes, 1);
  EXPECT_TRUE(consistency::isConsistentWithEuler(facet, chi));
  EXPECT_EQ(fc_tpl2::flipEdgesInFaceSet(FLIP_APEX_ANGLE, nullptr, 0, nullptr), 0);
  EXPECT_EQ(fc_tpl2::flipEdgesInFaceList(FLIP_APEX_ANGLE, nullptr, 0, 0, nullptr), 0);
}

TEST(FlipSweep, TheListSweepRestoresKeepMarksThatBothFacesHad) {
  for (const bool list : {true, false}) {
    fixtures::SurfaceMesh m = kite();
    m.faces[0]->mark |= MARK_LOCAL1 | MARK_LOCAL2;
    m.faces[1]->mark |= MARK_LOCAL1 | MARK_MESH2;
    HandleIntMap faces;
    for (Face<R3>* f : m.faces) faces.insert(f, 0);
    const int flips = list ? fc_tpl2::flipEdgesInFaceList(FLIP_APEX_ANGLE, m.facet->faces->children(), 0,
                                                          MARK_LOCAL1 | MARK_LOCAL2, nullptr)
                           : fc_tpl2::flipEdgesInFaceSet(FLIP_APEX_ANGLE, &faces, 0, nullptr);
    EXPECT_EQ(flips, 1);
    EXPECT_EQ(m.faces[0]->mark, list ? MARK_LOCAL1 : 0u);
    EXPECT_EQ(m.faces[1]->mark, list ? MARK_LOCAL1 : 0u);
    EXPECT_TRUE(consistency::isConsistent(*m.facet));
  }
}

// The corners of every face, in the face list's order and each face's own,
// as indices into the mesh's nodes.
std::vector<int> cornerIndices(const fixtures::SurfaceMesh& m) {
  std::vector<int> corners;
  for (const Face<R3>* f : m.faces)
    for (int i = 0; i < 3; ++i)
      corners.push_back(static_cast<int>(std::find(m.nodes.begin(), m.nodes.end(), f->cornerNode(i)) - m.nodes.begin()));
  return corners;
}

TEST(FlipSweep, LockedEdgesStayAndFacesFlippingBackAndForthEndAtTheLimitsWithoutTryingEveryRound) {
  fixtures::SurfaceMesh m = kite();
  m.faces[0]->setEdgeMark(0, MARK_MESH1, true, true);
  EXPECT_EQ(fc_tpl2::flipEdgesInFaceList(FLIP_NORMALS_ONLY, m.facet->faces->children(), MARK_MESH1, 0, nullptr), 0);
  EXPECT_TRUE(m.faces[0]->edgeHasMark(0, MARK_MESH1));

  // Kind 0 takes either diagonal of a square: a face flips it at every
  // try, to the limit of the tries at a face (lowered to 101), in each of the
  // 50 passes, and four flips bring the square back as it was, corners in
  // the same order. So the tries at a face come back to a surface they had,
  // and so do the passes. The sweep skips those rounds, counts them, and
  // leaves the square as the flips made one by one leave it: over both
  // faces 202 flips a pass, over the first alone 101, so that the odd try
  // and the odd passes left over count.
  const int tries = 101;
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both ? "the list of both faces" : "a set of the first face");
    fixtures::SurfaceMesh byHand = fixtures::flatGrid(1, 1);
    for (int pass = 0; pass < 50; ++pass)
      for (Face<R3>* f : {byHand.faces[0], both ? byHand.faces[1] : nullptr})
        for (int t = 0; f != nullptr && t < tries; ++t)
          for (int e = 0; e < 3; ++e)
            if (f->neighbours[e].face != nullptr) {
              ASSERT_TRUE(fc_tpl2::flipEdge(1, FLIP_NORMALS_ONLY, f, e, 0, nullptr, nullptr));
              break;
            }
    ScopedLog log;
    fixtures::SurfaceMesh square = fixtures::flatGrid(1, 1);
    HandleIntMap first;
    first.insert(square.faces[0], 0);
    FlipSweepStats stats;
    const int saved = fc_tpl2::flipSweepTriesPerFace;
    fc_tpl2::flipSweepTriesPerFace = tries;
    const int flips = both ? fc_tpl2::flipEdgesInFaceList(FLIP_NORMALS_ONLY, square.facet->faces->children(), 0, 0,
                                                          &stats)
                           : fc_tpl2::flipEdgesInFaceSet(FLIP_NORMALS_ONLY, &first, 0, &stats);
    fc_tpl2::flipSweepTriesPerFace = saved;
    const int group = both ? 2 : 1;
    EXPECT_EQ(flips, 50 * group * tries);
    EXPECT_EQ(stats.passes, 50);
    EXPECT_EQ(stats.edgesTried, static_cast<std::uint64_t>(50 * group * tries));
    EXPECT_LT(stats.edgesExamined, 200u);
    EXPECT_EQ(cornerIndices(square), cornerIndices(byHand));
    EXPECT_EQ(cornerIndices(square) == cornerIndices(fixtures::flatGrid(1, 1)), both);
    EXPECT_FALSE(log.contains("stopped after"));
    EXPECT_FALSE(hasSwapDone(*square.facet));
    EXPECT_TRUE(consistency::isConsistent(*square.facet));
  }
}

// The faces of the set in id order, each as its corners' points.
std::vector<R3> facePoints(const HandleIntMap& set) {
  std::vector<R3> points;
  for (const HandleIntMap::Entry& e : set) {
    const Face<R3>* f = static_cast<const Face<R3>*>(e.handle.object);
    for (int i = 0; i < 3; ++i) points.push_back(f->cornerPoint(i));
  }
  return points;
}

// One square of two faces with its border locked, and the set of the faces
// that replace them as points go in, swept after each point.
struct GrowingSquare {
  fixtures::SurfaceMesh m = fixtures::flatGrid(1, 1);
  HandleIntMap set;
  HandleIntMap created;
  GrowingSquare() {
    for (Face<R3>* f : m.faces) {
      set.insert(f, 0);
      for (int e = 0; e < 3; ++e)
        if (f->neighbours[e].face == nullptr) f->edgeMarks[e] |= MARK_FIXED;
    }
  }
  // The point into the first face of the set that takes it; false when none does.
  bool put(const R3& p) {
    for (const HandleIntMap::Entry& e : set) {
      Face<R3>* f = static_cast<Face<R3>*>(e.handle.object);
      const std::uint64_t id = f->id;
      if (!fc_tpl2::insertPointInFace(f, &p, nullptr, 0, &created)) continue;
      set.erase(id);
      for (const HandleIntMap::Entry& c : created) set.insert(c.handle.object, 0);
      return true;
    }
    return false;
  }
};

TEST(FaceSetSweep, LeavesTheSurfaceOfThePlainSweepsAndTriesOnlyTheEdgesNearEachPoint) {
  // Rows of a grid (four points on a circle in every cell, where rounding
  // decides a flip) and scattered points between them, put into two equal
  // squares: one swept whole after each point, one by FaceSetSweep.
  std::vector<R3> points;
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  const int n = 16;
  for (int j = 1; j < n; ++j)
    for (int i = 1; i < n; ++i) {
      points.push_back(R3{(i + 0.5 * (j % 2)) / n, static_cast<double>(j) / n, 0});
      if ((i + j) % 3 == 0) points.push_back(R3{0.02 + 0.96 * next(), 0.02 + 0.96 * next(), 0});
    }
  GrowingSquare whole;
  GrowingSquare grown;
  fc_tpl2::FaceSetSweep sweep(FLIP_APEX_ANGLE);
  sweep.restart();
  std::uint64_t wholeWork = 0;
  std::uint64_t grownWork = 0;
  int flips = 0;
  for (const R3& p : points) {
    const bool taken = whole.put(p);
    ASSERT_EQ(grown.put(p), taken);
    if (!taken) continue;
    FlipSweepStats stats;
    flips += fc_tpl2::flipEdgesInFaceSet(FLIP_APEX_ANGLE, &whole.set, 0, &stats);
    wholeWork += stats.edgesExamined;
    for (const HandleIntMap::Entry& c : grown.created) sweep.changed(static_cast<Face<R3>*>(c.handle.object));
    sweep.run(&grown.set, &stats);
    grownWork += stats.edgesExamined;
    ASSERT_EQ(facePoints(grown.set), facePoints(whole.set)) << "after the point " << p.x << ", " << p.y;
  }
  EXPECT_GT(flips, static_cast<int>(points.size()));
  EXPECT_FALSE(hasSwapDone(*grown.m.facet));
  EXPECT_TRUE(consistency::isConsistent(*grown.m.facet));
  // Each point's sweep tries the edges around it, not the whole set.
  EXPECT_LT(grownWork, 40 * points.size());
  EXPECT_GT(wholeWork, 10 * grownWork);
}

// The faces of the facet in list order, each as its corners' points.
std::vector<R3> listPoints(const Facet<R3>& facet) {
  std::vector<R3> points;
  for (DE* child : *facet.faces->children())
    for (int i = 0; i < 3; ++i) points.push_back(static_cast<Face<R3>*>(child)->cornerPoint(i));
  return points;
}

bool hasRefusalKept(const Facet<R3>& facet) {
  for (DE* child : *facet.faces->children())
    for (const std::uint64_t word : static_cast<Face<R3>*>(child)->edgeMarks)
      if (word & fc_tpl2::kRefusalKept) return true;
  return false;
}

// A grid whose nodes are shaken off their rows: many of its diagonals are
// the worse ones.
fixtures::SurfaceMesh shakenGrid(int n) {
  fixtures::SurfaceMesh m = fixtures::flatGrid(n, n);
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    m.nodes[i]->point.x += 0.3 * std::sin(7.0 * static_cast<double>(i));
    m.nodes[i]->point.y += 0.3 * std::cos(11.0 * static_cast<double>(i));
  }
  consistency::warmNodeCaches(*m.facet);
  return m;
}

// The sweeps that keep refusals against plain ones over the same surface,
// with the same collapses and flips of kind 0 between them (flips that
// undo what the last sweep settled, so that the next one flips again): the
// same flips in the same order, while the later sweeps try about the
// edits' neighbourhoods, not the whole list.
TEST(RefusalMemory, ItsSweepsFlipAsPlainOnesAcrossCollapsesAndFlipsAndTryLess) {
  for (const int kind : {FLIP_APEX_ANGLE, FLIP_NODE_NORMALS}) {
    SCOPED_TRACE(kind);
    fixtures::SurfaceMesh plain = shakenGrid(16);
    fixtures::SurfaceMesh kept = shakenGrid(16);
    std::uint64_t plainWork = 0;
    std::uint64_t keptWork = 0;
    int edits = 0;
    int laterFlips = 0;
    {
      fc_tpl2::RefusalMemory memory(kind);
      for (int round = 0; round < 8; ++round) {
        FlipSweepStats a;
        FlipSweepStats b;
        const int flips = fc_tpl2::flipEdgesInFaceList(kind, plain.facet->faces->children(), 0, 0, &a);
        ASSERT_EQ(memory.sweep(kept.facet->faces->children(), &b), flips) << "round " << round;
        ASSERT_EQ(b.passes, a.passes);
        ASSERT_EQ(listPoints(*kept.facet), listPoints(*plain.facet)) << "round " << round;
        if (round > 0) {
          plainWork += a.edgesExamined;
          keptWork += b.edgesExamined;
          laterFlips += flips;
        }
        // Interior nodes collapsed into their first neighbours, and faces'
        // edges flipped by kind 0, on both surfaces alike.
        for (int e = 0; e < 3; ++e) {
          bool done[2][2] = {};
          for (int s = 0; s < 2; ++s) {
            fixtures::SurfaceMesh& m = s == 0 ? plain : kept;
            const int row = 2 + (5 * round + 3 * e) % 13;
            Node<R3>* const h = m.nodes[17 * row + 2 + 4 * e + round % 3];
            Node<R3>* k = nullptr;
            fc_ring::forEachNeighbourEdge(h, [&](Node<R3>* other, Face<R3>*, int) {
              if (k == nullptr) k = other;
            });
            done[s][0] = k != nullptr && fc_tpl2::eatEdge(k, h, nullptr, 0, 0.0, nullptr, 1, 1, 1, 1);
            DE* at = m.facet->faces->children()->first;
            for (int i = 0; i < 37 * round + 53 * e + 5; ++i) at = at->nextSibling;
            done[s][1] = fc_tpl2::flipEdge(1, FLIP_NORMALS_ONLY, static_cast<Face<R3>*>(at), e, 0, nullptr, nullptr);
          }
          ASSERT_EQ(done[0][0], done[1][0]);
          ASSERT_EQ(done[0][1], done[1][1]);
          edits += done[0][0] + done[0][1];
        }
      }
      memory.forget(kept.facet->faces->children());
    }
    EXPECT_GT(edits, 20);
    EXPECT_GT(laterFlips, 10);
    EXPECT_LT(2 * keptWork, plainWork);
    EXPECT_FALSE(hasRefusalKept(*kept.facet));
    EXPECT_FALSE(hasSwapDone(*kept.facet));
    EXPECT_TRUE(consistency::isConsistent(*kept.facet));
  }
}

TEST(EdgeFlips, BadCallsAreInternalErrors) {
  ScopedLog log;
  fixtures::SurfaceMesh m = kite();
  const consistency::Snapshot before(*m.facet);
  EXPECT_THROW(fc_tpl2::flipEdge(1, FLIP_APEX_ANGLE, nullptr, 0, 0, nullptr, nullptr), int);
  EXPECT_THROW(fc_tpl2::flipEdge(1, FLIP_APEX_ANGLE, m.faces[0], 3, 0, nullptr, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_tpl2.151003642 code-blue"));
  Node<R3>* q[4] = {m.nodes[1], m.nodes[2], nullptr, m.nodes[3]};
  EXPECT_THROW(fc_tpl2::flipCriterion(FLIP_APEX_ANGLE, q, nullptr, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_tpl2.151003742 code-blue"));
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));
}

}  // namespace

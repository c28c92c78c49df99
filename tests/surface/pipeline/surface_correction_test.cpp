// The input corrections and checks of the meshing request: degenerate
// border edges collapsed by the survivor rule, unused nodes removed, nodes
// where two sheets meet and edges where the surface folds flat found; an
// inside-out surface turned over.

#include "surface/pipeline/surface_correction.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom_measure.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/shape_fixtures.h"
#include "surface/topology/node_frames.h"

namespace {

using fixtures::surfaceFrom;

// A fan of three triangles around node 0 on the plane, its rim open; node 4
// sits at `at` beside node 1, joined to it by the open edge (1, 4) of the
// extra triangle (1, 4, 2).
fixtures::SurfaceMesh fanWithShortRimEdge(R3 at) {
  return surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, at},
                     {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}});
}

TEST(CorrectSurface, CollapsesCoincidentBorderEdgesByPass) {
  struct Case {
    const char* what;
    R3 at;
    int mode;
    int removed;
  };
  const double tiny = 1e-10;  // within the point tolerance of 5e-9
  const Case cases[] = {
      {"equal points, mode 0", {1, 0, 0}, 0, 1},
      {"equal points, mode 1 counts its last pass", {1, 0, 0}, 1, 0},
      {"within the tolerance, mode 0", {1 + tiny, 0, 0}, 0, 0},
      {"within the tolerance, mode 1", {1 + tiny, 0, 0}, 1, 1},
      {"apart", {1.1, 0, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SurfaceMesh m = fanWithShortRimEdge(c.at);
    EXPECT_EQ(fc_mesh::correctSurface(*m.facet, c.mode), c.removed);
    EXPECT_TRUE(consistency::isConsistent(*m.facet));
  }
  fixtures::SurfaceMesh m = fanWithShortRimEdge({1, 0, 0});
  EXPECT_THROW(fc_mesh::correctSurface(*m.facet, 2), int);
}

TEST(CorrectSurface, SurvivorByTheFacesAtTheEnds) {
  // The edge runs from node 1 (two faces) to node 4 (one face): node 1 goes
  // and node 4 stays where it is (t = 1).
  fixtures::SurfaceMesh m = fanWithShortRimEdge({1, 1e-10, 0});
  Node<R3>* const kept = m.nodes[4];
  ASSERT_EQ(fc_mesh::correctSurface(*m.facet, 1), 1);
  EXPECT_EQ(m.facet->nodes->childCount(), 4u);
  EXPECT_EQ(m.facet->faces->childCount(), 2u);
  EXPECT_EQ(m.faces[0]->cornerNode(1), kept);
  EXPECT_EQ(kept->point.y, 1e-10);

  // As many faces at both ends (nodes 0 and 1, two each): node 0 survives
  // at the middle.
  fixtures::SurfaceMesh even = surfaceFrom({{0, 0, 0}, {2e-9, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}},
                                           {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}});
  ASSERT_EQ(fc_mesh::correctSurface(*even.facet, 1), 1);
  EXPECT_EQ(even.facet->faces->childCount(), 2u);
  EXPECT_EQ(even.nodes[0]->point.x, 1e-9);
  EXPECT_EQ(even.faces[2]->cornerNode(0), even.nodes[0]);
  EXPECT_TRUE(consistency::isConsistent(*even.facet));
}

TEST(RemoveUnusedNodes, OnlyNodesWithoutFaces) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  fixtures::addNode(*m.facet->nodes, R3{5, 5, 5}, 2);
  fixtures::addNode(*m.facet->nodes, R3{6, 5, 5}, 2);
  EXPECT_EQ(fc_mesh::removeUnusedNodes(*m.facet), 2u);
  EXPECT_EQ(m.facet->nodes->childCount(), 4u);
  EXPECT_EQ(fc_mesh::removeUnusedNodes(*m.facet), 0u);
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
}

// The twelve outward triangles of a cube whose corner i lies at
// (i & 1, (i >> 1) & 1, (i >> 2) & 1).
const std::vector<std::array<int, 3>> kCubeTriangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                                        {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                                        {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};

// Two closed unit cubes meeting at one corner node.
fixtures::SurfaceMesh cubesSharingACorner() {
  std::vector<R3> points;
  for (int i = 0; i < 8; ++i) points.push_back(R3{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  for (int i = 1; i < 8; ++i) points.push_back(R3{1.0 + (i & 1), 1.0 + ((i >> 1) & 1), 1.0 + ((i >> 2) & 1)});
  const std::vector<std::array<int, 3>>& cube = kCubeTriangles;
  std::vector<std::array<int, 3>> triangles = cube;
  // The second cube's corner 0 is the first cube's node 7.
  const auto second = [](int i) { return i == 0 ? 7 : 7 + i; };
  for (const auto& t : cube) triangles.push_back({second(t[0]), second(t[1]), second(t[2])});
  return surfaceFrom(points, triangles);
}

TEST(NonManifoldNodes, SheetsMeetingAtANode) {
  EXPECT_EQ(fc_mesh::countNonManifoldNodes(*cubesSharingACorner().facet), 1u);
  EXPECT_EQ(fc_mesh::countNonManifoldNodes(*fixtures::cubeSurface().facet), 0u);
  EXPECT_EQ(fc_mesh::countNonManifoldNodes(*fixtures::icosphere(1.0, 1).facet), 0u);
  EXPECT_EQ(fc_mesh::countNonManifoldNodes(*fixtures::openSquare().facet), 0u);  // an open rim is a fan
  EXPECT_EQ(fc_mesh::countNonManifoldNodes(*fanWithShortRimEdge({1, 0, 0.5}).facet), 0u);
  // Two open triangles touching at a corner (a bow tie).
  fixtures::SurfaceMesh bowTie = surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                                             {{0, 1, 2}, {0, 3, 4}});
  EXPECT_EQ(fc_mesh::countNonManifoldNodes(*bowTie.facet), 1u);
  Facet<R3> empty;
  EXPECT_EQ(fc_mesh::countNonManifoldNodes(empty), 0u);
}

// A flat tetrahedron of the given height over the unit right triangle: its
// three base edges are folds whose far corners are the height and about 3.3
// times it away from the other triangle's plane; its roof edges are not.
fixtures::SurfaceMesh flatTetrahedron(double height) {
  return surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, height}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
}

TEST(FlatFolds, TrianglesFoldedBackOntoEachOtherWithinTheGap) {
  struct Row {
    const char* what;
    fixtures::SurfaceMesh (*shape)();
    double gap;
    std::uint64_t folds;
  };
  const Row rows[] = {
      {"flat tetrahedron 1e-5 high", [] { return flatTetrahedron(1e-5); }, 5e-5, 3},
      {"only its far corner within the gap", [] { return flatTetrahedron(1e-5); }, 2e-5, 0},
      {"flat tetrahedron 1e-4 high", [] { return flatTetrahedron(1e-4); }, 5e-5, 0},
      {"two triangles back to back", [] { return surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}); },
       0.0, 3},
      {"slivers along a sharp edge (open 60 degrees)",
       [] {
         return surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0.5, 1e-6, 0}, {0.5, 0.5e-6, 0.8660254e-6}}, {{0, 1, 2}, {1, 0, 3}});
       },
       5e-5, 0},
      {"cube", [] { return fixtures::cubeSurface(); }, 1.0, 0},
      {"flat grid (coplanar neighbours)", [] { return fixtures::flatGrid(2, 2); }, 1.0, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(fc_mesh::countFlatFolds(*r.shape().facet, r.gap, fc_tripole::kFlatCurvature), r.folds) << r.what;
}

// A tetrahedron over the right triangle with legs base, apex 1 above its
// right corner: a needle whose tip holds a solid angle of about base^2 / 2.
fixtures::SurfaceMesh needle(double base) {
  return surfaceFrom({{0, 0, 0}, {base, 0, 0}, {0, base, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
}

// The unit cube with its corner (1, 1, 1) pushed in to (0.2, 0.2, 0.2): a
// pit whose inside solid angle is about 9.78, more than a half space.
fixtures::SurfaceMesh dentedCube() {
  std::vector<R3> points;
  for (int i = 0; i < 8; ++i) points.push_back(R3{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  points[7] = R3{0.2, 0.2, 0.2};
  return surfaceFrom(points, kCubeTriangles);
}

TEST(SharpPoints, NodesWhoseInsideSolidAngleIsBelowTheBound) {
  constexpr double pi = 3.141592653589793;
  struct Row {
    const char* what;
    fixtures::SurfaceMesh (*shape)();
    double solidAngle;
    std::uint64_t points;
  };
  const Row rows[] = {
      {"cube corners, just above their pi/2", [] { return fixtures::cubeSurface(); }, pi / 2 + 1e-9, 8},
      {"cube corners, just below", [] { return fixtures::cubeSurface(); }, pi / 2 - 1e-9, 0},
      {"needle tip of 5e-7, bound 6e-7", [] { return needle(1e-3); }, 6e-7, 1},
      {"needle tip of 5e-7, bound 4e-7", [] { return needle(1e-3); }, 4e-7, 0},
      // Only the seven other corners count.
      {"pit in a cube, bound 2 pi", [] { return dentedCube(); }, 2 * pi, 7},
  };
  for (const Row& r : rows) EXPECT_EQ(fc_mesh::countSharpPoints(*r.shape().facet, r.solidAngle), r.points) << r.what;
}

}  // namespace

// Every face turned over: the enclosed volume changes sign, each edge word
// stays with the edge between the same two nodes, the quads keep their
// partners, and the links stay consistent; twice gives the faces back.
TEST(TurnAllFacesOver, KeepsNodesEdgeMarksAndQuads) {
  fixtures::SurfaceMesh box = fixtures::box(R3{2, 1, 1}, 2, 1, 1, true);
  Facet<R3>& facet = *box.facet;
  int quads = 0;
  for (Face<R3>* f : box.faces)
    for (int i = 0; i < 3 && quads < 4; ++i)
      if (f->quadEdge < 0 && !f->edgeHasMark(i, MARK_RIDGE) && f->joinQuad(i, nullptr, 0, 0)) ++quads;
  ASSERT_EQ(quads, 4);
  struct Before {
    Node<R3>* corners[3];
    std::uint64_t marks[3];
    Face<R3>* partner;
  };
  std::vector<Before> before;
  for (const Face<R3>* f : box.faces)
    before.push_back({{f->cornerNode(0), f->cornerNode(1), f->cornerNode(2)},
                      {f->edgeMarks[0], f->edgeMarks[1], f->edgeMarks[2]},
                      f->quadPartner()});
  const double volume6 = fc_geom::facetVolume6(facet);
  const std::size_t nodes = facet.nodes->childCount();

  fc_mesh::turnAllFacesOver(facet);
  EXPECT_TRUE(consistency::isConsistent(facet));
  EXPECT_DOUBLE_EQ(fc_geom::facetVolume6(facet), -volume6);
  EXPECT_EQ(facet.nodes->childCount(), nodes);
  for (std::size_t k = 0; k < box.faces.size(); ++k) {
    SCOPED_TRACE(k);
    const Face<R3>* f = box.faces[k];
    const Before& b = before[k];
    EXPECT_EQ(f->cornerNode(0), b.corners[0]);
    EXPECT_EQ(f->cornerNode(1), b.corners[2]);
    EXPECT_EQ(f->cornerNode(2), b.corners[1]);
    EXPECT_EQ(f->quadPartner(), b.partner);
    for (int i = 0; i < 3; ++i) {
      // Old edge i joins corners i and i + 1; so does the new edge between them.
      const int e = f->findCorner(b.corners[(i + 1) % 3]);
      EXPECT_EQ(f->cornerNode((e + 1) % 3), b.corners[i]);
      EXPECT_EQ(f->edgeMarks[e], b.marks[i]);
    }
  }

  fc_mesh::turnAllFacesOver(facet);
  EXPECT_TRUE(consistency::isConsistent(facet));
  for (std::size_t k = 0; k < box.faces.size(); ++k) {
    const Face<R3>* f = box.faces[k];
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f->cornerNode(i), before[k].corners[i]);
      EXPECT_EQ(f->edgeMarks[i], before[k].marks[i]);
    }
    EXPECT_EQ(f->quadPartner(), before[k].partner);
  }
}

// Optimisation smoothing: the barrier and shape measures, the node objective
// against its definition over the elements, regular meshes left in place, a displaced node walked back over the surface with its
// atom, the nodes that never move, the cold mark with its two state bits,
// a node without an atom, moves refused where they would squeeze a triangle,
// fold a quad too far or leave it not convex, and the interrupt check after
// every relaxed node.

#include "surface/pipeline/smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/mark_bits.h"
#include "core/quad.h"
#include "core/ring.h"
#include "geometry/element_measure.h"
#include "support/atom_fixtures.h"
#include "support/consistency.h"
#include "support/mesh_report.h"
#include "support/frame_fixtures.h"
#include "support/node_atoms.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/facet_clone.h"
#include "surface/pipeline/quad_joining.h"

namespace {

using namespace fc_smooth2;

std::unique_ptr<Facet<R3>> withAtoms(fixtures::SurfaceMesh& m, float size) {
  fixtures::setNodeNormalFrames(m, size);
  std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(m.facet.get());
  fixtures::bindNodesToTwinAtoms(m);
  return clone;
}

double distance(const R3& a, const R3& b) { return fc_math::length(fc_math::sub(a, b)); }

// nodeFan(6, 0): six equilateral triangles of side 1 around node 0; with
// the centre displaced before the clone is made, the atoms sit where the
// nodes do.
struct Fan {
  explicit Fan(const R3& centre = {0, 0, 0}) {
    m.nodes[0]->point = centre;
    clone = withAtoms(m, 1.0f);
  }
  fixtures::SurfaceMesh m = fixtures::nodeFan(6, 0.0);
  std::unique_ptr<Facet<R3>> clone;
};

TEST(Barrier, PositiveEqualToEAtZeroAndNearXForLargeX) {
  EXPECT_DOUBLE_EQ(barrier(0.01, 0.0), 0.01);
  EXPECT_NEAR(barrier(0.01, 5.0), 5.0, 1e-4);
  EXPECT_GT(barrier(0.01, -1e6), 0.0);
  EXPECT_LT(barrier(0.01, -1e6), 1e-9);
  // The shape measures are 1 (less the barrier's lift) for an equilateral
  // triangle and a square corner.
  const double equilateral[3] = {1, 1, 1};
  EXPECT_NEAR(inverseShapeQuality(equilateral, 3, std::sqrt(3.0) / 2), 1.0, 1e-4);
  const double square[2] = {1, 1};
  EXPECT_NEAR(inverseShapeQuality(square, 2, 1.0), 1.0, 1e-4);
  EXPECT_GT(inverseShapeQuality(square, 2, -1.0), 100.0);  // an inverted corner
}

// The node objective by its definition: over the node's elements (a quad
// once), each element's objective weighted by the smallest dihedral angle at
// the node's face, all at the test point.
double objectiveByDefinition(Node<R3>* node, const R3& at, const R3* refNormal) {
  const double pi = 3.141592653589793;
  const double size = node->frame.size > 0.0f ? node->frame.size : -1.0;
  double sum = 0.0;
  int count = 0;
  fc_ring::forEachFace(node, [&](Face<R3>* face, int corner) {
    SmoothElement element;
    if (face->quadEdge < 0) {
      for (int i = 0; i < 3; ++i) element.nodes[i] = face->cornerNode(i);
      element.nodeCorner = corner;
    } else {
      if (quad::isDiagonalNode(face, node) && quad::leadFace(face) != face) return;
      element.count = 4;
      for (int i = 0; i < 4; ++i) {
        element.nodes[i] = quad::pairedNode(face, i);
        if (element.nodes[i] == node) element.nodeCorner = i;
      }
    }
    for (int i = 0; i < element.count; ++i) element.points[i] = element.nodes[i] == node ? at : element.nodes[i]->point;
    const double g = fc_mesh_measure::minFaceDihedralAngle(face, corner, &at);
    const double c = 1.0 / barrier(0.01, 2.0 * ((pi - std::fabs(pi - g)) / pi - 0.5));
    sum += elementObjective(element, size, refNormal) * (c + 4.0) * 0.2;
    ++count;
  });
  return sum / count;
}

TEST(NodeObjective, TheMeanOfTheWeightedElementObjectives) {
  // A coarse sphere of quads and lone triangles (every third quad split
  // again), its corners' normals turning enough for the curvature factors;
  // each node tried off its place, with and without a reference normal.
  fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 2);
  const QuadShapeLimits loose{-1.0, -1.0, -1.0, 0, 0};
  ASSERT_GT(fc_mesh_cleanup::doQuadsJoiningTris_MetrixBased(*m.facet, nullptr, nullptr, MARK_QUAD, &loose), 0);
  int quads = 0;
  for (Face<R3>* f : m.faces)
    if (quad::leadFace(f) == f && ++quads % 3 == 0) f->splitQuad();
  std::unique_ptr<Facet<R3>> clone = withAtoms(m, 0.3f);
  for (Node<R3>* n : m.nodes) {
    const R3 at = fc_math::add(n->point, R3{0.02, -0.01, 0.015});
    R3 normal;
    ASSERT_TRUE(n->atom->frame.getNormal(normal));
    for (const R3* ref : {static_cast<const R3*>(nullptr), static_cast<const R3*>(&normal)}) {
      double got = 0.0;
      ASSERT_TRUE(nodeObjective(n, &at, ref, got));
      const double want = objectiveByDefinition(n, at, ref);
      EXPECT_NEAR(got, want, 1e-12 * want) << n->id;
    }
  }
}

TEST(SmoothNodes, RegularMeshesStayWhereTheyAre) {
  Fan fan;
  std::vector<R3> built;
  for (const Node<R3>* n : fan.m.nodes) built.push_back(n->point);
  EXPECT_FALSE(relaxNode(fan.m.nodes[0], RelaxParameters{}));
  EXPECT_EQ(smoothNodes(*fan.m.facet, 6), 0);
  for (std::size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(fan.m.nodes[i]->point, built[i]) << i;
    EXPECT_TRUE(fan.m.nodes[i]->hasMark(MARK_SMOOTH_COLD)) << i;
  }

  // Unit squares joined as quads: the centre of four stays too.
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  const QuadShapeLimits loose{0.0, -1.0, -1.0, 2, 0};
  ASSERT_EQ(fc_mesh_cleanup::doQuadsJoiningTris_MetrixBased(*grid.facet, nullptr, nullptr, MARK_QUAD, &loose), 4);
  std::unique_ptr<Facet<R3>> clone = withAtoms(grid, 1.0f);
  EXPECT_FALSE(relaxNode(grid.nodes[4], RelaxParameters{}));
}

TEST(SmoothNodes, ADisplacedNodeWalksBackWithItsAtom) {
  const R3 start{0.25, 0.1, 0};
  Fan fan(start);
  Node<R3>* centre = fan.m.nodes[0];
  double before = 0, atCentre = 0;
  ASSERT_TRUE(nodeObjective(centre, nullptr, nullptr, before));
  const R3 origin{0, 0, 0};
  ASSERT_TRUE(nodeObjective(centre, &origin, nullptr, atCentre));
  EXPECT_LT(atCentre, before);

  ASSERT_TRUE(relaxNode(centre, RelaxParameters{}));
  EXPECT_LT(distance(centre->point, origin), distance(start, origin));
  const int moves = smoothNodes(*fan.m.facet, 6);
  EXPECT_GT(moves, 0);
  EXPECT_LT(distance(centre->point, origin), 0.02);
  EXPECT_EQ(centre->point.z, 0.0);
  EXPECT_LT(distance(centre->atom->position.point, centre->point), 1e-12);
  EXPECT_TRUE(consistency::isConsistent(*fan.m.facet));
}

TEST(SmoothNodes, RequiredAndRidgeNodesKeepTheirPlacesAndMarks) {
  for (const std::uint64_t bit : {MARK_REQUIRED, MARK_RIDGE}) {
    Fan fan(R3{0.25, 0.1, 0});
    Node<R3>* centre = fan.m.nodes[0];
    centre->mark |= bit;
    const R3 at = centre->point;
    smoothNodes(*fan.m.facet, 6);
    EXPECT_EQ(centre->point, at);
    EXPECT_FALSE(centre->hasMark(MARK_SMOOTH_COLD));
    freezeAllNodes(*fan.m.facet);
    EXPECT_FALSE(centre->hasMark(MARK_SMOOTH_COLD));
    EXPECT_TRUE(fan.m.nodes[1]->hasMark(MARK_SMOOTH_COLD));
    centre->mark |= MARK_SMOOTH_COLD;
    thawAllNodes(*fan.m.facet);
    EXPECT_TRUE(centre->hasMark(MARK_SMOOTH_COLD));
    EXPECT_FALSE(fan.m.nodes[1]->hasMark(MARK_SMOOTH_COLD));
  }
}

TEST(SmoothNodes, ColdNodesWaitUntilTheyOrTheirRingChange) {
  Fan fan(R3{0.25, 0.1, 0});
  Node<R3>* centre = fan.m.nodes[0];
  const R3 start = centre->point;
  freezeAllNodes(*fan.m.facet);
  EXPECT_EQ(smoothNodes(*fan.m.facet, 6), 0);
  EXPECT_EQ(centre->point, start);
  // The cold mark alone, without its state bits, does not hold a node.
  centre->state &= ~0x40;
  EXPECT_GT(smoothNodes(*fan.m.facet, 1), 0);
  EXPECT_NE(centre->point, start);

  // A quad joined at the node clears the bit (a kind-4 notice) as well.
  Fan again(R3{0.25, 0.1, 0});
  freezeAllNodes(*again.m.facet);
  ASSERT_TRUE(again.m.faces[0]->joinQuad(2, nullptr, 0, 0));  // faces 0 and 1 across 0-2
  EXPECT_GT(smoothNodes(*again.m.facet, 1), 0);
  EXPECT_FALSE(again.m.nodes[0]->hasMark(MARK_SMOOTH_COLD));
}

TEST(SmoothNodes, ANodeWithoutAnAtomStaysAndTurnsCold) {
  fixtures::SurfaceMesh m = fixtures::nodeFan(6, 0.0);
  m.nodes[0]->point = R3{0.25, 0.1, 0};
  const R3 start = m.nodes[0]->point;
  EXPECT_FALSE(relaxNode(m.nodes[0], RelaxParameters{}));
  EXPECT_EQ(smoothNodes(*m.facet, 6), 0);
  EXPECT_EQ(m.nodes[0]->point, start);
  EXPECT_TRUE(m.nodes[0]->hasMark(MARK_SMOOTH_COLD));
  EXPECT_EQ(m.nodes[0]->state & 0x41, 0x41);
  // The objective still forms: a corner without an atom only lacks the
  // curvature rescaling.
  double value = 0;
  EXPECT_TRUE(nodeObjective(m.nodes[0], nullptr, nullptr, value));
  EXPECT_TRUE(std::isfinite(value));
}

TEST(SmoothNodes, AnInvertedElementCostsMuchButFinitely) {
  Fan fan;
  const R3 normal{0, 0, 1};
  const R3 outside{1.4, 0.1, 0};  // beyond the rim: faces turn over
  double inverted = 0, regular = 0;
  ASSERT_TRUE(nodeObjective(fan.m.nodes[0], &outside, &normal, inverted));
  ASSERT_TRUE(nodeObjective(fan.m.nodes[0], nullptr, &normal, regular));
  EXPECT_TRUE(std::isfinite(inverted));
  EXPECT_GT(inverted, 100 * regular);
}

// The L-block's sides joined into quads by the fold limit of
// ridge_angle_for_quad, then smoothed: its nodes walk around the block's
// edges (no feature lines), and the objective alone would bend quads over
// them by 56 degrees. No quad may fold past the limit the joins kept.
TEST(SmoothNodes, NoQuadFoldsPastTheJoinsLimit) {
  for (const double limit : {50.0, 30.0}) {
    SCOPED_TRACE(limit);
    ScopedDoubleKey key("ridge_angle_for_quad", limit);
    fixtures::SurfaceMesh m = fixtures::lBlock();
    const QuadShapeLimits joins{std::cos(limit * 3.141592653589793 / 180.0), -1.0, -1.0, 2, 0};
    ASSERT_GT(fc_mesh_cleanup::doQuadsJoiningTris_MetrixBased(*m.facet, nullptr, nullptr, MARK_QUAD, &joins), 0);
    std::unique_ptr<Facet<R3>> clone = withAtoms(m, 0.2f);
    EXPECT_GT(smoothNodes(*m.facet, 6), 0);
    const mesh_report::MeshReport r = mesh_report::report(*m.facet, 0.2);
    EXPECT_GT(r.quads, 0u);
    EXPECT_LE(r.quadMaxFold, limit);
  }
}

// A bumpy fan of six triangles round a node at (1.6, 1.5, 0), its rim
// nodes up to 0.15 above and below, the first two triangles joined into a
// quad whose far corner, across the diagonal from the node, opens to 138
// degrees. The node's frame faces up and its atom walks on the plane
// z = 0. The objective of a quad leaves out the corner opposite the node,
// so the moves that relieve the bent triangles would pull the node on
// until that corner turns back. No move may leave the quad not convex.
TEST(SmoothNodes, NoQuadIsLeftNotConvex) {
  const std::vector<R3> points = {{1.6, 1.5, 0},      {2.2, 1.52, -0.03}, {1.72, 1.69, 0.14}, {1.16, 2.09, -0.12},
                                  {0.97, 1.7, -0.15}, {1.52, 1.23, -0.09}, {2.08, 1.17, -0.09}};
  fixtures::SurfaceMesh m =
      fixtures::surfaceFrom(points, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}});
  ASSERT_TRUE(m.faces[0]->joinQuad(2, nullptr, 0, 0));
  ASSERT_EQ(mesh_report::report(*m.facet, 0.78).nonConvexQuads, 0u);
  const R3 up{0, 0, 1};
  fixtures::SurfaceMesh plane = fixtures::flatGrid(3, 3);
  fixtures::setSurfaceFrames(plane, up, R3{1, 0, 0}, 0.78f);
  const tripole<R3> frame = fixtures::surfaceFrame(up, R3{1, 0, 0}, 0.78f);
  m.nodes[0]->setTripole(frame);
  // Inside grid cell (1, 1), in its lower triangle.
  fixtures::placeAtom(plane.faces[8], LOCATION_IN_FACE, 0, points[0], frame)->bindNode(m.nodes[0]);

  EXPECT_GT(smoothNodes(*m.facet, 6), 0);
  const mesh_report::MeshReport r = mesh_report::report(*m.facet, 0.78);
  EXPECT_EQ(r.nonConvexQuads, 0u) << r.quadMinJacobian;
}

// A thin box (1 x 1 x 0.02) whose side strips hold triangles with corners of
// 11.3 degrees (10 x 10 cells) or 5.7 (5 x 5): moving the nodes at its edges
// would squeeze them further. No move leaves a triangle with a corner below
// 10 degrees, nor makes one that had such a corner worse.
TEST(SmoothNodes, NoTriangleIsSqueezedBelowTheFloor) {
  for (const int cells : {10, 5}) {
    SCOPED_TRACE(cells);
    fixtures::SurfaceMesh m = fixtures::box(R3{1, 1, 0.02}, cells, cells, 1, false);
    std::unique_ptr<Facet<R3>> clone = withAtoms(m, 0.05f);
    const double before = mesh_report::report(*m.facet, 0.05).minAngle;
    EXPECT_GT(smoothNodes(*m.facet, 6), 0);
    EXPECT_GE(mesh_report::report(*m.facet, 0.05).minAngle, std::min(before, 10.0) - 1e-9);
  }
}

// The interrupt hook: counts its calls and answers 1 at call `at`.
int checks = 0, interruptAt = 0;
int countingInterrupt() { return ++checks == interruptAt ? 1 : 0; }

TEST(SmoothNodes, TheInterruptIsAskedAfterEveryRelaxedNodeAndStopsThePass) {
  ScopedRunControl control;
  control.hooks.isInterrupted = &countingInterrupt;
  control.apply();
  fixtures::SurfaceMesh grid = fixtures::flatGrid(4, 4);
  for (int i : {6, 8, 12, 16, 18}) grid.nodes[i]->point.x += 0.2;
  std::unique_ptr<Facet<R3>> clone = withAtoms(grid, 1.0f);
  // One pass over the 25 nodes: every one is relaxed once, and asked after.
  checks = 0;
  interruptAt = 0;
  const int moves = smoothNodes(*grid.facet, 1);
  EXPECT_EQ(checks, 25);
  EXPECT_GT(moves, 0);
  // Interrupted at the third node: the moves so far.
  fixtures::SurfaceMesh again = fixtures::flatGrid(4, 4);
  for (int i : {0, 1, 2}) again.nodes[i]->point.y += 0.2;
  std::unique_ptr<Facet<R3>> againClone = withAtoms(again, 1.0f);
  checks = 0;
  interruptAt = 3;
  EXPECT_LE(smoothNodes(*again.facet, 6), 3);
  EXPECT_EQ(checks, 3);
}

}  // namespace

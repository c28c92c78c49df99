// Node frames by marks: curvature frames on planes, cylinders and patches,
// ridge and required-edge frames from their sectors, ridge ends, volume
// directions, and the stage's progress, interrupt and stray nodes.

#include "surface/topology/node_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_search2.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/parametric_seam.h"

namespace {

constexpr double kPi = 3.141592653589793;

bool near(const R3& a, const R3& b, double tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

Node<R3>* nodeAt(const fixtures::SurfaceMesh& m, const R3& p) {
  for (Node<R3>* n : m.nodes)
    if (near(n->point, p, 1e-12)) return n;
  throw std::runtime_error("no node there");
}

int countTag(const ScopedLog& log, const std::string& tag) {
  const std::vector<std::string> lines = log.lines();
  const std::string wanted = "error " + tag + " code-blue";
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(wanted) != std::string::npos; }));
}

// chords_per_circle for one test; the default comes back afterwards.
class ChordsPerCircle {
 public:
  explicit ChordsPerCircle(int n) { fc_sys::sysEnv().configuration.setInt(1, "chords_per_circle", n, true); }
  ~ChordsPerCircle() { fc_sys::sysEnv().configuration.resetToDefault("chords_per_circle"); }
};

// The volume directions of a frame as vectors.
std::vector<R3> volumeDirections(const tripole<R3>& f) {
  std::vector<R3> out;
  for (int i = 0; i < f.volumeDirectionCount(); ++i) out.push_back(f.volumeDirection(i));
  return out;
}

TEST(CurvatureTripole, PlaneCylinderAndTheWeightCap) {
  // A flat fan: no curvatures, weight 0, but a full frame about +z.
  fixtures::SurfaceMesh plane = fixtures::nodeFan(8, 0.0);
  Node<R3>& centre = *plane.nodes[0];
  centre.frame.size = 0.75f;
  fc_tripole::defineNodeTripole(centre, 1.0);
  EXPECT_EQ(centre.frame.type, TRIPOLE_SURFACE);
  EXPECT_EQ(centre.frame.flags, TRIPOLE_NORMAL_SET | TRIPOLE_FULL_FRAME);
  EXPECT_EQ(centre.frame.weight, 0.0);
  EXPECT_EQ(centre.frame.size, 0.75f);  // sizes are kept
  EXPECT_TRUE(near(centre.frame.axes[0], R3{0, 0, 1}, 1e-12));

  // A cylinder of radius 2: curvature 1/2 across, 0 along; weight 1/r.
  const int around = 48, along = 16;
  fixtures::SurfaceMesh cylinder = fixtures::cylinder(2.0, 4.0, around, along);
  struct Case {
    double h, weight;
  };
  for (const Case& c : {Case{1.0, 0.5}, Case{10.0, 0.1}}) {  // 1 / h caps the weight
    for (int i : {0, 7, 30}) {
      Node<R3>& node = *cylinder.nodes[along / 2 * around + i];
      fc_tripole::defineCurvatureTripole(node, c.h);
      SCOPED_TRACE("h " + std::to_string(c.h) + " node " + std::to_string(i));
      double k1 = 0, k2 = 0;
      ASSERT_TRUE(node.frame.principalCurvatures(k1, k2));
      EXPECT_NEAR(std::fabs(k1), 0.5, 0.05);
      EXPECT_NEAR(k2, 0.0, 0.05);
      EXPECT_NEAR(node.frame.weight, c.weight, c.weight * 0.1);
      EXPECT_LE(node.frame.weight, 1.0 / c.h);
      const double a = 2 * kPi * i / around;
      EXPECT_GT(std::fabs(fc_math::dot(node.frame.axes[1], R3{-std::sin(a), std::cos(a), 0})), 0.99);
    }
  }
}

// A patch answering for every node: a fixed direction and curvature pair, or
// nothing.
bool patchAnswers(Node<R3>*, R3& direction, double& k1, double& k2) {
  direction = R3{1, 0, 0};
  k1 = 0.5;
  k2 = 0.1;
  return true;
}
bool patchFails(Node<R3>*, R3&, double&, double&) { return false; }

TEST(CurvatureTripole, ParametricPatchFirstTheMeshWhenItFails) {
  const fc_parsurface_seam::Hooks saved = fc_parsurface_seam::hooks;
  fixtures::SurfaceMesh plane = fixtures::nodeFan(8, 0.0);
  Node<R3>& centre = *plane.nodes[0];
  centre.paramPos.patch = 1;

  fc_parsurface_seam::hooks.principalCurvatureDirections = &patchAnswers;
  fc_tripole::defineCurvatureTripole(centre, 1.0);
  double k1 = 0, k2 = 0;
  ASSERT_TRUE(centre.frame.principalCurvatures(k1, k2));
  EXPECT_EQ(k1, 0.5);
  EXPECT_EQ(k2, 0.1);
  EXPECT_NEAR(centre.frame.weight, 0.4, 1e-15);
  EXPECT_EQ(centre.frame.axes[1], (R3{1, 0, 0}));

  // A patch that can't answer: the mesh estimate of the flat fan.
  fc_parsurface_seam::hooks.principalCurvatureDirections = &patchFails;
  fc_tripole::defineCurvatureTripole(centre, 1.0);
  EXPECT_FALSE(centre.frame.principalCurvatures(k1, k2));
  EXPECT_EQ(centre.frame.weight, 0.0);
  EXPECT_TRUE(centre.frame.flags & TRIPOLE_FULL_FRAME);
  fc_parsurface_seam::hooks = saved;
}

TEST(RidgeTripole, StraightRightAngleRidgeOfABox) {
  fixtures::SurfaceMesh box = fixtures::box(R3{2, 2, 2}, 4, 4, 4, true);
  // A node in the middle of the box edge along x at y = z = 0.
  Node<R3>& node = *nodeAt(box, R3{1, 0, 0});
  fc_tripole::defineNodeTripole(node, 0.5);
  const tripole<R3>& f = node.frame;
  EXPECT_EQ(f.type, TRIPOLE_RIDGE);
  EXPECT_TRUE(f.flags & TRIPOLE_LOCKED);
  EXPECT_TRUE(f.flags & TRIPOLE_FULL_FRAME);
  EXPECT_EQ(f.weight, 2.0);
  // One dividing direction per flat side: across the edge into each side.
  ASSERT_EQ(f.surfaceDirectionCount(), 2);
  EXPECT_TRUE(near(f.surfaceDirection(0), R3{0, 0, 1}, 1e-12) || near(f.surfaceDirection(0), R3{0, 1, 0}, 1e-12));
  EXPECT_TRUE(near(fc_math::add(f.surfaceDirection(0), f.surfaceDirection(1)), R3{0, 1, 1}, 1e-12));
  // Its axes are the box's; the inward ones lie in a side and are no volume
  // directions, the outward ones clear both sides.
  for (int a = 0; a < 3; ++a)
    EXPECT_NEAR(std::max({std::fabs(f.axes[a].x), std::fabs(f.axes[a].y), std::fabs(f.axes[a].z)}), 1.0, 1e-12);
  std::vector<R3> volume = volumeDirections(f);
  ASSERT_EQ(volume.size(), 2u);
  EXPECT_TRUE(near(fc_math::add(volume[0], volume[1]), R3{0, -1, -1}, 1e-12));
}

TEST(RidgeTripole, BoxCornerHasNoDividingDirectionsAndNoVolumeDirectionInAFace) {
  fixtures::SurfaceMesh box = fixtures::box(R3{1, 2, 3}, 2, 3, 4, true);
  for (const R3& corner : {R3{0, 0, 0}, R3{1, 2, 3}, R3{1, 0, 3}}) {
    Node<R3>& node = *nodeAt(box, corner);
    fc_tripole::defineNodeTripole(node, 1.0);
    const tripole<R3>& f = node.frame;
    EXPECT_EQ(f.type, TRIPOLE_RIDGE_CORNER);
    EXPECT_EQ(f.surfaceDirectionCount(), 0);  // three right-angle sectors
    // No volume direction lies in a face: every one keeps its distance from
    // every face corner at the node.
    const std::vector<R3> volume = volumeDirections(f);
    EXPECT_EQ(volume.size(), 3u);
    for (const R3& d : volume)
      for (Face<R3>* face : box.faces) {
        const int c = face->findCorner(&node);
        if (c < 0) continue;
        EXPECT_GE(fc_geom_measure::wedgeDistance(fc_math::add(node.point, d), node.point,
                                                 face->cornerPoint((c + 1) % 3), face->cornerPoint((c + 2) % 3)),
                  0.7071067811865476);
      }
  }
}

TEST(EdgeVolumeDirections, OnlyDirectionsClearOfTheFourHalfFaceCorners) {
  // The edge (0,0,0)-(2,0,0) between a face in the plane y = 0 (corner
  // (1,0,1)) and one in z = 0 (corner (1,1,0)); a frame along the box axes.
  tripole<R3> frame(TRIPOLE_RIDGE);
  frame.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  fc_tripole::defineEdgeVolumeDirections(frame, R3{0, 0, 0}, R3{1, 0, 1}, R3{2, 0, 0}, R3{1, 1, 0});
  // +z and +y run along the corners, the x directions lie in both planes.
  EXPECT_EQ(frame.volumeMask, 0b100010);
  // Between two coplanar faces only the normal is clear, both ways.
  tripole<R3> flat(TRIPOLE_RIDGE);
  flat.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  fc_tripole::defineEdgeVolumeDirections(flat, R3{0, 0, 0}, R3{1, 1, 0}, R3{2, 0, 0}, R3{1, -1, 0});
  EXPECT_EQ(flat.volumeMask, 0b11);
}

// A flat fan of 8 faces whose spoke to node 1 is a ridge edge: a ridge line
// ends at the centre.
fixtures::SurfaceMesh ridgeEnd(std::uint64_t nodeMark) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(8, 0.0);
  fan.faces[0]->setEdgeMark(0, MARK_RIDGE, true, true);
  fan.nodes[0]->setMark(nodeMark, true);
  return fan;
}

TEST(RidgeTripole, RidgeEndsFanOutByTheChordsPerCircle) {
  struct Case {
    std::uint64_t mark;
    int chords;
    int directions;
  };
  const Case cases[] = {
      {MARK_RIDGE, 8, 8},          // 7 dividing and the ridge edge's own
      {MARK_RIDGEPEAK, 8, 8},      //
      {MARK_RIDGECORNER, 8, 7},    // a corner: the dividing ones only
      {MARK_RIDGE, 2, 4},          // never fewer than the full turn's 3
      {MARK_RIDGE, 300, 255},      // capped: atom link counts are bytes
      {MARK_RIDGECORNER, 300, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("chords " + std::to_string(c.chords) + " mark " + std::to_string(c.mark));
    ChordsPerCircle chords(c.chords);
    fixtures::SurfaceMesh fan = ridgeEnd(c.mark);
    fc_tripole::defineNodeTripole(*fan.nodes[0], 1.0);
    const tripole<R3>& f = fan.nodes[0]->frame;
    ASSERT_EQ(f.surfaceDirectionCount(), c.directions);
    const bool withEdge = c.mark != MARK_RIDGECORNER;
    if (withEdge) {
      EXPECT_TRUE(near(f.surfaceDirection(0), R3{1, 0, 0}, 1e-12));
    }
    // The dividing directions go round the full turn at equal angles.
    const int dividing = c.directions - (withEdge ? 1 : 0);
    const R3 firstDividing = f.surfaceDirection(withEdge ? 1 : 0);
    EXPECT_NEAR(std::atan2(firstDividing.y, firstDividing.x), 2 * kPi / (dividing + 1), 1e-9);
    // Flat: both normal directions clear every face.
    EXPECT_EQ(f.volumeDirectionCount(), 2);
  }
}

TEST(RidgeTripole, AnOpenNodeTakesNoMinimumCounts) {
  // Rim node 1 of a flat fan lies on the border; its two faces span 135 degrees.
  fixtures::SurfaceMesh fan = fixtures::nodeFan(8, 0.0);
  Node<R3>& rim = *fan.nodes[1];
  rim.setMark(MARK_RIDGE, true);
  fc_tripole::defineNodeTripole(rim, 1.0);
  EXPECT_EQ(rim.frame.type, TRIPOLE_RIDGE);
  EXPECT_EQ(rim.frame.surfaceDirectionCount(), 0);

  // The same node as a ridge end of a closed fan would fan out: the centre.
  fixtures::SurfaceMesh closed = ridgeEnd(MARK_RIDGE);
  fc_tripole::defineNodeTripole(*closed.nodes[0], 1.0);
  EXPECT_GT(closed.nodes[0]->frame.surfaceDirectionCount(), 3);
}

TEST(RequiredEdgeTripole, TwoRequiredSpokesMakeALockedFeatureFrame) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(8, 0.0);
  fan.faces[0]->setEdgeMark(0, MARK_REQUIRED, true, true);  // spoke to node 1 (+x)
  fan.faces[4]->setEdgeMark(0, MARK_REQUIRED, true, true);  // spoke to node 5 (-x)
  Node<R3>& centre = *fan.nodes[0];
  centre.frame.size = 2.0f;
  fc_tripole::defineNodeTripole(centre, 0.25);
  const tripole<R3>& f = centre.frame;
  EXPECT_EQ(f.type, TRIPOLE_FEATURE);
  EXPECT_TRUE(f.flags & TRIPOLE_LOCKED);
  EXPECT_EQ(f.weight, 4.0);
  EXPECT_EQ(f.size, 2.0f);
  EXPECT_TRUE(near(f.normal(), R3{0, 0, 1}, 1e-12));
  // The cross lines up with the required line.
  EXPECT_NEAR(std::fabs(f.axes[1].x) + std::fabs(f.axes[1].y), 1.0, 1e-12);
  // Each half-disk sector is divided once: +y and -y.
  ASSERT_EQ(f.surfaceDirectionCount(), 2);
  EXPECT_TRUE(near(fc_math::add(f.surfaceDirection(0), f.surfaceDirection(1)), R3{}, 1e-12));
  EXPECT_NEAR(std::fabs(f.surfaceDirection(0).y), 1.0, 1e-12);
}

TEST(SectorTripole, EmptySectorsAndWrongTypes) {
  ScopedLog log;
  fixtures::SurfaceMesh fan = fixtures::nodeFan(8, 0.0);
  std::vector<NodeSector> sectors;
  ASSERT_EQ(fc_mesh_search2::collectNodeSectors(fan.nodes[0], MARK_RIDGE, sectors), 1u);
  tripole<R3> out;
  NodeSector empty;
  EXPECT_FALSE(fc_tripole::defineSectorTripole(*fan.nodes[0], empty, out, TRIPOLE_RIDGE, nullptr, -1, false));
  EXPECT_THROW(fc_tripole::defineSectorTripole(*fan.nodes[0], sectors[0], out, TRIPOLE_RIDGE_CORNER, nullptr, -1,
                                               false),
               int);
  EXPECT_EQ(countTag(log, "fc_tripole.11235853"), 1);
}

// Run-control doubles: the interrupt answers from the k-th poll on, and the
// reported fractions are kept.
int pollsBeforeInterrupt = 0;
int polls = 0;
std::vector<double> fractions;
int interruptAtPoll() { return ++polls >= pollsBeforeInterrupt ? 1 : 0; }
void keepFraction(double f) { fractions.push_back(f); }

TEST(DefineFacetNodesTripoles, InterruptAtNode150StopsBeforeNode200) {
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 3);  // 642 nodes
  ScopedRunControl control;
  control.hooks.isInterrupted = &interruptAtPoll;
  control.hooks.setStageFraction = &keepFraction;
  control.apply();
  polls = 0;
  pollsBeforeInterrupt = 3;  // polls come before nodes 0, 100 and 200
  fractions.clear();
  defineFacetNodesTripoles(*sphere.facet, 0.1);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(sphere.nodes[i]->frame.flags & TRIPOLE_FULL_FRAME) << i;
  for (std::size_t i = 200; i < sphere.nodes.size(); ++i) ASSERT_EQ(sphere.nodes[i]->frame.type, TRIPOLE_UNDEFINED) << i;
  EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.0, 100.0 / 642, 200.0 / 642}));

  // Uninterrupted: every node, with the fraction 1 at the end.
  polls = 0;
  pollsBeforeInterrupt = 1 << 30;
  fractions.clear();
  defineFacetNodesTripoles(*sphere.facet, 0.1);
  for (Node<R3>* n : sphere.nodes) ASSERT_TRUE(n->frame.flags & TRIPOLE_FULL_FRAME);
  EXPECT_EQ(fractions.size(), 9u);
  EXPECT_EQ(fractions.back(), 1.0);
}

TEST(DefineFacetNodesTripoles, ANodeWithoutFacesKeepsItsFrame) {
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 1);
  Node<R3>* stray = fixtures::addNode(*sphere.facet->nodes, R3{5, 5, 5}, 2);
  stray->frame.size = 0.5f;
  defineFacetNodesTripoles(*sphere.facet, 0.1);
  EXPECT_EQ(stray->frame.type, TRIPOLE_UNDEFINED);
  EXPECT_EQ(stray->frame.flags, 0);
  EXPECT_EQ(stray->frame.size, 0.5f);
  for (Node<R3>* n : sphere.nodes) EXPECT_TRUE(n->frame.flags & TRIPOLE_FULL_FRAME);
}

// Two triangles back to back: at each node the face normals cancel, the
// surface folding flat onto itself. No node gets a frame, the stage says how
// many, and nothing is thrown; a required edge at the node changes nothing.
TEST(DefineFacetNodesTripoles, NodesWhereTheSurfaceFoldsFlatAreCounted) {
  for (const bool required : {false, true}) {
    SCOPED_TRACE(required);
    fixtures::SurfaceMesh pillow = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
    if (required) pillow.faces[0]->setEdgeMark(0, MARK_REQUIRED, true, true);
    EXPECT_EQ(defineFacetNodesTripoles(*pillow.facet, 1.0), 3u);
    for (const Node<R3>* n : pillow.nodes) EXPECT_FALSE(n->frame.flags & TRIPOLE_FULL_FRAME);
  }
}

TEST(DefineFacetNodesTripoles, ANodeWithFacesButNoFrameFailsTheStage) {
  ScopedLog log;
  // A triangle on a line: no normal, no curvature estimate.
  Facet<R3> facet;
  Node<R3>* a = fixtures::addNode(*facet.nodes, R3{0, 0, 0}, 2);
  Node<R3>* b = fixtures::addNode(*facet.nodes, R3{1, 0, 0}, 2);
  Node<R3>* c = fixtures::addNode(*facet.nodes, R3{2, 0, 0}, 2);
  ASSERT_NE(facet.addFace(a, b, c), nullptr);
  EXPECT_THROW(defineFacetNodesTripoles(facet, 1.0), int);
  EXPECT_EQ(countTag(log, "fc_tripole.11234851"), 1);
  EXPECT_EQ(countTag(log, "fc_tripole.11234855"), 1);
  EXPECT_EQ(countTag(log, "fc_tripole.1100055"), 1);
}

}  // namespace

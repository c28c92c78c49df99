// The smoothed frame field: sweep counts, the neighbour list, spreading from
// ridges into flat sides, settling, locked sources, the interrupt, and the
// skipping of settled nodes against plain Gauss-Seidel sweeps.

#include "surface/topology/frame_smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/node_frames.h"

namespace {

// Every field, the explicit list by value, bit for bit.
bool sameFrame(const tripole<R3>& a, const tripole<R3>& b) {
  const bool lists = (a.explicitDirections == nullptr) == (b.explicitDirections == nullptr) &&
                     (a.explicitDirections == nullptr || *a.explicitDirections == *b.explicitDirections);
  return a.axes[0] == b.axes[0] && a.axes[1] == b.axes[1] && a.axes[2] == b.axes[2] && a.k1 == b.k1 &&
         a.k2 == b.k2 && a.weight == b.weight && a.aux == b.aux && a.flags == b.flags && a.size == b.size &&
         a.type == b.type && a.volumeMask == b.volumeMask && lists;
}

std::vector<tripole<R3>> framesOf(const fixtures::SurfaceMesh& m) {
  std::vector<tripole<R3>> frames;
  for (const Node<R3>* n : m.nodes) frames.push_back(n->frame);
  return frames;
}

// A full type-1 frame with the normal and a first tangent.
void setCross(Node<R3>& node, const R3& normal, const R3& tangent, double weight) {
  node.frame.reset(TRIPOLE_SURFACE, true);
  node.frame.setNormal(normal);
  node.frame.setFirstTangent(tangent, false);
  node.frame.weight = weight;
}

// A box whose node frames are defined (sides of 8 x 8 cells, ridges marked).
fixtures::SurfaceMesh framedBox() {
  fixtures::SurfaceMesh box = fixtures::box(R3{4, 4, 4}, 8, 8, 8, true);
  defineFacetNodesTripoles(*box.facet, 0.5);
  return box;
}

TEST(SmoothFacetNodeTripoles, SweepsGrowWithTheFaceCount) {
  struct Case {
    int faces, sweepsPerHalf;
  };
  for (const Case& c : {Case{11, 0}, Case{12, 1}}) {
    fixtures::SurfaceMesh fan = fixtures::nodeFan(c.faces, 0.5);
    fc_tripole::SweepCounts first, second;
    smoothFacetNodeTripoles(*fan.facet, &first, &second);
    EXPECT_EQ(first.sweeps, c.sweepsPerHalf) << c.faces;
    EXPECT_EQ(second.sweeps, c.sweepsPerHalf) << c.faces;
  }
}

TEST(SmoothNodeTripole, NeedsAFreeSurfaceFrameAndAFullNeighbour) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  const R3 up{0, 0, 1};
  Node<R3>& centre = *fan.nodes[0];
  setCross(centre, up, R3{1, 0, 0}, 0.0);
  for (int k = 1; k <= 6; ++k) {
    fan.nodes[k]->frame.reset(TRIPOLE_SURFACE, false);
    fan.nodes[k]->frame.setNormal(up);
    fan.nodes[k]->frame.weight = 1.0;
  }
  // Only normals around: nothing to average with, even though the centre is full.
  EXPECT_FALSE(fc_tripole::smoothNodeTripole(0, centre));
  EXPECT_EQ(centre.frame.axes[1], (R3{1, 0, 0}));

  const R3 turned{std::cos(0.3), std::sin(0.3), 0};
  fan.nodes[3]->frame.setFirstTangent(turned, false);
  EXPECT_TRUE(fc_tripole::smoothNodeTripole(0, centre));
  EXPECT_NEAR(centre.frame.axes[1].x, turned.x, 1e-15);
  EXPECT_NEAR(centre.frame.axes[1].y, turned.y, 1e-15);

  // A rim node: its list meets the neighbour across the open edge too.
  Node<R3>& rim = *fan.nodes[1];
  setCross(rim, up, R3{0, 1, 0}, 0.0);
  setCross(*fan.nodes[2], up, R3{1, 0, 0}, 1.0);
  EXPECT_TRUE(fc_tripole::smoothNodeTripole(1, rim));
  // The weight rises to the mean of the full frames: its own 0, the centre's 0
  // and node 2's 1 (node 6 across the open edge has no tangent).
  EXPECT_EQ(rim.frame.weight, 1.0 / 3.0);
  // Locked, other types and frames without a normal are never averaged.
  for (int type : {TRIPOLE_FEATURE, TRIPOLE_RIDGE}) {
    Node<R3>& node = *fan.nodes[4];
    node.frame.reset(type, false);
    node.frame.setFrame(up, R3{0, 1, 0});
    const tripole<R3> before = node.frame;
    EXPECT_FALSE(fc_tripole::smoothNodeTripole(1, node));
    EXPECT_TRUE(sameFrame(node.frame, before));
  }
  fan.nodes[4]->frame.reset(TRIPOLE_SURFACE, false);
  EXPECT_FALSE(fc_tripole::smoothNodeTripole(1, *fan.nodes[4]));
}

TEST(SmoothFacetNodeTripoles, FlatSidesTakeTheRidgeCrossAndLockedFramesStay) {
  fixtures::SurfaceMesh box = framedBox();
  std::vector<tripole<R3>> before = framesOf(box);
  int flat = 0;
  for (const tripole<R3>& f : before) flat += f.type == TRIPOLE_SURFACE && f.weight == 0.0 ? 1 : 0;
  ASSERT_EQ(flat, 6 * 7 * 7);  // every node inside a side starts without information

  fc_tripole::SweepCounts first;
  fc_tripole::smoothNodeTripolesSweeps(1, *box.facet, 6, &first);
  EXPECT_GT(first.updates, 0u);
  for (std::size_t i = 0; i < box.nodes.size(); ++i) {
    const tripole<R3>& f = box.nodes[i]->frame;
    if (before[i].type != TRIPOLE_SURFACE) {
      EXPECT_TRUE(sameFrame(f, before[i])) << i;
      continue;
    }
    EXPECT_GT(f.weight, 0.0) << i;
    const R3& t = f.axes[1];
    EXPECT_NEAR(std::max({std::fabs(t.x), std::fabs(t.y), std::fabs(t.z)}), 1.0, 1e-12) << i;
  }

  // The second half and any later call settle at once: one sweep each, no change.
  fc_tripole::SweepCounts second;
  EXPECT_EQ(fc_tripole::smoothNodeTripolesSweeps(0, *box.facet, 6, &second), 0u);
  EXPECT_EQ(second.sweeps, 1);
  const std::vector<tripole<R3>> settled = framesOf(box);
  fc_tripole::SweepCounts again[2];
  smoothFacetNodeTripoles(*box.facet, &again[0], &again[1]);
  for (const fc_tripole::SweepCounts& half : again) {
    EXPECT_EQ(half.sweeps, 1);
    EXPECT_EQ(half.updates, 0u);
  }
  for (std::size_t i = 0; i < box.nodes.size(); ++i) EXPECT_TRUE(sameFrame(box.nodes[i]->frame, settled[i])) << i;
}

int countTag(const ScopedLog& log, const std::string& tag) {
  const std::vector<std::string> lines = log.lines();
  const std::string wanted = "error " + tag + " code-blue";
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(wanted) != std::string::npos; }));
}

TEST(SmoothFacetNodeTripoles, AFailingAverageIsReportedByEveryLevelOnItsWay) {
  // The centre of a closed fan of 12 faces (one sweep a half) has a normal
  // and curvatures but no tangents: the average refuses to give it a first
  // tangent over its curvatures. Its ring neighbours carry full frames.
  const auto failingFan = [] {
    fixtures::SurfaceMesh fan = fixtures::nodeFan(12, 0.0);
    const R3 up{0, 0, 1};
    for (std::size_t k = 1; k < fan.nodes.size(); ++k) setCross(*fan.nodes[k], up, R3{1, 0, 0}, 1.0);
    Node<R3>& centre = *fan.nodes[0];
    setCross(centre, up, R3{0, 1, 0}, 0.0);
    centre.frame.setCurvatures(1.0, 2.0);
    centre.frame.setNormal(up);
    return fan;
  };
  struct Case {
    const char* what;
    std::function<void(fixtures::SurfaceMesh&)> run;
    int nodeTags, sweepTags;  // lines of fc_tripole.11235052 and fc_tripole.1175220
  };
  const Case cases[] = {
      {"one node", [](fixtures::SurfaceMesh& m) { fc_tripole::smoothNodeTripole(1, *m.nodes[0]); }, 1, 0},
      {"the sweeps", [](fixtures::SurfaceMesh& m) { fc_tripole::smoothNodeTripolesSweeps(1, *m.facet, 3); }, 1, 1},
      {"the stage", [](fixtures::SurfaceMesh& m) { smoothFacetNodeTripoles(*m.facet); }, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedLog log;
    fixtures::SurfaceMesh fan = failingFan();
    EXPECT_THROW(c.run(fan), int);
    EXPECT_EQ(countTag(log, "tripole.15207511"), 1);
    EXPECT_EQ(countTag(log, "fc_tripole.1275530"), 1);
    EXPECT_EQ(countTag(log, "fc_tripole.11235052"), c.nodeTags);
    EXPECT_EQ(countTag(log, "fc_tripole.1175220"), c.sweepTags);
  }
}

// Plain Gauss-Seidel sweeps of smoothNodeTripole over the nodes, as the
// sweeps would run without skipping settled nodes.
std::uint64_t plainSweeps(int mode, fixtures::SurfaceMesh& m, int sweeps) {
  std::uint64_t updates = 0;
  for (int s = 0; s < sweeps; ++s) {
    bool changed = false;
    for (Node<R3>* n : m.nodes)
      if (fc_tripole::smoothNodeTripole(mode, *n)) {
        ++updates;
        changed = true;
      }
    if (!changed) break;
  }
  return updates;
}

TEST(SmoothNodeTripolesSweeps, SkippingSettledNodesKeepsEveryResultBitForBit) {
  // A sphere (noisy weights, some 0), a cylinder and the box with its ridges.
  std::vector<fixtures::SurfaceMesh (*)()> shapes = {
      [] { return fixtures::icosphere(1.0, 3); },
      [] { return fixtures::cylinder(2.0, 4.0, 24, 8); },
      [] { return fixtures::box(R3{4, 2, 1}, 8, 4, 2, true); },
  };
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    fixtures::SurfaceMesh skipping = shapes[s]();
    fixtures::SurfaceMesh plain = shapes[s]();
    defineFacetNodesTripoles(*skipping.facet, 0.05);
    defineFacetNodesTripoles(*plain.facet, 0.05);
    std::uint64_t visits = 0, evaluated = 0;
    for (int mode : {1, 0}) {
      fc_tripole::SweepCounts counts;
      const std::uint64_t updates = fc_tripole::smoothNodeTripolesSweeps(mode, *skipping.facet, 20, &counts);
      EXPECT_EQ(updates, plainSweeps(mode, plain, 20)) << "shape " << s << " mode " << mode;
      EXPECT_EQ(counts.updates, updates);
      EXPECT_EQ(counts.visits, counts.sweeps * skipping.nodes.size());
      visits += counts.visits;
      evaluated += counts.evaluated;
    }
    for (std::size_t i = 0; i < plain.nodes.size(); ++i)
      ASSERT_TRUE(sameFrame(skipping.nodes[i]->frame, plain.nodes[i]->frame)) << "shape " << s << " node " << i;
    EXPECT_LT(evaluated, visits) << "shape " << s;
  }
}

// Run-control doubles: the interrupt answers from the k-th poll on; pushes,
// pops and fractions are recorded.
int pollsBeforeInterrupt = 0;
int polls = 0;
std::vector<double> pushedRanges;
int pops = 0;
std::vector<double> fractions;
int interruptAtPoll() { return ++polls >= pollsBeforeInterrupt ? 1 : 0; }
void recordPush(double a, double b) {
  pushedRanges.push_back(a);
  pushedRanges.push_back(b);
}
void recordPop() { ++pops; }
void recordFraction(double f) { fractions.push_back(f); }

TEST(SmoothFacetNodeTripoles, AnInterruptInTheFirstHalfSkipsTheSecond) {
  fixtures::SurfaceMesh box = framedBox();  // 386 nodes, 6 sweeps a half
  ScopedRunControl control;
  control.hooks.isInterrupted = &interruptAtPoll;
  control.hooks.pushSubRange = &recordPush;
  control.hooks.popSubRange = &recordPop;
  control.hooks.setStageFraction = &recordFraction;
  control.apply();
  polls = 0;
  pollsBeforeInterrupt = 3;  // before visit 200
  pushedRanges.clear();
  pops = 0;
  fractions.clear();
  fc_tripole::SweepCounts first, second;
  smoothFacetNodeTripoles(*box.facet, &first, &second);
  EXPECT_EQ(first.visits, 200u);
  EXPECT_EQ(second.sweeps, 0);
  EXPECT_EQ(pushedRanges, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(pops, 1);
  const double total = 386.0 * 6;
  EXPECT_EQ(fractions, (std::vector<double>{0.0, 100 / total, 200 / total}));

  // Uninterrupted: both halves, each in its own range.
  polls = 0;
  pollsBeforeInterrupt = 1 << 30;
  pushedRanges.clear();
  pops = 0;
  smoothFacetNodeTripoles(*box.facet, &first, &second);
  EXPECT_EQ(pushedRanges, (std::vector<double>{0.0, 0.5, 0.5, 1.0}));
  EXPECT_EQ(pops, 2);
}

TEST(SmoothFacetNodeTripoles, ANodeWithoutFacesIsPassedOver) {
  fixtures::SurfaceMesh box = fixtures::box(R3{1, 1, 1}, 4, 4, 4, true);
  Node<R3>* stray = fixtures::addNode(*box.facet->nodes, R3{5, 5, 5}, 2);
  defineFacetNodesTripoles(*box.facet, 0.25);
  smoothFacetNodeTripoles(*box.facet);
  EXPECT_EQ(stray->frame.type, TRIPOLE_UNDEFINED);
  EXPECT_EQ(stray->frame.flags, 0);
}

}  // namespace

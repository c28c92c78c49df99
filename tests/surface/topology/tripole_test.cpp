#include "surface/topology/tripole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scoped_log.h"

namespace {

TEST(Tripole, FreshFrameHasNoNormalAndNoSize) {
  const tripole<R3> frame;
  R3 out{7, 7, 7};
  EXPECT_FALSE(frame.getNormal(out));
  EXPECT_EQ(out, (R3{7, 7, 7}));
  double k = 5;
  EXPECT_FALSE(frame.getMaxAbsCurvature(k));
  EXPECT_EQ(k, 5);
  EXPECT_EQ(frame.size, -1.0f);
  EXPECT_EQ(frame.type, TRIPOLE_UNDEFINED);
  EXPECT_EQ(frame.flags, 0);
  EXPECT_EQ(frame.explicitDirections, nullptr);
}

TEST(Tripole, SetNormalDropsAFullFrameBackToItsNormal) {
  for (const int type : {TRIPOLE_SURFACE, TRIPOLE_FEATURE}) {
    tripole<R3> frame;
    frame.type = type;
    frame.axes[1] = R3{1, 0, 0};
    frame.axes[2] = R3{0, 1, 0};
    frame.flags = TRIPOLE_FULL_FRAME | TRIPOLE_CURVATURES_SET;
    frame.setNormal(R3{0, 0, 2});
    EXPECT_EQ(frame.flags, TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET);
    EXPECT_EQ(frame.axes[1], R3{});
    EXPECT_EQ(frame.axes[2], R3{});
    R3 normal;
    EXPECT_TRUE(frame.getNormal(normal));
    EXPECT_EQ(normal, (R3{0, 0, 2}));
  }
}

TEST(Tripole, SetNormalFailsOnFramesWithoutANormal) {
  ScopedLog log;
  for (const int type : {TRIPOLE_UNDEFINED, TRIPOLE_RIDGE, TRIPOLE_VOLUME}) {
    tripole<R3> frame;
    frame.type = type;
    EXPECT_THROW(frame.setNormal(R3{0, 0, 1}), int);
    EXPECT_EQ(frame.flags, 0);
    EXPECT_EQ(frame.axes[0], R3{});
  }
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("error tripole.15201511 code-blue") != std::string::npos; }),
            3);
}

TEST(Tripole, MaxAbsCurvatureNeedsAFullSurfaceFrameWithCurvatures) {
  struct Case {
    int type;
    std::uint8_t flags;
    double k1, k2;
    bool answers;
    double expected;
  };
  const std::uint8_t all = TRIPOLE_FULL_FRAME | TRIPOLE_CURVATURES_SET | TRIPOLE_NORMAL_SET;
  for (const Case& c : {Case{TRIPOLE_SURFACE, all, -3, 2, true, 3}, Case{TRIPOLE_FEATURE, all, 2, -5, true, 5},
                        Case{TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME, 1, 1, false, 0},
                        Case{TRIPOLE_SURFACE, TRIPOLE_CURVATURES_SET, 1, 1, false, 0},
                        Case{TRIPOLE_RIDGE, all, 1, 1, false, 0}}) {
    tripole<R3> frame;
    frame.type = c.type;
    frame.flags = c.flags;
    frame.k1 = c.k1;
    frame.k2 = c.k2;
    double k = -1;
    EXPECT_EQ(frame.getMaxAbsCurvature(k), c.answers);
    EXPECT_EQ(k, c.answers ? c.expected : -1);
  }
}

TEST(Tripole, CopiesOwnTheirDirections) {
  tripole<R3> frame;
  frame.type = TRIPOLE_RIDGE;
  frame.size = 0.5f;
  frame.explicitDirections = new std::vector<R3>{{1, 0, 0}, {0, 1, 0}};
  tripole<R3> copy(frame);
  ASSERT_NE(copy.explicitDirections, frame.explicitDirections);
  copy.explicitDirections->push_back(R3{0, 0, 1});
  copy.releaseDirections();
  EXPECT_EQ(frame.explicitDirections->size(), 2u);
  copy = frame;
  EXPECT_EQ(*copy.explicitDirections, *frame.explicitDirections);
  EXPECT_EQ(copy.size, 0.5f);
  copy = copy;
  EXPECT_EQ(copy.explicitDirections->size(), 2u);

  tripole<R2> planar;
  planar.explicitDirections = new std::vector<R2>{{1, 0}};
  tripole<R2> planarCopy = planar;
  EXPECT_NE(planarCopy.explicitDirections, planar.explicitDirections);
}

// A frame with orthonormal axes that are easy to tell apart once negated.
tripole<R3> frameOf(int type, std::uint8_t flags) {
  tripole<R3> frame;
  frame.type = type;
  frame.flags = flags;
  frame.axes[0] = R3{0, 0, 1};
  frame.axes[1] = R3{1, 0, 0};
  frame.axes[2] = R3{0, 1, 0};
  return frame;
}

int countTag(const ScopedLog& log, const std::string& tag) {
  const std::vector<std::string> lines = log.lines();
  const std::string wanted = "error " + tag + " code-blue";
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(wanted) != std::string::npos;
  }));
}

TEST(TripoleDirections, CountsFollowTypeAndFlags) {
  struct Case {
    int type;
    std::uint8_t flags;
    int axes, tangentAxes, surface, volume;
  };
  const std::uint8_t full = TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET;
  const Case cases[] = {
      {TRIPOLE_UNDEFINED, 0, 0, 0, 0, 0},
      {TRIPOLE_SURFACE, 0, 0, 0, 0, 0},
      {TRIPOLE_SURFACE, TRIPOLE_NORMAL_SET, 1, 0, 0, 1},
      {TRIPOLE_FEATURE, TRIPOLE_NORMAL_SET, 1, 0, 0, 1},
      {TRIPOLE_SURFACE, full, 3, 2, 4, 1},
      {TRIPOLE_FEATURE, full, 3, 2, 2, 1},  // the explicit list of two
      {TRIPOLE_FEATURE, TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET, 1, 0, 0, 1},
      // A normal flag means nothing to the other types.
      {TRIPOLE_RIDGE, TRIPOLE_NORMAL_SET, 0, 0, 0, 0},
      {TRIPOLE_RIDGE, TRIPOLE_FULL_FRAME, 3, 0, 2, 2},  // mask 0b101
      {TRIPOLE_RIDGE_CORNER, TRIPOLE_FULL_FRAME, 3, 0, 2, 2},
      {TRIPOLE_RIDGE_PEAK, TRIPOLE_FULL_FRAME, 3, 0, 2, 2},
      {TRIPOLE_VOLUME, 0, 0, 0, 0, 0},
      {TRIPOLE_VOLUME, TRIPOLE_FULL_FRAME, 3, 0, 0, 6},
      {TRIPOLE_UNDEFINED, TRIPOLE_FULL_FRAME, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    tripole<R3> frame = frameOf(c.type, c.flags);
    frame.volumeMask = 0b101;
    if (c.type >= TRIPOLE_FEATURE && c.type <= TRIPOLE_RIDGE_PEAK)
      frame.explicitDirections = new std::vector<R3>{{1, 1, 0}, {-1, 0, 0}};
    SCOPED_TRACE("type " + std::to_string(c.type) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(frame.axisCount(), c.axes);
    EXPECT_EQ(frame.directionCount(), 2 * c.axes);
    EXPECT_EQ(frame.tangentAxisCount(), c.tangentAxes);
    EXPECT_EQ(frame.surfaceDirectionCount(), c.surface);
    EXPECT_EQ(frame.volumeDirectionCount(), c.volume);
  }
  // Without a list an explicit-list frame has no surface directions.
  EXPECT_EQ(frameOf(TRIPOLE_RIDGE, TRIPOLE_FULL_FRAME).surfaceDirectionCount(), 0);
}

TEST(TripoleDirections, SignedAndTangentDirectionsRunAxisByAxis) {
  const tripole<R3> frame = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET);
  const R3 expected[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(frame.direction(i), expected[i]) << i;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frame.tangentDirection(i), expected[i + 2]) << i;
    EXPECT_EQ(frame.surfaceDirection(i), expected[i + 2]) << i;
  }
  EXPECT_EQ(frame.tangentAxis(0), expected[2]);
  EXPECT_EQ(frame.tangentAxis(1), expected[4]);
}

TEST(TripoleDirections, ExplicitListGivesTheSurfaceDirectionsInOrder) {
  tripole<R3> frame = frameOf(TRIPOLE_FEATURE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET);
  frame.explicitDirections = new std::vector<R3>{{1, 1, 0}, {-1, 0, 0}, {0, 0, 3}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frame.surfaceDirection(i), (*frame.explicitDirections)[i]);
    EXPECT_EQ(frame.explicitDirection(i), (*frame.explicitDirections)[i]);
  }
  // The tangents of a feature frame stay reachable beside its list.
  EXPECT_EQ(frame.tangentDirection(3), (R3{0, -1, 0}));
}

TEST(TripoleDirections, VolumeDirections) {
  // A normal-only frame points into the volume against its normal.
  tripole<R3> normalOnly;
  normalOnly.type = TRIPOLE_FEATURE;
  normalOnly.setNormal(R3{0, 2, 0});
  ASSERT_EQ(normalOnly.volumeDirectionCount(), 1);
  EXPECT_EQ(normalOnly.volumeDirection(0), (R3{0, -2, 0}));
  EXPECT_EQ(normalOnly.directionCount(), 2);
  EXPECT_EQ(normalOnly.surfaceDirectionCount(), 0);

  // Ridge frames: the set bits of the mask in increasing order.
  tripole<R3> ridge = frameOf(TRIPOLE_RIDGE_CORNER, TRIPOLE_FULL_FRAME);
  ridge.volumeMask = 0b100101;
  ASSERT_EQ(ridge.volumeDirectionCount(), 3);
  EXPECT_EQ(ridge.volumeDirection(0), (R3{0, 0, 1}));
  EXPECT_EQ(ridge.volumeDirection(1), (R3{1, 0, 0}));
  EXPECT_EQ(ridge.volumeDirection(2), (R3{0, -1, 0}));
  ridge.volumeMask = 0b011000;
  EXPECT_EQ(ridge.volumeDirection(0), (R3{-1, 0, 0}));
  EXPECT_EQ(ridge.volumeDirection(1), (R3{0, 1, 0}));

  // A grid cell frame: all six signed directions.
  const tripole<R3> cell = frameOf(TRIPOLE_VOLUME, TRIPOLE_FULL_FRAME);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cell.volumeDirection(i), cell.direction(i)) << i;
}

TEST(TripoleDirections, DirectionCurvatureNeedsAFullSurfaceFrameWithCurvatures) {
  const std::uint8_t all = TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET;
  tripole<R3> frame = frameOf(TRIPOLE_SURFACE, all);
  frame.k1 = 0.5;
  frame.k2 = -2;
  const double expected[4] = {0.5, 0.5, -2, -2};
  for (int i = 0; i < 4; ++i) {
    double k = 9;
    EXPECT_TRUE(frame.directionCurvature(i, k));
    EXPECT_EQ(k, expected[i]) << i;
  }
  struct Case {
    int type;
    std::uint8_t flags;
  };
  for (const Case& c : {Case{TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET},
                        Case{TRIPOLE_SURFACE, TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET},
                        Case{TRIPOLE_RIDGE, all}, Case{TRIPOLE_VOLUME, all}}) {
    tripole<R3> other = frameOf(c.type, c.flags);
    other.k1 = 1;
    double k = 9;
    // Declines before looking at the index, even an impossible one.
    EXPECT_FALSE(other.directionCurvature(0, k));
    EXPECT_FALSE(other.directionCurvature(7, k));
    EXPECT_EQ(k, 9);
  }
}

TEST(TripoleDirections, BadIndexOrTypeFailsWithItsTag) {
  ScopedLog log;
  const tripole<R3> surface = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET);
  const tripole<R3> normalOnly = frameOf(TRIPOLE_SURFACE, TRIPOLE_NORMAL_SET);
  const tripole<R3> fresh;
  tripole<R3> ridge = frameOf(TRIPOLE_RIDGE, TRIPOLE_FULL_FRAME);
  ridge.volumeMask = 0b10;
  ridge.explicitDirections = new std::vector<R3>{{1, 0, 0}};
  tripole<R3> curved = surface;
  curved.flags |= TRIPOLE_CURVATURES_SET;
  double k = 0;

  EXPECT_THROW(surface.direction(6), int);
  EXPECT_THROW(surface.direction(-1), int);
  EXPECT_THROW(normalOnly.direction(2), int);
  EXPECT_THROW(fresh.direction(0), int);
  EXPECT_EQ(countTag(log, "tripole.15202511"), 4);

  log.clear();
  EXPECT_THROW(surface.tangentAxis(2), int);
  EXPECT_THROW(ridge.tangentAxis(0), int);       // ridge frames have no tangent axes
  EXPECT_THROW(surface.tangentDirection(4), int);
  EXPECT_THROW(normalOnly.tangentDirection(0), int);
  EXPECT_THROW(ridge.explicitDirection(1), int);
  EXPECT_THROW(surface.explicitDirection(0), int);  // type 1 has no list
  EXPECT_THROW(surface.surfaceDirection(4), int);
  EXPECT_THROW(ridge.surfaceDirection(1), int);
  EXPECT_THROW(frameOf(TRIPOLE_VOLUME, TRIPOLE_FULL_FRAME).surfaceDirection(0), int);
  EXPECT_THROW(surface.volumeDirection(1), int);
  EXPECT_THROW(ridge.volumeDirection(1), int);
  EXPECT_THROW(fresh.volumeDirection(0), int);
  EXPECT_EQ(countTag(log, "tripole.15232511"), 12);

  log.clear();
  EXPECT_THROW(curved.directionCurvature(4, k), int);
  EXPECT_THROW(curved.directionCurvature(-1, k), int);
  EXPECT_EQ(countTag(log, "tripole.15212511"), 2);

  // A mask bit past the six signed directions is refused, not read past the axes.
  log.clear();
  ridge.volumeMask = 0b1000000;
  EXPECT_THROW(ridge.volumeDirection(0), int);
  EXPECT_EQ(countTag(log, "tripole.15202511"), 1);
  EXPECT_EQ(countTag(log, "tripole.15232511"), 1);
}

}  // namespace

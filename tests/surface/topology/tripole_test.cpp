/*
 * Tests the tripole frame template, which holds up to three axes with axes[0] as the normal, plus
 * a type, flag bits, two curvatures, a volume mask and an optional list of explicit directions
 * that each frame owns. The tests check how type and flags decide the direction counts and
 * accessors, what setters and queries return, and how copies and resets treat the list. Refused
 * calls throw an int and log one error line carrying a tag, counted through ScopedLog and
 * countTag. frameOf builds frames with fixed orthonormal axes so signed directions can be told
 * apart, and sameFrame compares every field to show that refused calls change nothing.
 */
#include "surface/topology/tripole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/config.h"
#include "services/sys.h"
#include "support/scoped_log.h"

namespace {

// The out-parameters start at sentinel values (7 and 5) so the test can see that a refusing getter
// leaves them unwritten.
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

// setNormal keeps CURVATURES_SET, swaps FULL_FRAME for NORMAL_SET and zeroes both tangent axes.
// The normal is stored as given, so (0,0,2) is not normalized.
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
  // Only surface and feature frames carry a normal. Each of these three types throws, leaves the
  // flags and axes[0] unchanged and logs one tagged line, so three lines in total.
  for (const int type : {TRIPOLE_UNDEFINED, TRIPOLE_RIDGE, TRIPOLE_VOLUME}) {
    tripole<R3> frame;
    frame.type = type;
    EXPECT_THROW(frame.setNormal(R3{0, 0, 1}), int);
    EXPECT_EQ(frame.flags, 0);
    EXPECT_EQ(frame.axes[0], R3{});
  }
  const std::vector<std::string> lines = log.lines();
  // Matches by substring, so only the tag text between "error " and " code-blue" decides the
  // count. Any prefix in the log line does not matter.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("error tripole.15201511 code-blue") != std::string::npos; }),
            3);
}

// getMaxAbsCurvature answers only for surface or feature frames that have both FULL_FRAME and
// CURVATURES_SET, returning the larger magnitude. For example, (-3,2) gives 3 and (2,-5) gives 5.
// k starts at -1 to show that a refusal writes nothing.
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

// Copy construction, assignment, self-assignment and assign(self) all leave each frame with its
// own list holding equal contents. The R2 instantiation shows that the same deep copy happens in
// two dimensions.
TEST(Tripole, CopiesOwnTheirDirections) {
  tripole<R3> frame;
  frame.type = TRIPOLE_RIDGE;
  frame.size = 0.5f;
  frame.explicitDirections = new std::vector<R3>{{1, 0, 0}, {0, 1, 0}};
  tripole<R3> copy(frame);
  ASSERT_NE(copy.explicitDirections, frame.explicitDirections);
  copy.explicitDirections->push_back(R3{0, 0, 1});
  // Frees only the copy's list. The original still has two entries, and the assignment below gives
  // the copy a fresh list again.
  copy.releaseDirections();
  EXPECT_EQ(frame.explicitDirections->size(), 2u);
  copy = frame;
  EXPECT_EQ(*copy.explicitDirections, *frame.explicitDirections);
  EXPECT_EQ(copy.size, 0.5f);
  copy = copy;
  EXPECT_EQ(copy.explicitDirections->size(), 2u);
  // A frame assigned to itself keeps its list (and everything else).
  copy.assign(copy);
  ASSERT_NE(copy.explicitDirections, nullptr);
  EXPECT_EQ(*copy.explicitDirections, *frame.explicitDirections);
  EXPECT_EQ(copy.size, 0.5f);

  tripole<R2> planar;
  planar.explicitDirections = new std::vector<R2>{{1, 0}};
  tripole<R2> planarCopy = planar;
  EXPECT_NE(planarCopy.explicitDirections, planar.explicitDirections);
}

// A frame with orthonormal axes that are easy to tell apart once negated.
tripole<R3> frameOf(int type, std::uint8_t flags) {
  // Sets type and flags directly instead of going through setters, so any combination can be
  // built, including ones the setters refuse. The signed directions then run +z, -z, +x, -x, +y,
  // -y.
  tripole<R3> frame;
  frame.type = type;
  frame.flags = flags;
  frame.axes[0] = R3{0, 0, 1};
  frame.axes[1] = R3{1, 0, 0};
  frame.axes[2] = R3{0, 1, 0};
  return frame;
}

// Counts only lines carrying this exact tag, so refusals with other tags in the same log do not
// inflate the result.
int countTag(const ScopedLog& log, const std::string& tag) {
  const std::vector<std::string> lines = log.lines();
  const std::string wanted = "error " + tag + " code-blue";
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(wanted) != std::string::npos;
  }));
}

// From the table, axisCount is 0 without flags, 1 for NORMAL_SET on a surface or feature frame,
// and 3 for FULL_FRAME on any type, even undefined. directionCount is always twice axisCount. Only
// full surface and feature frames have two tangent axes. Surface directions are the four tangents
// on a surface frame and the list length on list types. Volume directions are 1 on normal-carrying
// frames, the popcount of the mask on ridge types and 6 on volume frames.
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
    // Every frame gets the same mask 0b101, but only the ridge types read it. Two set bits give
    // two volume directions, which shows the mask is gated by type.
    frame.volumeMask = 0b101;
    // Relies on the enum order, where FEATURE through RIDGE_PEAK are the types that lock an
    // explicit list.
    if (c.type >= TRIPOLE_FEATURE && c.type <= TRIPOLE_RIDGE_PEAK)
      frame.explicitDirections = new std::vector<R3>{{1, 1, 0}, {-1, 0, 0}};
    // Labels each failure with the case's type and flags, because a single loop checks every row.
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

// direction(i) is axis i/2, negated when i is odd. For a full surface frame, tangentDirection(i)
// and surfaceDirection(i) are both direction(i+2), and tangentAxis(j) is axes[j+1].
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

// On a feature frame the list replaces the tangents as surface directions, in list order. The list
// is not capped at two entries, and its vectors come back unnormalized, as with (0,0,3).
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

// The normal-only frame's single volume direction is the negated normal, unnormalized, so (0,2,0)
// gives (0,-2,0). It has two signed directions and no surface directions.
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
  // Bits 0, 2 and 5 select direction(0) = +z, direction(2) = +x and direction(5) = -y.
  // volumeDirection(i) returns the i-th set bit counted from the lowest.
  ridge.volumeMask = 0b100101;
  ASSERT_EQ(ridge.volumeDirectionCount(), 3);
  EXPECT_EQ(ridge.volumeDirection(0), (R3{0, 0, 1}));
  EXPECT_EQ(ridge.volumeDirection(1), (R3{1, 0, 0}));
  EXPECT_EQ(ridge.volumeDirection(2), (R3{0, -1, 0}));
  // Bits 3 and 4 select -x and +y, so the volume indices renumber from zero over whichever bits
  // are set.
  ridge.volumeMask = 0b011000;
  EXPECT_EQ(ridge.volumeDirection(0), (R3{-1, 0, 0}));
  EXPECT_EQ(ridge.volumeDirection(1), (R3{0, 1, 0}));

  // A grid cell frame: all six signed directions.
  const tripole<R3> cell = frameOf(TRIPOLE_VOLUME, TRIPOLE_FULL_FRAME);
  // A volume frame uses all six signed directions in their own order.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cell.volumeDirection(i), cell.direction(i)) << i;
}

// Signed directions 0 and 1 lie along axis 1 and take k1, while 2 and 3 lie along axis 2 and take
// k2. This is why the expected values are 0.5, 0.5, -2, -2.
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

// The refused calls fall into three tag groups: one for signed directions, one for the tangent,
// explicit, surface and volume accessors, and one for directionCurvature. Each throw logs exactly
// one line of its group.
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

  // Out of range on either side of 0..5, past the two directions of a normal-only frame, or on a
  // fresh frame that has no axes.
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
  // A volume frame has six volume directions but no surface directions.
  EXPECT_THROW(frameOf(TRIPOLE_VOLUME, TRIPOLE_FULL_FRAME).surfaceDirection(0), int);
  // A surface frame has only one volume direction, so index 1 is out of range. The ridge frame
  // fails the same way, because its mask 0b10 has a single bit.
  EXPECT_THROW(surface.volumeDirection(1), int);
  EXPECT_THROW(ridge.volumeDirection(1), int);
  EXPECT_THROW(fresh.volumeDirection(0), int);
  EXPECT_EQ(countTag(log, "tripole.15232511"), 12);

  log.clear();
  // A full curved surface frame accepts only indices 0 to 3.
  EXPECT_THROW(curved.directionCurvature(4, k), int);
  EXPECT_THROW(curved.directionCurvature(-1, k), int);
  EXPECT_EQ(countTag(log, "tripole.15212511"), 2);

  // A mask bit past the six signed directions is refused, not read past the axes.
  log.clear();
  ridge.volumeMask = 0b1000000;
  // This one call logs one line under the signed-direction tag and one under the volume tag.
  EXPECT_THROW(ridge.volumeDirection(0), int);
  EXPECT_EQ(countTag(log, "tripole.15202511"), 1);
  EXPECT_EQ(countTag(log, "tripole.15232511"), 1);
}

// Every field, the explicit list by value.
bool sameFrame(const tripole<R3>& a, const tripole<R3>& b) {
  const bool lists = (a.explicitDirections == nullptr) == (b.explicitDirections == nullptr) &&
                     (a.explicitDirections == nullptr || *a.explicitDirections == *b.explicitDirections);
  return a.axes[0] == b.axes[0] && a.axes[1] == b.axes[1] && a.axes[2] == b.axes[2] && a.k1 == b.k1 &&
         a.k2 == b.k2 && a.weight == b.weight && a.aux == b.aux && a.flags == b.flags && a.size == b.size &&
         a.type == b.type && a.propagationState == b.propagationState && a.volumeMask == b.volumeMask && lists;
}

// Constructing with a type pre-sets TRIPOLE_LOCKED only for the list types, from FEATURE through
// RIDGE_PEAK. Every type starts with size -1.
TEST(TripoleSetters, ConstructionAndResetLockTheExplicitListTypes) {
  for (int type = TRIPOLE_UNDEFINED; type <= TRIPOLE_VOLUME; ++type) {
    const tripole<R3> made(type);
    const bool locked = type >= TRIPOLE_FEATURE && type <= TRIPOLE_RIDGE_PEAK;
    EXPECT_EQ(made.flags, locked ? TRIPOLE_LOCKED : 0) << type;
    EXPECT_EQ(made.type, type);
    EXPECT_EQ(made.size, -1.0f);
  }

  tripole<R3> frame = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET);
  frame.k1 = 1;
  frame.weight = 2;
  frame.aux = 3;
  frame.size = 0.25f;
  frame.propagationState = 4;
  frame.volumeMask = 5;
  frame.explicitDirections = new std::vector<R3>{{1, 0, 0}};
  const tripole<R3> copy = frame;
  // With true, reset returns every field to a freshly constructed FEATURE frame except size, which
  // stays 0.25. The list is dropped, while the earlier copy keeps its own.
  frame.reset(TRIPOLE_FEATURE, true);
  EXPECT_TRUE(sameFrame(frame, [] {
    tripole<R3> expected(TRIPOLE_FEATURE);
    expected.size = 0.25f;
    return expected;
  }()));
  // The copy's list is its own.
  ASSERT_NE(copy.explicitDirections, nullptr);
  EXPECT_EQ(copy.explicitDirections->size(), 1u);

  // With false, size also returns to -1, matching a plain tripole(TRIPOLE_SURFACE).
  frame.reset(TRIPOLE_SURFACE, false);
  EXPECT_TRUE(sameFrame(frame, tripole<R3>(TRIPOLE_SURFACE)));
}

TEST(TripoleSetters, SetFrameAndFirstTangentMakeAFullFrame) {
  const R3 n{0, 0, 1}, t{1, 0, 0};
  for (int type : {TRIPOLE_SURFACE, TRIPOLE_FEATURE, TRIPOLE_RIDGE, TRIPOLE_RIDGE_PEAK, TRIPOLE_VOLUME}) {
    tripole<R3> frame(type);
    frame.volumeMask = 0b11;
    // The third axis is the normal crossed with the tangent, so (0,0,1) x (1,0,0) = (0,1,0). Only
    // surface and feature frames gain NORMAL_SET, every type gains FULL_FRAME, and only ridge
    // types have their mask cleared.
    frame.setFrame(n, t);
    EXPECT_EQ(frame.axes[2], (R3{0, 1, 0})) << type;
    EXPECT_EQ(frame.thirdAxis(), (R3{0, 1, 0}));
    const bool surface = type <= TRIPOLE_FEATURE;
    const bool ridge = type >= TRIPOLE_RIDGE && type <= TRIPOLE_RIDGE_PEAK;
    EXPECT_EQ((frame.flags & TRIPOLE_NORMAL_SET) != 0, surface);
    EXPECT_TRUE(frame.flags & TRIPOLE_FULL_FRAME);
    EXPECT_EQ(frame.volumeMask, ridge ? 0 : 0b11);
  }

  tripole<R3> frame(TRIPOLE_SURFACE);
  frame.setNormal(n);
  // With the normal (0,0,1), axes[2] becomes (0,0,1) x (0,2,0) = (-2,0,0). The frame becomes full
  // and now has three axes.
  frame.setFirstTangent(R3{0, 2, 0}, true);  // stored as given
  EXPECT_EQ(frame.axes[1], (R3{0, 2, 0}));
  EXPECT_EQ(frame.axes[2], (R3{-2, 0, 0}));
  EXPECT_EQ(frame.axisCount(), 3);
  // setCurvatures sets the flag that principalCurvatures needs before it will answer.
  frame.setCurvatures(0.5, -1);
  double k1 = 0, k2 = 0;
  ASSERT_TRUE(frame.principalCurvatures(k1, k2));
  EXPECT_EQ(k1, 0.5);
  EXPECT_EQ(k2, -1);
  // Without refusal a frame with curvatures takes a new tangent.
  frame.setFirstTangent(t, false);
  EXPECT_EQ(frame.axes[1], t);
  EXPECT_EQ(frame.normal(), n);
  // setK1 stores without a flag or a test.
  tripole<R3> bare;
  bare.setK1(3);
  EXPECT_EQ(bare.k1, 3);
  EXPECT_EQ(bare.flags, 0);
  // maxAbsCurvature ignores flags, unlike getMaxAbsCurvature, which refuses a bare frame.
  EXPECT_EQ(bare.maxAbsCurvature(), 3);
}

TEST(TripoleSetters, RefusedCallsFailWithTheirTagAndChangeNothing) {
  ScopedLog log;
  tripole<R3> normalOnly(TRIPOLE_SURFACE);
  normalOnly.setNormal(R3{0, 0, 1});
  normalOnly.k1 = 0.5;
  tripole<R3> curved = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET);
  curved.k1 = 1;
  curved.k2 = 2;
  const tripole<R3> ridgeNormalOnly = [] {
    tripole<R3> f(TRIPOLE_RIDGE);
    f.axes[0] = R3{0, 0, 1};
    return f;
  }();
  const tripole<R3> fullRidge = frameOf(TRIPOLE_RIDGE, TRIPOLE_FULL_FRAME);
  struct Case {
    const char* what;
    tripole<R3> frame;
    // A plain function pointer is enough because every case lambda has no captures.
    void (*call)(tripole<R3>&);
    const char* tag;
  };
  // These rows show the rules. setFirstTangent needs a normal, a non-ridge type and, when its flag
  // is true, no curvatures. setCurvatures needs a full surface frame. addExplicitDirection is
  // refused on surface frames. enableVolumeDirection needs a full ridge frame and an index from 0
  // to 5. rotateTangents needs a full frame. Both normal() and setNormal are refused on ridge
  // frames.
  const Case cases[] = {
      {"first tangent on a ridge frame", fullRidge, [](tripole<R3>& f) { f.setFirstTangent(R3{1, 0, 0}, false); },
       "tripole.15207511"},
      {"first tangent without a normal", tripole<R3>(TRIPOLE_SURFACE),
       [](tripole<R3>& f) { f.setFirstTangent(R3{1, 0, 0}, false); }, "tripole.15207511"},
      {"first tangent refused over curvatures", curved,
       [](tripole<R3>& f) { f.setFirstTangent(R3{0, 1, 0}, true); }, "tripole.15207511"},
      {"curvatures on a normal-only frame", normalOnly, [](tripole<R3>& f) { f.setCurvatures(1, 2); },
       "tripole.15207731"},
      {"curvatures on a ridge frame", fullRidge, [](tripole<R3>& f) { f.setCurvatures(1, 2); }, "tripole.15207731"},
      {"explicit direction on type 1", curved, [](tripole<R3>& f) { f.addExplicitDirection(R3{1, 0, 0}); },
       "tripole.11292311"},
      {"volume direction on a normal-only ridge frame", ridgeNormalOnly,
       [](tripole<R3>& f) { f.enableVolumeDirection(0); }, "tripole.11292311"},
      {"volume direction on type 1", curved, [](tripole<R3>& f) { f.enableVolumeDirection(0); }, "tripole.11292311"},
      {"volume direction past the six", fullRidge, [](tripole<R3>& f) { f.enableVolumeDirection(6); },
       "tripole.11292311"},
      {"negative volume direction", fullRidge, [](tripole<R3>& f) { f.enableVolumeDirection(-1); },
       "tripole.11292311"},
      {"rotation of a normal-only frame", normalOnly, [](tripole<R3>& f) { f.rotateTangents(2); },
       "tripole.15207511"},
      {"normal of a ridge frame", fullRidge, [](tripole<R3>& f) { (void)f.normal(); }, "tripole.1512511"},
      {"setNormal of a ridge frame", fullRidge, [](tripole<R3>& f) { f.setNormal(R3{0, 0, 1}); },
       "tripole.15201511"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    // Works on a copy so the stored case frame stays the reference that sameFrame checks against.
    tripole<R3> frame = c.frame;
    EXPECT_THROW(c.call(frame), int);
    EXPECT_TRUE(sameFrame(frame, c.frame));
    EXPECT_EQ(countTag(log, c.tag), 1);
  }
}

TEST(TripoleSetters, ExplicitAndVolumeDirectionsAccumulate) {
  tripole<R3> ridge = frameOf(TRIPOLE_RIDGE_CORNER, TRIPOLE_FULL_FRAME);
  // addExplicitDirection returns the index of the entry it appended, starting from 0 on a frame
  // with no list.
  EXPECT_EQ(ridge.addExplicitDirection(R3{1, 0, 0}), 0);
  EXPECT_EQ(ridge.addExplicitDirection(R3{0, 1, 0}), 1);
  EXPECT_EQ(ridge.surfaceDirectionCount(), 2);
  // Each call sets bit i of the mask, so indices 0, 2 and 5 give 0b100101. volumeDirection(2) is
  // then bit 5, which is -y.
  for (int i : {0, 2, 5}) ridge.enableVolumeDirection(i);
  EXPECT_EQ(ridge.volumeMask, 0b100101);
  EXPECT_EQ(ridge.volumeDirection(2), (R3{0, -1, 0}));
}

// Mode 1 negates both tangents and keeps the curvatures. Modes 2 and 3 turn the tangents a quarter
// turn each way and swap k1 and k2. Modes 0 and 4 change nothing. The swap happens only when
// CURVATURES_SET is on.
TEST(TripoleSetters, RotateTangentsTurnsTheCrossAndSwapsCurvaturesOnQuarterTurns) {
  struct Case {
    int mode;
    R3 axis1, axis2;
    double k1, k2;
  };
  // The frame: axis 1 = x, axis 2 = y, (k1, k2) = (1, 2).
  const Case cases[] = {
      {1, {-1, 0, 0}, {0, -1, 0}, 1, 2}, {2, {0, 1, 0}, {-1, 0, 0}, 2, 1}, {3, {0, -1, 0}, {1, 0, 0}, 2, 1},
      {0, {1, 0, 0}, {0, 1, 0}, 1, 2},   {4, {1, 0, 0}, {0, 1, 0}, 1, 2},
  };
  for (const Case& c : cases) {
    for (const bool withCurvatures : {true, false}) {
      tripole<R3> frame = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET |
                                                       (withCurvatures ? TRIPOLE_CURVATURES_SET : 0));
      frame.k1 = 1;
      frame.k2 = 2;
      frame.rotateTangents(c.mode);
      SCOPED_TRACE("mode " + std::to_string(c.mode));
      EXPECT_EQ(frame.axes[1], c.axis1);
      EXPECT_EQ(frame.axes[2], c.axis2);
      // The turned frame keeps axis 2 = normal x axis 1.
      EXPECT_EQ(frame.thirdAxis(), frame.axes[2]);
      EXPECT_EQ(frame.k1, withCurvatures ? c.k1 : 1);
      EXPECT_EQ(frame.k2, withCurvatures ? c.k2 : 2);
    }
  }
}

// dominantCurvature keeps the sign of whichever curvature has the larger magnitude. On a tie it
// takes k1, so (-3,3) gives -3.
TEST(TripoleQueries, DominantCurvatureKeepsItsSign) {
  struct Case {
    double k1, k2, dominant;
  };
  for (const Case& c : {Case{-3, 3, -3}, Case{2, -5, -5}, Case{0.5, 0.25, 0.5}, Case{0, 0, 0}}) {
    tripole<R3> frame;
    frame.k1 = c.k1;
    frame.k2 = c.k2;
    EXPECT_EQ(frame.dominantCurvature(), c.dominant);
    EXPECT_EQ(frame.maxAbsCurvature(), std::fabs(c.dominant));
  }
  // Without the flag the pair is no principal pair.
  tripole<R3> frame = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET);
  double k1 = 7, k2 = 7;
  EXPECT_FALSE(frame.principalCurvatures(k1, k2));
  EXPECT_EQ(k1, 7);
}

// Returns the index of the surface direction with the largest cosine to v, which must exceed the
// threshold. When nothing is found, the index is left untouched.
TEST(TripoleQueries, NearestSurfaceDirectionStaysWithinNinetyDegrees) {
  const tripole<R3> frame = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET);
  // Tangent directions: 0 +x, 1 -x, 2 +y, 3 -y.
  struct Case {
    R3 v;
    double threshold;
    int index;  // -1: none
  };
  // (1,1,0) lies about 0.707 from both +x and +y. The tie goes to index 0, and with a threshold of
  // 0.8 nothing is found.
  const Case cases[] = {
      {{3, 1, 0}, 0.0, 0},       {{-1, -3, 0}, 0.0, 3},      {{1, 1, 0}, 0.0, 0},  // equal cosines: the first
      {{0, 0, 1}, 0.0, -1},      {{0, 0, -2}, -1.0, -1},     // along the normal: no direction > 0
      {{1, 1, 0}, 0.8, -1},      {{1, 0.1, 5}, 0.0, 0},      // short of the threshold; off-plane v
      {{0, 0, 0}, -1.0, -1},
  };
  for (const Case& c : cases) {
    int index = 42;
    const bool found = frame.nearestSurfaceDirection(c.v, index, c.threshold);
    EXPECT_EQ(found, c.index >= 0) << c.v.x << " " << c.v.y << " " << c.v.z;
    EXPECT_EQ(index, c.index >= 0 ? c.index : 42);
  }
  // A ridge frame answers from its explicit list, a fresh frame not at all.
  tripole<R3> ridge = frameOf(TRIPOLE_RIDGE, TRIPOLE_FULL_FRAME);
  ridge.addExplicitDirection(R3{0, 1, 0});
  ridge.addExplicitDirection(R3{0.6, 0.8, 0});
  int index = -1;
  // For v = (1,1,0), the cosine is about 0.707 with (0,1,0) and about 0.99 with (0.6,0.8,0), so
  // the second list entry wins.
  EXPECT_TRUE(ridge.nearestSurfaceDirection(R3{1, 1, 0}, index, 0.0));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(tripole<R3>().nearestSurfaceDirection(R3{1, 0, 0}, index, -1.0));
}

TEST(TripoleQueries, NearestVolumeDirectionOverTheMask) {
  tripole<R3> ridge = frameOf(TRIPOLE_RIDGE, TRIPOLE_FULL_FRAME);
  // Indices count only enabled directions. (-1,0.5,0) is closest to -x, the second set bit, which
  // is index 1. (0,-1,0) has a cosine of at most 0 with all three, so nothing is found. (0,0.5,1)
  // reaches only about 0.894 with +z, short of 0.95.
  ridge.volumeMask = 0b011001;  // +z, -x, +y
  int index = -1;
  EXPECT_TRUE(ridge.nearestVolumeDirection(R3{-1, 0.5, 0}, index, 0.0));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(ridge.nearestVolumeDirection(R3{0, -1, 0}, index, 0.0));
  EXPECT_FALSE(ridge.nearestVolumeDirection(R3{0, 0.5, 1}, index, 0.95));
  const tripole<R3> surface = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET);
  // A surface frame's only volume direction is -normal = (0,0,-1), with a cosine of 1.
  EXPECT_TRUE(surface.nearestVolumeDirection(R3{0, 0, -1}, index, 0.5));
  EXPECT_EQ(index, 0);
}

// nearestSignedDirection picks the axis with the largest absolute cosine, then returns 2*axis for
// a positive cosine or 2*axis+1 for a negative one. For example, (-1,0.2,0) gives axis x negated,
// which is 3. (1,1,1) gives about 0.577 on every axis, below 0.9.
TEST(TripoleQueries, SignedDirectionBySignAndTheMostOrthogonalAxis) {
  const tripole<R3> frame = frameOf(TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET);
  // Axes: 0 z, 1 x, 2 y.
  struct Case {
    R3 v;
    double threshold;
    int signedIndex;  // -1: none
  };
  const Case cases[] = {
      {{0, 0, 2}, 0.0, 0},  {{0, 0, -2}, 0.0, 1}, {{-1, 0.2, 0}, 0.0, 3}, {{0.1, -1, 0.2}, 0.0, 5},
      {{1, 1, 0}, 0.0, 2},  // |cosines| tie between x and y: the first axis
      {{1, 1, 1}, 0.9, -1}, {{0, 0, 0}, 0.0, -1},
  };
  for (const Case& c : cases) {
    int index = 42;
    EXPECT_EQ(frame.nearestSignedDirection(c.v, index, c.threshold), c.signedIndex >= 0);
    EXPECT_EQ(index, c.signedIndex >= 0 ? c.signedIndex : 42);
  }
  // A normal-only frame has the normal alone.
  const tripole<R3> normalOnly = frameOf(TRIPOLE_SURFACE, TRIPOLE_NORMAL_SET);
  int index = 42;
  // The only axis is the normal. Its cosine with (1,0,-0.1) is about -0.0995, which is negative,
  // so the index is 1.
  EXPECT_TRUE(normalOnly.nearestSignedDirection(R3{1, 0, -0.1}, index, 0.0));
  EXPECT_EQ(index, 1);

  // The axis index, not a signed direction.
  EXPECT_TRUE(frame.mostOrthogonalAxis(R3{0, 0.2, 1}, index, 1.0));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(frame.mostOrthogonalAxis(R3{1, -1, 0}, index, 1.0));  // z at 0 beats x and y
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(frame.mostOrthogonalAxis(R3{0, 0, 1}, index, 1.0));  // x and y tie: the first
  EXPECT_EQ(index, 1);
  index = 42;
  EXPECT_FALSE(frame.mostOrthogonalAxis(R3{1, 1, 1}, index, 0.5));
  EXPECT_FALSE(normalOnly.mostOrthogonalAxis(R3{1, 0, 0}, index, 1.0));  // one axis is too few
  EXPECT_FALSE(frame.mostOrthogonalAxis(R3{}, index, 1.0));
  EXPECT_EQ(index, 42);
}

TEST(TripoleQueries, SizeLimitedByCurvature) {
  // chords_per_circle lives in the shared global configuration, so the test restores its default
  // at the end.
  Config& config = fc_sys::sysEnv().configuration;
  config.setInt(1, "chords_per_circle", 8, true);
  tripole<R3> frame;
  frame.size = 1.0f;
  frame.k1 = 2.0;
  // A curvature of 0 sets no limit, so the stored size 1 comes back.
  EXPECT_EQ(frame.sizeLimitedByCurvature(0.0), 1.0f);
  // A circle of radius 1/2 in 8 chords: 2 pi / 16.
  EXPECT_EQ(frame.sizeLimitedByCurvature(-2.0), static_cast<float>(2 * 3.141592653589793 / 16));
  // The frame's own k1 = 2 gives the same limit as passing -2, since only the magnitude counts.
  EXPECT_EQ(frame.sizeLimitedByOwnCurvature(), static_cast<float>(2 * 3.141592653589793 / 16));
  // Curvature 0.01 means radius 100, so a chord is about 2π·100/8 ≈ 78.5. That is above size 1, so
  // the limit only ever lowers the size.
  EXPECT_EQ(frame.sizeLimitedByCurvature(0.01), 1.0f);
  config.setInt(1, "chords_per_circle", 0, true);
  // With zero chords per circle, no limit applies and the stored size returns.
  EXPECT_EQ(frame.sizeLimitedByOwnCurvature(), 1.0f);
  config.resetToDefault("chords_per_circle");
}

}  // namespace

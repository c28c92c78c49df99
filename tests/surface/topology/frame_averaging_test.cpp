// Averages of frame crosses and axis sets: the reference directions, the
// 3-degree settling rule, locking, weights and the curvature step.

#include "surface/topology/frame_averaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/scoped_log.h"

namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;
const R3 kUp{0, 0, 1};

R3 inPlane(double degrees) { return R3{std::cos(degrees * kDegree), std::sin(degrees * kDegree), 0}; }

// A full type-1 frame about the z axis with its first tangent at the angle.
tripole<R3> crossAt(double degrees, double weight = 1.0) {
  tripole<R3> f(TRIPOLE_SURFACE);
  f.setNormal(kUp);
  f.setFirstTangent(inPlane(degrees), false);
  f.weight = weight;
  return f;
}

std::vector<const tripole<R3>*> pointersTo(const std::vector<tripole<R3>>& frames) {
  std::vector<const tripole<R3>*> list;
  for (const tripole<R3>& f : frames) list.push_back(&f);
  return list;
}

// The direction's angle in the plane folded into [0, 90): the cross it names.
double crossAngle(const R3& d) {
  const double a = std::atan2(d.y, d.x) / kDegree;
  return std::fmod(std::fmod(a, 90.0) + 90.0, 90.0);
}

int countLines(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

TEST(FindAverageOrtoDirection, CrossesLineUpBeforeTheyAreSummed) {
  struct Case {
    const char* what;
    std::vector<double> angles;
    double expected;  // the cross angle of the result
  };
  const Case cases[] = {
      {"one cross at four turns", {0, 90, 180, 270}, 0},
      {"+40 and -40: 5 degrees from 45, not 40 from 0", {40, -40}, 45},
      {"-40 first", {-40, 40}, 45},
      {"near 45 on both sides", {44, 46, -44}, 45.333363422059584},
      {"a fan of one cross", {10, 100, -80}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<tripole<R3>> frames;
    for (double a : c.angles) frames.push_back(crossAt(a));
    R3 out;
    ASSERT_EQ(fc_tripole::findAverageOrtoDirection(1, pointersTo(frames), kUp, {}, out), int(c.angles.size()));
    EXPECT_NEAR(crossAngle(out), c.expected, 1e-9);
    EXPECT_NEAR(fc_math::length(out), 1.0, 1e-15);
    EXPECT_EQ(out.z, 0.0);
  }
}

TEST(FindAverageOrtoDirection, WeightsModesAndSkippedFrames) {
  std::vector<tripole<R3>> frames = {crossAt(0, 0.0), crossAt(30, 0.0), tripole<R3>(TRIPOLE_SURFACE)};
  const auto list = pointersTo(frames);
  R3 out{7, 7, 7};
  // Mode 2 leaves out frames of weight 0; non-full frames never count.
  EXPECT_EQ(fc_tripole::findAverageOrtoDirection(2, list, kUp, {}, out), 0);
  EXPECT_EQ(out, (R3{7, 7, 7}));
  EXPECT_EQ(fc_tripole::findAverageOrtoDirection(1, list, kUp, {}, out), 2);
  EXPECT_NEAR(crossAngle(out), 15, 1e-9);
  // A list weight scales its frame; a zero total has no direction.
  const double weights[] = {3.0, 1.0, 5.0};
  EXPECT_EQ(fc_tripole::findAverageOrtoDirection(1, list, kUp, weights, out), 2);
  EXPECT_LT(crossAngle(out), 15);
  const double zeros[] = {0.0, 0.0, 0.0};
  out = R3{7, 7, 7};
  EXPECT_EQ(fc_tripole::findAverageOrtoDirection(1, list, kUp, zeros, out), 0);
  EXPECT_EQ(out, (R3{7, 7, 7}));
  frames[1].weight = 0.5;
  EXPECT_EQ(fc_tripole::findAverageOrtoDirection(2, list, kUp, {}, out), 1);
  EXPECT_NEAR(crossAngle(out), 30, 1e-9);
  EXPECT_EQ(fc_tripole::findAverageOrtoDirection(1, {}, kUp, {}, out), 0);
}

TEST(FindAverageOrtoDirection, CheckPointsAndBadWeightListsFail) {
  ScopedLog log;
  std::vector<tripole<R3>> frames = {crossAt(0)};
  R3 out;
  // No base direction across a zero normal.
  EXPECT_THROW(fc_tripole::findAverageOrtoDirection(1, pointersTo(frames), R3{}, {}, out), int);
  EXPECT_EQ(countLines(log, "fc_tripole::findAverageOrtoDirection: direction_base = 0.0 0.0 0.0"), 1);
  EXPECT_EQ(countLines(log, "fc_tripole::findAverageOrtoDirection: error at check point #01"), 1);
  EXPECT_EQ(countLines(log, "error fc_tripole.1179833 code-blue"), 1);

  // A full frame whose axes all lie along the normal: the base has no part
  // across it.
  log.clear();
  tripole<R3> degenerate(TRIPOLE_VOLUME);
  degenerate.setFrame(kUp, kUp);
  const tripole<R3>* one[] = {&degenerate};
  EXPECT_THROW(fc_tripole::findAverageOrtoDirection(1, one, kUp, {}, out), int);
  EXPECT_EQ(countLines(log, "fc_tripole::findAverageOrtoDirection: error at check point #02"), 1);

  log.clear();
  const double weights[] = {1.0, 2.0};
  EXPECT_THROW(fc_tripole::findAverageOrtoDirection(1, pointersTo(frames), kUp, weights, out), int);
  EXPECT_EQ(countLines(log, "error fc_tripole.1179833 code-blue"), 1);
}

TEST(AverageSurfaceTripoles, SettlesWithinThreeDegreesOnlyWithWeight) {
  const std::vector<tripole<R3>> frames = {crossAt(0), crossAt(90)};
  const auto list = pointersTo(frames);
  struct Case {
    double targetAngle, targetWeight;
    bool changes;
    double expectedAngle;  // of the first tangent afterwards
  };
  const Case cases[] = {
      {2, 0.5, false, 2},    // within 3 degrees: kept
      {2, 0.0, true, 0},     // no weight: always taken
      {5, 0.5, true, 0},     // beyond 3 degrees
      {88, 0.5, false, 88},  // the nearest member of the cross is 90
      {-50, 0.5, true, -90}, // the member nearest the old tangent
      {140, 0.5, true, 0},   // within 45 degrees of the opposite: t is used as it comes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("target at " + std::to_string(c.targetAngle));
    tripole<R3> target = crossAt(c.targetAngle, c.targetWeight);
    const int used = fc_tripole::averageSurfaceTripoles(list, 2, false, false, false, false, target);
    EXPECT_EQ(used, c.changes ? 2 : 0);
    const R3 expected = inPlane(c.expectedAngle);
    EXPECT_NEAR(target.axes[1].x, expected.x, 1e-12);
    EXPECT_NEAR(target.axes[1].y, expected.y, 1e-12);
    EXPECT_EQ(target.thirdAxis(), target.axes[2]);
  }
}

TEST(AverageSurfaceTripoles, TargetsThatAreLeftAlone) {
  const std::vector<tripole<R3>> frames = {crossAt(20)};
  const auto list = pointersTo(frames);
  struct Case {
    const char* what;
    tripole<R3> target;
    bool force;
    int used;
  };
  tripole<R3> locked(TRIPOLE_FEATURE);
  locked.setNormal(kUp);
  tripole<R3> ridge(TRIPOLE_RIDGE);
  ridge.setFrame(kUp, inPlane(0));
  const Case cases[] = {
      {"locked", locked, false, 0},
      {"locked but forced", locked, true, 1},
      {"ridge type", ridge, true, 0},
      {"no normal", tripole<R3>(TRIPOLE_SURFACE), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tripole<R3> target = c.target;
    EXPECT_EQ(fc_tripole::averageSurfaceTripoles(list, 1, c.force, true, true, true, target), c.used);
    if (c.used == 0) {
      EXPECT_EQ(target.axes[1], c.target.axes[1]);
      EXPECT_EQ(target.flags, c.target.flags);
    } else {
      EXPECT_NEAR(crossAngle(target.axes[1]), 20, 1e-9);
    }
  }
  tripole<R3> target = crossAt(70);
  EXPECT_EQ(fc_tripole::averageSurfaceTripoles({}, 1, true, true, true, true, target), 0);
}

TEST(AverageSurfaceTripoles, ANewTangentBringsCurvaturesAlongItsAxes) {
  // Two type-1 frames with curvatures (1 along x, 3 along y).
  std::vector<tripole<R3>> frames = {crossAt(0), crossAt(90)};
  frames[0].setCurvatures(1, 3);
  frames[1].setCurvatures(3, 1);
  tripole<R3> target(TRIPOLE_SURFACE);
  target.setNormal(kUp);
  const double weights[] = {0.25, 0.75};
  ASSERT_EQ(fc_tripole::averageSurfaceTripoles(pointersTo(frames), 1, false, false, false, false, target, weights), 2);
  double k1 = 0, k2 = 0;
  ASSERT_TRUE(target.principalCurvatures(k1, k2));
  // The new axis 1 is x (or y): both frames give 1 along x and 3 along y.
  const bool alongX = std::fabs(target.axes[1].x) > 0.5;
  EXPECT_NEAR(k1, alongX ? 1 : 3, 1e-12);
  EXPECT_NEAR(k2, alongX ? 3 : 1, 1e-12);

  // A feature target measures along its own tangent axes as well.
  tripole<R3> feature(TRIPOLE_FEATURE);
  feature.setNormal(kUp);
  ASSERT_EQ(fc_tripole::averageSurfaceTripoles(pointersTo(frames), 1, true, false, false, false, feature), 2);
  EXPECT_TRUE(feature.flags & TRIPOLE_CURVATURES_SET);

  // One listed frame that is not type 1 stops the step: no curvatures at all.
  tripole<R3> second(TRIPOLE_FEATURE);
  second.setNormal(kUp);
  second.setFirstTangent(inPlane(0), false);
  std::vector<const tripole<R3>*> mixed = {&frames[0], &second};
  tripole<R3> plain(TRIPOLE_SURFACE);
  plain.setNormal(kUp);
  ASSERT_EQ(fc_tripole::averageSurfaceTripoles(mixed, 1, false, false, false, false, plain), 2);
  EXPECT_FALSE(plain.flags & TRIPOLE_CURVATURES_SET);
  EXPECT_EQ(plain.k1, 0.0);
}

TEST(AverageSurfaceTripoles, ListWeightsOfOneSignGiveTheSameFrame) {
  // Each mean divides by the total of the list weights, whatever its sign:
  // weights all negated give the same tangent, curvatures and scalars.
  std::vector<tripole<R3>> frames = {crossAt(0, 0.2), crossAt(30, 0.6)};
  frames[0].setCurvatures(1, 3);
  frames[1].setCurvatures(2, 2);
  frames[0].aux = 1.0f;
  frames[1].aux = 5.0f;
  frames[0].size = 2.0f;
  frames[1].size = 4.0f;
  const auto list = pointersTo(frames);
  const double positive[] = {1.0, 3.0}, negative[] = {-1.0, -3.0};
  tripole<R3> targets[2];
  for (int s = 0; s < 2; ++s) {
    targets[s].reset(TRIPOLE_SURFACE, false);
    targets[s].setNormal(kUp);
    targets[s].weight = 0.1;
    ASSERT_EQ(fc_tripole::averageSurfaceTripoles(list, 1, false, true, true, true, targets[s],
                                                 s == 0 ? positive : negative),
              2)
        << s;
  }
  EXPECT_EQ(targets[1].axes[1], targets[0].axes[1]);
  EXPECT_EQ(targets[1].flags, targets[0].flags);
  EXPECT_EQ(targets[1].k1, targets[0].k1);
  EXPECT_EQ(targets[1].k2, targets[0].k2);
  EXPECT_EQ(targets[1].weight, targets[0].weight);
  EXPECT_EQ(targets[1].aux, targets[0].aux);
  EXPECT_EQ(targets[1].size, targets[0].size);
  EXPECT_NEAR(targets[0].weight, 0.5, 1e-15);
  EXPECT_EQ(targets[0].size, 3.5f);
}

TEST(AverageTripoleScalars, MeansOverFullFramesAndAWeightThatOnlyRises) {
  std::vector<tripole<R3>> frames = {crossAt(0, 0.1), crossAt(0, 0.1), tripole<R3>(TRIPOLE_SURFACE)};
  frames[0].aux = 1.0f;
  frames[0].size = -1.0f;  // undefined sizes count like any other
  frames[1].aux = 3.0f;
  frames[1].size = 3.0f;
  frames[2].weight = 100;  // not full: ignored
  const auto list = pointersTo(frames);
  tripole<R3> target = crossAt(30, 0.5);
  EXPECT_EQ(fc_tripole::averageTripoleScalars(list, true, true, true, target), 2);
  EXPECT_EQ(target.weight, 0.5);
  EXPECT_EQ(target.aux, 2.0f);
  EXPECT_EQ(target.size, 1.0f);
  const double weights[] = {1.0, 3.0, 1.0};
  frames[1].weight = 0.9;
  EXPECT_EQ(fc_tripole::averageTripoleScalars(list, true, false, false, target, weights), 2);
  EXPECT_NEAR(target.weight, 0.7, 1e-15);
  EXPECT_EQ(target.aux, 2.0f);
  // No flag, or every list weight 0: nothing changes.
  tripole<R3> untouched = crossAt(30, 0.5);
  EXPECT_EQ(fc_tripole::averageTripoleScalars(list, false, false, false, untouched), 0);
  const double zeros[] = {0.0, 0.0, 0.0};
  fc_tripole::averageTripoleScalars(list, true, true, true, untouched, zeros);
  EXPECT_EQ(untouched.weight, 0.5);
  EXPECT_EQ(untouched.size, -1.0f);

  // Through the surface average: weights of 0.1 leave a target of 0.5 at 0.5.
  frames[1].weight = 0.1;
  tripole<R3> target2 = crossAt(30, 0.5);
  ASSERT_EQ(fc_tripole::averageSurfaceTripoles(list, 1, false, true, false, false, target2), 2);
  EXPECT_EQ(target2.weight, 0.5);
}

TEST(AverageTripoles, AxisSetsOfPermutedFramesAverageToTheirCommonFrame) {
  // One frame tilted off the coordinate axes, and two copies with their axes
  // permuted and reversed.
  tripole<R3> base(TRIPOLE_RIDGE);
  R3 n = {0.2, 0.3, 1.0}, t = {1.0, -0.1, 0.17};
  fc_math::setLength(n, 1.0);
  t = fc_math::cross(fc_math::cross(n, t), n);
  fc_math::setLength(t, 1.0);
  base.setFrame(n, t);
  std::vector<tripole<R3>> frames(3, tripole<R3>(TRIPOLE_RIDGE));
  frames[0].setFrame(base.axes[0], base.axes[1]);
  frames[1].setFrame(base.axes[1], base.axes[2]);
  frames[2].setFrame(fc_math::negate(base.axes[2]), base.axes[0]);
  for (tripole<R3>& f : frames) f.weight = 1.0;

  tripole<R3> target(TRIPOLE_RIDGE);
  target.volumeMask = 0b11;
  ASSERT_EQ(fc_tripole::averageTripoles(pointersTo(frames), 2, true, false, false, false, target), 3);
  EXPECT_EQ(target.volumeMask, 0);
  for (int a = 0; a < 3; ++a) {
    double best = 0;
    for (int b = 0; b < 3; ++b) best = std::max(best, std::fabs(fc_math::dot(target.axes[a], base.axes[b])));
    EXPECT_NEAR(best, 1.0, 1e-12) << "axis " << a;
  }

  // Again into that result: within 3 degrees, kept.
  const tripole<R3> settled = target;
  EXPECT_EQ(fc_tripole::averageTripoles(pointersTo(frames), 2, true, false, false, false, target), 0);
  EXPECT_EQ(target.axes[1], settled.axes[1]);
  // Locked without force, surface targets and empty lists: 0.
  tripole<R3> locked(TRIPOLE_RIDGE_CORNER);
  EXPECT_EQ(fc_tripole::averageTripoles(pointersTo(frames), 2, false, false, false, false, locked), 0);
  EXPECT_EQ(locked.flags, TRIPOLE_LOCKED);
  tripole<R3> surface = crossAt(10);
  EXPECT_EQ(fc_tripole::averageTripoles(pointersTo(frames), 2, true, false, false, false, surface), 0);
  EXPECT_EQ(fc_tripole::averageTripoles({}, 2, true, false, false, false, target), 0);
}

TEST(CurvaturesAlong, EulersFormulaInTheTangentPlane) {
  tripole<R3> frame = crossAt(0);
  frame.setCurvatures(1, 3);
  double c0 = 0, c1 = 0;
  ASSERT_TRUE(fc_tripole::curvaturesAlong(frame, inPlane(45), R3{0, 2, 5}, c0, c1));
  EXPECT_NEAR(c0, 2.0, 1e-12);
  EXPECT_NEAR(c1, 3.0, 1e-12);  // brought into the plane: along y
  c0 = c1 = 9;
  EXPECT_FALSE(fc_tripole::curvaturesAlong(frame, inPlane(0), kUp, c0, c1));
  EXPECT_FALSE(fc_tripole::curvaturesAlong(crossAt(0), inPlane(0), inPlane(90), c0, c1));
  EXPECT_EQ(c0, 9);
  EXPECT_EQ(c1, 9);
}

}  // namespace

/*
 * Tests the console's parametric surface and sizing scenarios, chosen through the globals
 * console::scenario_ps and console::scenario_usf. Each test sets a global, then calls
 * callerPsGetNumPatches and callerPsGetPoint, or callerUsfGetRatio, and compares the answers with
 * reference values. The fixture puts both globals back to 0 after every test, so a chosen scenario
 * never carries into the next one. Scenario numbers outside the handled ones are checked to give
 * no patch, untouched outputs, or a ratio of -1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "console/parametric_scenarios.h"
#include "console/sizing_scenarios.h"

namespace {

struct ScenarioReset : ::testing::Test {
  // gtest runs TearDown even after a failed ASSERT in the test body, so the reset always happens.
  void TearDown() override {
    console::scenario_ps = 0;
    console::scenario_usf = 0;
  }
};

using ParametricScenarios = ScenarioReset;
using SizingScenarios = ScenarioReset;

// The expected coordinates are written with six decimals, so the comparison allows for that
// rounding.
constexpr double tolerance = 1e-6;

TEST_F(ParametricScenarios, PointsAtTheCentreOfThePatch) {
  struct Case {
    int scenario;
    double x, y, z;
  };
  const Case cases[] = {
      {1, 0.707107, 0.707107, 0.5},  {2, 1.2, 0, 9.3},
      {3, -0.7, 0, 0},               {4, 2.890666, 2.890666, -2.5},
      {5, 3.535534, 3.535534, -2.5}, {6, 0.5, 0.5, 3.088830},
      {7, 0.5, 0.5, 3.641128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    console::scenario_ps = c.scenario;
    // Every scenario from 1 to 7 reports exactly one patch, so patch 1 is the only one queried.
    EXPECT_EQ(console::callerPsGetNumPatches(), 1);
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(console::callerPsGetPoint(1, 0.5, 0.5, &x, &y, &z));
    EXPECT_NEAR(x, c.x, tolerance);
    EXPECT_NEAR(y, c.y, tolerance);
    EXPECT_NEAR(z, c.z, tolerance);
  }
}

TEST_F(ParametricScenarios, SpindleClosesOnTheAxisAtBothEnds) {
  console::scenario_ps = 5;
  for (double u : {0.0, 1.0}) {
    // These start away from the axis, so the checks prove the call overwrote them.
    double x = 1, y = 1, z = 1;
    ASSERT_TRUE(console::callerPsGetPoint(1, u, 0.3, &x, &y, &z));
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 0, 1e-12);
    // The end at u = 0 sits at z = 0 and the end at u = 1 at z = -5.
    EXPECT_DOUBLE_EQ(z, u * -5);
  }
}

TEST_F(ParametricScenarios, NoSurfaceOutsideTheScenariosOrForAnotherPatch) {
  for (int scenario : {0, 8, -1}) {
    console::scenario_ps = scenario;
    EXPECT_EQ(console::callerPsGetNumPatches(), 0);
    double x = 7, y = 8, z = 9;
    EXPECT_FALSE(console::callerPsGetPoint(1, 0.5, 0.5, &x, &y, &z));
    // A refused call leaves the outputs as they were, so 7, 8 and 9 must survive.
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(z, 9);
  }
  // With one patch per scenario, patch 2 is refused even in a valid scenario.
  for (int scenario = 1; scenario <= 7; ++scenario) {
    console::scenario_ps = scenario;
    double x = 7, y = 8, z = 9;
    EXPECT_FALSE(console::callerPsGetPoint(2, 0.5, 0.5, &x, &y, &z)) << scenario;
    EXPECT_EQ(x, 7);
  }
}

TEST_F(SizingScenarios, RatiosAtReferencePoints) {
  struct Case {
    int scenario;
    double x, y, z;
    double ratio;
  };
  const Case cases[] = {
      {1, -0.375, -0.375, -0.375, 0.1},
      {1, -0.375, -0.375, -0.1875, 0.55},
      {1, 0, 0, 0, 1.0},
      {2, 0, 10500, 0, 0.6},
      // Inside the ramps of the 1st and 2nd sources: the smaller value wins,
      // whichever of the two comes first in the list.
      {2, 4500, 10160, 6610, 0.75},
      {2, 4500, 10922, 6610, 0.75},
      {3, 0, 5600, 0, 0.48},
      {3, 0, 5600, 6500, 0.74},
      {3, 0, 5600, 8000, 1.0},  // on the outer sphere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scenario " << c.scenario << " at " << c.x << " " << c.y << " " << c.z);
    console::scenario_usf = c.scenario;
    EXPECT_NEAR(console::callerUsfGetRatio(c.x, c.y, c.z, 1.0), c.ratio, tolerance);
  }
}

TEST_F(SizingScenarios, NoScenarioAnswersMinusOne) {
  for (int scenario : {0, 4, -2}) {
    console::scenario_usf = scenario;
    // Both a point at the origin and one off it give -1, so the answer doesn't depend on position.
    EXPECT_EQ(console::callerUsfGetRatio(0, 0, 0, 1.0), -1.0) << scenario;
    EXPECT_EQ(console::callerUsfGetRatio(0, 5600, 0, 1.0), -1.0) << scenario;
  }
}

}  // namespace

/*
 * Tests the wrappers around the caller-registered callbacks in fc_dll2::callerFunctions. With no
 * callback registered, each wrapper gives a fixed answer. A registered callback's arguments and
 * results pass through, subject to rules on sizing ratios and points. A callback that throws is
 * caught and logged, and the wrapper gives a fixed answer. Each test registers lambdas in the
 * shared table, and the fixture resets the table afterwards.
 */
#include "interface/caller_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math.h"
#include "support/scoped_log.h"

namespace {

using fc_dll2::callerFunctions;

// The table is global: TearDown empties it so one test's lambdas never reach the next. ScopedLog
// collects the lines logged during the test.
class CallerFunctionsTest : public ::testing::Test {
 protected:
  void TearDown() override { callerFunctions = {}; }
  ScopedLog log;
};

// The lines logged when a callback throws: SetProgress, GetKey and USF_GetRatio log TAG_11;
// PS_GetNumPatches and PS_GetPoint log TAG_15.
const std::string TAG_11 = "[RUNTIME PROGRAM ERROR: error fc_dll2.1115711 code-blue";
const std::string TAG_15 = "[RUNTIME PROGRAM ERROR: error fc_dll2.1115715 code-blue";

// Unregistered answers are 0, 0, 0, false and -1.0. The outputs are left untouched and nothing is
// logged.
TEST_F(CallerFunctionsTest, NoFunctionRegistered) {
  double x = 7, y = 7, z = 7;
  EXPECT_EQ(fc_dll2::callerFunction_SetProgress(1, 500, true), 0);
  EXPECT_EQ(fc_dll2::callerFunction_GetKey(), 0);
  EXPECT_EQ(fc_dll2::callerFunction_PS_GetNumPatches(), 0);
  EXPECT_FALSE(fc_dll2::callerFunction_PS_GetPoint(1, 0.5, 0.5, &x, &y, &z));
  EXPECT_EQ(fc_dll2::callerFunction_USF_GetRatio(0, 0, 0, 1), -1.0);
  EXPECT_EQ(x, 7);
  EXPECT_TRUE(log.captured().empty());
}

TEST_F(CallerFunctionsTest, ArgumentsAndResultsPassThrough) {
  // Static, so the lambdas can reach it without a capture.
  static int progressArgs[3];
  callerFunctions.setProgress = [](int stage, int value, bool force) {
    progressArgs[0] = stage;
    progressArgs[1] = value;
    progressArgs[2] = force;
    return 42;
  };
  callerFunctions.getKey = [] { return 1; };
  callerFunctions.psGetNumPatches = [] { return 2; };
  callerFunctions.psGetPoint = [](int patch, double u, double v, double* x, double* y, double* z) {
    *x = patch;
    *y = u;
    *z = v;
    return patch == 1;
  };
  static double ratioArgs[4];
  callerFunctions.usfGetRatio = [](double x, double y, double z, double h) {
    ratioArgs[0] = x;
    ratioArgs[1] = y;
    ratioArgs[2] = z;
    ratioArgs[3] = h;
    return 0.5;
  };

  EXPECT_EQ(fc_dll2::callerFunction_SetProgress(10, -1, true), 42);
  EXPECT_EQ(progressArgs[0], 10);
  EXPECT_EQ(progressArgs[1], -1);
  // The true force flag arrives as 1.
  EXPECT_EQ(progressArgs[2], 1);
  EXPECT_EQ(fc_dll2::callerFunction_GetKey(), 1);
  EXPECT_EQ(fc_dll2::callerFunction_PS_GetNumPatches(), 2);
  double x = 0, y = 0, z = 0;
  EXPECT_TRUE(fc_dll2::callerFunction_PS_GetPoint(1, 0.25, 0.75, &x, &y, &z));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 0.25);
  EXPECT_EQ(z, 0.75);
  // The callback's false answer for patch 2 passes straight through.
  EXPECT_FALSE(fc_dll2::callerFunction_PS_GetPoint(2, 0.5, 0.5, &x, &y, &z));
  EXPECT_EQ(fc_dll2::callerFunction_USF_GetRatio(1, 2, 3, 0.1), 0.5);
  EXPECT_EQ(ratioArgs[0], 1);
  EXPECT_EQ(ratioArgs[1], 2);
  EXPECT_EQ(ratioArgs[2], 3);
  EXPECT_EQ(ratioArgs[3], 0.1);

  // Registering null removes a function.
  callerFunctions.getKey = nullptr;
  EXPECT_EQ(fc_dll2::callerFunction_GetKey(), 0);
}

TEST_F(CallerFunctionsTest, ThrowingFunctionsAreLoggedAndGiveFixedAnswers) {
  callerFunctions.setProgress = [](int, int, bool) -> int { throw 1; };
  callerFunctions.getKey = []() -> int { throw 2.0; };
  callerFunctions.psGetNumPatches = []() -> int { throw 3; };
  callerFunctions.psGetPoint = [](int, double, double, double*, double*, double*) -> bool { throw 4; };
  callerFunctions.usfGetRatio = [](double, double, double, double) -> double { throw 5; };
  double x = 0, y = 0, z = 0;
  EXPECT_EQ(fc_dll2::callerFunction_SetProgress(1, 0, false), 0);
  EXPECT_EQ(fc_dll2::callerFunction_GetKey(), 0);
  EXPECT_EQ(fc_dll2::callerFunction_PS_GetNumPatches(), 0);
  EXPECT_FALSE(fc_dll2::callerFunction_PS_GetPoint(1, 0.5, 0.5, &x, &y, &z));
  EXPECT_EQ(fc_dll2::callerFunction_USF_GetRatio(0, 0, 0, 1), 0.0);
  const std::vector<std::string> tags = {TAG_11, TAG_11, TAG_15, TAG_15, TAG_11};
  EXPECT_EQ(log.captured(), tags);
  EXPECT_EQ(log.lines(), tags);
}

// A global, so the lambda without a capture can return the answer each case sets.
double usfAnswer;

TEST_F(CallerFunctionsTest, SizingRatioRules) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double answer, ratio;
  };
  // Positive ratios pass unchanged, down to 1e-300. An answer of 1.0, zero, negative values,
  // infinities and NaN all come back as -1.0, and none of these is logged.
  const Case cases[] = {
      {2.5, 2.5},   {0.5, 0.5},  {1e-300, 1e-300}, {1.0, -1.0}, {0.0, -1.0},
      {-3.0, -1.0}, {-inf, -1.0}, {inf, -1.0},      {std::nan(""), -1.0},
  };
  callerFunctions.usfGetRatio = [](double, double, double, double) { return usfAnswer; };
  for (const Case& c : cases) {
    usfAnswer = c.answer;
    EXPECT_EQ(fc_dll2::callerFunction_USF_GetRatio(0, 0, 0, 1), c.ratio) << c.answer;
  }
  EXPECT_TRUE(log.captured().empty());
}

R3 psAnswer;

TEST_F(CallerFunctionsTest, APointThatIsNotFiniteIsNoPoint) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  struct Case {
    R3 answer;
    bool taken;
  };
  // A point counts only when all three coordinates are finite, so even 1e308 is taken while a
  // single NaN or infinity refuses the whole point.
  const Case cases[] = {
      {{1, -2, 3}, true},  {{1e308, -1e308, 0}, true}, {{nan, 0, 0}, false},
      {{0, inf, 0}, false}, {{0, 0, -inf}, false},      {{nan, nan, nan}, false},
  };
  callerFunctions.psGetPoint = [](int, double, double, double* x, double* y, double* z) {
    *x = psAnswer.x, *y = psAnswer.y, *z = psAnswer.z;
    return true;
  };
  for (const Case& c : cases) {
    psAnswer = c.answer;
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(fc_dll2::callerFunction_PS_GetPoint(1, 0.5, 0.5, &x, &y, &z), c.taken)
        << c.answer.x << " " << c.answer.y << " " << c.answer.z;
  }
  EXPECT_TRUE(log.captured().empty());
}

}  // namespace

/*
 * Exercises the meshing progress record with the caller's progress and key functions replaced by
 * recorders. beginProgress builds a table of cumulative stage fractions from the method, the
 * sizing and the subdivision, and sends a forced report of 0. pushStage, pushSubRange and
 * setStageFraction turn a fraction inside a stage into a value out of 100000. reportProgress
 * passes on only rises of more than 100, and endProgress sends -1. The progress record, the
 * interrupt flag and the caller functions are globals, so SetUp and TearDown reset them around
 * every test.
 */
#include "interface/meshing_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface/caller_functions.h"
#include "services/sys.h"
#include "services/time.h"
#include "support/scoped_log.h"
#include "surface/pipeline/sizing_result.h"

namespace mc = fc_meshing_control;

namespace {

struct Report {
  int code;
  int value;
  bool force;
  // The defaulted equality lets whole vectors of reports be compared.
  bool operator==(const Report&) const = default;
};

// These are globals because the recorders are plain function pointers and carry no context.
std::vector<Report> reports;
int keyAnswer = 0;
int keyCalls = 0;

int recordProgress(int code, int value, bool force) {
  reports.push_back({code, value, force});
  return 0;
}

int answerKey() {
  ++keyCalls;
  return keyAnswer;
}

// A default SizingResult, whose sizes the volume test below describes as all -1.
SizingResult noSizing() { return SizingResult{}; }

std::string pad60(std::string text) {
  // resize pads short text with spaces and also cuts longer text to 60 characters.
  text.resize(60, ' ');
  return text;
}

class MeshingControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    keyAnswer = 0;
    keyCalls = 0;
    mc::meshingProgress = mc::MeshingProgress{};
    mc::interrupted = 0;
    fc_dll2::callerFunctions.setProgress = &recordProgress;
    fc_dll2::callerFunctions.getKey = &answerKey;
    // Resetting timer 0 makes the ms column read 0 in the progress lines.
    meshingTimers[0].reset();
  }
  void TearDown() override {
    // Restoring empty caller functions stops later tests from calling these recorders.
    fc_dll2::callerFunctions = fc_dll2::CallerFunctions{};
    mc::meshingProgress = mc::MeshingProgress{};
    mc::interrupted = 0;
  }

  static std::vector<int> tableStages() {
    std::vector<int> stages;
    for (const mc::StageWeight& entry : mc::meshingProgress.stageTable) stages.push_back(entry.stage);
    return stages;
  }
  // Returns the fraction of the whole run reached at the end of that stage, or -1 with a failure
  // if the stage is not in the table.
  static double cumulative(int stage) {
    for (const mc::StageWeight& entry : mc::meshingProgress.stageTable)
      if (entry.stage == stage) return entry.weight;
    ADD_FAILURE() << "no stage " << stage;
    return -1;
  }

  ScopedLog log_;
};

TEST_F(MeshingControlTest, StageTableByMethodAndSubdivision) {
  struct Case {
    unsigned method;
    int subdivide;
    std::vector<int> stages;
  };
  // Methods 0 and 2 carry stage 8, and methods 1 and 3 carry stage 7. Any nonzero subdivide adds
  // stage 9. Methods 2 and 3 add the volume stages 10 to 14, and method 3 also adds stage 15.
  const Case cases[] = {
      {0, 0, {1, 2, 3, 4, 5, 6, 8}},
      {1, 0, {1, 2, 3, 4, 5, 6, 7}},
      {0, 1, {1, 2, 3, 4, 5, 6, 8, 9}},
      {1, 2, {1, 2, 3, 4, 5, 6, 7, 9}},
      {2, 0, {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 13, 14}},
      {3, 1, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    mc::beginProgress(c.method, noSizing(), c.subdivide);
    EXPECT_EQ(tableStages(), c.stages) << "method " << c.method << " subdivide " << c.subdivide;
    EXPECT_EQ(mc::meshingProgress.stageTable.back().weight, 1.0);
    mc::endProgress();
  }
}

TEST_F(MeshingControlTest, CumulativeFractionsOfTheSurfaceStages) {
  // The weights of stages 1 to 6. They sum to 0.99928, so stage 1 ends at 0.0384 / 0.99928, about
  // 0.0384.
  const double w[6] = {0.0384, 0.03517, 0.19815, 0.04094, 0.56044, 0.12618};

  // tri_orto without subdivision: stage 8 weighs nothing, so stage 6 ends the run.
  mc::beginProgress(0, noSizing(), 0);
  EXPECT_EQ(cumulative(6), 1.0);
  EXPECT_NEAR(cumulative(1), w[0] / 0.99928, 1e-15);
  EXPECT_NEAR(cumulative(5), (0.99928 - w[5]) / 0.99928, 1e-15);
  mc::endProgress();

  // quad with subdivision: 0.8 for the quads, 1.8 for the subdivision.
  mc::beginProgress(1, noSizing(), 1);
  // The total is 0.99928 + 0.8 + 1.8 = 3.59928, so stage 7 ends at about 0.4999.
  EXPECT_NEAR(cumulative(6), 0.99928 / 3.59928, 1e-15);
  EXPECT_NEAR(cumulative(7), 1.79928 / 3.59928, 1e-15);
  mc::endProgress();

  // tri_orto with subdivision: 4.5 for the subdivision.
  mc::beginProgress(0, noSizing(), 1);
  // The total is 0.99928 + 4.5 = 5.49928. Stage 8 weighs nothing, so it ends where stage 6 does,
  // at about 0.1817.
  EXPECT_NEAR(cumulative(8), 0.99928 / 5.49928, 1e-15);
  mc::endProgress();
}

TEST_F(MeshingControlTest, VolumeStagesScaleWithTheShapeFactor) {
  // A sphere of radius 2.1 with h = 1: shape 1 and V / (A h) = 0.7, so k = 0.5.
  const double pi = std::acos(-1.0);
  const double r = 2.1;
  SizingResult sphere;
  sphere.h = 1.0;
  sphere.area = 4 * pi * r * r;
  sphere.volume = 4.0 / 3.0 * pi * r * r * r;
  mc::beginProgress(3, sphere, 0);
  const double k = 0.5;
  // The volume weights of stages 10 to 15 sum to 1.18, so the total is 0.99928 + 0.8 + 0.59 =
  // 2.38928.
  const double total = 0.99928 + 0.8 + k * (0.01 + 0.31 + 0.22 + 0.07 + 0.39 + 0.18);
  EXPECT_NEAR(cumulative(10) - cumulative(7), 0.01 * k / total, 1e-9);
  EXPECT_NEAR(cumulative(14) - cumulative(13), 0.39 * k / total, 1e-9);
  EXPECT_NEAR(1.0 - cumulative(14), 0.18 * k / total, 1e-9);
  mc::endProgress();

  // A finer size weighs the volume stages more: V / (A h) = r / 3h = 2.
  SizingResult big = sphere;
  big.h = 0.35;
  mc::beginProgress(2, big, 0);
  // Here kBig = 2.213 × 1.3 + 0.5 = 3.3769. Method 2 has no stage 15, so totalBig = 0.99928 +
  // 3.3769 × 0.99, about 4.3424.
  const double kBig = (1.303 + 0.91) * (r / (3 * 0.35) - 0.7) + 0.5;
  const double totalBig = 0.99928 + kBig * (0.01 + 0.31 + 0.22 + 0.07 + 0.39);
  EXPECT_NEAR(cumulative(11) - cumulative(10), 0.31 * kBig / totalBig, 1e-9);
  mc::endProgress();

  // Unknown sizes (all -1) give NaN, which counts as the smallest factor.
  mc::beginProgress(2, noSizing(), 0);
  const double totalNaN = 0.99928 + 0.5 * (0.01 + 0.31 + 0.22 + 0.07 + 0.39);
  EXPECT_NEAR(cumulative(12) - cumulative(11), 0.22 * 0.5 / totalNaN, 1e-12);
  mc::endProgress();
}

TEST_F(MeshingControlTest, CallbackSequenceOfARun) {
  mc::beginProgress(0, noSizing(), 0);
  // The begin report is sent but not counted.
  EXPECT_EQ(mc::meshingProgress.callback_counter, 0);  // the first report is not counted

  mc::pushStage(1);
  mc::setStageFraction(0.5);
  mc::setStageFraction(0.5);  // no rise: dropped
  mc::popStage();
  mc::pushStage(6);
  mc::setStageFraction(1.0);
  mc::popStage();
  mc::endProgress();

  // half1 = 0.5 × 0.0384 / 0.99928 × 100000, truncated to 1921.
  const int half1 = static_cast<int>(0.5 * (0.0384 / 0.99928) * 100000);
  const std::vector<Report> expected = {{0, 0, true}, {1, half1, false}, {5, 100000, false}, {0, -1, true}};
  EXPECT_EQ(reports, expected);
  // The two stage reports are counted, but neither the begin nor the end report.
  EXPECT_EQ(mc::meshingProgress.callback_counter, 2);
  EXPECT_FALSE(mc::meshingProgress.active);
}

TEST_F(MeshingControlTest, ReportsRiseByMoreThanATenthOfAPercent) {
  mc::beginProgress(0, noSizing(), 0);
  // Clearing here drops the begin report, so only the reports below are checked.
  reports.clear();
  mc::reportProgress(5, 100, false);  // rises by exactly 100: dropped
  mc::reportProgress(5, 101, false);
  mc::reportProgress(5, 150, false);  // dropped
  mc::reportProgress(5, 150, true);   // forced
  mc::reportProgress(5, 250, false);  // dropped: 150 + 100
  mc::reportProgress(5, 200000, false);
  mc::reportProgress(5, 300000, false);  // clamped to 100000, no rise: dropped
  const std::vector<Report> expected = {{4, 101, false}, {4, 150, true}, {4, 100000, false}};
  EXPECT_EQ(reports, expected);
  // Forced reports count as well.
  EXPECT_EQ(mc::meshingProgress.callback_counter, 3);
}

TEST_F(MeshingControlTest, InactiveRecordAndIgnoredStagesReportNothing) {
  mc::pushStage(1);
  mc::setStageFraction(0.5);
  // Nothing is reported before beginProgress, even when forced.
  mc::reportProgress(1, 5000, true);
  EXPECT_TRUE(reports.empty());

  mc::beginProgress(1, noSizing(), 0);
  mc::setStageFraction(0.5);  // no stage pushed
  // Stages 0 and 16 lie outside 1 to 15 and are not pushed, so the popStage below finds an empty
  // stack.
  mc::pushStage(0);
  mc::pushStage(16);
  mc::popStage();  // empty stack
  mc::setStageFraction(0.5);
  EXPECT_TRUE(mc::meshingProgress.stages.empty());
  EXPECT_EQ(reports.size(), 1u);  // the begin report alone

  mc::pushStage(8);  // not in the table of a quad run
  mc::setStageFraction(1.0);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(MeshingControlTest, SubRangesNestAndTheSearchNeverGoesBack) {
  mc::beginProgress(1, noSizing(), 0);
  // e5 is the end of stage 4, which is where stage 5 starts.
  const double d5 = cumulative(5), e5 = cumulative(4);
  mc::pushStage(5);
  mc::pushSubRange(0.5, 1.0);
  mc::pushSubRange(0.8, 0.2);  // a > b: the empty range at 0.2 of [0.5, 1]
  mc::setStageFraction(0.3);
  const double lo = 0.5 + 0.5 * 0.2;
  EXPECT_EQ(reports.back().value, static_cast<int>((e5 + (d5 - e5) * lo) * 100000));
  mc::popSubRange();
  mc::setStageFraction(0.5);  // within [0.5, 1]: 0.75 of the stage
  // After the pop, 0.5 within [0.5, 1] is 0.75 of stage 5.
  EXPECT_EQ(reports.back().value, static_cast<int>((e5 + (d5 - e5) * 0.5 + (d5 - e5) * 0.5 * 0.5) * 100000));
  mc::popSubRange();
  mc::popSubRange();  // none left: nothing
  mc::popStage();

  // Stage 3 comes before stage 5 in the table: not found from the current index.
  const std::size_t before = reports.size();
  mc::pushStage(3);
  mc::setStageFraction(1.0);
  EXPECT_EQ(reports.size(), before);
  mc::popStage();

  // A NaN fraction counts as done.
  mc::pushStage(7);
  mc::setStageFraction(std::nan(""));
  // Stage 7 ends a quad run, so a done stage reads 100000.
  EXPECT_EQ(reports.back().value, 100000);
}

TEST_F(MeshingControlTest, ProgressLineIsSixtyCharacters) {
  struct Case {
    int stage;
    int value;
    const char* text;
  };
  // The stage is right-aligned in five columns and the percentage is value / 1000 with three
  // decimals. A value of 100000 prints "done".
  const Case cases[] = {
      {13, 12345, "meshing progress (stage/ms/%):   13   0   12.345"},
      {3, 0, "meshing progress (stage/ms/%):    3   0   0.000"},
      {6, 99999, "meshing progress (stage/ms/%):    6   0   99.999"},
      {6, 100000, "meshing progress:   done"},
  };
  for (const Case& c : cases) {
    const std::string line = mc::progressLine(c.stage, c.value);
    EXPECT_EQ(line.size(), 60u);
    EXPECT_EQ(line, pad60(c.text));
  }
  // The widest line there can be still fits.
  meshingTimers[0].accumulatedMs = 2000000000;
  // This line is 57 characters.
  EXPECT_EQ(mc::progressLine(10, 54321), pad60("meshing progress (stage/ms/%):   10   2000000000   54.321"));
}

TEST_F(MeshingControlTest, ElapsedTimeOfTimerZeroAppearsInTheLine) {
  Timer timer;
  timer.accumulatedMs = 4321;
  EXPECT_EQ(mc::elapsedMsText(timer), "4321");
  meshingTimers[0].accumulatedMs = 987;
  EXPECT_EQ(mc::progressLine(2, 500), pad60("meshing progress (stage/ms/%):    2   987   0.500"));
}

TEST_F(MeshingControlTest, LockFileHoldsTheLatestLine) {
  cca_mutex_instance& lock = fc_sys::sysEnv().instanceLock;
  ASSERT_FALSE(lock.isHeld());
  // A nonzero return means the lock was taken. Its file then receives the progress lines.
  ASSERT_NE(lock.acquire(log_.folder()), 0);
  const std::string path = lock.path();

  auto content = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  mc::beginProgress(0, noSizing(), 0);
  // Each line replaces the file's content, so the file always holds exactly the latest line.
  EXPECT_EQ(content(), mc::progressLine(0, 0));
  mc::pushStage(2);
  mc::setStageFraction(1.0);
  // The value is truncated to an int, the same way setStageFraction reports it.
  const int value = static_cast<int>(cumulative(2) * 100000);
  EXPECT_EQ(content(), mc::progressLine(2, value));
  mc::popStage();
  mc::pushStage(6);
  mc::setStageFraction(1.0);  // the end of stage 6 is the end of a tri_orto run
  EXPECT_EQ(content(), pad60("meshing progress:   done"));
  mc::endProgress();  // the -1 report writes no line
  EXPECT_EQ(content().size(), 60u);
  EXPECT_EQ(content().substr(0, 24), "meshing progress:   done");
  // Releasing the lock lets later tests take it again.
  lock.release();
}

TEST_F(MeshingControlTest, EndReportsTheCounterAtMessageLevelTwo) {
  Config& config = fc_sys::sysEnv().configuration;
  const int saved = config.getInt("message_level", 1);
  config.setInt(1, "message_level", 2, false);
  mc::beginProgress(0, noSizing(), 0);
  mc::reportProgress(1, 5000, false);
  log_.clear();
  mc::endProgress();
  // The level is restored before any assertion, so a failing ASSERT cannot leave it at 2.
  config.setInt(1, "message_level", saved, false);
  const std::vector<std::string> captured = log_.captured();
  ASSERT_FALSE(captured.empty());
  // The counter is 1 because only the one reportProgress call, a rise of 5000, is counted.
  EXPECT_EQ(captured.back(), "[: callback_counter = 1");
}

TEST_F(MeshingControlTest, InterruptLatchesUntilCleared) {
  EXPECT_EQ(mc::isInterrupted(), 0);
  keyAnswer = 2;  // only exactly 1 stops
  EXPECT_EQ(mc::isInterrupted(), 0);
  keyAnswer = 1;
  EXPECT_EQ(mc::isInterrupted(), 1);
  keyAnswer = 0;
  const int calls = keyCalls;
  // Once the flag is set, the key is not polled again.
  EXPECT_EQ(mc::isInterrupted(), 1);  // latched: the key is not asked again
  EXPECT_EQ(keyCalls, calls);
  mc::setInterrupted(0);
  EXPECT_EQ(mc::isInterrupted(), 0);
  // Clearing the flag makes the next call poll the key once more.
  EXPECT_EQ(keyCalls, calls + 1);

  fc_dll2::callerFunctions.getKey = nullptr;  // no key: never interrupted
  EXPECT_EQ(mc::isInterrupted(), 0);
}

TEST_F(MeshingControlTest, AStoppedRunStaysActiveUntilTheNextBegin) {
  mc::beginProgress(0, noSizing(), 0);
  mc::pushStage(3);
  mc::pushSubRange(0.2, 0.4);
  // The run stops here without endProgress.
  EXPECT_TRUE(mc::meshingProgress.active);
  // A new begin resets the stacks and the table index and sends a forced report of 0, even though
  // the earlier run never ended.
  mc::beginProgress(1, noSizing(), 0);
  EXPECT_TRUE(mc::meshingProgress.stages.empty());
  EXPECT_TRUE(mc::meshingProgress.subRanges.empty());
  EXPECT_EQ(mc::meshingProgress.tableIndex, 0u);
  EXPECT_EQ(reports.back(), (Report{0, 0, true}));
}

}  // namespace

/*
 * Checks Timer, which adds up the time between start and stop calls and can be read while running.
 * It also covers its coarse-clock variant, the effect of a second start and the enabled flag. The
 * remaining tests cover the seconds texts, the fixed table of fifty meshing timers and
 * localTimeText.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "services/time.h"

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(Timer, AccumulatesStartStopIntervals) {
  Timer t;
  EXPECT_EQ(t.elapsedMs(), 0);
  t.stop();  // without a start: adds nothing
  EXPECT_EQ(t.elapsedMs(), 0);

  t.start();
  sleepMs(30);
  EXPECT_GE(t.elapsedMs(), 30);  // readable while running
  t.stop();
  const int first = t.elapsedMs();
  EXPECT_GE(first, 30);
  sleepMs(20);
  // While stopped, the reading does not change as time passes.
  EXPECT_EQ(t.elapsedMs(), first);  // stopped: frozen

  t.start();
  sleepMs(20);
  t.stop();
  EXPECT_GE(t.elapsedMs(), first + 20);

  t.reset();
  EXPECT_EQ(t.elapsedMs(), 0);
  EXPECT_FALSE(t.running);
}

TEST(Timer, ACoarseTimerAccumulatesTheCoarseClock) {
  // Passing true makes the timer use the coarse clock, whose resolution is a tick of a few
  // milliseconds.
  Timer t(true);
  t.start();
  sleepMs(40);
  t.stop();
  // Within a tick (a few milliseconds) of the time slept.
  EXPECT_GE(t.elapsedMs(), 30);
  EXPECT_TRUE(timerHash.coarse);
  const int before = fc_time::coarseClockMs();
  sleepMs(20);
  EXPECT_GE(fc_time::coarseClockMs(), before + 10);
}

TEST(Timer, SecondStartRestartsTheInterval) {
  Timer t;
  t.start();
  sleepMs(60);
  // A second start replaces the interval start, so the 60 ms before it are never added.
  t.start();
  t.stop();
  EXPECT_LT(t.elapsedMs(), 60);
}

TEST(Timer, DisabledTimerIgnoresStartAndStop) {
  Timer t;
  t.accumulatedMs = 7;
  t.enabled = false;
  // A disabled timer neither starts running nor adds time, so the preset 7 ms stays.
  t.start();
  EXPECT_FALSE(t.running);
  sleepMs(10);
  t.stop();
  EXPECT_EQ(t.elapsedMs(), 7);

  t.enabled = true;
  t.start();
  t.enabled = false;
  // Disabling a running timer before stop leaves it running, because stop is ignored as well.
  t.stop();
  EXPECT_TRUE(t.running);
}

TEST(TimerTexts, SecondsWithFiveSignificantDigits) {
  const std::pair<int, const char*> cases[] = {
      {0, "0.0000"}, {500, "0.50000"}, {1500, "1.5000"}, {123456, "123.46"}, {-250, "-0.25000"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(fc_time::msToSecondsText(ms), text) << ms;

  Timer t;
  t.name = "timing";
  t.accumulatedMs = 1234;
  EXPECT_EQ(fc_time::timerText(t), "timer(timing) = 1.2340 s");
  EXPECT_EQ(fc_time::timerSecondsText(t), "1.2340");
}

TEST(TimerTable, FiftyEntries) {
  EXPECT_EQ(fc_time::timerByIndex(0), &meshingTimers[0]);
  EXPECT_EQ(fc_time::timerByIndex(49), &meshingTimers[49]);
  // Indices 0 to 49 map onto meshingTimers; 50 is past the end and gives null.
  EXPECT_EQ(fc_time::timerByIndex(50), nullptr);
  EXPECT_TRUE(timerHash.enabled);
}

TEST(LocalTime, FormatsByPattern) {
  const std::string header = fc_time::localTimeText("// %Y.%m.%d  %H:%M:%S");
  const std::string shape = "// 9999.99.99  99:99:99";  // 9 stands for any digit
  ASSERT_EQ(header.size(), shape.size()) << header;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '9')
      EXPECT_TRUE(header[i] >= '0' && header[i] <= '9') << header;
    else
      EXPECT_EQ(header[i], shape[i]) << header;
  }

  // Longer than the first buffer: still whole.
  std::string longPattern;
  for (int i = 0; i < 40; ++i) longPattern += "%Y.";
  // Each "%Y." prints five characters, so forty of them give 200.
  EXPECT_EQ(fc_time::localTimeText(longPattern).size(), 200u);
  EXPECT_EQ(fc_time::localTimeText(""), "");
}

}  // namespace

#pragma once
// Named stopwatches for timing meshing stages, and the local time as text.

#include <string>

// A stopwatch that sums the milliseconds between starts and stops.
struct Timer {
  int accumulatedMs = 0;  // summed over finished start-stop intervals
  int startClock = 0;     // clock at the last start (ms)
  bool running = false;   // started and not yet stopped
  std::string name;       // what it times, shown by fc_time::timerText
  bool enabled = true;    // starts and stops have effect only while set
  bool coarse = false;    // reads fc_time::coarseClockMs instead of fc_time::clockMs

  Timer() = default;
  // A timer on the coarse clock, for work timed in millions of short
  // intervals (timerHash): a tick is a few milliseconds, and the intervals
  // that happen to span one add it, so the sum stays right on average.
  explicit Timer(bool coarseClock) : coarse(coarseClock) {}
  // Clears the time and the running state; keeps name and enabled.
  void reset();
  // A second start without a stop restarts the interval.
  void start();
  // Adds the running interval; a stop without a start adds nothing.
  void stop();
  // The accumulated time plus the running interval, if any.
  int elapsedMs() const;
};

// The timers of a meshing request; entry 0 times the whole request.
constexpr unsigned MESHING_TIMER_COUNT = 50;
extern Timer meshingTimers[MESHING_TIMER_COUNT];
// Times the ortho-grid work of volume meshing; on the coarse clock.
extern Timer timerHash;

namespace fc_time {

// Milliseconds on a monotonic clock since a fixed origin (the first reading).
int clockMs();
// The same on the system's coarse clock: a few milliseconds' resolution, a
// few nanoseconds per read.
int coarseClockMs();

// "timer(<name>) = 1.2340 s".
std::string timerText(const Timer& timer);
// The elapsed seconds alone, "%#.5g".
std::string timerSecondsText(const Timer& timer);
// ms / 1000 with "%#.5g": 1500 -> "1.5000".
std::string msToSecondsText(int ms);

// Entry index of meshingTimers, or nullptr above 49.
Timer* timerByIndex(unsigned index);

// The current local time formatted by a strftime pattern, e.g.
// "// %Y.%m.%d  %H:%M:%S"; empty (with an alert) when it can't be read.
std::string localTimeText(const std::string& pattern);

}  // namespace fc_time

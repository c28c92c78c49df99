/*
 * Implements the Timer stopwatch and the global timers, the two millisecond clocks, and the
 * local-time text. A Timer reads the coarse or the monotonic clock depending on its coarse flag.
 * stop() adds the interval since start() to accumulatedMs, and elapsedMs() also counts an interval
 * still running. Each clock measures from an origin fixed by its first reading.
 */
#include "services/time.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "core/load_order.h"
#include "platform/coarse_clock.h"
#include "services/out_log.h"
#include "services/string.h"

// Built at the MESHING_TIMERS place in the load order; these default timers read clockMs, while
// timerHash is the single coarse one.
[[gnu::init_priority(fc_load_order::MESHING_TIMERS)]] Timer meshingTimers[MESHING_TIMER_COUNT];
[[gnu::init_priority(fc_load_order::MESHING_TIMERS)]] Timer timerHash(true);

void Timer::reset() {
  accumulatedMs = 0;
  startClock = 0;
  running = false;
}

namespace {
int clockOf(const Timer& timer) { return timer.coarse ? fc_time::coarseClockMs() : fc_time::clockMs(); }
}  // namespace

void Timer::start() {
  if (!enabled) return;
  startClock = clockOf(*this);
  running = true;
}

void Timer::stop() {
  if (!enabled) return;
  // The interval is the difference of two readings of the same clock, chosen by coarse, so the two
  // clocks' origins never mix.
  if (running) accumulatedMs += clockOf(*this) - startClock;
  running = false;
}

int Timer::elapsedMs() const { return running ? accumulatedMs + (clockOf(*this) - startClock) : accumulatedMs; }

namespace fc_time {

int clockMs() {
  // Monotonic wall time: the process's CPU clock would not count waiting.
  using Clock = std::chrono::steady_clock;
  // A function-local static, so the origin is taken on the first call, which therefore returns 0.
  static const Clock::time_point origin = Clock::now();
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin).count());
}

int coarseClockMs() {
  static const std::int64_t origin = zentrav_platform::coarseMonotonicMs();
  return static_cast<int>(zentrav_platform::coarseMonotonicMs() - origin);
}

std::string msToSecondsText(int ms) {
  std::string text;
  // "%#.5g" keeps five significant digits and trailing zeros: 12345 ms gives "12.345", 500 gives
  // "0.50000".
  fc_string::format(text, "%#.5g", ms / 1000.0);
  return text;
}

std::string timerSecondsText(const Timer& timer) { return msToSecondsText(timer.elapsedMs()); }

std::string timerText(const Timer& timer) {
  return "timer(" + timer.name + ") = " + timerSecondsText(timer) + " s";
}

Timer* timerByIndex(unsigned index) { return index < MESHING_TIMER_COUNT ? &meshingTimers[index] : nullptr; }

std::string localTimeText(const std::string& pattern) {
  try {
    if (pattern.empty()) return std::string();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
      fc_out_log::message(fc_out_log::MK_ALERT, "Local time definition failed.", fc_out_log::TO_BOTH);
      return std::string();
    }
    // strftime answers 0 both for an empty result and for one that does not
    // fit: grow the buffer a few times before taking the result as empty.
    std::vector<char> buffer(128);
    // The buffer grows 128, 512, 2048, 8192, 32768, 131072; after six zero answers the result is
    // taken as empty.
    for (int attempt = 0; attempt < 6; ++attempt) {
      const size_t n = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &local);
      if (n > 0) return std::string(buffer.data(), n);
      buffer.resize(buffer.size() * 4);
    }
    return std::string();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_time.4301311145");
  }
}

}  // namespace fc_time

/*
 * Reads the coarse monotonic clock and turns its seconds and nanoseconds into whole milliseconds.
 */
#include "platform/coarse_clock.h"

#include <time.h>

namespace zentrav_platform {

std::int64_t coarseMonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace zentrav_platform

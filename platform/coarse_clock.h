#pragma once
// The system's coarse monotonic clock: a resolution of a few milliseconds,
// read in a few nanoseconds. For timers that are started and stopped
// millions of times within a run, where the precise clock's reads would
// cost more than the work they time.

#include <cstdint>

namespace zentrav_platform {

// Milliseconds since an unspecified origin, never decreasing.
std::int64_t coarseMonotonicMs();

}  // namespace zentrav_platform

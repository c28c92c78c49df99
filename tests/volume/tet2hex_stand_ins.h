#pragma once
// The pyramid step's stand-in in the volume tests: calls counted, and the
// number of pyramids it reports.

namespace pyramid_stand_in {
extern int calls;
extern int result;
}  // namespace pyramid_stand_in

#pragma once
// Three user sizing scenarios made of spherical size sources, chosen by
// scenario_usf.

#include <vector>

namespace console {

// The selected scenario: 1 to 3 pick one, any other value none.
extern int scenario_usf;
// The number of scenarios; the command "scenario_usf=" takes 0 (none) to it.
inline constexpr int sizingScenarioCount = 3;

// Chooses the sizing scenario: scenario_usf takes the number, and the
// library gets the ratio callback for 1 to 3 and loses it for any other.
void chooseSizingScenario(int number);

// One spherical source: ratio at the centre, rising linearly from the inner
// to the outer sphere up to 1.
struct SizeSource {
  double ratio = 1.0;
  double x = 0, y = 0, z = 0;
  double innerRadius = 0, outerRadius = 0;
};

// A scenario's sources, filled on its first use.
struct SizingScenario {
  bool built = false;
  std::vector<SizeSource> sources;
};

// Size ratio callback: the smallest value of the sources that reach (x, y, z),
// 1.0 when none does, -1.0 when no scenario is selected. h is not used.
double callerUsfGetRatio(double x, double y, double z, double h);

}  // namespace console

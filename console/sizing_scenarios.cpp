/*
 * Supplies the user sizing callback that the library calls while meshing. chooseSizingScenario
 * stores the number and installs the callback or removes it. The first call for a scenario builds
 * its sources. Each later call takes the smallest ratio among the sources whose outer sphere
 * contains the point.
 */
#include "console/sizing_scenarios.h"

#include <cmath>

#include "console/binding.h"

namespace console {

int scenario_usf = 0;

namespace {

// Indexed by scenario_usf minus one; each entry stays built once filled.
SizingScenario scenarios[3];

void buildScenario(int number, SizingScenario& scenario) {
  std::vector<SizeSource>& s = scenario.sources;
  switch (number) {
    case 1:
      s.push_back({0.1, -0.375, -0.375, -0.375, 0, 0.375});
      break;
    case 2:
      s.push_back({0.5, 4500, 10160, 3810, 1800, 3800});
      s.push_back({0.5, 4500, 10922, 3810, 1800, 3800});
      s.push_back({0.5, -4500, 10160, 3810, 1800, 3800});
      s.push_back({0.5, -4500, 10922, 3810, 1800, 3800});
      // The sixteen centres differ only in z, which grows by 7620 / 7 per step: k = 7 gives 7620
      // and k = 15 about 16329.
      for (int k = 0; k < 16; ++k) s.push_back({0.6, 0, 10500, k / 7.0 * 7620.0, 1400, 2000});
      break;
    default:  // 3
      s.push_back({0.48, 0, 5600, 0, 5000, 8000});
      break;
  }
  scenario.built = true;
}

}  // namespace

void chooseSizingScenario(int number) {
  scenario_usf = number;
  const bool chosen = number >= 1 && number <= sizingScenarioCount;
  // The callback can be set only when the library exports the setter.
  if (boundExports.zentrav_SetCallerFunction_USF_GetRatio != nullptr)
    boundExports.zentrav_SetCallerFunction_USF_GetRatio(chosen ? callerUsfGetRatio : nullptr);
}

double callerUsfGetRatio(double x, double y, double z, double /*h*/) {
  if (scenario_usf < 1 || scenario_usf > 3) return -1.0;
  SizingScenario& scenario = scenarios[scenario_usf - 1];
  if (!scenario.built) buildScenario(scenario_usf, scenario);

  double result = 1.0;
  for (const SizeSource& s : scenario.sources) {
    const double d = std::sqrt((y - s.y) * (y - s.y) + (x - s.x) * (x - s.x) + (z - s.z) * (z - s.z));
    if (d >= s.outerRadius) continue;
    // Example: a source with ratio 0.1, inner radius 0 and outer radius 0.375 gives, at d =
    // 0.1875, 0.5 × 0.9 + 0.1 = 0.55.
    const double e = d <= s.innerRadius
                         ? s.ratio
                         : (d - s.innerRadius) / (s.outerRadius - s.innerRadius) * (1 - s.ratio) + s.ratio;
    // The negated test also lets a NaN replace the result.
    if (!(e > result)) result = e;
  }
  return result;
}

}  // namespace console

#pragma once
// Seven analytic single-patch surfaces that the library can mesh in place of
// the surface buffer, chosen by scenario_ps.

namespace console {

// The selected scenario: 1 to 7 pick a surface, any other value none.
extern int scenario_ps;
// The number of scenarios; the command "scenario_ps=" takes 0 (none) to it.
inline constexpr int parametricScenarioCount = 7;

// Patch count callback: 1 while a scenario is selected, else 0.
int callerPsGetNumPatches();

// Point callback: the point of the selected surface at (u, v) in [0, 1]^2 for
// patch 1; false, with x, y, z untouched, for no scenario or another patch.
bool callerPsGetPoint(int patch, double u, double v, double* x, double* y, double* z);

}  // namespace console

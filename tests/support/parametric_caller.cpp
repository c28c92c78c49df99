/*
 * Keeps the active surface callbacks and a point-call counter at file level so the static count
 * and point hooks can reach them. Construction replaces that state and zeroes the counter, and
 * destruction restores the console scenario.
 */
#include "support/parametric_caller.h"

#include "console/parametric_scenarios.h"

// The scenarios' code itself, compiled here as a caller would link it.
#include "../../console/parametric_scenarios.cpp"

namespace {

ParametricCaller::PatchCount surfaceCount = nullptr;
ParametricCaller::PatchPoint surfacePoint = nullptr;
std::uint64_t callCount = 0;

}  // namespace

ParametricCaller::ParametricCaller(int scenario, bool behindRunControl)
    : ParametricCaller(&console::callerPsGetNumPatches, &console::callerPsGetPoint, behindRunControl) {
  // This is set after the delegated constructor has saved the previous scenario, so the destructor
  // restores that one.
  console::scenario_ps = scenario;
}

ParametricCaller::ParametricCaller(PatchCount count, PatchPoint point, bool behindRunControl)
    : savedScenario_(console::scenario_ps) {
  surfaceCount = count;
  surfacePoint = point;
  callCount = 0;
  // Copies the current hooks so that only the two surface hooks change.
  control_.hooks = fc_run_control::hooks;
  if (behindRunControl) {
    control_.hooks.psGetNumPatches = &ParametricCaller::count;
    control_.hooks.psGetPoint = &ParametricCaller::point;
  }
  control_.apply();
}

ParametricCaller::~ParametricCaller() { console::scenario_ps = savedScenario_; }

int ParametricCaller::count() { return surfaceCount(); }

bool ParametricCaller::point(int patch, double u, double v, double* x, double* y, double* z) {
  // The count is made before forwarding, so failed point calls are counted too.
  ++callCount;
  return surfacePoint(patch, u, v, x, y, z);
}

std::uint64_t ParametricCaller::pointCalls() const { return callCount; }

void ParametricCaller::resetCalls() { callCount = 0; }

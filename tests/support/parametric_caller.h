#pragma once
// A caller of the library with a parametric surface: one of the console's
// seven scenarios (console/parametric_scenarios.cpp) or a test's own pair of
// functions, handed over as count() and point(), which count the point
// callbacks. Unless asked not to, it installs them behind the run control
// for the life of the object (the other hooks stay as they are); a test of
// the exported interface registers them through the exports itself.
//
//   ParametricCaller caller(3);  // the torus of radii 1 and 0.3
//   auto facet = fc_parsurface::discretiseParametricSurface(0.1);
//   caller.pointCalls();          // the point callbacks made so far

#include <cstdint>

#include "support/run_control_double.h"

class ParametricCaller {
 public:
  using PatchCount = int (*)();
  using PatchPoint = bool (*)(int patch, double u, double v, double* x, double* y, double* z);

  explicit ParametricCaller(int scenario, bool behindRunControl = true);
  ParametricCaller(PatchCount count, PatchPoint point, bool behindRunControl = true);
  ~ParametricCaller();
  ParametricCaller(const ParametricCaller&) = delete;
  ParametricCaller& operator=(const ParametricCaller&) = delete;

  // The callbacks of the current caller.
  static int count();
  static bool point(int patch, double u, double v, double* x, double* y, double* z);

  std::uint64_t pointCalls() const;
  void resetCalls();

 private:
  ScopedRunControl control_;
  int savedScenario_;
};

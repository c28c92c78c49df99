#pragma once
// Test seam for the run-control hooks: installs a test's own functions behind
// fc_run_control for the life of the object and puts back what was there.
//
//   ScopedRunControl control;
//   control.hooks.psGetPoint = &myPoint;
//   control.apply();

#include "services/run_control.h"

struct ScopedRunControl {
  fc_run_control::Hooks hooks{};  // what apply() installs, null entries included
  ScopedRunControl() : saved_(fc_run_control::hooks) {}
  ~ScopedRunControl() { fc_run_control::hooks = saved_; }
  ScopedRunControl(const ScopedRunControl&) = delete;
  ScopedRunControl& operator=(const ScopedRunControl&) = delete;
  // Replaces every hook with this object's entries.
  void apply() { fc_run_control::hooks = hooks; }

 private:
  fc_run_control::Hooks saved_;
};

#include "console/parametric_scenarios.h"

#include <cmath>

namespace console {

int scenario_ps = 0;

namespace {

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;

bool scenarioSelected() { return scenario_ps >= 1 && scenario_ps <= 7; }

}  // namespace

int callerPsGetNumPatches() { return scenarioSelected() ? 1 : 0; }

bool callerPsGetPoint(int patch, double u, double v, double* x, double* y, double* z) {
  if (!scenarioSelected() || patch != 1) return false;
  // Products keep the order in which they are written below: the sampled
  // points must not change with the compiler's reassociation.
  switch (scenario_ps) {
    case 1: {  // quarter cylinder of radius 1 and height 1
      const double a = v * 0.5 * pi;
      *x = std::cos(a);
      *y = std::sin(a);
      *z = u;
      break;
    }
    case 2: {  // spiral ramp of 8 turns, radius 3 down to 0.75, narrowing band
      const double a = v * 16 * pi;
      const double r = 3 / (v * 3 + 1);
      *x = std::cos(a) * r;
      *y = std::sin(a) * r;
      *z = std::pow(v + 0.5, 0.5) * 9 + ((1 - v) * 0.8 + 0.2) * u;
      break;
    }
    case 3: {  // torus of radii 1 and 0.3
      const double U = u * twoPi;
      const double V = v * twoPi;
      const double R = std::cos(U) * 0.3 + 1;
      *x = std::cos(V) * R;
      *y = std::sin(V) * R;
      *z = std::sin(U) * 0.3;
      break;
    }
    case 4: {  // quarter dome opening downwards, apex at the origin
      const double a = v * halfPi;
      const double rho = std::pow(1 - (u - 1) * (u - 1), 0.7) * 5;
      *x = std::cos(a) * rho;
      *y = std::sin(a) * rho;
      *z = u * -5;
      break;
    }
    case 5: {  // quarter spindle, closed at both ends
      const double a = v * halfPi;
      const double t = u + u - 1;
      const double rho = std::pow(1 - t * t, 0.7) * 5;
      *x = std::cos(a) * rho;
      *y = std::sin(a) * rho;
      *z = u * -5;
      break;
    }
    case 6:  // smooth bump over the unit square
      *x = u;
      *y = v;
      *z = std::pow(u * v * (1 - u) * (1 - v) * 10, 0.55) * 4;
      break;
    default:  // 7: steep-sided bump over the unit square
      *x = u;
      *y = v;
      *z = std::pow(u * v * (1 - u) * (1 - v) * 10, 0.2) * 4;
      break;
  }
  return true;
}

}  // namespace console

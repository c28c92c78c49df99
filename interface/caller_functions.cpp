#include "interface/caller_functions.h"

#include <cmath>

#include "services/out_log.h"

namespace fc_dll2 {

CallerFunctions callerFunctions;

int callerFunction_SetProgress(int stageCode, int value, bool force) {
  if (callerFunctions.setProgress == nullptr) return 0;
  try {
    return callerFunctions.setProgress(stageCode, value, force);
  } catch (...) {
    fc_out_log::errorTag("fc_dll2.1115711");
    return 0;
  }
}

int callerFunction_GetKey() {
  if (callerFunctions.getKey == nullptr) return 0;
  try {
    return callerFunctions.getKey();
  } catch (...) {
    fc_out_log::errorTag("fc_dll2.1115711");
    return 0;
  }
}

int callerFunction_PS_GetNumPatches() {
  if (callerFunctions.psGetNumPatches == nullptr) return 0;
  try {
    return callerFunctions.psGetNumPatches();
  } catch (...) {
    fc_out_log::errorTag("fc_dll2.1115715");
    return 0;
  }
}

bool callerFunction_PS_GetPoint(int patch, double u, double v, double* x, double* y, double* z) {
  if (callerFunctions.psGetPoint == nullptr) return false;
  try {
    if (!callerFunctions.psGetPoint(patch, u, v, x, y, z)) return false;
  } catch (...) {
    fc_out_log::errorTag("fc_dll2.1115715");
    return false;
  }
  // A point with a NaN or infinite coordinate is no point: it would enter
  // every length, grid and projection measured from it.
  return std::isfinite(*x) && std::isfinite(*y) && std::isfinite(*z);
}

double callerFunction_USF_GetRatio(double x, double y, double z, double h) {
  if (callerFunctions.usfGetRatio == nullptr) return -1.0;
  double ratio = 0.0;
  try {
    ratio = callerFunctions.usfGetRatio(x, y, z, h);
  } catch (...) {
    fc_out_log::errorTag("fc_dll2.1115711");
    return 0.0;
  }
  // Zero, negative, NaN and +inf give no usable size; 1.0 changes nothing.
  if (!(ratio > 0.0) || !std::isfinite(ratio) || ratio == 1.0) return -1.0;
  return ratio;
}

}  // namespace fc_dll2

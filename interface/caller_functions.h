#pragma once
// The caller's own functions (progress, interrupt key, parametric surface,
// user sizing) and the guarded wrappers through which the library calls
// them: a fixed answer when none is registered, and anything thrown by the
// caller's code logged and turned into a fixed answer.

#include "zentrav.h"

namespace fc_dll2 {

// The registered functions, null at load; a registration replaces one and
// registering null removes it.
struct CallerFunctions {
  CallerFunction_SetProgress setProgress = nullptr;
  CallerFunction_GetKey getKey = nullptr;
  CallerFunction_PS_GetNumPatches psGetNumPatches = nullptr;
  CallerFunction_PS_GetPoint psGetPoint = nullptr;
  CallerFunction_USF_GetRatio usfGetRatio = nullptr;
  CallerFunction_PS_GetIedgeGlued psGetIedgeGlued = nullptr;  // stored, never called
};
extern CallerFunctions callerFunctions;

// The function's result; 0 when none is registered or it throws.
int callerFunction_SetProgress(int stageCode, int value, bool force);
// 1 asks to stop the run; 0 when none is registered or it throws.
int callerFunction_GetKey();
// The number of patches; 0 (no parametric surface) when none or it throws.
int callerFunction_PS_GetNumPatches();
// The point of a patch (from 1) at u, v in [0, 1]; false when none, when it
// throws, or when a coordinate it gives is not finite.
bool callerFunction_PS_GetPoint(int patch, double u, double v, double* x, double* y, double* z);
// The factor for the size h at a point: -1.0 (no ratio here) when none is
// registered or the answer is not a finite number above 0, or exactly 1.0;
// 0.0 when it throws.
double callerFunction_USF_GetRatio(double x, double y, double z, double h);

}  // namespace fc_dll2

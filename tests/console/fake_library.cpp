// A stand-in for libzentrav.so in the console's process tests: the 32 exports
// with trivial behaviour. zentrav_Command echoes each line as "[ <line>", and
// a few probe lines call the console's registered callbacks back so that a
// test can see them from outside. A line "fail=<id>" fails with that error id
// and the error text "text of <id>" and no echo; "fail=<id> echo" fails the
// same way with its echo. Built a second time without
// zentrav_ParsetSet_str to stand for a library that lacks an export.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zentrav.h"

namespace {

std::string echo;
int errorId = 0;
std::string errorText;
CallerFunction_GetKey getKey = nullptr;
CallerFunction_SetProgress setProgress = nullptr;
CallerFunction_PS_GetNumPatches numPatches = nullptr;
CallerFunction_PS_GetPoint getPoint = nullptr;
CallerFunction_USF_GetRatio getRatio = nullptr;

std::string probeParametricSurface() {
  char text[160];
  double x = 0, y = 0, z = 0;
  const int patches = numPatches ? numPatches() : -1;
  const bool point = getPoint && getPoint(1, 0.5, 0.5, &x, &y, &z);
  std::snprintf(text, sizeof text, "[ patches=%d point=%d %.6f %.6f %.6f\n", patches, point ? 1 : 0, x, y, z);
  return text;
}

}  // namespace

extern "C" {

bool zentrav_Command(const char*, const char* text, int) {
  const std::string line = text;
  errorId = 0;
  errorText.clear();
  if (line.rfind("fail=", 0) == 0) {
    errorId = std::atoi(line.c_str() + 5);
    errorText = "text of " + std::to_string(errorId);
    echo = line.find(" echo") != std::string::npos ? "[ " + line + "\n" : "";
    return false;
  }
  if (line == "probe_ps") {
    echo = probeParametricSurface();
  } else if (line == "probe_key") {
    echo = "[ key=" + std::to_string(getKey ? getKey() : -1) + "\n";
  } else if (line == "probe_usf") {
    echo = std::string("[ usf=") + (getRatio ? "registered" : "none") + "\n";
  } else if (line == "probe_progress") {
    if (setProgress) {
      setProgress(3, 50000, true);
      setProgress(3, -1, true);
    }
    echo = "";
  } else {
    echo = "[ " + line + "\n";
  }
  return true;
}

bool zentrav_Meshing(void) { return false; }
bool zentrav_BufferEmpty(int) { return true; }
void zentrav_BufferClear(int) {}
void zentrav_InputBegin(int) {}
bool zentrav_InputNodesBegin(int, unsigned) { return false; }
bool zentrav_InputNodeSet(int, void*, const double*) { return false; }
bool zentrav_InputCellsBegin(int, unsigned) { return false; }
bool zentrav_InputCellSet(int, void*, int, const unsigned*) { return false; }
void zentrav_InputEnd(int) {}
bool zentrav_OutputBegin(int) { return false; }
bool zentrav_OutputNodesBegin(int, unsigned*) { return false; }
bool zentrav_OutputNodeGet(int, void*, double*) { return false; }
bool zentrav_OutputCellsBegin(int, int*, int*) { return false; }
bool zentrav_OutputCellGet(int, void*, int*, unsigned*) { return false; }
void zentrav_OutputEnd(int) {}
void zentrav_ParsetSetClear(void) {}
void zentrav_ParsetSet_int(const char*, int) {}
void zentrav_ParsetSet_dbl(const char*, double) {}
#ifndef FAKE_LIBRARY_WITHOUT_PARSET_SET_STR
void zentrav_ParsetSet_str(const char*, const char*) {}
#endif
bool zentrav_ParsetGet_int(const char*, int*) { return false; }
bool zentrav_ParsetGet_dbl(const char*, double*) { return false; }
bool zentrav_ParsetGet_str(const char*, const char**) { return false; }
bool zentrav_ReturnGet_int(const char* name, int* value) {
  if (std::string(name) != "error_id" || errorId == 0) return false;
  *value = errorId;
  return true;
}
bool zentrav_ReturnGet_dbl(const char*, double*) { return false; }
bool zentrav_ReturnGet_str(const char* name, const char** text) {
  if (std::string(name) == "error_text" && errorId != 0) {
    *text = errorText.c_str();
    return true;
  }
  if (std::string(name) != "echo") return false;
  *text = echo.c_str();
  return true;
}
void zentrav_SetCallerFunction_GetKey(CallerFunction_GetKey f) { getKey = f; }
void zentrav_SetCallerFunction_SetProgress(CallerFunction_SetProgress f) { setProgress = f; }
void zentrav_SetCallerFunction_PS_GetNumPatches(CallerFunction_PS_GetNumPatches f) { numPatches = f; }
void zentrav_SetCallerFunction_PS_GetIedgeGlued(CallerFunction_PS_GetIedgeGlued) {}
void zentrav_SetCallerFunction_PS_GetPoint(CallerFunction_PS_GetPoint f) { getPoint = f; }
void zentrav_SetCallerFunction_USF_GetRatio(CallerFunction_USF_GetRatio f) { getRatio = f; }

}  // extern "C"

#pragma once
// Loading the meshing library at run time and binding its exports by name.

#include <string>

#include "zentrav.h"

namespace console {

// The library's file name, found beside the executable through its RUNPATH.
inline constexpr const char* libraryName = "libzentrav.so";

// The 32 exports in binding order; X(name) is applied to each.
#define ZENTRAV_CONSOLE_EXPORTS(X)                                                              \
  X(zentrav_Command) X(zentrav_Meshing) X(zentrav_BufferEmpty) X(zentrav_BufferClear)          \
  X(zentrav_InputBegin) X(zentrav_InputEnd) X(zentrav_InputNodesBegin)                         \
  X(zentrav_InputCellsBegin) X(zentrav_InputNodeSet) X(zentrav_InputCellSet)                   \
  X(zentrav_OutputBegin) X(zentrav_OutputEnd) X(zentrav_OutputNodesBegin)                      \
  X(zentrav_OutputCellsBegin) X(zentrav_OutputNodeGet) X(zentrav_OutputCellGet)                \
  X(zentrav_ParsetSetClear) X(zentrav_ParsetSet_int) X(zentrav_ParsetSet_dbl)                  \
  X(zentrav_ParsetSet_str) X(zentrav_ParsetGet_int) X(zentrav_ParsetGet_dbl)                   \
  X(zentrav_ParsetGet_str) X(zentrav_ReturnGet_int) X(zentrav_ReturnGet_dbl)                   \
  X(zentrav_ReturnGet_str) X(zentrav_SetCallerFunction_GetKey)                                 \
  X(zentrav_SetCallerFunction_SetProgress) X(zentrav_SetCallerFunction_PS_GetNumPatches)       \
  X(zentrav_SetCallerFunction_PS_GetIedgeGlued) X(zentrav_SetCallerFunction_PS_GetPoint)       \
  X(zentrav_SetCallerFunction_USF_GetRatio)

// One pointer per export, typed by the library's header; null until bound.
// Tests may fill it with functions of their own instead of binding.
struct Exports {
#define ZENTRAV_CONSOLE_EXPORT_POINTER(name) decltype(&::name) name = nullptr;
  ZENTRAV_CONSOLE_EXPORTS(ZENTRAV_CONSOLE_EXPORT_POINTER)
#undef ZENTRAV_CONSOLE_EXPORT_POINTER
};

// The table every console operation calls the library through.
extern Exports boundExports;

// Loads a library by file name; null when it can't be loaded, with the
// loader's reason in *reason (when not null).
void* loadLibrary(const char* fileName, std::string* reason = nullptr);

// Binds all 32 exports into boundExports, then registers the console's key,
// progress and parametric surface callbacks. On failure stores the first
// export that can't be bound into *missing (when not null) and returns false.
bool bindInterface(void* library, std::string* missing);

// Releases the library; true when the loader reports success.
bool unloadLibrary(void* library);

}  // namespace console

#include "console/binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include "console/key_progress.h"
#include "console/parametric_scenarios.h"

namespace console {

Exports boundExports;

namespace {

// The folder of the running executable, with its trailing '/'; empty when
// the system can't tell.
std::string executableFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string file(path, static_cast<std::size_t>(length));
  return file.substr(0, file.rfind('/') + 1);
}

}  // namespace

namespace {

// dlopen, and on failure the loader's own words.
void* open(const std::string& path, std::string* reason) {
  if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
  if (reason != nullptr) {
    const char* text = dlerror();
    *reason = text != nullptr ? text : "";
  }
  return nullptr;
}

}  // namespace

void* loadLibrary(const char* fileName, std::string* reason) {
  if (void* library = open(fileName, reason)) return library;
  // The executable's RUNPATH finds the library beside it, but only when the
  // loader sees this program as the caller; a wrapped dlopen (sanitizer
  // runtimes intercept it) doesn't, so look beside the executable directly.
  // The reason reported is that of this second, more specific attempt.
  const std::string folder = executableFolder();
  if (folder.empty()) return nullptr;
  return open(folder + fileName, reason);
}

bool bindInterface(void* library, std::string* missing) {
  // Bind in table order and stop at the first gap, so that the report names
  // the first export the library lacks.
#define ZENTRAV_CONSOLE_BIND(name)                                                   \
  if (void* symbol = dlsym(library, #name)) {                                        \
    boundExports.name = reinterpret_cast<decltype(boundExports.name)>(symbol);       \
  } else {                                                                           \
    if (missing) *missing = #name;                                                   \
    return false;                                                                    \
  }
  ZENTRAV_CONSOLE_EXPORTS(ZENTRAV_CONSOLE_BIND)
#undef ZENTRAV_CONSOLE_BIND

  boundExports.zentrav_SetCallerFunction_GetKey(callerGetKey);
  boundExports.zentrav_SetCallerFunction_SetProgress(callerSetProgress);
  boundExports.zentrav_SetCallerFunction_PS_GetPoint(callerPsGetPoint);
  boundExports.zentrav_SetCallerFunction_PS_GetNumPatches(callerPsGetNumPatches);
  return true;
}

bool unloadLibrary(void* library) { return dlclose(library) == 0; }

}  // namespace console

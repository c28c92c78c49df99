#include "platform/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace zentrav_platform {

std::string moduleFilePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&moduleFilePath), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::string path = info.dli_fname;
  // The loader reports the name as it was opened; a relative name is made
  // absolute so the folder stays valid after a change of working directory.
  if (!path.empty() && path[0] != '/') {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  }
  return path;
}

}  // namespace zentrav_platform

#pragma once
// The file path of the loaded module (shared library or executable) that
// holds this code; the library finds its own folder through it.

#include <string>

namespace zentrav_platform {

// Absolute path of the module file that contains this function, or an empty
// string when the dynamic loader can't tell.
std::string moduleFilePath();

}  // namespace zentrav_platform

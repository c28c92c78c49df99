#pragma once
// One libFuzzer input as a mesh file: written to a scratch file with the
// reader's extension, read, and whatever was built destroyed again.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <list>
#include <string>

#include "core/de.h"
#include "services/config.h"
#include "services/sys.h"

namespace fuzz {

// Messages go nowhere: the readers warn about most inputs.
inline void quietLog() {
  Config& config = fc_sys::sysEnv().configuration;
  for (int layer = 0; layer < 2; ++layer) {
    config.setString(layer, "logfile", "/dev/null", true);
    config.setInt(layer, "dump_log", 0, true);
  }
}

template <class Reader>
int readInput(const std::uint8_t* data, std::size_t size, const char* extension, Reader reader) {
  static const std::string path = "/tmp/zentrav_fuzz_" + std::to_string(getpid()) + "." + extension;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  std::list<DE*> objects;
  try {
    reader(path, objects);
  } catch (int) {
    // An internal failure is reported and passed on as designed; the fuzzer
    // looks for crashes, leaks and undefined behaviour.
  }
  for (DE* object : objects) delete object;
  return 0;
}

}  // namespace fuzz

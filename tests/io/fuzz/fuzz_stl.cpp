// libFuzzer target of the .stl reader.

#include "fuzz_reader.h"
#include "io/mesh_fc.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::readInput(data, size, "stl", fc_io_de::mesh_fc::readStl);
}

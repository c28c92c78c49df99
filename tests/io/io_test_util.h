#pragma once
// Helpers of the mesh file tests: whole files as text, the warnings a test
// raised, and the coordinate layout of the writers.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/out_log.h"
#include "support/scoped_log.h"

namespace iotest {

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The captured warnings, without their "[warning: " prefix.
inline std::vector<std::string> warnings(const ScopedLog& log) {
  std::vector<std::string> result;
  const std::string prefix = "[warning: ";
  for (const std::string& line : log.captured())
    if (line.compare(0, prefix.size(), prefix) == 0) result.push_back(line.substr(prefix.size()));
  return result;
}

// A "double" coordinate as the writers lay it out: blank-led, padded to 19.
inline std::string dbl(const std::string& digits) {
  std::string text = digits[0] == '-' ? digits : " " + digits;
  if (text.size() < 19) text.resize(19, ' ');
  return text;
}

inline std::string point(const std::string& x, const std::string& y, const std::string& z) {
  return dbl(x) + " " + dbl(y) + " " + dbl(z);
}

}  // namespace iotest

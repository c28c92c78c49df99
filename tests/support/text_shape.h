#pragma once
// Comparing text whose digits change from run to run (dates, counters).

#include <string>

namespace test_support {

// Whether text has the shape of pattern, where '#' stands for any digit.
inline bool hasShape(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// The shape of the log's header line.
inline constexpr const char* kLogHeaderShape = "// ####.##.##  ##:##:## (mode Zol)";

}  // namespace test_support

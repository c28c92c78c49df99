#pragma once
// The independent readers of the written files: tests/io/external_readers.py
// (VTK's own readers and meshio) run by the system's Python over a manifest
// (the line format is in the script). Header only: the path of the script
// is that of the test's own source tree (ZENTRAV_SOURCE_DIR).
//
//   EXTERNAL_READERS_CHECK(external_readers::run(folder + "/manifest.txt"));

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace external_readers {

inline const char* const python = "/usr/bin/python3";

struct Outcome {
  bool ran = false;     // the script was run and exited
  bool skipped = false; // no Python there, or it lacks the packages
  int status = -1;      // the script's exit status
  std::string output;   // what it printed
};

// Runs the readers over the manifest; what they print goes to a file beside it.
inline Outcome run(const std::string& manifest) {
  Outcome o;
  if (!std::filesystem::exists(python)) {
    o.skipped = true;
    o.output = std::string("no ") + python;
    return o;
  }
  const std::string script = std::string(ZENTRAV_SOURCE_DIR) + "/tests/io/external_readers.py";
  const std::string output = manifest + ".out";
  const int status =
      std::system((std::string(python) + " '" + script + "' '" + manifest + "' > '" + output + "' 2>&1").c_str());
  std::ifstream in(output);
  o.output.assign(std::istreambuf_iterator<char>(in), {});
  o.ran = WIFEXITED(status);
  if (o.ran) o.status = WEXITSTATUS(status);
  o.skipped = o.ran && o.status == 77;
  return o;
}

}  // namespace external_readers

// Fails the test when the readers could not run or found a mismatch; skips
// it when Python or its packages are missing.
#define EXTERNAL_READERS_CHECK(outcome_expr)                      \
  do {                                                            \
    const external_readers::Outcome outcome_ = (outcome_expr);    \
    if (outcome_.skipped) GTEST_SKIP() << outcome_.output;        \
    ASSERT_TRUE(outcome_.ran) << outcome_.output;                 \
    EXPECT_EQ(outcome_.status, 0) << outcome_.output;             \
  } while (0)

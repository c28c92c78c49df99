#pragma once
// Shared by the console's VTK tests: the header every VTK file starts with and
// a fixture base with a folder per test, file helpers and output capture.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vtk_test {

inline const std::string header =
    "# vtk DataFile Version 3.0\n"
    "zentrav >> vtk output\n"
    "ASCII\n"
    "DATASET UNSTRUCTURED_GRID\n";

// The fixture sets dir_ in SetUp; the helpers name files inside it.
class FilesTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string writeFile(const std::string& name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  static std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs a reader or writer and returns what it printed.
  template <class F>
  static std::string printed(F&& operation, bool expected) {
    testing::internal::CaptureStdout();
    const bool result = operation();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, expected);
    return out;
  }

  std::filesystem::path dir_;
};

}  // namespace vtk_test

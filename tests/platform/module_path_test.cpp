#include "platform/module_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

TEST(ModulePath, NamesTheRunningTestProgram) {
  // Linked statically into the test program, the code's module is the program.
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(zentrav_platform::moduleFilePath(), std::string(self, static_cast<size_t>(n)));
}

#pragma once
// Runs the built zentrav_cmd as a process in a folder of its own, with a
// library beside it and commands piped to it, and collects what it printed.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace console_process {

namespace fs = std::filesystem;

inline const std::string startup =
    "\nlibzentrav.so loading: ok\n"
    "libzentrav.so functions connecting: ok\n"
    "\nType a command or \"q\" to exit the program.\n\n";
inline const std::string unload = "libzentrav.so unloading: ok\n\n";

// The path in an environment variable, else the one the build compiled in.
inline const char* pathOf(const char* variable, const char* built) {
  const char* path = std::getenv(variable);
  return path && *path ? path : built;
}

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;
};

class ConsoleProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* program = pathOf("ZENTRAV_CMD", ZENTRAV_CMD_PATH);
    if (!fs::exists(program)) GTEST_SKIP() << "no zentrav_cmd at " << program;
    dir_ = fs::temp_directory_path() /
           ("zentrav_cmd_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fs::copy_file(program, dir_ / "zentrav_cmd");
    fs::permissions(dir_ / "zentrav_cmd", fs::perms::owner_all);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Puts a library beside the program as libzentrav.so.
  bool useLibrary(const char* library) {
    if (!fs::exists(library)) return false;
    fs::copy_file(library, dir_ / "libzentrav.so");
    return true;
  }

  void writeFile(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ProcessResult run(const std::string& arguments, const std::string& input, int seconds = 60) {
    writeFile("stdin.txt", input);
    const std::string command = "cd '" + dir_.string() + "' && env -u LD_LIBRARY_PATH timeout " +
                                std::to_string(seconds) + " ./zentrav_cmd " + arguments +
                                " < stdin.txt > stdout.txt 2> stderr.txt";
    ProcessResult result;
    const int status = std::system(command.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(dir_ / "stdout.txt");
    result.err = readFile(dir_ / "stderr.txt");
    return result;
  }

  fs::path dir_;
};

// The built library itself beside the program: what a user sees.
class ConsoleWithRealLibrary : public ConsoleProcess {
 protected:
  void SetUp() override {
    ConsoleProcess::SetUp();
    if (IsSkipped()) return;
    const char* library = pathOf("ZENTRAV_LIB", ZENTRAV_LIB_PATH);
    ASSERT_TRUE(useLibrary(library)) << "no library at " << library;
  }
};

}  // namespace console_process

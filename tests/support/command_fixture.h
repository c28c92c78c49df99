#pragma once
// Runs command lines the way the command runner does: capture on, the line,
// then the drain after statuses 0 to 2 (whose worst failure becomes the
// status), and the echo collected from the
// captured lines that are empty or start with '['. Each test works in a
// fresh working folder, logs to a file there and gets the configuration,
// the queue and the exec mode back as they were.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "services/cmd.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"

class CommandFixture : public ::testing::Test {
 protected:
  struct Result {
    int status = -1;
    std::string echo;
  };

  void SetUp() override {
    oldDir = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "zentrav_cmd_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    std::filesystem::current_path(folder);
    savedConfig = config();
    logPath = folder + "/log.txt";
    config().setString(1, "logfile", logPath, true);
    fc_cmd::pendingQueue.clear();
    fc_out_log::ExecMode = 0;
  }

  void TearDown() override {
    fc_out_log::captureOn = false;
    fc_out_log::captureLines.clear();
    fc_cmd::pendingQueue.clear();
    fc_out_log::ExecMode = 0;
    config() = savedConfig;
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(folder);
  }

  static Config& config() { return fc_sys::sysEnv().configuration; }

  // execute 1 for "do", 0 for "check".
  Result run(const std::string& line, int execute = 1) {
    fc_out_log::captureLines.clear();
    fc_out_log::captureOn = true;
    Result result;
    result.status = fc_cmd::executeCommandLine(execute, line, 3);
    if (result.status <= 2) {
      // A queued line that fails makes the line that queued it fail.
      int failed = 0;
      fc_cmd::runPendingCommands(&failed);
      if (failed != 0) result.status = failed;
    }
    result.echo = echo();
    fc_out_log::captureOn = false;
    return result;
  }

  static std::string echo() {
    std::string text;
    for (const std::string& line : fc_out_log::captureLines) {
      if (line.empty() || line[0] == '[') text += line + "\n";
    }
    return text;
  }

  void writeFile(const std::string& name, const std::string& content) { std::ofstream(name) << content; }
  static std::string fileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool logHasLine(const std::string& wanted) const {
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
      if (line == wanted) return true;
    }
    return false;
  }

  std::string logText() const {
    std::ifstream in(logPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path oldDir;
  std::string folder;
  std::string logPath;
  Config savedConfig;
};

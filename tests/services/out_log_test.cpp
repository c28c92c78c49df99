/*
 * Tests fc_out_log. It covers how message splits text into prefixed lines and which kinds the
 * configuration keys let through to the log file and to the capture. It also covers the log
 * header, failure to open the log, the size check that cuts the log back, tagged rethrows and
 * where relative log paths are placed. ScopedLog supplies a log file and capture per test and
 * reads both back. ScopedKeys changes integer keys in the shared configuration and restores them.
 * Several tests set globals such as ExecMode, captureOn, logBusy or logWriteCount directly.
 */
#include "services/out_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "services/sys.h"
#include "support/scoped_log.h"
#include "support/text_shape.h"

namespace {

using Lines = std::vector<std::string>;

Config& config() { return fc_sys::sysEnv().configuration; }

// The kind n of a test line ending in "kn", or -1.
int kindAtEnd(const std::string& line) {
  const size_t n = line.size();
  // A line ending "k7" gives 7. Anything else, such as a header line, gives -1, which then shows
  // up in the kind sets.
  if (n < 2 || line[n - 2] != 'k' || line[n - 1] < '0' || line[n - 1] > '9') return -1;
  return line[n - 1] - '0';
}

// Sets int keys of the current layer for one test and puts them back after.
class ScopedKeys {
 public:
  void set(const std::string& key, int value) {
    // The old value is recorded before the change, and the test fails if setInt does not report 1.
    saved_.emplace_back(key, config().getInt(key, 1));
    ASSERT_EQ(config().setInt(1, key, value, false), 1) << key;
  }
  ~ScopedKeys() {
    // Restoring in reverse order means a key set twice ends with the value it had before the first
    // set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) config().setInt(1, it->first, it->second, true);
  }

 private:
  std::vector<std::pair<std::string, int>> saved_;
};

TEST(OutLogMessage, SplitsAndNormalisesLines) {
  struct Case {
    const char* text;
    Lines lines;
  };
  // CR LF and a lone CR break lines like LF. A run of empty lines collapses to a single empty one,
  // and trailing breaks add nothing. Empty text still gives one prefixed line.
  const Case cases[] = {
      {"a\r\nb", {"[warning: a", "[warning: b"}},
      {"a\n\n\nb\n", {"[warning: a", "[warning: ", "[warning: b"}},
      {"a\n\n\n\nb", {"[warning: a", "[warning: ", "[warning: b"}},
      {"a\r\rb\r", {"[warning: a", "[warning: b"}},
      {"", {"[warning: "}},
      {"\n\n", {"[warning: "}},
      {"one line", {"[warning: one line"}},
  };
  for (const Case& c : cases) {
    ScopedLog log;
    fc_out_log::message(fc_out_log::MK_WARNING, c.text, fc_out_log::TO_BOTH);
    EXPECT_EQ(log.captured(), c.lines) << c.text;
    EXPECT_EQ(log.lines(), c.lines) << c.text;
  }
}

TEST(OutLogMessage, PrefixesByKindAndExecMode) {
  const char* prefixes[] = {"",   "",           "",        "[ ", "[: ", "[warning: ", "[command execution failed: ",
                            "[ALERT: ", "[RUNTIME PROGRAM ERROR: "};
  ScopedLog log;
  // ExecMode 1 puts "[exec: " before the kind's own prefix. It is reset each round, so the plain
  // check of the next kind is unaffected.
  for (int kind = 0; kind <= 8; ++kind) {
    EXPECT_EQ(fc_out_log::messagePrefix(kind, "t"), std::string(prefixes[kind]) + "t");
    fc_out_log::ExecMode = 1;
    EXPECT_EQ(fc_out_log::messagePrefix(kind, "t"), std::string("[exec: ") + prefixes[kind] + "t");
    fc_out_log::ExecMode = 0;
  }
  fc_out_log::ExecMode = 1;
  fc_out_log::message(fc_out_log::MK_WARNING, "w");
  EXPECT_EQ(log.captured(), Lines{"[exec: [warning: w"});
}

TEST(OutLogMessage, KindZeroIsDropped) {
  ScopedLog log;
  fc_out_log::message(fc_out_log::MK_NONE, "nothing");
  EXPECT_TRUE(log.captured().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(OutLogMessage, TargetsChooseLogAndCapture) {
  ScopedLog log;
  fc_out_log::message(fc_out_log::MK_INFO, "to log", fc_out_log::TO_LOG);
  fc_out_log::message(fc_out_log::MK_INFO, "to console", fc_out_log::TO_CONSOLE);
  // TO_LOG reaches only the log file, and TO_CONSOLE only the capture.
  EXPECT_EQ(log.lines(), Lines{"[: to log"});
  EXPECT_EQ(log.captured(), Lines{"[: to console"});
}

TEST(OutLogMessage, NothingIsCapturedWhileCaptureIsOff) {
  ScopedLog log;
  fc_out_log::captureOn = false;
  fc_out_log::message(fc_out_log::MK_ALERT, "alert");
  // The capture stays empty while the log still receives the line.
  EXPECT_TRUE(fc_out_log::captureLines.empty());
  EXPECT_EQ(log.lines(), Lines{"[ALERT: alert"});
}

// Which of the kinds 2 to 8 reach the log and the capture under the gate keys.
TEST(OutLogGates, KindsPassedByKeysAndExecMode) {
  using Kinds = std::set<int>;
  // The table shows how the keys gate the kinds. In exec mode, echo_exec 0 drops kinds 2 to 4, and
  // 1 drops only kind 2. In direct mode, the echo_exec keys are ignored and the echo_cmd_failed
  // keys gate kind 6 alone. dump_log 0 empties the log for every kind.
  const Kinds all = {2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    int execMode, dumpLog, execLog, execCons, failedLog, failedCons;
    Kinds logged, captured;
  };
  const Case cases[] = {
      {"defaults, direct", 0, 1, 2, 2, 1, 1, all, all},
      {"defaults, exec", 1, 1, 2, 2, 1, 1, all, all},
      {"exec, echo_exec 0", 1, 1, 0, 0, 1, 1, {5, 6, 7, 8}, {5, 6, 7, 8}},
      {"exec, echo_exec 1", 1, 1, 1, 1, 1, 1, {3, 4, 5, 6, 7, 8}, {3, 4, 5, 6, 7, 8}},
      {"exec, log 0 console 2", 1, 1, 0, 2, 1, 1, {5, 6, 7, 8}, all},
      {"exec ignores echo_cmd_failed", 1, 1, 2, 2, 0, 0, all, all},
      {"direct, echo_cmd_failed_log 0", 0, 1, 2, 2, 0, 1, {2, 3, 4, 5, 7, 8}, all},
      {"direct, echo_cmd_failed_cons 0", 0, 1, 2, 2, 1, 0, all, {2, 3, 4, 5, 7, 8}},
      {"direct, echo_exec ignored", 0, 1, 0, 0, 1, 1, all, all},
      {"dump_log 0", 0, 0, 2, 2, 1, 1, {}, all},
      {"dump_log 0 even for internal errors, exec", 1, 0, 0, 0, 1, 1, {}, {5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    ScopedLog log;
    ScopedKeys keys;
    keys.set("dump_log", c.dumpLog);
    keys.set("echo_exec_log", c.execLog);
    keys.set("echo_exec_cons", c.execCons);
    keys.set("echo_cmd_failed_log", c.failedLog);
    keys.set("echo_cmd_failed_cons", c.failedCons);
    fc_out_log::ExecMode = c.execMode;
    // Each line ends in "k" and its kind, so kindAtEnd can sort the outputs.
    for (int kind = 2; kind <= 8; ++kind) fc_out_log::message(kind, "k" + std::to_string(kind));
    fc_out_log::ExecMode = 0;

    Kinds logged, captured;
    for (const std::string& line : log.lines()) logged.insert(kindAtEnd(line));
    for (const std::string& line : log.captured()) captured.insert(kindAtEnd(line));
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(captured, c.captured) << c.name;
  }
}

TEST(OutLogFile, HeaderPrecedesFirstLineAfterStartup) {
  ScopedLog log;
  fc_out_log::logHeaderWritten = false;
  fc_out_log::message(fc_out_log::MK_INFO, "first");
  fc_out_log::message(fc_out_log::MK_INFO, "second");
  const Lines lines = log.lines();
  // The header comes once, as an empty line and a header line before the first message. The second
  // message gets none.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(test_support::hasShape(lines[1], test_support::kLogHeaderShape)) << lines[1];
  EXPECT_EQ(lines[2], "[: first");
  EXPECT_EQ(lines[3], "[: second");
}

TEST(OutLogFile, CantOpenLogReachesCaptureOnly) {
  ScopedLog log;
  // A folder can't be opened as a file.
  config().setString(1, "logfile", log.folder(), true);
  fc_out_log::message(fc_out_log::MK_WARNING, "lost");
  // The message reaches the capture, followed by the open failure.
  EXPECT_EQ(log.captured(), (Lines{"[warning: lost", "[warning: can't open log file for writing"}));
  EXPECT_FALSE(fc_out_log::writeLogLine("x"));
  // The busy flag is cleared on the failure path as well.
  EXPECT_FALSE(fc_out_log::logBusy);
}

TEST(OutLogFile, WriterTurnsAwayNestedLines) {
  ScopedLog log;
  fc_out_log::logBusy = true;
  // A line written while the writer is busy is dropped but still reported as success.
  EXPECT_TRUE(fc_out_log::writeLogLine("nested"));
  fc_out_log::logBusy = false;
  EXPECT_TRUE(log.lines().empty());
}

std::uintmax_t fileSize(const std::string& path) { return std::filesystem::file_size(path); }

// A log of 3750 bytes; each line starts with "old".
void fillLog(const std::string& path) {
  std::ofstream out(path, std::ios::trunc);
  // Each line is 25 bytes: 150 * 25 = 3750.
  for (int i = 0; i < 150; ++i) out << "old line " << 1000 + i << " of the log\n";
}

TEST(OutLogFile, SizeIsCheckedOnEvery102ndLineAndCutBack) {
  // The instance log; a log set by command; the error log in the library's
  // folder, where "set default" moves the log.
  enum class Log { Instance, User, Error };
  struct Case {
    const char* name;
    Log log;
    int defaultMax, userMax;
    bool cut;
  };
  // The size limits count thousands of bytes. A limit of 1 is 1000 bytes, below the 3750 filled. A
  // user limit of 0 means no limit. The error log follows the default limit.
  const Case cases[] = {
      {"default path over its limit", Log::Instance, 1, 0, true},
      {"user path, no limit", Log::User, 1, 0, false},
      {"user path over its limit", Log::User, 0, 1, true},
      {"default path under its limit", Log::Instance, 4000, 0, false},
      // 4294968 x 1000 wraps to 704 in 32 bits; the limit is about 4.3 GB.
      {"limit beyond 32 bits", Log::Instance, 4294968, 0, false},
      {"error log after set default, over the default limit", Log::Error, 1, 0, true},
      {"error log after set default, under the default limit", Log::Error, 4000, 1, false},
  };
  SysEnv& env = fc_sys::sysEnv();
  const std::string savedFolder = env.folder;
  for (const Case& c : cases) {
    ScopedLog log;
    env.folder = log.folder();
    if (c.log == Log::Error) config().setDefaults(1, false);
    ScopedKeys keys;
    keys.set("logfile_default_size_max", c.defaultMax);
    keys.set("logfile_user_size_max", c.userMax);
    // A fixed shrink percentage keeps the expected size after a cut near 900 bytes in every row.
    keys.set("logfile_shrink_proc", 10);
    if (c.log == Log::User) config().setString(1, "logfile", log.path() + ".user", true);
    const std::string path = fc_out_log::logFilePath();
    if (c.log == Log::Error) {
      ASSERT_EQ(path, log.folder() + "/zentrav_error_log.txt");
    }
    fillLog(path);
    const std::uintmax_t filled = fileSize(path);
    ASSERT_GT(filled, 3000u);

    fc_out_log::logWriteCount = 0;
    // Lines longer than the old ones, so that a cut keeps only new lines.
    const std::string padding(24, '.');
    for (int i = 1; i <= 101; ++i) ASSERT_TRUE(fc_out_log::writeLogLine("new " + std::to_string(i) + padding));
    const std::uintmax_t before = fileSize(path);
    EXPECT_GT(before, filled) << c.name;
    ASSERT_TRUE(fc_out_log::writeLogLine("new 102"));

    std::ifstream in(path);
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "new 102") << c.name;
    if (c.cut) {
      // Cut to about 900 bytes from a line start, then the 102nd line.
      EXPECT_LE(fileSize(path), 900u + 40u) << c.name;
      EXPECT_GE(fileSize(path), 800u) << c.name;
      EXPECT_EQ(lines.front().rfind("new ", 0), 0u) << c.name;
    } else {
      EXPECT_GT(fileSize(path), before) << c.name;
      EXPECT_EQ(lines.front(), "old line 1000 of the log") << c.name;
    }
  }
  env.folder = savedFolder;
}

TEST(OutLogFile, CutBackKeepsWholeLinesAndWritesNoHeader) {
  ScopedLog log;
  ScopedKeys keys;
  // The 190 lines of 25 bytes (4750) exceed a limit of 2, that is 2000 bytes. A count of 101 makes
  // the next write the checking one.
  keys.set("logfile_default_size_max", 2);
  fillLog(log.path());
  for (int i = 0; i < 40; ++i) std::ofstream(log.path(), std::ios::app) << "old line " << 2000 + i << " of the log\n";
  fc_out_log::logWriteCount = 101;
  ASSERT_TRUE(fc_out_log::writeLogLine("after the cut"));
  const Lines lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  // The first kept line is whole, so the cut starts at a line start.
  EXPECT_TRUE(test_support::hasShape(lines.front(), "old line #### of the log")) << lines.front();
  EXPECT_EQ(lines.back(), "after the cut");
  for (const std::string& line : lines) EXPECT_EQ(line.find("(mode Zol)"), std::string::npos);
  // The write counter starts over after the check.
  EXPECT_EQ(fc_out_log::logWriteCount, 0);
}

TEST(OutLogErrorTags, RethrowLogsTagAndThrowsIntZero) {
  ScopedLog log;
  try {
    fc_out_log::rethrowTagged("fc_cfg.425315113723");
    FAIL() << "nothing thrown";
  } catch (int code) {
    EXPECT_EQ(code, 0);
  }
  // The tag is logged to both outputs, and an int 0 is thrown.
  const Lines expected = {"[RUNTIME PROGRAM ERROR: error fc_cfg.425315113723 code-blue"};
  EXPECT_EQ(log.captured(), expected);
  EXPECT_EQ(log.lines(), expected);
}

TEST(OutLogPath, RelativeLogPathIsTakenInLibraryFolder) {
  ScopedLog log;
  SysEnv& env = fc_sys::sysEnv();
  const std::string savedFolder = env.folder;
  env.folder = log.folder();
  std::string full;
  // A relative path is placed below env.folder, with one missing folder level accepted. Two
  // missing levels are refused.
  EXPECT_TRUE(fc_out_log::normalizeLogFilePath("sub/mine.txt", full));
  EXPECT_EQ(full, log.folder() + "/sub/mine.txt");
  EXPECT_FALSE(std::filesystem::exists(log.folder() + "/sub"));  // the probe leaves nothing behind
  EXPECT_TRUE(fc_out_log::normalizeLogFilePath(log.folder() + "/abs.txt", full));
  EXPECT_EQ(full, log.folder() + "/abs.txt");
  EXPECT_FALSE(fc_out_log::normalizeLogFilePath("missing/twice/mine.txt", full));
  env.folder = savedFolder;
}

}  // namespace

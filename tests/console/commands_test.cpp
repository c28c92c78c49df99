/*
 * Checks console::executeLine in process, with fake library exports that collect each line the
 * console forwards in fake_exports::commands(). Each test works in a temporary folder of its own,
 * and TearDown resets the two process-wide scenario numbers so that one test's choice doesn't
 * reach the next. run captures what a line prints and checks its result: -1 for a quit word, 1 for
 * success, 0 for a refusal. The tests cover quit words, scenario numbers and command files,
 * including nesting and quoted names.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/fake_exports.h"
#include "console/parametric_scenarios.h"
#include "console/sizing_scenarios.h"

namespace fs = std::filesystem;

namespace {

class ConsoleCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_exports::install();
    // The process id and the test name make the folder distinct for each test and for runs in
    // parallel.
    dir_ = fs::temp_directory_path() /
           ("zentrav_commands_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    console::scenario_ps = 0;
    console::scenario_usf = 0;
  }

  std::string writeFile(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    // Binary mode writes "\r\n" unchanged, which the tests of carriage-return line ends depend on.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Runs a line and returns what it printed.
  std::string run(const std::string& line, int expectedResult) {
    testing::internal::CaptureStdout();
    const int result = console::executeLine(line);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, expectedResult) << line;
    return out;
  }

  fs::path dir_;
};

TEST_F(ConsoleCommands, QuitWordsMatchOnlyTheWholeLine) {
  for (const char* line : {"exit", "quit", "q"}) EXPECT_EQ(run(line, -1), "");
  EXPECT_TRUE(fake_exports::commands().empty());

  // Only an exact whole line quits; a change of case, a leading or trailing blank, or extra words
  // send the line to the library, which echoes it after "[ ".
  const std::vector<std::string> toLibrary = {"Exit", "exit ", "quit now", "test8", "echo", " q"};
  for (const std::string& line : toLibrary) EXPECT_EQ(run(line, 1), "[ " + line + "\n");
  EXPECT_EQ(fake_exports::commands(), toLibrary);
}

// The number is read like a stream's extraction (blanks skipped, anything
// after it ignored); only a scenario that exists, or 0 for none, is taken,
// and the console answers for its own lines.
TEST_F(ConsoleCommands, ScenarioNumbersAreReadLikeStreamExtraction) {
  struct Case {
    std::string line;
    int ps;       // scenario_ps afterwards
    int result;   // of the line
    std::string out;
  };
  const std::string changed = "[ Number of Parametric Surface Scenario was changed to ";
  const std::string refused = "[ Number of Parametric Surface Scenario was not changed: ";
  const std::string range = " is out of range (accepted: 0 to 7, 0 for none)\n";
  // Cleared so that the check after the loop sees only the lines of these cases.
  fake_exports::commands().clear();
  // The cases run in order, so after "scenario_ps=0" each refused case leaves 0 in place. "5x"
  // yields 5, and "99999999999" is refused as out of range with its text shown as typed.
  const Case cases[] = {
      {"scenario_ps=3", 3, 1, changed + "3\n"},
      {"scenario_ps= 4", 4, 1, changed + "4\n"},
      {"scenario_ps=5x", 5, 1, changed + "5\n"},
      {"scenario_ps=+6", 6, 1, changed + "6\n"},
      {"scenario_ps=007", 7, 1, changed + "7\n"},
      {"scenario_ps=0", 0, 1, changed + "0\n"},
      {"scenario_ps=8", 0, 0, refused + "8" + range},
      {"scenario_ps=-2", 0, 0, refused + "-2" + range},
      {"scenario_ps=99999999999", 0, 0, refused + "99999999999" + range},
      {"scenario_ps=x", 0, 0, refused + "\"x\" is not a number (accepted: 0 to 7, 0 for none)\n"},
      {"scenario_ps=", 0, 0, refused + "\"\" is not a number (accepted: 0 to 7, 0 for none)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line, c.result), c.out);
    EXPECT_EQ(console::scenario_ps, c.ps) << c.line;
  }
  EXPECT_TRUE(fake_exports::commands().empty()) << "the console's own lines";

  // A sizing scenario chosen reaches the library's requests: the callback
  // is registered while one is chosen.
  EXPECT_EQ(run("scenario_usf=2", 1), "[ Number of User Defined Sizing Function was changed to 2\n");
  EXPECT_EQ(console::scenario_usf, 2);
  // The callback stays registered while a nonzero sizing scenario is chosen, refused values keep
  // 2, and choosing 0 removes the callback.
  EXPECT_NE(fake_exports::sizingCallback(), nullptr);
  EXPECT_EQ(run("scenario_usf=4", 0),
            "[ Number of User Defined Sizing Function was not changed: 4 is out of range (accepted: 0 to 3, 0 for "
            "none)\n");
  EXPECT_EQ(run("scenario_usf=two", 0),
            "[ Number of User Defined Sizing Function was not changed: \"two\" is not a number (accepted: 0 to 3, 0 "
            "for none)\n");
  EXPECT_EQ(console::scenario_usf, 2);
  EXPECT_EQ(run("scenario_usf=0", 1), "[ Number of User Defined Sizing Function was changed to 0\n");
  EXPECT_EQ(fake_exports::sizingCallback(), nullptr);
}

TEST_F(ConsoleCommands, CommandFilePrintsEachLineThenRunsIt) {
  // A file line that is empty, or only "\r", prints nothing, and the last line is run without a
  // final newline. Each other line is printed, then its output, then an empty line. The scenario
  // line is answered by the console and not forwarded.
  const std::string path = writeFile("cmds.txt", "alpha\n\r\n\nbeta\r\nscenario_usf=2\nlast");
  EXPECT_EQ(run("load " + path, 1),
            "Executing file " + path + "\n" +
                "alpha\n[ alpha\n\n"
                "beta\n[ beta\n\n"
                "scenario_usf=2\n[ Number of User Defined Sizing Function was changed to 2\n\n"
                "last\n[ last\n\n");
  EXPECT_EQ(fake_exports::commands(), (std::vector<std::string>{"alpha", "beta", "last"}));
}

TEST_F(ConsoleCommands, FileNameQuotesAreStrippedOnceAtEachEnd) {
  const std::string path = writeFile("my cmds.txt", "one\n");
  EXPECT_EQ(run("load \"" + path + "\"", 1), "Executing file " + path + "\none\n[ one\n\n");

  // Only one quote is stripped at each end, so a lone quote leaves an empty name, and a second
  // blank after "load" stays part of the name.
  EXPECT_EQ(run("load " + path + "x", 0), "Can't open file " + path + "x\n");
  EXPECT_EQ(run("load ", 0), "Can't open file \n");
  EXPECT_EQ(run("load \"", 0), "Can't open file \n");
  EXPECT_EQ(run("load  " + path, 0), "Can't open file  " + path + "\n");  // the name keeps its blank
  EXPECT_EQ(run("load " + dir_.string(), 0), "Can't open file " + dir_.string() + " (it is a folder)\n");
}

TEST_F(ConsoleCommands, QuitInANestedFileEndsEveryFileThatLoadedIt) {
  const std::string inner = writeFile("inner.txt", "first\nq\nnever\n");
  const std::string outer = writeFile("outer.txt", "load " + inner + "\nnever either\n");
  // The -1 of the inner "q" passes through the outer file, so neither "never" line runs.
  run("load " + outer, -1);
  EXPECT_EQ(fake_exports::commands(), (std::vector<std::string>{"first"}));
}

TEST_F(ConsoleCommands, FileThatLoadsItselfStopsAtTheNestingLimit) {
  const std::string path = dir_ / "self.txt";
  writeFile("self.txt", "load " + path + "\nafter\n");
  const std::string out = run("load " + path, 1);

  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  // The file is opened exactly maxFileNesting times, and the next load is refused once. Every
  // level then runs "after", which makes maxFileNesting forwarded lines.
  EXPECT_EQ(count("Executing file " + path + "\n"), std::size_t(console::maxFileNesting));
  EXPECT_EQ(count("Can't open file " + path + " (command files already nested as deep as they may go)\n"), 1u);
  // Every level goes on after its nested load.
  EXPECT_EQ(fake_exports::commands().size(), std::size_t(console::maxFileNesting));

  // The nesting count is back to zero: the next load works from the top again.
  fake_exports::commands().clear();
  const std::string plain = writeFile("plain.txt", "x\n");
  // The nesting count is zero again, so this load starts from the top.
  EXPECT_EQ(run("load " + plain, 1), "Executing file " + plain + "\nx\n[ x\n\n");
}

}  // namespace

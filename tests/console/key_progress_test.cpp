#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <cstdlib>
#include <string>

#include "console/key_progress.h"
#include "console/pseudo_terminal.h"
#include "console/terminal_input.h"

namespace {

using pseudo_terminal::PseudoTerminal;
using pseudo_terminal::StdinReplacement;

TEST(ProgressLine, RewritesOneLineWithPercentageStageAndBar) {
  struct Case {
    int stage, value;
    std::string line;
  };
  const Case cases[] = {
      {0, 0, "\r  0.000%  (stage=00)  [" + std::string(50, ' ') + "]"},
      {1, 2000, "\r  2.000%  (stage=01)  [." + std::string(49, ' ') + "]"},
      {3, 50000, "\r 50.000%  (stage=03)  [" + std::string(25, '.') + std::string(25, ' ') + "]"},
      {14, 100000, "\r100.000%  (stage=14)  [" + std::string(50, '.') + "]"},
      {7, -1, "\r" + std::string(79, ' ') + "\r"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(console::callerSetProgress(c.stage, c.value, false), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.value;
  }
}

// A run that stops before its end leaves its bar on the line: what follows
// must start on a line of its own. A blanked line needs nothing.
TEST(ProgressLine, ABarLeftStandingIsEndedOnce) {
  const auto printedBy = [](auto&& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(printedBy([] { console::endProgressLine(); }), "");
  printedBy([] { console::callerSetProgress(4, 87372, false); });
  EXPECT_EQ(printedBy([] { console::endProgressLine(); }), "\n");
  EXPECT_EQ(printedBy([] { console::endProgressLine(); }), "");

  printedBy([] { console::callerSetProgress(4, 50000, false); });
  printedBy([] { console::callerSetProgress(0, -1, true); });
  EXPECT_EQ(printedBy([] { console::endProgressLine(); }), "");

  // The library call's scope ends it (the outermost scope only).
  const std::string ended = printedBy([] {
    console::KeyPollScope outer;
    {
      console::KeyPollScope inner;
      console::callerSetProgress(1, 2000, false);
    }
    std::cout << "|";
  });
  ASSERT_GE(ended.size(), 3u);
  EXPECT_EQ(ended.substr(ended.size() - 3), "]|\n");
  EXPECT_EQ(printedBy([] { console::endProgressLine(); }), "");  // the outer scope ended it
}

TEST(InterruptKey, PipedInputIsNeitherReadNorTakenForAKey) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "\x1bq\n", 3), 3);
  {
    StdinReplacement input(fds[0]);
    EXPECT_EQ(console::callerGetKey(), 0);
  }
  char rest[4] = {};
  EXPECT_EQ(read(fds[0], rest, 3), 3);
  EXPECT_EQ(std::string(rest), "\x1bq\n");
  close(fds[0]);
  close(fds[1]);
}

// Keys typed on the master side reach the slave asynchronously: poll until
// the answer comes or a generous deadline passes.
int pollUntilEscape() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (console::callerGetKey() == 1) return 1;
    usleep(1000);
  }
  return 0;
}

TEST(InterruptKey, EscapeOnATerminalInterruptsOtherKeysStartTheNextLine) {
  PseudoTerminal terminal;
  if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
  const tcflag_t before = terminal.localFlags();
  ASSERT_TRUE(before & ICANON);
  StdinReplacement input(terminal.slave);

  // Without a scope each poll restores the terminal at once.
  ASSERT_TRUE(terminal.type("ab"));
  EXPECT_EQ(console::callerGetKey(), 0);
  EXPECT_EQ(terminal.localFlags(), before);
  ASSERT_TRUE(terminal.type("\x1b"));
  EXPECT_EQ(pollUntilEscape(), 1);  // "a" and "b" did not stand in the way
  EXPECT_EQ(terminal.localFlags(), before);

  // Inside a scope the mode holds from the first poll to the end of the
  // scope. An arrow key is no Escape.
  {
    console::KeyPollScope scope;
    EXPECT_EQ(terminal.localFlags(), before);  // nothing set before a poll
    EXPECT_EQ(console::callerGetKey(), 0);
    EXPECT_FALSE(terminal.localFlags() & (ICANON | ECHO));
    ASSERT_TRUE(terminal.type("\x1b[Dcx\x7f\x1b"));
    EXPECT_EQ(pollUntilEscape(), 1);
  }
  EXPECT_EQ(terminal.localFlags(), before);

  // What was typed besides, erase keys included, is shown when the next
  // line is read, and the line goes on from it.
  ASSERT_TRUE(terminal.type("d\n"));
  std::string line;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(console::readTerminalLine(line));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "abcx\b \bd\n");
  EXPECT_EQ(line, "abcd");
  EXPECT_EQ(terminal.localFlags(), before);
}

// Whole lines typed during a run are read after it, in their order, with
// the keys that came after the last poll of the run: shown as if typed now,
// since the terminal did not echo them.
TEST(InterruptKey, LinesTypedDuringARunAreReadAfterIt) {
  PseudoTerminal terminal;
  if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
  StdinReplacement input(terminal.slave);
  {
    console::KeyPollScope scope;
    EXPECT_EQ(console::callerGetKey(), 0);
    ASSERT_TRUE(terminal.type("first\nsec"));
    ASSERT_TRUE(terminal.keysArrived());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (terminal.waiting() > 0 && std::chrono::steady_clock::now() < deadline)
      ASSERT_EQ(console::callerGetKey(), 0);
    ASSERT_EQ(terminal.waiting(), 0);  // the polls of the run read them
    ASSERT_TRUE(terminal.type("ond\n"));
    ASSERT_TRUE(terminal.keysArrived());  // not polled before the scope ends
  }
  std::string first, second;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(console::readTerminalLine(first));
  ASSERT_TRUE(console::readTerminalLine(second));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\nsecond\n");
  EXPECT_EQ(first, "first");
  EXPECT_EQ(second, "second");
}

}  // namespace

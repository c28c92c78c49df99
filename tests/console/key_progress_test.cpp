#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "console/key_progress.h"

namespace {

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

// Puts another file on standard input for the life of the object.
class StdinReplacement {
 public:
  explicit StdinReplacement(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinReplacement() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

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

// A pseudo-terminal whose slave side stands in for the console.
struct PseudoTerminal {
  int master = -1, slave = -1;
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  tcflag_t localFlags() const {
    termios mode{};
    tcgetattr(slave, &mode);
    return mode.c_lflag;
  }
};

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

TEST(InterruptKey, EscapeOnATerminalInterruptsOtherKeysAreDropped) {
  PseudoTerminal terminal;
  if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
  const tcflag_t before = terminal.localFlags();
  ASSERT_TRUE(before & ICANON);
  StdinReplacement input(terminal.slave);

  // Without a scope each poll restores the terminal at once.
  ASSERT_EQ(write(terminal.master, "ab", 2), 2);
  usleep(20000);
  EXPECT_EQ(console::callerGetKey(), 0);
  EXPECT_EQ(terminal.localFlags(), before);
  ASSERT_EQ(write(terminal.master, "\x1b", 1), 1);
  EXPECT_EQ(pollUntilEscape(), 1);  // "a" and "b" did not stand in the way
  EXPECT_EQ(terminal.localFlags(), before);

  // Inside a scope the mode holds from the first poll to the end of the scope.
  {
    console::KeyPollScope scope;
    EXPECT_EQ(terminal.localFlags(), before);  // nothing set before a poll
    EXPECT_EQ(console::callerGetKey(), 0);
    EXPECT_FALSE(terminal.localFlags() & (ICANON | ECHO));
    ASSERT_EQ(write(terminal.master, "\x1b", 1), 1);
    EXPECT_EQ(pollUntilEscape(), 1);
  }
  EXPECT_EQ(terminal.localFlags(), before);
}

}  // namespace

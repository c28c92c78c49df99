#include "console/key_progress.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace console {

namespace {

int scopeDepth = 0;
bool pollingModeSet = false;
termios savedMode{};

// A run asks for the key very often (the smoothing after every node it
// relaxes, a million times a pass on a large mesh). Inside a scope the
// terminal is asked at most once in this span; the calls in between answer
// 0 for the price of a clock read instead of two system calls.
constexpr std::chrono::milliseconds kPollSpan{10};
std::chrono::steady_clock::time_point nextPoll{};

void restoreTerminal() {
  if (!pollingModeSet) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  pollingModeSet = false;
}

// Key presses become readable one by one and are not echoed.
bool setPollingMode() {
  if (pollingModeSet) return true;
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return false;
  termios mode = savedMode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return false;
  pollingModeSet = true;
  static const bool restoreAtExit = std::atexit(restoreTerminal) == 0;
  (void)restoreAtExit;
  return true;
}

int pollEscape() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) return 0;
  unsigned char key = 0;
  if (read(STDIN_FILENO, &key, 1) != 1) return 0;
  return key == 27 ? 1 : 0;
}

}  // namespace

KeyPollScope::KeyPollScope() {
  if (scopeDepth++ == 0) nextPoll = {};
}

KeyPollScope::~KeyPollScope() {
  if (--scopeDepth == 0) restoreTerminal();
}

int callerGetKey() {
  if (scopeDepth > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPoll) return 0;
    nextPoll = now + kPollSpan;
  }
  if (!isatty(STDIN_FILENO)) return 0;
  if (!setPollingMode()) return 0;
  const int answer = pollEscape();
  // Outside a scope nobody would restore the mode later: do it now.
  if (scopeDepth == 0) restoreTerminal();
  return answer;
}

int callerSetProgress(int stageCode, int value, bool /*force*/) {
  char line[128];
  int length = 0;
  if (value < 0) {
    length = std::snprintf(line, sizeof line, "\r%79s\r", "");
  } else {
    length = std::snprintf(line, sizeof line, "\r%7.3f%%  (stage=%02d)  [", value / 1000.0, stageCode);
    const int filled = static_cast<int>(value / 100000.0 * 51);
    for (int i = 0; i < 50; ++i) line[length++] = i < filled ? '.' : ' ';
    line[length++] = ']';
  }
  std::cout.write(line, length);
  std::cout.flush();
  return 1;
}

}  // namespace console

#include "console/key_progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "console/terminal_input.h"

namespace console {

namespace {

int scopeDepth = 0;

// A run asks for the key very often (the smoothing after every node it
// relaxes, a million times a pass on a large mesh). Inside a scope the
// terminal is asked at most once in this span; the calls in between answer
// 0 for the price of a clock read instead of two system calls.
constexpr std::chrono::milliseconds kPollSpan{10};
std::chrono::steady_clock::time_point nextPoll{};

// A bar stands on the current console line, not yet blanked.
bool barDrawn = false;

}  // namespace

KeyPollScope::KeyPollScope() {
  if (scopeDepth++ == 0) nextPoll = {};
}

KeyPollScope::~KeyPollScope() {
  if (--scopeDepth == 0) {
    leaveKeyMode();
    endProgressLine();
  }
}

void endProgressLine() {
  if (!barDrawn) return;
  barDrawn = false;
  std::cout << '\n' << std::flush;
}

int callerGetKey() {
  if (scopeDepth > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPoll) return 0;
    nextPoll = now + kPollSpan;
  }
  if (!isatty(STDIN_FILENO)) return 0;
  if (!setKeyMode()) return 0;
  // Everything typed but the Escape key is kept for the next command line.
  const int answer = keepTypedKeys(readWaitingKeys()) ? 1 : 0;
  // Outside a scope nobody would restore the mode later: do it now.
  if (scopeDepth == 0) leaveKeyMode();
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
  barDrawn = value >= 0;
  return 1;
}

}  // namespace console

#include "console/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace console {

namespace {

constexpr unsigned char escapeByte = 27;

// Text typed during runs and not yet read as a line.
std::string typedAhead;
// Reads the keys of all runs: a key sequence may straddle two polls.
KeyScanner runScanner;
// The terminal ended (end-of-input key on an empty line, or hung up):
// it is not read again, as a stream at its end would not be.
bool inputEnded = false;

bool keyModeSet = false;
termios savedMode{};

void restoreSavedMode() {
  if (!keyModeSet) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  keyModeSet = false;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The line of a canonical read, up to its line feed; what was read past it
// (keys that reached the terminal while a run still had it in key mode)
// waits for the next line.
bool readCanonicalLine(std::string& line) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const std::size_t end = bytes.find('\n');
    if (end != std::string::npos) {
      typedAhead.append(bytes, end + 1);
      bytes.resize(end);
      break;
    }
    const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      inputEnded = true;
      if (bytes.empty()) return false;
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  line = withoutKeySequences(bytes);
  return true;
}

// Goes on from the kept keys: they are shown first, as if typed now, and the
// line is completed and edited under LineEditor with the terminal's own
// editing keys.
bool continueKeptLine(std::string& line) {
  EditKeys keys;
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) == 0) {
    keys.erase = mode.c_cc[VERASE];
    keys.kill = mode.c_cc[VKILL];
    keys.wordErase = mode.c_cc[VWERASE];
    keys.endOfInput = mode.c_cc[VEOF];
  }
  LineEditor editor(keys);
  std::string echo;
  LineEditor::Step step = LineEditor::Step::more;
  std::size_t used = 0;
  while (step == LineEditor::Step::more && used < typedAhead.size())
    step = editor.feed(static_cast<unsigned char>(typedAhead[used++]), echo);
  typedAhead.erase(0, used);

  bool modeSet = false;
  char chunk[256];
  while (step == LineEditor::Step::more) {
    std::cout << echo << std::flush;
    echo.clear();
    if (!modeSet) modeSet = setKeyMode();
    const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {  // hung up: what was typed is the last line
      step = editor.line().empty() ? LineEditor::Step::endOfInput : LineEditor::Step::line;
      inputEnded = true;
      break;
    }
    std::size_t at = 0;
    while (step == LineEditor::Step::more && at < static_cast<std::size_t>(count))
      step = editor.feed(static_cast<unsigned char>(chunk[at++]), echo);
    typedAhead.append(chunk + at, static_cast<std::size_t>(count) - at);
  }
  std::cout << echo << std::flush;
  if (modeSet) leaveKeyMode();
  if (step == LineEditor::Step::endOfInput) {
    inputEnded = true;
    return false;
  }
  line = editor.line();
  return true;
}

}  // namespace

KeyScanner::Result KeyScanner::feed(unsigned char byte) {
  switch (state_) {
    case State::escape:
      if (byte == '[') {
        state_ = State::controlSequence;
        return {};
      }
      if (byte == 'O') {
        state_ = State::twoByteSequence;
        return {};
      }
      state_ = State::text;
      {
        Result alone = feed(byte);
        alone.escapeKey = true;
        return alone;
      }
    case State::controlSequence:
      if (byte >= 0x20 && byte <= 0x3f) return {};  // parameter and intermediate bytes
      state_ = State::text;
      if (byte >= 0x40 && byte <= 0x7e) return {};  // the final byte
      return feed(byte);
    case State::twoByteSequence:
      state_ = State::text;
      if (byte >= 0x40 && byte <= 0x7e) return {};
      return feed(byte);
    case State::text:
      break;
  }
  if (byte == escapeByte) {
    state_ = State::escape;
    return {};
  }
  return {true, false};
}

bool KeyScanner::endOfBatch() {
  if (state_ != State::escape) return false;
  state_ = State::text;
  return true;
}

std::string withoutKeySequences(std::string_view line) {
  KeyScanner scanner;
  std::string text;
  for (const char c : line)
    if (scanner.feed(static_cast<unsigned char>(c)).text) text += c;
  return text;
}

bool LineEditor::eraseCharacter(std::string& echo) {
  if (line_.empty()) return false;
  while (line_.size() > 1 && (static_cast<unsigned char>(line_.back()) & 0xc0) == 0x80) line_.pop_back();
  line_.pop_back();
  echo += "\b \b";
  return true;
}

LineEditor::Step LineEditor::feed(unsigned char byte, std::string& echo) {
  if (!scanner_.feed(byte).text) return Step::more;
  const auto is = [byte](unsigned char key) { return key != 0 && byte == key; };
  if (byte == '\n' || byte == '\r') {
    echo += '\n';
    return Step::line;
  }
  if (is(keys_.erase)) {
    eraseCharacter(echo);
  } else if (is(keys_.kill)) {
    while (eraseCharacter(echo)) {
    }
  } else if (is(keys_.wordErase)) {
    while (!line_.empty() && isBlank(line_.back())) eraseCharacter(echo);
    while (!line_.empty() && !isBlank(line_.back())) eraseCharacter(echo);
  } else if (is(keys_.endOfInput)) {
    if (line_.empty()) return Step::endOfInput;
  } else {
    line_ += static_cast<char>(byte);
    echo += static_cast<char>(byte);
  }
  return Step::more;
}

bool keepTypedKeys(std::string_view bytes) {
  bool escapeKey = false;
  for (const char c : bytes) {
    const KeyScanner::Result scanned = runScanner.feed(static_cast<unsigned char>(c));
    escapeKey = escapeKey || scanned.escapeKey;
    if (scanned.text) typedAhead += c;
  }
  const bool escapeLast = runScanner.endOfBatch();
  return escapeKey || escapeLast;
}

std::string readWaitingKeys() {
  std::string keys;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) break;
    char chunk[256];
    const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count <= 0) break;
    keys.append(chunk, static_cast<std::size_t>(count));
  }
  return keys;
}

bool setKeyMode() {
  if (keyModeSet) return true;
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return false;
  termios mode = savedMode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return false;
  keyModeSet = true;
  static const bool restoreAtExit = std::atexit(restoreSavedMode) == 0;
  (void)restoreAtExit;
  return true;
}

void leaveKeyMode() {
  if (!keyModeSet) return;
  // Keys that arrived since the last read would otherwise reach the next
  // line unseen: the terminal did not echo them.
  keepTypedKeys(readWaitingKeys());
  restoreSavedMode();
}

bool readTerminalLine(std::string& line) {
  if (inputEnded) return false;
  return typedAhead.empty() ? readCanonicalLine(line) : continueKeptLine(line);
}

}  // namespace console

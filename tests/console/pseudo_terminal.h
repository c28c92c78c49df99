#pragma once
// A pseudo-terminal in the test process: its slave side stands in for the
// console's standard input, and the test types keys on its master side.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace pseudo_terminal {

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
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  tcflag_t localFlags() const {
    termios mode{};
    tcgetattr(slave, &mode);
    return mode.c_lflag;
  }
  bool type(const std::string& keys) const {
    return write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // Bytes that wait to be read on the slave side (in canonical mode, of
  // whole lines only).
  int waiting() const {
    int count = 0;
    return ioctl(slave, FIONREAD, &count) == 0 ? count : 0;
  }
  // Keys typed on the master side reach the slave asynchronously: true once
  // some wait there to be read, false after a generous deadline.
  bool keysArrived() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waiting() > 0) return true;
      usleep(1000);
    }
    return false;
  }
};

// Puts another file on standard input for the life of the object.
class StdinReplacement {
 public:
  explicit StdinReplacement(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinReplacement() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StdinReplacement(const StdinReplacement&) = delete;
  StdinReplacement& operator=(const StdinReplacement&) = delete;

 private:
  int saved_;
};

}  // namespace pseudo_terminal

// Runs the built zentrav_cmd on a pseudo-terminal with the built library, as
// a user at a console does: keys typed while a meshing run goes on, and
// Escape keys at the idle prompt.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "console/console_process.h"

namespace {

using namespace console_process;

class ConsoleOnTerminal : public ConsoleWithRealLibrary {
 protected:
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    ConsoleWithRealLibrary::TearDown();
  }

  void start() {
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(child_, 0) << "no pseudo-terminal";
    if (child_ == 0) {
      unsetenv("LD_LIBRARY_PATH");
      if (chdir(dir_.c_str()) == 0) execl("./zentrav_cmd", "zentrav_cmd", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads the screen until `text` shows after what the last wait took, and
  // returns what showed up to it; empty when it does not show within a
  // deadline generous for a loaded machine. Carriage returns are left out.
  std::string waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      const std::size_t at = screen_.find(text, taken_);
      if (at != std::string::npos) {
        const std::string shown = screen_.substr(taken_, at + text.size() - taken_);
        taken_ = at + text.size();
        return shown;
      }
      if (std::chrono::steady_clock::now() > deadline || !readScreen()) break;
    }
    ADD_FAILURE() << "\"" << text << "\" did not show; the screen after the last wait:\n" << screen_.substr(taken_);
    return {};
  }

  // The program's exit status once it ends (-1 when it does not end in time).
  int exitStatus() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      readScreen();
    }
    return -1;
  }

 private:
  // False once the program has closed the terminal.
  bool readScreen() {
    pollfd screen{master_, POLLIN, 0};
    if (poll(&screen, 1, 100) <= 0) return true;
    char chunk[4096];
    const ssize_t count = read(master_, chunk, sizeof chunk);
    if (count <= 0) return false;
    for (ssize_t i = 0; i < count; ++i)
      if (chunk[i] != '\r') screen_ += chunk[i];
    return true;
  }

  pid_t child_ = -1;
  int master_ = -1;
  std::string screen_;
  std::size_t taken_ = 0;
};

TEST_F(ConsoleOnTerminal, TypedDuringARunOrAfterEscapeNoCommandIsLostOrSpoiled) {
  start();
  ASSERT_FALSE(waitFor("Can't open file cmd.txt\n").empty());

  // An Escape pressed at the idle prompt, then a command.
  type("\x1b");
  type("peak_angle\npeak_angle=91\npeak_angle\n");
  const std::string idle = waitFor("[ peak_angle=91.0\n");
  EXPECT_NE(idle.find("[ peak_angle=135.0\n"), std::string::npos) << idle;
  EXPECT_EQ(idle.find("incorrect command syntax"), std::string::npos) << idle;

  // A line typed while a run goes on runs after it.
  type("scenario_ps=3\nmeshing_file in=*parsurface out=short.vtk method=tri_orto h=0.03\n");
  ASSERT_FALSE(waitFor("(stage=").empty());
  type("peak_angle\n");
  ASSERT_FALSE(waitFor("Surface meshing was performed successfully").empty());
  type("peak_angle=92\npeak_angle\n");
  const std::string afterRun = waitFor("[ peak_angle=92.0\n");
  EXPECT_NE(afterRun.find("[ peak_angle=91.0\n"), std::string::npos) << afterRun;

  // Escape stops a run; an arrow key does not, and what else was typed is
  // kept: a whole line runs, a started one is shown to be finished.
  type("meshing_file in=*parsurface out=long.vtk method=tri_orto h=0.01\n");
  ASSERT_FALSE(waitFor("(stage=").empty());
  type("peak_angle=93\npeak_an");
  type("\x1b[A");
  type("\x1b");
  ASSERT_FALSE(waitFor("command terminated\n").empty());
  type("gle\npeak_angle=94\npeak_angle\n");
  const std::string afterEscape = waitFor("[ peak_angle=94.0\n");
  EXPECT_NE(afterEscape.find("peak_angle=93\n"), std::string::npos) << afterEscape;
  EXPECT_NE(afterEscape.find("peak_angle\n[ peak_angle=93.0\n"), std::string::npos) << afterEscape;
  EXPECT_FALSE(fs::exists(dir_ / "long.vtk"));

  // A failed command typed on a terminal is answered on the screen, not by
  // the exit status; the end-of-input key ends the session.
  type("h=0.5\n");
  ASSERT_FALSE(waitFor("incorrect command syntax\n").empty());
  type("\x04");
  EXPECT_EQ(exitStatus(), 0);
}

}  // namespace

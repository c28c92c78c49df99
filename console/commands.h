#pragma once
// The console's command loop: start-up, typed lines, command files, and the
// lines it hands to the library's command processor.

#include <string>

namespace console {

// Command files may load each other; deeper nesting is refused like a file
// that can't be opened, so a file that loads itself ends instead of
// exhausting the stack.
inline constexpr int maxFileNesting = 64;

// Runs one line: -1 quit, 0 failed, 1 done. Console commands are "exit",
// "quit", "q", "load <file>", the self-tests "test1" ... "test7" (failed
// when the test fails), "scenario_ps=<n>" and "scenario_usf=<n>" (a
// scenario that does not exist, or no number, is refused with the range);
// every other line goes to the library.
int executeLine(const std::string& line);

// Sends a line to the library's command processor and prints its echo text;
// when the line fails and the echo is empty, the library's error text.
bool passToLibrary(const std::string& line);

// The program: loads and binds the library, runs the start-up commands (the
// arguments, or cmd.txt without any), then typed lines until a quit command
// or the end of input, and unloads the library. A command fails when the
// library ends it with a status of 4 or above, its command file can't be
// opened, a self-test fails or a scenario number is refused. Returns 1 when the library could not be loaded or bound and the
// program was given arguments or reads a pipe or a file; when a command of
// the arguments (or of a file they load) failed; or when standard input is
// not a terminal and a command read from it (or from a file it loads)
// failed. Else 0: lines typed on a terminal, and the cmd.txt run without
// arguments, do not decide it.
int runProgram(int argc, char** argv);

}  // namespace console

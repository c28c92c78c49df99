#include "console/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <tuple>
#include <vector>

#include "console/binding.h"
#include "console/key_progress.h"
#include "console/parametric_scenarios.h"
#include "console/self_tests.h"
#include "console/sizing_scenarios.h"
#include "console/terminal_input.h"

namespace console {

namespace {

int fileNesting = 0;

// Lines that failed so far: library commands that ended with a status of 4 or
// above (an interrupted command is no failure) and command files that could
// not be opened. Counted apart for the start-up commands and for the lines
// read from standard input, which decide the exit status by it.
int failedLines = 0;

// The id that the terminated command status (3) leaves in the return set.
constexpr int terminatedId = 1100;

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A line without its line feed and without a carriage return before it.
bool readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A line from standard input: from a terminal with its keys typed during
// runs and without Escape keys, from a pipe or a file as it stands.
bool readInputLine(std::string& line) {
  if (isatty(STDIN_FILENO)) return readTerminalLine(line);
  return readLine(std::cin, line);
}

void waitForWord() {
  std::string word;
  std::cin >> word;
}

// A folder opens like a file here but reads as empty; it is no command file.
bool isFolder(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_directory(name, error);
}

int runCommandFile(std::string name) {
  if (!name.empty() && name.front() == '"') name.erase(0, 1);
  if (!name.empty() && name.back() == '"') name.pop_back();

  // A folder, or a file past the nesting limit, is not opened: the line
  // says why.
  std::ifstream file;
  const char* why = "";
  if (fileNesting >= maxFileNesting)
    why = " (command files already nested as deep as they may go)";
  else if (isFolder(name))
    why = " (it is a folder)";
  else
    file.open(name);
  if (!file.is_open()) {
    std::cout << "Can't open file " << name << why << "\n";
    ++failedLines;
    return 0;
  }
  std::cout << "Executing file " << name << "\n";

  ++fileNesting;
  int result = 1;
  std::string line;
  while (readLine(file, line)) {
    if (line.empty()) continue;
    std::cout << line << "\n";
    const int lineResult = executeLine(line);
    std::cout << "\n";
    if (lineResult < 0) {
      result = lineResult;
      break;
    }
  }
  --fileNesting;
  return result;
}

// "<prefix><number>": a number from 0 (none) to count is chosen through
// choose and the change printed (1); another number, or none, is refused
// with the range and the choice kept (0). As with a stream's extraction,
// blanks before the number are skipped and what follows it is ignored.
int setScenario(const std::string& line, const char* prefix, int count, void (*choose)(int), const char* what) {
  const std::string rest = line.substr(std::char_traits<char>::length(prefix));
  std::size_t start = 0;
  while (start < rest.size() && std::isspace(static_cast<unsigned char>(rest[start]))) ++start;
  std::size_t end = start;
  if (end < rest.size() && (rest[end] == '+' || rest[end] == '-')) ++end;
  const std::size_t digits = end;
  while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
  const auto refuse = [&](const std::string& problem) {
    std::cout << "[ Number of " << what << " was not changed: " << problem << " (accepted: 0 to " << count
              << ", 0 for none)\n";
    ++failedLines;
    return 0;
  };
  if (end == digits) return refuse("\"" + rest + "\" is not a number");
  // Any run of digits is a number, however long: past the int it is one
  // that does not exist either.
  std::string magnitude = rest.substr(digits, end - digits);
  magnitude.erase(0, std::min(magnitude.find_first_not_of('0'), magnitude.size() - 1));
  const bool negative = rest[start] == '-' && magnitude != "0";
  if (negative || magnitude.size() > 9 || std::stoi(magnitude) > count)
    return refuse(rest.substr(start, end - start) + " is out of range");
  const int number = std::stoi(magnitude);
  choose(number);
  std::cout << "[ Number of " << what << " was changed to " << number << "\n";
  return 1;
}

void chooseParametricScenario(int number) { scenario_ps = number; }

}  // namespace

int executeLine(const std::string& line) {
  if (line == "exit" || line == "quit" || line == "q") return -1;
  if (startsWith(line, "load ")) return runCommandFile(line.substr(5));
  if (const SelfTest test = selfTestNamed(line)) {
    // Its verdict is printed; a test that fails is a failed line, so that a
    // script that runs it can tell from the exit status.
    if (test()) return 1;
    ++failedLines;
    return 0;
  }
  for (const auto& [prefix, count, choose, what] :
       {std::tuple{"scenario_ps=", parametricScenarioCount, &chooseParametricScenario, "Parametric Surface Scenario"},
        std::tuple{"scenario_usf=", sizingScenarioCount, &chooseSizingScenario, "User Defined Sizing Function"}}) {
    if (startsWith(line, prefix)) return setScenario(line, prefix, count, choose, what);
  }
  return passToLibrary(line) ? 1 : 0;
}

bool passToLibrary(const std::string& line) {
  bool done = false;
  {
    KeyPollScope keys;
    done = boundExports.zentrav_Command("do", line.c_str(), 1);
  }
  const char* echo = nullptr;
  if (!boundExports.zentrav_ReturnGet_str("echo", &echo) || echo == nullptr) echo = "";
  std::cout << echo;
  if (!done) {
    // With the library's echo keys turned off a failure prints nothing: say
    // at least what the library reports.
    const char* reason = nullptr;
    if (*echo == '\0' && boundExports.zentrav_ReturnGet_str("error_text", &reason) && reason != nullptr)
      std::cout << reason << "\n";
    int id = 0;
    if (!boundExports.zentrav_ReturnGet_int("error_id", &id) || id != terminatedId) ++failedLines;
  }
  return done;
}

int runProgram(int argc, char** argv) {
  // Run with arguments, the program answers for them: a library that can't
  // be used or a failed start-up command gives a non-zero status. Fed from a
  // pipe or a file, it answers for those lines too, so that a script can
  // tell. The lines a user types on a terminal are answered on the screen.
  const bool batch = argc > 1;
  const bool typedOnTerminal = isatty(STDIN_FILENO);
  const bool answersForCommands = batch || !typedOnTerminal;
  constexpr int failed = 1;

  std::string reason;
  void* library = loadLibrary(libraryName, &reason);
  if (!library) {
    std::cout << "\n" << libraryName << " loading failed\n";
    if (!reason.empty()) std::cout << reason << "\n";
    std::cout << "Press any key to quit\n" << std::flush;
    waitForWord();
    return answersForCommands ? failed : 0;
  }
  std::cout << "\n" << libraryName << " loading: ok\n";

  std::string missing;
  if (!bindInterface(library, &missing)) {
    std::cout << "can't receive '" << missing << "' function pointer \n"
              << libraryName << " functions coonnecting failed\n"
              << "Press any key to quit\n" << std::flush;
    waitForWord();
    std::cout << "\n";
    unloadLibrary(library);
    return answersForCommands ? failed : 0;
  }
  std::cout << libraryName << " functions connecting: ok\n";
  scenario_ps = 0;
  scenario_usf = 0;
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  std::cout << "\n" << "Type a command or \"q\" to exit the program.\n" << "\n";

  bool quit = false;
  failedLines = 0;
  if (arguments.empty()) {
    quit = executeLine("load cmd.txt") < 0;
  } else {
    for (const std::string& argument : arguments) {
      if (argument == "exit" || executeLine("load " + argument) < 0) {
        quit = true;
        break;
      }
    }
  }
  const bool startUpFailed = batch && failedLines != 0;

  failedLines = 0;
  std::string line;
  while (!quit) {
    std::cout << std::flush;
    // The end of input ends the loop as a typed "q" would.
    const bool endOfInput = !readInputLine(line);
    if (!endOfInput && line.empty()) continue;
    quit = endOfInput || executeLine(line) < 0;
    std::cout << "\n";
  }

  if (unloadLibrary(library)) {
    std::cout << libraryName << " unloading: ok\n\n" << std::flush;
  } else {
    std::cout << libraryName << " unloading failed\n" << "Press any key to quit\n" << std::flush;
    waitForWord();
    std::cout << "\n" << std::flush;
  }
  const bool inputFailed = !typedOnTerminal && failedLines != 0;
  return startUpFailed || inputFailed ? failed : 0;
}

}  // namespace console

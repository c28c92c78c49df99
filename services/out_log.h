#pragma once
// Messages and the log file: every report of the library goes through
// fc_out_log::message, which prefixes it by kind, splits it into lines and
// sends each line through the gates to the log file and the console capture.

#include <list>
#include <string>

namespace fc_out_log {

// Message kinds 0..8; the kind chooses the prefix and the gates.
enum MessageKind : int {
  MK_NONE = 0,       // dropped at once
  MK_PLAIN = 1,      // not emitted by the system
  MK_ECHO = 2,       // echo of an executed command line
  MK_ANSWER = 3,     // "[ " answers to queries
  MK_INFO = 4,       // "[: " statistics, stages, timers
  MK_WARNING = 5,    // "[warning: "
  MK_CMD_FAILED = 6, // "[command execution failed: "
  MK_ALERT = 7,      // "[ALERT: "
  MK_INTERNAL = 8,   // "[RUNTIME PROGRAM ERROR: " internal error tags
};

// Target bits: 1 the log file, 2 the console capture.
enum Targets : int { TO_LOG = 1, TO_CONSOLE = 2, TO_BOTH = 3 };

// Emits a message of the given kind to the given targets: carriage returns
// become line feeds, doubled line feeds are collapsed once, trailing ones
// dropped, and each remaining line is prefixed and gated by itself
// ("a\r\nb" gives the lines "a" and "b"). Safe before the configuration
// exists: the gates then use the defaults.
void message(int kind, const std::string& text, int targets = TO_BOTH);

// The prefix of the current ExecMode, then that of the kind, then the text.
std::string messagePrefix(int kind, const std::string& text);

// The log gate: writes one prefixed line to the log when dump_log and the
// echo keys let its kind through.
void toLog(int kind, const std::string& line);

// The console gate: appends one prefixed line to captureLines when the echo
// keys let it through and captureOn is set.
void toConsole(int kind, const std::string& line);

// Appends one line to the log file (opened and closed per line), heading it
// with the date line after each start-up and cutting an oversized log back
// every 102nd line. False when the file can't be opened or something failed.
bool writeLogLine(const std::string& line);

// The log file path: the current value of the key "logfile".
std::string logFilePath();

// For setting "logfile" by command: a relative path is taken in the
// library's folder; true when the file is writable or creatable, with
// fullPath its absolute form.
bool normalizeLogFilePath(const std::string& path, std::string& fullPath);

// Console capture: the lines that passed the console gate while captureOn
// was set, in order. The command runner empties both around a command.
extern std::list<std::string> captureLines;
extern bool captureOn;

// 1 while the lines of a command file run (they get the "[exec: " prefix and
// the echo_exec_* gates), 0 in direct use.
extern int ExecMode;

// Log writer state. logBusy turns away messages raised while a line is being
// written (they reach the capture only); logWriteCount counts written lines
// for the size check; logHeaderWritten is cleared by each start-up so that
// its first line is preceded by the date header.
extern bool logBusy;
extern int logWriteCount;
extern bool logHeaderWritten;

// Logs the internal-error tag "error <tag> code-blue" (kind 8, both targets),
// for example tag = "fc_cfg.425315113723".
void errorTag(const char* tag);

// What a failure throws once memory ran out: a pool that could not grow has
// said so ("error conttyped.100002 memory allocation failed") and left
// allocationFailed set. The run ends as a failure of its request, not as an
// internal error, so the catch sites pass it on without their tags.
// allocationFailures counts such refusals and never goes back: a run that
// saw one and still came to its end failed all the same.
struct AllocationFailure {};
inline bool allocationFailed = false;
inline unsigned allocationFailures = 0;

// Throws the library's failure exception (an int 0), or AllocationFailure
// while allocationFailed is set.
[[noreturn]] void fail();

// The catch-site helper: logs the tag, then throws the failure on; an
// allocation failure goes on untagged.
//   try { ... } catch (...) { fc_out_log::rethrowTagged("fc_cfg.425315113723"); }
[[noreturn]] void rethrowTagged(const char* tag);

}  // namespace fc_out_log

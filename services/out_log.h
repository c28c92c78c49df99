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

// Emits a message of the given kind to the given targets.
void message(int kind, const std::string& text, int targets = TO_BOTH);

// Logs the internal-error tag "error <tag> code-blue" (kind 8, both targets),
// for example tag = "fc_cfg.425315113723".
void errorTag(const char* tag);

// Throws the library's failure exception (an int 0).
[[noreturn]] void fail();

// The catch-site helper: logs the tag, then throws the failure on.
//   try { ... } catch (...) { fc_out_log::rethrowTagged("fc_cfg.425315113723"); }
[[noreturn]] void rethrowTagged(const char* tag);

}  // namespace fc_out_log

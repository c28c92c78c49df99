#include "services/out_log.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "core/load_order.h"
#include "services/config.h"
#include "services/file.h"
#include "services/string.h"
#include "services/sys.h"
#include "services/time.h"

namespace fc_out_log {

[[gnu::init_priority(fc_load_order::CONSOLE_CAPTURE)]] std::list<std::string> captureLines;
bool captureOn = false;
int ExecMode = 0;
bool logBusy = false;
int logWriteCount = 0;
bool logHeaderWritten = false;

namespace {

constexpr int KIND_COUNT = 9;
constexpr const char* KIND_PREFIX[KIND_COUNT] = {
    "", "", "", "[ ", "[: ", "[warning: ", "[command execution failed: ", "[ALERT: ", "[RUNTIME PROGRAM ERROR: ",
};
// The category decides the gates: 3 answers and information, 4 warnings and
// failed commands, 5 alerts and internal errors (always logged).
constexpr int KIND_CATEGORY[KIND_COUNT] = {0, 1, 2, 3, 3, 4, 4, 5, 5};
constexpr const char* EXEC_PREFIX = "[exec: ";

bool knownKind(int kind) { return kind >= 0 && kind < KIND_COUNT; }

int category(int kind) { return knownKind(kind) ? KIND_CATEGORY[kind] : 1; }

// A gate key of the current layer, or its built-in default while there is
// no configuration. Asked with isInt first, so that a gate never raises a
// message of its own.
int gateKey(const char* key) {
  const SysEnv* env = fc_sys::sysEnvIfBuilt();
  if (env != nullptr && env->configuration.isInt(key)) return env->configuration.getInt(key, 1);
  return Config::builtInInt(key);
}

bool gatePasses(int kind, const char* execKey, const char* cmdFailedKey) {
  const int cat = category(kind);
  if (cat == 5) return true;
  if (ExecMode == 1) {
    const int level = gateKey(execKey);
    if (level == 0) return cat == 4;
    if (level == 1) return cat == 3 || cat == 4;
    return true;
  }
  if (kind == MK_CMD_FAILED) return gateKey(cmdFailedKey) != 0;
  return true;
}

void emitLine(int kind, const std::string& text, int targets) {
  const std::string line = messagePrefix(kind, text);
  if (targets & TO_CONSOLE) toConsole(kind, line);
  if (targets & TO_LOG) toLog(kind, line);
}

// Cuts the log back to its tail when it has outgrown its limit. The limit is
// taken in 64 bits: a large size_max in units of 1000 bytes would overflow a
// 32-bit product and cut the log to almost nothing.
void checkLogSize(const std::string& path) {
  const SysEnv* env = fc_sys::sysEnvIfBuilt();
  std::int64_t units = Config::builtInInt("logfile_default_size_max");
  int shrinkPercent = Config::builtInInt("logfile_shrink_proc");
  if (env != nullptr) {
    const Config& config = env->configuration;
    // The library's own logs take the default limit: the instance log, and
    // the error log in the library's folder that "set default" moves to.
    const bool ownLog =
        config.isDefault("logfile") || path == fc_file::withSeparator(env->folder) + CONFIG_ERROR_LOG_NAME;
    units = ownLog ? config.getInt("logfile_default_size_max", 1) : config.getInt("logfile_user_size_max", 1);
    shrinkPercent = config.getInt("logfile_shrink_proc", 1);
  }
  const std::int64_t limit = units * 1000;
  if (limit <= 0) return;
  const auto keep = static_cast<std::uint64_t>((100 - shrinkPercent) * (double(limit) * 0.01));
  fc_file::shrinkFile(path, static_cast<std::uint64_t>(limit), keep);
}

// Clears the busy flag however writeLogLine is left.
struct BusyScope {
  BusyScope() { logBusy = true; }
  ~BusyScope() { logBusy = false; }
};

}  // namespace

void message(int kind, const std::string& text, int targets) {
  if (kind == MK_NONE) return;
  try {
    std::string work = text;
    std::replace(work.begin(), work.end(), '\r', '\n');
    fc_string::collapseBlankLines(work);
    while (!work.empty() && work.back() == '\n') work.pop_back();
    // Each line gets its own prefix and passes the gates by itself; an empty
    // text is one line holding the prefix alone.
    std::string::size_type start = 0;
    for (;;) {
      const std::string::size_type end = work.find('\n', start);
      if (end == std::string::npos) {
        emitLine(kind, start == 0 ? work : work.substr(start), targets);
        break;
      }
      emitLine(kind, work.substr(start, end - start), targets);
      start = end + 1;
    }
  } catch (...) {
    // Reporting must never make the reporter fail.
  }
}

std::string messagePrefix(int kind, const std::string& text) {
  std::string line = ExecMode == 1 ? EXEC_PREFIX : "";
  if (knownKind(kind)) line += KIND_PREFIX[kind];
  line += text;
  return line;
}

void toLog(int kind, const std::string& line) {
  if (gateKey("dump_log") == 0) return;
  if (gatePasses(kind, "echo_exec_log", "echo_cmd_failed_log")) writeLogLine(line);
}

void toConsole(int kind, const std::string& line) {
  if (!gatePasses(kind, "echo_exec_cons", "echo_cmd_failed_cons")) return;
  if (captureOn) captureLines.push_back(line);
}

bool writeLogLine(const std::string& line) {
  if (logBusy) return true;
  BusyScope busy;
  try {
    const int previous = logWriteCount++;
    const std::string path = logFilePath();
    if (previous > 100) {
      logWriteCount = 0;
      checkLogSize(path);
    }
    std::ofstream out;
    if (!fc_file::openOut(1, out, path, std::ios_base::app)) {
      // The busy flag keeps this one out of the log: it reaches the capture.
      message(MK_WARNING, "can't open log file for writing", TO_BOTH);
      return false;
    }
    if (!logHeaderWritten) {
      out << '\n' << fc_time::localTimeText("// %Y.%m.%d  %H:%M:%S") << " (mode " << "Zol" << ")\n";
      logHeaderWritten = true;
    }
    out << line << '\n';
    out.close();
    return true;
  } catch (...) {
    message(MK_INTERNAL, "error fc_out_log.11111 code-blue", TO_BOTH);
    return false;
  }
}

std::string logFilePath() {
  try {
    const SysEnv* env = fc_sys::sysEnvIfBuilt();
    if (env == nullptr) return Config::builtInString("logfile");
    return env->configuration.getString("logfile", 1);
  } catch (...) {
    rethrowTagged("fc_out_log.111211");
  }
}

bool normalizeLogFilePath(const std::string& path, std::string& fullPath) {
  try {
    std::string candidate = path;
    const SysEnv* env = fc_sys::sysEnvIfBuilt();
    // A relative name lives in the library's folder. Before the folder is
    // known it stays relative to the working directory rather than being
    // put under the root.
    if ((candidate.empty() || candidate[0] != '/') && env != nullptr && !env->folder.empty())
      candidate = fc_file::withSeparator(env->folder) + candidate;
    return fc_file::checkWritable(1, candidate, &fullPath, 1);
  } catch (...) {
    rethrowTagged("fc_out_log.111211");
  }
}

void errorTag(const char* tag) {
  message(MK_INTERNAL, std::string("error ") + tag + " code-blue", TO_BOTH);
}

void fail() {
  if (allocationFailed) throw AllocationFailure{};
  throw 0;
}

void rethrowTagged(const char* tag) {
  if (allocationFailed) throw AllocationFailure{};
  errorTag(tag);
  throw 0;
}

}  // namespace fc_out_log

#include "services/cmd.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "core/load_order.h"
#include "services/argument.h"
#include "services/cmd_config.h"
#include "services/config.h"
#include "services/file.h"
#include "services/out_log.h"
#include "services/string.h"
#include "services/sys.h"

namespace fc_cmd {

const StatusWord statusWords[8] = {
    {"", ""},
    {"done", "done"},
    {"exec", "executing"},
    {"term", "command terminated"},
    {"veto", "command inhibited"},
    {"syn", "incorrect command syntax"},
    {"arg", "incorrect command arguments"},
    {"error", "internal error"},
};

// Columns: idc, idt, ptx, int, uint, dbl, str, str_idc, str_int, str_uint,
// str_dbl, str_str.
const int argumentCounts[13][12] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // 0 no token
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // 1 no match
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // 2 data line
    {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0},   // 3 query / default / reset one
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},   // 4 set int
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},   // 5 set string
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},   // 6 set double
    {0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0},  // 7 dir
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // 8 set default
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},   // 9 set preset
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},  // 10 meshing_file
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},  // 11 subdivide_file
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},   // 12 exec
};

[[gnu::init_priority(fc_load_order::COMMAND_QUEUE)]] std::list<ExecFrame> pendingQueue;

namespace {

Config& config() { return fc_sys::sysEnv().configuration; }

// What a syntax row asks of the key it matched, beyond the match itself.
enum RowCondition { NONE, INT_KEY, DOUBLE_KEY, STRING_KEY, ANY_KEY };

struct SyntaxRow {
  const char* pattern;
  RowCondition condition;
  int code;
  int mode;  // the "int" entry of rows 10 to 12, -1 for the others
};

// Tried in this order; the first row that matches and meets its condition
// decides the command.
const SyntaxRow syntaxTable[12] = {
    {"<str_int>", INT_KEY, CC_SET_INT, -1},
    {"<str_dbl>", DOUBLE_KEY, CC_SET_DOUBLE, -1},
    {"<str_str>", STRING_KEY, CC_SET_STRING, -1},
    {"dir <str>::min=0::max=1", NONE, CC_DIR, -1},
    {"set default", NONE, CC_SET_DEFAULT, -1},
    {"set preset <str>", NONE, CC_SET_PRESET, -1},
    {"meshing_file <str_str>::min=1::max=any", NONE, CC_MESHING_FILE, -1},
    {"subdivide_file <str_str>::min=1::max=any", NONE, CC_SUBDIVIDE_FILE, -1},
    {"exec <str>", NONE, CC_EXEC, -1},
    {"<str>", ANY_KEY, CC_QUERY, 0},
    {"default <str>", ANY_KEY, CC_QUERY, 1},
    {"set <str> default", ANY_KEY, CC_QUERY, 2},
};

bool conditionHolds(const SyntaxRow& row, const ParsedCommand& pc) {
  const Config& cfg = config();
  switch (row.condition) {
    case NONE:
      return true;
    case INT_KEY:
      return cfg.isInt(pc.list_str_int[0].first);
    case DOUBLE_KEY:
      return cfg.isDouble(pc.list_str_dbl[0].first);
    case STRING_KEY:
      return cfg.isString(pc.list_str_str[0].key);
    case ANY_KEY:
      return cfg.exists(pc.list_str[0]);
  }
  return false;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The lengths of the twelve lists in field order.
void listSizes(const ParsedCommand& pc, std::size_t sizes[12]) {
  sizes[0] = pc.list_idc.size();
  sizes[1] = pc.list_idt.size();
  sizes[2] = pc.list_ptx.size();
  sizes[3] = pc.list_int.size();
  sizes[4] = pc.list_uint.size();
  sizes[5] = pc.list_dbl.size();
  sizes[6] = pc.list_str.size();
  sizes[7] = pc.list_str_idc.size();
  sizes[8] = pc.list_str_int.size();
  sizes[9] = pc.list_str_uint.size();
  sizes[10] = pc.list_str_dbl.size();
  sizes[11] = pc.list_str_str.size();
}

bool separatesWords(char c) {
  switch (c) {
    case ' ': case ',': case ';': case '\t': case '\n': case '\r': case '\v': case '\f':
      return true;
  }
  return false;
}

// A name may hold parentheses: "part(1).stl" is what a browser calls a
// second download. A "(" inside a word whose ")" comes before any separator,
// "=", quote or other parenthesis is part of the word when the word is a
// key=value or goes on after the ")"; it is quoted here so that the
// tokenizer keeps it. Every other parenthesis still separates words, as in
// "meshing_file(in=a.mesh; method=quad)" and "exec(a.txt)".
std::string keepNameParentheses(const std::string& line) {
  std::string out;
  out.reserve(line.size() + 8);
  bool inQuotes = false, inWord = false, keyValue = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      out.append(line, i, std::string::npos);  // a comment: the tokenizer's
      break;
    }
    if (c == '"') inQuotes = !inQuotes;
    if (!inQuotes && c == '(' && inWord) {
      std::size_t close = i + 1;
      while (close < line.size() && !separatesWords(line[close]) &&
             std::string_view("()=\"").find(line[close]) == std::string_view::npos)
        ++close;
      const bool closed = close < line.size() && line[close] == ')';
      const bool wordGoesOn = close + 1 < line.size() && !separatesWords(line[close + 1]) &&
                              line[close + 1] != '(' && line[close + 1] != ')';
      if (closed && (keyValue || wordGoesOn)) {
        out += '"';
        out.append(line, i, close + 1 - i);
        out += '"';
        i = close;
        continue;
      }
    }
    out += c;
    if (inQuotes || c == '"') {
      inWord = true;
    } else if (separatesWords(c) || c == '(' || c == ')') {
      inWord = false;
      keyValue = false;
    } else {
      inWord = true;
      if (c == '=') keyValue = true;
    }
  }
  return out;
}

// The tokens of a command line, a leading "~" dropped.
std::vector<std::string> lineTokens(std::string line) {
  fc_string::trimLeft(line);
  if (!line.empty() && line[0] == '~') {
    line.erase(0, 1);
    fc_string::trimLeft(line);
  }
  std::vector<std::string> tokens;
  fc_string2::tokenize(keepNameParentheses(line), &tokens, 1, 1);
  return tokens;
}

// A line that matched no pattern: a warning names the word where it goes
// wrong and why, before the syntax failure is reported.
void explainUnmatchedLine(const std::string& line, int targets) {
  const std::vector<std::string> tokens = lineTokens(line);
  if (tokens.empty()) return;
  const Config& cfg = config();
  const auto refuse = [targets](const std::string& what, const std::string& problem) {
    fc_argument::refuse(what, problem, targets);
  };
  // The word at i, or the last one: the patterns make every branch below
  // reach only lines that long, and a line that is not must not read past
  // its words.
  const auto word = [&tokens](std::size_t i) -> const std::string& {
    return tokens[std::min(i, tokens.size() - 1)];
  };
  const std::string& first = tokens[0];
  const char* const quoteHint = " (a name that holds blanks goes in double quotes)";
  const std::size_t equals = first.find('=');
  if (equals != std::string::npos) {
    const std::string key = first.substr(0, equals);
    const std::string value = first.substr(equals + 1);
    if (!cfg.exists(key)) return refuse(key.empty() ? first : key, "unknown configuration key");
    if (tokens.size() > 1) return refuse(word(1), "unexpected after " + first + quoteHint);
    // Only a number that does not read can keep a key=value line of a
    // number key from matching; an int beyond the int's range is refused
    // with the key's own range.
    if (cfg.isInt(key) || cfg.isDouble(key))
      refuse(fc_argument::subject(key, value), fc_argument::unreadNumber(value, cfg.isInt(key), cfg.refusalText(key)));
    return;
  }
  if (first == "meshing_file" || first == "subdivide_file") {
    if (tokens.size() == 1) return refuse(first, "no key=value argument given");
    for (std::size_t i = 1; i < tokens.size(); ++i)
      if (tokens[i].find('=') == std::string::npos)
        return refuse(tokens[i], "not a key=value argument of " + first + quoteHint);
    return;
  }
  if (first == "exec" || first == "dir") {
    if (tokens.size() == 1) return refuse(first, "no file named");
    return refuse(word(2), first + " takes one name" + quoteHint);
  }
  if (first == "default") {
    if (tokens.size() == 1) return refuse(first, "no configuration key named");
    if (!cfg.exists(word(1))) return refuse(word(1), "unknown configuration key");
    return refuse(word(2), "unexpected after default " + word(1));
  }
  if (first == "set") {
    if (tokens.size() == 1) return refuse(first, "incomplete (set default, set preset <name>, set <key> default)");
    if (word(1) == "preset") {
      if (tokens.size() == 2) return refuse("set preset", "no preset named");
      return refuse(word(3), "unexpected after set preset " + word(2));
    }
    if (word(1) == "default") return refuse(word(2), "unexpected after set default");
    if (!cfg.exists(word(1))) return refuse(word(1), "unknown configuration key");
    if (tokens.size() == 2 || word(2) != "default")
      return refuse(word(1), "set " + word(1) + " default resets it, " + word(1) + "=<value> sets it");
    return refuse(word(3), "unexpected after set " + word(1) + " default");
  }
  if (cfg.exists(first)) return refuse(word(1), "unexpected after " + first + " (key=value sets it)");
  refuse(first, "unknown command or configuration key");
}

// Calls an installed file-command handler; one that was never installed (a
// test of this layer alone) makes the command fail rather than pass.
int runFileCommand(FileCommandHandler handler, int execute, const ParsedCommand& pc, int targets) {
  return handler != nullptr ? handler(execute, pc, targets) : CS_ERROR;
}

}  // namespace

// Constant-initialised: null from before any initialiser of the library runs.
constinit FileCommandHandlers fileCommandHandlers{};

int executeCommandLine(int execute, const std::string& line, int targets) {
  try {
    for (char c : line) {
      if (isBlank(c)) continue;
      if (c == '~') targets &= ~fc_out_log::TO_LOG;
      break;
    }
    fc_out_log::message(fc_out_log::MK_ECHO, line, targets);
    ParsedCommand pc;
    parseCommandLine(pc, line);
    if (pc.code == CC_NO_MATCH && execute != 0) explainUnmatchedLine(line, targets);
    return executeParsedCommand(execute, std::move(pc), targets);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.121731731");
  }
}

void parseCommandLine(ParsedCommand& pc, std::string line) {
  try {
    pc.reset();
    const std::vector<std::string> tokens = lineTokens(std::move(line));
    if (tokens.empty()) return;  // code 0: nothing to do
    for (const SyntaxRow& row : syntaxTable) {
      matchSyntax(pc, tokens, row.pattern);
      if (pc.code != CC_MATCHED || !conditionHolds(row, pc)) continue;
      pc.code = row.code;
      if (row.mode >= 0) {
        pc.list_int.clear();
        pc.list_int.push_back(row.mode);
      }
      return;
    }
    pc.reset();
    pc.code = CC_NO_MATCH;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.120501393");
  }
}

int executeParsedCommand(int execute, ParsedCommand pc, int targets) {
  try {
    const int status = dispatchCommand(execute, pc, targets);
    if (status < CS_NOTHING || status > CS_ERROR) fc_out_log::fail();  // a request's status out of the table
    if (execute != 0 && status > CS_EXEC) {
      fc_out_log::message(fc_out_log::MK_CMD_FAILED, std::string(" ") + statusWords[status].longWord, targets);
    }
    return status;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.11731");
  }
}

int dispatchCommand(int execute, const ParsedCommand& pc, int targets) {
  try {
    if (pc.code == CC_MATCHED) return CS_NOTHING;
    if (pc.code == CC_NO_MATCH) return CS_SYNTAX;
    if (pc.code < 0 || pc.code > CC_EXEC) fc_out_log::fail();

    std::size_t sizes[12];
    listSizes(pc, sizes);
    for (int i = 0; i < 12; ++i) {
      const int expected = argumentCounts[pc.code][i];
      if (expected != -1 && sizes[i] != static_cast<std::size_t>(expected)) {
        fc_out_log::message(fc_out_log::MK_ALERT, "fc_cmd.3321 code-blue", fc_out_log::TO_BOTH);
        return CS_ARGUMENTS;
      }
    }

    switch (pc.code) {
      case CC_QUERY:
        return cmdQuery(execute, pc, targets);
      case CC_SET_INT:
        return cmdSetInt(execute, pc, targets);
      case CC_SET_STRING:
        return cmdSetString(execute, pc, targets);
      case CC_SET_DOUBLE:
        return cmdSetDouble(execute, pc, targets);
      case CC_DIR:
        return cmdDir(execute, pc, targets);
      case CC_SET_DEFAULT:
        return cmdSetDefault(execute, pc, targets);
      case CC_SET_PRESET:
        return cmdSetPreset(execute, pc, targets);
      case CC_MESHING_FILE:
        return runFileCommand(fileCommandHandlers.meshingFile, execute, pc, targets);
      case CC_SUBDIVIDE_FILE:
        return runFileCommand(fileCommandHandlers.subdivideFile, execute, pc, targets);
      case CC_EXEC:
        return cmdExec(execute, pc, targets);
      default:
        return CS_SYNTAX;  // a data-line code has no handler
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.00100");
  }
}

bool runPendingCommands(int* worstStatus) {
  bool anyRan = false;
  int savedMode = 0;
  if (worstStatus != nullptr) *worstStatus = CS_NOTHING;
  try {
    if (pendingQueue.empty()) return false;
    while (!pendingQueue.empty()) {
      ExecFrame& frame = pendingQueue.front();
      if (frame.lines.empty()) {
        pendingQueue.pop_front();
        continue;
      }
      if (!anyRan) {
        savedMode = fc_out_log::ExecMode;
        anyRan = true;
      }
      fc_out_log::ExecMode = frame.mode;
      const std::string line = std::move(frame.lines.front());
      frame.lines.pop_front();
      // A failing line is reported as it fails, and the next line runs
      // regardless; the worst status goes to the caller, whose command (the
      // "exec" of the file) did not do all it was asked.
      const int status = executeCommandLine(1, line, frame.targets);
      if (worstStatus != nullptr && status > CS_EXEC && status > *worstStatus) *worstStatus = status;
    }
    if (anyRan) fc_out_log::ExecMode = savedMode;
    return true;
  } catch (...) {
    // Lines left behind would run in a later drain, after a command that
    // has nothing to do with them (even after a "check").
    pendingQueue.clear();
    if (anyRan) fc_out_log::ExecMode = savedMode;
    fc_out_log::rethrowTagged("fc_cmd.1217331731");
  }
}

int cmdExec(int execute, const ParsedCommand& pc, int targets) {
  (void)targets;
  try {
    const std::string& name = pc.list_str[0];
    if (execute == 0) {
      return fc_file::checkReadable(name, nullptr, 1) ? CS_DONE : CS_ARGUMENTS;
    }
    if (pendingQueue.size() >= MAX_QUEUED_FILES) {
      fc_out_log::message(fc_out_log::MK_WARNING, "Command file \"" + name + "\" is not run: " +
                                                      std::to_string(MAX_QUEUED_FILES) +
                                                      " command files are waiting already.",
                          fc_out_log::TO_BOTH);
      return CS_VETO;
    }
    std::ifstream in;
    if (!fc_file::openIn(in, name)) {
      fc_out_log::message(fc_out_log::MK_WARNING, "Can't open file \"" + name + "\" for reading.",
                          fc_out_log::TO_BOTH);
      return CS_ARGUMENTS;
    }
    ExecFrame frame;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written with CR LF line ends
      frame.lines.push_back(line);
    }
    pendingQueue.push_front(std::move(frame));
    return CS_EXEC;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.1350001372");
  }
}

int cmdDir(int execute, const ParsedCommand& pc, int targets) {
  try {
    if (pc.list_str.empty()) {
      if (execute != 0) {
        fc_out_log::message(fc_out_log::MK_ANSWER, fc_string2::quoteIfSpaces(fc_file::currentDir()), targets);
      }
      return CS_DONE;
    }
    const std::string& arg = pc.list_str[0];
    // A refusal in execute mode names the folder; a check says nothing.
    const auto refused = [&](const char* why) {
      if (execute != 0) fc_argument::refuse("dir " + arg, why, targets);
      return CS_VETO;
    };
    if (arg == "...") return refused("not a folder name");
    // A working folder that can't be named (removed meanwhile) leaves the
    // path relative: joined to "" it would name a folder under the root.
    const std::string cwd = (!arg.empty() && arg[0] == '/') ? std::string() : fc_file::currentDir();
    std::string path = cwd.empty() ? arg : fc_file::withSeparator(cwd) + arg;
    if (path.empty() || path.back() != '/') path += '/';
    if (execute != 0) return fc_file::changeDir(1, path) ? CS_DONE : refused("no folder of that name can be entered");
    return fc_file::isDir(path) ? CS_DONE : CS_VETO;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.135000150");
  }
}

}  // namespace fc_cmd

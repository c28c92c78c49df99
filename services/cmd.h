#pragma once
// The command processor: executes one line of the command language. A line
// is echoed, matched against the syntax table, its argument counts checked,
// and its handler run for real (execute 1) or as a dry check (execute 0).
// "exec" does not run its file where it stands: it queues the file's lines at
// the front of the pending queue, which the runner drains after every line
// that ends with status 0, 1 or 2; a queued line that fails makes the line
// that queued it fail too.

#include <list>
#include <string>

#include "services/cmd_pattern.h"

// The result of a command.
enum CommandStatus : int {
  CS_NOTHING = 0,     // nothing to do (empty line)
  CS_DONE = 1,        // carried out, or check passed
  CS_EXEC = 2,        // a command file was queued
  CS_TERMINATED = 3,  // the work was stopped
  CS_VETO = 4,        // refused: a value out of range, a file or folder that can't be used
  CS_SYNTAX = 5,      // no pattern of the syntax table matched
  CS_ARGUMENTS = 6,   // an argument is missing, not recognised or malformed
  CS_ERROR = 7,       // a failure inside a request
};

// One queued command file.
struct ExecFrame {
  int mode = 1;                  // ExecMode while its lines run
  int targets = 3;               // message targets of its lines
  std::list<std::string> lines;  // the file's lines, consumed from the front
};

namespace fc_cmd {

struct StatusWord {
  const char* shortWord;
  const char* longWord;  // the reported one
};
// Indexed by CommandStatus: {"", ""}, {"done", "done"}, {"exec", "executing"}, ...
extern const StatusWord statusWords[8];

// Required entry counts of the twelve ParsedCommand lists (field order), per
// CommandCode; -1 accepts any count.
extern const int argumentCounts[13][12];

// The command files waiting to run, front first.
extern std::list<ExecFrame> pendingQueue;

// Command files that may wait in the queue at once; an "exec" beyond it is
// refused, so a file that runs itself can't loop without end.
inline constexpr std::size_t MAX_QUEUED_FILES = 64;

// Runs one line: a first non-blank "~" keeps the line's own messages out of
// the log (targets bit 0 cleared); the line is echoed, parsed and run.
int executeCommandLine(int execute, const std::string& line, int targets);

// Runs every queued line (execute mode, the frame's targets and ExecMode),
// depth first. False when the queue was empty. Every line runs whatever the
// lines before it ended with; *worstStatus (when given) receives the highest
// status above CS_EXEC that a line ended with, or CS_NOTHING when none
// failed, so that a command file's failures count as its caller's. When a
// line throws, the queue is emptied and ExecMode restored before the failure
// goes on.
bool runPendingCommands(int* worstStatus = nullptr);

// Fills pc from the line: code 0 for a line without tokens, the code of the
// first syntax row that matches and whose condition holds, else code 1.
void parseCommandLine(ParsedCommand& pc, std::string line);

// Dispatches; in execute mode a status above 2 is reported as a kind-6
// message " <long word>" to the targets.
int executeParsedCommand(int execute, ParsedCommand pc, int targets);

// Checks the argument counts of the code and calls its handler.
int dispatchCommand(int execute, const ParsedCommand& pc, int targets);

// The handlers of "meshing_file" and "subdivide_file". They read and write
// mesh files and run the meshing requests, all of which sit above this layer,
// so the interface installs them when the library loads
// (interface/file_commands.h). Without them the two commands end with
// CS_ERROR.
using FileCommandHandler = int (*)(int execute, const ParsedCommand& pc, int targets);
struct FileCommandHandlers {
  FileCommandHandler meshingFile;
  FileCommandHandler subdivideFile;
};
// The installed handlers, null at load.
extern FileCommandHandlers fileCommandHandlers;

// "dir [path]": shows or changes the working directory.
int cmdDir(int execute, const ParsedCommand& pc, int targets);

// "exec <file>": queues the file's lines at the front of the queue.
int cmdExec(int execute, const ParsedCommand& pc, int targets);

}  // namespace fc_cmd

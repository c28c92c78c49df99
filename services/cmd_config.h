#pragma once
// Handlers of the configuration lines. Each takes the execute flag (1 run, 0
// check only), the parsed line and its message targets, and returns a
// CommandStatus. In check mode nothing changes. The file commands
// "meshing_file" and "subdivide_file" are handled above the file layer and the
// pipeline (interface/file_commands.h) and reach the processor through
// services/cmd.h's file-command handlers.

#include "services/cmd_pattern.h"

namespace fc_cmd {

// "key", "default key", "set key default" (mode in list_int[0]: 0, 1, 2).
int cmdQuery(int execute, const ParsedCommand& pc, int targets);
// "key=value" for an int, string or double key of the configuration.
int cmdSetInt(int execute, const ParsedCommand& pc, int targets);
int cmdSetString(int execute, const ParsedCommand& pc, int targets);
int cmdSetDouble(int execute, const ParsedCommand& pc, int targets);
// "set default": every key back to its default.
int cmdSetDefault(int execute, const ParsedCommand& pc, int targets);
// "set preset <name>".
int cmdSetPreset(int execute, const ParsedCommand& pc, int targets);

}  // namespace fc_cmd

/*
 * Handlers for configuration lines, reached through dispatchCommand once the syntax table has
 * picked the key and its argument counts have been checked. Each handler reads its key and value
 * from the parsed lists and calls the configuration's query, setter or preset method.
 * statusOfSetter turns a setter's answer into a CommandStatus and warns about a refused value. In
 * check mode the setters are never called, so nothing changes.
 */
#include "services/cmd_config.h"

#include "services/argument.h"
#include "services/cmd.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"

namespace fc_cmd {

namespace {

Config& config() { return fc_sys::sysEnv().configuration; }

// The setters answer 1 stored, 0 refused by the range, -1 no such key. A
// refused value is named with what the key accepts.
int statusOfSetter(int result, const std::string& key, const std::string& subject, int targets) {
  switch (result) {
    case 1:
      return CS_DONE;
    case 0: {
      const std::string problem = config().refusalText(key);
      // A key with no refusal text still ends with CS_VETO, only without a warning.
      if (!problem.empty()) fc_argument::refuse(subject, problem, targets);
      return CS_VETO;
    }
    case -1:
      return CS_ARGUMENTS;
  }
  fc_out_log::fail();
}

}  // namespace

int cmdQuery(int execute, const ParsedCommand& pc, int targets) {
  try {
    Config& cfg = config();
    const std::string& key = pc.list_str[0];
    if (!cfg.exists(key)) return CS_ARGUMENTS;
    // parseCommandLine stores the syntax row's mode here: 0 for "key", 1 for "default key", 2 for
    // "set key default"; any other value gives CS_ARGUMENTS.
    switch (pc.list_int[0]) {
      case 0:
        // The second argument of valueText picks the current value (1) or the default (0), as the
        // two answers show.
        if (execute != 0) fc_out_log::message(fc_out_log::MK_ANSWER, key + "=" + cfg.valueText(key, 1), targets);
        return CS_DONE;
      case 1:
        if (execute != 0) {
          fc_out_log::message(fc_out_log::MK_ANSWER, "default " + key + "=" + cfg.valueText(key, 0), targets);
        }
        return CS_DONE;
      case 2:
        if (execute == 0) return CS_DONE;
        if (cfg.resetToDefault(key)) return CS_DONE;
        // A default the key refuses is reported with that default as the subject, for example
        // "h=0: out of range (...)", and the line ends with CS_VETO.
        return statusOfSetter(0, key, fc_argument::subject(key, cfg.valueText(key, 0)), targets);
    }
    return CS_ARGUMENTS;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.135000101");
  }
}

int cmdSetInt(int execute, const ParsedCommand& pc, int targets) {
  try {
    // A check passes without trying the range, since the row's INT_KEY condition has already
    // proved the key exists and holds an int.
    if (execute == 0) return CS_DONE;
    const auto& arg = pc.list_str_int[0];
    return statusOfSetter(config().setInt(1, arg.first, arg.second, false), arg.first,
                          fc_argument::subject(arg.first, arg.second), targets);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.135000102");
  }
}

int cmdSetString(int execute, const ParsedCommand& pc, int targets) {
  try {
    if (execute == 0) return CS_DONE;
    const StringPair& arg = pc.list_str_str[0];
    return statusOfSetter(config().setString(1, arg.key, arg.value, false), arg.key,
                          fc_argument::subject(arg.key, arg.value), targets);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.135000103");
  }
}

int cmdSetDouble(int execute, const ParsedCommand& pc, int targets) {
  try {
    if (execute == 0) return CS_DONE;
    const auto& arg = pc.list_str_dbl[0];
    return statusOfSetter(config().setDouble(1, arg.first, arg.second, false), arg.first,
                          fc_argument::subject(arg.first, arg.second), targets);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.135000104");
  }
}

int cmdSetDefault(int execute, const ParsedCommand&, int) {
  try {
    if (execute != 0) config().setDefaults(1, false);
    return CS_DONE;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.135000133");
  }
}

int cmdSetPreset(int execute, const ParsedCommand& pc, int targets) {
  try {
    // The execute flag goes through, so a check still tests the preset name; an unknown name lists
    // every accepted preset.
    if (config().applyPreset(execute != 0, 1, pc.list_str[0], false)) return CS_DONE;
    fc_argument::refuse("preset " + pc.list_str[0], fc_argument::unknownName(CONFIG_PRESET_NAMES), targets);
    return CS_ARGUMENTS;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.1323533");
  }
}

}  // namespace fc_cmd

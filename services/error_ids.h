#pragma once
// The error ids of the return set with their texts: the main id
// ("error_id", "error_text") and the detail id ("error_id_ex",
// "error_text_ex"). They sit here, below every layer that reports them; the
// return set and the setter that stores them (fc_dll2::setError) belong to
// the interface (interface/runners.h), and the meshers reach the setter
// through fc_run_control::setError.

namespace fc_dll2 {

enum ErrorId : int {
  ERROR_INTERNAL = 1000,
  ERROR_MESHING_FAILED = 1010,
  ERROR_EXPORT_PARAMETERS = 1011,
  ERROR_PARSET = 1012,
  ERROR_BUFFER_OBJECT = 1013,
  ERROR_INPUT_ORDER = 1014,
  ERROR_INPUT_PARAMETER = 1015,
  ERROR_INPUT_ORDER_OR_PARAMETER = 1016,
  ERROR_OUTPUT_ORDER = 1017,
  ERROR_OUTPUT_EMPTY = 1018,
  ERROR_PARAMETRIC_SURFACE = 1019,
  ERROR_COMMAND_TERMINATED = 1100,
  ERROR_COMMAND_INHIBITED = 1101,
  ERROR_COMMAND_SYNTAX = 1102,
  ERROR_COMMAND_ARGUMENTS = 1103,
  ERROR_COMMAND_INTERNAL = 1104,
};

enum ErrorIdEx : int {
  ERROR_EX_NO_SURFACE = 1201,
  ERROR_EX_NOT_INITIAL = 1202,
  ERROR_EX_NOT_CLOSED = 1203,
  ERROR_EX_ZERO_AREA = 1204,
  ERROR_EX_ZERO_VOLUME = 1205,
  ERROR_EX_ZERO_AREA_TRIANGLES = 1206,
  ERROR_EX_SELF_INTERSECTIONS = 1207,
  ERROR_EX_CELL_TYPE = 1208,
  ERROR_EX_NODE_INDEX = 1209,
  ERROR_EX_CONNECTIVITY = 1210,
  ERROR_EX_SURFACE_RECOVERY = 1221,
};

// Levels: the message kind under which an id's text is logged.
enum ErrorLevel : int { LEVEL_SILENT = 0, LEVEL_WARNING = 5, LEVEL_INTERNAL = 8 };

// The text of a main id, or nullptr for an id outside the table.
const char* errorText(int id);
// The text of a detail id, or nullptr for an id outside the table.
const char* errorTextEx(int id);

}  // namespace fc_dll2

/*
 * Maps the numeric error ids of the return set to fixed English texts through two constant tables,
 * one for main ids and one for detail ids. Each lookup scans its table linearly and returns the
 * stored literal, which lives for the whole program, or nullptr when no row carries the id. The
 * ids need not be contiguous: detail id 1221 follows 1210, and the main ids jump from 1019 to
 * 1100.
 */
#include "services/error_ids.h"

#include <cstddef>

namespace fc_dll2 {

namespace {

// One row of a table: an id and its static text. If an id were listed twice, the first row would
// win.
struct IdText {
  int id;
  const char* text;
};

// The texts are part of the interface: callers compare them.
constexpr IdText errorTexts[] = {
    {ERROR_INTERNAL, "Unknown runtime internal error. Program terminated."},
    {ERROR_MESHING_FAILED, "Meshing finished unsuccessfully."},
    {ERROR_EXPORT_PARAMETERS, "Invalid parameters of export function."},
    {ERROR_PARSET, "Incorrect PARSET parameters for export function."},
    {ERROR_BUFFER_OBJECT, "Object in dll buffer doesn't satisfy necessary conditions."},
    {ERROR_INPUT_ORDER, "Incorrect functions call order in buffer input."},
    {ERROR_INPUT_PARAMETER, "Incorrect function parameter in buffer input."},
    {ERROR_INPUT_ORDER_OR_PARAMETER, "Incorrect functions call order or function parameter in buffer."},
    {ERROR_OUTPUT_ORDER, "Incorrect functions call order in buffer output."},
    {ERROR_OUTPUT_EMPTY, "There isn't object for output in buffer."},
    {ERROR_PARAMETRIC_SURFACE, "Unable to create discrete surface from parametric surface equation."},
    {ERROR_COMMAND_TERMINATED, "Console command execution was terminated."},
    {ERROR_COMMAND_INHIBITED, "Console command execution was inhibited by command processor."},
    {ERROR_COMMAND_SYNTAX, "Incorrect command syntax."},
    {ERROR_COMMAND_ARGUMENTS, "Incorrect command arguments."},
    {ERROR_COMMAND_INTERNAL, "Internal program error during command execution"},
};

// Detail ids have a table of their own, so errorTextEx answers only for ids listed here and
// errorText only for main ids.
constexpr IdText errorTextsEx[] = {
    {ERROR_EX_NO_SURFACE, "No surface in buffer."},
    {ERROR_EX_NOT_INITIAL, "Surface in buffer is not initial."},
    {ERROR_EX_NOT_CLOSED, "Buffer surface is non-closed."},
    {ERROR_EX_ZERO_AREA, "Area of buffer surface is equal to zero."},
    {ERROR_EX_ZERO_VOLUME, "Volume inside buffer surface is equal to zero."},
    {ERROR_EX_ZERO_AREA_TRIANGLES, "Triangle cells with zero area in buffer input."},
    {ERROR_EX_SELF_INTERSECTIONS, "Buffer surface has self-intersections."},
    {ERROR_EX_CELL_TYPE, "Unsupported cell type in buffer input."},
    {ERROR_EX_NODE_INDEX, "Non-existent node used during cell input in buffer input."},
    {ERROR_EX_CONNECTIVITY, "Incorrect cell connectivity used during cell input in buffer input."},
    {ERROR_EX_SURFACE_RECOVERY, "Unable to perform surface reconstruction in tetrahedral meshing."},
};

// The row count N comes from the array type, so adding a row needs no count to be updated. A miss
// compares every row, 16 in the main table and 11 here.
template <std::size_t N>
const char* find(const IdText (&table)[N], int id) {
  for (const IdText& entry : table)
    if (entry.id == id) return entry.text;
  return nullptr;
}

}  // namespace

// Both lookups return the literal itself, never a copy, and return nullptr for any id that no row
// lists.
const char* errorText(int id) { return find(errorTexts, id); }
const char* errorTextEx(int id) { return find(errorTextsEx, id); }

}  // namespace fc_dll2

#pragma once
// The pattern language shared by the command processor and the mesh-file
// readers. A pattern is a line of literal words ("set", "dir[ectory]",
// "[all]") and typed slots ("<str_str>::min=1::max=any", "<int|str>");
// matching it against the tokens of a line fills a ParsedCommand with the
// line's arguments, one list per slot type. Matching is greedy and never
// backtracks: a slot takes every token its types accept, up to its max.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "core/math.h"

// A key=value argument split at its first '='.
struct StringPair {
  std::string key;
  std::string value;
};

// Values of ParsedCommand::code.
enum CommandCode : int {
  CC_MATCHED = 0,        // matchSyntax: matched; processor: the line held no token
  CC_NO_MATCH = 1,       // no pattern matched
  CC_DATA_LINE = 2,      // matchDataLine matched
  CC_QUERY = 3,          // query / show default / reset one key (mode in list_int[0])
  CC_SET_INT = 4,        // set an int configuration key
  CC_SET_STRING = 5,     // set a string configuration key
  CC_SET_DOUBLE = 6,     // set a double configuration key
  CC_DIR = 7,            // "dir": change or show the working directory
  CC_SET_DEFAULT = 8,    // "set default"
  CC_SET_PRESET = 9,     // "set preset <str>"
  CC_MESHING_FILE = 10,  // "meshing_file"
  CC_SUBDIVIDE_FILE = 11,// "subdivide_file"
  CC_EXEC = 12,          // "exec <str>"
};

// The arguments of a matched line: one list per slot type, each in line
// order across all slots of the pattern. The lists keep their capacity over
// reset(), so a record reused line after line stops allocating.
struct ParsedCommand {
  int code = CC_MATCHED;
  std::vector<DEHandle> list_idc;                              // "idc" (reserved, never filled)
  std::vector<std::uint32_t> list_idt;                         // "idt": type ids
  std::vector<R2> list_ptx;                                    // "ptx": points from two numbers
  std::vector<int> list_int;                                   // "int"
  std::vector<std::uint32_t> list_uint;                        // "uint"
  std::vector<double> list_dbl;                                // "dbl"
  std::vector<std::string> list_str;                           // "str"
  std::vector<std::pair<std::string, DEHandle>> list_str_idc;  // "str_idc" (reserved, never filled)
  std::vector<std::pair<std::string, int>> list_str_int;       // "str_int": key=int
  std::vector<std::pair<std::string, std::uint32_t>> list_str_uint;  // "str_uint": key=uint
  std::vector<std::pair<std::string, double>> list_str_dbl;    // "str_dbl": key=double
  std::vector<StringPair> list_str_str;                        // "str_str": key=text

  ParsedCommand() = default;
  ~ParsedCommand() = default;

  // code 0 and every list empty.
  void reset();
};

namespace fc_cmd {

// Matches the tokens of a line against the pattern. On a match code is 0 and
// the lists hold the arguments; otherwise code is 1 and every list is empty.
//   matchSyntax(pc, {"dir", "d"}, "dir[ectory] <str>::min=0::max=1") -> code 0, list_str {"d"}
void matchSyntax(ParsedCommand& result, const std::vector<std::string>& tokens, const std::string& pattern);

// Matches one line of a data file: lower-cases it, splits it at the default
// separators (quotes and "//" are plain characters) and matches the tokens.
// True with code 2 on a match; false with code 1 and empty lists otherwise.
//   matchDataLine(pc, "CELLS 12 48", "<str> <uint> <uint>") -> true, str {"cells"}, uint {12, 48}
bool matchDataLine(ParsedCommand& result, const std::string& line, const std::string& pattern);

// Reads the repeat bounds of a pattern token: "min=" digits and "max=" digits
// or "any" (2147483647); both default to 1, also when the digits don't fit.
void parseRepeatBounds(const std::string& token, int& min, int& max);

// Case-insensitive three-way comparison: -1 when a sorts first, 1 when b
// does, 0 when equal; a prefix sorts before the longer text.
int compareNoCase(const std::string& a, const std::string& b);

}  // namespace fc_cmd

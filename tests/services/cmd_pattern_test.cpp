/*
 * Table-driven tests of the command pattern matcher. matchSyntax fits a list of tokens to a
 * pattern of literals and <type> slots, and matchDataLine splits a raw data line before fitting it
 * to a pattern. parseRepeatBounds, ParsedCommand::reset and compareNoCase are tested on their own.
 * Results are read through describe(), which flattens the typed lists of a ParsedCommand into one
 * string. One expected text thus covers every list and shows that a failed match leaves them all
 * empty. A single record is reused across the cases of each table, so each match must start from
 * empty lists.
 */
#include "services/cmd_pattern.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// %g drops trailing zeros, so 1.0 renders as "1" and 1.0E+2 as "100"; the expected texts rely on
// this.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
// Each element type of the lists gets its own rendering; a handle always prints "?" because its
// contents are never compared.
std::string text(const std::string& s) { return s; }
std::string text(int v) { return std::to_string(v); }
std::string text(std::uint32_t v) { return std::to_string(v); }
std::string text(double v) { return num(v); }
std::string text(const R2& p) { return num(p.x) + "/" + num(p.y); }
std::string text(const DEHandle&) { return "?"; }
std::string text(const StringPair& p) { return p.key + ":" + p.value; }
// A key with its converted value, e.g. {"n", 16} renders as "n:16".
template <class V>
std::string text(const std::pair<std::string, V>& p) {
  return p.first + ":" + text(p.second);
}

// An empty list adds nothing, and a space goes only between lists. For example, int {5,7} and str
// {x} give "int[5,7] str[x]".
template <class T>
void appendList(std::string& out, const char* name, const std::vector<T>& items) {
  if (items.empty()) return;
  out += out.empty() ? "" : " ";
  out += name;
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + text(items[i]);
  out += ']';
}

// Renders the filled lists of a record in field order, e.g. "int[5,7] str[x]";
// pairs as key:value. An empty text means every list is empty.
std::string describe(const ParsedCommand& pc) {
  // The lists print in this fixed order, not the pattern's order. In ResetEmptiesEveryList the ptx
  // list prints before int although the pattern names <int> first.
  std::string out;
  appendList(out, "idc", pc.list_idc);
  appendList(out, "idt", pc.list_idt);
  appendList(out, "ptx", pc.list_ptx);
  appendList(out, "int", pc.list_int);
  appendList(out, "uint", pc.list_uint);
  appendList(out, "dbl", pc.list_dbl);
  appendList(out, "str", pc.list_str);
  appendList(out, "str_idc", pc.list_str_idc);
  appendList(out, "str_int", pc.list_str_int);
  appendList(out, "str_uint", pc.list_str_uint);
  appendList(out, "str_dbl", pc.list_str_dbl);
  appendList(out, "str_str", pc.list_str_str);
  return out;
}

// Marks a case that must not match; it differs from "", which means a match that filled no list.
constexpr const char* kNoMatch = "-";

struct SyntaxCase {
  const char* pattern;
  std::vector<std::string> tokens;
  const char* expected;  // describe() of the match, or kNoMatch
};

TEST(CmdPatternTest, MatchSyntaxTable) {
  // The cases run in this order against one record, so a no-match after a match also shows that
  // the earlier values were cleared.
  const std::vector<SyntaxCase> cases = {
      // Greedy without backtracking: the slot eats the "x" the literal needs.
      {"<str>::min=0::max=2 x", {"a", "x"}, kNoMatch},
      {"<str>::min=0::max=1 x", {"a", "x"}, "str[a]"},
      {"[all] <str>", {"all"}, kNoMatch},
      // Optional parts of literals.
      {"dir[ectory] <str>", {"directory", "d"}, "str[d]"},
      {"dir[ectory] <str>", {"dir", "d"}, "str[d]"},
      {"dir[ectory] <str>", {"direct", "d"}, kNoMatch},
      {"[all] <str>", {"all", "d"}, "str[d]"},
      {"[all] <str>", {"d"}, "str[d]"},
      {"set [all]", {"set"}, ""},
      {"dir[ectory", {"dir"}, kNoMatch},
      {"dir[ectory", {"dir[ectory"}, kNoMatch},
      {"dir]", {"dir]"}, kNoMatch},
      // Literals are exact and case-sensitive; every token must be used.
      {"set default", {"set", "default"}, ""},
      {"set default", {"SET", "default"}, kNoMatch},
      {"set default", {"set"}, kNoMatch},
      {"set default", {"set", "default", "x"}, kNoMatch},
      {"", {}, ""},
      {"", {"a"}, kNoMatch},
      // Patterns group double quotes and keep them.
      {"say \"hello world\"", {"say", "\"hello world\""}, ""},
      {"say \"hello world\"", {"say", "hello world"}, kNoMatch},
      // Alternatives in written order; one list per type, in line order.
      {"<int|str>::max=any", {"5", "x", "7"}, "int[5,7] str[x]"},
      {"<str|int>::max=any", {"5", "x", "7"}, "str[5,x,7]"},
      {"<int> <int>", {"1", "2"}, "int[1,2]"},
      // Unknown type names fail when tried, not before.
      {"<foo>", {"a"}, kNoMatch},
      {"<foo|str>", {"a"}, kNoMatch},
      {"<int|foo>", {"5"}, "int[5]"},
      {"<int|foo>", {"x"}, kNoMatch},
      {"<foo>::min=0", {}, ""},
      // A slot without type names always fails.
      {"<>::min=0", {}, kNoMatch},
      {"<|>", {"a"}, kNoMatch},
      // Reserved types never convert but are not unknown.
      {"<idc>", {"1"}, kNoMatch},
      {"<idc>::min=0", {}, ""},
      {"<str_idc|str>", {"a=1"}, "str[a=1]"},
      // Repeat bounds.
      {"<str>::min=3", {"a"}, "str[a]"},
      {"<str>::min=3", {"a", "b"}, kNoMatch},
      {"<str>::max=0", {}, ""},
      {"<str>::min=5::max=2", {"a", "b"}, "str[a,b]"},
      {"<int>::min=2::max=3", {"1", "x"}, kNoMatch},
      {"dir <str>::min=0::max=1", {"dir"}, ""},
      {"dir <str>::min=0::max=1", {"dir", "a", "b"}, kNoMatch},
      {"meshing_file <str_str>::min=1::max=any", {"meshing_file", "in=a.mesh", "method=quad"},
       "str_str[in:a.mesh,method:quad]"},
      {"meshing_file <str_str>::min=1::max=any", {"meshing_file"}, kNoMatch},
      {"meshing_file <str_str>::min=1::max=any", {"meshing_file", "in=a", "x"}, kNoMatch},
      // Points take two numeric tokens or none (the position is restored).
      {"<ptx>", {"1.5", "2"}, "ptx[1.5/2]"},
      {"<ptx>", {"1.5"}, kNoMatch},
      {"<ptx|str>::max=any", {"1.5", "x"}, "str[1.5,x]"},
      {"<ptx>::max=any", {"1", "2", "3", "4"}, "ptx[1/2,3/4]"},
      // Number types.
      {"<uint>", {"0x1F"}, "uint[31]"},
      {"<uint>", {"-1"}, kNoMatch},
      {"<int>", {"2147483648"}, kNoMatch},
      {"<int>", {"2.5"}, kNoMatch},
      {"<dbl|str>::max=any", {"2.5", "nan", "1e400", "inf"}, "dbl[2.5] str[nan,1e400,inf]"},
      {"<str>", {""}, "str[]"},
      // Type names.
      {"<idt>", {"r3::node"}, "idt[15]"},
      {"<idt>", {"R3::NODE"}, kNoMatch},
      {"<idt>", {"IDT_NULL"}, kNoMatch},
      // key=value types split at the first '='.
      {"<str_int>", {"=5"}, "str_int[:5]"},
      {"<str_int>", {"h=0.5"}, kNoMatch},
      {"<str_dbl>", {"h=0.5"}, "str_dbl[h:0.5]"},
      {"<str_dbl>", {"h"}, kNoMatch},
      {"<str_uint>", {"n=0x10"}, "str_uint[n:16]"},
      {"<str_uint>", {"n=-1"}, kNoMatch},
      {"<str_str>", {"a=b=c"}, "str_str[a:b=c]"},
      {"<str_str>", {"a="}, "str_str[a:]"},
      {"<str_str>", {"a"}, kNoMatch},
  };
  ParsedCommand pc;  // one record for all: a match must not keep earlier values
  for (const SyntaxCase& c : cases) {
    std::string line;
    // Each token is quoted in the trace so that empty or blank tokens stay visible.
    for (const std::string& t : c.tokens) line += "'" + t + "' ";
    SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" tokens " + line);
    // The outcome is read from pc.code. A failed match must also leave describe() empty.
    fc_cmd::matchSyntax(pc, c.tokens, c.pattern);
    if (std::string(c.expected) == kNoMatch) {
      EXPECT_EQ(pc.code, CC_NO_MATCH);
      EXPECT_EQ(describe(pc), "");
    } else {
      EXPECT_EQ(pc.code, CC_MATCHED);
      EXPECT_EQ(describe(pc), c.expected);
    }
  }
}

// Each case shows what parseRepeatBounds does with a slot token. With no bounds the result is 1/1,
// and "any" gives INT_MAX. A min above max is kept as written (3 and 1), and digits followed by
// junk keep the digits ("7abc" gives 7). An empty, non-numeric, negative or int-overflowing value
// leaves that bound at 1.
TEST(CmdPatternTest, RepeatBounds) {
  struct Case {
    const char* token;
    int min, max;
  };
  const Case cases[] = {
      {"<str>", 1, 1},
      {"<str>::min=0::max=2", 0, 2},
      {"<str_str>::min=1::max=any", 1, INT_MAX},
      {"<str>::min=3", 3, 1},
      {"<str>::max=7abc", 1, 7},
      {"<str>::min=x::max=", 1, 1},
      {"<str>::min=-2", 1, 1},
      {"<str>::min=99999999999", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // The -5 starting values show that both bounds are written even when the token names neither.
    int min = -5, max = -5;
    fc_cmd::parseRepeatBounds(c.token, min, max);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
  }
}

// A data line splits at blanks, tabs, commas, semicolons, parentheses and line ends, and its text
// is lower-cased ("CELLS" becomes "cells"). A match returns true with code CC_DATA_LINE. The
// number of values must fit the pattern's bounds, so five numbers against max=4 fail, as do an
// empty line and a single number. Quotes don't group here: "\"A B\"" gives the two strings "\"a"
// and "b\"".
TEST(CmdPatternTest, MatchDataLineTable) {
  struct Case {
    const char* line;
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {"  1.0 2.5 -3 ", "<dbl>::min=2::max=4", "dbl[1,2.5,-3]"},
      {"1 2 3 4 5", "<dbl>::min=2::max=4", kNoMatch},
      {"", "<dbl>::min=2::max=4", kNoMatch},
      {"1", "<dbl>::min=2::max=4", kNoMatch},
      {"1.0E+2\t3", "<dbl>::min=2::max=4", "dbl[100,3]"},
      {"CELLS 12 48", "<str> <uint> <uint>", "uint[12,48] str[cells]"},
      {"CELLS 12", "<str> <uint> <uint>", kNoMatch},
      {"1,2;(3)", "<uint>::min=3::max=5", "uint[1,2,3]"},
      {"1 2\r\n", "<uint>::min=2::max=3", "uint[1,2]"},
      // Quotes and slashes are plain characters in data lines.
      {"\"A B\"", "<str> <str>", "str[\"a,b\"]"},
      {"//X", "<str>", "str[//x]"},
  };
  ParsedCommand pc;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("line '") + c.line + "' pattern " + c.pattern);
    const bool matched = fc_cmd::matchDataLine(pc, c.line, c.pattern);
    if (std::string(c.expected) == kNoMatch) {
      EXPECT_FALSE(matched);
      EXPECT_EQ(pc.code, CC_NO_MATCH);
      EXPECT_EQ(describe(pc), "");
    } else {
      EXPECT_TRUE(matched);
      EXPECT_EQ(pc.code, CC_DATA_LINE);
      EXPECT_EQ(describe(pc), c.expected);
    }
  }
}

TEST(CmdPatternTest, ResetEmptiesEveryList) {
  ParsedCommand pc;
  // One match fills five lists at once, and the point slot consumes two tokens ("1" and "2").
  fc_cmd::matchSyntax(pc, {"5", "x", "1", "2", "k=v", "n=3"}, "<int> <str> <ptx> <str_str> <str_int>");
  ASSERT_EQ(describe(pc), "ptx[1/2] int[5] str[x] str_int[n:3] str_str[k:v]");
  // A code other than the one reset sets makes reset's change of code observable.
  pc.code = CC_EXEC;
  pc.reset();
  EXPECT_EQ(pc.code, CC_MATCHED);
  EXPECT_EQ(describe(pc), "");
}

// The result is -1, 0 or 1. A string that is a prefix of the other sorts first, and two empty
// strings compare equal.
TEST(CmdPatternTest, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"Ascii", "ASCII", 0}, {"asc", "ascii", -1}, {"ascii", "asc", 1}, {"", "", 0},
      {"", "a", -1},         {"abc", "ABD", -1},   {"b", "A", 1},
      // Upper-cased before comparing: '_' sorts after 'A' but before 'a'.
      {"a_", "aa", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(fc_cmd::compareNoCase(c.a, c.b), c.expected);
  }
}

}  // namespace

#include "services/cmd_pattern.h"

#include <climits>
#include <unordered_map>

#include "core/type_id.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/string.h"

void ParsedCommand::reset() {
  // clear() rather than fresh vectors: the readers reuse one record for every
  // line of a file, and the kept capacity spares an allocation per line.
  code = CC_MATCHED;
  list_idc.clear();
  list_idt.clear();
  list_ptx.clear();
  list_int.clear();
  list_uint.clear();
  list_dbl.clear();
  list_str.clear();
  list_str_idc.clear();
  list_str_int.clear();
  list_str_uint.clear();
  list_str_dbl.clear();
  list_str_str.clear();
}

namespace {

enum SlotType : unsigned char {
  ST_IDC,
  ST_IDT,
  ST_PTX,
  ST_INT,
  ST_UINT,
  ST_DBL,
  ST_STR,
  ST_STR_IDC,
  ST_STR_INT,
  ST_STR_UINT,
  ST_STR_DBL,
  ST_STR_STR,
  ST_UNKNOWN,  // fails the match when it is tried, not when it is read
};

enum ItemKind : unsigned char {
  IK_SLOT,
  IK_WORD,           // compared exactly
  IK_OPTIONAL_WORD,  // "word[part]": long or short form
  IK_BROKEN_WORD,    // an unpaired bracket: never matches
};

struct PatternItem {
  ItemKind kind = IK_WORD;
  int min = 1;
  int max = 1;
  std::vector<SlotType> types;  // slot alternatives in written order
  std::string longForm;         // the word itself for IK_WORD
  std::string shortForm;
};

using CompiledPattern = std::vector<PatternItem>;

SlotType slotTypeByName(const std::string& name) {
  static const char* const names[] = {"idc", "idt", "ptx", "int", "uint", "dbl",
                                      "str", "str_idc", "str_int", "str_uint", "str_dbl", "str_str"};
  for (int i = 0; i < ST_UNKNOWN; ++i)
    if (name == names[i]) return static_cast<SlotType>(i);
  return ST_UNKNOWN;
}

PatternItem compileToken(const std::string& token) {
  PatternItem item;
  const std::size_t open = token.find('<');
  const std::size_t close = token.find('>');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    item.kind = IK_SLOT;
    std::vector<std::string> names;
    fc_string2::tokenize(token.substr(open + 1, close - open - 1), &names, 0, 0, "|");
    for (const std::string& name : names) item.types.push_back(slotTypeByName(name));
    fc_cmd::parseRepeatBounds(token, item.min, item.max);
    return item;
  }
  const std::size_t bra = token.find('[');
  const std::size_t ket = bra == std::string::npos ? token.find(']') : token.find(']', bra);
  if (bra == std::string::npos && ket == std::string::npos) {
    item.kind = IK_WORD;
    item.longForm = token;
  } else if (bra == std::string::npos || ket == std::string::npos) {
    item.kind = IK_BROKEN_WORD;
  } else {
    item.kind = IK_OPTIONAL_WORD;
    item.longForm = token.substr(0, bra) + token.substr(bra + 1, ket - bra - 1) + token.substr(ket + 1);
    item.shortForm = token.substr(0, bra) + token.substr(ket + 1);
  }
  return item;
}

CompiledPattern compilePattern(const std::string& pattern) {
  std::vector<std::string> tokens;
  fc_string2::tokenize(pattern, &tokens, 0, 2);
  CompiledPattern compiled;
  for (const std::string& token : tokens)
    if (!token.empty()) compiled.push_back(compileToken(token));
  return compiled;
}

// The readers match every line of a mesh file against one of a few fixed
// patterns, so a pattern is split and classified once and kept. Patterns come
// from the code, never from input; the limit only keeps a caller that builds
// patterns on the fly from growing the table without end.
const CompiledPattern& compiledPattern(const std::string& pattern) {
  static std::unordered_map<std::string, CompiledPattern> cache;
  const auto found = cache.find(pattern);
  if (found != cache.end()) return found->second;
  if (cache.size() >= 256) cache.clear();
  return cache.emplace(pattern, compilePattern(pattern)).first->second;
}

// Splits "key=value" at the first '='; false without one.
bool splitKeyValue(const std::string& token, std::string& key, std::string& value) {
  const std::size_t eq = token.find('=');
  if (eq == std::string::npos) return false;
  key.assign(token, 0, eq);
  value.assign(token, eq + 1, std::string::npos);
  return true;
}

bool readInt(const std::string& text, int& value) {
  bool overflow = false;
  return fc_daf::parseInt(text, value, overflow);
}

bool readUInt(const std::string& text, std::uint32_t& value) {
  bool overflow = false;
  return fc_daf::parseUInt(text, value, overflow);
}

bool readDouble(const std::string& text, double& value) {
  bool overflow = false, zeroWithDigits = false;
  return fc_daf::parseDoubleChecked(text, value, overflow, zeroWithDigits);
}

// Converts the token at j to one value of the type and appends it; returns
// the number of tokens taken, 0 when the type refuses (nothing changed).
std::size_t convert(SlotType type, const std::vector<std::string>& tokens, std::size_t j, ParsedCommand& result) {
  const std::string& token = tokens[j];
  switch (type) {
    case ST_IDC:
    case ST_STR_IDC:
    case ST_UNKNOWN:
      return 0;
    case ST_IDT: {
      const int id = de::typeIdByName(token);
      if (id == 0) return 0;
      result.list_idt.push_back(static_cast<std::uint32_t>(id));
      return 1;
    }
    case ST_PTX: {
      double x = 0, y = 0;
      if (j + 1 >= tokens.size() || !readDouble(token, x) || !readDouble(tokens[j + 1], y)) return 0;
      R2 p;
      p.x = x;
      p.y = y;
      result.list_ptx.push_back(p);
      return 2;
    }
    case ST_INT: {
      int v = 0;
      if (!readInt(token, v)) return 0;
      result.list_int.push_back(v);
      return 1;
    }
    case ST_UINT: {
      std::uint32_t v = 0;
      if (!readUInt(token, v)) return 0;
      result.list_uint.push_back(v);
      return 1;
    }
    case ST_DBL: {
      double v = 0;
      if (!readDouble(token, v)) return 0;
      result.list_dbl.push_back(v);
      return 1;
    }
    case ST_STR:
      result.list_str.push_back(token);
      return 1;
    case ST_STR_INT: {
      std::string key, text;
      int v = 0;
      if (!splitKeyValue(token, key, text) || !readInt(text, v)) return 0;
      result.list_str_int.emplace_back(std::move(key), v);
      return 1;
    }
    case ST_STR_UINT: {
      std::string key, text;
      std::uint32_t v = 0;
      if (!splitKeyValue(token, key, text) || !readUInt(text, v)) return 0;
      result.list_str_uint.emplace_back(std::move(key), v);
      return 1;
    }
    case ST_STR_DBL: {
      std::string key, text;
      double v = 0;
      if (!splitKeyValue(token, key, text) || !readDouble(text, v)) return 0;
      result.list_str_dbl.emplace_back(std::move(key), v);
      return 1;
    }
    case ST_STR_STR: {
      StringPair pair;
      if (!splitKeyValue(token, pair.key, pair.value)) return 0;
      result.list_str_str.push_back(std::move(pair));
      return 1;
    }
  }
  return 0;
}

// Takes up to max tokens for the slot; false when it ends below min or meets
// an unknown type name.
bool matchSlot(const PatternItem& slot, const std::vector<std::string>& tokens, std::size_t& j,
               ParsedCommand& result) {
  if (slot.types.empty()) return false;
  int taken = 0;
  while (taken < slot.max) {
    if (j == tokens.size()) return taken >= slot.min;
    std::size_t used = 0;
    for (SlotType type : slot.types) {
      if (type == ST_UNKNOWN) return false;
      used = convert(type, tokens, j, result);
      if (used != 0) break;
    }
    if (used == 0) return taken >= slot.min;
    j += used;
    ++taken;
  }
  return true;
}

bool matchWord(const PatternItem& word, const std::vector<std::string>& tokens, std::size_t& j) {
  const bool haveToken = j < tokens.size();
  switch (word.kind) {
    case IK_WORD:
      if (!haveToken || tokens[j] != word.longForm) return false;
      ++j;
      return true;
    case IK_OPTIONAL_WORD:
      if (haveToken && (tokens[j] == word.longForm || tokens[j] == word.shortForm)) {
        ++j;
        return true;
      }
      return word.shortForm.empty();
    default:
      return false;
  }
}

bool matchCompiled(const CompiledPattern& pattern, const std::vector<std::string>& tokens,
                   ParsedCommand& result) {
  std::size_t j = 0;
  for (const PatternItem& item : pattern) {
    const bool ok = item.kind == IK_SLOT ? matchSlot(item, tokens, j, result) : matchWord(item, tokens, j);
    if (!ok) return false;
  }
  return j == tokens.size();
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

namespace fc_cmd {

void parseRepeatBounds(const std::string& token, int& min, int& max) {
  min = 1;
  max = 1;
  auto readBound = [&token](std::size_t at, int& bound) {
    const std::string digits = fc_string::leadingDigits(token.substr(at));
    int value = 0;
    if (!digits.empty() && readInt(digits, value)) bound = value;
  };
  const std::size_t minAt = token.find("min=");
  if (minAt != std::string::npos) readBound(minAt + 4, min);
  const std::size_t maxAt = token.find("max=");
  if (maxAt != std::string::npos) {
    if (token.compare(maxAt + 4, 3, "any") == 0)
      max = INT_MAX;
    else
      readBound(maxAt + 4, max);
  }
}

void matchSyntax(ParsedCommand& result, const std::vector<std::string>& tokens, const std::string& pattern) {
  try {
    result.reset();
    if (!matchCompiled(compiledPattern(pattern), tokens, result)) {
      result.reset();
      result.code = CC_NO_MATCH;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.12050193");
  }
}

bool matchDataLine(ParsedCommand& result, const std::string& line, const std::string& pattern) {
  try {
    // Kept between calls so that a file's lines reuse their buffers; the
    // library runs on one thread and this function does not re-enter.
    static std::string lowered;
    static std::vector<std::string> tokens;
    lowered.assign(line);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    fc_string2::tokenize(lowered, &tokens, 0, 0);
    matchSyntax(result, tokens, pattern);
    if (result.code != CC_MATCHED) {
      result.reset();
      result.code = CC_NO_MATCH;
      return false;
    }
    result.code = CC_DATA_LINE;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.1205101393");
  }
}

int compareNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(upperAscii(a[i]));
    const unsigned char cb = static_cast<unsigned char>(upperAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace fc_cmd

#include "services/daf.h"

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/c_locale.h"
#include "services/out_log.h"
#include "services/string.h"

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// White space as isspace in the "C" locale; strtol-like conversions skip it.
bool isWhite(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

const char* skipBlanks(const char* s) {
  while (isBlank(*s)) ++s;
  return s;
}

int digitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
  return 99;
}

// strtol/strtoul in the given base for a 32-bit long: skips white space and an
// optional sign, reads digits into magnitude (saturated at 2^33, enough to
// tell every overflow) and returns the end; end == s when nothing was read.
const char* scanInteger(const char* s, int base, bool& negative, std::uint64_t& magnitude) {
  const char* p = s;
  while (isWhite(*p)) ++p;
  negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // "0x" without a hex digit after it reads as the "0" alone, as in strtoul.
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) p += 2;
  magnitude = 0;
  const char* digits = p;
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 33;
  while (digitValue(*p) < base) {
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(*p));
    if (magnitude > kSaturated) magnitude = kSaturated;
    ++p;
  }
  return p == digits ? s : p;
}

std::string trimmedCopy(const std::string& text) {
  std::string t = text;
  fc_string::trim(t);
  return t;
}

// printf of one double under the "C" locale into buf (large enough for any
// %.17g result); returns the length.
int printDouble(char* buf, size_t size, const char* fmt, double value) {
  fc_c_locale::Scope cLocale;
  return std::snprintf(buf, size, fmt, value);
}

// Removes the last run of zeros of the fraction (the first fraction digit is
// kept), also before an exponent; returns the new length and whether an
// exponent follows.
int trimFractionZeros(char* buf, int len, bool& exponent) {
  exponent = false;
  const char* point = static_cast<const char*>(std::memchr(buf, '.', static_cast<size_t>(len)));
  if (point == nullptr) return len;
  int i = static_cast<int>(point - buf) + 2;
  int runStart = -1;
  while (i < len && buf[i] >= '0' && buf[i] <= '9') {
    if (buf[i] == '0') {
      if (runStart < 0) runStart = i;
    } else {
      runStart = -1;
    }
    ++i;
  }
  exponent = i < len;
  if (runStart < 0) return len;
  std::memmove(buf + runStart, buf + i, static_cast<size_t>(len - i));
  return len - (i - runStart);
}

}  // namespace

namespace fc_daf {

bool parseInt(const std::string& text, int& value, bool& overflow) {
  value = 0;
  overflow = false;
  if (text.empty()) return false;
  const char* start = skipBlanks(text.c_str());
  const char c = *start;
  bool negative = false;
  std::uint64_t magnitude = 0;
  const char* end = scanInteger(start, 10, negative, magnitude);
  // Clamped to the range of a 32-bit long, as strtol there does.
  std::int64_t v = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  value = static_cast<int>(v);

  if (value == 0 && c != '0') return false;
  end = skipBlanks(end);
  if (*end != '\0' || end != text.c_str() + text.size()) return false;
  // A clamped overflow and a true extreme value read the same; the text tells.
  if (value == INT_MAX && trimmedCopy(text) != "2147483647") {
    overflow = true;
    return false;
  }
  if (value == INT_MIN && trimmedCopy(text) != "-2147483648") {
    overflow = true;
    return false;
  }
  return true;
}

bool parseUInt(const std::string& text, std::uint32_t& value, bool& overflow) {
  value = 0;
  overflow = false;
  if (text.empty()) return false;
  const char* start = skipBlanks(text.c_str());
  const char c = *start;
  const int base = (c == '0' && (start[1] == 'x' || start[1] == 'X')) ? 16 : 10;
  bool negative = false;
  std::uint64_t magnitude = 0;
  const char* end = scanInteger(start, base, negative, magnitude);
  // A 32-bit strtoul: overflow gives the maximum, a '-' negates modulo 2^32.
  if (magnitude > UINT32_MAX) {
    value = UINT32_MAX;
  } else {
    const auto m = static_cast<std::uint32_t>(magnitude);
    value = negative ? static_cast<std::uint32_t>(0u - m) : m;
  }

  if (value == 0 && c != '0') return false;
  end = skipBlanks(end);
  if (*end != '\0' || end != text.c_str() + text.size()) return false;
  if (value == UINT32_MAX) {
    std::string t = text;
    fc_string::trimLeft(t);
    for (char& ch : t)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (t != "0xffffffff" && t != "4294967295") {
      overflow = true;
      return false;
    }
  }
  return true;
}

bool parseDoubleChecked(const std::string& text, double& value, bool& overflow, bool& zeroWithDigits) {
  value = 0;
  overflow = false;
  zeroWithDigits = false;
  if (text.empty()) return false;
  const char* start = skipBlanks(text.c_str());
  char* endPtr = nullptr;
  errno = 0;
  const double v = strtod_l(start, &endPtr, fc_c_locale::get());
  const bool rangeError = errno == ERANGE;
  // "nan" and "inf" spelled out are no numbers for us: they would poison
  // every size and angle computed from them.
  if (std::isnan(v) || (std::isinf(v) && !rangeError)) return false;
  value = v;

  const char* end = skipBlanks(endPtr);
  if (*end != '\0' || end != text.c_str() + text.size()) return false;
  if (v == 0) {
    for (char ch : text) {
      if (ch == '\0' || std::strchr(" \t+-.0DEde", ch) == nullptr) {
        zeroWithDigits = true;
        break;
      }
    }
    return true;
  }
  if (std::isinf(v)) {
    value = v > 0 ? DBL_MAX : -DBL_MAX;
    overflow = true;
    return false;
  }
  return true;
}

bool parseDouble(const std::string& text, double& value) {
  bool overflow = false;
  bool zeroWithDigits = false;
  return parseDoubleChecked(text, value, overflow, zeroWithDigits);
}

std::string formatDouble(double value, int signSpace, int mode, unsigned width, int decimals) {
  try {
    if (mode < 0 || mode > 5) fc_out_log::fail();
    const bool sp = signSpace != 0;
    // Longest result: a sign, 17 digits, a point, "e-308", and the ".0".
    char buf[48];
    int len = 0;
    switch (mode) {
      case 0:
        len = printDouble(buf, sizeof buf - 2, sp ? "% #.7g" : "%#.7g", value);
        if (len > 0 && buf[len - 1] == '.') buf[len++] = '0';
        break;
      case 1: {
        len = printDouble(buf, sizeof buf - 2, sp ? "% #.15g" : "%#.15g", value);
        if (len > 16 && std::memchr(buf, 'e', static_cast<size_t>(len)) == nullptr) {
          int removable = len - 16;
          while (removable > 0 && buf[len - 1] == '0') {
            --len;
            --removable;
          }
        }
        if (len > 0 && buf[len - 1] == '.') buf[len++] = '0';
        break;
      }
      case 2:
      case 3:
      case 4:
      case 5: {
        if (mode <= 3) {
          len = printDouble(buf, sizeof buf, sp ? "% #.16g" : "%#.16g", value);
          char* end = nullptr;
          const double back = strtod_l(buf, &end, fc_c_locale::get());
          if (std::isnan(value) || back != value)
            len = printDouble(buf, sizeof buf, sp ? "% #.17g" : "%#.17g", value);
        } else {
          const double single = static_cast<double>(static_cast<float>(value));
          len = printDouble(buf, sizeof buf, sp ? "% #.10g" : "%#.10g", single);
        }
        bool exponent = false;
        len = trimFractionZeros(buf, len, exponent);
        if ((mode == 2 || mode == 4) && !exponent && len > 2 && buf[len - 2] == '.' && buf[len - 1] == '0')
          len -= 2;
        break;
      }
    }
    if (len < 0) fc_out_log::fail();

    if (decimals >= 0) {
      const char* point = static_cast<const char*>(std::memchr(buf, '.', static_cast<size_t>(len)));
      if (point != nullptr) {
        const long cut = (point - buf) + 1 + decimals;
        if (cut < len) len = static_cast<int>(cut);
      }
    }
    std::string text;
    text.reserve(width > static_cast<unsigned>(len) ? width : static_cast<unsigned>(len));
    text.assign(buf, static_cast<size_t>(len));
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_daf.11510112");
  }
}

std::string formatInt(int value, int flags, unsigned width) {
  try {
    char buf[64];
    int len;
    if (width == 0) {
      len = std::snprintf(buf, sizeof buf, "%d", value);
    } else if (width < 48) {
      len = std::snprintf(buf, sizeof buf, (flags & 1) != 0 ? "%0*d" : "%*d", static_cast<int>(width), value);
    } else {
      std::string fmt;
      fc_string::format(fmt, (flags & 1) != 0 ? "%%0%ud" : "%%%ud", width);
      std::string text;
      if (fc_string::format(text, fmt.c_str(), value) < 0) fc_out_log::fail();
      return text;
    }
    if (len < 0) fc_out_log::fail();
    return std::string(buf, static_cast<size_t>(len));
  } catch (...) {
    fc_out_log::rethrowTagged("fc_daf.1110112");
  }
}

std::string formatUInt(unsigned value, int flags, unsigned width) {
  try {
    char buf[64];
    int len;
    if (width == 0) {
      len = std::snprintf(buf, sizeof buf, "%u", value);
    } else if (width < 48) {
      len = std::snprintf(buf, sizeof buf, (flags & 1) != 0 ? "%.*u" : "%*u", static_cast<int>(width), value);
    } else {
      std::string fmt;
      fc_string::format(fmt, (flags & 1) != 0 ? "%%.%uu" : "%%%uu", width);
      std::string text;
      if (fc_string::format(text, fmt.c_str(), value) < 0) fc_out_log::fail();
      return text;
    }
    if (len < 0) fc_out_log::fail();
    return std::string(buf, static_cast<size_t>(len));
  } catch (...) {
    fc_out_log::rethrowTagged("fc_daf.111012");
  }
}

std::string formatCount(std::uint64_t count) {
  try {
    char buf[32];
    const int len = std::snprintf(buf, sizeof buf, "%" PRIu64, count);
    if (len < 0) fc_out_log::fail();
    return std::string(buf, static_cast<size_t>(len));
  } catch (...) {
    fc_out_log::rethrowTagged("fc_daf.111052");
  }
}

std::string formatXYZ(double x, double y, double z, int signSpace, int mode, unsigned width) {
  try {
    std::string text = formatDouble(x, signSpace, mode, width);
    text += ' ';
    text += formatDouble(y, signSpace, mode, width);
    text += ' ';
    text += formatDouble(z, signSpace, mode, width);
    return text;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_daf.11101112");
  }
}

std::string formatXY(double x, double y, int signSpace, int mode, unsigned width) {
  try {
    std::string text = formatDouble(x, signSpace, mode, width);
    text += ' ';
    text += formatDouble(y, signSpace, mode, width);
    return text;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_daf.11101112");
  }
}

}  // namespace fc_daf

#include "services/daf.h"

#include <cerrno>
#include <charconv>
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

// The mantissa digits and exponent of value rounded to `digits` significant
// digits, "[-]d.ddde[+-]XX" as printf's %.*e writes them; returns the length.
// std::to_chars is exact, locale-free and several times faster than printf.
int scientificDigits(char* buf, size_t size, double value, int digits) {
  const std::to_chars_result r = std::to_chars(buf, buf + size, value, std::chars_format::scientific, digits - 1);
  if (r.ec != std::errc()) fc_out_log::fail();
  return static_cast<int>(r.ptr - buf);
}

// Lays out a finite value, given by its scientific digits (sci, len) at
// precision P, exactly as printf's "%#.Pg" (or "% #.Pg") would print it:
// fixed notation for exponents -4 .. P-1, else the scientific text itself;
// trailing zeros and the point are kept. Returns the length written to out.
int layoutAlternateG(char* out, const char* sci, int len, int precision, bool signSpace) {
  char* o = out;
  const char* s = sci;
  if (*s == '-') {
    *o++ = '-';
    ++s;
  } else if (signSpace) {
    *o++ = ' ';
  }
  const char* e = static_cast<const char*>(std::memchr(s, 'e', static_cast<size_t>(sci + len - s)));
  if (e == nullptr) fc_out_log::fail();
  int exponent = 0;
  for (const char* q = e + 2; q < sci + len; ++q) exponent = exponent * 10 + (*q - '0');
  if (e[1] == '-') exponent = -exponent;

  if (exponent < -4 || exponent >= precision) {
    const auto rest = static_cast<size_t>(sci + len - s);
    std::memcpy(o, s, rest);
    return static_cast<int>(o - out) + static_cast<int>(rest);
  }
  // Rounding to P significant digits in fixed notation gives the same digits
  // as the scientific form, also when rounding carried into a new exponent.
  char digits[24];
  int n = 0;
  digits[n++] = s[0];
  for (const char* q = s + 2; q < e; ++q) digits[n++] = *q;
  if (exponent >= 0) {
    std::memcpy(o, digits, static_cast<size_t>(exponent) + 1);
    o += exponent + 1;
    *o++ = '.';
    std::memcpy(o, digits + exponent + 1, static_cast<size_t>(n - exponent - 1));
    o += n - exponent - 1;
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int z = 1; z < -exponent; ++z) *o++ = '0';
    std::memcpy(o, digits, static_cast<size_t>(n));
    o += n;
  }
  return static_cast<int>(o - out);
}

// "%#.Pg" (or "% #.Pg") of value into out (at least 32 bytes); returns the length.
int printAlternateG(char* out, double value, int precision, bool signSpace) {
  if (!std::isfinite(value)) {
    // "inf", "-nan" and the like: rare enough for printf itself.
    fc_c_locale::Scope cLocale;
    return std::snprintf(out, 32, signSpace ? "% g" : "%g", value);
  }
  char sci[40];
  const int len = scientificDigits(sci, sizeof sci, value, precision);
  return layoutAlternateG(out, sci, len, precision, signSpace);
}

// "%#.16g", or "%#.17g" when 16 digits do not read back to the same value.
int printRoundTrip(char* out, double value, bool signSpace) {
  if (!std::isfinite(value)) return printAlternateG(out, value, 17, signSpace);
  char sci[40];
  int len = scientificDigits(sci, sizeof sci, value, 16);
  double back = 0;
  const std::from_chars_result r = std::from_chars(sci, sci + len, back);
  int precision = 16;
  if (r.ec != std::errc() || back != value) {
    precision = 17;
    len = scientificDigits(sci, sizeof sci, value, 17);
  }
  return layoutAlternateG(out, sci, len, precision, signSpace);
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

// An integer in printf style: `plain` with no width, `narrow` (taking the
// width as an argument) below 48, and above that a format built from `wide`
// so that no fixed buffer bounds the width.
template <class T>
std::string formatToWidth(T value, unsigned width, const char* plain, const char* narrow, const char* wide) {
  char buf[64];
  int len;
  if (width == 0) {
    len = std::snprintf(buf, sizeof buf, plain, value);
  } else if (width < 48) {
    len = std::snprintf(buf, sizeof buf, narrow, static_cast<int>(width), value);
  } else {
    std::string fmt;
    fc_string::format(fmt, wide, width);
    std::string text;
    if (fc_string::format(text, fmt.c_str(), value) < 0) fc_out_log::fail();
    return text;
  }
  if (len < 0) fc_out_log::fail();
  return std::string(buf, static_cast<size_t>(len));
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
  // An overflow never leaves an infinity in the output, even when refused.
  value = std::isinf(v) ? (v > 0 ? DBL_MAX : -DBL_MAX) : v;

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

bool isNonFiniteNumber(const std::string& text) {
  const char* start = skipBlanks(text.c_str());
  char* endPtr = nullptr;
  const double v = strtod_l(start, &endPtr, fc_c_locale::get());
  if (endPtr == start || std::isfinite(v)) return false;
  const char* end = skipBlanks(endPtr);
  return *end == '\0' && end == text.c_str() + text.size();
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
        len = printAlternateG(buf, value, 7, sp);
        if (len > 0 && buf[len - 1] == '.') buf[len++] = '0';
        break;
      case 1: {
        len = printAlternateG(buf, value, 15, sp);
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
        if (mode <= 3)
          len = printRoundTrip(buf, value, sp);
        else
          len = printAlternateG(buf, static_cast<double>(static_cast<float>(value)), 10, sp);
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
    const bool zeros = (flags & 1) != 0;
    return formatToWidth(value, width, "%d", zeros ? "%0*d" : "%*d", zeros ? "%%0%ud" : "%%%ud");
  } catch (...) {
    fc_out_log::rethrowTagged("fc_daf.1110112");
  }
}

std::string formatUInt(unsigned value, int flags, unsigned width) {
  try {
    const bool zeros = (flags & 1) != 0;
    return formatToWidth(value, width, "%u", zeros ? "%.*u" : "%*u", zeros ? "%%.%uu" : "%%%uu");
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

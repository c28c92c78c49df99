#pragma once
// Numbers to text and back, for the whole library. The parsers are strict
// (trailing characters refused, overflow told apart from a plain failure) and
// the printers have fixed formats; both behave as in the "C" locale.

#include <cstdint>
#include <string>

namespace fc_daf {

// 32-bit int in base 10 with leading/trailing blanks (blank, tab) allowed.
// Overflow clamps and sets overflow; "-0"/"+0" and trailing text are refused.
bool parseInt(const std::string& text, int& value, bool& overflow);

// 32-bit unsigned in base 10 or "0x" hex; a leading '-' wraps modulo 2^32 as
// strtoul does, so "-1" reads as 4294967295 and is refused as an overflow.
bool parseUInt(const std::string& text, std::uint32_t& value, bool& overflow);

// Double with trailing blanks allowed. +-inf results (e.g. "1e400") give
// +-DBL_MAX, overflow and false; "nan" and "inf" texts are refused.
// zeroWithDigits is set for a text with non-zero digits that reads as 0.
bool parseDoubleChecked(const std::string& text, double& value, bool& overflow, bool& zeroWithDigits);

// parseDoubleChecked with both flags discarded.
bool parseDouble(const std::string& text, double& value);

// True when the whole text (blanks around allowed) spells a number that is
// not finite: "nan", "inf", "-Infinity", or one beyond the largest double
// ("1e400"). The parsers refuse these like any other bad text; this tells
// the refusal that names the fault apart from "not a number".
bool isNonFiniteNumber(const std::string& text);

// Double in one of six modes: 0 "%#.7g"; 1 "%#.15g" with limited zero trim;
// 2/3 shortest of 16 or 17 digits that reads back unchanged ("2" / "2.0");
// 4/5 the same for single precision with 10 digits. signSpace puts a blank
// before non-negative numbers; decimals >= 0 cuts the fraction; the text is
// padded with blanks on the right up to width. Other modes throw.
std::string formatDouble(double value, int signSpace, int mode, unsigned width = 0, int decimals = -1);

// "%d", or right-aligned in width (flags bit 0: zero-padded, "%05d").
std::string formatInt(int value, int flags = 0, unsigned width = 0);

// "%u", or in width (flags bit 0: at least width digits, zero-filled, "%.5u").
std::string formatUInt(unsigned value, int flags = 0, unsigned width = 0);

// The whole 64-bit count in decimal.
std::string formatCount(std::uint64_t count);

// The coordinates joined by one blank, each by formatDouble without a cut;
// the point printers below forward to them.
std::string formatXYZ(double x, double y, double z, int signSpace, int mode, unsigned width);
std::string formatXY(double x, double y, int signSpace, int mode, unsigned width);

// Point printers for any type with x, y (and z) fields, such as R3 and R2.
// formatR2 always puts the sign blank.
template <class P>
std::string formatR3(const P& p, int signSpace, int mode, unsigned width = 0) {
  return formatXYZ(p.x, p.y, p.z, signSpace, mode, width);
}
template <class P>
std::string formatR2(const P& p, int mode, unsigned width = 0) {
  return formatXY(p.x, p.y, 1, mode, width);
}

}  // namespace fc_daf

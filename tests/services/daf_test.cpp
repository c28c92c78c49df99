/*
 * Tests the text conversions in fc_daf: strict parsing of 32-bit signed and unsigned integers and
 * of doubles, including the value each leaves behind on refusal and its overflow flag, and the
 * formatting of doubles, integers, counts and points. formatDouble's six modes are pinned by a
 * table of exact strings, checked for reading back in modes 2, 3 and 5, and compared over the
 * whole double range with a reference built on snprintf. Separate tests cover locale independence
 * and modes out of range.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>
#include <cstdint>
#include <limits>
#include <string>

#include "core/math.h"
#include "services/daf.h"

namespace {

// ok is the expected return, value what the parser must leave in its output even when it refuses,
// overflow the expected flag.
struct IntCase {
  const char* text;
  bool ok;
  long long value;  // the value stored even when refused
  bool overflow;
};

// Signs are strict: "-0" and "+0" are refused while "+17" is accepted, and an extreme spelled with
// a sign or leading zero counts as overflow.
TEST(ParseInt, StrictTextAnd32BitClamping) {
  const IntCase cases[] = {
      {" 42\t", true, 42, false},
      {"42x", false, 42, false},
      {"", false, 0, false},
      {"   ", false, 0, false},
      {"0", true, 0, false},
      {"000", true, 0, false},
      {"-0", false, 0, false},
      {"+0", false, 0, false},
      {"-17", true, -17, false},
      {"+17", true, 17, false},
      {"1 2", false, 1, false},
      {"2147483647", true, 2147483647, false},
      {" 2147483647 ", true, 2147483647, false},
      {"-2147483648", true, -2147483648LL, false},
      {"2147483648", false, 2147483647, true},
      {"-2147483649", false, -2147483648LL, true},
      {"99999999999999999999999", false, 2147483647, true},
      {"+2147483647", false, 2147483647, true},
      {"02147483647", false, 2147483647, true},
      {"0x10", false, 0, false},
  };
  for (const IntCase& c : cases) {
    // Both outputs start at values no case expects, so every path must write them.
    int value = 123;
    bool overflow = true;
    EXPECT_EQ(fc_daf::parseInt(c.text, value, overflow), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    EXPECT_EQ(overflow, c.overflow) << "'" << c.text << "'";
  }
}

// Hex is accepted with either "0x" or "0X"; overflow clamps the value to 4294967295 and sets the
// flag.
TEST(ParseUInt, HexDecimalAndStrtoulWrap) {
  const IntCase cases[] = {
      {"0x1F", true, 31, false},
      {"0X10", true, 16, false},
      {" 7 ", true, 7, false},
      {"0", true, 0, false},
      {"4294967295", true, 4294967295LL, false},
      {"0xFFFFFFFF", true, 4294967295LL, false},
      {"4294967296", false, 4294967295LL, true},
      {"0x100000000", false, 4294967295LL, true},
      // A minus sign negates modulo 2^32, as a 32-bit strtoul does.
      {"-1", false, 4294967295LL, true},
      {"-4294967295", true, 1, false},
      {"12 34", false, 12, false},
      {"", false, 0, false},
      {"x", false, 0, false},
      {"0x", false, 0, false},
      {"0xg", false, 0, false},
      // The extreme value must be spelled exactly (only leading blanks trimmed).
      {"4294967295 ", false, 4294967295LL, true},
      {"+4294967295", false, 4294967295LL, true},
  };
  for (const IntCase& c : cases) {
    std::uint32_t value = 123;
    bool overflow = true;
    EXPECT_EQ(fc_daf::parseUInt(c.text, value, overflow), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(value, static_cast<std::uint32_t>(c.value)) << "'" << c.text << "'";
    EXPECT_EQ(overflow, c.overflow) << "'" << c.text << "'";
  }
}

// zeroWithDigits is set when the result is zero but the text holds a digit other than zero, as
// "1e-400" and "0e5" show.
TEST(ParseDoubleChecked, OverflowZeroDigitsTrailingTextAndNonFinite) {
  struct {
    const char* text;
    bool ok;
    double value;
    bool overflow;
    bool zeroWithDigits;
  } cases[] = {
      {"1e400", false, DBL_MAX, true, false},
      {"-1e400", false, -DBL_MAX, true, false},
      {"1e400x", false, DBL_MAX, false, false},
      {"1e-400", true, 0.0, false, true},
      {"0.000", true, 0.0, false, false},
      {"-0.0E-00", true, 0.0, false, false},
      // Only signs, points, zeros and exponent letters count as "no digits".
      {"0e5", true, 0.0, false, true},
      {"2.5 ", true, 2.5, false, false},
      {"\t2.5", true, 2.5, false, false},
      {"2.5;", false, 2.5, false, false},
      {"   ", true, 0.0, false, false},
      {"", false, 0.0, false, false},
      {"abc", false, 0.0, false, false},
      {"1,5", false, 1.0, false, false},
      // Not-a-number and infinities are refused outright.
      {"nan", false, 0.0, false, false},
      {"-NaN", false, 0.0, false, false},
      {"inf", false, 0.0, false, false},
      {"-Infinity", false, 0.0, false, false},
  };
  for (const auto& c : cases) {
    double value = 123;
    bool overflow = true;
    bool zero = true;
    EXPECT_EQ(fc_daf::parseDoubleChecked(c.text, value, overflow, zero), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    EXPECT_EQ(overflow, c.overflow) << "'" << c.text << "'";
    EXPECT_EQ(zero, c.zeroWithDigits) << "'" << c.text << "'";
    double plain = 123;
    // parseDouble must accept exactly the texts parseDoubleChecked accepts.
    EXPECT_EQ(fc_daf::parseDouble(c.text, plain), c.ok) << "'" << c.text << "'";
  }
}

// signSpace nonzero puts a blank before nonnegative values, width pads on the right with blanks,
// and decimals cuts after that many digits past the point without rounding, so 2.999 gives "2.9";
// -1 keeps every digit.
struct DoubleCase {
  double value;
  int signSpace;
  int mode;
  unsigned width;
  int decimals;
  const char* expected;
};

// Mode 0 prints 7 significant digits and mode 1 prints 15; modes 2 and 3 print the fewest of 16 or
// 17 that read back, modes 4 and 5 do the same at 10 digits of single precision, and the even ones
// drop a final ".0".
TEST(FormatDouble, EveryModeTrimsAsItsRuleSays) {
  const DoubleCase cases[] = {
      {2.0, 0, 0, 0, -1, "2.000000"},
      {2.0, 0, 1, 0, -1, "2.00000000000000"},
      {2.0, 0, 2, 0, -1, "2"},
      {2.0, 0, 3, 0, -1, "2.0"},
      {2.0, 0, 4, 0, -1, "2"},
      {2.0, 0, 5, 0, -1, "2.0"},
      {-2.0, 0, 2, 0, -1, "-2"},
      {0.0, 0, 2, 0, -1, "0"},
      {0.0, 0, 3, 0, -1, "0.0"},
      {0.1, 0, 3, 0, -1, "0.1"},
      {0.1, 0, 0, 0, -1, "0.1000000"},
      {0.1, 0, 5, 0, -1, "0.1000000015"},
      {0.5, 0, 5, 0, -1, "0.5"},
      // 0.1 in single precision shows its error at 10 digits.
      {0.1, 0, 4, 0, -1, "0.1000000015"},
      {1e20, 0, 3, 0, -1, "1.0e+20"},
      {1e20, 0, 2, 0, -1, "1.0e+20"},
      {1.5e-7, 0, 3, 0, -1, "1.5e-07"},
      {1234567.0, 0, 0, 0, -1, "1234567.0"},
      {9999999.5, 0, 0, 0, -1, "1.000000e+07"},
      {99999.95, 0, 0, 0, -1, "99999.95"},
      {9.9999995e-5, 0, 0, 0, -1, "9.999999e-05"},
      {1234567890123456.0, 0, 2, 0, -1, "1234567890123456."},
      {1234567890123456.0, 0, 3, 0, -1, "1234567890123456."},
      // 16 digits do not read back: 17 are printed.
      {0.30000000000000004, 0, 3, 0, -1, "0.30000000000000004"},
      {1.0 / 3.0, 0, 3, 0, -1, "0.3333333333333333"},
      {123.25, 0, 1, 0, -1, "123.250000000000"},
      {-123.25, 0, 1, 0, -1, "-123.25000000000"},
      {1e300, 0, 1, 0, -1, "1.00000000000000e+300"},
      {1.0, 1, 3, 0, -1, " 1.0"},
      {1.0, 1, 3, 6, -1, " 1.0  "},
      {-1.0, 1, 3, 0, -1, "-1.0"},
      {1.0, 1, 0, 0, -1, " 1.000000"},
      {1.0, 1, 1, 0, -1, " 1.0000000000000"},
      {3.14159, 0, 3, 0, 2, "3.14"},
      {2.999, 0, 3, 0, 1, "2.9"},
      {2.5, 0, 3, 0, 0, "2."},
      {1e20, 0, 3, 0, 1, "1.0"},
      {2.5, 0, 3, 0, 5, "2.5"},
      {0.5, 0, 3, 19, -1, "0.5                "},
  };
  for (const DoubleCase& c : cases) {
    EXPECT_EQ(fc_daf::formatDouble(c.value, c.signSpace, c.mode, c.width, c.decimals), c.expected)
        << c.value << " sign " << c.signSpace << " mode " << c.mode << " width " << c.width << " decimals "
        << c.decimals;
  }
}

TEST(FormatDouble, RoundTripModesReadBackExactly) {
  // Includes subnormals, DBL_MAX and 0.1 + 0.2, where 16 digits are not enough to read back.
  const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-310, 6.02214076e23, -273.15, 5e-324, DBL_MAX, 0.1 + 0.2};
  for (double v : values) {
    for (int mode : {2, 3}) {
      double back = 0;
      ASSERT_TRUE(fc_daf::parseDouble(fc_daf::formatDouble(v, 0, mode), back)) << v;
      EXPECT_EQ(back, v) << fc_daf::formatDouble(v, 0, mode);
    }
    // Mode 5 only needs to recover the single-precision value, and only values finite as a float
    // are checked, which leaves DBL_MAX out.
    const double single = static_cast<float>(v);
    if (std::isfinite(single)) {
      double back = 0;
      ASSERT_TRUE(fc_daf::parseDouble(fc_daf::formatDouble(v, 0, 5), back));
      EXPECT_EQ(static_cast<float>(back), static_cast<float>(v)) << fc_daf::formatDouble(v, 0, 5);
    }
  }
}

// printf as the reference for every mode: the formatter lays out its digits
// without printf, and must not differ from it anywhere in the double range.
std::string printfReference(double v, int sp, int mode) {
  // "%#" keeps the point and trailing zeros, and the space flag puts the sign blank before
  // nonnegative values.
  auto print = [&](int precision, double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, sp != 0 ? "% #.*g" : "%#.*g", precision, x);
    return std::string(buf);
  };
  std::string t;
  if (mode == 0) {
    t = print(7, v);
  } else if (mode == 1) {
    // Mode 1 trims zeros only while the text is longer than 16 and has no exponent:
    // "-123.250000000000" has 17 characters and loses one zero.
    t = print(15, v);
    if (t.size() > 16 && t.find('e') == std::string::npos)
      for (size_t removable = t.size() - 16; removable > 0 && t.back() == '0'; --removable) t.pop_back();
  } else {
    if (mode <= 3) {
      t = print(16, v);
      // 17 digits are used whenever 16 do not read back; NaN never equals itself, so it always
      // takes that branch.
      if (std::isnan(v) || std::strtod(t.c_str(), nullptr) != v) t = print(17, v);
    } else {
      t = print(10, static_cast<float>(v));
    }
    const size_t point = t.find('.');
    bool exponent = false;
    if (point != std::string::npos) {
      // run marks where a trailing run of zeros starts; scanning from the second decimal keeps one
      // digit after the point, so "2.000…" becomes "2.0".
      size_t i = point + 2, run = std::string::npos;
      for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
        run = t[i] == '0' ? (run == std::string::npos ? i : run) : std::string::npos;
      // The scan stopping before the end means it reached an exponent, whose zeros in the mantissa
      // are still erased before it.
      exponent = i < t.size();
      if (run != std::string::npos) t.erase(run, i - run);
    }
    if ((mode == 2 || mode == 4) && !exponent && t.size() > 2 && t.ends_with(".0")) t.resize(t.size() - 2);
    return t;
  }
  // Modes 0 and 1 complete a bare point, so 7 digits of 1234567.0 give "1234567.0".
  if (t.ends_with('.')) t += '0';
  return t;
}

TEST(FormatDouble, SameTextAsPrintfAcrossTheRange) {
  // Hand-picked values sit on the edges where the digit count or the exponent form changes, plus
  // zeros, extremes, infinities and NaN.
  std::vector<double> values = {0.0, -0.0, 0.5, 1.0, -1.0, 9.9999995e-5, 9.99999949e-5, 1e-4, 1e-5, 99999.95,
                                999999.95, 9999999.5, 1e15, 1e16, 1e17, 9.999999999999999e15, 123456.5,
                                0.30000000000000004, 5e-324, DBL_MIN, DBL_MAX, FLT_MAX, 3.4028236e38,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  // A fixed seed keeps the random values the same on every run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int e = -325; e <= 308; ++e)
    for (int k = 0; k < 6; ++k) values.push_back((k % 2 ? -1 : 1) * mantissa(random) * std::pow(10.0, e));
  // 53 random bits scaled by 2^-52 give values in [0, 2) with a full mantissa.
  for (int k = 0; k < 2000; ++k) values.push_back(std::ldexp(static_cast<double>(random() >> 11), -52));

  int mismatches = 0;
  for (double v : values)
    for (int mode = 0; mode <= 5; ++mode)
      for (int sp = 0; sp <= 1; ++sp) {
        const std::string expected = printfReference(v, sp, mode);
        // glibc drops the zeros of "%#g" when a tie rounds up into a new
        // exponent ("1.e+07" for 9999999.5); the table above pins that case.
        if (expected.find(".e") != std::string::npos) continue;
        const std::string got = fc_daf::formatDouble(v, sp, mode);
        // Every mismatch is counted, but only the first ten are reported.
        if (got != expected && ++mismatches <= 10)
          ADD_FAILURE() << std::hexfloat << v << " mode " << mode << " sign " << sp << ": '" << got
                        << "' instead of '" << expected << "'";
      }
  EXPECT_EQ(mismatches, 0);
}

TEST(FormatDouble, ModeOutsideRangeThrows) {
  // Only modes 0 to 5 exist; others throw an int.
  EXPECT_THROW(fc_daf::formatDouble(1.0, 0, 6), int);
  EXPECT_THROW(fc_daf::formatDouble(1.0, 0, -1), int);
}

TEST(FormatDouble, DecimalPointIgnoresTheProcessLocale) {
  const char* previous = setlocale(LC_ALL, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  // Skipped when neither locale with a decimal comma is installed.
  if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string text = fc_daf::formatDouble(2.5, 0, 0);
  double value = 0;
  const bool parsed = fc_daf::parseDouble("2.5", value);
  // The locale is restored before any assertion, so a failure cannot leave it changed for later
  // tests.
  setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "2.500000");
  EXPECT_TRUE(parsed);
  EXPECT_EQ(value, 2.5);
}

TEST(FormatIntegers, WidthsFlagsAndFull64BitCount) {
  // The second argument asks for zero padding, which goes after the sign, as "-07"; a width below
  // the digit count never cuts digits.
  EXPECT_EQ(fc_daf::formatInt(7, 1, 3), "007");
  EXPECT_EQ(fc_daf::formatInt(7, 0, 3), "  7");
  EXPECT_EQ(fc_daf::formatInt(-7, 1, 3), "-07");
  EXPECT_EQ(fc_daf::formatInt(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(fc_daf::formatInt(12345, 0, 2), "12345");
  EXPECT_EQ(fc_daf::formatInt(5, 0, 60), std::string(59, ' ') + "5");
  EXPECT_EQ(fc_daf::formatUInt(7, 1, 4), "0007");
  EXPECT_EQ(fc_daf::formatUInt(7, 0, 4), "   7");
  EXPECT_EQ(fc_daf::formatUInt(4294967295u), "4294967295");
  EXPECT_EQ(fc_daf::formatUInt(5, 1, 60), std::string(59, '0') + "5");
  // A count beyond 32 bits keeps every digit.
  EXPECT_EQ(fc_daf::formatCount(5000000000ULL), "5000000000");
  EXPECT_EQ(fc_daf::formatCount(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(FormatPoints, CoordinatesJoinedByOneBlank) {
  // Each coordinate is formatted with the same sign, mode and width, then joined by one blank.
  EXPECT_EQ(fc_daf::formatR3(R3{1, -2, 0.5}, 1, 3, 0), " 1.0 -2.0  0.5");
  EXPECT_EQ(fc_daf::formatR3(R3{1, 2, 3}, 0, 2, 3), "1   2   3  ");
  EXPECT_EQ(fc_daf::formatR2(R2{1, -2}, 3, 0), " 1.0 -2.0");
  // An invalid mode throws from formatR3 just as from formatDouble.
  EXPECT_THROW(fc_daf::formatR3(R3{1, 2, 3}, 0, 9, 0), int);
}

}  // namespace

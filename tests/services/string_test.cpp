#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "services/string.h"

namespace {

using Tokens = std::vector<std::string>;

struct TokenizeCase {
  const char* text;
  int comments;
  int quoteMode;
  Tokens expected;
};

TEST(Tokenize, SplitsByDefaultSeparatorsQuotesAndComments) {
  const TokenizeCase cases[] = {
      {"set  a,b;(c)", 0, 0, {"set", "a", "b", "c"}},
      {"exec \"my file.txt\"", 0, 1, {"exec", "my file.txt"}},
      {"exec \"my file.txt\"", 0, 2, {"exec", "\"my file.txt\""}},
      {"exec \"my file.txt\"", 0, 0, {"exec", "\"my", "file.txt\""}},
      {"a b // c d", 1, 0, {"a", "b"}},
      {"a b // c d", 0, 0, {"a", "b", "//", "c", "d"}},
      {"a/b", 1, 0, {"a/b"}},
      // A comment cuts a quoted token too.
      {"x \"a//b\"", 1, 1, {"x", "a"}},
      // The comment ends at the line feed; the next line goes on.
      {"a // c\nd", 1, 0, {"a", "d"}},
      {"a\"b c\"d", 0, 1, {"ab cd"}},
      {"", 1, 1, {}},
      {" ,;()\t", 0, 1, {}},
      {"\"\"", 0, 1, {""}},
      // A line break ends the token and the quotes.
      {"\"a\nb\"", 0, 1, {"a", "b"}},
      {"\"a;b\"", 0, 1, {"a;b"}},
      {"a\r\nb\fc\vd", 0, 0, {"a", "b", "c", "d"}},
  };
  for (const TokenizeCase& c : cases) {
    Tokens tokens{"stale"};
    const int n = fc_string2::tokenize(c.text, &tokens, c.comments, c.quoteMode);
    EXPECT_EQ(tokens, c.expected) << "text '" << c.text << "' comments " << c.comments << " quotes " << c.quoteMode;
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.text;
    EXPECT_EQ(fc_string2::tokenize(c.text, nullptr, c.comments, c.quoteMode), n) << "counting only: " << c.text;
  }
}

TEST(Tokenize, OwnSeparatorsReplaceTheDefaults) {
  Tokens tokens;
  EXPECT_EQ(fc_string2::tokenize("a,b c|d", &tokens, 0, 0, "|"), 2);
  EXPECT_EQ(tokens, (Tokens{"a,b c", "d"}));
}

TEST(StringFormat, PrintsShortAndLongTexts) {
  std::string out = "old";
  EXPECT_EQ(fc_string::format(out, "%d-%s", 42, "x"), 4);
  EXPECT_EQ(out, "42-x");

  const std::string long1000(1000, 'q');
  EXPECT_EQ(fc_string::format(out, "%s", long1000.c_str()), 1000);
  EXPECT_EQ(out, long1000);

  // Exactly at the edge of the stack buffer.
  const std::string edge(300, 'e');
  EXPECT_EQ(fc_string::format(out, "%s", edge.c_str()), 300);
  EXPECT_EQ(out, edge);
}

TEST(StringFormat, DecimalPointIgnoresTheProcessLocale) {
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma installed";
  std::string out;
  fc_string::format(out, "%.2f", 1.5);
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(out, "1.50");
}

TEST(CollapseBlankLines, OnePassWithoutOverlap) {
  struct {
    const char* text;
    const char* expected;
    int count;
  } cases[] = {
      {"a\n\n\n\nb", "a\n\nb", 2},
      {"a\n\n\nb", "a\n\nb", 1},
      {"a\nb\n", "a\nb\n", 0},
      {"\n\n", "\n", 1},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(fc_string::collapseBlankLines(text), c.count) << c.text;
    EXPECT_EQ(text, c.expected);
  }
}

TEST(Trim, RemovesAndCounts) {
  std::string s = " \t\r\n x y \v\f";
  EXPECT_EQ(fc_string::trim(s), 8);
  EXPECT_EQ(s, "x y");

  s = "  ab ";
  EXPECT_EQ(fc_string::trimLeft(s), 2);
  EXPECT_EQ(s, "ab ");

  s = "dir\\\\";
  EXPECT_EQ(fc_string::trimRightChar(s, '\\'), 2);
  EXPECT_EQ(s, "dir");

  s = "a\\b\\\\\\";
  EXPECT_EQ(fc_string::trimTrailingBackslashes(s), 3);
  EXPECT_EQ(s, "a\\b");

  s = "   ";
  EXPECT_EQ(fc_string::trim(s), 3);
  EXPECT_EQ(s, "");
}

TEST(LeadingDigits, PrefixOfDigitsOnly) {
  EXPECT_EQ(fc_string::leadingDigits("123abc"), "123");
  EXPECT_EQ(fc_string::leadingDigits("x1"), "");
  EXPECT_EQ(fc_string::leadingDigits("-12"), "");
  EXPECT_EQ(fc_string::leadingDigits("0077"), "0077");
}

TEST(QuoteIfSpaces, QuotesTrimmedTextWithBlanks) {
  EXPECT_EQ(fc_string2::quoteIfSpaces(" /My Dir "), "\"/My Dir\"");
  EXPECT_EQ(fc_string2::quoteIfSpaces("/Dir"), "/Dir");
  EXPECT_EQ(fc_string2::quoteIfSpaces("\t/Dir\t"), "\t/Dir\t");  // a tab is no blank
  EXPECT_EQ(fc_string2::quoteIfSpaces("   "), "");
  EXPECT_EQ(fc_string2::quoteIfSpaces("\"a b\""), "\"a b\"");
  EXPECT_EQ(fc_string2::quoteIfSpaces("\"a b"), "\"a b\"");
}

}  // namespace

/*
 * Checks the string helpers. fc_string2::tokenize is tested on hand-picked cases and then compared
 * with a character-by-character reference over tricky and random texts, for every separator set,
 * comment flag and quote mode. The output list carries over between calls. Every call is repeated
 * with a null list to check the count-only path. The file also tests fc_string::format,
 * collapseBlankLines, the trim family, leadingDigits and fc_string2::quoteIfSpaces.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <random>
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
    // Starting with a stale entry shows that tokenize clears the list before filling it.
    Tokens tokens{"stale"};
    const int n = fc_string2::tokenize(c.text, &tokens, c.comments, c.quoteMode);
    EXPECT_EQ(tokens, c.expected) << "text '" << c.text << "' comments " << c.comments << " quotes " << c.quoteMode;
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.text;
    // A null output list must still return the same token count.
    EXPECT_EQ(fc_string2::tokenize(c.text, nullptr, c.comments, c.quoteMode), n) << "counting only: " << c.text;
  }
}

TEST(Tokenize, OwnSeparatorsReplaceTheDefaults) {
  Tokens tokens;
  // With "|" as the only separator, commas and spaces become ordinary characters, so "a,b c|d"
  // splits into two tokens.
  EXPECT_EQ(fc_string2::tokenize("a,b c|d", &tokens, 0, 0, "|"), 2);
  EXPECT_EQ(tokens, (Tokens{"a,b c", "d"}));
}

// The plain character-by-character tokenizer the fast one must agree with on
// every input: each character is looked up in the separator lists and appended
// on its own.
bool referenceIsOneOf(char ch, const char* set) { return ch != '\0' && std::strchr(set, ch) != nullptr; }

// The reference scans the text once and tracks three states: whether it is inside a token, a
// comment or quotes. It returns the number of tokens opened, and it counts even when no list is
// given.
int referenceTokenize(const std::string& text, Tokens* tokens, int comments, int quoteMode, const char* separators) {
  const char* seps = separators != nullptr ? separators : " ,;()\t";
  if (tokens != nullptr) tokens->clear();
  bool inToken = false;
  bool inComment = false;
  bool inQuotes = false;
  int count = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char ch = text[i];
    // Once a "//" is seen, every character up to the next line feed is skipped. The line feed
    // itself falls through to the break test, so it also ends any open token.
    if (comments != 0) {
      if (!inComment) {
        // Only the first slash is consumed here; the second is skipped on the next pass because
        // inComment is already set.
        if (ch == '/' && i + 1 < n && text[i + 1] == '/') {
          inComment = true;
          continue;
        }
      } else {
        if (ch != '\n') continue;
        inComment = false;
      }
    }
    // Line breaks end a token even inside quotes, and they close the quotes. Listed separators end
    // a token only outside quotes. referenceIsOneOf rejects '\0', so a zero byte never matches
    // through the string terminator and stays an ordinary character.
    if (referenceIsOneOf(ch, "\n\r\v\f") || (!inQuotes && referenceIsOneOf(ch, seps))) {
      inToken = false;
      inQuotes = false;
      continue;
    }
    // A token is opened by its first non-separator character. A lone pair of quotes therefore
    // still yields one token, empty in mode 1.
    if (!inToken) {
      ++count;
      if (tokens != nullptr) tokens->emplace_back();
      inToken = true;
      inQuotes = false;
    }
    // Mode 0 treats a quote as a plain character, mode 1 drops it, and mode 2 keeps it. In every
    // nonzero mode the quote toggles whether separators are active, so "a\"b c\"d" in mode 1 gives
    // "ab cd".
    if (quoteMode != 0 && ch == '"') {
      inQuotes = !inQuotes;
      if (quoteMode == 2 && tokens != nullptr) tokens->back() += ch;
    } else if (tokens != nullptr) {
      tokens->back() += ch;
    }
  }
  return count;
}

// Spells out line breaks, tabs, the zero byte and byte 0xff so that failure messages stay
// readable.
std::string visible(const std::string& text) {
  std::string shown;
  for (const char ch : text) {
    switch (ch) {
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\t': shown += "\\t"; break;
      case '\v': shown += "\\v"; break;
      case '\f': shown += "\\f"; break;
      case '\0': shown += "\\0"; break;
      case '\xff': shown += "\\xff"; break;
      default: shown += ch;
    }
  }
  return shown;
}

// Separator lists that move the tokenizer's special characters around: a quote
// or a slash that is also a separator, a line break listed again, a byte above
// 127, and no separator at all.
const char* const kSeparatorSets[] = {nullptr, "|", "", ",", "\"", "/", "\n;", " \xff", "\t\"/"};

// Compares the tokenizer with the reference for every option combination. The
// output list carries over from the previous call, so stale tokens, longer and
// shorter ones, are always there to be overwritten or dropped.
void expectSameAsReference(const std::string& text, Tokens& carried) {
  // Nine separator sets, two comment settings and three quote modes give 54 comparisons per text.
  for (const char* seps : kSeparatorSets) {
    for (int comments = 0; comments <= 1; ++comments) {
      for (int quoteMode = 0; quoteMode <= 2; ++quoteMode) {
        Tokens expected;
        const int n = referenceTokenize(text, &expected, comments, quoteMode, seps);
        // The list still holds the previous call's tokens, so tokenize must drop or overwrite
        // every one of them.
        const int got = fc_string2::tokenize(text, &carried, comments, quoteMode, seps);
        const std::string where = "text '" + visible(text) + "' separators '" +
                                  (seps != nullptr ? visible(seps) : std::string("default")) + "' comments " +
                                  std::to_string(comments) + " quotes " + std::to_string(quoteMode);
        ASSERT_EQ(got, n) << where;
        ASSERT_EQ(carried, expected) << where;
        ASSERT_EQ(fc_string2::tokenize(text, nullptr, comments, quoteMode, seps), n) << "counting only: " << where;
      }
    }
  }
}

TEST(Tokenize, AgreesWithTheReferenceOnTrickyTexts) {
  // The length is given explicitly so that the embedded zero byte is kept instead of ending the
  // literal.
  const std::string zero("a\0b c", 5);
  const std::string tricky[] = {
      "",
      "a",
      "/",
      "//",
      "///",
      "a/",
      "a//",
      "a//\n",
      "a//b\nc",
      "a// \"x\ny\"z",
      "\"a//b\" c",
      "/\"/\"/",
      "\"",
      "\"\"\"",
      "a\"",
      "\"a",
      "\" a ; b \"",
      "\"a\nb\"c d\"",
      "a\"b\"c\"d e\"f",
      "x\r\ny",
      "\n\r\v\f",
      " ,;()\t",
      "a||b|",
      "a\xff" "b \xff",
      "a\tb\"\t\"c",
      "averyveryverylongtokenthatoutgrowsanysmallbuffer short",
      "ab // cd\n\"ef gh\" // \"ij\nkl",
      "x\"/\"/y",
      zero,
      std::string("\0\0", 2),
  };
  // Seeded with a short token, a long one and an empty one, so the first comparisons already
  // overwrite stale entries of every size.
  Tokens carried{"stale", "averyveryverylongstaletokenthatneedsheapstorage", ""};
  for (const std::string& text : tricky) {
    expectSameAsReference(text, carried);
    // An ASSERT inside the helper returns only from the helper, so the loop stops here after the
    // first fatal mismatch.
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(Tokenize, AgreesWithTheReferenceOnRandomTexts) {
  // Letters, every default separator, every line break, the quote and the
  // comment slash, plus the zero byte and a byte above 127.
  const std::string alphabet = std::string("a ,;()\t\n\r\"/\v\f\xff", 14) + std::string(1, '\0');
  // A fixed seed makes every run produce the same 4000 texts, so any failure can be repeated.
  std::mt19937 random(20261212u);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  Tokens carried;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int len = length(random);
    for (int k = 0; k < len; ++k) text += alphabet[pick(random)];
    // Long runs of letters now and then, so that tokens outgrow small buffers.
    if (round % 7 == 0) text.insert(text.size() / 2, std::string(static_cast<size_t>(round % 40), 'a'));
    expectSameAsReference(text, carried);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(StringFormat, PrintsShortAndLongTexts) {
  std::string out = "old";
  // format replaces the previous contents of out and returns the length of the printed text.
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
  // The current numeric locale is saved so that it can be put back for the tests that follow.
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma installed";
  std::string out;
  fc_string::format(out, "%.2f", 1.5);
  // The locale is restored before the check, so a failing expectation does not leave it switched.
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
    // The returned count is the number of line feeds removed: four become two (2), three become
    // two (1), and "\n\n" becomes "\n" (1).
    EXPECT_EQ(fc_string::collapseBlankLines(text), c.count) << c.text;
    EXPECT_EQ(text, c.expected);
  }
}

TEST(Trim, RemovesAndCounts) {
  std::string s = " \t\r\n x y \v\f";
  // Five characters are removed at the front (space, tab, CR, LF, space) and three at the end
  // (space, VT, FF), giving 8.
  EXPECT_EQ(fc_string::trim(s), 8);
  EXPECT_EQ(s, "x y");

  s = "  ab ";
  EXPECT_EQ(fc_string::trimLeft(s), 2);
  EXPECT_EQ(s, "ab ");

  s = "dir\\\\";
  EXPECT_EQ(fc_string::trimRightChar(s, '\\'), 2);
  EXPECT_EQ(s, "dir");

  s = "a\\b\\\\\\";
  // The literal is a\b followed by three backslashes; only the trailing run is removed, and the
  // inner one stays.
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
  // Only spaces are trimmed. The trimmed text is quoted when a space remains inside it, an
  // all-blank text becomes empty, and a text that opens with a quote gets a closing quote when it
  // lacks one.
  EXPECT_EQ(fc_string2::quoteIfSpaces(" /My Dir "), "\"/My Dir\"");
  EXPECT_EQ(fc_string2::quoteIfSpaces("/Dir"), "/Dir");
  EXPECT_EQ(fc_string2::quoteIfSpaces("\t/Dir\t"), "\t/Dir\t");  // a tab is no blank
  EXPECT_EQ(fc_string2::quoteIfSpaces("   "), "");
  EXPECT_EQ(fc_string2::quoteIfSpaces("\"a b\""), "\"a b\"");
  EXPECT_EQ(fc_string2::quoteIfSpaces("\"a b"), "\"a b\"");
}

}  // namespace

#pragma once
// Text routines on byte strings: printf into a string, trimming, and the
// tokenizer that splits command lines, syntax patterns and data lines.

#include <string>
#include <vector>

namespace fc_string {

// printf into out (replacing its content); returns the length printed, or -1
// when the format can't be measured. Short texts (< 300) use no heap buffer.
int format(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Replaces each non-overlapping "\n\n" by "\n" in one pass; returns the count.
int collapseBlankLines(std::string& text);

// Removes leading white space; returns the number of characters removed.
int trimLeft(std::string& text);

// Removes every trailing occurrence of ch; returns the number removed.
int trimRightChar(std::string& text, char ch);

// Removes every trailing backslash; returns the number removed.
int trimTrailingBackslashes(std::string& text);

// trimLeft, then removes trailing white space; returns the total removed.
int trim(std::string& text);

// The longest prefix of the digits '0'..'9' ("123abc" -> "123", "x1" -> "").
std::string leadingDigits(const std::string& text);

}  // namespace fc_string

namespace fc_string2 {

// Splits text into tokens and returns their number; tokens (when given) is
// replaced by them. comments != 0: "//" starts a comment up to the line feed.
// quoteMode 0: '"' is ordinary; 1: groups and drops the quotes; 2: groups and
// keeps them. separators == nullptr means " ,;()\t"; line breaks always split.
int tokenize(const std::string& text, std::vector<std::string>* tokens, int comments, int quoteMode,
             const char* separators = nullptr);

// A text with a blank comes back trimmed and in double quotes (for printing
// paths); a text without one comes back unchanged.
std::string quoteIfSpaces(const std::string& text);

}  // namespace fc_string2

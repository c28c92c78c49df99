#include "services/string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "services/c_locale.h"
#include "services/out_log.h"

namespace {

bool isWhite(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// strchr also finds the terminating zero; a zero byte in the text is no member.
bool isOneOf(char ch, const char* set) { return ch != '\0' && std::strchr(set, ch) != nullptr; }

}  // namespace

namespace fc_string {

int format(std::string& out, const char* fmt, ...) {
  out.clear();
  fc_c_locale::Scope cLocale;

  va_list args;
  va_start(args, fmt);
  va_list measureArgs;
  va_copy(measureArgs, args);
  const int needed = std::vsnprintf(nullptr, 0, fmt, measureArgs);
  va_end(measureArgs);
  if (needed < 0) {
    va_end(args);
    // The message function formats through here, so report on stderr.
    std::fputs("\nerror fc_string::format.0010 code-blue\n", stderr);
    return -1;
  }

  constexpr int kStackSize = 300;
  char stackBuffer[kStackSize];
  std::unique_ptr<char[]> heapBuffer;
  char* buffer = stackBuffer;
  if (needed >= kStackSize) {
    heapBuffer.reset(new char[static_cast<size_t>(needed) + 1]);
    buffer = heapBuffer.get();
  }
  const int printed = std::vsnprintf(buffer, static_cast<size_t>(needed) + 1, fmt, args);
  va_end(args);
  out.assign(buffer);
  if (printed != needed) {
    std::fputs("\nerror fc_string::format.0011 code-blue\n", stderr);
    throw 0;
  }
  return printed;
}

int collapseBlankLines(std::string& text) {
  int count = 0;
  for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++count;
  if (count == 0) return 0;

  std::string collapsed;
  collapsed.reserve(text.size() - static_cast<size_t>(count));
  size_t from = 0;
  for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", from)) {
    collapsed.append(text, from, at + 1 - from);
    from = at + 2;
  }
  collapsed.append(text, from, std::string::npos);
  text.swap(collapsed);
  return count;
}

int trimLeft(std::string& text) {
  size_t n = 0;
  while (n < text.size() && isWhite(text[n])) ++n;
  text.erase(0, n);
  return static_cast<int>(n);
}

int trimRightChar(std::string& text, char ch) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ch) --end;
  const int removed = static_cast<int>(text.size() - end);
  text.resize(end);
  return removed;
}

int trimTrailingBackslashes(std::string& text) { return trimRightChar(text, '\\'); }

int trim(std::string& text) {
  int removed = trimLeft(text);
  size_t end = text.size();
  while (end > 0 && isWhite(text[end - 1])) --end;
  removed += static_cast<int>(text.size() - end);
  text.resize(end);
  return removed;
}

std::string leadingDigits(const std::string& text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

}  // namespace fc_string

namespace fc_string2 {

int tokenize(const std::string& text, std::vector<std::string>* tokens, int comments, int quoteMode,
             const char* separators) {
  try {
    const char* seps = separators != nullptr ? separators : " ,;()\t";
    if (tokens != nullptr) tokens->clear();
    bool inToken = false;
    bool inComment = false;
    bool inQuotes = false;
    int count = 0;

    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
      const char ch = text[i];
      if (comments != 0) {
        if (!inComment) {
          // Also inside quotes: a comment cuts a quoted token.
          if (ch == '/' && i + 1 < n && text[i + 1] == '/') {
            inComment = true;
            continue;
          }
        } else {
          if (ch != '\n') continue;
          inComment = false;  // the line feed itself still ends the token below
        }
      }
      if (isOneOf(ch, "\n\r\v\f") || (!inQuotes && isOneOf(ch, seps))) {
        inToken = false;
        inQuotes = false;
        continue;
      }
      if (!inToken) {
        ++count;
        if (tokens != nullptr) tokens->emplace_back();
        inToken = true;
        inQuotes = false;
      }
      if (quoteMode != 0 && ch == '"') {
        inQuotes = !inQuotes;
        if (quoteMode == 2 && tokens != nullptr) tokens->back() += ch;
      } else if (tokens != nullptr) {
        tokens->back() += ch;
      }
    }
    return count;
  } catch (...) {
    // These tags carry no "error " word.
    fc_out_log::message(fc_out_log::MK_INTERNAL, "fc_string2.12057093 code-blue", fc_out_log::TO_BOTH);
    fc_out_log::fail();
  }
}

std::string quoteIfSpaces(const std::string& text) {
  try {
    if (text.find(' ') == std::string::npos) return text;
    std::string quoted = text;
    fc_string::trim(quoted);
    if (quoted.empty()) return quoted;
    const bool opens = quoted.front() == '"';
    const bool closes = quoted.back() == '"';
    if (!opens) quoted.insert(quoted.begin(), '"');
    if (!closes) quoted += '"';
    return quoted;
  } catch (...) {
    fc_out_log::message(fc_out_log::MK_INTERNAL, "fc_string2.12051751093 code-blue", fc_out_log::TO_BOTH);
    fc_out_log::fail();
  }
}

}  // namespace fc_string2

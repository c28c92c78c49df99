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

namespace {

// What a byte means to the tokenizer; a byte may carry several bits (a quote
// or a slash can also be a separator). Zero means an ordinary character.
enum : unsigned char { TC_SEPARATOR = 1, TC_BREAK = 2, TC_QUOTE = 4, TC_SLASH = 8 };

struct TokenClasses {
  unsigned char of[256];
};

constexpr TokenClasses makeTokenClasses(const char* separators, bool comments, bool quotes) {
  TokenClasses classes{};
  for (const char* p = separators; *p != '\0'; ++p) classes.of[static_cast<unsigned char>(*p)] |= TC_SEPARATOR;
  for (const char* p = "\n\r\v\f"; *p != '\0'; ++p) classes.of[static_cast<unsigned char>(*p)] |= TC_BREAK;
  if (quotes) classes.of[static_cast<unsigned char>('"')] |= TC_QUOTE;
  if (comments) classes.of[static_cast<unsigned char>('/')] |= TC_SLASH;
  return classes;
}

// The default separators serve nearly every call (all data lines): their
// tables are built at compile time, indexed [comments][quotes].
constexpr TokenClasses kDefaultTokenClasses[2][2] = {
    {makeTokenClasses(" ,;()\t", false, false), makeTokenClasses(" ,;()\t", false, true)},
    {makeTokenClasses(" ,;()\t", true, false), makeTokenClasses(" ,;()\t", true, true)},
};

}  // namespace

int tokenize(const std::string& text, std::vector<std::string>* tokens, int comments, int quoteMode,
             const char* separators) {
  try {
    TokenClasses own;  // filled only for a separator list of the caller's own
    if (separators != nullptr) own = makeTokenClasses(separators, comments != 0, quoteMode != 0);
    const unsigned char* cls =
        separators != nullptr ? own.of : kDefaultTokenClasses[comments != 0][quoteMode != 0].of;

    // The strings already in the list are overwritten in place and the rest
    // dropped at the end, so that a caller tokenizing line after line into the
    // same list keeps their buffers.
    size_t used = 0;
    std::string* current = nullptr;
    bool inToken = false;
    bool inQuotes = false;
    int count = 0;

    const char* data = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
      const unsigned char kind = cls[static_cast<unsigned char>(data[i])];
      if ((kind & TC_SLASH) != 0 && i + 1 < n && data[i + 1] == '/') {
        // Also inside quotes: a comment cuts a quoted token. It runs to the
        // line feed, which ends the token as any line break does.
        const void* feed = std::memchr(data + i + 2, '\n', n - i - 2);
        if (feed == nullptr) break;
        i = static_cast<size_t>(static_cast<const char*>(feed) - data) + 1;
        inToken = false;
        inQuotes = false;
        continue;
      }
      if ((kind & TC_BREAK) != 0 || ((kind & TC_SEPARATOR) != 0 && !inQuotes)) {
        inToken = false;
        inQuotes = false;
        ++i;
        continue;
      }
      if (!inToken) {
        ++count;
        if (tokens != nullptr) {
          if (used < tokens->size()) {
            current = &(*tokens)[used];
            current->clear();
          } else {
            current = &tokens->emplace_back();
          }
          ++used;
        }
        inToken = true;
        inQuotes = false;
      }
      if ((kind & TC_QUOTE) != 0) {
        inQuotes = !inQuotes;
        if (quoteMode == 2 && current != nullptr) *current += '"';
        ++i;
        continue;
      }
      // data[i] goes into the token, and so does the run of characters after
      // it up to the next one that means something here (inside quotes a
      // separator means nothing).
      const unsigned char stops = inQuotes ? static_cast<unsigned char>(~TC_SEPARATOR) : 0xFF;
      size_t end = i + 1;
      while (end < n && (cls[static_cast<unsigned char>(data[end])] & stops) == 0) ++end;
      if (current != nullptr) current->append(data + i, end - i);
      i = end;
    }
    if (tokens != nullptr) tokens->resize(used);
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

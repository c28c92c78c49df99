/*
 * Tests the console's keyboard input. KeyScanner is fed one byte at a time and told when each read
 * ends, so it can separate typed text from key sequences and from a lone Escape key.
 * withoutKeySequences strips both kinds from a finished line. LineEditor applies the erase,
 * word-erase, kill and end-of-input keys and builds the echo a terminal would show.
 * readTerminalLine is run with a pseudo-terminal in place of stdin.
 */
#include "console/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pseudo_terminal.h"

namespace {

using pseudo_terminal::PseudoTerminal;
using pseudo_terminal::StdinReplacement;

// Bytes arrive in batches, as the reads of a key poll return them; a key
// sequence comes in one piece, so an Escape that ends a batch is the key.
TEST(KeyScanner, TellsTextFromKeySequencesAndTheEscapeKey) {
  // Each case lists the reads in arrival order, the text expected to pass through, and whether an
  // Escape key is expected to be seen.
  const struct {
    const char* what;
    std::vector<std::string> batches;
    std::string text;
    bool escapeKey;
  } cases[] = {
      {"text", {"dir\n"}, "dir\n", false},
      {"Escape last", {"di\x1b"}, "di", true},
      {"Escape, then typing", {"\x1bpeak"}, "peak", true},
      {"two Escapes", {"\x1b\x1b"}, "", true},
      {"arrows, a function key, ctrl+arrow", {"a\x1b[Ab\x1bOPc\x1b[1;5Cd"}, "abcd", false},
      {"a sequence split between reads", {"a\x1b[1;", "5Cb"}, "ab", false},
      {"a sequence broken by a line feed", {"\x1b[1\nx"}, "\nx", false},
      {"an Escape alone in its read, '[' in the next", {"\x1b", "[A"}, "[A", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    console::KeyScanner scanner;
    std::string text;
    bool escapeKey = false;
    for (const std::string& batch : c.batches) {
      for (const char byte : batch) {
        // Bytes are fed one by one; a byte is kept as text only when the scanner marks it as text.
        const auto scanned = scanner.feed(static_cast<unsigned char>(byte));
        escapeKey = escapeKey || scanned.escapeKey;
        if (scanned.text) text += byte;
      }
      // endOfBatch settles an Escape still pending when a read ends; in "di\x1b" it is what
      // reports the key.
      escapeKey = scanner.endOfBatch() || escapeKey;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(escapeKey, c.escapeKey);
  }
}

TEST(KeyScanner, LinesLoseTheirEscapeKeysAndKeySequences) {
  // A leading Escape, an arrow sequence in the middle and a trailing Escape are all removed,
  // leaving the typed characters.
  EXPECT_EQ(console::withoutKeySequences("\x1bpeak_angle"), "peak_angle");
  EXPECT_EQ(console::withoutKeySequences("peak_angl\x1b[De\x1b"), "peak_angle");
  EXPECT_EQ(console::withoutKeySequences("h=0.5"), "h=0.5");
}

TEST(LineEditor, EditsAndEchoesAsTheTerminalWould) {
  // A terminal erases one visible character by backspace, space, backspace.
  const std::string erased = "\b \b";
  const struct {
    const char* what;
    std::string typed;
    console::LineEditor::Step step;
    std::string line, echo;
  } cases[] = {
      {"a line", "dir\n", console::LineEditor::Step::line, "dir", "dir\n"},
      {"carriage return", "dir\r", console::LineEditor::Step::line, "dir", "dir\n"},
      {"erase", "dirx\x7f\n", console::LineEditor::Step::line, "dir", "dirx" + erased + "\n"},
      {"erase on an empty line", "\x7f" "ab\n", console::LineEditor::Step::line, "ab", "ab\n"},
      {"erase a UTF-8 character", "\xc3\xa9\x7f" "e\n", console::LineEditor::Step::line, "e",
       "\xc3\xa9" + erased + "e\n"},
      {"word erase", "h=1 junk\x17\n", console::LineEditor::Step::line, "h=1 ",
       "h=1 junk" + erased + erased + erased + erased + "\n"},
      {"kill", "ab\x15q\n", console::LineEditor::Step::line, "q", "ab" + erased + erased + "q\n"},
      {"key sequences", "pe\x1b[Dak\x1bOA\x1b\n", console::LineEditor::Step::line, "peak", "peak\n"},
      {"end of input on a line", "a\x04" "b\n", console::LineEditor::Step::line, "ab", "ab\n"},
      {"end of input", "\x04", console::LineEditor::Step::endOfInput, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    console::LineEditor editor{console::EditKeys{}};
    std::string echo;
    auto step = console::LineEditor::Step::more;
    std::size_t used = 0;
    // Feeding stops at the first step that is not more; used must then equal the input length, so
    // the line ends exactly at its last byte.
    while (step == console::LineEditor::Step::more && used < c.typed.size())
      step = editor.feed(static_cast<unsigned char>(c.typed[used++]), echo);
    EXPECT_EQ(used, c.typed.size());
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(editor.line(), c.line);
    EXPECT_EQ(echo, c.echo);
  }
}

// At the idle prompt the terminal edits the line itself; an Escape pressed
// there, or an arrow key, would otherwise reach the command.
TEST(TerminalLine, EscapeKeysAtTheIdlePromptDoNotReachTheLine) {
  // The test is skipped rather than failed where no pseudo-terminal can be opened.
  PseudoTerminal terminal;
  if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
  StdinReplacement input(terminal.slave);
  ASSERT_TRUE(terminal.type("\x1bpeak_angl\x1b[De\n"));
  std::string line;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(console::readTerminalLine(line));
  // Nothing is printed, because at the idle prompt the terminal itself echoes what is typed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the terminal echoed it
  EXPECT_EQ(line, "peak_angle");
}

}  // namespace

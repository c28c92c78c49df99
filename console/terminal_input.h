#pragma once
// Keys typed on a terminal: the Escape key told from the key sequences that
// also begin with it (arrows send ESC [ A), the keys typed during a run kept
// for the next command line, and the reading of a command line from a
// terminal.

#include <string>
#include <string_view>

namespace console {

// Reads typed bytes one by one and tells text from key sequences and from
// the Escape key alone. An Escape followed by '[' starts a control sequence
// (parameter bytes, then one final byte from '@' to '~': arrows, Home, F5
// ...), followed by 'O' a sequence of one more byte (F1 to F4, the arrows
// in application mode); both are dropped whole. An Escape followed by any
// other byte is the Escape key alone, and that byte counts on its own. A
// byte that cannot continue a sequence ends it and counts on its own.
class KeyScanner {
 public:
  struct Result {
    bool text = false;       // this byte is typed text
    bool escapeKey = false;  // an Escape held back before this byte was the key alone
  };
  Result feed(unsigned char byte);
  // No further byte follows now: an Escape still held back is the key
  // alone, since a key sequence arrives in one piece. Returns true then.
  bool endOfBatch();

 private:
  enum class State { text, escape, controlSequence, twoByteSequence };
  State state_ = State::text;
};

// A line read with the terminal's own line editing, without the Escape
// keys and key sequences that the editing left in it.
std::string withoutKeySequences(std::string_view line);

// The terminal's editing keys; 0 disables one.
struct EditKeys {
  unsigned char erase = 0x7f, kill = 0x15, wordErase = 0x17, endOfInput = 0x04;
};

// Builds one line from typed bytes as the terminal's line editing would,
// while the terminal itself neither edits nor echoes: text is appended and
// echoed, the erase key removes the last character (a whole UTF-8
// sequence), the kill key the line, the word-erase key the last word; a line
// feed or carriage return ends the line, the end-of-input key on an empty
// line ends the input. Key sequences are dropped.
class LineEditor {
 public:
  enum class Step { more, line, endOfInput };
  explicit LineEditor(EditKeys keys) : keys_(keys) {}
  // Takes one byte and appends what the terminal should show to *echo.
  Step feed(unsigned char byte, std::string& echo);
  const std::string& line() const { return line_; }

 private:
  bool eraseCharacter(std::string& echo);
  EditKeys keys_;
  KeyScanner scanner_;
  std::string line_;
};

// Takes bytes read from the terminal during a run: their text is kept for
// the next command line, their key sequences dropped. Returns true when
// they hold the Escape key alone.
bool keepTypedKeys(std::string_view bytes);

// Reads the bytes waiting on standard input without blocking.
std::string readWaitingKeys();

// Sets standard input, a terminal, to hand over each key at once without
// echo; false when it can't. The mode it had comes back at exit at the
// latest.
bool setKeyMode();
// Brings back the mode the terminal had before setKeyMode(), after keeping
// (as keepTypedKeys does) the keys that arrived since the last read: the
// terminal did not echo them, and they belong to the next line.
void leaveKeyMode();

// Reads one command line from the terminal on standard input; false at the
// end of input. With no keys kept from a run, the terminal's own line
// editing reads it; else the kept keys are shown as if typed now and the
// line goes on from them under LineEditor. The Escape key and key sequences
// never reach the line.
bool readTerminalLine(std::string& line);

}  // namespace console

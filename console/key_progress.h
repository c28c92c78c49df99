#pragma once
// The interrupt-key and progress-line callbacks of a meshing run.

namespace console {

// Interrupt-key callback: 1 when the Escape key alone is waiting on a
// terminal stdin, else 0. Never blocks. Other keys are read and kept as the
// start of the next command line; key sequences (arrows, function keys) are
// dropped and do not interrupt. With stdin not a terminal (a pipe or a file)
// it reads nothing and answers 0, so piped commands stay.
// Inside a KeyPollScope the terminal is asked at most every 10 ms (the first
// call of the scope asks); the calls in between answer 0.
int callerGetKey();

// Progress callback: rewrites one console line with the percentage, the stage
// and a 50-cell bar; a negative value blanks the line. Always 1.
int callerSetProgress(int stageCode, int value, bool force);

// Ends the progress line when a bar stands on it: a run that stops before
// its end (a refusal, the element budget, the Escape key) leaves the bar
// where it stopped, and what is printed next must start on a line of its
// own. Nothing when no bar is drawn.
void endProgressLine();

// Spans one library call. The terminal mode that key polling needs
// (non-canonical, no echo) is set by the first poll inside the scope and
// restored when the scope ends, so typing between runs behaves as usual;
// keys typed after the last poll are kept as well. The outermost scope ends
// the progress line (endProgressLine).
class KeyPollScope {
 public:
  KeyPollScope();
  ~KeyPollScope();
  KeyPollScope(const KeyPollScope&) = delete;
  KeyPollScope& operator=(const KeyPollScope&) = delete;
};

}  // namespace console

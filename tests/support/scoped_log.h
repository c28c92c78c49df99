#pragma once
// A test's own log: points the configuration key "logfile" (both layers) at a
// file in a fresh temporary folder, turns the console capture on, and puts
// back the previous log path, capture and exec mode when it goes out of scope.

#include <string>
#include <vector>

class ScopedLog {
 public:
  ScopedLog();
  ~ScopedLog();
  ScopedLog(const ScopedLog&) = delete;
  ScopedLog& operator=(const ScopedLog&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& path() const { return path_; }

  // The log file's lines (without line breaks); empty when it does not exist.
  std::vector<std::string> lines() const;
  // True when a line of the log file holds the text.
  bool contains(const std::string& text) const;
  // The captured console lines, in order.
  std::vector<std::string> captured() const;
  // Empties the log file and the capture.
  void clear();

 private:
  std::string folder_;
  std::string path_;
  std::string savedLog_[2];
  bool savedCaptureOn_;
  int savedExecMode_;
  bool savedHeaderWritten_;
};

#pragma once
// The instance lock: every loaded library takes a small instance number, held
// by a lock file in the library's folder for as long as the library is loaded,
// so that processes sharing one folder write separate logs and dumps. The
// file is locked exclusively (flock), so two processes never share a number;
// it also carries the latest progress line of a meshing run.

#include <string>

class cca_mutex_instance {
 public:
  // Longest progress line kept in the lock file; shorter lines are padded.
  static constexpr unsigned PROGRESS_LINE_LENGTH = 60;
  // The last number that may be taken.
  static constexpr int MAX_NUMBER = 9998;

  cca_mutex_instance() = default;
  // Releases the lock: the file is removed and closed.
  ~cca_mutex_instance();
  cca_mutex_instance(const cca_mutex_instance&) = delete;
  cca_mutex_instance& operator=(const cca_mutex_instance&) = delete;

  // Takes a number in folder and returns it, 0 when none can be had. The
  // first candidate is the highest lock file number among 1..100 plus one (1
  // when there is none); from there upwards the first file that can be
  // opened and locked is taken. Once a number is held it is returned as is.
  int acquire(const std::string& folder);

  // Removes and closes the lock file; the number returns to 0.
  void release();

  int number() const { return number_; }
  // The held lock file, empty when none.
  const std::string& path() const { return path_; }
  bool isHeld() const { return fd_ >= 0; }

  // Writes line over the start of the held lock file, padded with blanks or
  // cut to PROGRESS_LINE_LENGTH; false when no file is held or writing failed.
  bool writeProgressLine(const std::string& line);

  // "<folder>/zentrav_instance_id_[0007]" for n = 7.
  static std::string lockFileName(const std::string& folder, int n);

 private:
  // Opens and locks the lock file of n; true when it is now held.
  bool tryTake(const std::string& folder, int n);

  int number_ = 0;    // 0 until a number is taken
  std::string path_;  // the held lock file
  int fd_ = -1;       // open and flock'ed while the number is held
};

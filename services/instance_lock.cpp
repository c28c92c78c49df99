#include "services/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/daf.h"
#include "services/file.h"
#include "services/out_log.h"

cca_mutex_instance::~cca_mutex_instance() { release(); }

std::string cca_mutex_instance::lockFileName(const std::string& folder, int n) {
  return fc_file::withSeparator(folder) + "zentrav_instance_id_[" +
         fc_daf::formatUInt(static_cast<unsigned>(n), 1, 4) + "]";
}

int cca_mutex_instance::acquire(const std::string& folder) {
  try {
    if (number_ != 0) return number_;
    // Only the first hundred numbers are scanned; a folder that holds lock
    // file 100 continues above it through the loop below.
    int first = 1;
    for (int n = 100; n >= 1; --n) {
      if (fc_file::isFileWithMode(lockFileName(folder, n), fc_file::MODE_EXISTS) != 0) {
        first = n + 1;
        break;
      }
    }
    for (int k = first; k <= MAX_NUMBER; ++k) {
      if (tryTake(folder, k)) return k;
    }
    number_ = 0;
    return 0;
  } catch (...) {
    fc_out_log::rethrowTagged("cca_mutex_instance.11112512");
  }
}

bool cca_mutex_instance::tryTake(const std::string& folder, int n) {
  const std::string name = lockFileName(folder, n);
  // The holder of the file may remove it between our open and our lock; the
  // lock is then on a file that no longer has the name, so open it again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // A file locked by another process (or by another open of this one)
    // belongs to a running instance: its number is not free.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::stat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      // Only the holder empties the file: a stale progress line goes.
      if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
      }
      fd_ = fd;
      path_ = name;
      number_ = n;
      return true;
    }
    ::close(fd);
  }
  return false;
}

void cca_mutex_instance::release() {
  try {
    if (fd_ >= 0) {
      // Remove the name while the lock is still held, so that no other
      // process can lock the file in between and then lose it to the removal.
      fc_file::removeFile(path_);
      ::close(fd_);
      fd_ = -1;
    }
    path_.clear();
    number_ = 0;
  } catch (...) {
    fc_out_log::errorTag("cca_mutex_instance.111312512");
  }
}

bool cca_mutex_instance::writeProgressLine(const std::string& line) {
  if (fd_ < 0) return false;
  std::string text = line;
  text.resize(PROGRESS_LINE_LENGTH, ' ');
  return ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

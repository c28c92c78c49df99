/*
 * Handles paths and queries the file system through POSIX calls, and opens streams with a guard.
 * splitPath is the one lexical splitter behind dirName, fileName, baseName, extension and
 * pathWithoutExt. fullPath makes a path absolute without touching the disk, while sameFile and
 * canonicalPath ask stat and realpath. A WriteGuard stores the device and inode of one file in the
 * shared guarded state and puts back the previous one when it is destroyed, so guards nest.
 * openOut refuses any path whose stat matches that file, and checkWritable and shrinkFile build on
 * these.
 */
#include "services/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "services/out_log.h"

namespace {

// st is filled only when this returns true, so callers must not read it after a false result.
bool statPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// The file that the newest WriteGuard keeps from being written.
struct GuardedFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // set tells "no guard" apart from a file whose device and inode are both 0; openOut tests it
  // first.
  bool set = false;
};
// Shared by every caller without a lock. Guards must be destroyed in the reverse order of their
// creation, or an inner guard's restore overwrites an outer one.
constinit GuardedFile guarded;

// The path with its folder resolved (links, ".", ".."), the name kept as it
// stands; the lexical absolute form when the folder can't be resolved.
std::string canonicalPath(const std::string& path) {
  std::string folder = fc_file::dirName(path);
  // A bare name has an empty folder, so the current directory is resolved instead.
  if (folder.empty()) folder = ".";
  std::string resolved;
  // With nullptr, realpath allocates the result, which is freed right after it is copied.
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
    const std::string name = fc_file::fileName(path);
    // realpath of the root gives "/", which must not turn into "//name".
    if (resolved.back() != '/') resolved += '/';
    return resolved + name;
  }
  fc_file::fullPath(path, resolved);
  return resolved;
}

// A path of slashes only names the root.
bool isRootOnly(const std::string& path) {
  // Example: "///" gives true; "" gives false, since an empty path is no path; "/a" gives false.
  return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

}  // namespace

namespace fc_file {

// Splits by text alone, at the last '/' and then at the last '.' of the name, and fills each
// non-null pointer. Example: "/d/a.tar.gz" gives folder "/d", name "a.tar.gz", ext "gz", base
// "a.tar" and withoutExt "/d/a.tar". For ".bashrc" the ext is "bashrc" and the base is "".
void splitPath(const std::string& path, std::string* withoutExt, std::string* folder, std::string* name,
               std::string* base, std::string* ext) {
  try {
    const size_t slash = path.rfind('/');
    const std::string nameText = slash == std::string::npos ? path : path.substr(slash + 1);

    if (folder != nullptr) {
      // Here the folder still has its trailing slash. "a.txt" gives "" and "/a" gives "/"; both
      // are shorter than 2 and stay as they are.
      std::string f = path.substr(0, path.size() - nameText.size());
      if (f.size() >= 2) {
        // "/a/" -> "/a"; a folder of slashes only keeps one: it is the root.
        size_t end = f.find_last_not_of('/');
        f.resize(end == std::string::npos ? 1 : end + 1);
      }
      *folder = f;
    }
    if (name != nullptr) *name = nameText;

    const size_t dot = nameText.rfind('.');
    const std::string extText = dot == std::string::npos ? std::string() : nameText.substr(dot + 1);
    if (ext != nullptr) *ext = extText;
    // The cut is one more than the extension, to take its dot. A trailing dot ("a.") gives an
    // empty extension and cuts nothing, so the base stays "a.".
    const size_t cut = extText.empty() ? 0 : extText.size() + 1;
    if (base != nullptr) *base = nameText.substr(0, nameText.size() - cut);
    if (withoutExt != nullptr) *withoutExt = path.substr(0, path.size() - cut);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.1121111");
  }
}

std::string pathWithoutExt(const std::string& path) {
  try {
    std::string part;
    splitPath(path, &part, nullptr, nullptr, nullptr, nullptr);
    return part;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.112111111");
  }
}

std::string dirName(const std::string& path) {
  try {
    std::string part;
    splitPath(path, nullptr, &part, nullptr, nullptr, nullptr);
    return part;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11211111");
  }
}

std::string fileName(const std::string& path) {
  try {
    std::string part;
    splitPath(path, nullptr, nullptr, &part, nullptr, nullptr);
    return part;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11211111");
  }
}

std::string baseName(const std::string& path) {
  try {
    std::string part;
    splitPath(path, nullptr, nullptr, nullptr, &part, nullptr);
    return part;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11211111");
  }
}

std::string extension(const std::string& path) {
  try {
    std::string part;
    splitPath(path, nullptr, nullptr, nullptr, nullptr, &part);
    return part;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.112111111");
  }
}

std::string parentDir(const std::string& path) {
  try {
    // The root is its own parent.
    if (isRootOnly(path)) return "/";
    // Trailing slashes are dropped first, so "/a/b/" gives "/a" and not "/a/b". For an empty path,
    // npos + 1 wraps to 0 and the parent is "".
    std::string trimmed = path;
    trimmed.resize(path.find_last_not_of('/') + 1);
    return dirName(trimmed);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.112111111");
  }
}

// Always appends a slash, even when folder already ends in '/'.
std::string withSeparator(const std::string& folder) { return folder + '/'; }

// Returns false only when a relative path meets an unreadable current directory; out then holds
// the path unchanged.
bool fullPath(const std::string& path, std::string& out) {
  try {
    std::string joined;
    if (!path.empty() && path[0] == '/') {
      joined = path;
    } else {
      joined = currentDir();
      if (joined.empty()) {
        out = path;
        return false;
      }
      joined += '/';
      joined += path;
    }

    // Fold "." and ".." and repeated '/' without touching the file system,
    // so that a file that does not exist yet has a full path as well.
    std::vector<std::string> parts;
    size_t from = 0;
    // The <= lets the text after the last '/' be read. A trailing '/' gives one empty part, which
    // is skipped.
    while (from <= joined.size()) {
      size_t to = joined.find('/', from);
      if (to == std::string::npos) to = joined.size();
      const std::string part = joined.substr(from, to - from);
      // A ".." at the root is dropped, so "/../a" folds to "/a".
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      from = to + 1;
    }
    std::string folded;
    for (const std::string& part : parts) {
      folded += '/';
      folded += part;
    }
    // If everything folds away, the root is left. A trailing slash of the input is kept: "/a/./b/"
    // gives "/a/b/".
    if (folded.empty()) folded.push_back('/');
    else if (joined.back() == '/') folded += '/';
    out = folded;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11237111");
  }
}

bool fileSize(const std::string& path, std::uint64_t& size) {
  try {
    // size is zeroed first, so it reads 0 whenever false is returned.
    size = 0;
    struct stat st;
    if (!statPath(path, st)) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11112");
  }
}

// Gives 0 when stat fails or the path is not a regular file, 1 when every bit of mode is set in
// st_mode, and -1 for a regular file that lacks some bit. A mode of 0 gives 1 for any regular
// file.
int isFileWithMode(const std::string& path, int mode) {
  try {
    struct stat st;
    if (!statPath(path, st) || !S_ISREG(st.st_mode)) return 0;
    const auto bits = static_cast<mode_t>(mode);
    return (st.st_mode & bits) == bits ? 1 : -1;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.34577711545");
  }
}

bool isDir(const std::string& path) {
  try {
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.34577711545");
  }
}

bool makeDir(const std::string& path) {
  try {
    // A folder that already exists counts as success. mkdir makes one level only, so it fails when
    // the parent is missing.
    if (isDir(path)) return true;
    return ::mkdir(path.c_str(), 0777) == 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.34577711545");
  }
}

bool removeDir(const std::string& path) {
  try {
    return ::rmdir(path.c_str()) == 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.34577711545");
  }
}

bool removeFile(const std::string& path) {
  try {
    return ::unlink(path.c_str()) == 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.3457717111545");
  }
}

std::string currentDir() {
  try {
    // getcwd fails with ERANGE while the buffer is too short. The buffer doubles from 256 bytes;
    // after a try with more than 1 MiB, or on any other error, the result is an empty string.
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
      buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.34577171111545");
  }
}

bool changeDir(int change, const std::string& path) {
  try {
    // A change of 0 only checks that path is a folder and leaves the working directory alone.
    if (change == 0) return isDir(path);
    return ::chdir(path.c_str()) == 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.34577171111545");
  }
}

bool openIn(std::ifstream& stream, const std::string& path, std::ios_base::openmode mode) {
  try {
    // Linux opens a folder for reading as if it were a file that reads nothing.
    if (isDir(path)) {
      // Setting failbit makes the stream report failure, the same as a failed open.
      stream.setstate(std::ios_base::failbit);
      return false;
    }
    stream.open(path, mode | std::ios_base::in);
    return stream.good();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11103321");
  }
}

// Saves the current guard in the members, then guards the file now at path. If the path does not
// exist, no file is guarded while this guard lives.
WriteGuard::WriteGuard(const std::string& path)
    : previousDevice_(guarded.device), previousInode_(guarded.inode), previousSet_(guarded.set) {
  struct stat st;
  guarded = statPath(path, st) ? GuardedFile{static_cast<std::uint64_t>(st.st_dev),
                                             static_cast<std::uint64_t>(st.st_ino), true}
                               : GuardedFile{};
}

WriteGuard::~WriteGuard() { guarded = GuardedFile{previousDevice_, previousInode_, previousSet_}; }

bool sameFile(const std::string& a, const std::string& b) {
  try {
    struct stat sa;
    struct stat sb;
    const bool hasA = statPath(a, sa);
    const bool hasB = statPath(b, sb);
    // Device and inode identify a file through links and through different spellings of its path.
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // One exists and the other does not: writing the missing one makes a
    // new file, whatever its path looks like.
    if (hasA != hasB) return false;
    // Neither exists: the spellings are compared with their folders resolved, so "./x" and "x"
    // match.
    return canonicalPath(a) == canonicalPath(b);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11237112");
  }
}

bool openOut(int create, std::ofstream& stream, const std::string& path, std::ios_base::openmode mode) {
  try {
    struct stat st;
    // The input file is refused by identity and not by name, so a link or any other path to it is
    // caught too.
    if (guarded.set && statPath(path, st) && static_cast<std::uint64_t>(st.st_dev) == guarded.device &&
        static_cast<std::uint64_t>(st.st_ino) == guarded.inode) {
      fc_out_log::message(fc_out_log::MK_WARNING, "file " + path + " is the input file, it is not overwritten",
                          fc_out_log::TO_BOTH);
      stream.setstate(std::ios_base::failbit);
      return false;
    }
    // Only the last missing folder level is made, and a failure is not reported here: stream.open
    // then fails.
    if (create != 0) {
      const std::string folder = dirName(path);
      if (!folder.empty() && !isDir(folder)) makeDir(folder);
    }
    stream.open(path, mode | std::ios_base::out);
    return stream.good();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11103325");
  }
}

bool checkReadable(const std::string& path, std::string* fullOut, int report) {
  try {
    if (fullOut != nullptr) fullOut->clear();
    // The owner's mode bit says nothing about who runs us: ask for the real right.
    if (isFileWithMode(path, MODE_READ) != 0 && ::access(path.c_str(), R_OK) == 0) {
      // fullPath fills *fullOut only when the file passed both checks.
      if (fullOut != nullptr) fullPath(path, *fullOut);
      return true;
    }
    if (report != 0)
      fc_out_log::message(fc_out_log::MK_WARNING, "file " + path + " can't be found or opened for reading",
                          fc_out_log::TO_BOTH);
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11312111");
  }
}

bool checkWritable(int create, const std::string& path, std::string* fullOut, int report) {
  try {
    if (fullOut != nullptr) fullOut->clear();
    bool writable = false;
    std::string full;
    if (isFileWithMode(path, MODE_WRITE) != 0) {
      // An existing file: never probe it (the probe would empty it), and
      // answer from the real permission, not from its mere existence.
      writable = ::access(path.c_str(), W_OK) == 0;
      if (writable) fullPath(path, full);
    } else {
      // Something other than a regular file may stand at the path (a device
      // such as /dev/null, a dangling link): the probe may open it, but only
      // what the probe itself created is removed again.
      struct stat before;
      // lstat does not follow links, so a dangling link counts as existing and is not removed
      // after the probe.
      const bool existed = ::lstat(path.c_str(), &before) == 0;
      bool folderMade = false;
      const std::string folder = dirName(path);
      if (create != 0 && !folder.empty() && !isDir(folder)) folderMade = makeDir(folder);
      {
        // The probe is closed when this block ends, before removeFile runs.
        std::ofstream probe(path, std::ios_base::out);
        writable = probe.is_open();
      }
      if (writable) {
        fullPath(path, full);
        if (!existed) removeFile(path);
      }
      // rmdir removes only an empty folder, so a folder made here is removed only if nothing else
      // was put in it.
      if (folderMade) removeDir(folder);
    }
    if (writable) {
      if (fullOut != nullptr) *fullOut = full;
      return true;
    }
    if (report != 0)
      fc_out_log::message(fc_out_log::MK_WARNING, "file " + path + " can't be found or opened for writing",
                          fc_out_log::TO_BOTH);
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11312111");
  }
}

// When the file is larger than limit, keeps about its last keep bytes, starting at the start of a
// line. Returns false when the file is small enough, can't be read or written, or needs no cut.
bool shrinkFile(const std::string& path, std::uint64_t limit, std::uint64_t keep) {
  try {
    std::uint64_t size = 0;
    if (isFileWithMode(path, MODE_EXISTS) != 1 || !fileSize(path, size) || size <= limit) return false;

    std::ifstream in;
    if (!openIn(in, path, std::ios_base::in | std::ios_base::binary)) {
      fc_out_log::errorTag("fc_file.111155");
      return false;
    }
    // The nothrow new lets an allocation failure return false with a tag instead of throwing.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) {
      fc_out_log::errorTag("fc_file.111165");
      return false;
    }
    in.read(buffer.get(), static_cast<std::streamsize>(size));
    // n is the number of bytes actually read; it can be smaller than size if the file changed
    // after stat.
    const auto n = static_cast<std::uint64_t>(in.gcount());
    in.close();

    // Signed double arithmetic: a keep beyond the size means nothing to cut.
    const double cut = static_cast<double>(n) * (static_cast<double>(size) - static_cast<double>(keep)) /
                       static_cast<double>(size);
    // This also stops when keep is at least the size, and it keeps q at 1 or more, so buffer[q -
    // 1] below stays in range.
    if (!(cut > 1.0)) return false;
    // Example: with size = n = 1000 and keep 300, cut is 700; if byte 700 is inside a line, q
    // moves to the first byte after the next newline. If no line starts after cut, q reaches n and
    // the file is left empty.
    std::uint64_t q = static_cast<std::uint64_t>(cut);
    while (q < n && !(buffer[q] != '\n' && buffer[q - 1] == '\n')) ++q;

    std::ofstream out;
    // openOut applies the write guard, so the guarded input file is never truncated here.
    if (!openOut(1, out, path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary)) {
      fc_out_log::errorTag("fc_file.111157");
      return false;
    }
    out.write(buffer.get() + q, static_cast<std::streamsize>(n - q));
    out.close();
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_file.11111");
  }
}

}  // namespace fc_file

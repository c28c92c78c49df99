#pragma once
// Files and paths: splitting a path ('/' separates its parts), the absolute
// form of a path, probes for reading and writing, stream opening, small folder
// operations, and cutting a text file back to its tail (the log file).

#include <cstdint>
#include <fstream>
#include <string>

namespace fc_file {

// Mode bits of isFileWithMode: the owner's write and read bits of stat.
enum FileMode : int { MODE_EXISTS = 0, MODE_WRITE = 0200, MODE_READ = 0400 };

// Fills the parts that are given: "/work/model.final.stl" -> path without
// extension "/work/model.final", folder "/work", name "model.final.stl",
// base name "model.final", extension "stl".
void splitPath(const std::string& path, std::string* withoutExt, std::string* folder, std::string* name,
               std::string* base, std::string* ext);

std::string pathWithoutExt(const std::string& path);
std::string dirName(const std::string& path);
std::string fileName(const std::string& path);
std::string baseName(const std::string& path);
std::string extension(const std::string& path);

// The folder above a path, trailing '/' ignored ("/a/b/" -> "/a", "a" -> "").
std::string parentDir(const std::string& path);

// The folder with one '/' appended, for joining it with a file name.
std::string withSeparator(const std::string& folder);

// The absolute form: the working directory prepended to a relative path, then
// ".", ".." and repeated '/' folded lexically (the file need not exist).
// On failure out is the path unchanged and the answer false.
bool fullPath(const std::string& path, std::string& out);

// Size in bytes; false for a missing file.
bool fileSize(const std::string& path, std::uint64_t& size);

// 0: missing or not a regular file; 1: regular file with all the mode bits
// (always for MODE_EXISTS); -1: regular file without them.
int isFileWithMode(const std::string& path, int mode);

bool isDir(const std::string& path);
// True when the folder exists already or was created (one level only).
bool makeDir(const std::string& path);
bool removeDir(const std::string& path);
bool removeFile(const std::string& path);

// The working directory; empty when it can't be read.
std::string currentDir();
// change == 0: only tells whether path is a folder; 1: makes it the working directory.
bool changeDir(int change, const std::string& path);

// Opens for reading (mode | in); answers whether the stream is good.
bool openIn(std::ifstream& stream, const std::string& path, std::ios_base::openmode mode = std::ios_base::in);

// Opens for writing (mode | out; app appends, otherwise the file is emptied);
// with create != 0 a missing folder of the path is made first (one level).
// Refused, with a warning, while the path names a file that a WriteGuard
// keeps.
bool openOut(int create, std::ofstream& stream, const std::string& path,
             std::ios_base::openmode mode = std::ios_base::out);

// Whether two paths name the same file, however they spell it: when both
// exist, the same device and inode (symbolic links followed, so hard links
// and links to it count too); otherwise the same canonical folder (links
// resolved) and name.
//   sameFile("/d/in/c.stl", "/d/in/./c.stl") -> true
bool sameFile(const std::string& a, const std::string& b);

// While it lives, openOut refuses to open the file that path names (by
// device and inode, whatever path later spells it): a command keeps its input
// from being overwritten by anything it writes, its result, trace files and
// their companions alike. A path that names no file guards nothing. Guards
// nest; the newest one is in force until it ends.
class WriteGuard {
 public:
  explicit WriteGuard(const std::string& path);
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  // The guard in force before this one.
  std::uint64_t previousDevice_;
  std::uint64_t previousInode_;
  bool previousSet_;
};

// Whether an existing regular file may be read; fills fullOut when given.
// report != 0: a refusal is reported as a warning.
bool checkReadable(const std::string& path, std::string* fullOut, int report);

// Whether the path may be written: an existing file by its permission, a new
// one by creating and removing it (and its folder when create != 0 made it).
bool checkWritable(int create, const std::string& path, std::string* fullOut, int report);

// When the file is larger than limit, keeps about its last keep bytes,
// starting at a line start; true when the file was cut.
bool shrinkFile(const std::string& path, std::uint64_t limit, std::uint64_t keep);

}  // namespace fc_file

/*
 * Tests the fc_file path and file helpers. It starts with pure string work: splitting a path into
 * parts and folding "." and ".." without touching the disk. It then uses a fixture that makes a
 * fresh mkdtemp folder for each test, and probes size, access modes, folders, streams, file
 * identity, the write guard, writability checks and tail-keeping shrinking below that folder.
 * TearDown deletes the whole tree afterwards. Checks that rely on permission bits are reported but
 * not asserted when the effective user is root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "services/file.h"
#include "support/scoped_log.h"

namespace fs = std::filesystem;

namespace {

// One table row: the input path and the five parts expected from splitPath, in the order of its
// out-parameters. Plain C strings keep the table a simple aggregate array.
struct SplitCase {
  const char* path;
  const char* withoutExt;
  const char* folder;
  const char* name;
  const char* base;
  const char* ext;
};

TEST(SplitPath, PartsOfSlashSeparatedPaths) {
  // Only the last path part can hold an extension. In "a.b/c" the dot belongs to the folder, a
  // trailing dot as in "model." gives none, and a leading dot as in ".hidden" starts the extension
  // and leaves the base empty.
  const SplitCase cases[] = {
      {"/work/model.final.stl", "/work/model.final", "/work", "model.final.stl", "model.final", "stl"},
      {"model", "model", "", "model", "model", ""},
      {"model.", "model.", "", "model.", "model.", ""},
      {".hidden", "", "", ".hidden", "", "hidden"},
      {"/model.stl", "/model", "/", "model.stl", "model", "stl"},
      {"dir//x", "dir//x", "dir", "x", "x", ""},
      {"a.b/c", "a.b/c", "a.b", "c", "c", ""},
      {"/work/", "/work/", "/work", "", "", ""},
      // A backslash is an ordinary character.
      {"C:\\work\\m.stl", "C:\\work\\m", "", "C:\\work\\m.stl", "C:\\work\\m", "stl"},
      // Slashes only before the name: the folder is the root.
      {"//x", "//x", "/", "x", "x", ""},
  };
  // Every row is checked through splitPath and through each single-part getter, so the two routes
  // must agree on every input.
  for (const SplitCase& c : cases) {
    std::string withoutExt, folder, name, base, ext;
    fc_file::splitPath(c.path, &withoutExt, &folder, &name, &base, &ext);
    EXPECT_EQ(withoutExt, c.withoutExt) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
    EXPECT_EQ(fc_file::pathWithoutExt(c.path), c.withoutExt);
    EXPECT_EQ(fc_file::dirName(c.path), c.folder);
    EXPECT_EQ(fc_file::fileName(c.path), c.name);
    EXPECT_EQ(fc_file::baseName(c.path), c.base);
    EXPECT_EQ(fc_file::extension(c.path), c.ext);
  }
}

TEST(SplitPath, ParentDirAndSeparator) {
  // Trailing slashes are dropped before the last part is removed, so "/a/b/" and "/a/b" share the
  // parent "/a". The root is its own parent, and a bare name has the empty parent.
  const std::pair<const char*, const char*> parents[] = {
      {"/a/b/", "/a"}, {"/a/b", "/a"}, {"/a", "/"}, {"/", "/"}, {"//", "/"}, {"a", ""}, {"a/b//", "a"},
  };
  for (const auto& [path, parent] : parents) EXPECT_EQ(fc_file::parentDir(path), parent) << path;
  EXPECT_EQ(fc_file::withSeparator("/work"), "/work/");
}

TEST(FullPath, FoldsLexicallyWithoutTouchingTheDisk) {
  // ".." above the root stays at the root, as in "/a/../../b" giving "/b". A path that does not
  // exist keeps its trailing slash.
  const std::pair<const char*, const char*> absolute[] = {
      {"/a/./b/../c//d", "/a/c/d"},
      {"/..", "/"},
      {"/a/../../b", "/b"},
      {"/", "/"},
      {"/no/such/dir/", "/no/such/dir/"},
  };
  for (const auto& [path, expected] : absolute) {
    std::string out;
    EXPECT_TRUE(fc_file::fullPath(path, out)) << path;
    EXPECT_EQ(out, expected) << path;
  }
  // Relative input is joined to the working directory. With a working directory of "/", the
  // expected result must avoid a double slash: "x/../y.txt" folds to "/y.txt".
  const std::string cwd = fs::current_path().string();
  std::string out;
  ASSERT_TRUE(fc_file::fullPath("x/../y.txt", out));
  EXPECT_EQ(out, (cwd == "/" ? std::string() : cwd) + "/y.txt");
  ASSERT_TRUE(fc_file::fullPath("./", out));
  EXPECT_EQ(out, cwd == "/" ? "/" : cwd + "/");
}

class FileTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place and needs a writable buffer, hence data(). A null result
  // stops the test before dir is used.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zentrav_file_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  // The folder's owner rights are added back before removal. Both calls ignore errors, so cleanup
  // never fails a test.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next call.
  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // A missing file gives an empty string.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Effective user id 0 bypasses permission bits, so a refusal caused by chmod can only be
  // expected for other users.
  static bool isRoot() { return ::geteuid() == 0; }

  std::string dir;
};

TEST_F(FileTest, StatusProbesAndFolders) {
  const std::string file = path("a.txt");
  write(file, "12345");
  std::uint64_t size = 0;
  EXPECT_TRUE(fc_file::fileSize(file, size));
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(fc_file::fileSize(path("missing"), size));

  // isFileWithMode has three results. It gives 1 for a regular file with the asked rights, -1 for
  // one lacking a right, as after chmod 0444, and 0 for a missing path or a folder.
  EXPECT_EQ(fc_file::isFileWithMode(file, fc_file::MODE_EXISTS), 1);
  EXPECT_EQ(fc_file::isFileWithMode(file, fc_file::MODE_READ | fc_file::MODE_WRITE), 1);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_EQ(fc_file::isFileWithMode(file, fc_file::MODE_WRITE), -1);
  EXPECT_EQ(fc_file::isFileWithMode(path("missing"), fc_file::MODE_EXISTS), 0);
  EXPECT_EQ(fc_file::isFileWithMode(dir, fc_file::MODE_EXISTS), 0);

  const std::string sub = path("sub");
  EXPECT_FALSE(fc_file::isDir(sub));
  // makeDir succeeds on a folder that is already there. It creates a single level only, so "x/y/z"
  // fails while "x" is missing.
  EXPECT_TRUE(fc_file::makeDir(sub));
  EXPECT_TRUE(fc_file::makeDir(sub));  // already there
  EXPECT_TRUE(fc_file::isDir(sub));
  EXPECT_FALSE(fc_file::makeDir(path("x/y/z")));  // one level only
  EXPECT_TRUE(fc_file::changeDir(0, sub));
  EXPECT_FALSE(fc_file::changeDir(0, file));
  // Removing twice fails the second time, because the target is gone.
  EXPECT_TRUE(fc_file::removeDir(sub));
  EXPECT_FALSE(fc_file::removeDir(sub));
  EXPECT_TRUE(fc_file::removeFile(file));
  EXPECT_FALSE(fc_file::removeFile(file));
}

TEST_F(FileTest, ChangeDirAndCurrentDir) {
  // The working directory is restored before the comparison. The comparison uses the canonical
  // form of dir, since the temporary path may contain symbolic links.
  const std::string before = fc_file::currentDir();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(fc_file::changeDir(1, dir));
  const std::string inside = fc_file::currentDir();
  ASSERT_TRUE(fc_file::changeDir(1, before));
  EXPECT_EQ(fs::path(inside), fs::canonical(dir));
  EXPECT_FALSE(fc_file::changeDir(1, path("missing")));
}

TEST_F(FileTest, OpenOutCreatesFolderAndAppends) {
  const std::string file = path("new/log.txt");
  std::ofstream out;
  // Without the create flag, the missing folder "new" makes the open fail. clear() resets any
  // error state on the stream before it is reused.
  EXPECT_FALSE(fc_file::openOut(0, out, file));
  out.clear();
  ASSERT_TRUE(fc_file::openOut(1, out, file));
  out << "one\n";
  out.close();
  std::ofstream more;
  // std::ios_base::app appends. The default mode, used again at the end, truncates the file to
  // nothing.
  ASSERT_TRUE(fc_file::openOut(1, more, file, std::ios_base::app));
  more << "two\n";
  more.close();
  EXPECT_EQ(read(file), "one\ntwo\n");
  std::ofstream again;
  ASSERT_TRUE(fc_file::openOut(0, again, file));
  again.close();
  EXPECT_EQ(read(file), "");

  std::ifstream in;
  EXPECT_TRUE(fc_file::openIn(in, file));
  std::ifstream none;
  EXPECT_FALSE(fc_file::openIn(none, path("missing")));
  std::ifstream folder;
  EXPECT_FALSE(fc_file::openIn(folder, dir));
}

// However a path spells the file: the folder through "." or "..", absolute
// or relative, through a symbolic link or a hard link.
TEST_F(FileTest, SameFileComparesFilesNotSpellings) {
  // c.stl is reached three more ways: a link relative to its own folder, a hard link in another
  // folder, and a link to the whole folder.
  fs::create_directories(path("in"));
  fs::create_directories(path("other"));
  write(path("in/c.stl"), "mesh");
  write(path("in/d.stl"), "mesh");
  fs::create_symlink("c.stl", path("in/link.stl"));
  fs::create_hard_link(path("in/c.stl"), path("other/hard.stl"));
  fs::create_directory_symlink(path("in"), path("folder_link"));
  // This path is relative to the working directory and may climb out of it with "..", so sameFile
  // must resolve relative input itself.
  const std::string relative = fs::relative(path("in/c.stl"), fs::current_path()).string();
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {path("in/c.stl"), path("in/./c.stl"), true},
      {path("in/c.stl"), path("other/../in/c.stl"), true},
      {path("in/c.stl"), relative, true},
      {path("in/c.stl"), path("in/link.stl"), true},
      {path("in/link.stl"), path("in/c.stl"), true},
      {path("in/c.stl"), path("other/hard.stl"), true},
      {path("in/c.stl"), path("folder_link/c.stl"), true},
      {path("in/c.stl"), path("in/d.stl"), false},  // equal contents are not the same file
      {path("in/c.stl"), path("in/new.stl"), false},
      // Neither exists: their folders and names decide.
      {path("in/new.stl"), path("folder_link/./new.stl"), true},
      {path("gone/new.stl"), path("gone/../gone/new.stl"), true},
      {path("in/new.stl"), path("in/New.stl"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(fc_file::sameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST_F(FileTest, WriteGuardKeepsTheFileWhateverPathNamesIt) {
  fs::create_directories(path("in"));
  write(path("in/c.stl"), "mesh");
  fs::create_symlink("c.stl", path("in/link.stl"));
  fs::create_hard_link(path("in/c.stl"), path("hard.stl"));
  {
    ScopedLog log;
    // While the guard lives, openOut refuses every name of the guarded file in both truncating and
    // appending mode, and leaves the stream closed. The warning shows the folded path without
    // "./".
    const fc_file::WriteGuard guard(path("in/./c.stl"));
    for (const std::string& p : {path("in/c.stl"), path("in/link.stl"), path("hard.stl")}) {
      for (std::ios_base::openmode mode : {std::ios_base::out, std::ios_base::app}) {
        std::ofstream out;
        EXPECT_FALSE(fc_file::openOut(1, out, p, mode)) << p;
        EXPECT_FALSE(out.is_open());
      }
    }
    EXPECT_EQ(log.captured().front(), "[warning: file " + path("in/c.stl") + " is the input file, it is not overwritten");
    std::ofstream other;
    EXPECT_TRUE(fc_file::openOut(1, other, path("in/other.stl")));
    {
      // A guard of a path that names no file keeps nothing, and its end
      // brings the one before it back.
      const fc_file::WriteGuard none(path("in/missing.stl"));
      std::ofstream out;
      EXPECT_TRUE(fc_file::openOut(1, out, path("hard.stl"), std::ios_base::app));
    }
    // Once the inner guard has ended, the outer guard holds again.
    std::ofstream again;
    EXPECT_FALSE(fc_file::openOut(1, again, path("hard.stl")));
  }
  // Nothing was written through any refused or appended stream, so the content is unchanged.
  EXPECT_EQ(read(path("in/c.stl")), "mesh");
  std::ofstream after;
  // Once the outer guard has ended, the link opens for writing again.
  EXPECT_TRUE(fc_file::openOut(1, after, path("in/link.stl")));
}

TEST_F(FileTest, CheckWritableLeavesExistingFilesAndProbesNewOnes) {
  const std::string file = path("data.txt");
  write(file, "keep me");
  std::string full;
  // An existing file is checked without changing its content. Its full path comes back through the
  // pointer.
  EXPECT_TRUE(fc_file::checkWritable(0, file, &full, 0));
  EXPECT_EQ(full, file);
  EXPECT_EQ(read(file), "keep me");

  // A new file in a missing folder: only with the create flag, and the probe
  // leaves neither the file nor the folder behind.
  const std::string fresh = path("newdir/out.txt");
  EXPECT_FALSE(fc_file::checkWritable(0, fresh, &full, 0));
  // A refusal sets the full path to empty.
  EXPECT_EQ(full, "");
  EXPECT_TRUE(fc_file::checkWritable(1, fresh, &full, 1));
  EXPECT_EQ(full, fresh);
  EXPECT_FALSE(fs::exists(path("newdir")));

  // No folder can be made below a regular file, not even by root.
  EXPECT_FALSE(fc_file::checkWritable(1, file + "/x.txt", &full, 1));
  EXPECT_EQ(read(file), "keep me");
}

TEST_F(FileTest, CheckWritableRemovesOnlyWhatItsProbeCreated) {
  // A dangling link stands for anything that exists without being a regular
  // file (a device such as /dev/null): the probe must not delete it.
  const std::string link = path("link.txt");
  ASSERT_EQ(::symlink(path("target.txt").c_str(), link.c_str()), 0);
  std::string full;
  // The dangling link counts as writable, and its own path is returned.
  EXPECT_TRUE(fc_file::checkWritable(0, link, &full, 0));
  EXPECT_EQ(full, link);
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(FileTest, CheckWritableRefusesAReadOnlyFile) {
  const std::string file = path("readonly.txt");
  write(file, "x");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // full starts non-empty, so the test can show that a refusal clears it.
  std::string full = "stale";
  const bool writable = fc_file::checkWritable(0, file, &full, 1);
  // The content must survive the check even when running as root.
  EXPECT_EQ(read(file), "x");
  if (isRoot()) {
    std::cout << "[   NOTE   ] running as root: every file is writable, the refusal is not checked\n";
  } else {
    EXPECT_FALSE(writable);
    EXPECT_EQ(full, "");
  }
}

TEST_F(FileTest, CheckReadable) {
  const std::string file = path("in.txt");
  write(file, "x");
  std::string full;
  EXPECT_TRUE(fc_file::checkReadable(file, &full, 0));
  EXPECT_EQ(full, file);
  // A missing file is refused and empties the full path. A folder is refused too, and a null
  // pointer for the full path is accepted.
  EXPECT_FALSE(fc_file::checkReadable(path("missing.txt"), &full, 1));
  EXPECT_EQ(full, "");
  EXPECT_FALSE(fc_file::checkReadable(dir, nullptr, 0));

  // Mode 0 removes every right, including read.
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const bool readable = fc_file::checkReadable(file, nullptr, 1);
  if (isRoot())
    std::cout << "[   NOTE   ] running as root: every file is readable, the refusal is not checked\n";
  else
    EXPECT_FALSE(readable);
}

TEST_F(FileTest, ShrinkFileKeepsTheTailFromALineStart) {
  // Lines of 37 bytes; the cut at 5000 * (5000 - 2700) / 5000 = 2300 moves on
  // to the next line start, 63 * 37 = 2331.
  std::string text;
  while (text.size() < 5000) text += std::string(36, static_cast<char>('a' + text.size() / 37 % 26)) + '\n';
  text.resize(5000);
  const std::string file = path("log.txt");
  write(file, text);

  // A size equal to the limit does not trigger a cut, and the call returns false.
  EXPECT_FALSE(fc_file::shrinkFile(file, 5000, 2700));
  EXPECT_EQ(read(file), text);
  EXPECT_FALSE(fc_file::shrinkFile(path("missing"), 0, 0));

  ASSERT_TRUE(fc_file::shrinkFile(file, 3000, 2700));
  EXPECT_EQ(read(file), text.substr(2331));
}

TEST_F(FileTest, ShrinkFileEdgeCuts) {
  const std::string file = path("log.txt");
  // No line starts after the cut: the file is emptied.
  write(file, "head\n" + std::string(4995, 'x'));
  EXPECT_TRUE(fc_file::shrinkFile(file, 3000, 2700));
  EXPECT_EQ(read(file), "");

  // Keeping more than the file holds cuts nothing.
  const std::string text = std::string(99, 'y') + "\n" + std::string(100, 'z');
  write(file, text);
  EXPECT_FALSE(fc_file::shrinkFile(file, 100, 500));
  EXPECT_EQ(read(file), text);

  // A cut position of 1 or less cuts nothing either.
  write(file, "ab\ncd");
  // The 5-byte file with 4 bytes kept puts the cut at 5 - 4 = 1.
  EXPECT_FALSE(fc_file::shrinkFile(file, 1, 4));
  EXPECT_EQ(read(file), "ab\ncd");
}

}  // namespace

/*
 * Tests cca_mutex_instance, which claims a numbered, zero-padded lock file in a folder. Each test
 * gets a fresh mkdtemp folder, and touch creates lock files as if other instances had left them.
 * The tests fix how acquire picks a number from the files present. They also check that release
 * and destruction delete only the holder's own file, and that a second holder, in this process or
 * a forked one, gets the next number. The last tests cover how the progress line overwrites the
 * held file.
 */
#include "services/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zentrav_lock_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // Puts one byte in the lock file, so it differs from a freshly acquired empty one.
  void touch(int n) { std::ofstream(cca_mutex_instance::lockFileName(folder, n)).put('x'); }
  std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder;
};

TEST_F(InstanceLockTest, LockFileNameHasFourDigits) {
  EXPECT_EQ(cca_mutex_instance::lockFileName("/tools", 7), "/tools/zentrav_instance_id_[0007]");
  EXPECT_EQ(cca_mutex_instance::lockFileName("/tools", 101), "/tools/zentrav_instance_id_[0101]");
  EXPECT_EQ(cca_mutex_instance::lockFileName("/tools", 9998), "/tools/zentrav_instance_id_[9998]");
}

TEST_F(InstanceLockTest, NumberFollowsTheHighestLockFileOfTheScan) {
  struct Case {
    std::vector<int> present;
    int expected;
  };
  const Case cases[] = {
      {{}, 1},
      {{1, 3}, 4},     // the highest plus one, not the lowest free number
      {{100}, 101},    // above 100 only through the upward search
      {{150}, 1},      // the scan looks at 1..100 only
      {{2, 150}, 3},
  };
  for (const Case& c : cases) {
    // The folder is recreated for each case, so files from earlier cases are not counted.
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (int n : c.present) touch(n);
    // Each case's lock is destroyed at the end of the iteration, and with it the file it created.
    cca_mutex_instance lock;
    EXPECT_EQ(lock.acquire(folder), c.expected);
    EXPECT_EQ(lock.number(), c.expected);
    EXPECT_EQ(lock.path(), cca_mutex_instance::lockFileName(folder, c.expected));
    EXPECT_TRUE(fs::exists(lock.path()));
    // A freshly acquired lock file is empty.
    EXPECT_EQ(content(lock.path()), "");
  }
}

TEST_F(InstanceLockTest, SecondAcquireKeepsTheNumber) {
  cca_mutex_instance lock;
  ASSERT_EQ(lock.acquire(folder), 1);
  touch(5);
  // A lock that is already held returns its number without looking at files added since.
  EXPECT_EQ(lock.acquire(folder), 1);
}

TEST_F(InstanceLockTest, ReleaseRemovesOnlyItsOwnFile) {
  touch(1);
  {
    cca_mutex_instance lock;
    ASSERT_EQ(lock.acquire(folder), 2);
  }
  EXPECT_FALSE(fs::exists(cca_mutex_instance::lockFileName(folder, 2)));
  EXPECT_TRUE(fs::exists(cca_mutex_instance::lockFileName(folder, 1)));
}

// Lock file 100 left behind makes every scan start at 101; a number held by
// a running instance must be skipped, not shared.
TEST_F(InstanceLockTest, TwoHoldersInOneProcessGetDifferentNumbers) {
  touch(100);
  cca_mutex_instance first;
  cca_mutex_instance second;
  EXPECT_EQ(first.acquire(folder), 101);
  EXPECT_EQ(second.acquire(folder), 102);
  // Releasing the first holder removes only 101. The second keeps both its hold and its file.
  first.release();
  EXPECT_FALSE(fs::exists(cca_mutex_instance::lockFileName(folder, 101)));
  EXPECT_TRUE(second.isHeld());
  EXPECT_TRUE(fs::exists(cca_mutex_instance::lockFileName(folder, 102)));
}

TEST_F(InstanceLockTest, AnotherProcessSkipsTheHeldNumber) {
  touch(100);
  cca_mutex_instance lock;
  ASSERT_EQ(lock.acquire(folder), 101);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cca_mutex_instance other;
    int n = other.acquire(folder);
    // Exit statuses carry only 0 to 255, so the child reports its number minus 100. _exit skips
    // the test framework's exit handlers and static destructors in the child.
    other.release();
    ::_exit(n - 100);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);  // 102
  EXPECT_TRUE(fs::exists(lock.path()));
}

TEST_F(InstanceLockTest, ProgressLineIsPaddedOrCutToSixtyCharacters) {
  cca_mutex_instance lock;
  // Before acquire there is no file to write into.
  EXPECT_FALSE(lock.writeProgressLine("no file yet"));
  ASSERT_EQ(lock.acquire(folder), 1);

  const std::string longLine = "meshing progress (stage/ms/%):    5   1234   42.000" + std::string(30, '#');
  ASSERT_TRUE(lock.writeProgressLine(longLine));
  // Each write replaces the whole content. A long line is cut to 60 characters, and a short one is
  // padded with spaces: 24 + 36 = 60.
  EXPECT_EQ(content(lock.path()), longLine.substr(0, 60));

  ASSERT_TRUE(lock.writeProgressLine("meshing progress:   done"));
  EXPECT_EQ(content(lock.path()), "meshing progress:   done" + std::string(36, ' '));
}

TEST_F(InstanceLockTest, NoNumberWhereNoLockFileCanBeOpened) {
  cca_mutex_instance lock;
  // With no folder to hold the file, acquire gives 0, holds nothing and leaves the path empty.
  EXPECT_EQ(lock.acquire(folder + "/missing"), 0);
  EXPECT_FALSE(lock.isHeld());
  EXPECT_EQ(lock.path(), "");
}

}  // namespace

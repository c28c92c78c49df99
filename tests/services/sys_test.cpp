/*
 * Checks the shared system record from fc_sys. The fixture creates a fresh temporary folder, saves
 * the record's path fields and started flag, and releases the instance lock, then puts everything
 * back and deletes the folder in TearDown. The tests check the paths derived from the instance
 * number, the error-log fallback when no number can be taken, and what startup does to the
 * configuration and to the first log line. They also check that a second startup changes nothing.
 */
#include "services/sys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/out_log.h"
#include "support/scoped_log.h"
#include "support/text_shape.h"

namespace fs = std::filesystem;

namespace {

// Works on the one system record and puts its start-up state back afterwards.
class SystemRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer of a writable
    // std::string is passed.
    std::string pattern = (fs::temp_directory_path() / "zentrav_sys_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    module = folder + "/libzentrav.so";
    SysEnv& env = fc_sys::sysEnv();
    // The order here must match the fields array in TearDown, because values are restored by
    // index.
    saved = {env.moduleName, env.moduleFileName, env.titleName, env.folder, env.logFolder,
             env.title, env.logFile, env.surfaceInputDump, env.volumeInputDump, env.meshOutputDump};
    savedStarted = env.started;
    env.started = 0;
    // Releasing the lock makes sure that a lock held from an earlier start does not affect which
    // number the test takes.
    env.instanceLock.release();
  }

  void TearDown() override {
    SysEnv& env = fc_sys::sysEnv();
    env.instanceLock.release();
    env.started = savedStarted;
    std::string* fields[] = {&env.moduleName, &env.moduleFileName, &env.titleName, &env.folder,
                             &env.logFolder, &env.title, &env.logFile, &env.surfaceInputDump,
                             &env.volumeInputDump, &env.meshOutputDump};
    for (std::size_t i = 0; i < saved.size(); ++i) *fields[i] = saved[i];
    fs::remove_all(folder);
  }

  // Takes instance number n in the folder by leaving lock file n - 1 behind.
  void takeNumber(int n) {
    if (n > 1) std::ofstream(cca_mutex_instance::lockFileName(folder, n - 1)).put('x');
    // acquire returns the instance number it took in the folder, so the assertion confirms the
    // intended number.
    ASSERT_EQ(fc_sys::sysEnv().instanceLock.acquire(folder), n);
  }

  ScopedLog log;  // the alerts and headers of these tests go to a log of its own
  std::string folder;
  std::string module;
  std::vector<std::string> saved;
  int savedStarted = 0;
};

TEST_F(SystemRecordTest, PathsByInstanceNumber) {
  struct Case {
    int number;
    const char* suffix;
  };
  // Number 1 has no suffix; higher numbers add " [n]" to the title and to every log and dump file
  // name.
  for (const Case& c : {Case{1, ""}, Case{2, " [2]"}, Case{3, " [3]"}}) {
    // The folder is recreated for each case so that lock files from the previous case do not raise
    // the number.
    fs::remove_all(folder);
    fs::create_directory(folder);
    takeNumber(c.number);
    fc_sys::setEnvironmentPaths(module);
    const SysEnv& env = fc_sys::sysEnv();
    const std::string s = c.suffix;
    EXPECT_EQ(env.moduleName, "libzentrav");
    EXPECT_EQ(env.moduleFileName, "libzentrav.so");
    EXPECT_EQ(env.folder, folder);
    EXPECT_EQ(env.titleName, "untitled");
    EXPECT_EQ(env.title, "untitled - Zentrav" + s);
    EXPECT_EQ(env.logFolder, folder + "/zentrav_log");
    EXPECT_EQ(env.logFile, folder + "/zentrav_log/log" + s + ".txt");
    EXPECT_EQ(env.surfaceInputDump, folder + "/zentrav_log/meshing_dump.facet_in" + s + ".vtk");
    EXPECT_EQ(env.volumeInputDump, folder + "/zentrav_log/meshing_dump.mesh_in" + s + ".vtk");
    EXPECT_EQ(env.meshOutputDump, folder + "/zentrav_log/meshing_dump.mesh_out" + s + ".vtk");
    // The lock is released so that the next case can take its own number.
    fc_sys::sysEnv().instanceLock.release();
  }
}

TEST_F(SystemRecordTest, PathsWithoutANumberPointAtTheErrorLog) {
  fc_out_log::logHeaderWritten = true;
  // Called twice so the test covers a repeat call; with no number taken, the title name is the
  // full module path and the log goes to an error log beside the module.
  fc_sys::setEnvironmentPaths("/tools/libzentrav.so");
  fc_sys::setEnvironmentPaths("/tools/libzentrav.so");
  const SysEnv& env = fc_sys::sysEnv();
  // The paths call clears the header flag, so the next log line writes a new header.
  EXPECT_FALSE(fc_out_log::logHeaderWritten);
  EXPECT_EQ(env.folder, "/tools");
  EXPECT_EQ(env.titleName, "/tools/libzentrav.so");
  EXPECT_EQ(env.logFile, "/tools/zentrav_error_log.txt");
  EXPECT_EQ(env.productName, "Zentrav");
}

TEST_F(SystemRecordTest, StartUpTakesANumberAndMovesTheLog) {
  ASSERT_TRUE(fc_sys::startup(module));
  SysEnv& env = fc_sys::sysEnv();
  EXPECT_EQ(env.started, 1);
  EXPECT_EQ(env.instanceLock.number(), 1);
  // The instance file name pads the number to four digits.
  EXPECT_TRUE(fs::exists(folder + "/zentrav_instance_id_[0001]"));
  const std::string logFile = folder + "/zentrav_log/log.txt";
  // Both configuration slots, 0 and 1, now point at the numbered log under the log folder.
  EXPECT_EQ(env.configuration.getString("logfile", 0), logFile);
  EXPECT_EQ(env.configuration.getString("logfile", 1), logFile);

  // The first line after the start-up makes the log folder and comes after
  // an empty line and the date header.
  fc_out_log::message(fc_out_log::MK_INFO, "first line");
  std::ifstream in(logFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(test_support::hasShape(lines[1], test_support::kLogHeaderShape))
      << lines[1];
  // An info message is written with a "[: " prefix.
  EXPECT_EQ(lines[2], "[: first line");

  // Once started, a start-up changes nothing.
  std::ofstream(folder + "/zentrav_instance_id_[0005]").put('x');
  EXPECT_TRUE(fc_sys::startup(folder + "/elsewhere/libzentrav.so"));
  EXPECT_EQ(env.instanceLock.number(), 1);
  EXPECT_EQ(env.folder, folder);
}

TEST_F(SystemRecordTest, StartUpWithoutANumberKeepsTheDefaultLog) {
  const std::string before = fc_sys::sysEnv().configuration.getString("logfile", 1);
  // With a folder that does not exist no number can be taken, so startup fails, started stays 0
  // and slot 1 of the configuration is unchanged.
  EXPECT_FALSE(fc_sys::startup(folder + "/missing/libzentrav.so"));
  const SysEnv& env = fc_sys::sysEnv();
  EXPECT_EQ(env.started, 0);
  EXPECT_EQ(env.logFile, folder + "/missing/zentrav_error_log.txt");
  EXPECT_EQ(env.configuration.getString("logfile", 1), before);
  const std::vector<std::string> captured = log.captured();
  ASSERT_FALSE(captured.empty());
  // The failure is reported as an alert naming the module file.
  EXPECT_EQ(captured.back(), "[ALERT: libzentrav.so can't be loaded (can't define instance id).");
}

}  // namespace

// ./run.sh on a copy of itself, with the build, the package check and the
// console stood in for by stubs that note where and with what they ran.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path script = fs::path(ZENTRAV_SOURCE_DIR) / "run.sh";
    if (!fs::exists(script)) GTEST_SKIP() << "no run.sh at " << script;
    root_ = fs::temp_directory_path() / ("zentrav_run_script_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "repo" / "scripts");
    fs::create_directories(root_ / "repo" / "build" / "release");
    fs::create_directories(root_ / "repo" / "examples");
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "user" / "work");
    fs::copy_file(script, root_ / "repo" / "run.sh");
    write(root_ / "repo" / "scripts" / "deps.sh", "zentrav_install_missing() { :; }\nZENTRAV_BASE_PACKAGES=()\n");
    executable(root_ / "bin" / "cmake", "#!/bin/sh\nexit 0\n");
    executable(root_ / "repo" / "build" / "release" / "zentrav_cmd",
               "#!/bin/sh\npwd > \"" + (root_ / "ran.txt").string() + "\"\necho \"$@\" >> \"" +
                   (root_ / "ran.txt").string() + "\"\n");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static void executable(const fs::path& path, const std::string& text) {
    write(path, text);
    fs::permissions(path, fs::perms::owner_all);
  }

  // Runs the script from the folder "from" with the arguments; the folder
  // the console ran in and its arguments, one a line.
  std::string runFrom(const fs::path& from, const std::string& arguments) {
    fs::remove(root_ / "ran.txt");
    const std::string command = "cd '" + from.string() + "' && PATH='" + (root_ / "bin").string() +
                                "':\"$PATH\" bash '" + (root_ / "repo" / "run.sh").string() + "' " + arguments +
                                " > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(root_ / "ran.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

// A user's command file runs where the user is, so that its relative paths
// are found; the demo runs in examples/, where its files are.
TEST_F(RunScript, AUsersCommandFileRunsInTheFolderItWasCalledFrom) {
  const fs::path user = fs::canonical(root_ / "user" / "work");
  const fs::path repo = fs::canonical(root_ / "repo");
  EXPECT_EQ(runFrom(user, "my.txt"), user.string() + "\n" + (user / "my.txt").string() + " exit\n");
  EXPECT_EQ(runFrom(user, "/abs/other.txt"), user.string() + "\n/abs/other.txt exit\n");
  EXPECT_EQ(runFrom(user, ""),
            (repo / "examples").string() + "\n" + (repo / "examples" / "demo.txt").string() + " exit\n");
}

}  // namespace

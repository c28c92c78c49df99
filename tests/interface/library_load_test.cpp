// The built shared library as a caller sees it: copied into a fresh folder,
// loaded there, its 32 exports bound by name. Loading makes the instance lock
// file beside it and the log folder on the first log line; unloading removes
// the lock file.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zentrav.h"
#include "support/text_shape.h"

namespace fs = std::filesystem;

namespace {

// The 32 names every test relies on: the first test binds each one, and the last compares them as
// a std::set against the library's defined dynamic symbols that start with "zentrav_". An export
// added to or dropped from the library must be changed here too. Their order does not matter.
const char* const exportNames[32] = {
    "zentrav_BufferClear",
    "zentrav_BufferEmpty",
    "zentrav_Command",
    "zentrav_InputBegin",
    "zentrav_InputCellSet",
    "zentrav_InputCellsBegin",
    "zentrav_InputEnd",
    "zentrav_InputNodeSet",
    "zentrav_InputNodesBegin",
    "zentrav_Meshing",
    "zentrav_OutputBegin",
    "zentrav_OutputCellGet",
    "zentrav_OutputCellsBegin",
    "zentrav_OutputEnd",
    "zentrav_OutputNodeGet",
    "zentrav_OutputNodesBegin",
    "zentrav_ParsetGet_dbl",
    "zentrav_ParsetGet_int",
    "zentrav_ParsetGet_str",
    "zentrav_ParsetSetClear",
    "zentrav_ParsetSet_dbl",
    "zentrav_ParsetSet_int",
    "zentrav_ParsetSet_str",
    "zentrav_ReturnGet_dbl",
    "zentrav_ReturnGet_int",
    "zentrav_ReturnGet_str",
    "zentrav_SetCallerFunction_GetKey",
    "zentrav_SetCallerFunction_PS_GetIedgeGlued",
    "zentrav_SetCallerFunction_PS_GetNumPatches",
    "zentrav_SetCallerFunction_PS_GetPoint",
    "zentrav_SetCallerFunction_SetProgress",
    "zentrav_SetCallerFunction_USF_GetRatio",
};

// The built library: ZENTRAV_LIB in the environment, else the build's own.
std::string builtLibrary() {
  // The environment variable wins over the path compiled in. With neither, the empty string makes
  // SetUp skip every test in the suite.
  if (const char* path = std::getenv("ZENTRAV_LIB")) return path;
#ifdef ZENTRAV_LIB_PATH
  return ZENTRAV_LIB_PATH;
#else
  return "";
#endif
}

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer. If
    // it fails, path_ stays empty and the destructor removes nothing.
    std::string pattern = (fs::temp_directory_path() / "zentrav_load_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing out of a destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One loaded copy of the library with its exports bound.
class Library {
 public:
  // Copying the library into the fresh folder makes its lock file and log folder appear there.
  // copy_file with default options throws if the target already exists, so two copies in one
  // folder need different file names.
  Library(const fs::path& folder, const std::string& fileName) {
    path_ = folder / fileName;
    fs::copy_file(builtLibrary(), path_);
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency shows up as a null
    // handle here and not at a later call. RTLD_LOCAL keeps this copy's symbols out of the global
    // scope for libraries loaded after it.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Library() { close(); }
  bool loaded() const { return handle_ != nullptr; }
  // The tests call close() themselves to check that unloading succeeds and removes the lock file.
  // The handle is nulled even when dlclose fails, so the destructor never closes it a second time.
  bool close() {
    if (handle_ == nullptr) return true;
    const bool closed = dlclose(handle_) == 0;
    handle_ = nullptr;
    return closed;
  }
  template <class F>
  F bind(const char* name) const {
    // F must match the export's real signature, since the cast is not checked. A name the library
    // lacks gives a null pointer.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }

 private:
  fs::path path_;
  void* handle_ = nullptr;
};

fs::path lockFile(const fs::path& folder, const char* number) {
  // For example, number "0001" gives "zentrav_instance_id_[0001]". The first loaded copy takes
  // 0001 and a second copy in the same folder takes 0002.
  return folder / (std::string("zentrav_instance_id_[") + number + "]");
}

class LibraryLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body. folder_ is still built and removed for each test.
    if (builtLibrary().empty()) GTEST_SKIP() << "no built library";
  }
  TempFolder folder_;
};

TEST_F(LibraryLoadTest, ExportsBindByNameAndDriveTheBuffers) {
  Library library(folder_.path(), "libzentrav.so");
  ASSERT_TRUE(library.loaded()) << dlerror();
  for (const char* name : exportNames) EXPECT_NE(library.bind<void*>(name), nullptr) << name;

  auto inputBegin = library.bind<void (*)(int)>("zentrav_InputBegin");
  auto nodesBegin = library.bind<bool (*)(int, unsigned)>("zentrav_InputNodesBegin");
  auto nodeSet = library.bind<bool (*)(int, void*, const double*)>("zentrav_InputNodeSet");
  auto cellsBegin = library.bind<bool (*)(int, unsigned)>("zentrav_InputCellsBegin");
  auto cellSet = library.bind<bool (*)(int, void*, int, const unsigned*)>("zentrav_InputCellSet");
  auto inputEnd = library.bind<void (*)(int)>("zentrav_InputEnd");
  auto outputBegin = library.bind<bool (*)(int)>("zentrav_OutputBegin");
  auto outputNodesBegin = library.bind<bool (*)(int, unsigned*)>("zentrav_OutputNodesBegin");
  auto nodeGet = library.bind<bool (*)(int, void*, double*)>("zentrav_OutputNodeGet");
  auto outputCellsBegin = library.bind<bool (*)(int, int*, int*)>("zentrav_OutputCellsBegin");
  auto cellGet = library.bind<bool (*)(int, void*, int*, unsigned*)>("zentrav_OutputCellGet");
  auto returnInt = library.bind<bool (*)(const char*, int*)>("zentrav_ReturnGet_int");
  auto bufferClear = library.bind<void (*)(int)>("zentrav_BufferClear");
  auto bufferEmpty = library.bind<bool (*)(int)>("zentrav_BufferEmpty");
  // Reads the library's "error_id" return value, or 0 when it cannot be read.
  auto errorId = [&] {
    int id = 0;
    return returnInt("error_id", &id) ? id : 0;
  };

  // A closed tetrahedron surface.
  const double points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const unsigned triangles[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  // Setting a node before InputBegin is refused with error id 1014.
  EXPECT_FALSE(nodeSet(3, nullptr, points[0]));
  EXPECT_EQ(errorId(), 1014);
  inputBegin(3);
  // Cells cannot begin before the nodes have, which gives 1016.
  EXPECT_FALSE(cellsBegin(3, 4));
  EXPECT_EQ(errorId(), 1016);
  ASSERT_TRUE(nodesBegin(3, 4));
  for (const auto& p : points) ASSERT_TRUE(nodeSet(3, nullptr, p));
  ASSERT_TRUE(cellsBegin(3, 4));
  // Output cannot begin while input is still open, which gives 1017.
  EXPECT_FALSE(outputBegin(3));
  EXPECT_EQ(errorId(), 1017);
  for (const auto& t : triangles) ASSERT_TRUE(cellSet(3, nullptr, 3, t));
  inputEnd(3);

  // The buffer hands back the nodes and triangles in the order they went in. The coordinates are
  // small integers, so an exact compare holds.
  ASSERT_TRUE(outputBegin(3));
  unsigned n = 0;
  ASSERT_TRUE(outputNodesBegin(3, &n));
  ASSERT_EQ(n, 4u);
  for (const auto& p : points) {
    double xyz[3];
    ASSERT_TRUE(nodeGet(3, nullptr, xyz));
    EXPECT_EQ(std::vector<double>(xyz, xyz + 3), std::vector<double>(p, p + 3));
  }
  int total = 0;
  int counts[2] = {};
  ASSERT_TRUE(outputCellsBegin(3, &total, counts));
  EXPECT_EQ(total, 4);
  for (const auto& t : triangles) {
    int code = 0;
    unsigned nodes[4];
    ASSERT_TRUE(cellGet(3, nullptr, &code, nodes));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(std::vector<unsigned>(nodes, nodes + 3), std::vector<unsigned>(t, t + 3));
  }
  bufferClear(3);
  EXPECT_TRUE(bufferEmpty(3));
}

TEST_F(LibraryLoadTest, LockFileAndLogFolderBesideTheLibrary) {
  const fs::path lock1 = lockFile(folder_.path(), "0001");
  const fs::path lock2 = lockFile(folder_.path(), "0002");
  const fs::path logFolder = folder_.path() / "zentrav_log";
  {
    Library first(folder_.path(), "libzentrav.so");
    ASSERT_TRUE(first.loaded()) << dlerror();
    // Loading creates this copy's lock file at once, before any call.
    EXPECT_TRUE(fs::is_regular_file(lock1));
    EXPECT_FALSE(fs::exists(lock2));

    // The first logged line makes the log folder and heads the log.
    auto command = first.bind<bool (*)(const char*, const char*, int)>("zentrav_Command");
    // The first logged line creates zentrav_log/log.txt: a blank line, the header, then the echoed
    // command.
    ASSERT_TRUE(command("do", "peak_angle", 0));
    const fs::path log = logFolder / "log.txt";
    ASSERT_TRUE(fs::is_regular_file(log));
    std::ifstream in(log);
    std::string empty, header, echo;
    std::getline(in, empty);
    std::getline(in, header);
    std::getline(in, echo);
    EXPECT_EQ(empty, "");
    EXPECT_TRUE(test_support::hasShape(header, test_support::kLogHeaderShape))
        << header;
    EXPECT_EQ(echo, "peak_angle");

    // A second copy in the same folder is a second instance.
    {
      Library second(folder_.path(), "libzentrav_copy.so");
      ASSERT_TRUE(second.loaded()) << dlerror();
      EXPECT_TRUE(fs::is_regular_file(lock2));
      auto command2 = second.bind<bool (*)(const char*, const char*, int)>("zentrav_Command");
      ASSERT_TRUE(command2("do", "peak_angle", 0));
      // The second instance writes its own log file, numbered 2, in the shared log folder.
      EXPECT_TRUE(fs::is_regular_file(logFolder / "log [2].txt"));
      EXPECT_TRUE(second.close());
    }
    // Unloading a copy removes only its own lock file.
    EXPECT_FALSE(fs::exists(lock2));
    EXPECT_TRUE(fs::exists(lock1));
    EXPECT_TRUE(first.close());
  }
  EXPECT_FALSE(fs::exists(lock1));
  EXPECT_TRUE(fs::is_directory(logFolder));  // the logs stay
}

TEST_F(LibraryLoadTest, OnlyTheExportsAreVisible) {
  // nm -D --defined-only lists the library's defined dynamic symbols, one per line as address,
  // type and name.
  const std::string command = "nm -D --defined-only '" + builtLibrary() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  std::vector<std::string> others;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    // "<address> <type> <name>"
    std::istringstream fields(line);
    std::string address, type, name;
    // Lines that do not split into three fields are skipped.
    if (!(fields >> address >> type >> name)) continue;
    if (name.rfind("zentrav_", 0) == 0)
      exported.insert(name);
    else
      others.push_back(name);
  }
  EXPECT_EQ(exported, std::set<std::string>(std::begin(exportNames), std::end(exportNames)));
  // gtest evaluates the streamed message only when the check fails, so front() is read only when
  // others is non-empty.
  EXPECT_TRUE(others.empty()) << others.front();
}

}  // namespace

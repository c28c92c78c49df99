// The console's VTK reader and writer against the built library's exchange
// buffers: a copy of libzentrav.so is loaded and bound as the program does.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/binding.h"
#include "console/vtk_buffers.h"
#include "console/vtk_files.h"

namespace fs = std::filesystem;

namespace {

using vtk_test::header;

// One loaded copy of the library serves the whole suite, and each test works in its own folder
// named after the test. writeFile, path, readFile and printed come from the vtk_test::FilesTest
// base.
class ConsoleVtkOnTheLibrary : public vtk_test::FilesTest {
 protected:
  // A non-empty ZENTRAV_LIB overrides the built-in path. The library is copied into a folder named
  // with the process id and loaded from that copy. If loading or binding fails, bound_ stays
  // false, so every test fails in SetUp rather than crashing on an unbound call.
  static void SetUpTestSuite() {
    const char* built = std::getenv("ZENTRAV_LIB");
    const std::string library = built && *built ? built : ZENTRAV_LIB_PATH;
    folder_ = fs::temp_directory_path() / ("zentrav_console_lib_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    fs::copy_file(library, folder_ / "libzentrav.so", fs::copy_options::overwrite_existing);
    handle_ = console::loadLibrary((folder_ / "libzentrav.so").c_str());
    std::string missing;
    // The && keeps bindInterface from being called with a null handle.
    bound_ = handle_ && console::bindInterface(handle_, &missing);
  }
  static void TearDownTestSuite() {
    // The bound entries are reset before the unload, so none still points into the unloaded
    // library.
    console::boundExports = console::Exports{};
    if (handle_) console::unloadLibrary(handle_);
    handle_ = nullptr;
    // This removes the library copy and every test's folder.
    fs::remove_all(folder_);
  }
  void SetUp() override {
    ASSERT_TRUE(bound_) << "the library can't be loaded and bound";
    dir_ = folder_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }

  // In these tests type 3 is the buffer readVtkSurface fills and type 4 the one readVtkVolume
  // fills.
  static bool empty(int type) { return console::boundExports.zentrav_BufferEmpty(type); }

  static inline fs::path folder_;
  static inline void* handle_ = nullptr;
  static inline bool bound_ = false;
};

// A closed tetrahedron surface and the two tetrahedra of a double pyramid.
const std::string points4 = "POINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\n";
const std::string points5 = "POINTS 5 double\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 -1\n";

TEST_F(ConsoleVtkOnTheLibrary, SurfaceGoesInAndComesBackOut) {
  // POLYGONS 4 16 means four triangles, each written as a count plus three nodes, so 4 × 4 = 16
  // integers.
  const std::string in = writeFile("poly.vtk", "# vtk DataFile Version 3.0\nt\nASCII\nDATASET POLYDATA\n" + points4 +
                                                   "POLYGONS 4 16\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 0 3 2\n");
  // An empty string means the call printed no error.
  EXPECT_EQ(printed([&] { return console::readVtkSurface(in); }, true), "");
  const std::string out = path("out.vtk");
  EXPECT_EQ(printed([&] { return console::writeVtkSurface(out); }, true), "");
  // The writer always emits doubles and turns the polygons into CELLS with a CELL_TYPES entry of 5
  // for each triangle.
  EXPECT_EQ(readFile(out), header +
                               "POINTS 4 double\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
                               "\nCELLS 4 16\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 0 3 2\n"
                               "\nCELL_TYPES 4\n5\n5\n5\n5\n");

  // The written layout has no POLYGONS: refused, and the buffer is emptied.
  EXPECT_EQ(printed([&] { return console::readVtkSurface(out); }, false),
            "ERROR. Data in file  " + out + " is incorrect.\n");
  // The refused read left the surface buffer empty, so the write that follows has nothing to
  // write.
  EXPECT_TRUE(empty(3));
  EXPECT_EQ(printed([&] { return console::writeVtkSurface(out); }, false),
            "ERROR. Surface in buffer of libzentrav.so doesn't exist.\n");
}

TEST_F(ConsoleVtkOnTheLibrary, VolumeWrittenByTheConsoleReadsBack) {
  const std::string in = writeFile("tets.vtk", "# vtk DataFile Version 3.0\nt\nASCII\nDATASET UNSTRUCTURED_GRID\n" +
                                                   points5 + "CELLS 2 10\n4 0 1 2 3\n4 0 2 1 4\nCELL_TYPES 2\n10\n10\n");
  ASSERT_EQ(printed([&] { return console::readVtkVolume(in); }, true), "");
  const std::string expected = header +
                               "POINTS 5 double\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 -1\n"
                               "\nCELLS 2 10\n4 0 1 2 3\n4 0 2 1 4\n"
                               "\nCELL_TYPES 2\n10\n10\n";
  const std::string first = path("first.vtk");
  ASSERT_EQ(printed([&] { return console::writeVtkVolume(first); }, true), "");
  EXPECT_EQ(readFile(first), expected);
  // Writing does not consume the buffer, so the next read replaces a full one.
  EXPECT_FALSE(empty(4));  // a written buffer keeps its mesh

  // Unlike surfaces, volumes read back from the console's own layout and give a byte-identical
  // file.
  ASSERT_EQ(printed([&] { return console::readVtkVolume(first); }, true), "");
  const std::string second = path("second.vtk");
  ASSERT_EQ(printed([&] { return console::writeVtkVolume(second); }, true), "");
  EXPECT_EQ(readFile(second), expected);
}

TEST_F(ConsoleVtkOnTheLibrary, LibraryRefusalsEmptyTheBuffer) {
  const std::string in = writeFile("tets.vtk", points5 + "CELLS 1 5\n4 0 1 2 3\nCELL_TYPES 1\n10\n");
  // Node 4 is one past the last index, 3, of points4. POLYGONS 1 8 declares one polygon but sizes
  // two. Type 12 with eight nodes is a hexahedron.
  const struct {
    const char* what;
    int type;
    std::string content;
  } cases[] = {
      {"POINTS count 0", 3, "POINTS 0 double\nPOLYGONS 1 4\n3 0 1 2\n"},
      {"node number at the node count", 3, points4 + "POLYGONS 1 4\n3 0 1 4\n"},
      {"more polygons than declared", 3, points4 + "POLYGONS 1 8\n3 0 1 2\n3 0 2 3\n"},
      {"hexahedron", 4, points4 + "CELLS 1 9\n8 0 1 2 3 0 1 2 3\nCELL_TYPES 1\n12\n"},
      {"node number at the node count", 4, points4 + "CELLS 1 5\n4 0 1 2 4\nCELL_TYPES 1\n10\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both buffers are refilled each round, because the previous case emptied one of them. The
    // volume file has no header lines, yet the reader accepts it.
    ASSERT_TRUE(console::readVtkVolume(in));
    ASSERT_EQ(printed([&] { return console::readVtkSurface(writeFile("s.vtk", points4 + "POLYGONS 1 4\n3 0 1 2\n")); },
                      true),
              "");
    const std::string p = writeFile("bad.vtk", c.content);
    // The message blames the library input, not the file, so these files pass the console's own
    // parsing.
    EXPECT_EQ(printed([&] { return c.type == 3 ? console::readVtkSurface(p) : console::readVtkVolume(p); }, false),
              "ERROR. Input to libzentrav.so buffer failed.\n");
    EXPECT_TRUE(empty(c.type));
    EXPECT_FALSE(empty(c.type == 3 ? 4 : 3));  // the other buffer is left alone
  }
}

// The peak resident memory of this process so far, in kilobytes.
long peakMemoryKb() {
  // On Linux ru_maxrss is in kilobytes and only ever rises, so a difference measures any new peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A tiny file that declares a quarter of a billion points: the count is only
// the file's word, so the read fails on the missing points without the
// library taking memory for them.
TEST_F(ConsoleVtkOnTheLibrary, HugeDeclaredPointCountTakesNoMemory) {
  // 268435456 is 2^28 points; at three doubles each that is 6442450944 bytes, 6 GiB, if storage
  // were taken up front.
  const std::string p = writeFile("huge.vtk", "# vtk DataFile Version 3.0\nhuge\nASCII\nDATASET POLYDATA\n"
                                              "POINTS 268435456 double\n0 0 0\n");
  for (int type : {3, 4}) {
    SCOPED_TRACE(type);
    const long before = peakMemoryKb();
    EXPECT_EQ(printed([&] { return type == 3 ? console::readVtkSurface(p) : console::readVtkVolume(p); }, false),
              "ERROR. Data in file  " + p + " is incorrect.\n");
    // 64 × 1024 kB allows 64 MiB of growth, far below the 6 GiB.
    EXPECT_LT(peakMemoryKb() - before, 64 * 1024);
    EXPECT_TRUE(empty(type));
  }
}

}  // namespace

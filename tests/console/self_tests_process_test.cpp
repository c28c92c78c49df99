// The self-tests run by the built zentrav_cmd on the built library, in a copy
// of examples/files_direct: what the console prints, the markers in the
// library's log and the VTK files the tests write, read back.

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

#include "console/console_process.h"
#include "support/external_readers.h"

namespace {

using namespace console_process;

// A legacy VTK file as the console's writer or the model script lays it out:
// the four header lines, the points, and the cells of a POLYGONS section or
// of CELLS with CELL_TYPES. error says what doesn't fit the layout.
struct VtkFile {
  std::vector<std::string> header;
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<unsigned>> cells;
  std::vector<int> types;
  bool cellData = false;
  std::string error;
};

VtkFile readVtk(const fs::path& path) {
  VtkFile file;
  std::ifstream in(path);
  if (!in) {
    file.error = "can't open " + path.string();
    return file;
  }
  for (std::string line; file.header.size() < 4 && std::getline(in, line);) file.header.push_back(line);
  std::string word, type;
  std::size_t n = 0, m = 0, total = 0;
  if (!(in >> word >> n >> type) || word != "POINTS" || n == 0) {
    file.error = "no POINTS";
    return file;
  }
  file.points.resize(n);
  for (auto& p : file.points)
    if (!(in >> p[0] >> p[1] >> p[2])) file.error = "points cut short";
  if (!(in >> word >> m >> total) || (word != "POLYGONS" && word != "CELLS")) {
    file.error = "no POLYGONS or CELLS";
    return file;
  }
  std::size_t integers = 0;
  for (std::size_t i = 0; i < m && file.error.empty(); ++i) {
    unsigned count = 0;
    in >> count;
    std::vector<unsigned> cell(count);
    for (unsigned& node : cell) {
      in >> node;
      if (!in || node >= n) file.error = "bad node number in cell " + std::to_string(i);
    }
    integers += count + 1;
    file.cells.push_back(cell);
  }
  if (file.error.empty() && integers != total) file.error = "integer total " + std::to_string(total) + " is wrong";
  if (word == "CELLS" && file.error.empty()) {
    std::size_t k = 0;
    if (!(in >> word >> k) || word != "CELL_TYPES" || k != m) file.error = "no CELL_TYPES for every cell";
    file.types.resize(k);
    for (int& t : file.types) in >> t;
  }
  if (!in && file.error.empty()) file.error = "cut short";
  file.cellData = static_cast<bool>(in >> word) && word == "CELL_DATA";
  return file;
}

using Point = std::array<double, 3>;

double signedTetVolume(const Point& a, const Point& b, const Point& c, const Point& d) {
  const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]},
      w{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
          u[2] * (v[0] * w[1] - v[1] * w[0])) /
         6.0;
}

// The volume a closed, outward oriented triangle surface encloses.
double enclosedVolume(const VtkFile& f) {
  double volume = 0;
  for (const auto& c : f.cells) volume += signedTetVolume({0, 0, 0}, f.points[c[0]], f.points[c[1]], f.points[c[2]]);
  return volume;
}

// The cells by their corner coordinates, each turned to start at its
// smallest corner (triangles keep their orientation), sorted: equal for two
// files that hold the same cells, whatever the node numbering.
std::vector<std::vector<Point>> cellsByCoordinates(const VtkFile& f) {
  std::vector<std::vector<Point>> cells;
  for (const auto& c : f.cells) {
    std::vector<Point> corners;
    for (unsigned node : c) corners.push_back(f.points[node]);
    if (corners.size() == 3) {
      std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
    } else {
      std::sort(corners.begin(), corners.end());
    }
    cells.push_back(corners);
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

const std::vector<std::string> writtenHeader = {"# vtk DataFile Version 3.0", "zentrav >> vtk output", "ASCII",
                                                "DATASET UNSTRUCTURED_GRID"};

// The lines of a text that equal one of the wanted lines, in their order.
std::vector<std::string> linesAmong(const std::string& text, const std::vector<std::string>& wanted) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) found.push_back(line);
  return found;
}

class SelfTestRun : public ConsoleWithRealLibrary {
 protected:
  // The shipped models and output folders beside the program, without
  // what earlier runs in the source tree may have left in the folders.
  void copyFilesDirect() {
    fs::copy(fs::path(ZENTRAV_SOURCE_DIR) / "examples" / "files_direct", dir_ / "files_direct",
             fs::copy_options::recursive);
    std::vector<fs::path> left;
    for (const auto& file : fs::recursive_directory_iterator(dir_ / "files_direct" / "out"))
      if (file.is_regular_file() && file.path().filename() != ".gitkeep") left.push_back(file.path());
    for (const fs::path& file : left) fs::remove(file);
  }

  std::string log() const { return readFile(dir_ / "zentrav_log" / "log.txt"); }

  fs::path in(const std::string& name) const { return dir_ / "files_direct" / "in" / name; }
  fs::path out(const std::string& name) const { return dir_ / "files_direct" / "out" / name; }
};

// A self-test that fails is a failed command: a script that runs it can
// tell from the exit status.
TEST_F(SelfTestRun, AFailedSelfTestSetsTheExitStatus) {
  const ProcessResult failed = run("", "test1\nq\n");  // no files_direct to read
  EXPECT_NE(failed.out.find("test1 execution failed\n"), std::string::npos) << failed.out;
  EXPECT_EQ(failed.status, 1) << failed.err;
  copyFilesDirect();
  const ProcessResult passed = run("", "test1\nq\n");
  EXPECT_NE(passed.out.find("test1 execution : ok\n"), std::string::npos) << passed.out;
  EXPECT_EQ(passed.status, 0) << passed.err;
}

TEST_F(SelfTestRun, SurfaceAndVolumeGoThroughTheBuffersAndBack) {
  copyFilesDirect();
  writeFile("tests.txt", "test1\ntest2\nq\n");
  const ProcessResult r = run("tests.txt", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, startup + "Executing file tests.txt\n" +
                       "test1\nsurface -> dll : ok\nsurface <- dll : ok\nbuffer surface clear : ok\n"
                       "test1 execution : ok\n\n"
                       "test2\nmesh -> dll : ok\nmesh <- dll : ok\nbuffer mesh clear : ok\n"
                       "test2 execution : ok\n\n"
                       "q\n\n" +
                       unload);

  const std::vector<std::string> markers = {"// test1 begin", "// test1 execution : ok", "// test2 begin",
                                            "// test2 execution : ok"};
  EXPECT_EQ(linesAmong(log(), markers), markers) << log();

  // The surface comes back as the same closed box, in the writer's layout.
  const VtkFile surfaceIn = readVtk(in("test_01_call_interface/test_01_tris.vtk"));
  const VtkFile surfaceOut = readVtk(out("test_01_call_interface/test_01_tris_from_buffer.vtk"));
  ASSERT_EQ(surfaceIn.error, "");
  ASSERT_EQ(surfaceOut.error, "");
  EXPECT_EQ(surfaceOut.header, writtenHeader);
  EXPECT_EQ(surfaceOut.points.size(), surfaceIn.points.size());
  EXPECT_EQ(surfaceOut.types, std::vector<int>(surfaceIn.cells.size(), 5));
  EXPECT_EQ(cellsByCoordinates(surfaceOut), cellsByCoordinates(surfaceIn));
  EXPECT_NEAR(enclosedVolume(surfaceOut), 0.5, 1e-12);

  // The tetrahedra too, every one with a positive volume, filling the block.
  const VtkFile volumeIn = readVtk(in("test_02_call_interface/test_02_tets.vtk"));
  const VtkFile volumeOut = readVtk(out("test_02_call_interface/test_02_tets_from_buffer.vtk"));
  ASSERT_EQ(volumeIn.error, "");
  ASSERT_EQ(volumeOut.error, "");
  EXPECT_EQ(volumeOut.header, writtenHeader);
  EXPECT_EQ(volumeOut.points.size(), volumeIn.points.size());
  EXPECT_EQ(volumeOut.types, std::vector<int>(volumeIn.cells.size(), 10));
  EXPECT_FALSE(volumeOut.cellData);  // tetrahedra alone carry no CELL_TYPE array
  EXPECT_EQ(cellsByCoordinates(volumeOut), cellsByCoordinates(volumeIn));
  double total = 0;
  for (const auto& c : volumeOut.cells) {
    const double v = signedTetVolume(volumeOut.points[c[0]], volumeOut.points[c[1]], volumeOut.points[c[2]],
                                     volumeOut.points[c[3]]);
    EXPECT_GT(v, 0);
    total += v;
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
}

// All seven tests in one run on the shipped models: each reports ok, in the
// console and in the log, and leaves its result files; every file is read
// back by VTK's reader and meshio (skipped when Python lacks them), the
// tetrahedral results as positive tetrahedra.
TEST_F(SelfTestRun, AllSevenTestsPassAndTheirResultsReadBack) {
  copyFilesDirect();
  writeFile("tests.txt", "test1\ntest2\ntest3\ntest4\ntest5\ntest6\ntest7\nq\n");
  // About 45 s in a release build, several minutes under the sanitizers.
  const ProcessResult r = run("tests.txt", "", 900);
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t at = 0;
  std::vector<std::string> markers;
  for (int n = 1; n <= 7; ++n) {
    const std::string name = "test" + std::to_string(n);
    at = r.out.find("\n" + name + " execution : ok\n", at);
    EXPECT_NE(at, std::string::npos) << name << "\n" << r.out;
    if (at == std::string::npos) at = 0;
    markers.push_back("// " + name + " begin");
    markers.push_back("// " + name + " execution : ok");
  }
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), unload.size())), unload);
  EXPECT_EQ(linesAmong(log(), markers), markers) << log();

  // Four methods on one model, seven parametric scenarios by two surface
  // methods, three models by four methods, one fixed-node hex run, four
  // volume runs.
  const struct {
    const char* folder;
    std::size_t files;
  } results[] = {{"test_01_call_interface", 1}, {"test_02_call_interface", 1}, {"test_03_call_interface", 4},
                 {"test_04_parsurface", 14},    {"test_05_lsize", 12},         {"test_06_fixed", 1},
                 {"test_07_meshing", 4}};
  std::ostringstream manifest;
  for (const auto& result : results) {
    SCOPED_TRACE(result.folder);
    // Test 6 runs with tracing on: its trace dumps lie beside the result.
    std::vector<fs::path> files;
    std::size_t traces = 0;
    for (const auto& file : fs::directory_iterator(out(result.folder))) {
      if (file.path().extension() != ".vtk") continue;
      if (file.path().filename().string().find("-trace_") != std::string::npos)
        ++traces;
      else
        files.push_back(file.path());
    }
    EXPECT_EQ(files.size(), result.files);
    EXPECT_EQ(traces > 0, std::string(result.folder) == "test_06_fixed");
    for (const fs::path& file : files) {
      const VtkFile read = readVtk(file);
      EXPECT_EQ(read.error, "") << file;
      const std::string name = file.filename().string();
      // The volume results: tetrahedra; hex-dominant solids with their kinds.
      const bool tets = name.find("_tet_orto.vtk") != std::string::npos;
      const bool solids = name.find("_hex.vtk") != std::string::npos;
      manifest << file.string() << ' ' << read.cells.size() << " -" << (tets ? " tet" : "") << (solids ? " solids" : "")
               << '\n';
    }
  }

  writeFile("manifest.txt", manifest.str());
  EXTERNAL_READERS_CHECK(external_readers::run((dir_ / "manifest.txt").string()));
}

// Without files_direct every test that reads fails at its first read, test 6
// inside the library and test 4 at its first write; the program goes on and
// quits normally, with no parametric scenario left selected. The commands
// that the library refused (test 6's and the parametric request) make the
// status of the piped session 1.
TEST_F(SelfTestRun, WithoutTheFoldersEveryTestFailsAndTheProgramGoesOn) {
  const ProcessResult r = run("", "test1\ntest2\ntest3\ntest4\ntest5\ntest6\ntest7\n"
                                  "meshing_file in=*parsurface method=tri_orto h=0.1\nq\n");
  EXPECT_EQ(r.status, 1) << r.err;
  const char* const firstInputs[] = {"test_01_call_interface/test_01_tris.vtk",
                                     "test_02_call_interface/test_02_tets.vtk",
                                     "test_03_call_interface/test_03.vtk", nullptr,
                                     "test_05_lsize/cubit.vtk", nullptr, "test_07_meshing/shveller.vtk"};
  std::size_t at = 0;
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    const std::string name = "test" + std::to_string(n);
    if (const char* input = firstInputs[n - 1]) {
      const std::string message = std::string("ERROR. Can't open file files_direct/in/") + input + " for reading\n";
      at = r.out.find(message, at);
      ASSERT_NE(at, std::string::npos) << r.out;
    }
    at = r.out.find(name + " execution failed\n", at);
    ASSERT_NE(at, std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("ERROR. Can't open file files_direct/out/test_04_parsurface/test_04_parsurface_1_tri_orto.vtk"
                       " for writing\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[: Parametric input: facet creation failed."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - unload.size()), unload);

  const std::string text = log();
  std::vector<std::string> markers;
  for (int n = 1; n <= 7; ++n) {
    markers.push_back("// test" + std::to_string(n) + " begin");
    if (n >= 3) markers.push_back("// test" + std::to_string(n) + " execution failed");
  }
  EXPECT_EQ(linesAmong(text, markers), markers) << text;
}

// The surface models enclose a volume the library can tetrahedralise at the
// size their tests use: each goes through the constrained mesh (nodes of the
// surface only), so a volume test that fails later fails in the method, not
// in its model.
TEST_F(SelfTestRun, ShippedSurfaceModelsAreMeshableAtTheirTestsSizes) {
  copyFilesDirect();
  const struct {
    const char* model;
    const char* h;
  } models[] = {
      {"test_03_call_interface/test_03.vtk", "0.0345"}, {"test_05_lsize/cubit.vtk", "0.0345"},
      {"test_05_lsize/shveller.vtk", "260"},            {"test_05_lsize/cson.vtk", "460"},
      {"test_06_fixed/journal.vtk", "9"},               {"test_07_meshing/shveller.vtk", "260"},
      {"test_07_meshing/cson.vtk", "460"},              {"test_07_meshing/pump.vtk", "2.3"},
      {"test_07_meshing/journal.vtk", "10"},
  };
  std::string commands;
  for (std::size_t i = 0; i < std::size(models); ++i)
    commands += std::string("meshing_file in=files_direct/in/") + models[i].model + " out=m" + std::to_string(i) +
                ".vtk method=tet_orto h=" + models[i].h + " skip_nodes=1\n";
  writeFile("models.txt", commands);
  const ProcessResult r = run("models.txt exit", "");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (std::size_t i = 0; i < std::size(models); ++i) {
    SCOPED_TRACE(models[i].model);
    const std::string line = std::string("meshing_file in=files_direct/in/") + models[i].model;
    const std::size_t at = r.out.find(line);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::size_t next = r.out.find("meshing_file", at + line.size());
    EXPECT_NE(r.out.substr(at, next - at).find("[: Volume meshing was performed successfully"), std::string::npos)
        << r.out.substr(at, next - at);
    EXPECT_TRUE(fs::exists(dir_ / ("m" + std::to_string(i) + ".vtk")));
  }
}

}  // namespace

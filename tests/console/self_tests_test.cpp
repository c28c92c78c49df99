// The self-tests' frames and steps against the in-process stand-in exports:
// what they print, the lines they send, the requests they make, the files
// they write and the state they leave, when every step passes and when one
// fails.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/fake_exports.h"
#include "console/parametric_scenarios.h"
#include "console/self_tests.h"
#include "console/sizing_scenarios.h"

namespace fs = std::filesystem;

namespace {

// The seven per-test folder names; makeFolders creates each one under both files_direct/in and
// files_direct/out, so every self-test finds its input folder and has an output folder to write
// into.
const char* const testFolders[] = {"test_01_call_interface", "test_02_call_interface", "test_03_call_interface",
                                   "test_04_parsurface",     "test_05_lsize",          "test_06_fixed",
                                   "test_07_meshing"};

// One triangle over three points as ASCII polydata; it is the input of tests 1 and 3 and the
// content of every model file that tests 5 and 7 read.
const std::string triangleFile =
    "# vtk DataFile Version 3.0\nt\nASCII\nDATASET POLYDATA\nPOINTS 3 double\n0 0 0\n1 0 0\n0 1 0\n"
    "POLYGONS 1 4\n3 0 1 2\n";
// One tetrahedron as an unstructured grid (VTK cell type 10), the input that test 2 reads into the
// volume buffer.
const std::string tetFile =
    "# vtk DataFile Version 3.0\nt\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 4 double\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
    "CELLS 1 5\n4 0 1 2 3\nCELL_TYPES 1\n10\n";

// Each test runs in a folder of its own, with or without files_direct.
class SelfTests : public ::testing::Test {
 protected:
  // install() runs before each test, and again inside tests that run a second case, because the
  // assertions compare commands() and meshings() with only what the latest run produced.
  void SetUp() override {
    fake_exports::install();
    oldDir_ = fs::current_path();
    // The folder name joins the process id and the test name, so concurrent runs and different
    // tests never share files; the test then works inside it, so every relative "files_direct/..."
    // path resolves there.
    dir_ = fs::temp_directory_path() /
           ("zentrav_self_tests_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // The scenario globals are zeroed on both sides of a test, since a test such as the sizing one
    // leaves scenario_usf set to 1 on purpose.
    console::scenario_ps = 0;
    console::scenario_usf = 0;
  }
  void TearDown() override {
    // The old working folder is restored before the test folder is removed, so the process is not
    // left in a deleted folder.
    fs::current_path(oldDir_);
    fs::remove_all(dir_);
    console::scenario_ps = 0;
    console::scenario_usf = 0;
  }

  // files_direct with every input model (tiny stand-ins) and output folder.
  void makeFolders() {
    // Output folders are made for all seven tests, but input models only for tests 1, 2, 3, 5 and
    // 7.
    for (const char* folder : testFolders) {
      fs::create_directories(fs::path("files_direct/in") / folder);
      fs::create_directories(fs::path("files_direct/out") / folder);
    }
    write("test_01_call_interface/test_01_tris.vtk", triangleFile);
    write("test_02_call_interface/test_02_tets.vtk", tetFile);
    write("test_03_call_interface/test_03.vtk", triangleFile);
    // Test 5 reads three models and test 7 reads four; each of them gets the triangle content.
    for (const char* model : {"cubit", "shveller", "cson"}) write(std::string("test_05_lsize/") + model + ".vtk", triangleFile);
    for (const char* model : {"shveller", "cson", "pump", "journal"})
      write(std::string("test_07_meshing/") + model + ".vtk", triangleFile);
  }

  // The path is relative to files_direct/in, so the write lands only once makeFolders has created
  // the folder; otherwise the stream fails without a report.
  static void write(const std::string& input, const std::string& content) {
    std::ofstream(fs::path("files_direct/in") / input, std::ios::binary) << content;
  }

  // Tells only whether a self-test produced the file, not what the file holds.
  static bool written(const std::string& output) { return fs::exists(fs::path("files_direct/out") / output); }

  // Runs a console line; the dispatcher answers 1 whatever the verdict.
  static std::string run(const std::string& line) {
    // Output is captured around executeLine so the tests can compare exactly what the console
    // printed.
    testing::internal::CaptureStdout();
    const int result = console::executeLine(line);
    std::string out = testing::internal::GetCapturedStdout();
    // A test that fails is a failed line.
    EXPECT_EQ(result, out.find(" execution failed\n") == std::string::npos ? 1 : 0) << line;
    return out;
  }

  // Each line the console sends to the library is printed with a "[ " prefix; echoes({" ", "//
  // test1 begin"}) gives "[  \n[ // test1 begin\n".
  static std::string echoes(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "[ " + line + "\n";
    return text;
  }

  // A buffer counts as empty when the fake records no mesh in it, whatever node list it keeps.
  static bool empty(int type) { return !fake_exports::buffer(type).hasMesh; }

  // A mesh in the buffer that a test must leave alone.
  static void fill(int type) {
    // Buffer 3 gets one cell of code 3 over three nodes and any other buffer gets one cell of code
    // 5 over four nodes, using the same four points either way.
    fake_exports::setMesh(type, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                          {{type == 3 ? 3 : 5, type == 3 ? std::vector<unsigned>{0, 1, 2}
                                                         : std::vector<unsigned>{0, 1, 2, 3}}});
  }

  fs::path oldDir_, dir_;
};

// Only these exact seven lines name a self-test; case changes, surrounding spaces and other
// numbers go to the library unchanged, are echoed once, and make up the whole command list.
TEST_F(SelfTests, OnlyTheSevenWholeLinesAreSelfTests) {
  for (const char* line : {"test1", "test2", "test3", "test4", "test5", "test6", "test7"})
    EXPECT_NE(console::selfTestNamed(line), nullptr) << line;
  const std::vector<std::string> toLibrary = {"test8", "test0", "Test1", "test1 ", " test1", "test10", "test"};
  for (const std::string& line : toLibrary) EXPECT_EQ(run(line), "[ " + line + "\n");
  EXPECT_EQ(fake_exports::commands(), toLibrary);
}

// Tests 1 and 2 take a mesh through their buffer and back and leave the
// other buffer as they found it; failed, they send no closing marker and
// clear nothing.
TEST_F(SelfTests, BufferRoundTripsPassAndFail) {
  // Each case pairs a self-test with the buffer it fills, the model it reads, the file it writes
  // back, and the lines it prints on success.
  const struct {
    const char* line;
    int buffer;
    const char* input;
    const char* output;
    const char* okLines;
  } cases[] = {
      {"test1", 3, "test_01_call_interface/test_01_tris.vtk", "test_01_call_interface/test_01_tris_from_buffer.vtk",
       "surface -> dll : ok\nsurface <- dll : ok\nbuffer surface clear : ok\n"},
      {"test2", 4, "test_02_call_interface/test_02_tets.vtk", "test_02_call_interface/test_02_tets_from_buffer.vtk",
       "mesh -> dll : ok\nmesh <- dll : ok\nbuffer mesh clear : ok\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string name = c.line;
    // The buffer the test does not use is filled first to prove the test leaves it alone.
    const int other = c.buffer == 3 ? 4 : 3;

    fake_exports::install();
    // With files_direct gone the read fails, so the run stops after the two opening lines.
    fs::remove_all("files_direct");
    fill(other);
    EXPECT_EQ(run(c.line), echoes({" ", "// " + name + " begin"}) + "ERROR. Can't open file files_direct/in/" +
                               c.input + " for reading\n" + name + " execution failed\n");
    // A failed round trip sends only the blank line and the begin marker, with no closing marker.
    EXPECT_EQ(fake_exports::commands(), (std::vector<std::string>{" ", "// " + name + " begin"}));
    EXPECT_FALSE(empty(other));

    // Folders and models are created for the passing run, and the fake exports are installed again
    // so the failed run's records are dropped.
    makeFolders();
    fake_exports::install();
    fill(other);
    EXPECT_EQ(run(c.line), echoes({" ", "// " + name + " begin"}) + c.okLines + name + " execution : ok\n" +
                               echoes({"// " + name + " execution : ok"}));
    EXPECT_TRUE(written(c.output));
    // A passing run writes the file back and then clears its own buffer, while the other buffer
    // keeps its mesh.
    EXPECT_TRUE(empty(c.buffer));
    EXPECT_FALSE(empty(other));
  }
}

// The error report prints each id that the return set has, with its text
// when there is one; then both buffers are cleared and the failure marked.
TEST_F(SelfTests, FailedMeshingIsReportedAndClearsBothBuffers) {
  // The expected reports show the layout: a blank line comes before error_id, each text follows
  // its id after ". ", and error_text is not printed without error_id, as the fourth case shows
  // with "unused".
  const struct {
    std::map<std::string, int> ids;
    std::map<std::string, std::string> texts;
    const char* report;
  } cases[] = {
      {{}, {}, ""},
      {{{"error_id", 1000}}, {}, "\nerror_id=1000\n"},
      {{{"error_id", 1000}, {"error_id_ex", 7}},
       {{"error_text", "internal error"}, {"error_text_ex", "not built"}},
       "\nerror_id=1000. internal error\nerror_id_ex=7. not built\n"},
      {{{"error_id_ex", 7}}, {{"error_text", "unused"}}, "error_id_ex=7\n"},
  };
  // Models are created once because a failed meshing removes no input files.
  makeFolders();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    fake_exports::install();
    fake_exports::returnInts() = c.ids;
    fake_exports::returnTexts() = c.texts;
    // Meshings are counted from zero in call order (tri_orto 0, quad 1, tet_orto 2), so the third
    // meshing fails.
    fake_exports::failingMeshing() = 2;  // tet_orto
    // The volume buffer is filled so the test can show that the failure clears both buffers,
    // including one the test never used.
    fill(4);
    EXPECT_EQ(run("test3"), echoes({" ", "// test3 begin"}) + "tri_orto meshing : ok\nquad meshing : ok\n" +
                                c.report + "test3 execution failed\n" + echoes({"// test3 execution failed"}));
    EXPECT_TRUE(empty(3));
    EXPECT_TRUE(empty(4));
    // The quad result was written before the failure; the failed method leaves no file.
    EXPECT_TRUE(written("test_03_call_interface/test_03_quad.vtk"));
    EXPECT_FALSE(written("test_03_call_interface/test_03_tet_orto.vtk"));
  }
}

// Test 3 meshes the one surface four times with the same size 0.0345 and writes one file per
// method; both buffers end empty.
TEST_F(SelfTests, FourMethodsOnOneSurface) {
  makeFolders();
  EXPECT_EQ(run("test3"), echoes({" ", "// test3 begin"}) +
                              "tri_orto meshing : ok\nquad meshing : ok\ntet_orto meshing : ok\nhex meshing : ok\n"
                              "test3 execution : ok\n" + echoes({"// test3 execution : ok"}));
  const std::vector<std::string> methods = {"tri_orto", "quad", "tet_orto", "hex"};
  // An ASSERT is used so that the indexing below cannot run past the recorded meshings.
  ASSERT_EQ(fake_exports::meshings().size(), methods.size());
  for (std::size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(fake_exports::meshings()[i].method, methods[i]);
    EXPECT_EQ(fake_exports::meshings()[i].h, 0.0345);
    EXPECT_TRUE(written("test_03_call_interface/test_03_" + methods[i] + ".vtk")) << methods[i];
  }
  EXPECT_TRUE(empty(3));
  EXPECT_TRUE(empty(4));
}

TEST_F(SelfTests, ParametricScenariosEndWithNoScenario) {
  makeFolders();
  // The size for each of the seven parametric scenarios, in order; each scenario is meshed with
  // tri_orto and then with quad.
  const double sizes[7] = {0.1, 0.05, 0.025, 0.1, 0.1, 0.05, 0.05};
  std::vector<std::string> sent = {" ", "// test4 begin"};
  std::string printed;
  for (int s = 1; s <= 7; ++s) {
    for (const std::string method : {"tri_orto", "quad"}) {
      const std::string label = "parametric surface, scenario " + std::to_string(s) + ", " + method + " meshing";
      // Each meshing sends a blank line and its own begin marker; no per-meshing closing line is
      // sent.
      sent.insert(sent.end(), {" ", "// " + label + " begin"});
      printed += echoes({" ", "// " + label + " begin"}) + label + " : ok\n";
    }
  }
  sent.push_back("// test4 execution : ok");
  EXPECT_EQ(run("test4"), echoes({" ", "// test4 begin"}) + printed + "test4 execution : ok\n" +
                              echoes({"// test4 execution : ok"}));
  EXPECT_EQ(fake_exports::commands(), sent);
  ASSERT_EQ(fake_exports::meshings().size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) {
    const fake_exports::Meshing& m = fake_exports::meshings()[i];
    // Two meshings per scenario: i=5 is scenario 3 (5/2+1), quad, with h 0.025.
    const int s = static_cast<int>(i / 2) + 1;
    EXPECT_EQ(m.method, i % 2 == 0 ? "tri_orto" : "quad") << i;
    EXPECT_EQ(m.h, sizes[s - 1]) << i;
    EXPECT_EQ(m.ps, s) << i;
    EXPECT_TRUE(written("test_04_parsurface/test_04_parsurface_" + std::to_string(s) + "_" + m.method + ".vtk"));
  }
  // After the loop the parametric scenario is set back to 0, and the last quad result stays in the
  // surface buffer.
  EXPECT_EQ(console::scenario_ps, 0);
  EXPECT_FALSE(empty(3));  // the last result stays

  // Failed in the middle: no scenario afterwards either.
  fake_exports::install();
  // Counting from zero, index 4 is the fifth meshing: scenario 3 tri_orto, after two whole
  // scenarios.
  fake_exports::failingMeshing() = 4;  // scenario 3, tri_orto
  const std::string out = run("test4");
  // The failure follows straight after the scenario 3 begin marker, with no report, since the
  // return set is empty.
  EXPECT_NE(out.find("parametric surface, scenario 2, quad meshing : ok\n[  \n"
                     "[ // parametric surface, scenario 3, tri_orto meshing begin\ntest4 execution failed\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(console::scenario_ps, 0);
  // A failed test 4 clears the surface buffer, resets the scenario and sends the failure marker
  // last.
  EXPECT_TRUE(empty(3));
  EXPECT_EQ(fake_exports::commands().back(), "// test4 execution failed");
}

// The sizing callback is registered for the test's requests, whether it
// passes or fails; afterwards the scenario chosen before (none, or one with
// its callback) is back.
TEST_F(SelfTests, SizingScenariosRegisterTheCallbackOnlyWhileTheyRun) {
  makeFolders();
  const std::string passed = run("test5");
  // A passing run ends with cson's hex meshing, followed by the verdict.
  EXPECT_NE(passed.find("lsize test: \"cson\" hex meshing : ok\ntest5 execution : ok\n"), std::string::npos) << passed;
  const struct {
    const char* model;
    double h;
  } models[3] = {{"cubit", 0.0345}, {"shveller", 260}, {"cson", 460}};
  const std::vector<std::string> methods = {"tri_orto", "quad", "tet_orto", "hex"};
  std::vector<std::string> sent = {" ", "// test5 begin"};
  ASSERT_EQ(fake_exports::meshings().size(), 12u);
  for (int i = 0; i < 3; ++i) {
    const std::string quoted = std::string("\"") + models[i].model + "\"";
    sent.insert(sent.end(), {" ", "// lsize test: " + quoted + " begin"});
    for (std::size_t k = 0; k < methods.size(); ++k) {
      sent.insert(sent.end(), {" ", "// lsize test: " + quoted + " " + methods[k] + " meshing begin"});
      // Meshing 4*i+k is model i with method k; for example, index 5 is shveller quad.
      const fake_exports::Meshing& m = fake_exports::meshings()[4 * i + k];
      EXPECT_EQ(m.method, methods[k]);
      EXPECT_EQ(m.h, models[i].h);
      // Each meshing records the sizing scenario in force, i+1 for model i, which shows the
      // callback and scenario are set per model.
      EXPECT_EQ(m.usf, i + 1);  // registered, with the model's scenario
      EXPECT_TRUE(written(std::string("test_05_lsize/") + models[i].model + "_lsize_" + methods[k] + ".vtk"));
    }
  }
  sent.push_back("// test5 execution : ok");
  EXPECT_EQ(fake_exports::commands(), sent);
  // After a passing run the callback is unregistered and the scenario is back to 0, as it was
  // before.
  EXPECT_EQ(fake_exports::sizingCallback(), nullptr);
  EXPECT_EQ(console::scenario_usf, 0);
  EXPECT_TRUE(empty(3));
  EXPECT_TRUE(empty(4));

  fake_exports::install();
  // Index 5 is shveller quad, so shveller's tri_orto passes and the run stops at its quad begin
  // marker.
  fake_exports::failingMeshing() = 5;  // shveller, quad
  const std::string out = run("test5");
  EXPECT_NE(out.find("lsize test: \"shveller\" tri_orto meshing : ok\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"shveller\" quad meshing begin\ntest5 execution failed\n"), std::string::npos) << out;
  EXPECT_EQ(fake_exports::sizingCallback(), nullptr);
  EXPECT_EQ(console::scenario_usf, 0);
  EXPECT_EQ(fake_exports::commands().back(), "// test5 execution failed");

  fake_exports::install();
  // A scenario chosen before the test is restored afterwards, together with a registered callback.
  console::chooseSizingScenario(1);
  run("test5");
  EXPECT_EQ(console::scenario_usf, 1);
  EXPECT_NE(fake_exports::sizingCallback(), nullptr);
}

// Test 6 sends one fixed meshing_file line and checks only the verdict; it reads or writes no
// model here.
TEST_F(SelfTests, FileCommandIsOneLine) {
  const std::string line =
      "meshing_file method=hex in=\"files_direct/in/test_06_fixed/journal.vtk\" "
      "out=\"files_direct/out/test_06_fixed/journal_fixed_hex.vtk\" h=9 trace=01";
  // Both buffers are filled to show that neither the pass nor the failure touches them.
  fill(3);
  fill(4);
  EXPECT_EQ(run("test6"), echoes({" ", "// test6 begin", line}) + "test6 execution : ok\n" +
                              echoes({"// test6 execution : ok"}));

  // The fake fails exactly this line; even with error_id set, test 6 prints no report and clears
  // nothing.
  fake_exports::failingCommand() = line;
  fake_exports::returnInts() = {{"error_id", 1000}};
  EXPECT_EQ(run("test6"), echoes({" ", "// test6 begin", line}) + "test6 execution failed\n" +
                              echoes({"// test6 execution failed"}));
  EXPECT_FALSE(empty(3));  // no report, nothing cleared
  EXPECT_FALSE(empty(4));
}

TEST_F(SelfTests, VolumeMethodsOnFourModels) {
  makeFolders();
  const struct {
    const char* model;
    const char* method;
    double h;
  } runs[4] = {{"shveller", "hex", 260}, {"cson", "hex", 460}, {"pump", "tet_orto", 2.3}, {"journal", "tet_orto", 10}};
  std::string printed = echoes({" ", "// test7 begin"});
  for (const auto& r : runs) {
    // Test 7 markers carry only the label, without a trailing " begin".
    const std::string label = std::string("\"") + r.model + "\" " + r.method + " meshing";
    printed += echoes({" ", "// " + label}) + label + " : ok\n";
  }
  EXPECT_EQ(run("test7"), printed + "test7 execution : ok\n" + echoes({"// test7 execution : ok"}));
  ASSERT_EQ(fake_exports::meshings().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fake_exports::meshings()[i].method, runs[i].method);
    EXPECT_EQ(fake_exports::meshings()[i].h, runs[i].h);
    EXPECT_TRUE(written(std::string("test_07_meshing/") + runs[i].model + "_" + runs[i].method + ".vtk"));
  }
  EXPECT_TRUE(empty(3));
  EXPECT_TRUE(empty(4));

  // A missing model: reported, both buffers cleared, the failure marked.
  fake_exports::install();
  // Removing cson makes the second run fail at reading its model, after shveller has passed.
  fs::remove("files_direct/in/test_07_meshing/cson.vtk");
  // An error_id of 0 is still printed in the report.
  fake_exports::returnInts() = {{"error_id", 0}};
  // The surface buffer is filled so the test can show that the failure clears it.
  fill(3);
  const std::string out = run("test7");
  EXPECT_NE(out.find("\"shveller\" hex meshing : ok\n[  \n[ // \"cson\" hex meshing\n"
                     "ERROR. Can't open file files_direct/in/test_07_meshing/cson.vtk for reading\n"
                     "\nerror_id=0\ntest7 execution failed\n[ // test7 execution failed\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(empty(3));
  EXPECT_TRUE(empty(4));
}

}  // namespace

/*
 * Runs the seven self-tests that the console looks up by name. Each public testN marks its start
 * in the library's log, runs its testNSteps body, and hands the result to endTest. The body stops
 * at the first failed step. endTest then prints the verdict and, depending on OnFailure, prints
 * the error report, clears the buffers and sends the closing marker. The bodies share buffers 3
 * and 4, meshingStep and the VTK readers and writers. Tests 4 and 5 also set the globals
 * scenario_ps and scenario_usf, which the library's callbacks read, and put them back afterwards.
 */
#include "console/self_tests.h"

#include <iostream>

#include "console/binding.h"
#include "console/commands.h"
#include "console/key_progress.h"
#include "console/parametric_scenarios.h"
#include "console/sizing_scenarios.h"
#include "console/vtk_buffers.h"

namespace console {

// Paths are relative to the current folder, so inputFolder is "files_direct/in/" and every test
// appends its own subfolder and file name.
const std::string pathSeparator = "/";
const std::string inputFolder = "files_direct" + pathSeparator + "in" + pathSeparator;
const std::string outputFolder = "files_direct" + pathSeparator + "out" + pathSeparator;

namespace {

// These must be the same buffer numbers that the VTK readers and writers use, since the tests
// clear the buffers those functions fill.
constexpr int surfaceBuffer = 3;
constexpr int volumeBuffer = 4;

// What a failed test does besides printing its verdict.
enum class OnFailure {
  VerdictOnly,       // tests 1 and 2: no report, nothing cleared, no marker
  Marker,            // test 6: the library has said what went wrong
  ReportAndCleanUp,  // tests 3, 4, 5, 7: the error report, both buffers cleared, the marker
};

// For example, testName(3) gives "test3", the word used in every log marker and verdict.
std::string testName(int number) { return "test" + std::to_string(number); }

// Marks the start of a test in the library's log.
void beginTest(int number) {
  // The blank entry separates one test's lines from the previous test's lines in the library's
  // log.
  passToLibrary(" ");
  passToLibrary("// " + testName(number) + " begin");
}

// Prints the return set's error ids with their texts; a missing key prints
// nothing of its part.
void printErrorReport() {
  const Exports& lib = boundExports;
  // Each part is an id key with its text key, so the report lists error_id first and error_id_ex
  // after it; only the first part is preceded by an extra line feed.
  const struct {
    const char* id;
    const char* text;
    const char* before;
  } parts[] = {{"error_id", "error_text", "\n"}, {"error_id_ex", "error_text_ex", ""}};
  for (const auto& part : parts) {
    int id = 0;
    // A missing id skips its whole part, and the text key is then never asked for.
    if (!lib.zentrav_ReturnGet_int(part.id, &id)) continue;
    std::cout << part.before << part.id << "=" << id;
    const char* text = nullptr;
    // The text is appended only when the library returns it and it is not null; otherwise the id
    // stands alone on its line.
    if (lib.zentrav_ReturnGet_str(part.text, &text) && text != nullptr) std::cout << ". " << text;
    std::cout << "\n";
  }
}

void clearBuffers() {
  boundExports.zentrav_BufferClear(surfaceBuffer);
  boundExports.zentrav_BufferClear(volumeBuffer);
}

// Prints the verdict and sends the closing marker; afterCleanUp runs between
// the clean-up of a failed test and its verdict.
bool endTest(int number, bool passed, OnFailure onFailure, void (*afterCleanUp)() = nullptr) {
  const std::string name = testName(number);
  // A passed test returns here, before afterCleanUp, so test4 resets scenario_ps itself on
  // success.
  if (passed) {
    std::cout << name << " execution : ok\n";
    passToLibrary("// " + name + " execution : ok");
    return true;
  }
  if (onFailure == OnFailure::ReportAndCleanUp) {
    printErrorReport();
    clearBuffers();
  }
  if (afterCleanUp) afterCleanUp();
  std::cout << name << " execution failed\n";
  // Only VerdictOnly failures leave the log without a closing marker; the failure shows only on
  // the console.
  if (onFailure != OnFailure::VerdictOnly) passToLibrary("// " + name + " execution failed");
  return false;
}

bool meshingStep(const std::string& method, double h) {
  const Exports& lib = boundExports;
  // Clearing first keeps the previous run's method and h out of this run's parameter set.
  lib.zentrav_ParsetSetClear();
  lib.zentrav_ParsetSet_str("method", method.c_str());
  lib.zentrav_ParsetSet_dbl("h", h);
  // The scope lives until the return value of zentrav_Meshing has been computed, so it spans
  // exactly the meshing call.
  KeyPollScope keys;
  return lib.zentrav_Meshing();
}

// tri_orto and quad leave their result in the surface buffer; every other method leaves it in the
// volume buffer.
bool isSurfaceMethod(const std::string& method) { return method == "tri_orto" || method == "quad"; }

// Writes the buffer that a method's result lands in.
bool writeResult(const std::string& method, const std::string& path) {
  return isSurfaceMethod(method) ? writeVtkSurface(path) : writeVtkVolume(path);
}

// Surface methods come first; test3 reads the input again before each later method.
const char* const allMethods[] = {"tri_orto", "quad", "tet_orto", "hex"};

// Round-trips a surface through buffer 3 and, on success, leaves only that buffer cleared.
bool test1Steps() {
  const std::string folder = "test_01_call_interface" + pathSeparator;
  if (!readVtkSurface(inputFolder + folder + "test_01_tris.vtk")) return false;
  std::cout << "surface -> dll : ok\n";
  if (!writeVtkSurface(outputFolder + folder + "test_01_tris_from_buffer.vtk")) return false;
  std::cout << "surface <- dll : ok\n";
  boundExports.zentrav_BufferClear(surfaceBuffer);
  std::cout << "buffer surface clear : ok\n";
  return true;
}

bool test2Steps() {
  const std::string folder = "test_02_call_interface" + pathSeparator;
  if (!readVtkVolume(inputFolder + folder + "test_02_tets.vtk")) return false;
  std::cout << "mesh -> dll : ok\n";
  if (!writeVtkVolume(outputFolder + folder + "test_02_tets_from_buffer.vtk")) return false;
  std::cout << "mesh <- dll : ok\n";
  boundExports.zentrav_BufferClear(volumeBuffer);
  std::cout << "buffer mesh clear : ok\n";
  return true;
}

bool test3Steps() {
  const std::string folder = "test_03_call_interface" + pathSeparator;
  const std::string input = inputFolder + folder + "test_03.vtk";
  // One size, 0.0345, serves all four methods, so the outputs differ only by method.
  const double h = 0.0345;
  if (!readVtkSurface(input)) return false;
  bool first = true;
  // The first method meshes the surface read just above the loop; the flag skips a second read for
  // it.
  for (const std::string method : allMethods) {
    // A meshed surface buffer can't be meshed again, and a volume result
    // empties it: each further method starts from the input again.
    if (!first && !readVtkSurface(input)) return false;
    first = false;
    if (!meshingStep(method, h)) return false;
    std::cout << method << " meshing : ok\n";
    if (!writeResult(method, outputFolder + folder + "test_03_" + method + ".vtk")) return false;
  }
  clearBuffers();
  return true;
}

bool test4Steps() {
  const std::string folder = "test_04_parsurface" + pathSeparator;
  // Indexed by scenario minus one, so scenario 3 meshes with h = 0.025 for both methods.
  const double sizes[7] = {0.1, 0.05, 0.025, 0.1, 0.1, 0.05, 0.05};
  for (int scenario = 1; scenario <= 7; ++scenario) {
    // Setting the global before meshing makes the point callbacks return this scenario's surface;
    // no file is read in this test.
    scenario_ps = scenario;
    for (const std::string method : {"tri_orto", "quad"}) {
      const std::string label =
          "parametric surface, scenario " + std::to_string(scenario) + ", " + method + " meshing";
      passToLibrary(" ");
      passToLibrary("// " + label + " begin");
      // The surface comes from the parametric callbacks, not from the buffer.
      if (!meshingStep(method, sizes[scenario - 1])) return false;
      const std::string file = "test_04_parsurface_" + std::to_string(scenario) + "_" + method + ".vtk";
      if (!writeVtkSurface(outputFolder + folder + file)) return false;
      std::cout << label << " : ok\n";
    }
  }
  // This covers only success; after a failure, endTest's afterCleanUp resets the value instead.
  scenario_ps = 0;
  return true;
}

bool test5Steps() {
  const std::string folder = "test_05_lsize" + pathSeparator;
  const struct {
    const char* model;
    double h;
  } scenarios[3] = {{"cubit", 0.0345}, {"shveller", 260}, {"cson", 460}};
  for (int i = 1; i <= 3; ++i) {
    const std::string model = scenarios[i - 1].model;
    const std::string quoted = "\"" + model + "\"";
    // Writing the global directly is enough, since test5 has already installed callerUsfGetRatio
    // and the callback reads scenario_usf on every call.
    scenario_usf = i;
    passToLibrary(" ");
    passToLibrary("// lsize test: " + quoted + " begin");
    for (const std::string method : allMethods) {
      passToLibrary(" ");
      passToLibrary("// lsize test: " + quoted + " " + method + " meshing begin");
      // The model is read again for every method, because meshing consumes or replaces the surface
      // buffer.
      if (!readVtkSurface(inputFolder + folder + model + ".vtk")) return false;
      if (!meshingStep(method, scenarios[i - 1].h)) return false;
      std::cout << "lsize test: " << quoted << " " << method << " meshing : ok\n";
      if (!writeResult(method, outputFolder + folder + model + "_lsize_" + method + ".vtk")) return false;
    }
    // Both buffers are emptied once per model, after its four methods.
    clearBuffers();
  }
  return true;
}

bool test6Steps() {
  const std::string folder = "test_06_fixed" + pathSeparator;
  // The whole run is one console command given to the library, so the verdict is just whether
  // passToLibrary accepted it.
  return passToLibrary("meshing_file method=hex in=\"" + inputFolder + folder + "journal.vtk\" out=\"" +
                       outputFolder + folder + "journal_fixed_hex.vtk\" h=9 trace=01");
}

bool test7Steps() {
  const std::string folder = "test_07_meshing" + pathSeparator;
  const struct {
    const char* model;
    const char* method;
    double h;
  } runs[4] = {{"shveller", "hex", 260}, {"cson", "hex", 460}, {"pump", "tet_orto", 2.3}, {"journal", "tet_orto", 10}};
  for (const auto& run : runs) {
    const std::string model = run.model;
    const std::string method = run.method;
    const std::string label = "\"" + model + "\" " + method + " meshing";
    passToLibrary(" ");
    passToLibrary("// " + label);
    if (!readVtkSurface(inputFolder + folder + model + ".vtk")) return false;
    if (!meshingStep(method, run.h)) return false;
    std::cout << label << " : ok\n";
    if (!writeVtkVolume(outputFolder + folder + model + "_" + method + ".vtk")) return false;
    // Clearing after each run makes the next model start from empty buffers.
    clearBuffers();
  }
  return true;
}

// Given to test4 as afterCleanUp, so a failure partway through the scenarios does not leave one
// selected.
void resetParametricScenario() { scenario_ps = 0; }

}  // namespace

bool test1() {
  beginTest(1);
  return endTest(1, test1Steps(), OnFailure::VerdictOnly);
}

bool test2() {
  beginTest(2);
  return endTest(2, test2Steps(), OnFailure::VerdictOnly);
}

bool test3() {
  beginTest(3);
  return endTest(3, test3Steps(), OnFailure::ReportAndCleanUp);
}

bool test4() {
  beginTest(4);
  return endTest(4, test4Steps(), OnFailure::ReportAndCleanUp, resetParametricScenario);
}

bool test5() {
  beginTest(5);
  // Saved before the test, whose body overwrites scenario_usf with 1, 2 and 3.
  const int chosen = scenario_usf;
  // Installs the ratio callback for the whole test, whatever the user had chosen.
  boundExports.zentrav_SetCallerFunction_USF_GetRatio(callerUsfGetRatio);
  const bool passed = endTest(5, test5Steps(), OnFailure::ReportAndCleanUp);
  // The scenario the user chose, if any, is back, with the library's
  // callback as it was.
  chooseSizingScenario(chosen);
  return passed;
}

bool test6() {
  beginTest(6);
  return endTest(6, test6Steps(), OnFailure::Marker);
}

bool test7() {
  beginTest(7);
  return endTest(7, test7Steps(), OnFailure::ReportAndCleanUp);
}

// For example, "test4" gives index '4' - '1' = 3, which is test4. Lines such as "test0", "test8",
// "test10" or "Test1" give null.
SelfTest selfTestNamed(const std::string& line) {
  static const SelfTest tests[7] = {test1, test2, test3, test4, test5, test6, test7};
  if (line.size() != 5 || line.compare(0, 4, "test") != 0 || line[4] < '1' || line[4] > '7') return nullptr;
  return tests[line[4] - '1'];
}

}  // namespace console

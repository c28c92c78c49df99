// The error setter with the exact texts of the ids, and the two runners
// behind zentrav_Command and zentrav_Meshing (the meshing request replaced by
// a double that tells the runner what a real run would).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "interface/caller_functions.h"
#include "interface/exchange_buffers.h"
#include "interface/file_commands.h"
#include "interface/runners.h"
#include "services/cmd.h"
#include "services/error_ids.h"
#include "services/out_log.h"
#include "services/parset.h"
#include "services/run_control.h"
#include "support/return_ids.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "zentrav.h"

namespace {

std::string returnText(const char* key) {
  const char* text = nullptr;
  return zentrav_ReturnGet_str(key, &text) ? std::string(text) : std::string("<none>");
}

bool logged(const ScopedLog& log, const std::string& line) {
  const std::vector<std::string> lines = log.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ErrorIds, TextsAreExact) {
  const std::pair<int, const char*> main[] = {
      {1000, "Unknown runtime internal error. Program terminated."},
      {1010, "Meshing finished unsuccessfully."},
      {1011, "Invalid parameters of export function."},
      {1012, "Incorrect PARSET parameters for export function."},
      {1013, "Object in dll buffer doesn't satisfy necessary conditions."},
      {1014, "Incorrect functions call order in buffer input."},
      {1015, "Incorrect function parameter in buffer input."},
      {1016, "Incorrect functions call order or function parameter in buffer."},
      {1017, "Incorrect functions call order in buffer output."},
      {1018, "There isn't object for output in buffer."},
      {1019, "Unable to create discrete surface from parametric surface equation."},
      {1100, "Console command execution was terminated."},
      {1101, "Console command execution was inhibited by command processor."},
      {1102, "Incorrect command syntax."},
      {1103, "Incorrect command arguments."},
      {1104, "Internal program error during command execution"},
  };
  const std::pair<int, const char*> detail[] = {
      {1201, "No surface in buffer."},
      {1202, "Surface in buffer is not initial."},
      {1203, "Buffer surface is non-closed."},
      {1204, "Area of buffer surface is equal to zero."},
      {1205, "Volume inside buffer surface is equal to zero."},
      {1206, "Triangle cells with zero area in buffer input."},
      {1207, "Buffer surface has self-intersections."},
      {1208, "Unsupported cell type in buffer input."},
      {1209, "Non-existent node used during cell input in buffer input."},
      {1210, "Incorrect cell connectivity used during cell input in buffer input."},
      {1221, "Unable to perform surface reconstruction in tetrahedral meshing."},
  };
  ScopedLog log;
  for (const auto& [id, text] : main) {
    fc_dll2::setError(id, 0, 0);
    EXPECT_EQ(errorId(), id);
    EXPECT_EQ(returnText("error_text"), text);
    EXPECT_EQ(errorIdEx(), 0);
  }
  for (const auto& [id, text] : detail) {
    fc_dll2::setError(1013, id, 0);
    EXPECT_EQ(errorIdEx(), id);
    EXPECT_EQ(returnText("error_text_ex"), text);
  }
  // Level 0 is never written anywhere.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(log.captured().empty());
  EXPECT_EQ(fc_dll2::errorText(1001), nullptr);
  EXPECT_EQ(fc_dll2::errorTextEx(1013), nullptr);
}

TEST(ErrorIds, SetterLogsAtTheLevelAndStoresUnknownIdsAlone) {
  ScopedLog log;
  fc_dll2::setError(1013, 1201, 5);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[warning: Object in dll buffer doesn't satisfy necessary conditions.",
                                                   "[warning: No surface in buffer."}));
  log.clear();
  fc_dll2::setError(1000, 0, 8);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"[RUNTIME PROGRAM ERROR: Unknown runtime internal error. Program terminated."}));
  EXPECT_EQ(errorIdEx(), 0);

  log.clear();
  fc_dll2::setError(1020, 1299, 5);
  EXPECT_EQ(errorId(), 1020);
  EXPECT_EQ(errorIdEx(), 1299);
  EXPECT_EQ(returnText("error_text"), "<none>");
  EXPECT_EQ(returnText("error_text_ex"), "<none>");
  EXPECT_TRUE(log.lines().empty());

  fc_dll2::setError(0, 0, 5);  // empties the return set, stores nothing
  EXPECT_EQ(errorId(), 0);
  EXPECT_EQ(returnText("error_text"), "<none>");
}

class CommandRunnerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_FALSE(fc_out_log::captureOn);
    EXPECT_TRUE(fc_out_log::captureLines.empty());
  }
  ScopedLog log_;
};

TEST_F(CommandRunnerTest, StatusesBecomeIdsAndCapturedLinesTheEcho) {
  struct Case {
    const char* mode;
    const char* line;
    int echo;
    bool result;
    int id;
    const char* echoText;  // nullptr: no echo key
  };
  const Case cases[] = {
      {"do", "peak_angle", 1, true, 0, "[ peak_angle=135.0\n"},
      {"do", "default peak_angle", 0x101, true, 0, "[ default peak_angle=135.0\n"},
      {"do", "peak_angle", 0x100, true, 0, nullptr},  // only the low byte counts
      {"check", "peak_angle", 0, true, 0, nullptr},
      {"do", "", 1, true, 0, "\n"},
      {"do", "   // comment", 1, true, 0, ""},
      {"do", "h=0.5", 1, false, 1102,
       "[warning: h: unknown configuration key\n[command execution failed:  incorrect command syntax\n"},
      {"check", "h=0.5", 1, false, 1102, ""},
      {"do", "logfile_shrink_proc=150", 0, false, 1101, nullptr},
      {"check", "logfile_shrink_proc=150", 0, true, 0, nullptr},
      {"do", "meshing_file", 0, false, 1102, nullptr},
      {"do", "exec missing_command_file.txt", 0, false, 1103, nullptr},
      {"Do", "peak_angle", 1, false, 1011, "[warning: Invalid parameters of export function.\n"},
      {"", "peak_angle", 0, false, 1011, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " | " + c.line);
    EXPECT_EQ(zentrav_Command(c.mode, c.line, c.echo), c.result);
    EXPECT_EQ(errorId(), c.id);
    EXPECT_EQ(returnText("echo"), c.echoText != nullptr ? c.echoText : "<none>");
  }
}

// A command file's lines are part of the "exec" line that runs it: the worst
// of their failures makes it fail with its id, after every line has run.
TEST_F(CommandRunnerTest, AFailureInsideACommandFileFailsTheExecLine) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zentrav_runner_exec_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const char* name, const char* text) {
    std::ofstream((folder / name).string()) << text;
    return (folder / name).string();
  };
  const std::string inner = write("inner.txt", "logfile_shrink_proc=150\n");
  const struct {
    std::string lines;
    bool result;
    int id;
  } cases[] = {
      {"peak_angle\n", true, 0},
      {"h=0.5\npeak_angle\n", false, 1102},
      {"logfile_shrink_proc=150\n", false, 1101},
      {"exec " + inner + "\npeak_angle\n", false, 1101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string file = write("a.txt", c.lines.c_str());
    EXPECT_EQ(zentrav_Command("do", ("exec " + file).c_str(), 1), c.result);
    EXPECT_EQ(errorId(), c.id);
    const std::string echo = returnText("echo");
    if (c.lines.find("peak_angle") != std::string::npos) {
      EXPECT_NE(echo.find("[exec: [ peak_angle=135.0\n"), std::string::npos) << echo;
    }
    // Only checked, the file's lines do not run.
    EXPECT_TRUE(zentrav_Command("check", ("exec " + file).c_str(), 0));
  }
  std::filesystem::remove_all(folder);
}

TEST_F(CommandRunnerTest, CommandStatusTextsStayOutOfTheLog) {
  EXPECT_FALSE(zentrav_Command("do", "h=0.5", 0));
  EXPECT_EQ(returnText("error_text"), "Incorrect command syntax.");
  EXPECT_FALSE(logged(log_, "Incorrect command syntax."));
  EXPECT_TRUE(logged(log_, "[command execution failed:  incorrect command syntax"));
}

// A caller may hand back a text it got from the library: an echo, an error
// text, a request parameter. The export must behave as if it had been given
// a copy, although the set the text lives in changes under it.
TEST_F(CommandRunnerTest, TextArgumentsMayPointIntoTheLibrarysOwnSets) {
  auto returned = [](const char* key) {
    const char* text = nullptr;
    EXPECT_TRUE(zentrav_ReturnGet_str(key, &text)) << key;
    return text;
  };
  auto parameter = [](const char* key) {
    const char* text = nullptr;
    EXPECT_TRUE(zentrav_ParsetGet_str(key, &text)) << key;
    return text;
  };
  // What a call left: its result, the ids, the echo, and one parameter.
  auto observe = [](bool result, const char* key = "line") {
    const char* value = nullptr;
    int number = 0;
    return std::to_string(result) + " " + std::to_string(errorId()) + " " + returnText("echo") + " | " +
           (zentrav_ParsetGet_str(key, &value) ? value : "-") + " " +
           (zentrav_ParsetGet_int(key, &number) ? std::to_string(number) : "-");
  };
  struct Case {
    const char* what;
    std::function<const char*()> prepare;  // sets the scene and gives the text
    std::function<std::string(const char*)> call;
  };
  const Case cases[] = {
      {"an echo as the command line",
       [&] {
         zentrav_Command("do", "default peak_angle", 1);
         return returned("echo");
       },
       [&](const char* p) { return observe(zentrav_Command("do", p, 1)); }},
      {"an error text as the command line",
       [&] {
         zentrav_Command("do", "h=0.5", 1);
         return returned("error_text");
       },
       [&](const char* p) { return observe(zentrav_Command("do", p, 1)); }},
      {"an error text as the mode",
       [&] {
         zentrav_Command("do", "h=0.5", 0);
         return returned("error_text");
       },
       [&](const char* p) { return observe(zentrav_Command(p, "peak_angle", 1)); }},
      {"a request parameter as the command line",
       [&] {
         zentrav_ParsetSet_str("line", "peak_angle=100");
         return parameter("line");
       },
       [&](const char* p) { return observe(zentrav_Command("do", p, 1)); }},
      {"a request parameter set to itself",
       [&] {
         zentrav_ParsetSet_str("line", "a value longer than the short-string buffer");
         return parameter("line");
       },
       [&](const char* p) {
         zentrav_ParsetSet_str("line", p);
         return observe(true);
       }},
      {"one request parameter as both key and value",
       [&] {
         zentrav_ParsetSet_str("line", "line");
         return parameter("line");
       },
       [&](const char* p) {
         zentrav_ParsetSet_str(p, p);
         return observe(true);
       }},
      {"an error text as a parameter key",
       [&] {
         zentrav_Command("do", "h=0.5", 0);
         return returned("error_text");
       },
       [&](const char* p) {
         const std::string key = p;
         zentrav_ParsetSet_int(p, 3);
         zentrav_ParsetSet_dbl(p, 0.5);
         return observe(true, key.c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zentrav_ParsetSetClear();
    const std::string copy = c.prepare();
    const std::string expected = c.call(copy.c_str());
    zentrav_ParsetSetClear();
    const char* own = c.prepare();
    EXPECT_EQ(c.call(own), expected);
  }
  zentrav_ParsetSetClear();
  zentrav_Command("do", "set peak_angle default", 0);
}

bool throwingMeshingRequest(int, int, const Parset&, bool, Facet<R3>**, Mesh**, int*, const std::string&, bool) {
  fc_out_log::message(fc_out_log::MK_INTERNAL, "the request gave up", fc_out_log::TO_BOTH);
  fc_out_log::fail();
}

// An internal error still tells the caller why, in the echo as in the log.
TEST_F(CommandRunnerTest, InternalErrorKeepsTheEcho) {
  fc_cmd::fileCommandBackend().meshingRequest = &throwingMeshingRequest;
  const char* line = "meshing_file in=a.stl method=tri_orto h=0.1";
  EXPECT_FALSE(zentrav_Command("do", line, 1));
  EXPECT_EQ(errorId(), 1000);
  const std::string echo = returnText("echo");
  EXPECT_EQ(echo.find("[RUNTIME PROGRAM ERROR: the request gave up\n"), 0u) << echo;
  const std::string end =
      "[RUNTIME PROGRAM ERROR: error fc_dll2.12250711 code-blue\n"
      "[RUNTIME PROGRAM ERROR: Unknown runtime internal error. Program terminated.\n";
  EXPECT_TRUE(echo.size() > end.size() && echo.compare(echo.size() - end.size(), end.size(), end) == 0) << echo;

  // Without echo, none is stored, as after any other command.
  EXPECT_FALSE(zentrav_Command("do", line, 0));
  EXPECT_EQ(errorId(), 1000);
  EXPECT_EQ(returnText("echo"), "<none>");
  fc_cmd::resetFileCommandBackend();
}

// The meshing request double: what it was given, and what it does.
struct RequestDouble {
  enum Action { SUCCEED_SURFACE, SUCCEED_VOLUME, FAIL, THROW, THROW_AFTER_VOLUME, DELETE_NODE_AND_SUCCEED } action =
      SUCCEED_SURFACE;
  int calls = 0;
  bool parametric = false;
  Facet<R3>* surfaceIn = nullptr;
  int doRun = -1;
  int reportMode = -1;
  int* status = reinterpret_cast<int*>(1);
};
RequestDouble request;

bool requestDouble(int doRun, int reportMode, const Parset& /*params*/, bool parametric, Facet<R3>** surface,
                   Mesh** volume, int* status, const std::string& /*traceBase*/) {
  ++request.calls;
  request.doRun = doRun;
  request.reportMode = reportMode;
  request.parametric = parametric;
  request.surfaceIn = *surface;
  request.status = status;
  if (parametric) *surface = new Facet<R3>();
  switch (request.action) {
    case RequestDouble::SUCCEED_SURFACE:
      return true;
    case RequestDouble::SUCCEED_VOLUME:
      *volume = new Mesh();
      return true;
    case RequestDouble::FAIL:
      fc_dll2::setError(fc_dll2::ERROR_PARSET, 0, 5);
      if (parametric) {
        delete *surface;
        *surface = nullptr;
      }
      return false;
    case RequestDouble::THROW:
      if (parametric) {
        delete *surface;
        *surface = nullptr;
      }
      fc_out_log::fail();
    case RequestDouble::THROW_AFTER_VOLUME:
      *volume = new Mesh();  // the runner's to delete
      fc_out_log::fail();
    case RequestDouble::DELETE_NODE_AND_SUCCEED: {
      de_list* nodes = (*surface)->nodes->children();
      delete nodes->last;
      return true;
    }
  }
  return false;
}

int onePatch() { return 1; }
int twoPatches() { return 2; }
bool anyPoint(int, double u, double v, double* x, double* y, double* z) {
  *x = u;
  *y = v;
  *z = 0;
  return true;
}
bool noPoint(int, double, double, double*, double*, double*) { return false; }

class MeshingRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request = RequestDouble{};
    fc_dll2::meshingRequestFunction = &requestDouble;
    zentrav_BufferClear(3);
    zentrav_BufferClear(4);
  }
  void TearDown() override {
    fc_dll2::meshingRequestFunction = saved_;
    fc_dll2::callerFunctions = fc_dll2::CallerFunctions{};
    zentrav_BufferClear(3);
    zentrav_BufferClear(4);
  }

  // A single triangle, input ended.
  static void inputTriangle(bool end = true) {
    zentrav_InputBegin(3);
    ASSERT_TRUE(zentrav_InputNodesBegin(3, 3));
    const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& q : p) ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, q));
    ASSERT_TRUE(zentrav_InputCellsBegin(3, 1));
    if (end) {
      const unsigned t[3] = {0, 1, 2};
      ASSERT_TRUE(zentrav_InputCellSet(3, nullptr, 3, t));
      zentrav_InputEnd(3);
    }
  }
  static dll_contexchange& surface() { return fc_dll2::exchangeContext().surfaceBuffer; }
  static dll_contexchange& volume() { return fc_dll2::exchangeContext().volumeBuffer; }

  fc_dll2::MeshingRequestFunction saved_ = fc_dll2::meshingRequestFunction;
  ScopedLog log_;
};

TEST_F(MeshingRunnerTest, EmptySurfaceBufferIsRefused) {
  zentrav_InputBegin(4);  // the volume buffer is emptied even so
  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_EQ(errorId(), 1013);
  EXPECT_EQ(errorIdEx(), 1201);
  EXPECT_EQ(request.calls, 0);
  EXPECT_TRUE(zentrav_BufferEmpty(4));
}

// The parametric probe asks the caller before the return set is emptied: a
// patch count callback still sees the error of the call before.
int errorIdSeenByProbe = -1;
int patchCountReadingTheReturnSet() {
  errorIdSeenByProbe = errorId();
  return 0;
}

TEST_F(MeshingRunnerTest, ParametricProbeComesBeforeTheReturnSetIsEmptied) {
  EXPECT_FALSE(zentrav_InputNodesBegin(3, 1));  // leaves 1016
  fc_dll2::callerFunctions.psGetNumPatches = &patchCountReadingTheReturnSet;
  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_EQ(errorIdSeenByProbe, 1016);
  EXPECT_EQ(errorId(), 1013);
}

TEST_F(MeshingRunnerTest, SurfaceResultStaysAndIsNotMeshedAgain) {
  inputTriangle();
  DE* facet = surface().object;
  ASSERT_TRUE(zentrav_Meshing());
  EXPECT_EQ(request.surfaceIn, facet);
  EXPECT_FALSE(request.parametric);
  EXPECT_EQ(request.doRun, 1);
  EXPECT_EQ(request.reportMode, 1);
  EXPECT_EQ(request.status, nullptr);
  EXPECT_EQ(surface().object, facet);
  EXPECT_EQ(surface().generation, 1u);
  EXPECT_EQ(errorId(), 0);

  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_EQ(errorId(), 1013);
  EXPECT_EQ(errorIdEx(), 1202);
  EXPECT_EQ(request.calls, 1);
  EXPECT_EQ(surface().object, facet);

  inputTriangle();  // new input makes the surface initial again
  EXPECT_EQ(surface().generation, 0u);
  EXPECT_TRUE(zentrav_Meshing());
}

TEST_F(MeshingRunnerTest, VolumeResultGoesToTheVolumeBuffer) {
  inputTriangle();
  request.action = RequestDouble::SUCCEED_VOLUME;
  ASSERT_TRUE(zentrav_Meshing());
  EXPECT_TRUE(zentrav_BufferEmpty(3));
  EXPECT_FALSE(zentrav_BufferEmpty(4));
  EXPECT_EQ(volume().generation, 0u);
  EXPECT_EQ(volume().flags, 0u);
  EXPECT_NE(de::toMesh(volume().object), nullptr);
}

TEST_F(MeshingRunnerTest, FailedRunEmptiesTheSurfaceBuffer) {
  inputTriangle();
  request.action = RequestDouble::FAIL;
  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_EQ(errorId(), 1012);  // the request's own id
  EXPECT_TRUE(zentrav_BufferEmpty(3));
  EXPECT_TRUE(zentrav_BufferEmpty(4));
}

// A request that fails inside leaves the surface as far as it got: it stays
// readable, but is no longer the caller's input, so it is not meshed again.
TEST_F(MeshingRunnerTest, ExceptionGivesTheInternalErrorAndKeepsTheBuffers) {
  inputTriangle();
  DE* facet = surface().object;
  request.action = RequestDouble::THROW;
  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_EQ(errorId(), 1000);
  EXPECT_EQ(surface().object, facet);
  EXPECT_EQ(surface().generation, 1u);
  EXPECT_TRUE(logged(log_, "[RUNTIME PROGRAM ERROR: error fc_dll2.12250525 code-blue"));
  EXPECT_TRUE(logged(log_, "[RUNTIME PROGRAM ERROR: Unknown runtime internal error. Program terminated."));
  ASSERT_TRUE(zentrav_OutputBegin(3));
  zentrav_OutputEnd(3);

  request.action = RequestDouble::SUCCEED_SURFACE;
  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_EQ(errorId(), 1013);
  EXPECT_EQ(errorIdEx(), 1202);
  EXPECT_EQ(request.calls, 1);

  // A volume the request made before it failed is deleted, not left over.
  inputTriangle();
  request.action = RequestDouble::THROW_AFTER_VOLUME;
  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_TRUE(zentrav_BufferEmpty(4));
}

TEST_F(MeshingRunnerTest, ParametricSurfaceTakesPrecedence) {
  inputTriangle();
  fc_dll2::callerFunctions.psGetNumPatches = &twoPatches;
  fc_dll2::callerFunctions.psGetPoint = &noPoint;  // no point at (0.5, 0.5): not parametric
  ASSERT_TRUE(zentrav_Meshing());
  EXPECT_FALSE(request.parametric);

  inputTriangle();
  fc_dll2::callerFunctions.psGetNumPatches = &onePatch;
  fc_dll2::callerFunctions.psGetPoint = &anyPoint;
  ASSERT_TRUE(zentrav_Meshing());
  EXPECT_TRUE(request.parametric);
  EXPECT_EQ(request.surfaceIn, nullptr);  // the buffer's surface was discarded
  EXPECT_NE(de::toFacetR3(surface().object), nullptr);
  EXPECT_EQ(surface().generation, 1u);

  // A parametric run is made also on an empty buffer, and a failing one empties it.
  zentrav_BufferClear(3);
  request.action = RequestDouble::FAIL;
  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_TRUE(request.parametric);
  EXPECT_TRUE(zentrav_BufferEmpty(3));
}

TEST_F(MeshingRunnerTest, UnfinishedInputMustBeginAgainAfterARun) {
  inputTriangle(false);  // cells declared, none given, input not ended
  EXPECT_EQ(surface().flags, 0xDu);
  request.action = RequestDouble::DELETE_NODE_AND_SUCCEED;
  ASSERT_TRUE(zentrav_Meshing());
  // The run deleted a node that the input's index table named: a cell on it
  // must be refused as out of order, not built on a dead node.
  const unsigned t[3] = {0, 1, 2};
  EXPECT_FALSE(zentrav_InputCellSet(3, nullptr, 3, t));
  EXPECT_EQ(errorId(), 1014);
  EXPECT_EQ(surface().flags, 0u);
  EXPECT_TRUE(surface().nodePointers.empty());
  // The kept result can be read.
  ASSERT_TRUE(zentrav_OutputBegin(3));
  unsigned n = 0;
  ASSERT_TRUE(zentrav_OutputNodesBegin(3, &n));
  EXPECT_EQ(n, 2u);
}

// A callback that reaches back into the library while a run or command is
// active: each call that would start another run or move a buffer's state is
// refused with its call-order id; reading stays allowed.
struct Reentry {
  const char* call;
  std::function<bool()> make;  // a void export answers false
  int id;
};
struct ReentryOutcome {
  bool result;
  int id;
};
std::vector<ReentryOutcome> reentryOutcomes;
bool reentryBufferEmpty = true;
bool reentryStateKept = false;
int reentryDepth = 0;

const double reentryXyz[3] = {0, 0, 1};
const unsigned reentryNodes[3] = {0, 1, 2};
const std::vector<Reentry> reentries = {
    {"Command", [] { return zentrav_Command("do", "peak_angle", 1); }, 1101},
    {"Meshing", [] { return zentrav_Meshing(); }, 1016},
    {"BufferClear", [] { return zentrav_BufferClear(3), false; }, 1016},
    {"InputBegin", [] { return zentrav_InputBegin(3), false; }, 1014},
    {"InputNodesBegin", [] { return zentrav_InputNodesBegin(3, 3); }, 1016},
    {"InputNodeSet", [] { return zentrav_InputNodeSet(3, nullptr, reentryXyz); }, 1014},
    {"InputCellsBegin", [] { return zentrav_InputCellsBegin(3, 1); }, 1016},
    {"InputCellSet", [] { return zentrav_InputCellSet(3, nullptr, 3, reentryNodes); }, 1014},
    {"InputEnd", [] { return zentrav_InputEnd(3), false; }, 1014},
    {"OutputBegin", [] { return zentrav_OutputBegin(3); }, 1017},
    {"OutputNodesBegin", [] { return zentrav_OutputNodesBegin(3, nullptr); }, 1017},
    {"OutputNodeGet", [] { return zentrav_OutputNodeGet(3, nullptr, nullptr); }, 1017},
    {"OutputCellsBegin", [] { return zentrav_OutputCellsBegin(3, nullptr, nullptr); }, 1017},
    {"OutputCellGet", [] { return zentrav_OutputCellGet(3, nullptr, nullptr, nullptr); }, 1017},
    {"OutputEnd", [] { return zentrav_OutputEnd(3), false; }, 1017},
    {"BufferClear of the volume", [] { return zentrav_BufferClear(4), false; }, 1016},
};

// Registered as the patch count: it tries every call of the table. Nested
// once at most, so that a library without the guard fails the test instead
// of overflowing the stack.
int reentryPatchCount() {
  if (reentryDepth > 0) return 0;
  ++reentryDepth;
  const dll_contexchange& surface = fc_dll2::exchangeContext().surfaceBuffer;
  const DE* object = surface.object;
  const std::uint32_t flags = surface.flags;
  reentryOutcomes.clear();
  for (const Reentry& r : reentries) {
    const bool result = r.make();
    reentryOutcomes.push_back({result, errorId()});
  }
  reentryBufferEmpty = zentrav_BufferEmpty(3);
  reentryStateKept = surface.object == object && surface.flags == flags && object != nullptr;
  --reentryDepth;
  return 0;
}

void expectEveryReentryRefused() {
  ASSERT_EQ(reentryOutcomes.size(), reentries.size());
  for (std::size_t i = 0; i < reentries.size(); ++i) {
    EXPECT_FALSE(reentryOutcomes[i].result) << reentries[i].call;
    EXPECT_EQ(reentryOutcomes[i].id, reentries[i].id) << reentries[i].call;
  }
  EXPECT_FALSE(reentryBufferEmpty);  // a query, allowed
  EXPECT_TRUE(reentryStateKept);
}

TEST_F(MeshingRunnerTest, CallbacksOfARunCannotStartAnotherOrMoveTheBuffers) {
  inputTriangle();
  fc_dll2::callerFunctions.psGetNumPatches = &reentryPatchCount;
  reentryOutcomes.clear();
  ASSERT_TRUE(zentrav_Meshing());
  expectEveryReentryRefused();
  EXPECT_EQ(request.calls, 1);

  // Once the run is over, and also after one that ended in an internal
  // error, the exports work again.
  fc_dll2::callerFunctions.psGetNumPatches = nullptr;
  inputTriangle();
  request.action = RequestDouble::THROW;
  EXPECT_FALSE(zentrav_Meshing());
  EXPECT_EQ(errorId(), 1000);
  request.action = RequestDouble::SUCCEED_SURFACE;
  inputTriangle();
  EXPECT_TRUE(zentrav_Meshing());
  EXPECT_TRUE(zentrav_Command("do", "peak_angle", 0));
  zentrav_BufferClear(3);
  EXPECT_TRUE(zentrav_BufferEmpty(3));
}

// The file command's request calls the caller's patch count, as a
// parametric input would.
bool requestAskingThePatchCount(int, int, const Parset&, bool, Facet<R3>**, Mesh**, int* status,
                                const std::string&, bool) {
  fc_run_control::callerFunction_PS_GetNumPatches();
  *status = CS_ARGUMENTS;
  return false;
}

TEST_F(MeshingRunnerTest, CallbacksOfACommandCannotStartAnotherOrMoveTheBuffers) {
  // The route of the library: run control reaches the caller's wrapper.
  ScopedRunControl control;
  control.hooks.psGetNumPatches = &fc_dll2::callerFunction_PS_GetNumPatches;
  control.apply();
  inputTriangle();
  fc_dll2::callerFunctions.psGetNumPatches = &reentryPatchCount;
  fc_cmd::fileCommandBackend().meshingRequest = &requestAskingThePatchCount;
  reentryOutcomes.clear();
  EXPECT_FALSE(zentrav_Command("do", "meshing_file in=a.stl method=tri_orto h=1", 1));
  fc_cmd::resetFileCommandBackend();
  EXPECT_EQ(errorId(), 1103);  // the command's own status, not a refusal's
  expectEveryReentryRefused();
  // The refusal of the nested command is a warning of the outer one.
  EXPECT_NE(returnText("echo").find("[warning: Console command execution was inhibited by command processor.\n"),
            std::string::npos);
  EXPECT_EQ(request.calls, 0);
  EXPECT_TRUE(zentrav_Command("do", "peak_angle", 0));
}

// The six registering exports store their function; null removes it.
int keyOne() { return 1; }
int progressSink(int, int, bool) { return 0; }
double ratioTwo(double, double, double, double) { return 2.0; }
void gluedEdges() {}

TEST(CallerFunctionExports, RegisterReplaceAndRemove) {
  const fc_dll2::CallerFunctions& stored = fc_dll2::callerFunctions;
  zentrav_SetCallerFunction_GetKey(&keyOne);
  zentrav_SetCallerFunction_SetProgress(&progressSink);
  zentrav_SetCallerFunction_PS_GetNumPatches(&onePatch);
  zentrav_SetCallerFunction_PS_GetPoint(&anyPoint);
  zentrav_SetCallerFunction_USF_GetRatio(&ratioTwo);
  zentrav_SetCallerFunction_PS_GetIedgeGlued(&gluedEdges);
  EXPECT_EQ(stored.getKey, &keyOne);
  EXPECT_EQ(stored.setProgress, &progressSink);
  EXPECT_EQ(stored.psGetNumPatches, &onePatch);
  EXPECT_EQ(stored.psGetPoint, &anyPoint);
  EXPECT_EQ(stored.usfGetRatio, &ratioTwo);
  EXPECT_EQ(stored.psGetIedgeGlued, &gluedEdges);
  EXPECT_EQ(fc_dll2::callerFunction_GetKey(), 1);

  zentrav_SetCallerFunction_PS_GetNumPatches(&twoPatches);  // replaces
  EXPECT_EQ(fc_dll2::callerFunction_PS_GetNumPatches(), 2);

  zentrav_SetCallerFunction_GetKey(nullptr);
  zentrav_SetCallerFunction_SetProgress(nullptr);
  zentrav_SetCallerFunction_PS_GetNumPatches(nullptr);
  zentrav_SetCallerFunction_PS_GetPoint(nullptr);
  zentrav_SetCallerFunction_USF_GetRatio(nullptr);
  zentrav_SetCallerFunction_PS_GetIedgeGlued(nullptr);
  EXPECT_EQ(fc_dll2::callerFunction_GetKey(), 0);
  EXPECT_EQ(fc_dll2::callerFunction_USF_GetRatio(0, 0, 0, 1), -1.0);
  EXPECT_EQ(stored.psGetIedgeGlued, nullptr);
}

}  // namespace

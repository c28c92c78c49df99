/*
 * Tests the meshing_file and subdivide_file commands and the method-name lookup they use. SetUp
 * points the four function pointers of the file-command backend at plain functions that record
 * each call into the global `fake` and answer from its flags; TearDown restores the real backend.
 * Each test drives command lines through the fixture's run and compares the returned status and
 * echoed text with what the recorded calls show. Some tests reset the backend and keep only the
 * request fakes, so that real files written with writeFile are read and written, and path
 * comparisons work on the file system.
 */
#include "interface/file_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mesh.h"
#include "services/cmd.h"
#include "services/file.h"
#include "services/parset.h"
#include "services/run_control.h"
#include "support/command_fixture.h"
#include "surface/pipeline/method_names.h"

namespace {

// The lookup matches exactly: a change of case, a trailing space or an empty name all give 4, the
// code for no method.
TEST(MethodCodeByName, ExactNamesOnly) {
  struct Case {
    const char* name;
    int code;
  };
  // The four accepted names map to 0 to 3 in the order the accepted-names warning lists them.
  const Case cases[] = {{"tri_orto", 0}, {"quad", 1}, {"tet_orto", 2}, {"hex", 3},
                        {"TRI_ORTO", 4}, {"hex ", 4}, {"", 4}};
  for (const Case& c : cases) EXPECT_EQ(fc_cmd::methodCodeByName(c.name), c.code) << c.name;
}

// ---- file commands, run against doubles of the file layer and the requests ----

struct Call {
  // Both -1 defaults mark a Call that recorded nothing; resultSave returns such a Call when no
  // save was made in mode 1.
  int mode = -1;
  std::uint32_t flags = 0;
  // Filled from the saved object's typeId, so a test can tell a surface result from a volume
  // result; -1 when the object is null.
  int objectType = -1;
  std::string path;
};

// What the doubles were asked, and how they answer.
struct Backend {
  // Each flag defaults to success, so a test changes only the step it wants to fail.
  bool loadSucceeds = true;
  bool loadGivesFacet = true;
  bool saveSucceeds = true;
  bool requestCheckSucceeds = true;
  bool requestRunSucceeds = true;
  // Only used when requestRunSucceeds is false; a failing check call instead sets 6.
  int requestFailStatus = 7;
  bool requestMakesVolume = false;
  std::vector<Call> loads;
  std::vector<Call> saves;
  std::vector<int> requestRuns;  // doRun of each request call
  Parset lastParams;
  std::string lastTraceBase;
  std::string traceDuringRun;  // a trace file the meshing run writes, none when empty
  // Holds the result of the real saveTrace, so a test sees whether the command let the trace file
  // be written.
  bool traceWritten = false;
};
// Global because the backend takes plain function pointers with no state argument; SetUp resets it
// before each test.
Backend fake;

// Mode 0 is the check call and yields no objects. Other modes put a Mesh ahead of the facet, so
// the command must pass over a non-facet object. With loadGivesFacet false only the Mesh is
// returned.
bool fakeLoad(const std::string& operation, int mode, std::list<DE*>* objects, const char* path, bool) {
  EXPECT_EQ(operation, "to_list");
  fake.loads.push_back({mode, 0, -1, path});
  if (!fake.loadSucceeds) return false;
  if (mode != 0) {
    objects->push_back(new Mesh());  // takeFirstFacet must destroy it
    if (fake.loadGivesFacet) objects->push_back(new Facet<R3>());
  }
  return true;
}

// Records every save, both the mode-0 probes of the output path and the real writes.
bool fakeSave(int mode, std::uint32_t flags, DE* object, const char* path, bool) {
  fake.saves.push_back({mode, flags, object != nullptr ? object->typeId() : -1, path});
  return fake.saveSucceeds;
}

// The check call (doRun 0) must pass no result pointers and returns the check flag, setting status
// 6 on failure. The run call returns the run flag with requestFailStatus on failure.
bool fakeMeshing(int doRun, int reportMode, const Parset& params, bool, Facet<R3>** surface, Mesh** volume,
                 int* status, const std::string& traceBase, bool) {
  EXPECT_EQ(reportMode, 0);
  fake.requestRuns.push_back(doRun);
  fake.lastParams = params;
  fake.lastTraceBase = traceBase;
  if (doRun == 0) {
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(volume, nullptr);
    if (!fake.requestCheckSucceeds) *status = 6;
    return fake.requestCheckSucceeds;
  }
  if (*surface == nullptr) *surface = new Facet<R3>();  // a parametric run builds its surface
  // The real saveTrace is used here so the command's guard on the input file applies to what the
  // run writes.
  if (!fake.traceDuringRun.empty())
    fake.traceWritten = fc_run_control::saveTrace(0, *surface, fake.traceDuringRun.c_str());
  if (fake.requestMakesVolume) *volume = new Mesh();
  if (!fake.requestRunSucceeds) *status = fake.requestFailStatus;
  return fake.requestRunSucceeds;
}

// The surface pointer must be null exactly on the check call. The status is set whenever the run
// flag fails, even on a check call. The check call's return follows requestCheckSucceeds.
bool fakeSubdivide(int doRun, int, const Parset& params, Facet<R3>* surface, int* status) {
  fake.requestRuns.push_back(doRun);
  fake.lastParams = params;
  EXPECT_EQ(surface == nullptr, doRun == 0);
  if (!fake.requestRunSucceeds) *status = fake.requestFailStatus;
  return doRun == 0 ? fake.requestCheckSucceeds : fake.requestRunSucceeds;
}

class FileCommandTest : public CommandFixture {
 protected:
  // The fixture is set up first, then the recorder is cleared, then the fakes are installed over
  // the backend.
  void SetUp() override {
    CommandFixture::SetUp();
    fake = Backend();
    fc_cmd::FileCommandBackend& backend = fc_cmd::fileCommandBackend();
    backend.loadFile = fakeLoad;
    backend.saveObject = fakeSave;
    backend.meshingRequest = fakeMeshing;
    backend.subdivideRequest = fakeSubdivide;
  }
  // Restores the real backend, so a test that uses CommandFixture directly starts without these
  // fakes.
  void TearDown() override {
    fake.lastParams.clear();
    fc_cmd::resetFileCommandBackend();
    CommandFixture::TearDown();
  }
  // The save in write mode (the result), or an empty call when there was none.
  Call resultSave() const {
    // Mode 1 marks the real write; mode-0 entries are probes made before the run.
    for (const Call& c : fake.saves) {
      if (c.mode == 1) return c;
    }
    return Call();
  }
};

// Each case runs twice, first with execute 1 and then with 0. A case states its status, the kind-4
// message and the warning that names the argument.
TEST_F(FileCommandTest, MeshingFileArgumentChecks) {
  const std::string stopped = ", command execution was stopped\n";
  struct Case {
    const char* args;
    int status;
    std::string message;  // the kind-4 line, empty for none
    std::string warning = "";  // the line that names the argument, empty for none
  };
  const Case cases[] = {
      {"in=a.stl h=0.1", CS_ARGUMENTS, "Meshing method is not defined"},
      {"in=a.stl method=TRI_ORTO h=1", CS_ARGUMENTS, "Meshing method is not defined correctly",
       "method=TRI_ORTO: unknown name (accepted: tri_orto, quad, tet_orto, hex)"},
      {"in=a.stl method=tri_orto", CS_ARGUMENTS, "Linear size (parameter h) is not defined"},
      {"in=a.stl method=tri_orto h=0", CS_ARGUMENTS, "Linear size (parameter h) is out of appropriate range"},
      {"in=a.stl method=tri_orto h=-1", CS_ARGUMENTS, "Linear size (parameter h) is out of appropriate range"},
      {"in=a.stl method=tri_orto skip_nodes=2", CS_ARGUMENTS, "Parameter \"skip_nodes\" must be equal to 0 or 1"},
      {"in=a.stl method=tri_orto h=1 skip_nodes=-1", CS_ARGUMENTS,
       "Parameter \"skip_nodes\" must be equal to 0 or 1"},
      {"method=tri_orto h=1", CS_ARGUMENTS, "Input file is not defined"},
      {"in=a.stl out=a.stl method=hex h=1", CS_VETO, "Input and output files are the same"},
      {"in=a.stl method=quad hh=1", CS_ARGUMENTS, "",
       "hh=1: unknown key (accepted: method, in, out, out_file_mode, nodes_placement, trace, skip_nodes, "
       "type_ini_refine, cells, cells_min, cells_max, use_subdivide, h, h_min, h_ratio)"},
      {"in=a.stl method=quad h=abc", CS_ARGUMENTS, "", "h=abc: not a number"},
      {"in=a.stl method=quad h=nan", CS_ARGUMENTS, "", "h=nan: not a finite number"},
      {"in=a.stl method=quad h=-inf", CS_ARGUMENTS, "", "h=-inf: not a finite number"},
      {"in=a.stl method=quad h=1 trace=1.5", CS_ARGUMENTS, "", "trace=1.5: not an integer"},
      {"in=a.stl method=quad h=1 trace=abc", CS_ARGUMENTS, "", "trace=abc: not a number"},
      // A whole number beyond the int: refused with the key's own range.
      {"in=a.stl method=quad h=1 cells=4294967296", CS_ARGUMENTS, "",
       "cells=4294967296: out of range (accepted: 1 or more)"},
      {"in=a.stl method=quad h=1 use_subdivide=-99999999999", CS_ARGUMENTS, "",
       "use_subdivide=-99999999999: out of range (accepted: 0 or 1)"},
      {"in=a.stl method=quad h=1 trace=99999999999", CS_ARGUMENTS, "",
       "trace=99999999999: out of range (accepted: -2147483648 to 2147483647)"},
      {"in=a.stl method=tri_orto skip_nodes=1", CS_DONE, ""},  // h not needed
      {"in=a.stl method=tri_orto h=0.5 h=0", CS_ARGUMENTS,     // the last value counts
       "Linear size (parameter h) is out of appropriate range"},
  };
  // In check mode (0) the echo lacks the final failure line, so one table serves both modes.
  for (int execute : {1, 0}) {
    for (const Case& c : cases) {
      const std::string line = std::string("meshing_file ") + c.args;
      const Result r = run(line, execute);
      EXPECT_EQ(r.status, c.status) << line << " (execute " << execute << ")";
      // The echo is built in order: warning line, kind-4 line with the stop suffix, then in
      // execute mode the failure line. For example, "h=abc" gives "[warning: h=abc: not a number"
      // alone with execute 0, plus "incorrect command arguments" with execute 1.
      std::string expected = c.warning.empty() ? std::string() : "[warning: " + c.warning + "\n";
      if (!c.message.empty()) expected += "[: " + c.message + stopped;
      // Only statuses above CS_EXEC add the failure line, worded by status: CS_VETO reads "command
      // inhibited", the others "incorrect command arguments".
      if (execute == 1 && c.status > CS_EXEC) {
        expected += c.status == CS_VETO ? "[command execution failed:  command inhibited\n"
                                        : "[command execution failed:  incorrect command arguments\n";
      }
      // A CS_DONE case is checked by status only; its echo is not compared.
      if (c.status != CS_DONE) {
        EXPECT_EQ(r.echo, expected) << line << " (execute " << execute << ")";
      }
    }
  }
}

// Every key reaches the request in the map of its kind; a value that its
// kind can't hold stops the command before the request is asked.
TEST_F(FileCommandTest, FileCommandKeysAndTheirKinds) {
  enum Kind { INT, DBL, STR };
  struct Case {
    const char* key;
    Kind kind;
  };
  const Case meshingKeys[] = {
      {"nodes_placement", STR}, {"out_file_mode", STR}, {"trace", INT},     {"skip_nodes", INT},
      {"type_ini_refine", INT}, {"cells", INT},          {"cells_min", INT}, {"cells_max", INT},
      {"use_subdivide", INT},   {"h_min", DBL},          {"h_ratio", DBL},
  };
  const Case subdivideKeys[] = {
      {"out_file_mode", STR}, {"level", INT}, {"make_quads", INT}, {"points_in_boundary_layer", INT}, {"trace", INT},
  };
  // First a valid value is passed, and it must be readable from the request's parameters only
  // through the getter of its kind. Then, for numeric kinds, an invalid one must be refused with a
  // warning before any request call.
  auto check = [this](const std::string& command, const Case& c) {
    // "1" is valid for both numeric kinds and "1.5" for doubles; "x" tests that strings are stored
    // unparsed.
    const std::string good = c.kind == INT ? "1" : c.kind == DBL ? "1.5" : "x";
    fake = Backend();
    const std::string line = command + " " + c.key + "=" + good;
    EXPECT_EQ(run(line, 0).status, CS_DONE) << line;
    int i = 0;
    double d = 0;
    std::string t;
    EXPECT_EQ(fake.lastParams.getInt(c.key, i), c.kind == INT) << line;
    EXPECT_EQ(fake.lastParams.getDouble(c.key, d), c.kind == DBL) << line;
    EXPECT_EQ(fake.lastParams.getString(c.key, t), c.kind == STR) << line;
    // A string key takes any text, so it has no invalid value to try.
    if (c.kind == STR) return;
    fake = Backend();
    // "1.5" is a number but not an integer; "abc" is not a number at all. The two give the two
    // warning wordings below.
    const std::string value = c.kind == INT ? "1.5" : "abc";
    const std::string bad = command + " " + c.key + "=" + value;
    const Result refused = run(bad, 0);
    EXPECT_EQ(refused.status, CS_ARGUMENTS) << bad;
    EXPECT_EQ(refused.echo, std::string("[warning: ") + c.key + "=" + value + ": not a" +
                                (c.kind == INT ? "n integer\n" : " number\n"))
        << bad;
    EXPECT_TRUE(fake.requestRuns.empty()) << bad;
  };
  // The base lines carry every required argument, so only the key under test can make the command
  // fail.
  for (const Case& c : meshingKeys) check("meshing_file in=a.stl method=tri_orto h=1", c);
  for (const Case& c : subdivideKeys) check("subdivide_file in=a.obj", c);

  // Keys of the other command are unknown here.
  EXPECT_EQ(run("meshing_file in=a.stl method=tri_orto h=1 level=1", 0).status, CS_ARGUMENTS);
  // method is a meshing key, so subdivide_file treats it as unknown.
  EXPECT_EQ(run("subdivide_file in=a.obj method=tri_orto", 0).status, CS_ARGUMENTS);
}

// Check mode loads the input in mode 0, asks the request only to check (doRun 0) and saves
// nothing.
TEST_F(FileCommandTest, MeshingFileCheckModeTestsTheInputOnly) {
  EXPECT_EQ(run("meshing_file in=a.stl method=tri_orto h=1", 0).status, CS_DONE);
  ASSERT_EQ(fake.loads.size(), 1u);
  EXPECT_EQ(fake.loads[0].mode, 0);
  EXPECT_EQ(fake.loads[0].path, "a.stl");
  EXPECT_EQ(fake.requestRuns, std::vector<int>{0});
  EXPECT_TRUE(fake.saves.empty());

  // A failed load of the input stops even the check with CS_VETO.
  fake.loadSucceeds = false;
  EXPECT_EQ(run("meshing_file in=a.stl method=tri_orto h=1", 0).status, CS_VETO);

  fake.loads.clear();
  // An input beginning with * names no file, so nothing is loaded.
  EXPECT_EQ(run("meshing_file in=*parsurface method=tri_orto h=1", 0).status, CS_DONE);
  EXPECT_TRUE(fake.loads.empty());

  // The fake sets status 6 on a failed check, and the command ends with CS_ARGUMENTS.
  fake.requestCheckSucceeds = false;
  EXPECT_EQ(run("meshing_file in=a.stl method=tri_orto h=1", 0).status, CS_ARGUMENTS);
}

// Without out, the name is the input's stem, a dot and the method, plus the input's extension, in
// the input's directory; *parsurface gives parsurface.vtk. The flags combine per case: quad gives
// 0x1, ascii adds 0x200 for 0x201, Binary gives 0x400, hex gives 0x2.
TEST_F(FileCommandTest, MeshingFileDefaultOutputNamesAndSaveFlags) {
  struct Case {
    const char* args;
    std::string out;
    std::uint32_t flags;
    int objectType;
  };
  const Case cases[] = {
      {"in=/m/part.stl method=quad h=1", "/m/part.quad.stl", 0x1, IDT_FACET},
      {"in=a.obj method=tri_orto h=1", "a.tri_orto.obj", 0, IDT_FACET},
      {"in=*parsurface method=tri_orto h=1", "parsurface.vtk", 0, IDT_FACET},
      {"in=a.stl out=b.stl method=tri_orto h=1 out_file_mode=Binary", "b.stl", 0x400, IDT_FACET},
      {"in=a.stl out=b.stl method=quad h=1 out_file_mode=ascii", "b.stl", 0x201, IDT_FACET},
      {"in=a.stl out=b.stl method=quad h=1 out_file_mode=text", "b.stl", 0x1, IDT_FACET},
      {"in=a.stl out=b.vtk method=tet_orto h=1", "b.vtk", 0, IDT_R3_MESH},
      {"in=a.stl out=b.vtk method=hex h=1", "b.vtk", 0x2, IDT_R3_MESH},
  };
  for (const Case& c : cases) {
    fake.saves.clear();
    // The volume methods need a Mesh from the run, or the result save would have no volume to
    // record.
    fake.requestMakesVolume = std::string(c.args).find("method=tet_orto") != std::string::npos ||
                              std::string(c.args).find("method=hex") != std::string::npos;
    const std::string line = std::string("meshing_file ") + c.args;
    EXPECT_EQ(run(line).status, CS_DONE) << line;
    const Call save = resultSave();
    EXPECT_EQ(save.path, c.out) << line;
    EXPECT_EQ(save.flags, c.flags) << line;
    EXPECT_EQ(save.objectType, c.objectType) << line;
    // The trace base passed to the request is the output path.
    EXPECT_EQ(fake.lastTraceBase, c.out) << line;
  }
}

// file_in and file_out set configuration values that meshing_file uses when in or out is missing.
TEST_F(FileCommandTest, MeshingFileTakesMissingNamesFromTheConfiguration) {
  ASSERT_EQ(run("file_in=in.stl").status, CS_DONE);
  ASSERT_EQ(run("file_out=out.obj").status, CS_DONE);
  EXPECT_EQ(run("meshing_file method=tri_orto h=1").status, CS_DONE);
  ASSERT_FALSE(fake.loads.empty());
  EXPECT_EQ(fake.loads.back().path, "in.stl");
  EXPECT_EQ(resultSave().path, "out.obj");
  std::string in;
  EXPECT_FALSE(fake.lastParams.getString("in", in));  // the fallbacks stay out of the request
  double h = 0;
  EXPECT_TRUE(fake.lastParams.getDouble("h", h));
  EXPECT_EQ(h, 1.0);
}

// A volume mesh can't be written to most surface formats: the output is
// checked against a volume before the run, not after it.
TEST_F(FileCommandTest, MeshingFileChecksTheOutputAgainstTheKindOfResult) {
  // probeType is the kind of object expected in the probe save: a facet for surface methods, a
  // mesh for volume methods.
  struct Case {
    const char* method;
    int probeType;
  };
  const Case cases[] = {{"tri_orto", IDT_FACET}, {"quad", IDT_FACET}, {"tet_orto", IDT_R3_MESH}, {"hex", IDT_R3_MESH}};
  for (const Case& c : cases) {
    fake.saves.clear();
    fake.requestRuns.clear();
    // With every save failing, the probe of the output fails, and the command must stop with
    // CS_VETO before the run call.
    fake.saveSucceeds = false;
    const std::string line = std::string("meshing_file in=a.stl h=1 method=") + c.method;
    EXPECT_EQ(run(line).status, CS_VETO) << line;
    ASSERT_EQ(fake.saves.size(), 1u) << line;
    EXPECT_EQ(fake.saves[0].mode, 0);
    EXPECT_EQ(fake.saves[0].flags, 0u);
    EXPECT_EQ(fake.saves[0].objectType, c.probeType) << line;
    // The probe uses the default output name, built from the method.
    EXPECT_EQ(fake.saves[0].path, std::string("a.") + c.method + ".stl");
    EXPECT_EQ(fake.requestRuns, std::vector<int>{0}) << line;  // never run
  }
}

// A tetrahedron as text STL, for the tests that read and write real files.
const char* const kTetrahedronStl =
    "solid t\n"
    "facet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 0 1 0\nvertex 1 0 0\nendloop\nendfacet\n"
    "facet normal 0 -1 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\nendloop\nendfacet\n"
    "facet normal -1 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 1\nvertex 0 1 0\nendloop\nendfacet\n"
    "facet normal 1 1 1\nouter loop\nvertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\nendloop\nendfacet\n"
    "endsolid t\n";

// The same with the real file layer: a volume can't go to .stl, so the
// command stops before the request runs; .vtk takes it.
TEST_F(FileCommandTest, MeshingFileRefusesAVolumeForASurfaceFormat) {
  // Only the request is faked here, so the real file layer reads a.stl and probes the output
  // format.
  fc_cmd::resetFileCommandBackend();
  fc_cmd::fileCommandBackend().meshingRequest = fakeMeshing;
  writeFile("a.stl", kTetrahedronStl);
  const Result refused = run("meshing_file in=a.stl method=tet_orto h=1");
  EXPECT_EQ(refused.status, CS_VETO);
  EXPECT_NE(refused.echo.find("[warning: object \"r3::mesh\" can't be saved to file in \"*.stl\" format"),
            std::string::npos)
      << refused.echo;
  // The check call was made, but the refused output stopped the command before any run.
  EXPECT_EQ(fake.requestRuns, std::vector<int>{0});

  fake.requestMakesVolume = true;
  EXPECT_EQ(run("meshing_file in=a.stl out=a.vtk method=tet_orto h=1").status, CS_DONE);
  // The refused command made one check call; the accepted one made a check call and then a run.
  EXPECT_EQ(fake.requestRuns, (std::vector<int>{0, 0, 1}));
  EXPECT_TRUE(std::filesystem::exists("a.vtk"));
}

// The output is compared with the input as files: no spelling of the
// input's path as the output lets a command write over it, in either mode.
TEST_F(FileCommandTest, NoOutputPathWritesOverTheInput) {
  fc_cmd::resetFileCommandBackend();
  fc_cmd::fileCommandBackend().meshingRequest = fakeMeshing;
  fc_cmd::fileCommandBackend().subdivideRequest = fakeSubdivide;
  namespace fs = std::filesystem;
  fs::create_directories("in");
  fs::create_directories("other");
  writeFile("in/c.stl", kTetrahedronStl);
  writeFile("in/c_t.stl", kTetrahedronStl);
  // The symlink's target is relative to the link's directory, so in/link.stl resolves to in/c.stl.
  fs::create_symlink("c.stl", "in/link.stl");
  fs::create_hard_link("in/c.stl", "other/hard.stl");
  // An absolute spelling of the same file, built from the fixture's working folder.
  const std::string absolute = folder + "/in/c.stl";
  struct Case {
    std::string in, out;
  };
  // Each pair names one file two ways: with a dot segment, absolute against relative, through a
  // parent segment, through the symlink either way, and through the hard link.
  const Case cases[] = {
      {"in/c.stl", "in/./c.stl"},        {"in/c.stl", absolute},          {absolute, "./in/c.stl"},
      {"in/c.stl", "other/../in/c.stl"}, {"in/c.stl", "in/link.stl"},     {"in/link.stl", "in/c.stl"},
      {"in/c.stl", "other/hard.stl"},    {"other/hard.stl", absolute},
  };
  const std::string same = "[: Input and output files are the same, command execution was stopped\n";
  const std::string inhibited = "[command execution failed:  command inhibited\n";
  for (const Case& c : cases) {
    // Both commands and both modes must give the same stop, and execute mode adds the "command
    // inhibited" line.
    for (const std::string command : {"meshing_file method=tri_orto h=1", "subdivide_file level=1"}) {
      for (int execute : {1, 0}) {
        const std::string line = command + " in=" + c.in + " out=" + c.out;
        const Result r = run(line, execute);
        EXPECT_EQ(r.status, CS_VETO) << line << " (execute " << execute << ")";
        EXPECT_EQ(r.echo, execute == 1 ? same + inhibited : same) << line;
      }
    }
  }
  // The copy that subdivide_file writes with trace=1 is an output too.
  EXPECT_EQ(run("subdivide_file in=in/c_t.stl out=in/c.stl trace=1").echo, same + inhibited);
  EXPECT_TRUE(fake.saves.empty());
  // Both input files still hold their original text, so nothing was written over them.
  EXPECT_EQ(fileText("in/c.stl"), kTetrahedronStl);
  EXPECT_EQ(fileText("in/c_t.stl"), kTetrahedronStl);

  // Another file is written as before.
  EXPECT_EQ(run("meshing_file method=tri_orto h=1 in=in/link.stl out=other/c.stl").status, CS_DONE);
  EXPECT_TRUE(fs::exists("other/c.stl"));
  EXPECT_EQ(fileText("in/c.stl"), kTetrahedronStl);
}

// Nor can anything the run writes on its way, a trace file named like the
// input's hard link for one, land on the input.
TEST_F(FileCommandTest, NothingTheRunWritesLandsOnTheInput) {
  fc_cmd::resetFileCommandBackend();
  fc_cmd::fileCommandBackend().meshingRequest = fakeMeshing;
  writeFile("c.stl", kTetrahedronStl);
  // The hard link shares c.stl's data under a name the run could use for a trace file.
  std::filesystem::create_hard_link("c.stl", "o-tri-trace_01.stl");
  fake.traceDuringRun = "o-tri-trace_01.stl";
  const Result r = run("meshing_file in=c.stl out=o.stl method=tri_orto h=1 trace=1");
  EXPECT_EQ(r.status, CS_DONE);
  // saveTrace refused the write, and the command still ended with CS_DONE after the warning.
  EXPECT_FALSE(fake.traceWritten);
  EXPECT_NE(r.echo.find("[warning: file " + folder + "/o-tri-trace_01.stl is the input file, it is not overwritten\n"),
            std::string::npos)
      << r.echo;
  EXPECT_EQ(fileText("c.stl"), kTetrahedronStl);

  // Once the command is over, the file is an ordinary one again.
  fake.traceDuringRun = "c.stl";
  EXPECT_EQ(run("meshing_file in=o.stl out=p.stl method=tri_orto h=1").status, CS_DONE);
  EXPECT_TRUE(fake.traceWritten);
}

TEST_F(FileCommandTest, MeshingFileFailuresEndWithTheirStatus) {
  fake.loadSucceeds = false;
  EXPECT_EQ(run("meshing_file in=a.stl method=tri_orto h=1").status, CS_VETO);

  fake = Backend();
  // The loaded list holds only a Mesh, so no facet can be taken and the command stops with
  // CS_VETO.
  fake.loadGivesFacet = false;
  EXPECT_EQ(run("meshing_file in=a.stl method=tri_orto h=1").status, CS_VETO);

  fake = Backend();
  fake.requestRunSucceeds = false;
  fake.requestMakesVolume = true;  // destroyed although the run failed
  fake.requestFailStatus = CS_TERMINATED;
  // The failing run's status passes through as the command's status, and the echo line is worded
  // from it.
  Result r = run("meshing_file in=a.stl method=tet_orto h=1 out=a.vtk");
  EXPECT_EQ(r.status, CS_TERMINATED);
  EXPECT_EQ(r.echo, "[command execution failed:  command terminated\n");
  fake.requestFailStatus = CS_ERROR;
  r = run("meshing_file in=a.stl method=tri_orto h=1");
  EXPECT_EQ(r.status, CS_ERROR);
  EXPECT_EQ(r.echo, "[command execution failed:  internal error\n");

  // A status outside the table is an internal error, not an index.
  fake.requestFailStatus = 9;
  // Status 9 is not in the status table, so the command throws an int instead of indexing the
  // table with it.
  EXPECT_THROW(fc_cmd::executeCommandLine(1, "meshing_file in=a.stl method=tri_orto h=1", 3), int);

  fake = Backend();
  fake.saveSucceeds = true;
  EXPECT_EQ(run("meshing_file in=a.stl method=quad h=1").status, CS_DONE);
}

// Argument errors are checked first, and none of them reaches the request.
TEST_F(FileCommandTest, SubdivideFile) {
  EXPECT_EQ(run("subdivide_file level=1").echo,
            "[: Input file is not defined, command execution was stopped\n"
            "[command execution failed:  incorrect command arguments\n");
  EXPECT_EQ(run("subdivide_file in=a.obj level=x").echo,
            "[warning: level=x: not a number\n[command execution failed:  incorrect command arguments\n");
  // A whole number beyond the int: refused with the key's own range.
  EXPECT_EQ(run("subdivide_file in=a.obj level=4294967297").echo,
            "[warning: level=4294967297: out of range (accepted: 1 or more)\n"
            "[command execution failed:  incorrect command arguments\n");
  // trace is accepted from 0 up here, while meshing_file accepts any int for it.
  EXPECT_EQ(run("subdivide_file in=a.obj trace=99999999999").echo,
            "[warning: trace=99999999999: out of range (accepted: 0 or more)\n"
            "[command execution failed:  incorrect command arguments\n");
  EXPECT_EQ(run("subdivide_file in=a.obj h=1").echo,
            "[warning: h=1: unknown key (accepted: in, out, out_file_mode, level, make_quads, "
            "points_in_boundary_layer, trace)\n[command execution failed:  incorrect command arguments\n");
  EXPECT_TRUE(fake.requestRuns.empty());

  EXPECT_EQ(run("subdivide_file in=a.obj level=1", 0).status, CS_DONE);
  EXPECT_EQ(fake.requestRuns, std::vector<int>{0});
  EXPECT_TRUE(fake.saves.empty());

  fake = Backend();
  // With trace=1 the run is followed by three saves: the mode-0 probe, the result and a trace
  // copy.
  EXPECT_EQ(run("subdivide_file in=a.obj level=1 trace=1 out_file_mode=ascii").status, CS_DONE);
  EXPECT_EQ(fake.requestRuns, (std::vector<int>{0, 1}));
  ASSERT_EQ(fake.saves.size(), 3u);
  EXPECT_EQ(fake.saves[0].mode, 0);  // the output check
  // The default subdivide output is the stem with "_subdivide" and the input's extension; ascii
  // sets 0x201 on the result only.
  EXPECT_EQ(fake.saves[1].path, "a_subdivide.obj");
  EXPECT_EQ(fake.saves[1].flags, 0x201u);
  // The trace copy adds "_t" to the output's stem and is saved with flags 0.
  EXPECT_EQ(fake.saves[2].path, "a_subdivide_t.obj");
  EXPECT_EQ(fake.saves[2].flags, 0u);


  fake = Backend();
  fake.requestRunSucceeds = false;
  fake.requestFailStatus = CS_ARGUMENTS;
  // A failing run with CS_ARGUMENTS ends the command with that status.
  EXPECT_EQ(run("subdivide_file in=a.obj").status, CS_ARGUMENTS);
}

// With the real request behind it, a parameter the request refuses ends the
// check call: status 6 after the request's warning, no file read.
TEST_F(CommandFixture, MeshingFileChecksItsParametersWithTheRealRequest) {
  // The real backend is used, so the real request checks nodes_placement against the surface
  // method.
  fc_cmd::resetFileCommandBackend();
  const Result r = run("meshing_file in=missing.stl method=tri_orto h=1 nodes_placement=cartesian");
  EXPECT_EQ(r.status, CS_ARGUMENTS);
  EXPECT_EQ(r.echo,
            "[warning: nodes_placement=cartesian: not used by the surface method tri_orto\n"
            "[command execution failed:  incorrect command arguments\n");
}

}  // namespace

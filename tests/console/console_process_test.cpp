// Runs the built zentrav_cmd as a process in a folder of its own, with a
// stand-in library beside it, commands piped to it and its output compared.

#include "console/console_process.h"

namespace fs = std::filesystem;

namespace {

using namespace console_process;

// The loader's reason stands under the message, and the run ends with a
// non-zero status: it answers for its arguments, or for the lines of a pipe
// or a file on its standard input.
TEST_F(ConsoleProcess, UnloadableLibraryReportsWhyAndWaitsForOneWord) {
  const struct {
    const char* what;
    const char* content;  // of libzentrav.so; nullptr: no file
    const char* reason;   // a part of the loader's words
  } cases[] = {
      {"no library", nullptr, "No such file or directory"},
      {"not a library", "this is text, not a shared object, and it goes on for a while............................",
       "libzentrav.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "libzentrav.so");
    if (c.content) writeFile("libzentrav.so", c.content);
    const std::string head = "\nlibzentrav.so loading failed\n";
    const std::string tail = "\nPress any key to quit\n";
    const ProcessResult r = run("", "\n\nany\nq\n");
    ASSERT_GT(r.out.size(), head.size() + tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    const std::string reason = r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(r.status, 1) << r.err;

    writeFile("a.txt", "peak_angle\n");
    EXPECT_EQ(run("a.txt exit", "any\n").status, 1);
  }

  // At the end of input the wait returns instead of hanging.
  EXPECT_EQ(run("", "").status, 1);
}

TEST_F(ConsoleProcess, MissingExportIsNamedAndNothingRuns) {
  if (!useLibrary(pathOf("ZENTRAV_FAKE_PARTIAL_LIB", ZENTRAV_FAKE_PARTIAL_LIB_PATH)))
    GTEST_SKIP() << "the stand-in library without an export is not built";
  writeFile("cmd.txt", "never\n");
  const ProcessResult r = run("", "key\n");
  EXPECT_EQ(r.out,
            "\nlibzentrav.so loading: ok\n"
            "can't receive 'zentrav_ParsetSet_str' function pointer \n"
            "libzentrav.so functions coonnecting failed\n"
            "Press any key to quit\n\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(run("cmd.txt exit", "key\n").status, 1);
}

class ConsoleWithFakeLibrary : public ConsoleProcess {
 protected:
  void SetUp() override {
    ConsoleProcess::SetUp();
    if (IsSkipped()) return;
    if (!useLibrary(pathOf("ZENTRAV_FAKE_LIB", ZENTRAV_FAKE_LIB_PATH)))
      GTEST_SKIP() << "the stand-in library is not built";
  }
};

TEST_F(ConsoleWithFakeLibrary, StartsWithoutCmdTxtAndQuits) {
  const ProcessResult r = run("", "q\nnever\n");
  EXPECT_EQ(r.out, startup + "Can't open file cmd.txt\n" + "\n" + unload);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ConsoleWithFakeLibrary, TypedLinesAndCallbacksUntilEndOfInput) {
  const std::string progress =
      "\r 50.000%  (stage=03)  [" + std::string(25, '.') + std::string(25, ' ') + "]" + "\r" +
      std::string(79, ' ') + "\r";
  const ProcessResult r = run("", "h_min\n\n\r\nscenario_ps=3\nprobe_ps\nprobe_progress\nprobe_key\nprobe_usf\nlast");
  EXPECT_EQ(r.out, startup + "Can't open file cmd.txt\n" +
                       "[ h_min\n\n" +
                       "[ Number of Parametric Surface Scenario was changed to 3\n\n" +
                       "[ patches=1 point=1 -0.700000 0.000000 0.000000\n\n" +
                       progress + "\n" +
                       "[ key=0\n\n" +  // piped input is never taken for a key
                       "[ usf=none\n\n" +  // only the sizing self-test registers it
                       "[ last\n\n" +
                       "\n" + unload);  // end of input acts as a typed "q"
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ConsoleWithFakeLibrary, CmdTxtRunsAtStartUp) {
  writeFile("cmd.txt", "first\r\nscenario_usf=1\n");
  const ProcessResult r = run("", "q\n");
  EXPECT_EQ(r.out, startup + "Executing file cmd.txt\n" +
                       "first\n[ first\n\n" +
                       "scenario_usf=1\n[ Number of User Defined Sizing Function was changed to 1\n\n" +
                       "\n" + unload);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ConsoleWithFakeLibrary, ArgumentsRunInOrderUntilExit) {
  writeFile("a.txt", "from_a\n");
  writeFile("b.txt", "from_b\n");
  const ProcessResult stopped = run("quit a.txt exit b.txt", "typed\n");
  EXPECT_EQ(stopped.out, startup + "Can't open file quit\n" + "Executing file a.txt\nfrom_a\n[ from_a\n\n" + unload);
  EXPECT_EQ(stopped.status, 1) << stopped.err;  // the command file "quit" could not be opened

  const ProcessResult continued = run("b.txt a.txt", "typed\n");
  EXPECT_EQ(continued.out, startup + "Executing file b.txt\nfrom_b\n[ from_b\n\n" +
                               "Executing file a.txt\nfrom_a\n[ from_a\n\n" + "[ typed\n\n" + "\n" + unload);
  EXPECT_EQ(continued.status, 0) << continued.err;
}

// The program ends with 1 when a command of its arguments, or a line piped
// to it, failed with a status of 4 or above (ids 1101 to 1104, or an
// internal error), or a command file could not be opened; an interrupted
// command (1100) does not count, nor does a later success undo a failure.
// A failure that echoes nothing shows the library's error text.
TEST_F(ConsoleWithFakeLibrary, FailedCommandsOfTheArgumentsOrThePipeSetTheExitStatus) {
  writeFile("nested.txt", "fail=1104\n");
  const struct {
    const char* file;  // content of a.txt
    const char* arguments;
    const char* typed;
    int status;
    const char* shown;  // printed after the failing line
  } cases[] = {
      {"ok\n", "a.txt exit", "", 0, "[ ok\n"},
      {"fail=1102\nok\n", "a.txt exit", "", 1, "text of 1102\n"},
      {"fail=1101 echo\n", "a.txt exit", "", 1, "[ fail=1101 echo\n"},
      {"fail=1000\n", "a.txt exit", "", 1, "text of 1000\n"},
      {"fail=1100\n", "a.txt exit", "", 0, "text of 1100\n"},
      {"load nested.txt\n", "a.txt exit", "", 1, "fail=1104\ntext of 1104\n"},
      {"load missing.txt\n", "a.txt exit", "", 1, "Can't open file missing.txt\n"},
      {"ok\n", "a.txt", "fail=1102\n", 1, "text of 1102\n"},
      {"fail=1102\n", "a.txt", "ok\n", 1, "text of 1102\n"},
      {"ok\n", "", "fail=1103\nok\n", 1, "text of 1103\n"},
      {"ok\n", "", "fail=1100\nok\n", 0, "text of 1100\n"},
      {"fail=1102\n", "", "load a.txt\n", 1, "text of 1102\n"},
      {"ok\n", "", "load missing.txt\n", 1, "Can't open file missing.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " | " + c.arguments + " | " + c.typed);
    writeFile("a.txt", c.file);
    const ProcessResult r = run(c.arguments, c.typed);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  }
  // With an echo, the error text is not added to it.
  writeFile("a.txt", "fail=1101 echo\n");
  EXPECT_EQ(run("a.txt exit", "").out.find("text of"), std::string::npos);

  // The cmd.txt that a run without arguments starts with is no command of
  // the pipe: neither its absence nor its failures count.
  EXPECT_EQ(run("", "ok\n").status, 0);
  writeFile("cmd.txt", "fail=1102\n");
  EXPECT_EQ(run("", "ok\n").status, 0);
}

TEST_F(ConsoleWithFakeLibrary, QuitInAStartUpFileEndsTheProgram) {
  writeFile("cmd.txt", "one\nq\ntwo\n");
  const ProcessResult r = run("", "typed\n");
  EXPECT_EQ(r.out, startup + "Executing file cmd.txt\none\n[ one\n\nq\n\n" + unload);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ConsoleWithRealLibrary, TypedLinesReachTheLibraryUntilEndOfInput) {
  const ProcessResult r =
      run("", "peak_angle\n\nSET DEFAULT\nscenario_ps=3\nscenario_ps=x\npeak_angle=100\npeak_angle\n");
  EXPECT_EQ(r.out, startup + "Can't open file cmd.txt\n" +
                       "[ peak_angle=135.0\n\n" +
                       "[warning: SET: unknown command or configuration key\n"
                       "[command execution failed:  incorrect command syntax\n\n" +
                       "[ Number of Parametric Surface Scenario was changed to 3\n\n" +
                       "[ Number of Parametric Surface Scenario was not changed: \"x\" is not a number (accepted: 0 "
                       "to 7, 0 for none)\n\n" +
                       "\n" +  // a setting echoes nothing
                       "[ peak_angle=100.0\n\n" +
                       "\n" + unload);  // end of input acts as a typed "q"
  EXPECT_EQ(r.status, 1) << r.err;  // for the refused lines
}

TEST_F(ConsoleWithRealLibrary, FailuresAreShownAndSetTheExitStatus) {
  // With the failure echo off, the warning that says why is still shown
  // (where nothing is echoed, the error text stands in: the stand-in
  // library's test).
  writeFile("quiet.txt", "echo_cmd_failed_cons=0\ndir ...\nh=0.5\n");
  const ProcessResult quiet = run("quiet.txt exit", "");
  EXPECT_EQ(quiet.out, startup + "Executing file quiet.txt\n" + "echo_cmd_failed_cons=0\n\n" +
                           "dir ...\n[warning: dir ...: not a folder name\n\n" +
                           "h=0.5\n[warning: h: unknown configuration key\n\n" + unload);
  EXPECT_EQ(quiet.status, 1) << quiet.err;

  // A command that ends in an internal error prints what the library said.
  writeFile("mesh.txt", "meshing_file in=a.stl method=tri_orto h=0.1\n");
  const ProcessResult meshed = run("mesh.txt exit", "");
  const std::string line = "meshing_file in=a.stl method=tri_orto h=0.1\n";
  const std::size_t at = meshed.out.find(line);
  ASSERT_NE(at, std::string::npos) << meshed.out;
  EXPECT_EQ(meshed.out.compare(at + line.size(), 1, "["), 0) << meshed.out;
  EXPECT_EQ(meshed.status, 1) << meshed.err;

  const ProcessResult piped = run("", "h=0.5\n");
  EXPECT_EQ(piped.status, 1) << piped.err;
}

TEST_F(ConsoleWithRealLibrary, CommandFilesRunInOrderUntilExitAndShareTheLibrarysState) {
  writeFile("a.txt", "peak_angle=100\n\npeak_angle\n");
  writeFile("b c.txt", "peak_angle\r\nq\nnever\n");
  writeFile("c.txt", "peak_angle=7\n");
  const ProcessResult stopped = run("a.txt exit c.txt", "peak_angle\n");
  EXPECT_EQ(stopped.out, startup + "Executing file a.txt\n" + "peak_angle=100\n\n" +
                             "peak_angle\n[ peak_angle=100.0\n\n" + unload);
  EXPECT_EQ(stopped.status, 0) << stopped.err;

  // A quoted name keeps its blank; "q" in the file ends the whole program.
  const ProcessResult quoted = run("", "set peak_angle default\nload \"b c.txt\"\npeak_angle\n");
  EXPECT_EQ(quoted.out, startup + "Can't open file cmd.txt\n" + "\n" + "Executing file b c.txt\n" +
                            "peak_angle\n[ peak_angle=135.0\n\n" + "q\n\n" + "\n" + unload);
  EXPECT_EQ(quoted.status, 0) << quoted.err;
}

// Requests refused (a node placement this version does not offer, a
// subdivision level past num_faces_max_sys): the same lines typed, from a command file,
// and in the log.
TEST_F(ConsoleWithRealLibrary, MeshingRefusalsAreShownTypedAndFromAFile) {
  writeFile("cube.obj",
            "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n"
            "f 1 3 4\nf 1 4 2\nf 5 6 8\nf 5 8 7\nf 1 2 6\nf 1 6 5\nf 3 7 8\nf 3 8 4\nf 1 5 7\nf 1 7 3\n"
            "f 2 4 8\nf 2 8 6\n");
  const std::string volume = "meshing_file in=cube.obj out=o.vtk method=tet_orto h=0.5 nodes_placement=tet_adaptive\n";
  const std::string stage = "subdivide_file in=cube.obj out=o.obj level=20\n";
  const std::string volumeLines =
      "[ALERT: Nodes placement \"tet_adaptive\" is not supported; use \"hex_adaptive\" (the default) or "
      "\"cartesian\".\n[command execution failed:  incorrect command arguments\n";
  const std::string stageLines =
      "[: Subdivision level 20 would make 19791209299968 faces, more than num_faces_max_sys (10000000).\n"
      "[command execution failed:  command inhibited\n";

  const ProcessResult typed = run("", volume + stage);
  EXPECT_NE(typed.out.find(volumeLines), std::string::npos) << typed.out;
  EXPECT_NE(typed.out.find(stageLines), std::string::npos) << typed.out;
  EXPECT_EQ(typed.status, 1) << typed.err;

  writeFile("mesh.txt", volume + stage);
  const ProcessResult scripted = run("mesh.txt exit", "");
  EXPECT_NE(scripted.out.find(volumeLines), std::string::npos) << scripted.out;
  EXPECT_NE(scripted.out.find(stageLines), std::string::npos) << scripted.out;
  EXPECT_EQ(scripted.status, 1) << scripted.err;
  EXPECT_FALSE(fs::exists(dir_ / "o.vtk"));
  EXPECT_FALSE(fs::exists(dir_ / "o.obj"));

  const std::string log = readFile(dir_ / "zentrav_log" / "log.txt");
  EXPECT_NE(log.find(volumeLines), std::string::npos) << log;
  EXPECT_NE(log.find(stageLines), std::string::npos) << log;
}

// A parametric scenario selected at the console is meshed by meshing_file
// in=*parsurface into its default output, typed and from a command file.
TEST_F(ConsoleWithRealLibrary, MeshingFileMeshesTheSelectedParametricScenario) {
  const std::string commands = "scenario_ps=3\nmeshing_file in=*parsurface method=tri_orto h=0.1\n";
  for (bool scripted : {false, true}) {
    SCOPED_TRACE(scripted ? "from a command file" : "typed");
    fs::remove(dir_ / "parsurface.vtk");
    ProcessResult r;
    if (scripted) {
      writeFile("torus.txt", commands);
      r = run("torus.txt exit", "");
    } else {
      r = run("", commands);
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[: Surface is not closed. It contains "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[: Surface meshing was performed successfully"), std::string::npos) << r.out;
    const std::string vtk = readFile(dir_ / "parsurface.vtk");
    EXPECT_EQ(vtk.rfind("# vtk DataFile", 0), 0u) << vtk.substr(0, 200);
    EXPECT_NE(vtk.find("\nCELLS "), std::string::npos);
  }

  // Without a scenario there is no patch: the request is refused, and says
  // that none is chosen. A scenario that does not exist is refused when it is
  // set, with the range, and the choice stays.
  const ProcessResult none = run("", "scenario_ps=8\nmeshing_file in=*parsurface method=tri_orto h=0.1\n");
  EXPECT_NE(none.out.find("[ Number of Parametric Surface Scenario was not changed: 8 is out of range (accepted: 0 "
                          "to 7, 0 for none)\n"),
            std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("[: Parametric input: no parametric surface is chosen (the caller gives no patch).\n"
                          "[: Parametric input: facet creation failed.\n"),
            std::string::npos)
      << none.out;
  EXPECT_EQ(none.status, 1);
}

// A command of a file that "exec" runs fails the exec line: piped, typed in
// a command file, and nested.
TEST_F(ConsoleWithRealLibrary, AFailureInsideExecIsAFailedCommand) {
  writeFile("bad.txt", "peak_angle\nh=0.5\npeak_angle\n");
  writeFile("good.txt", "peak_angle\n");
  writeFile("outer.txt", "exec bad.txt\n");
  writeFile("script.txt", "exec bad.txt\n");
  EXPECT_EQ(run("", "exec good.txt\n").status, 0);
  const ProcessResult piped = run("", "exec bad.txt\npeak_angle\n");
  EXPECT_EQ(piped.status, 1) << piped.out;
  EXPECT_NE(piped.out.find("[exec: [command execution failed:  incorrect command syntax\n"), std::string::npos)
      << piped.out;
  EXPECT_EQ(run("script.txt exit", "").status, 1);
  EXPECT_EQ(run("", "exec outer.txt\n").status, 1);
}

// A name with parentheses, as a browser names a second download, is read
// and written like any other.
TEST_F(ConsoleWithRealLibrary, AFileNameWithParenthesesIsAccepted) {
  writeFile("part(1).obj",
            "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n"
            "f 1 3 4\nf 1 4 2\nf 5 6 8\nf 5 8 7\nf 1 2 6\nf 1 6 5\nf 3 7 8\nf 3 8 4\nf 1 5 7\nf 1 7 3\n"
            "f 2 4 8\nf 2 8 6\n");
  const ProcessResult r = run("", "meshing_file in=part(1).obj out=part(1)_tri.vtk method=tri_orto h=0.5\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "part(1)_tri.vtk")) << r.out;
}

// The face budget stops a volume method's surface as a refusal that names
// the budget, not as an internal error; the progress bar the run left on
// its line is ended before anything else is printed.
TEST_F(ConsoleWithRealLibrary, ABudgetStopIsARefusalAndEndsTheProgressLine) {
  writeFile("cube.obj",
            "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n"
            "f 1 3 4\nf 1 4 2\nf 5 6 8\nf 5 8 7\nf 1 2 6\nf 1 6 5\nf 3 7 8\nf 3 8 4\nf 1 5 7\nf 1 7 3\n"
            "f 2 4 8\nf 2 8 6\n");
  for (const char* method : {"tet_orto", "hex"}) {
    SCOPED_TRACE(method);
    const ProcessResult r = run("", std::string("num_faces_max_sys=50\nmeshing_file in=cube.obj out=o.vtk method=") +
                                        method + " h=0.001\npeak_angle\n");
    EXPECT_NE(r.out.find("[ALERT: Surface meshing stopped: the size field asks for more than 100 cells (twice "
                         "num_faces_max_sys=50).\n[command execution failed:  command inhibited\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("]\n[: Meshing sizing parameters:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("]["), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "o.vtk"));
  }
}

}  // namespace

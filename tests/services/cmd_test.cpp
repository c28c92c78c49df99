#include "services/cmd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "support/command_fixture.h"

namespace {

using CommandProcessorTest = CommandFixture;

TEST_F(CommandProcessorTest, SyntaxTableRoutesLinesToCodes) {
  struct Case {
    const char* line;
    int code;
    int mode;  // the "int" entry of a query, -1 for none
  };
  const Case cases[] = {
      {"message_level=1", CC_SET_INT, -1},
      {"peak_angle=120", CC_SET_DOUBLE, -1},  // an int value for a double key
      {"file_in=5", CC_SET_STRING, -1},       // a number for a string key
      {"chords_per_circle=8.5", CC_NO_MATCH, -1},
      {"dump_log = 1", CC_NO_MATCH, -1},
      {"peak_angle=1,5", CC_NO_MATCH, -1},  // the comma splits the token
      {"h=0.5", CC_NO_MATCH, -1},  // no such key
      {"dir", CC_DIR, -1},
      {"dir d", CC_DIR, -1},
      {"dir a b", CC_NO_MATCH, -1},
      {"set default", CC_SET_DEFAULT, -1},
      {"SET DEFAULT", CC_NO_MATCH, -1},
      {"set preset meshing_tech", CC_SET_PRESET, -1},
      {"meshing_file", CC_NO_MATCH, -1},
      {"meshing_file(in=a.mesh; method=quad)", CC_MESHING_FILE, -1},
      {"subdivide_file in=a.obj level=1", CC_SUBDIVIDE_FILE, -1},
      {"exec a.txt", CC_EXEC, -1},
      {"peak_angle", CC_QUERY, 0},
      {"default peak_angle", CC_QUERY, 1},
      {"set peak_angle default", CC_QUERY, 2},
      {"set h default", CC_NO_MATCH, -1},
      {"unknown_key", CC_NO_MATCH, -1},
      {"", CC_MATCHED, -1},
      {"   ", CC_MATCHED, -1},
      {"// only a comment", CC_MATCHED, -1},
      {"~", CC_MATCHED, -1},
      {"  ~  peak_angle", CC_QUERY, 0},
  };
  for (const Case& c : cases) {
    ParsedCommand pc;
    fc_cmd::parseCommandLine(pc, c.line);
    EXPECT_EQ(pc.code, c.code) << c.line;
    if (c.mode >= 0) {
      ASSERT_EQ(pc.list_int.size(), 1u) << c.line;
      EXPECT_EQ(pc.list_int[0], c.mode) << c.line;
    }
  }

  ParsedCommand pc;
  fc_cmd::parseCommandLine(pc, "file_in=5");
  ASSERT_EQ(pc.list_str_str.size(), 1u);
  EXPECT_EQ(pc.list_str_str[0].value, "5");
  fc_cmd::parseCommandLine(pc, "exec \"my file.txt\" // run it");
  EXPECT_EQ(pc.code, CC_EXEC);
  ASSERT_EQ(pc.list_str.size(), 1u);
  EXPECT_EQ(pc.list_str[0], "my file.txt");
}

TEST_F(CommandProcessorTest, StatusesInBothModes) {
  struct Case {
    const char* line;
    int doStatus;
    int checkStatus;
  };
  const Case cases[] = {
      {"", CS_NOTHING, CS_NOTHING},
      {"   ", CS_NOTHING, CS_NOTHING},
      {"// c", CS_NOTHING, CS_NOTHING},
      {"~", CS_NOTHING, CS_NOTHING},
      {"peak_angle", CS_DONE, CS_DONE},
      {"default peak_angle", CS_DONE, CS_DONE},
      {"peak_angle=120", CS_DONE, CS_DONE},
      {"file_in=5", CS_DONE, CS_DONE},
      {"h=0.5", CS_SYNTAX, CS_SYNTAX},
      {"chords_per_circle=8.5", CS_SYNTAX, CS_SYNTAX},  // an int key given a fraction
      {"dump_log = 1", CS_SYNTAX, CS_SYNTAX},           // blanks split the key=value token
      {"set default", CS_DONE, CS_DONE},
      {"dir", CS_DONE, CS_DONE},
      {"logfile_shrink_proc=150", CS_VETO, CS_DONE},  // out of range: checked only when run
      {"set preset other", CS_ARGUMENTS, CS_ARGUMENTS},
      {"set peak_angle default", CS_DONE, CS_DONE},
      {"dir ...", CS_VETO, CS_VETO},
      {"dir a b", CS_SYNTAX, CS_SYNTAX},
      {"meshing_file", CS_SYNTAX, CS_SYNTAX},
      {"SET DEFAULT", CS_SYNTAX, CS_SYNTAX},
      {"exec missing.txt", CS_ARGUMENTS, CS_ARGUMENTS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line, 1).status, c.doStatus) << c.line;
    EXPECT_EQ(run(c.line, 0).status, c.checkStatus) << "check " << c.line;
  }
}

// A record whose lists don't fit its code never reaches the handler (which
// would read entries that are not there); the alert goes to the log as well,
// whatever the line's targets.
TEST_F(CommandProcessorTest, DispatchChecksTheArgumentCountsFirst) {
  const std::string alert = "[ALERT: fc_cmd.3321 code-blue";
  struct Case {
    int code;
    int strings;  // entries put into the "str" list
    int status;
    std::string captured;  // the one line captured, empty for none
  };
  const Case cases[] = {
      {CC_MATCHED, 0, CS_NOTHING, ""},
      {CC_NO_MATCH, 0, CS_SYNTAX, ""},
      {CC_DATA_LINE, 0, CS_SYNTAX, ""},
      {CC_SET_PRESET, 0, CS_ARGUMENTS, alert},
      {CC_EXEC, 2, CS_ARGUMENTS, alert},
      {CC_QUERY, 1, CS_ARGUMENTS, alert},  // no mode entry
      {CC_DIR, 0, CS_DONE, ""},
      {CC_SET_PRESET, 1, CS_ARGUMENTS, "[warning: preset x: unknown name (accepted: meshing_zol, meshing_tech)"},
  };
  for (const Case& c : cases) {
    ParsedCommand pc;
    pc.code = c.code;
    for (int i = 0; i < c.strings; ++i) pc.list_str.push_back("x");
    fc_out_log::captureLines.clear();
    fc_out_log::captureOn = true;
    EXPECT_EQ(fc_cmd::dispatchCommand(0, pc, fc_out_log::TO_CONSOLE), c.status) << c.code << "/" << c.strings;
    fc_out_log::captureOn = false;
    EXPECT_EQ(fc_out_log::captureLines,
              c.captured.empty() ? std::list<std::string>{} : std::list<std::string>{c.captured})
        << c.code << "/" << c.strings;
  }
  // The alert names its own targets: the log gets it although the line's
  // targets were the console only.
  EXPECT_TRUE(logHasLine("[ALERT: fc_cmd.3321 code-blue"));
  EXPECT_TRUE(fc_cmd::pendingQueue.empty());
}

TEST_F(CommandProcessorTest, EchoTexts) {
  struct Case {
    const char* line;
    int execute;
    const char* echo;
  };
  const Case cases[] = {
      {"peak_angle", 1, "[ peak_angle=135.0\n"},
      {"default peak_angle", 1, "[ default peak_angle=135.0\n"},
      {"peak_angle", 0, ""},  // check mode answers nothing
      {"h=0.5", 1, "[warning: h: unknown configuration key\n[command execution failed:  incorrect command syntax\n"},
      {"h=0.5", 0, ""},  // and reports no failing status, nor why
      {"dir ...", 1, "[warning: dir ...: not a folder name\n[command execution failed:  command inhibited\n"},
      {"", 1, "\n"},     // the echo of an empty line is an empty line
      {"   ", 1, ""},
      {"// c", 1, ""},
      {"~", 1, ""},
      {"exec missing.txt", 1,
       "[warning: Can't open file \"missing.txt\" for reading.\n"
       "[command execution failed:  incorrect command arguments\n"},
      {"exec missing.txt", 0, "[warning: file missing.txt can't be found or opened for reading\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line, c.execute).echo, c.echo) << c.line << " (execute " << c.execute << ")";
  }
}

// A line that matches no pattern names the word where it goes wrong, and
// why, before the failure line.
TEST_F(CommandProcessorTest, AnUnparsableLineNamesTheWord) {
  const std::string syntax = "[command execution failed:  incorrect command syntax\n";
  const std::string blanks = " (a name that holds blanks goes in double quotes)";
  const struct {
    const char* line;
    std::string warning;
  } cases[] = {
      {"bogus", "bogus: unknown command or configuration key"},
      {"SET DEFAULT", "SET: unknown command or configuration key"},
      {"h=0.5", "h: unknown configuration key"},
      {"=5", "=5: unknown configuration key"},
      {"peak_angle 120", "120: unexpected after peak_angle (key=value sets it)"},
      {"file_in=my part.stl", "part.stl: unexpected after file_in=my" + blanks},
      {"meshing_file", "meshing_file: no key=value argument given"},
      {"meshing_file in=my part.stl method=quad h=1", "part.stl: not a key=value argument of meshing_file" + blanks},
      {"subdivide_file in=a.obj 2", "2: not a key=value argument of subdivide_file" + blanks},
      {"exec", "exec: no file named"},
      {"exec my commands.txt", "commands.txt: exec takes one name" + blanks},
      {"dir a b", "b: dir takes one name" + blanks},
      {"default", "default: no configuration key named"},
      {"default nothing", "nothing: unknown configuration key"},
      {"default peak_angle x", "x: unexpected after default peak_angle"},
      {"set", "set: incomplete (set default, set preset <name>, set <key> default)"},
      {"set preset", "set preset: no preset named"},
      {"set preset meshing_tech now", "now: unexpected after set preset meshing_tech"},
      {"set default now", "now: unexpected after set default"},
      {"set nothing default", "nothing: unknown configuration key"},
      {"set peak_angle", "peak_angle: set peak_angle default resets it, peak_angle=<value> sets it"},
      {"set peak_angle default now", "now: unexpected after set peak_angle default"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.line);
    EXPECT_EQ(r.status, CS_SYNTAX) << c.line;
    EXPECT_EQ(r.echo, "[warning: " + c.warning + "\n" + syntax) << c.line;
  }
}

// Parentheses inside a name are part of it ("part(1).stl", as a browser
// names a second download): in a key=value word, or where the word goes on
// after the ")". Elsewhere they separate words as before.
TEST_F(CommandProcessorTest, ParenthesesInsideANameArePartOfIt) {
  const struct {
    const char* line;
    int code;
    std::vector<std::string> strings;  // the str list, or the str_str values
  } cases[] = {
      {"meshing_file in=part(1).stl method=quad", CC_MESHING_FILE, {"part(1).stl", "quad"}},
      {"meshing_file in=part(1) out=a(2)(3).vtk", CC_MESHING_FILE, {"part(1)", "a(2)(3).vtk"}},
      {"meshing_file(in=a.mesh; method=quad)", CC_MESHING_FILE, {"a.mesh", "quad"}},
      {"meshing_file(in=part(1).stl; method=quad)", CC_MESHING_FILE, {"part(1).stl", "quad"}},
      {"file_in=part(1).stl", CC_SET_STRING, {"part(1).stl"}},
      {"exec part(1).txt", CC_EXEC, {"part(1).txt"}},
      {"exec(a.txt)", CC_EXEC, {"a.txt"}},
      {"exec \"a (1).txt\"", CC_EXEC, {"a (1).txt"}},
      {"dir (a)", CC_DIR, {"a"}},
      {"exec a(1", CC_NO_MATCH, {}},  // no ")": the "(" separates
  };
  for (const auto& c : cases) {
    ParsedCommand pc;
    fc_cmd::parseCommandLine(pc, c.line);
    EXPECT_EQ(pc.code, c.code) << c.line;
    std::vector<std::string> strings = pc.list_str;
    for (const StringPair& p : pc.list_str_str) strings.push_back(p.value);
    EXPECT_EQ(strings, c.strings) << c.line;
  }
}

// Lines with nothing to do are still echoed to the log, unless they start
// with "~".
TEST_F(CommandProcessorTest, LinesWithNothingToDoAreStillLogged) {
  struct Case {
    const char* line;
    bool logged;
  };
  const Case cases[] = {{"   ", true}, {"// c", true}, {"  // c", true}, {"~", false}, {"~ // c", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line).status, CS_NOTHING) << c.line;
    EXPECT_EQ(logHasLine(c.line), c.logged) << c.line;
  }
}

TEST_F(CommandProcessorTest, TildeKeepsTheLineOutOfTheLog) {
  run("~ aspect_ratio");
  EXPECT_EQ(fc_out_log::captureLines.back(), "[ aspect_ratio=3.0");
  EXPECT_EQ(logText().find("aspect_ratio"), std::string::npos);

  run("~ h=0.5");
  EXPECT_EQ(logText().find("incorrect command syntax"), std::string::npos);

  // A message that names its own targets still reaches the log.
  EXPECT_EQ(run("~exec missing.txt").status, CS_ARGUMENTS);
  EXPECT_TRUE(logHasLine("[warning: Can't open file \"missing.txt\" for reading."));
  EXPECT_EQ(logText().find("incorrect command arguments"), std::string::npos);

  run("peak_angle");
  EXPECT_TRUE(logHasLine("peak_angle"));
  EXPECT_TRUE(logHasLine("[ peak_angle=135.0"));
}

TEST_F(CommandProcessorTest, QueuedFileLinesRunWithTheirFrameTargetsEvenAfterTilde) {
  writeFile("a.txt", "aspect_ratio\n");
  EXPECT_EQ(run("~exec a.txt").status, CS_EXEC);
  const std::string log = logText();
  EXPECT_EQ(log.find("exec a.txt"), std::string::npos);
  EXPECT_NE(log.find("[exec: [ aspect_ratio=3.0"), std::string::npos);
}

TEST_F(CommandProcessorTest, ExecRunsANestedFileBeforeTheRestOfItsOwn) {
  writeFile("a.txt", "exec b.txt\npeak_angle\n");
  writeFile("b.txt", "aspect_ratio\r\nbogus\nchords_per_circle");  // CR LF, and no final line end
  const Result r = run("exec a.txt");
  EXPECT_EQ(r.status, CS_SYNTAX);  // a failure inside the files is the caller's, after all lines ran
  EXPECT_EQ(r.echo,
            "[exec: exec b.txt\n"
            "[exec: aspect_ratio\n"
            "[exec: [ aspect_ratio=3.0\n"
            "[exec: bogus\n"
            "[exec: [warning: bogus: unknown command or configuration key\n"
            "[exec: [command execution failed:  incorrect command syntax\n"
            "[exec: chords_per_circle\n"
            "[exec: [ chords_per_circle=8\n"
            "[exec: peak_angle\n"
            "[exec: [ peak_angle=135.0\n");
  EXPECT_TRUE(fc_cmd::pendingQueue.empty());
  EXPECT_EQ(fc_out_log::ExecMode, 0);
}

TEST_F(CommandProcessorTest, ExecQueuesAtTheFrontAndDrainOnlyThenRuns) {
  writeFile("a.txt", "// comment\n\naspect_ratio\n");
  fc_out_log::captureOn = true;
  ASSERT_EQ(fc_cmd::executeCommandLine(1, "exec a.txt", 3), CS_EXEC);
  ASSERT_EQ(fc_cmd::pendingQueue.size(), 1u);
  const ExecFrame& frame = fc_cmd::pendingQueue.front();
  EXPECT_EQ(frame.mode, 1);
  EXPECT_EQ(frame.targets, 3);
  EXPECT_EQ(frame.lines, (std::list<std::string>{"// comment", "", "aspect_ratio"}));

  writeFile("b.txt", "peak_angle\n");
  ASSERT_EQ(fc_cmd::executeCommandLine(1, "exec b.txt", 3), CS_EXEC);
  EXPECT_EQ(fc_cmd::pendingQueue.front().lines.front(), "peak_angle");

  EXPECT_TRUE(fc_cmd::runPendingCommands());
  EXPECT_FALSE(fc_cmd::runPendingCommands());
}

// Every queued line runs, whatever the lines before it ended with; the drain
// tells the worst failure (interrupted 3 to internal error 7), or 0.
TEST_F(CommandProcessorTest, TheDrainTellsTheWorstFailureOfItsLines) {
  writeFile("inner.txt", "logfile_shrink_proc=150\n");
  const struct {
    const char* lines;
    int worst;
  } cases[] = {
      {"peak_angle\n\n// comment\n", CS_NOTHING},
      {"h=0.5\nmessage_level=2\n", CS_SYNTAX},
      {"logfile_shrink_proc=150\nh=0.5\nmessage_level=2\n", CS_SYNTAX},
      {"exec inner.txt\nmessage_level=2\n", CS_VETO},
      {"exec missing.txt\nmessage_level=2\n", CS_ARGUMENTS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    config().setInt(1, "message_level", 0, false);
    writeFile("a.txt", c.lines);
    ASSERT_EQ(fc_cmd::executeCommandLine(1, "exec a.txt", 3), CS_EXEC);
    int worst = -1;
    EXPECT_TRUE(fc_cmd::runPendingCommands(&worst));
    EXPECT_EQ(worst, c.worst);
    if (std::string(c.lines).find("message_level=2") != std::string::npos) {
      EXPECT_EQ(config().getInt("message_level", 1), 2) << "the lines after a failure run";
    }
  }
}

// Each queued line runs under its frame's mode; afterwards the mode the
// drain found is back, whatever it was.
TEST_F(CommandProcessorTest, TheDrainRunsLinesInTheirFrameModeAndPutsTheOldModeBack) {
  ExecFrame frame;
  frame.mode = 0;
  frame.lines = {"aspect_ratio"};
  fc_cmd::pendingQueue.push_front(frame);
  fc_out_log::ExecMode = 1;
  fc_out_log::captureLines.clear();
  fc_out_log::captureOn = true;
  EXPECT_TRUE(fc_cmd::runPendingCommands());
  fc_out_log::captureOn = false;
  EXPECT_EQ(fc_out_log::captureLines, (std::list<std::string>{"aspect_ratio", "[ aspect_ratio=3.0"}));
  EXPECT_EQ(fc_out_log::ExecMode, 1);
  EXPECT_TRUE(fc_cmd::pendingQueue.empty());

  fc_cmd::pendingQueue.push_front(ExecFrame{});  // a file without lines: nothing runs
  fc_out_log::ExecMode = 0;
  EXPECT_TRUE(fc_cmd::runPendingCommands());
  EXPECT_EQ(fc_out_log::ExecMode, 0);
  EXPECT_FALSE(fc_cmd::runPendingCommands());
}

TEST_F(CommandProcessorTest, CheckModeOnlyTestsThatTheFileIsReadable) {
  writeFile("a.txt", "message_level=2\n");
  EXPECT_EQ(run("exec a.txt", 0).status, CS_DONE);
  EXPECT_TRUE(fc_cmd::pendingQueue.empty());
  EXPECT_EQ(config().getInt("message_level", 1), 0);
}

TEST_F(CommandProcessorTest, AFileThatRunsItselfStopsAtTheQueueLimit) {
  writeFile("self.txt", "exec self.txt\n");
  const Result r = run("exec self.txt");
  EXPECT_EQ(r.status, CS_VETO);  // the refused exec inside
  EXPECT_TRUE(fc_cmd::pendingQueue.empty());
  EXPECT_EQ(fc_out_log::ExecMode, 0);

  std::size_t execLines = 0;
  std::size_t refusals = 0;
  for (const std::string& line : fc_out_log::captureLines) {
    if (line == "[exec: exec self.txt") ++execLines;
    if (line == "[exec: [command execution failed:  command inhibited") ++refusals;
  }
  EXPECT_EQ(execLines, fc_cmd::MAX_QUEUED_FILES);  // the direct exec queued the first file
  EXPECT_EQ(refusals, 1u);
  EXPECT_NE(r.echo.find("[exec: [warning: Command file \"self.txt\" is not run"), std::string::npos);
}

TEST_F(CommandProcessorTest, TwoFilesThatRunEachOtherStopAtTheQueueLimit) {
  writeFile("a.txt", "exec b.txt\naspect_ratio\n");
  writeFile("b.txt", "exec a.txt\n");
  const Result r = run("exec a.txt");
  EXPECT_EQ(r.status, CS_VETO);
  EXPECT_TRUE(fc_cmd::pendingQueue.empty());
  std::size_t answers = 0;
  for (const std::string& line : fc_out_log::captureLines) {
    if (line == "[exec: [ aspect_ratio=3.0") ++answers;
  }
  EXPECT_EQ(answers, fc_cmd::MAX_QUEUED_FILES / 2);  // every a.txt queued goes on after its b.txt
}

int throwingFileCommand(int, const ParsedCommand&, int) { throw 0; }

// A failure inside a queued line must not leave the rest of the file queued
// for the next command (even a "check"), nor the exec mode switched on.
TEST_F(CommandProcessorTest, AFailingQueuedLineEmptiesTheQueueAndRestoresTheMode) {
  const fc_cmd::FileCommandHandlers saved = fc_cmd::fileCommandHandlers;
  fc_cmd::fileCommandHandlers.meshingFile = throwingFileCommand;
  writeFile("a.txt", "meshing_file in=a.stl method=tri_orto h=1\nmessage_level=2\n");
  fc_out_log::captureOn = true;
  ASSERT_EQ(fc_cmd::executeCommandLine(1, "exec a.txt", 3), CS_EXEC);
  EXPECT_THROW(fc_cmd::runPendingCommands(), int);
  EXPECT_TRUE(fc_cmd::pendingQueue.empty());
  EXPECT_EQ(fc_out_log::ExecMode, 0);
  EXPECT_EQ(fc_out_log::captureLines.back(), "[RUNTIME PROGRAM ERROR: error fc_cmd.1217331731 code-blue");

  EXPECT_EQ(run("peak_angle", 0).status, CS_DONE);
  EXPECT_EQ(config().getInt("message_level", 1), 0);
  fc_cmd::fileCommandHandlers = saved;
}

// The file commands are handled above this layer; until their handlers are
// installed, the commands fail instead of passing unnoticed.
TEST_F(CommandProcessorTest, FileCommandsWithoutTheirHandlersFail) {
  const fc_cmd::FileCommandHandlers saved = fc_cmd::fileCommandHandlers;
  fc_cmd::fileCommandHandlers = {};
  EXPECT_EQ(run("meshing_file in=a.stl method=tri_orto h=1").status, CS_ERROR);
  EXPECT_EQ(run("subdivide_file in=a.obj level=1", 0).status, CS_ERROR);
  fc_cmd::fileCommandHandlers = saved;
}

TEST_F(CommandProcessorTest, DirShowsAndChangesTheWorkingFolder) {
  std::filesystem::create_directory("my sub");
  std::filesystem::create_directory("plain");
  const std::string cwd = std::filesystem::current_path().string();

  EXPECT_EQ(run("dir").echo, "[ " + cwd + "\n");
  EXPECT_EQ(run("dir plain", 0).status, CS_DONE);
  EXPECT_EQ(run("dir nowhere", 0).status, CS_VETO);
  EXPECT_EQ(std::filesystem::current_path().string(), cwd);  // check mode stays

  EXPECT_EQ(run("dir \"my sub\"").status, CS_DONE);
  EXPECT_EQ(std::filesystem::current_path().string(), cwd + "/my sub");
  EXPECT_EQ(run("dir").echo, "[ \"" + cwd + "/my sub\"\n");

  EXPECT_EQ(run("dir " + cwd + "/plain").status, CS_DONE);  // absolute
  EXPECT_EQ(std::filesystem::current_path().string(), cwd + "/plain");
  const Result refused = run("dir nowhere");
  EXPECT_EQ(refused.status, CS_VETO);
  EXPECT_EQ(refused.echo,
            "[warning: dir nowhere: no folder of that name can be entered\n"
            "[command execution failed:  command inhibited\n");
  EXPECT_EQ(run("dir nowhere", 0).echo, "");  // a check says nothing
  EXPECT_EQ(std::filesystem::current_path().string(), cwd + "/plain");
}

// When the working folder has been removed, a relative argument can't be
// joined to it; it must not end up naming a folder under the root instead.
TEST_F(CommandProcessorTest, DirWithARemovedWorkingFolderStaysRelative) {
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(folder + "/gone");
  for (int execute : {0, 1}) {
    EXPECT_EQ(run("dir tmp", execute).status, CS_VETO) << execute;
    EXPECT_EQ(run("dir ..", execute).status, CS_DONE) << execute;
  }
  EXPECT_EQ(std::filesystem::current_path().string(), folder);
}

}  // namespace

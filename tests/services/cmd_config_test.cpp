/*
 * Tests the configuration commands through the fixture's run(), which takes a command line and an
 * optional execute flag and returns a status and the echoed text. Called with 0, run checks a line
 * instead of executing it. Each test pairs the returned status with a read of config() to show
 * whether the value was stored. Check mode answers CS_DONE for a line whose value is out of range
 * and leaves the configuration unchanged. Range refusals (CS_VETO) appear only when the line is
 * executed. Expected echoes are compared whole: a warning line naming the key and what it accepts,
 * then the failure line.
 */
#include "services/cmd_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_fixture.h"

namespace {

// ---- configuration lines ----

using ConfigCommandTest = CommandFixture;

// The same out-of-range line is vetoed when executed but passes in check mode, and neither run
// stores it: the value stays 10 until an in-range 50 is executed.
TEST_F(ConfigCommandTest, SettersAnswerWithTheirRangeInExecuteModeOnly) {
  EXPECT_EQ(run("logfile_shrink_proc=150").status, CS_VETO);
  EXPECT_EQ(config().getInt("logfile_shrink_proc", 1), 10);
  EXPECT_EQ(run("logfile_shrink_proc=150", 0).status, CS_DONE);
  EXPECT_EQ(config().getInt("logfile_shrink_proc", 1), 10);
  EXPECT_EQ(run("logfile_shrink_proc=50").status, CS_DONE);
  EXPECT_EQ(config().getInt("logfile_shrink_proc", 1), 50);

  EXPECT_EQ(run("aspect_ratio=2.5").status, CS_DONE);
  // Exact equality holds because 2.5 is exactly representable as a double.
  EXPECT_EQ(config().aspectRatio, 2.5);
  // 180.5 is just above the key's bound of 180, and the name check is case-sensitive, so "ZOL" is
  // refused although "zol" is accepted.
  EXPECT_EQ(run("max_angle_for_quad=180.5").status, CS_VETO);
  EXPECT_EQ(run("meshing_mode=ZOL").status, CS_VETO);

  // A string setter run in check mode returns CS_DONE but leaves the value empty; only the
  // executed line stores "result.stl".
  EXPECT_EQ(run("file_out=result.stl", 0).status, CS_DONE);
  EXPECT_EQ(config().getString("file_out", 1), "");
  EXPECT_EQ(run("file_out=result.stl").status, CS_DONE);
  EXPECT_EQ(config().getString("file_out", 1), "result.stl");
}

// A refused value is named with what its key accepts, before the failure
// line; a value that can't be read for its key's type says why.
TEST_F(ConfigCommandTest, RefusedValuesNameTheKeyAndWhatItAccepts) {
  // The failure line depends on the kind of refusal. A value of the right type outside its range,
  // or an unknown name, ends with "command inhibited". A value that can't be read as the key's
  // type ends with "incorrect command syntax". An integer too large for an int gets the
  // out-of-range warning with the key's range, yet still takes the syntax failure line.
  const std::string inhibited = "[command execution failed:  command inhibited\n";
  const std::string syntax = "[command execution failed:  incorrect command syntax\n";
  struct Case {
    const char* line;
    std::string echo;
  };
  const Case cases[] = {
      {"logfile_shrink_proc=150", "[warning: logfile_shrink_proc=150: out of range (accepted: 1 to 99)\n" + inhibited},
      {"dump_log=2", "[warning: dump_log=2: out of range (accepted: 0 or 1)\n" + inhibited},
      {"num_faces_max_sys=0", "[warning: num_faces_max_sys=0: out of range (accepted: 1 to 1000000000)\n" + inhibited},
      {"logfile_user_size_max=-1", "[warning: logfile_user_size_max=-1: out of range (accepted: 0 or more)\n" + inhibited},
      {"io_mesh_write_dbl=6", "[warning: io_mesh_write_dbl=6: out of range (accepted: 4 or 8)\n" + inhibited},
      {"angle_shredding_edge_divide=12.5",
       "[warning: angle_shredding_edge_divide=12.5: out of range (accepted: at most 11)\n" + inhibited},
      {"quad_meshing_smoothing_curv_ref_coef_reinforce=0.5",
       "[warning: quad_meshing_smoothing_curv_ref_coef_reinforce=0.5: out of range (accepted: 1 or more)\n" +
           inhibited},
      {"max_angle_for_quad=180.5", "[warning: max_angle_for_quad=180.5: out of range (accepted: at most 180)\n" + inhibited},
      {"meshing_mode=ZOL", "[warning: meshing_mode=ZOL: unknown name (accepted: zol, tech)\n" + inhibited},
      {"peak_angle=abc", "[warning: peak_angle=abc: not a number\n" + syntax},
      {"peak_angle=1e400", "[warning: peak_angle=1e400: not a finite number\n" + syntax},
      {"logfile_shrink_proc=1.5", "[warning: logfile_shrink_proc=1.5: not an integer\n" + syntax},
      // A whole number beyond the int is refused with the key's own range.
      {"logfile_shrink_proc=99999999999",
       "[warning: logfile_shrink_proc=99999999999: out of range (accepted: 1 to 99)\n" + syntax},
      {"num_faces_max_sys=18446744073709551616",
       "[warning: num_faces_max_sys=18446744073709551616: out of range (accepted: 1 to 1000000000)\n" + syntax},
      {"message_level=-4294967297",
       "[warning: message_level=-4294967297: out of range (accepted: 0 to 2)\n" + syntax},
      {"chords_per_circle=4294967297",
       "[warning: chords_per_circle=4294967297: out of range (accepted: -2147483648 to 2147483647)\n" + syntax},
      {"set preset other",
       "[warning: preset other: unknown name (accepted: meshing_zol, meshing_tech)\n"
       "[command execution failed:  incorrect command arguments\n"},
      {"no_such_key=1", "[warning: no_such_key: unknown configuration key\n" + syntax},
  };
  // The streamed line names the failing row when one case's echo differs.
  for (const Case& c : cases) EXPECT_EQ(run(c.line).echo, c.echo) << c.line;

  // The bound of ridge_angle_for_quad is the ridge_angle in force.
  ASSERT_EQ(run("set preset meshing_tech").status, CS_DONE);
  // After the meshing_tech preset sets ridge_angle to 36, the value 40 is above that bound.
  // Resetting ridge_angle_for_quad to its default of 50.0 is refused the same way, so a default is
  // checked against the bound too.
  EXPECT_EQ(run("ridge_angle_for_quad=40").echo,
            "[warning: ridge_angle_for_quad=40: out of range (accepted: at most ridge_angle=36.0)\n" + inhibited);
  EXPECT_EQ(run("set ridge_angle_for_quad default").echo,
            "[warning: ridge_angle_for_quad=50.0: out of range (accepted: at most ridge_angle=36.0)\n" + inhibited);
}

// A bare key echoes the current value, while "default <key>" echoes the default without changing
// anything. Check mode prints nothing and "set <key> default" resets only when executed (2 stays,
// then becomes 0).
TEST_F(ConfigCommandTest, QueryDefaultAndResetOfOneKey) {
  ASSERT_EQ(run("message_level=2").status, CS_DONE);
  EXPECT_EQ(run("message_level").echo, "[ message_level=2\n");
  EXPECT_EQ(run("default message_level").echo, "[ default message_level=0\n");
  EXPECT_EQ(run("default message_level", 0).echo, "");

  EXPECT_EQ(run("set message_level default", 0).status, CS_DONE);
  EXPECT_EQ(config().getInt("message_level", 1), 2);
  EXPECT_EQ(run("set message_level default").status, CS_DONE);
  EXPECT_EQ(config().getInt("message_level", 1), 0);
}

// "set default" restores num_faces_max_sys from 5 to 10000000 only when executed. The meshing_tech
// preset moves ridge_angle from 181 to 36 and sets ridge_angle_for_quad to 50. An unknown preset
// gives CS_ARGUMENTS in both modes.
TEST_F(ConfigCommandTest, DefaultsAndPresets) {
  ASSERT_EQ(run("num_faces_max_sys=5").status, CS_DONE);
  EXPECT_EQ(run("set default", 0).status, CS_DONE);
  EXPECT_EQ(config().getInt("num_faces_max_sys", 1), 5);
  EXPECT_EQ(run("set default").status, CS_DONE);
  EXPECT_EQ(config().getInt("num_faces_max_sys", 1), 10000000);

  EXPECT_EQ(run("set preset meshing_tech", 0).status, CS_DONE);
  EXPECT_EQ(config().getDouble("ridge_angle", 1), 181);
  EXPECT_EQ(run("set preset meshing_tech").status, CS_DONE);
  EXPECT_EQ(config().getDouble("ridge_angle", 1), 36);
  EXPECT_EQ(config().getDouble("ridge_angle_for_quad", 1), 50);
  EXPECT_EQ(run("set preset other").status, CS_ARGUMENTS);
  EXPECT_EQ(run("set preset other", 0).status, CS_ARGUMENTS);
}

}  // namespace

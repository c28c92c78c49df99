#include "services/cmd_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_fixture.h"

namespace {

// ---- configuration lines ----

using ConfigCommandTest = CommandFixture;

TEST_F(ConfigCommandTest, SettersAnswerWithTheirRangeInExecuteModeOnly) {
  EXPECT_EQ(run("logfile_shrink_proc=150").status, CS_VETO);
  EXPECT_EQ(config().getInt("logfile_shrink_proc", 1), 10);
  EXPECT_EQ(run("logfile_shrink_proc=150", 0).status, CS_DONE);
  EXPECT_EQ(config().getInt("logfile_shrink_proc", 1), 10);
  EXPECT_EQ(run("logfile_shrink_proc=50").status, CS_DONE);
  EXPECT_EQ(config().getInt("logfile_shrink_proc", 1), 50);

  EXPECT_EQ(run("aspect_ratio=2.5").status, CS_DONE);
  EXPECT_EQ(config().aspectRatio, 2.5);
  EXPECT_EQ(run("max_angle_for_quad=180.5").status, CS_VETO);
  EXPECT_EQ(run("meshing_mode=ZOL").status, CS_VETO);

  EXPECT_EQ(run("file_out=result.stl", 0).status, CS_DONE);
  EXPECT_EQ(config().getString("file_out", 1), "");
  EXPECT_EQ(run("file_out=result.stl").status, CS_DONE);
  EXPECT_EQ(config().getString("file_out", 1), "result.stl");
}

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

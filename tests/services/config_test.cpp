/*
 * Tests Config, a keyed store of int, double and string settings held in two layers, where the
 * first argument 0 addresses the defaults and 1 the current values. A table of every key drives
 * checks of type, shown text, accepted and refused values and reset. The other tests cover the -1
 * answer for a wrong type or missing key, internal errors that log a tagged line and throw an int,
 * the cached fields that mirror current-layer values, the two meshing presets, setDefaults,
 * logfile path handling, valueText and the static built-in lookups. Setters answer 1 when stored
 * and 0 when refused; their last argument creates the key.
 */
#include "services/config.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "services/sys.h"
#include "support/scoped_log.h"

namespace {

// Used as a refused value for max_angle_for_quad, so a range check must not let NaN through by
// failing every comparison.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Finite but near the top of the double range, so it probes keys with an open bound on one side.
constexpr double BIG = 1e300;
// Multiplier that turns a degree count into the radians std::cos expects, as in cos(172 * DEG) for
// the default maxAngleForQuad.
const double DEG = 0.017453292519943295;

// Every key: its type, its value after construction (both layers, as shown
// by valueText), values a command may set and values it must refuse.
struct KeyCase {
  const char* key;
  char type;  // 'i' int, 'd' double, 's' string
  // Expected valueText of both layers straight after construction; ints show bare digits, doubles
  // at least one decimal.
  const char* shown;
  // Passed through setInt or setDouble by the key's type; for int keys each value goes through
  // int(v), so only whole numbers belong here.
  std::vector<double> accepted, refused;
  // Passed through setString; refusedText for meshing_mode shows the match is exact, with case and
  // trailing blanks counted.
  std::vector<std::string> acceptedText, refusedText;
};

// Ranges shared by many keys; COUNT_BAD holds INT_MAX to show the upper limit of 1000000000 is
// enforced below the int limit.
const std::vector<double> BOOL_OK = {0, 1}, BOOL_BAD = {-1, 2};
const std::vector<double> ANY_DOUBLE = {-BIG, 0, BIG};
const std::vector<double> COUNT_OK = {1, 1000000000}, COUNT_BAD = {0, 1000000001, INT_MAX};

// One row per key. angle_shredding rows show a bound that is inclusive, with 11 accepted and
// 11.000001 refused, and chords_per_circle accepts every int.
const KeyCase KEY_CASES[] = {
    {"dump_log", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"dump_trace", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"logfile", 's', "zentrav_error_log.txt", {}, {}, {}, {}},  // paths: see LogFile tests
    {"logfile_default_size_max", 'i', "3000", {0, INT_MAX}, {-1, INT_MIN}, {}, {}},
    {"logfile_user_size_max", 'i', "0", {0, INT_MAX}, {-1}, {}, {}},
    {"logfile_shrink_proc", 'i', "10", {1, 99}, {0, 100}, {}, {}},
    {"io_mesh_dimension", 'i', "2", {2, 3}, {1, 4}, {}, {}},
    {"io_mesh_forced", 'i', "1", {0, 2}, {-1, 3}, {}, {}},
    {"io_mesh_write_dbl", 'i', "8", {4, 8}, {3, 5, 6, 7, 9}, {}, {}},
    {"peak_angle", 'd', "135.0", ANY_DOUBLE, {}, {}, {}},
    {"corner_angle_user_feature_line", 'd', "20.0", ANY_DOUBLE, {}, {}, {}},
    {"angle_shredding_edge_divide", 'd', "0.01", {-BIG, 11}, {11.000001, BIG}, {}, {}},
    {"angle_shredding_edge_remove", 'd', "0.01", {-BIG, 11}, {11.000001, BIG}, {}, {}},
    {"chords_per_circle", 'i', "8", {INT_MIN, 0, INT_MAX}, {}, {}, {}},
    {"aspect_ratio", 'd', "3.0", ANY_DOUBLE, {}, {}, {}},
    {"h_ratio_curvature_min", 'd', "0.01", ANY_DOUBLE, {}, {}, {}},
    {"skip_short_concave_ridge_edges_num", 'i', "3", {0, INT_MAX}, {-1}, {}, {}},
    {"skip_near_ridge_edges", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"near_ridge_edges_distance_with_traverse", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"num_faces_ave_sys", 'i', "10000", COUNT_OK, COUNT_BAD, {}, {}},
    {"num_faces_max_sys", 'i', "10000000", COUNT_OK, COUNT_BAD, {}, {}},
    {"num_faces_min_sys", 'i', "2", COUNT_OK, COUNT_BAD, {}, {}},
    {"num_cells_max_sys", 'i', "1000000000", COUNT_OK, COUNT_BAD, {}, {}},
    {"num_cells_min_sys", 'i', "1", COUNT_OK, COUNT_BAD, {}, {}},
    {"remove_internal_slivers", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"faces_conformity", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"smooth_in_meshing", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"quad_meshing_smoothing_curv_ref_coef_reinforce", 'd', "2.0", {1, BIG}, {0.999999, -1}, {}, {}},
    {"quad_meshing_smoothing_curv_ref_coef_plain", 'd', "4.0", ANY_DOUBLE, {}, {}, {}},
    {"output_tet_quality_measure_aspect_gamma", 'i', "0", {0, 2}, {-1, 3}, {}, {}},
    {"output_tet_quality_measure_shape", 'i', "2", {0, 2}, {-1, 3}, {}, {}},
    {"output_tet_quality_measure_dihedral_angle", 'i', "2", {0, 2}, {-1, 3}, {}, {}},
    {"output_hex_quality_measure_shape", 'i', "3", {0, 3}, {-1, 4}, {}, {}},
    {"echo_cmd_failed_cons", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"echo_cmd_failed_log", 'i', "1", BOOL_OK, BOOL_BAD, {}, {}},
    {"echo_exec_cons", 'i', "2", {0, 2}, {-1, 3}, {}, {}},
    {"echo_exec_log", 'i', "2", {0, 2}, {-1, 3}, {}, {}},
    {"message_level", 'i', "0", {0, 2}, {-1, 3}, {}, {}},
    {"fs_dir_lock", 'i', "0", BOOL_OK, BOOL_BAD, {}, {}},
    {"file_in", 's', "", {}, {}, {"", "a b.mesh", "ZOL"}, {}},
    {"file_out", 's', "", {}, {}, {"", "a b.mesh"}, {}},
    // Set by the presets; shown here under meshing_zol.
    {"max_angle_for_quad", 'd', "172.0", {180, -400}, {180.5, BIG, NaN}, {}, {}},
    {"ridge_angle_for_quad", 'd', "50.0", {181, -10}, {181.5, BIG}, {}, {}},
    {"angle_min_in_tri_for_point_insertion", 'd', "10.0", ANY_DOUBLE, {}, {}, {}},
    {"ridge_angle", 'd', "181.0", ANY_DOUBLE, {}, {}, {}},
    {"h_ratio_default", 'd', "-1.0", {1, -BIG}, {1.0000001, BIG}, {}, {}},
    {"meshing_mode", 's', "zol", {}, {}, {"tech", "zol"}, {"ZOL", "", "tech "}},
};

// Picks the setter by the row's type and returns its answer; int(v) is exact for INT_MIN and
// INT_MAX, both of which a double holds exactly.
int set(Config& c, const KeyCase& k, double v) {
  return k.type == 'i' ? c.setInt(1, k.key, int(v), false) : c.setDouble(1, k.key, v, false);
}

// Reads the current layer, so accepted values are checked where they were written.
double get(const Config& c, const KeyCase& k) {
  return k.type == 'i' ? c.getInt(k.key, 1) : c.getDouble(k.key, 1);
}

TEST(ConfigKeys, EveryKeyWithDefaultAndRange) {
  for (const KeyCase& k : KEY_CASES) {
    SCOPED_TRACE(k.key);
    Config c;
    EXPECT_EQ(c.isInt(k.key), k.type == 'i');
    EXPECT_EQ(c.isDouble(k.key), k.type == 'd');
    EXPECT_EQ(c.isString(k.key), k.type == 's');
    EXPECT_TRUE(c.exists(k.key));
    EXPECT_EQ(c.valueText(k.key, 0), k.shown);
    EXPECT_EQ(c.valueText(k.key, 1), k.shown);
    EXPECT_TRUE(c.isDefault(k.key));
    // Accepted values are set one after another without a reset between, and each must read back
    // unchanged.
    for (double v : k.accepted) {
      EXPECT_EQ(set(c, k, v), 1) << v;
      EXPECT_EQ(get(c, k), v);
    }
    for (const std::string& t : k.acceptedText) {
      EXPECT_EQ(c.setString(1, k.key, t, false), 1) << t;
      EXPECT_EQ(c.getString(k.key, 1), t);
    }
    // The key must be back at its default before the refusal loop, because each refusal is checked
    // against the constructed text in shown.
    if (!k.accepted.empty() || !k.acceptedText.empty()) {
      ASSERT_TRUE(c.resetToDefault(k.key));
    }
    // A refused value must leave the stored value untouched, not clamp it.
    for (double v : k.refused) {
      EXPECT_EQ(set(c, k, v), 0) << v;
      EXPECT_EQ(c.valueText(k.key, 1), k.shown);
    }
    for (const std::string& t : k.refusedText) {
      EXPECT_EQ(c.setString(1, k.key, t, false), 0) << t;
      EXPECT_EQ(c.valueText(k.key, 1), k.shown);
    }
    // Refusals must not mark the key as changed.
    EXPECT_TRUE(c.isDefault(k.key));
  }
}

// The -1 answers are quiet: the ScopedLog must capture nothing for a wrong type or a missing key.
TEST(ConfigSetters, AnswerForWrongTypeOrMissingKey) {
  ScopedLog log;
  Config c;
  EXPECT_EQ(c.setInt(1, "peak_angle", 1, false), -1);
  EXPECT_EQ(c.setDouble(1, "dump_log", 1, false), -1);
  EXPECT_EQ(c.setString(1, "dump_log", "1", false), -1);
  EXPECT_EQ(c.setInt(1, "no_such_key", 1, false), -1);
  EXPECT_FALSE(c.exists("no_such_key"));
  EXPECT_FALSE(c.isDefault("no_such_key"));
  EXPECT_FALSE(c.resetToDefault("no_such_key"));
  EXPECT_EQ(c.valueText("no_such_key", 1), "");
  EXPECT_TRUE(log.captured().empty());
}

// Each case must log exactly this form of line, with its own tag, and throw an int; the tags are
// compared as opaque text.
TEST(ConfigSetters, InternalErrorsAreTaggedAndThrown) {
  struct Case {
    const char* name;
    std::function<void(Config&)> call;
    const char* tag;
  };
  const Case cases[] = {
      {"getInt of a double key", [](Config& c) { c.getInt("peak_angle", 1); }, "fc_cfg.425315113723"},
      {"getDouble of a missing key", [](Config& c) { c.getDouble("no_such_key", 0); }, "fc_cfg.42512315113723"},
      {"getString of an int key", [](Config& c) { c.getString("dump_log", 1); }, "fc_cfg.425313353723"},
      {"created key without a rule",
       [](Config& c) {
         // The created key has no range rule, so only the second, non-creating set reaches the
         // error.
         c.setInt(1, "made_up", 1, true);
         c.setInt(1, "made_up", 2, false);
       },
       "fc_cfg.42341093523"},
      {"impossible meshing_mode at creation", [](Config& c) { c.setString(1, "meshing_mode", "ZOL", true); },
       "fc_cfg.423411093523"},
  };
  // A fresh log and Config per case keep back() on that case's own line.
  for (const Case& k : cases) {
    ScopedLog log;
    Config c;
    EXPECT_THROW(k.call(c), int) << k.name;
    ASSERT_FALSE(log.captured().empty()) << k.name;
    EXPECT_EQ(log.captured().back(), std::string("[RUNTIME PROGRAM ERROR: error ") + k.tag + " code-blue") << k.name;
  }
  // In the defaults layer a created value is not checked.
  Config c;
  // The same text that throws in layer 1 at creation is stored in layer 0.
  EXPECT_EQ(c.setString(0, "meshing_mode", "other", true), 1);
}

// Cached fields hold the constructed current values; meshingMode is 0 while meshing_mode is "zol".
TEST(ConfigCache, FieldsAfterConstruction) {
  Config c;
  EXPECT_EQ(c.ridgeAngle, 181);
  EXPECT_EQ(c.peakAngle, 135);
  EXPECT_EQ(c.cornerAngleUserFeatureLine, 20);
  EXPECT_EQ(c.maxAngleForQuad, 172);
  EXPECT_DOUBLE_EQ(c.cosMaxAngleForQuad, std::cos(172 * DEG));
  EXPECT_EQ(c.ridgeAngleForQuad, 50);
  EXPECT_DOUBLE_EQ(c.cosRidgeAngleForQuad, std::cos(50 * DEG));
  EXPECT_EQ(c.angleShreddingEdgeDivide, 0.01);
  EXPECT_EQ(c.angleShreddingEdgeRemove, 0.01);
  EXPECT_EQ(c.chordsPerCircle, 8);
  EXPECT_EQ(c.aspectRatio, 3);
  EXPECT_EQ(c.hRatioCurvatureMin, 0.01);
  EXPECT_EQ(c.quadSmoothingCoefReinforce, 2);
  EXPECT_EQ(c.quadSmoothingCoefPlain, 4);
  EXPECT_EQ(c.meshingMode, 0);
}

TEST(ConfigCache, FieldFollowsEverySetInCurrentLayerOnly) {
  struct Case {
    const char* key;
    double value;
    std::function<double(const Config&)> field;
  };
  const Case cases[] = {
      {"ridge_angle", 90, [](const Config& c) { return c.ridgeAngle; }},
      {"peak_angle", 100, [](const Config& c) { return c.peakAngle; }},
      {"corner_angle_user_feature_line", 30, [](const Config& c) { return c.cornerAngleUserFeatureLine; }},
      {"max_angle_for_quad", 150, [](const Config& c) { return c.maxAngleForQuad; }},
      {"ridge_angle_for_quad", 45, [](const Config& c) { return c.ridgeAngleForQuad; }},
      {"angle_shredding_edge_divide", 2, [](const Config& c) { return c.angleShreddingEdgeDivide; }},
      {"angle_shredding_edge_remove", 3, [](const Config& c) { return c.angleShreddingEdgeRemove; }},
      {"chords_per_circle", 12, [](const Config& c) { return double(c.chordsPerCircle); }},
      {"aspect_ratio", 5, [](const Config& c) { return c.aspectRatio; }},
      {"h_ratio_curvature_min", 0.2, [](const Config& c) { return c.hRatioCurvatureMin; }},
      {"quad_meshing_smoothing_curv_ref_coef_reinforce", 3, [](const Config& c) { return c.quadSmoothingCoefReinforce; }},
      {"quad_meshing_smoothing_curv_ref_coef_plain", 6, [](const Config& c) { return c.quadSmoothingCoefPlain; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    Config c;
    // The field's value before any set, taken from a fresh Config, is the default it must return
    // to.
    const double before = k.field(c);
    const bool isInt = c.isInt(k.key);
    // The key's own type chooses the setter, since chords_per_circle is an int key and the rest
    // are doubles.
    ASSERT_EQ(isInt ? c.setInt(1, k.key, int(k.value), false) : c.setDouble(1, k.key, k.value, false), 1);
    EXPECT_EQ(k.field(c), k.value);
    // Resetting to default must also refresh the cached field.
    ASSERT_TRUE(c.resetToDefault(k.key));
    EXPECT_EQ(k.field(c), before);
    // The defaults layer has no cached fields.
    ASSERT_EQ(isInt ? c.setInt(0, k.key, int(k.value), false) : c.setDouble(0, k.key, k.value, false), 1);
    EXPECT_EQ(k.field(c), before);
  }
  // meshing_mode text maps to meshingMode: "tech" gives 1 and "zol" gives 0.
  Config c;
  ASSERT_EQ(c.setString(1, "meshing_mode", "tech", false), 1);
  EXPECT_EQ(c.meshingMode, 1);
  ASSERT_EQ(c.setString(1, "meshing_mode", "zol", false), 1);
  EXPECT_EQ(c.meshingMode, 0);
}

TEST(ConfigCache, CosinesOfTheQuadAngles) {
  Config c;
  ASSERT_EQ(c.setDouble(1, "max_angle_for_quad", 180, false), 1);
  // 180 degrees is the largest settable angle and its cosine is exactly -1.
  EXPECT_DOUBLE_EQ(c.cosMaxAngleForQuad, -1);
  // 180.5 is refused, and the field stays at the 180 already stored.
  ASSERT_EQ(c.setDouble(1, "max_angle_for_quad", 180.5, false), 0);
  EXPECT_EQ(c.maxAngleForQuad, 180);
  // Only creation stores more than 180; the cosine then lets every angle pass.
  ASSERT_EQ(c.setDouble(1, "max_angle_for_quad", 200, true), 1);
  // Exact comparison holds because -2.1 is stored as a constant, not computed by std::cos.
  EXPECT_EQ(c.cosMaxAngleForQuad, -2.1);

  // Under meshing_zol ridge_angle is 181, so 181 may be set.
  ASSERT_EQ(c.setDouble(1, "ridge_angle_for_quad", 181, false), 1);
  // 181 is allowed here because ridge_angle_for_quad may reach the current ridge_angle, and it
  // takes the same -2.1 cosine.
  EXPECT_EQ(c.cosRidgeAngleForQuad, -2.1);
  ASSERT_EQ(c.setDouble(1, "ridge_angle_for_quad", 120, false), 1);
  EXPECT_DOUBLE_EQ(c.cosRidgeAngleForQuad, std::cos(120 * DEG));
  // For this key creation with 200 gives the plain cosine of 200 degrees, unlike
  // max_angle_for_quad above.
  ASSERT_EQ(c.setDouble(1, "ridge_angle_for_quad", 200, true), 1);
  EXPECT_DOUBLE_EQ(c.cosRidgeAngleForQuad, std::cos(200 * DEG));
}

// With the first argument false applyPreset only checks the name and changes nothing.
TEST(ConfigPresets, NamesAndCheckOnly) {
  Config c;
  EXPECT_TRUE(c.applyPreset(false, 1, "meshing_tech", false));
  EXPECT_TRUE(c.applyPreset(false, 1, "meshing_zol", false));
  EXPECT_EQ(c.getDouble("ridge_angle", 1), 181);  // checking changes nothing
  // An unknown name fails even when asked to apply.
  EXPECT_FALSE(c.applyPreset(true, 1, "meshing_other", false));
  // Preset names are matched case-sensitively.
  EXPECT_FALSE(c.applyPreset(false, 1, "MESHING_ZOL", false));
}

TEST(ConfigPresets, TechLeavesRidgeAngleForQuadAlone) {
  Config c;
  // meshing_tech changes max_angle_for_quad, angle_min_in_tri_for_point_insertion, ridge_angle,
  // h_ratio_default and meshing_mode, along with the cached ridgeAngle, cosMaxAngleForQuad and
  // meshingMode.
  ASSERT_TRUE(c.applyPreset(true, 1, "meshing_tech", false));
  EXPECT_EQ(c.getDouble("max_angle_for_quad", 1), 160);
  EXPECT_DOUBLE_EQ(c.cosMaxAngleForQuad, std::cos(160 * DEG));
  EXPECT_EQ(c.getDouble("ridge_angle_for_quad", 1), 50);
  EXPECT_EQ(c.getDouble("angle_min_in_tri_for_point_insertion", 1), 25);
  EXPECT_EQ(c.getDouble("ridge_angle", 1), 36);
  EXPECT_EQ(c.ridgeAngle, 36);
  EXPECT_EQ(c.valueText("h_ratio_default", 1), "0.45");
  EXPECT_EQ(c.getString("meshing_mode", 1), "tech");
  EXPECT_EQ(c.meshingMode, 1);
  EXPECT_FALSE(c.isDefault("ridge_angle"));
  // ridge_angle_for_quad keeps its default 50 even though it now exceeds the new ridge_angle of
  // 36.
  EXPECT_TRUE(c.isDefault("ridge_angle_for_quad"));
  // Now ridge_angle_for_quad may not exceed 36.
  EXPECT_EQ(c.setDouble(1, "ridge_angle_for_quad", 40, false), 0);
  EXPECT_EQ(c.setDouble(1, "ridge_angle_for_quad", 36, false), 1);
}

TEST(ConfigPresets, ZolAfterTechRefusesRidgeAngleForQuadBeforeRaisingRidgeAngle) {
  Config c;
  ASSERT_TRUE(c.applyPreset(true, 1, "meshing_tech", false));
  // 30 fits under the tech ridge_angle of 36.
  ASSERT_EQ(c.setDouble(1, "ridge_angle_for_quad", 30, false), 1);
  ASSERT_TRUE(c.applyPreset(true, 1, "meshing_zol", false));
  // 50 was tested against the ridge_angle 36 still in force and refused.
  EXPECT_EQ(c.getDouble("ridge_angle_for_quad", 1), 30);
  EXPECT_EQ(c.ridgeAngleForQuad, 30);
  // The rest of the zol preset still went through, even though its ridge_angle_for_quad value was
  // refused.
  EXPECT_EQ(c.getDouble("ridge_angle", 1), 181);
  EXPECT_EQ(c.getDouble("max_angle_for_quad", 1), 172);
  EXPECT_EQ(c.meshingMode, 0);
  // Applied again, with ridge_angle now 181, it goes through.
  ASSERT_TRUE(c.applyPreset(true, 1, "meshing_zol", false));
  EXPECT_EQ(c.getDouble("ridge_angle_for_quad", 1), 50);
}

// setDefaults must reset the keys changed directly while keeping what the tech preset set.
TEST(ConfigDefaults, SetDefaultRestoresTableKeysAndKeepsPresetKeys) {
  ScopedLog log;
  SysEnv& env = fc_sys::sysEnv();
  const std::string savedFolder = env.folder;
  // Points the library folder at the log's folder so the completed log path can be predicted; the
  // saved folder is restored at the end.
  env.folder = log.folder();
  Config c;
  ASSERT_EQ(c.setInt(1, "num_faces_max_sys", 5, false), 1);
  ASSERT_EQ(c.setDouble(1, "peak_angle", 99, false), 1);
  ASSERT_TRUE(c.applyPreset(true, 1, "meshing_tech", false));
  c.setDefaults(1, false);
  EXPECT_EQ(c.getInt("num_faces_max_sys", 1), 10000000);
  EXPECT_EQ(c.peakAngle, 135);
  EXPECT_EQ(c.getDouble("ridge_angle", 1), 36);
  EXPECT_EQ(c.getString("meshing_mode", 1), "tech");
  // The relative built-in log name is completed in the library's folder.
  EXPECT_EQ(c.getString("logfile", 1), log.folder() + "/zentrav_error_log.txt");
  // Only the current layer gets the completed path; the defaults layer keeps the relative name, so
  // isDefault is false.
  EXPECT_EQ(c.getString("logfile", 0), "zentrav_error_log.txt");
  EXPECT_FALSE(c.isDefault("logfile"));
  env.folder = savedFolder;
}

TEST(ConfigLogFile, CommandPathsAreCheckedAndStoredAbsolute) {
  ScopedLog log;
  SysEnv& env = fc_sys::sysEnv();
  const std::string savedFolder = env.folder;
  env.folder = log.folder();
  Config c;
  // Absolute paths are normalised: "/.//mine.txt" is stored as "/mine.txt".
  EXPECT_EQ(c.setString(1, "logfile", log.folder() + "/.//mine.txt", false), 1);
  EXPECT_EQ(c.getString("logfile", 1), log.folder() + "/mine.txt");
  // A relative path is completed in the library folder, and its missing directory is not created.
  EXPECT_EQ(c.setString(1, "logfile", "new_folder/relative.txt", false), 1);
  EXPECT_EQ(c.getString("logfile", 1), log.folder() + "/new_folder/relative.txt");
  EXPECT_FALSE(std::filesystem::exists(log.folder() + "/new_folder"));

  log.clear();
  // Two missing directory levels make the path unusable: the set is refused, the old value kept
  // and one warning logged.
  const std::string bad = log.folder() + "/missing/twice/mine.txt";
  EXPECT_EQ(c.setString(1, "logfile", bad, false), 0);
  EXPECT_EQ(c.getString("logfile", 1), log.folder() + "/new_folder/relative.txt");
  EXPECT_EQ(log.captured(), std::vector<std::string>{"[warning: file " + bad + " can't be found or opened for writing"});
  // Creation stores the text as it is.
  EXPECT_EQ(c.setString(1, "logfile", "as is", true), 1);
  EXPECT_EQ(c.getString("logfile", 1), "as is");
  env.folder = savedFolder;
}

TEST(ConfigValueText, ShowsIntsDoublesAndStrings) {
  Config c;
  EXPECT_EQ(c.valueText("chords_per_circle", 1), "8");
  // Whole doubles keep one decimal, as "181.0", while ints stay bare.
  EXPECT_EQ(c.valueText("ridge_angle", 1), "181.0");
  EXPECT_EQ(c.valueText("h_ratio_default", 1), "-1.0");
  ASSERT_EQ(c.setDouble(1, "peak_angle", 0.1, false), 1);
  // A non-whole double is shown in short form, as "0.1", and the defaults layer keeps its own
  // text.
  EXPECT_EQ(c.valueText("peak_angle", 1), "0.1");
  EXPECT_EQ(c.valueText("peak_angle", 0), "135.0");
  EXPECT_EQ(c.valueText("meshing_mode", 1), "zol");
}

// Static lookups read the built-in table without a Config instance.
TEST(ConfigBuiltIn, DefaultsWithoutAConfiguration) {
  EXPECT_EQ(Config::builtInInt("dump_log"), 1);
  EXPECT_EQ(Config::builtInInt("echo_exec_cons"), 2);
  EXPECT_EQ(Config::builtInInt("logfile_default_size_max"), 3000);
  EXPECT_EQ(Config::builtInString("logfile"), "zentrav_error_log.txt");
  // max_angle_for_quad is one of the preset keys, and asking for it here throws an int.
  EXPECT_THROW(Config::builtInInt("max_angle_for_quad"), int);
}

}  // namespace

/*
 * Keeps the configuration as typed maps in two layers, indexed 0 and 1, all driven by the
 * KEY_RULES table. The table supplies the defaults and the checks a setter applies, the text
 * refusalText shows, and the member pointer that mirrors a layer-1 value into a plain field. The
 * constructor must build the maps before anything else, because a setter without create returns -1
 * for a key not yet in its layer's map. Most public methods catch any exception and rethrow it
 * tagged through fc_out_log, so a failure deep inside a setter still names the method it came
 * from.
 */
#include "services/config.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "services/argument.h"
#include "services/daf.h"
#include "services/out_log.h"

namespace {

// Selects which of the three map arrays a key lives in; findRule also matches on it, so a name is
// looked up per type.
enum class KeyType { Int, Double, String };

// What a value set by command (without creation) must satisfy.
enum class Check {
  Range,              // low <= value <= high
  FourOrEight,        // io_mesh_write_dbl: bytes per written double
  MaxAngleForQuad,    // 180 or less, a number
  RidgeAngleForQuad,  // at most the current ridge_angle
  LogFile,            // a writable path, stored as its absolute form
  MeshingMode,        // "zol" or "tech", exactly
  // No test: setString stores the value exactly as given.
  AnyText,
};

// Used as a Range bound that never refuses, such as the low end of most angles, so the comparison
// against it is always false.
constexpr double NO_LIMIT = std::numeric_limits<double>::infinity();
// Int ranges are held as doubles so setInt can compare against the same low/high fields; every int
// converts exactly.
constexpr double INT_LOW = INT_MIN;
constexpr double INT_HIGH = INT_MAX;
// Pi divided by 180, turning the degrees a key stores into the radians std::cos expects.
constexpr double DEG_TO_RAD = 0.017453292519943295;
// Below every cosine: an angle above 180 degrees lets every angle pass.
constexpr double COS_BEYOND_180 = -2.1;

// One row of KEY_RULES. The low and high fields matter only for Check::Range. At most one of the
// two member pointers is set, naming the cached field that layer-1 stores keep equal to the value.
struct KeyRule {
  const char* key;
  KeyType type;
  Check check;
  double low, high;          // Check::Range, ints included
  double defaultNumber;      // int and double keys of the defaults table
  const char* defaultText;   // string keys of the defaults table
  bool inDefaults;           // false: set by the presets only
  double Config::*cachedDouble;
  int Config::*cachedInt;
};

// Int rows are always in the defaults table; the cache pointer fills the last field, cachedInt,
// while cachedDouble stays null.
constexpr KeyRule intKey(const char* key, int def, double low, double high, int Config::*cached = nullptr,
                         Check check = Check::Range) {
  return {key, KeyType::Int, check, low, high, double(def), nullptr, true, nullptr, cached};
}
// Preset rows pass inDefaults false, so setDefaults and defaultsEntry skip them.
constexpr KeyRule doubleKey(const char* key, double def, double low, double high,
                            double Config::*cached = nullptr, bool inDefaults = true,
                            Check check = Check::Range) {
  return {key, KeyType::Double, check, low, high, def, nullptr, inDefaults, cached, nullptr};
}
// Low, high and the numeric default are unused for strings. The preset row meshing_mode passes a
// null default, which is never read because defaultsEntry rejects preset rows.
constexpr KeyRule stringKey(const char* key, const char* def, Check check, bool inDefaults = true) {
  return {key, KeyType::String, check, 0, 0, 0, def, inDefaults, nullptr, nullptr};
}

// Every key. Those of the defaults table come first, in the order in which
// setDefaults stores them; the preset keys follow.
constexpr KeyRule KEY_RULES[] = {
    intKey("dump_log", 1, 0, 1),
    intKey("dump_trace", 1, 0, 1),
    stringKey("logfile", CONFIG_ERROR_LOG_NAME, Check::LogFile),
    intKey("logfile_default_size_max", 3000, 0, INT_HIGH),
    intKey("logfile_user_size_max", 0, 0, INT_HIGH),
    intKey("logfile_shrink_proc", 10, 1, 99),
    intKey("io_mesh_dimension", 2, 2, 3),
    intKey("io_mesh_forced", 1, 0, 2),
    intKey("io_mesh_write_dbl", 8, 4, 8, nullptr, Check::FourOrEight),
    doubleKey("peak_angle", 135, -NO_LIMIT, NO_LIMIT, &Config::peakAngle),
    doubleKey("corner_angle_user_feature_line", 20, -NO_LIMIT, NO_LIMIT, &Config::cornerAngleUserFeatureLine),
    doubleKey("angle_shredding_edge_divide", 0.01, -NO_LIMIT, 11, &Config::angleShreddingEdgeDivide),
    doubleKey("angle_shredding_edge_remove", 0.01, -NO_LIMIT, 11, &Config::angleShreddingEdgeRemove),
    intKey("chords_per_circle", 8, INT_LOW, INT_HIGH, &Config::chordsPerCircle),
    doubleKey("aspect_ratio", 3, -NO_LIMIT, NO_LIMIT, &Config::aspectRatio),
    doubleKey("h_ratio_curvature_min", 0.01, -NO_LIMIT, NO_LIMIT, &Config::hRatioCurvatureMin),
    intKey("skip_short_concave_ridge_edges_num", 3, 0, INT_HIGH),
    intKey("skip_near_ridge_edges", 1, 0, 1),
    intKey("near_ridge_edges_distance_with_traverse", 1, 0, 1),
    intKey("num_faces_ave_sys", 10000, 1, 1000000000),
    intKey("num_faces_max_sys", 10000000, 1, 1000000000),
    intKey("num_faces_min_sys", 2, 1, 1000000000),
    intKey("num_cells_max_sys", 1000000000, 1, 1000000000),
    intKey("num_cells_min_sys", 1, 1, 1000000000),
    intKey("remove_internal_slivers", 1, 0, 1),
    intKey("faces_conformity", 1, 0, 1),
    intKey("smooth_in_meshing", 1, 0, 1),
    doubleKey("quad_meshing_smoothing_curv_ref_coef_reinforce", 2, 1, NO_LIMIT,
              &Config::quadSmoothingCoefReinforce),
    doubleKey("quad_meshing_smoothing_curv_ref_coef_plain", 4, -NO_LIMIT, NO_LIMIT, &Config::quadSmoothingCoefPlain),
    intKey("output_tet_quality_measure_aspect_gamma", 0, 0, 2),
    intKey("output_tet_quality_measure_shape", 2, 0, 2),
    intKey("output_tet_quality_measure_dihedral_angle", 2, 0, 2),
    intKey("output_hex_quality_measure_shape", 3, 0, 3),
    intKey("echo_cmd_failed_cons", 1, 0, 1),
    intKey("echo_cmd_failed_log", 1, 0, 1),
    intKey("echo_exec_cons", 2, 0, 2),
    intKey("echo_exec_log", 2, 0, 2),
    intKey("message_level", 0, 0, 2),
    intKey("fs_dir_lock", 0, 0, 1),
    stringKey("file_in", "", Check::AnyText),
    stringKey("file_out", "", Check::AnyText),
    // Preset keys.
    doubleKey("max_angle_for_quad", 0, -NO_LIMIT, 180, nullptr, false, Check::MaxAngleForQuad),
    doubleKey("ridge_angle_for_quad", 0, -NO_LIMIT, NO_LIMIT, nullptr, false, Check::RidgeAngleForQuad),
    doubleKey("angle_min_in_tri_for_point_insertion", 0, -NO_LIMIT, NO_LIMIT, nullptr, false),
    doubleKey("ridge_angle", 0, -NO_LIMIT, NO_LIMIT, &Config::ridgeAngle, false),
    doubleKey("h_ratio_default", 0, -NO_LIMIT, 1, nullptr, false),
    stringKey("meshing_mode", nullptr, Check::MeshingMode, false),
};

// Linear scan in table order; nullptr when no row has both this name and this type.
const KeyRule* findRule(const std::string& key, KeyType type) {
  for (const KeyRule& rule : KEY_RULES)
    if (rule.type == type && key == rule.key) return &rule;
  return nullptr;
}

// Preset keys have no built-in default, so they fail here just as unknown keys do.
const KeyRule& defaultsEntry(const std::string& key, KeyType type) {
  const KeyRule* rule = findRule(key, type);
  if (rule == nullptr || !rule->inDefaults) fc_out_log::fail();
  return *rule;
}

// Guards every index into the two-element map arrays.
int checkedLayer(int layer) {
  if (layer != 0 && layer != 1) fc_out_log::fail();
  return layer;
}

constexpr const char* MESHING_MODE_NAMES[] = {"zol", "tech"};

// Exact, case-sensitive comparison: "Zol" is refused.
bool isMeshingModeName(const std::string& value) {
  return value == MESHING_MODE_NAMES[0] || value == MESHING_MODE_NAMES[1];
}

}  // namespace

// Defaults come first so the preset stores find the angle keys' layers filled. Create is true
// throughout, so none of these values passes through a range test.
Config::Config() {
  setDefaults(0, true);
  setDefaults(1, true);
  applyPreset(true, 0, "meshing_zol", true);
  applyPreset(true, 1, "meshing_zol", true);
}

Config::~Config() = default;

// Walks the table in order. With create false, a key not yet in the layer returns -1 and a default
// outside its range returns 0, and both results are dropped.
void Config::setDefaults(int layer, bool create) {
  try {
    for (const KeyRule& rule : KEY_RULES) {
      if (!rule.inDefaults) continue;
      switch (rule.type) {
        case KeyType::Int: setInt(layer, rule.key, int(rule.defaultNumber), create); break;
        case KeyType::Double: setDouble(layer, rule.key, rule.defaultNumber, create); break;
        case KeyType::String: setString(layer, rule.key, rule.defaultText, create); break;
      }
    }
  } catch (...) {
    // The tag is fixed per function and identifies where the exception passed.
    fc_out_log::rethrowTagged("fc_cfg.4253153723");
  }
}

bool Config::applyPreset(bool apply, int layer, const std::string& name, bool create) {
  try {
    const bool zol = name == CONFIG_PRESET_NAMES[0];
    // Any name other than the two preset names returns false before anything is stored.
    if (!zol && name != CONFIG_PRESET_NAMES[1]) return false;
    // Lets a caller test a name without changing the configuration.
    if (!apply) return true;
    // The order is part of the preset: ridge_angle_for_quad is validated
    // against the ridge_angle still in force before ridge_angle changes.
    setDouble(layer, "max_angle_for_quad", zol ? 172 : 160, create);
    // Only zol stores ridge_angle_for_quad; under tech the value already in force stays.
    if (zol) setDouble(layer, "ridge_angle_for_quad", 50, create);
    setDouble(layer, "angle_min_in_tri_for_point_insertion", zol ? 10 : 25, create);
    setDouble(layer, "ridge_angle", zol ? 181 : 36, create);
    // The zol value -1 lies within the high bound of 1 checked by Range.
    setDouble(layer, "h_ratio_default", zol ? -1 : 0.45, create);
    setString(layer, "meshing_mode", zol ? "zol" : "tech", create);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.42525723");
  }
}

// Reading a missing key goes to fail(), unlike the setters, which return -1.
int Config::getInt(const std::string& key, int layer) const {
  try {
    const auto& map = ints_[checkedLayer(layer)];
    auto it = map.find(key);
    if (it == map.end()) fc_out_log::fail();
    return it->second;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.425315113723");
  }
}

std::string Config::getString(const std::string& key, int layer) const {
  try {
    const auto& map = strings_[checkedLayer(layer)];
    auto it = map.find(key);
    if (it == map.end()) fc_out_log::fail();
    return it->second;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.425313353723");
  }
}

double Config::getDouble(const std::string& key, int layer) const {
  try {
    const auto& map = doubles_[checkedLayer(layer)];
    auto it = map.find(key);
    if (it == map.end()) fc_out_log::fail();
    return it->second;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.42512315113723");
  }
}

// Only layer 1 is consulted, so the type reported for a key comes from the current values.
bool Config::isInt(const std::string& key) const {
  try {
    return ints_[1].count(key) != 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.4253151113723");
  }
}

bool Config::isString(const std::string& key) const {
  try {
    return strings_[1].count(key) != 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.4253133353723");
  }
}

bool Config::isDouble(const std::string& key) const {
  try {
    return doubles_[1].count(key) != 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.425123157113723");
  }
}

bool Config::exists(const std::string& key) const {
  try {
    return isInt(key) || isDouble(key) || isString(key);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.4253151113723");
  }
}

// Types are tried int, double, then string. The first map holding the key decides, and its two
// layers are compared with ==, so 0.1+0.2 differs from 0.3.
bool Config::isDefault(const std::string& key) const {
  try {
    if (isInt(key)) return getInt(key, 1) == getInt(key, 0);
    if (isDouble(key)) return getDouble(key, 1) == getDouble(key, 0);
    if (isString(key)) return getString(key, 1) == getString(key, 0);
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.42511315113723");
  }
}

// Uses create false, so the default must pass the current checks. A relative logfile default is
// stored in normalised form. A ridge_angle_for_quad default above the cached ridgeAngle returns
// false.
bool Config::resetToDefault(const std::string& key) {
  try {
    if (isInt(key)) return setInt(1, key, getInt(key, 0), false) == 1;
    if (isDouble(key)) return setDouble(1, key, getDouble(key, 0), false) == 1;
    if (isString(key)) return setString(1, key, getString(key, 0), false) == 1;
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.42511315113723");
  }
}

std::string Config::valueText(const std::string& key, int layer) const {
  try {
    if (isInt(key)) return fc_daf::formatInt(getInt(key, layer), 0, 0);
    if (isDouble(key)) return fc_daf::formatDouble(getDouble(key, layer), 0, 3, 0, -1);
    if (isString(key)) return getString(key, layer);
    return {};
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.4251315113723");
  }
}

// Finds the key's row trying int, double, then string, the same order the type tests use
// elsewhere.
std::string Config::refusalText(const std::string& key) const {
  try {
    const KeyRule* rule = nullptr;
    for (KeyType type : {KeyType::Int, KeyType::Double, KeyType::String})
      if (rule == nullptr) rule = findRule(key, type);
    if (rule == nullptr) return {};
    switch (rule->check) {
      case Check::Range:
        return fc_argument::outOfRange(rule->low, rule->high, rule->type == KeyType::Int);
      case Check::FourOrEight:
        return fc_argument::outOfRange("4 or 8");
      case Check::MaxAngleForQuad:
        // Shows the MaxAngleForQuad bound as a double range, matching the test setDouble applies.
        return fc_argument::outOfRange(-NO_LIMIT, 180, false);
      case Check::RidgeAngleForQuad:
        // Reports the current layer-1 ridge_angle, because setDouble validates against the cached
        // copy of that value.
        return fc_argument::outOfRange("at most ridge_angle=" + valueText("ridge_angle", 1));
      case Check::MeshingMode:
        return fc_argument::unknownName(MESHING_MODE_NAMES);
      case Check::LogFile:
      case Check::AnyText:
        // For LogFile, normalizeLogFilePath reports its own refusal; AnyText has no refusal to
        // report.
        return {};
    }
    return {};
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.4251315113724");
  }
}

// With create, map[key] inserts or overwrites without consulting the table, and only a layer-1
// store updates the cached field.
int Config::setInt(int layer, const std::string& key, int value, bool create) {
  try {
    auto& map = ints_[checkedLayer(layer)];
    if (create) {
      map[key] = value;
      if (layer == 1) refreshCachedInt(key, value);
      return 1;
    }
    auto it = map.find(key);
    // A missing key returns -1 before the table is consulted, so an unknown key never reaches
    // fail() here.
    if (it == map.end()) return -1;
    const KeyRule* rule = findRule(key, KeyType::Int);
    // The map has the key but the table does not, which only a create store under an unlisted name
    // can cause.
    if (rule == nullptr) fc_out_log::fail();
    if (rule->check == Check::FourOrEight) {
      if (value != 4 && value != 8) return 0;
    } else if (value < rule->low || value > rule->high) {
      return 0;
    }
    it->second = value;
    if (layer == 1) refreshCachedInt(key, value);
    return 1;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.42341093523");
  }
}

int Config::setDouble(int layer, const std::string& key, double value, bool create) {
  try {
    auto& map = doubles_[checkedLayer(layer)];
    if (create) {
      map[key] = value;
      if (layer == 1) refreshCachedDouble(key, value, true);
      return 1;
    }
    auto it = map.find(key);
    if (it == map.end()) return -1;
    const KeyRule* rule = findRule(key, KeyType::Double);
    if (rule == nullptr) fc_out_log::fail();
    switch (rule->check) {
      case Check::MaxAngleForQuad:
        // Written as a negated <= so a NaN is refused as well as anything above 180.
        if (!(value <= 180)) return 0;
        break;
      case Check::RidgeAngleForQuad:
        // Compares against the cached layer-1 ridgeAngle whatever layer is being set. With
        // ridge_angle at 36, a value of 50 returns 0 and 30 is stored.
        if (value > ridgeAngle) return 0;
        break;
      default:
        // For example, angle_shredding_edge_divide refuses 12 because its high bound is 11.
        if (value < rule->low || value > rule->high) return 0;
        break;
    }
    it->second = value;
    // Passes create false, so a value above 180 for ridge_angle_for_quad gets the
    // below-every-cosine sentinel.
    if (layer == 1) refreshCachedDouble(key, value, false);
    return 1;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.4231411093523");
  }
}

int Config::setString(int layer, const std::string& key, const std::string& value, bool create) {
  try {
    auto& map = strings_[checkedLayer(layer)];
    if (create) {
      map[key] = value;
      if (layer == 1) refreshCachedString(key, value);
      return 1;
    }
    auto it = map.find(key);
    if (it == map.end()) return -1;
    const KeyRule* rule = findRule(key, KeyType::String);
    if (rule == nullptr) fc_out_log::fail();
    // Starts as the given value; only the LogFile check replaces it, with the path
    // normalizeLogFilePath writes out.
    std::string stored = value;
    switch (rule->check) {
      case Check::LogFile:
        if (!fc_out_log::normalizeLogFilePath(value, stored)) return 0;
        break;
      case Check::MeshingMode:
        if (!isMeshingModeName(value)) return 0;
        break;
      default:
        break;
    }
    // The normalised path is stored, and it is also the value passed on to the cache refresh.
    it->second = stored;
    if (layer == 1) refreshCachedString(key, stored);
    return 1;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cfg.423411093523");
  }
}

// Updates the field only for rows with a cachedInt pointer, which chords_per_circle alone has.
void Config::refreshCachedInt(const std::string& key, int value) {
  const KeyRule* rule = findRule(key, KeyType::Int);
  if (rule != nullptr && rule->cachedInt != nullptr) this->*(rule->cachedInt) = value;
}

void Config::refreshCachedDouble(const std::string& key, double value, bool create) {
  const KeyRule* rule = findRule(key, KeyType::Double);
  if (rule == nullptr) return;
  if (rule->check == Check::MaxAngleForQuad) {
    maxAngleForQuad = value;
    // Example: 172 degrees gives about -0.990. A value above 180 only arrives here through create,
    // and it gets -2.1 so no cosine falls below it.
    cosMaxAngleForQuad = value > 180 ? COS_BEYOND_180 : std::cos(value * DEG_TO_RAD);
  } else if (rule->check == Check::RidgeAngleForQuad) {
    // A command may store more than 180 only while ridge_angle is above 180.
    ridgeAngleForQuad = value;
    // A command store above 180 passes setDouble only while ridge_angle exceeds it, for example
    // 181 under zol, and then gets -2.1. A create store always takes the real cosine.
    cosRidgeAngleForQuad = !create && value > 180 ? COS_BEYOND_180 : std::cos(value * DEG_TO_RAD);
  } else if (rule->cachedDouble != nullptr) {
    this->*(rule->cachedDouble) = value;
  }
}

void Config::refreshCachedString(const std::string& key, const std::string& value) {
  // meshing_mode is the only string key with a cached field.
  if (key != "meshing_mode") return;
  // The map was already written before this runs, so a create store of another name reaches fail()
  // with that name already stored.
  if (!isMeshingModeName(value)) fc_out_log::fail();
  // Any other name has been rejected above, so 1 here always means "tech".
  meshingMode = value == "zol" ? 0 : 1;
}

// Static: reads the table directly, so it works before any Config exists.
int Config::builtInInt(const std::string& key) { return int(defaultsEntry(key, KeyType::Int).defaultNumber); }

// For logfile this is CONFIG_ERROR_LOG_NAME as written in the table, not the normalised path a
// Config may hold.
std::string Config::builtInString(const std::string& key) {
  return defaultsEntry(key, KeyType::String).defaultText;
}

#pragma once
// The library-wide configuration: a fixed set of typed keys in two layers,
// the defaults (layer 0) and the current values (layer 1), with the ranges a
// command may set and two presets. Angles and sizes that the meshing code
// reads in inner loops are also kept in plain cached fields.

#include <map>
#include <string>

// The built-in log file name, relative until the start-up replaces it.
inline constexpr const char* CONFIG_ERROR_LOG_NAME = "zentrav_error_log.txt";

// The names applyPreset knows.
inline constexpr const char* CONFIG_PRESET_NAMES[] = {"meshing_zol", "meshing_tech"};

class Config {
 public:
  // Both layers hold the defaults and the preset meshing_zol.
  Config();
  ~Config();

  // Stores every default in its order (results ignored).
  void setDefaults(int layer, bool create);
  // "meshing_zol" or "meshing_tech"; false for another name. With apply
  // false only the name is checked. The order of the stores matters: the
  // setters validate each value against the keys already in force.
  bool applyPreset(bool apply, int layer, const std::string& name, bool create);

  // A key missing from the layer's map of that type is an internal error.
  int getInt(const std::string& key, int layer) const;
  std::string getString(const std::string& key, int layer) const;
  double getDouble(const std::string& key, int layer) const;

  // Whether the key is in that type's map of layer 1.
  bool isInt(const std::string& key) const;
  bool isString(const std::string& key) const;
  bool isDouble(const std::string& key) const;
  bool exists(const std::string& key) const;

  // The current value equals the default (doubles exactly); false for no key.
  bool isDefault(const std::string& key) const;
  // Copies the default into layer 1, validated like a command value; true
  // when it was stored.
  bool resetToDefault(const std::string& key);

  // The value as shown to the user ("%d", doubles shortest round-trip with a
  // final ".0"); empty for a key that does not exist.
  std::string valueText(const std::string& key, int layer) const;

  // What a setter that refused a value of the key says is wrong with it:
  // "out of range (accepted: 1 to 99)", "unknown name (accepted: zol,
  // tech)"; empty where the refusal has told its own reason (logfile) or
  // never happens.
  std::string refusalText(const std::string& key) const;

  // 1 stored, 0 refused by the key's range (nothing changes), -1 no such key
  // of that type. With create the key is made if missing and the value stored
  // without range tests (building the defaults, the start-up's log path).
  int setInt(int layer, const std::string& key, int value, bool create);
  int setDouble(int layer, const std::string& key, double value, bool create);
  int setString(int layer, const std::string& key, const std::string& value, bool create);

  // The built-in default of a key of the defaults table, without a Config:
  // what the message function uses before the configuration exists. An
  // unknown key is an internal error.
  static int builtInInt(const std::string& key);
  static std::string builtInString(const std::string& key);

  // Cached current values (angles in degrees).
  double ridgeAngle = 0;
  double peakAngle = 0;
  double cornerAngleUserFeatureLine = 0;
  double maxAngleForQuad = 0;
  double cosMaxAngleForQuad = 0;  // -2.1 for an angle above 180 (below every cosine)
  double ridgeAngleForQuad = 0;
  double cosRidgeAngleForQuad = 0;  // -2.1 for an angle above 180
  double angleShreddingEdgeDivide = 0;
  double angleShreddingEdgeRemove = 0;
  int chordsPerCircle = 0;
  double aspectRatio = 0;
  double hRatioCurvatureMin = 0;
  double quadSmoothingCoefReinforce = 0;
  double quadSmoothingCoefPlain = 0;
  int meshingMode = 0;  // 0 "zol", 1 "tech"

 private:
  std::map<std::string, int> ints_[2];
  std::map<std::string, std::string> strings_[2];
  std::map<std::string, double> doubles_[2];

  void refreshCachedInt(const std::string& key, int value);
  void refreshCachedDouble(const std::string& key, double value, bool create);
  void refreshCachedString(const std::string& key, const std::string& value);
};

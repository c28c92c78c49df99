/*
 * Stores named ints, doubles and strings in three separate ordered maps; the setters insert or
 * overwrite, and the getters copy a value out only when its key is present.
 */
#include "services/parset.h"

namespace {

// Shared by the three typed getters: a missing key returns false and leaves value as the caller
// set it.
template <class Map, class Value>
bool lookUp(const Map& map, const std::string& key, Value& value) {
  auto it = map.find(key);
  if (it == map.end()) return false;
  value = it->second;
  return true;
}

}  // namespace

void Parset::setInt(const std::string& key, int value) { ints_[key] = value; }

void Parset::setDouble(const std::string& key, double value) { doubles_[key] = value; }

void Parset::setString(const std::string& key, const std::string& value) { strings_[key] = value; }

bool Parset::getInt(const std::string& key, int& value) const { return lookUp(ints_, key, value); }

bool Parset::getDouble(const std::string& key, double& value) const { return lookUp(doubles_, key, value); }

bool Parset::getString(const std::string& key, std::string& value) const { return lookUp(strings_, key, value); }

bool Parset::getStringData(const std::string& key, const char*& data) const {
  auto it = strings_.find(key);
  if (it == strings_.end()) return false;
  // The pointer stays valid while other keys are added, because std::map never moves its existing
  // entries.
  data = it->second.c_str();
  return true;
}

void Parset::clear() {
  ints_.clear();
  doubles_.clear();
  strings_.clear();
}

#pragma once
// A bag of named values of three types, for request parameters and the
// return set. No fixed keys, no validation: what is set stays until it is
// overwritten or the list is cleared. The three maps are independent, so one
// key may hold an int, a double and a string at the same time.

#include <map>
#include <string>

class Parset {
 public:
  void setInt(const std::string& key, int value);
  void setDouble(const std::string& key, double value);
  void setString(const std::string& key, const std::string& value);

  // True and the value copied out when the key is in that type's map; false
  // and the output untouched otherwise.
  bool getInt(const std::string& key, int& value) const;
  bool getDouble(const std::string& key, double& value) const;
  bool getString(const std::string& key, std::string& value) const;

  // The stored characters themselves, valid until that value is overwritten
  // or the list cleared (handed out to the library's caller).
  bool getStringData(const std::string& key, const char*& data) const;

  // Empties all three maps.
  void clear();

 private:
  std::map<std::string, int> ints_;
  std::map<std::string, double> doubles_;
  std::map<std::string, std::string> strings_;
};

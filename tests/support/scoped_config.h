#pragma once
// An int configuration key set (current layer) for one scope; its default
// comes back afterwards.
//
//   ScopedIntKey chords("chords_per_circle", 0);

#include "services/config.h"
#include "services/sys.h"

class ScopedIntKey {
 public:
  ScopedIntKey(const char* key, int value) : key_(key) {
    fc_sys::sysEnv().configuration.setInt(1, key, value, true);
  }
  ~ScopedIntKey() { fc_sys::sysEnv().configuration.resetToDefault(key_); }
  ScopedIntKey(const ScopedIntKey&) = delete;
  ScopedIntKey& operator=(const ScopedIntKey&) = delete;

 private:
  const char* key_;
};

// The same for a double key.
//
//   ScopedDoubleKey angle("angle_min_in_tri_for_point_insertion", 0.0);
class ScopedDoubleKey {
 public:
  ScopedDoubleKey(const char* key, double value) : key_(key) {
    fc_sys::sysEnv().configuration.setDouble(1, key, value, true);
  }
  ~ScopedDoubleKey() { fc_sys::sysEnv().configuration.resetToDefault(key_); }
  ScopedDoubleKey(const ScopedDoubleKey&) = delete;
  ScopedDoubleKey& operator=(const ScopedDoubleKey&) = delete;

 private:
  const char* key_;
};

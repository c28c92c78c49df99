#pragma once
// Three spatial vectors held together, such as the axes of a frame.

#include "core/math.h"

struct R3Triple {
  R3 v[3];

  // A copy of entry i (0..2).
  R3 at(int i) const { return v[i]; }
  R3& operator[](int i) { return v[i]; }
  const R3& operator[](int i) const { return v[i]; }
};

#pragma once
// The error ids the last export call left in the return set, read through the
// exports as a caller would; 0 when the set holds none.

#include "zentrav.h"

inline int errorId() {
  int id = 0;
  return zentrav_ReturnGet_int("error_id", &id) ? id : 0;
}

inline int errorIdEx() {
  int id = 0;
  return zentrav_ReturnGet_int("error_id_ex", &id) ? id : 0;
}

#pragma once
// The library's application object: its hook into loading and unloading.
// The one instance is built after every other global of the library and
// destroyed before them; it runs the system start-up and the shut-down.

#include <string>

#include "platform/module_path.h"

class app_main_win {
 public:
  // Runs InitInstance.
  app_main_win();
  // Runs ExitInstance.
  ~app_main_win();
  app_main_win(const app_main_win&) = delete;
  app_main_win& operator=(const app_main_win&) = delete;

  // The system start-up, whatever it returns; the load is never refused.
  bool InitInstance();
  // The shut-down; 0.
  int ExitInstance();

  // The full path of the library's own file.
  static std::string dllFilePath() { return zentrav_platform::moduleFilePath(); }
};

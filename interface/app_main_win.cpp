// Built into the shared library only: loading it starts the system up and
// unloading it shuts it down. Unit tests link the other objects and start
// the system themselves.
//
// Each library global lives with its module and is built by that module's
// static initialiser, in link order: the core's type and mark tables, the
// command queue, the console capture, the system record (whose destructor
// frees the exchange context's meshes while the configuration, the id
// registry and the message tables still exist), the timers, the progress
// record, the method tables. Destruction runs in the reverse order. This
// file is linked last, so the application object is built after all of
// them and destroyed before them.

#include "interface/app_main_win.h"

#include "services/sys.h"

app_main_win::app_main_win() { InitInstance(); }

app_main_win::~app_main_win() { ExitInstance(); }

bool app_main_win::InitInstance() {
  // A load without an instance number goes on and logs to the default log
  // file; the start-up has said why.
  fc_sys::startup();
  return true;
}

int app_main_win::ExitInstance() {
  // Nothing to do here: the destructors of the globals built before this
  // object release the buffers, the instance lock and the rest.
  return 0;
}

namespace {

[[maybe_unused]] SysEnv& systemRecord = fc_sys::sysEnv();

app_main_win theApp;

}  // namespace

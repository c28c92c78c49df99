// Built into the shared library only: loading it starts the system up and
// unloading it shuts it down. Unit tests link the other objects and start
// the system themselves.
//
// Each library global lives with its module and takes its place in the
// load order of core/load_order.h: the type and mark tables, the command
// queue, the progress record, the console capture, the system record (whose
// destructor frees the exchange context's meshes while the configuration,
// the id registry and the message tables still exist), the timers, the
// method map. Destruction runs in the reverse order. The application object
// has the last place, so it is built after all of them and destroyed before
// them.

#include "interface/app_main_win.h"

#include "core/load_order.h"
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

[[gnu::init_priority(fc_load_order::APPLICATION)]] app_main_win theApp;

}  // namespace

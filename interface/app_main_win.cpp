// Built into the shared library only: loading it starts the system up and
// unloading it shuts it down. Unit tests link the other objects and start
// the system themselves.
//
// The library's globals are built in load order: type-name table, mark-name
// table, type-name map, pending command queue, command status words, sizing
// step records, progress record, console capture, message prefixes, the
// system record (configuration, instance lock, id registry, exchange
// context), meshing timers, ortho-grid text, method and nodes-placement
// names, the method map, element-kind names, and last this object; they are
// destroyed in the reverse order. Each lives with its module and is built by
// that module's static initialiser; this file is linked after all of them, so
// its application object comes last at load and goes first at unload, and
// the touch below makes sure that the system record, built on first use,
// exists before the object starts it up.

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

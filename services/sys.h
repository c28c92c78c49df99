#pragma once
// The system record: the one global that knows where the library lives and
// under which names it writes its logs and dumps, and that owns the
// configuration and the instance lock. (The exchange context of the exported
// interface is the interface's own global, built right after this record and
// destroyed before it: interface/runners.h.) The system start-up fills in the paths from the library's own
// file, takes an instance number so that processes sharing one folder write
// separate logs, and points the key "logfile" at this instance's log.

#include <string>

#include "core/registry.h"
#include "services/config.h"
#include "services/instance_lock.h"

struct SysEnv {
  // Names and paths; the suffix is " [N]" for an instance number N > 1.
  std::string moduleName;        // the library's file name without extension
  std::string moduleFileName;    // the library's file name
  std::string titleName;         // "untitled" (the module path until a number is taken)
  std::string folder;            // the library's folder, without a trailing '/'
  std::string logFolder;         // folder + "/zentrav_log"
  std::string productName;       // "Zentrav"
  std::string title;             // title name + " - " + product name + suffix
  std::string logFile;           // logFolder/log<suffix>.txt; folder/zentrav_error_log.txt without a number
  std::string surfaceInputDump;  // logFolder/meshing_dump.facet_in<suffix>.vtk
  std::string volumeInputDump;   // logFolder/meshing_dump.mesh_in<suffix>.vtk
  std::string meshOutputDump;    // logFolder/meshing_dump.mesh_out<suffix>.vtk, the trace base of meshing runs
  int started = 0;               // 1 once the start-up has succeeded

  Config configuration;          // defaults and preset meshing_zol from the start
  std::string documentPath;      // empty; names the title when set
  cca_mutex_instance instanceLock;
  ccb_container_id& idRegistry;  // outlives every mesh

  SysEnv();
  // The instance lock file is removed.
  ~SysEnv();
  SysEnv(const SysEnv&) = delete;
  SysEnv& operator=(const SysEnv&) = delete;
};

namespace fc_sys {

// The record, built when the library loads (or on first use, whichever
// comes first).
SysEnv& sysEnv();

// The record once it is completely built, null before that and after it is
// destroyed. The message function reads its gates through this, so that a
// message raised while the configuration is being built (or is gone) uses
// the defaults instead of recursing into a half-made record.
SysEnv* sysEnvIfBuilt();

// The system start-up from the library's own file path; runs once. False
// (after an alert) when no instance number can be had: the log then stays
// the default of "logfile".
bool startup();
// The same from a given module path (the library's file).
bool startup(const std::string& modulePath);

// Sets the names and paths from the module path and the current instance
// number, and clears the log's header flag so that the next line written is
// preceded by a header.
void setEnvironmentPaths(const std::string& modulePath);

// Takes an instance number in the library's folder; false when none.
bool defineInstanceId();

}  // namespace fc_sys

#include "services/sys.h"

#include "core/load_order.h"
#include "platform/module_path.h"
#include "services/daf.h"
#include "services/file.h"
#include "services/out_log.h"

namespace {
// Zero-initialised before any dynamic initialiser runs.
SysEnv* builtRecord = nullptr;
}  // namespace

// The registry is made here, before the record is complete, so that it is
// destroyed after the record and every mesh that the layers above hold.
SysEnv::SysEnv() : productName("Zentrav"), logFile(CONFIG_ERROR_LOG_NAME), idRegistry(de::registry()) {
  builtRecord = this;
}

SysEnv::~SysEnv() { builtRecord = nullptr; }

namespace fc_sys {

SysEnv& sysEnv() {
  static SysEnv record;
  return record;
}

SysEnv* sysEnvIfBuilt() { return builtRecord; }

void setEnvironmentPaths(const std::string& modulePath) {
  try {
    SysEnv& env = sysEnv();
    fc_out_log::logHeaderWritten = false;
    env.moduleName = fc_file::baseName(modulePath);
    env.moduleFileName = fc_file::fileName(modulePath);
    env.folder = fc_file::dirName(modulePath);
    env.titleName = modulePath;

    const int number = env.instanceLock.number();
    if (number != 0) {
      env.titleName = env.documentPath.empty() ? std::string("untitled") : fc_file::fileName(env.documentPath);
      const std::string suffix = number > 1 ? " [" + fc_daf::formatUInt(static_cast<unsigned>(number)) + "]" : "";
      env.title = env.titleName + " - " + env.productName + suffix;
      env.logFolder = fc_file::withSeparator(env.folder) + "zentrav_log";
      const std::string inLogFolder = fc_file::withSeparator(env.logFolder);
      env.logFile = inLogFolder + "log" + suffix + ".txt";
      env.surfaceInputDump = inLogFolder + "meshing_dump.facet_in" + suffix + ".vtk";
      env.volumeInputDump = inLogFolder + "meshing_dump.mesh_in" + suffix + ".vtk";
      env.meshOutputDump = inLogFolder + "meshing_dump.mesh_out" + suffix + ".vtk";
    } else {
      // Built from the error log name each time, so that a repeated call
      // does not put the folder in front twice.
      env.logFile = fc_file::withSeparator(env.folder) + CONFIG_ERROR_LOG_NAME;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_sys.111212");
  }
}

bool defineInstanceId() {
  try {
    SysEnv& env = sysEnv();
    return env.instanceLock.acquire(env.folder) != 0;
  } catch (...) {
    fc_out_log::errorTag("fc_sys.112112");
    return false;
  }
}

bool startup() { return startup(zentrav_platform::moduleFilePath()); }

bool startup(const std::string& modulePath) {
  try {
    SysEnv& env = sysEnv();
    if (env.started == 1) return true;
    setEnvironmentPaths(modulePath);
    if (defineInstanceId()) {
      setEnvironmentPaths(modulePath);
      env.configuration.setString(0, "logfile", env.logFile, true);
      env.configuration.setString(1, "logfile", env.logFile, true);
      env.started = 1;
      return true;
    }
    fc_out_log::message(fc_out_log::MK_ALERT, env.moduleFileName + " can't be loaded (can't define instance id).",
                        fc_out_log::TO_BOTH);
    return false;
  } catch (...) {
    fc_out_log::errorTag("fc_sys.00001");
    return false;
  }
}

}  // namespace fc_sys

namespace {
// Builds the record at its place in the load order rather than at its first
// use; its destructor is registered then, and so runs at that place too.
struct RecordAtLoad {
  RecordAtLoad() { fc_sys::sysEnv(); }
};
[[gnu::init_priority(fc_load_order::SYS_ENV)]] const RecordAtLoad recordAtLoad;
}  // namespace

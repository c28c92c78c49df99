#include "services/sys.h"

namespace {
// Zero-initialised before any dynamic initialiser runs.
SysEnv* builtRecord = nullptr;
}  // namespace

SysEnv::SysEnv() { builtRecord = this; }

SysEnv::~SysEnv() { builtRecord = nullptr; }

namespace fc_sys {

SysEnv& sysEnv() {
  static SysEnv record;
  return record;
}

SysEnv* sysEnvIfBuilt() { return builtRecord; }

}  // namespace fc_sys

namespace {
// Builds the record at load rather than at its first use.
[[maybe_unused]] const SysEnv& loadTimeRecord = fc_sys::sysEnv();
}  // namespace

#pragma once
// The system record: the one global that knows where the library lives and
// owns the library-wide configuration.

#include <string>

#include "services/config.h"

struct SysEnv {
  std::string folder;    // the library's folder, without a trailing '/'
  Config configuration;  // defaults and preset meshing_zol from the start

  SysEnv();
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

}  // namespace fc_sys

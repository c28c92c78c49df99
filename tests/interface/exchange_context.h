#pragma once
// The exports work on the system record's exchange context; a test program
// that links the library's objects makes sure that it exists.

#include "interface/contexchange.h"
#include "services/sys.h"

inline ExchangeContext& testExchangeContext() {
  SysEnv& env = fc_sys::sysEnv();
  if (env.exchange == nullptr) env.exchange = new ExchangeContext();
  return *env.exchange;
}

#include "volume/stage_report.h"

#include "services/config.h"
#include "services/out_log.h"
#include "services/string.h"
#include "services/sys.h"
#include "services/time.h"

namespace fc_mesh3 {

int reportLevel() { return fc_sys::sysEnv().configuration.getInt("message_level", 1); }

void reportInfo(const std::string& text) { fc_out_log::message(fc_out_log::MK_INFO, text, fc_out_log::TO_BOTH); }

void reportAlert(const std::string& text) { fc_out_log::message(fc_out_log::MK_ALERT, text, fc_out_log::TO_BOTH); }

int requestClockMs() { return meshingTimers[0].elapsedMs(); }

std::string secondsSince(int startMs) {
  std::string text;
  fc_string::format(text, "%#.5g", double(requestClockMs() - startMs) / 1000.0);
  return text;
}

}  // namespace fc_mesh3

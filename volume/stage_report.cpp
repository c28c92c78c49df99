/*
 * Sends the tetrahedral mesher's stage messages to log and console by message kind, and turns
 * request-timer milliseconds into seconds text for them. Callers gate statistics on reportLevel
 * themselves, while reportInsertions applies that gate to all but its last line.
 */
#include "volume/stage_report.h"

#include "services/config.h"
#include "services/out_log.h"
#include "services/string.h"
#include "services/sys.h"
#include "services/time.h"
#include "volume/tet/point_insertion.h"

namespace fc_mesh3 {

// The second argument is the level used when the configuration gives none, so statistics show by
// default.
int reportLevel() { return fc_sys::sysEnv().configuration.getInt("message_level", 1); }

void reportInfo(const std::string& text) { fc_out_log::message(fc_out_log::MK_INFO, text, fc_out_log::TO_BOTH); }

void reportWarning(const std::string& text) {
  fc_out_log::message(fc_out_log::MK_WARNING, text, fc_out_log::TO_BOTH);
}

void reportAlert(const std::string& text) { fc_out_log::message(fc_out_log::MK_ALERT, text, fc_out_log::TO_BOTH); }

int requestClockMs() { return meshingTimers[0].elapsedMs(); }

std::string secondsSince(int startMs) {
  std::string text;
  fc_string::format(text, "%#.5g", double(requestClockMs() - startMs) / 1000.0);
  return text;
}

void reportInsertions(const char* what, int startMs, const PointInsertionCounters& n, int inserted) {
  if (reportLevel() >= 1) {
    reportInfo(std::string("Inserting ") + what + " nodes:\t\t\t(" + secondsSince(startMs) + " sec.)");
    reportInfo("    number of inserted nodes                 = " + std::to_string(inserted));
    reportInfo("    number of inserted in cell nodes         = " + std::to_string(n.insertedInCell));
    reportInfo("    number of inserted in edge or face nodes = " + std::to_string(n.insertedOnEdgeOrFace));
    reportInfo("    number of inserted in node nodes         = " + std::to_string(n.insertedAtNode));
    reportInfo("    top.op. operations (2-3, inter_edge)     = " + std::to_string(n.flips23) + ", " +
               std::to_string(n.edgeTransformations));
  }
  // Written at any message level, and only when some point took the edge-split way.
  if (n.insertedByEdgeSplit != 0)
    reportInfo("    !!! RESERVED PROC: number of inserted in edge nodes = " + std::to_string(n.insertedByEdgeSplit));
}

}  // namespace fc_mesh3

#pragma once
// What the stages of the tetrahedral mesher say: statistics (kind 4) gated
// by the configuration key message_level, failure reports (kind 7) at every
// level, and seconds measured on the request's running timer (entry 0).
//
//   const int t0 = fc_mesh3::requestClockMs();
//   ...
//   if (fc_mesh3::reportLevel() >= 1) fc_mesh3::reportInfo("Deleting cells:\t\t\t(" + fc_mesh3::secondsSince(t0) + " sec.)");

#include <string>

namespace fc_mesh3 {

struct PointInsertionCounters;

// message_level of the current configuration layer.
int reportLevel();
// A kind-4 line to log and console.
void reportInfo(const std::string& text);
// A kind-5 line ("[warning: ") to log and console: a run that succeeds
// with something the caller should know.
void reportWarning(const std::string& text);
// A kind-7 line to log and console.
void reportAlert(const std::string& text);
// Elapsed milliseconds of the request timer.
int requestClockMs();
// The seconds since startMs on the request timer, as "%#.5g".
std::string secondsSince(int startMs);
// The statistics of a run of point insertions ("surface" or "volume"
// nodes) with inserted of them in the mesh, and the line of the points
// placed by edge splits when there were any.
void reportInsertions(const char* what, int startMs, const PointInsertionCounters& n, int inserted);

}  // namespace fc_mesh3

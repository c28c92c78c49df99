/*
 * Keeps the progress state of one meshing run and turns the meshers' stage pushes, sub-ranges and
 * fractions into a single value from 0 to 100000. beginProgress builds the run's stage table of
 * cumulative weights. pushStage and pushSubRange name the piece being worked on, and
 * setStageFraction maps a fraction of that piece onto the table and hands the value to
 * reportProgress. reportProgress throttles it and passes it to the caller and the instance lock
 * file. All of these share the one meshingProgress record; the stage, sub-range, fraction and
 * report calls do nothing while it is inactive, so a run must begin with beginProgress and close
 * with endProgress.
 */
#include "interface/meshing_control.h"

#include <cmath>

#include "core/load_order.h"
#include "interface/caller_functions.h"
#include "services/daf.h"
#include "services/instance_lock.h"
#include "services/out_log.h"
#include "services/string.h"
#include "services/sys.h"
#include "services/time.h"
#include "surface/pipeline/sizing_result.h"

namespace fc_meshing_control {

const int progressStageCode[16] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

[[gnu::init_priority(fc_load_order::MESHING_PROGRESS)]] MeshingProgress meshingProgress;
int interrupted = 0;

namespace {

constexpr int PROGRESS_MAX = 100000;
constexpr std::size_t PROGRESS_LINE_LENGTH = 60;
// sqrt(A) / cbrt(V) of a sphere: the shape factor of a sphere is 1.
constexpr double SPHERE_SHAPE = 2.199085233011538;

// Clamps to [0, 1]; fmin/fmax turn a NaN into 1, the "not a number counts
// as done" rule of the fractions.
double unitClamp(double a) { return std::fmax(0.0, std::fmin(1.0, a)); }

// Stage numbers outside 0..15 go to fail() instead of reading past the code table.
int stageCode(int stage) {
  if (stage < 0 || stage > 15) fc_out_log::fail();
  return progressStageCode[stage];
}

// The volume stages take longer on domains that hold more volume per
// surface area at the run's size h, and on bulkier shapes.
double volumeStageFactor(const SizingResult& sizing) {
  const double area = sizing.area;
  const double volume = sizing.volume;
  // Example: a sphere of radius 1 with h 0.1 has shape 1 and volume / (area * h) = 3.333, so k =
  // 2.213 * 2.633 + 0.5, about 6.33.
  const double shape = (std::sqrt(area) / std::cbrt(volume)) / SPHERE_SHAPE;
  const double k = (shape * 1.303 + 0.91) * (volume / (area * sizing.h) - 0.7) + 0.5;
  return (k > 0.5) ? k : 0.5;  // a NaN also falls back to 0.5
}

}  // namespace

std::string elapsedMsText(const Timer& timer) {
  std::string text;
  fc_string::format(text, "%u", static_cast<unsigned>(timer.elapsedMs()));
  return text;
}

std::string progressLine(int stage, int value) {
  std::string line;
  if (value == PROGRESS_MAX) {
    line = "meshing progress:   done";
  } else {
    std::string percent;
    // Example: value 45678 prints as 45.678.
    fc_string::format(percent, "%#.3f", value / 1000.0);
    line = "meshing progress (stage/ms/%):   " + fc_daf::formatInt(stage, 0, 2) + "   " +
           elapsedMsText(meshingTimers[0]) + "   " + percent;
  }
  // The line is padded or cut to 60 characters, so each line written over the start of the lock
  // file fully covers the one before it.
  line.resize(PROGRESS_LINE_LENGTH, ' ');
  return line;
}

void reportProgress(int stage, int value, bool force) {
  try {
    MeshingProgress& p = meshingProgress;
    if (!p.active) return;
    // A negative value is passed on as -1 with no throttle and no lock-file line. It resets the
    // throttle's base to -1, so the next report only needs to exceed 99.
    if (value < 0) {
      p.lastValue = -1;
      fc_dll2::callerFunction_SetProgress(stageCode(stage), -1, force);
      return;
    }
    if (value > PROGRESS_MAX) value = PROGRESS_MAX;
    // Unforced reports that rise by 0.1 % or less are dropped: they bound
    // the caller's calls and the lock-file writes to about 1000 per run.
    if (!force && value <= p.lastValue + 100) return;
    // Only reports that pass the throttle are counted and written.
    p.lastValue = value;
    ++p.callback_counter;
    fc_dll2::callerFunction_SetProgress(stageCode(stage), value, force);
    cca_mutex_instance& lock = fc_sys::sysEnv().instanceLock;
    // The lock file gets the line only while this instance holds the lock.
    if (lock.isHeld()) lock.writeProgressLine(progressLine(stage, value));
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.11157232");
  }
}

void beginProgress(unsigned method, const SizingResult& sizing, int subdivisionLevel) {
  try {
    MeshingProgress& p = meshingProgress;
    // The run is marked active first; otherwise the forced 0 report below would be ignored.
    p.active = true;
    p.tableIndex = 0;
    p.subRanges.clear();
    p.stages.clear();
    reportProgress(STAGE_RUN, 0, true);
    // The counter is zeroed after the forced 0 report, which is why that first report is not
    // counted.
    p.callback_counter = 0;

    std::vector<StageWeight>& table = p.stageTable;
    table.clear();
    table.reserve(26);
    // Method numbers outside 0..3 set neither flag and get only the surface stages.
    const bool makesQuads = (method == 1 || method == 3);
    const bool makesTriangles = (method == 0 || method == 2);
    static const double surfaceWeights[6] = {0.0384, 0.03517, 0.19815, 0.04094, 0.56044, 0.12618};
    for (int i = 0; i < 6; ++i) table.push_back({STAGE_TRI_SHREDDING + i, surfaceWeights[i]});
    if (makesQuads) table.push_back({STAGE_TRI_TO_QUAD, 0.8});
    if (makesTriangles) table.push_back({STAGE_UNUSED, 0.0});
    if (subdivisionLevel != 0) table.push_back({STAGE_SUBDIVIDE, makesQuads ? 1.8 : 4.5});
    if (method == 2 || method == 3) {
      const double k = volumeStageFactor(sizing);
      static const double volumeWeights[5] = {0.01, 0.31, 0.22, 0.07, 0.39};
      for (int i = 0; i < 5; ++i) table.push_back({STAGE_SPATIAL_HASH + i, volumeWeights[i] * k});
      if (method == 3) table.push_back({STAGE_TET2HEX, 0.18 * k});
    }

    // The weights become cumulative fractions ending at 1. Example: method 0 with level 0 sums to
    // 0.99928, so the first stage ends at about 0.03843 and the zero-weight last entry ends at
    // exactly 1.
    double total = 0.0;
    for (const StageWeight& entry : table) total += entry.weight;
    double running = 0.0;
    for (StageWeight& entry : table) {
      running += entry.weight;
      entry.weight = running / total;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.1103532");
  }
}

void endProgress() {
  MeshingProgress& p = meshingProgress;
  // The -1 report must go out while the run is still active, because reportProgress ignores calls
  // once active is false.
  reportProgress(STAGE_RUN, -1, true);
  p.subRanges.clear();
  p.stages.clear();
  p.stageTable.clear();
  p.active = false;
  // The counter is logged only at message_level 2 or higher.
  if (fc_sys::sysEnv().configuration.getInt("message_level", 1) >= 2) {
    std::string text;
    fc_string::format(text, "callback_counter = %u", static_cast<unsigned>(p.callback_counter));
    fc_out_log::message(fc_out_log::MK_INFO, text, fc_out_log::TO_BOTH);
  }
}

void pushStage(int stage) {
  try {
    MeshingProgress& p = meshingProgress;
    // STAGE_RUN and 16 are never pushed, so they never become the current stage for
    // setStageFraction.
    if (!p.active || stage == STAGE_RUN || stage == 16) return;
    p.stages.push_back(stage);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.1232522");
  }
}

void popStage() {
  try {
    MeshingProgress& p = meshingProgress;
    if (!p.active || p.stages.empty()) return;
    p.stages.pop_back();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.1278352");
  }
}

void pushSubRange(double a, double b) {
  try {
    MeshingProgress& p = meshingProgress;
    if (!p.active) return;
    a = unitClamp(a);
    b = unitClamp(b);
    // A range given backwards collapses to the single point b.
    if (a > b) a = b;
    SubRange outer{0.0, 1.0};
    if (!p.subRanges.empty()) outer = p.subRanges.back();
    const double span = outer.hi - outer.lo;
    // The new range is taken inside the innermost one. Example: outer [0.2, 0.6] with a = 0.5 and
    // b = 1 gives [0.4, 0.6].
    p.subRanges.push_back({outer.lo + span * a, outer.lo + span * b});
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.1232512");
  }
}

void popSubRange() {
  try {
    MeshingProgress& p = meshingProgress;
    if (!p.active || p.subRanges.empty()) return;
    p.subRanges.pop_back();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.1278322");
  }
}

void setStageFraction(double fraction) {
  try {
    MeshingProgress& p = meshingProgress;
    if (!p.active || p.stages.empty()) return;
    const double a = unitClamp(fraction);
    const int current = p.stages.back();
    // The search starts at the last entry reported, so a stage that comes
    // back after a later one has been reported does not move progress back.
    std::size_t i = p.tableIndex;
    while (i < p.stageTable.size() && p.stageTable[i].stage != current) ++i;
    // A stage that is absent from the table, from tableIndex on, reports nothing.
    if (i >= p.stageTable.size()) return;
    const double d = p.stageTable[i].weight;
    const double e = (i > 0) ? p.stageTable[i - 1].weight : 0.0;
    double done;
    // Only the innermost sub-range is used, since it already holds the outer ones composed.
    if (!p.subRanges.empty()) {
      const SubRange& r = p.subRanges.back();
      // Example: e = 0.3, d = 0.5, range [0.4, 0.6] and a = 0.5 give done = 0.3 + 0.08 + 0.02 =
      // 0.4, reported as 40000.
      done = e + (d - e) * r.lo + (d - e) * (r.hi - r.lo) * a;
    } else {
      done = e + (d - e) * a;
    }
    p.tableIndex = static_cast<std::uint32_t>(i);
    // The report is unforced, so it is dropped unless it rises by more than 100.
    reportProgress(current, static_cast<int>(done * PROGRESS_MAX), false);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.1235512");
  }
}

void setInterrupted(int flag) {
  try {
    interrupted = flag;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.111072632");
  }
}

int isInterrupted() {
  try {
    if (interrupted == 0 && fc_dll2::callerFunction_GetKey() == 1) interrupted = 1;
    return interrupted;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_meshing_control.11179232");
  }
}

}  // namespace fc_meshing_control

#pragma once
// Progress and interrupt control of a meshing run. The meshers push the stage
// they are in, may narrow it to a sub-range and report the fraction done; the
// stage table of the run turns that into one value from 0 to 100000, which is
// passed to the caller's progress function and written over the start of the
// instance lock file. The interrupt check asks the caller's key and latches.

#include <cstdint>
#include <string>
#include <vector>

#include "services/run_control.h"

struct SizingResult;
struct Timer;

namespace fc_meshing_control {

// The stage numbers live with the run-control seam that the meshers call.
using fc_run_control::MeshingStage;
using enum fc_run_control::MeshingStage;

// The code given to the caller for each stage (3 and 4 share code 3).
extern const int progressStageCode[16];

// One entry of the stage table; after building, weight is the cumulative fraction.
struct StageWeight {
  int stage;
  double weight;
};

struct SubRange {
  double lo;
  double hi;
};

// The progress record of the running request.
struct MeshingProgress {
  int lastValue = -1;            // the last value reported, -1 after a negative report
  int callback_counter = 0;      // reports since the run began, the first one not counted
  bool active = false;           // between the beginning and the end of a run
  std::uint32_t tableIndex = 0;  // where the search for the current stage starts
  std::vector<StageWeight> stageTable;
  std::vector<SubRange> subRanges;  // innermost last
  std::vector<int> stages;          // current stage last
};

// The library's one progress record (inactive at load) and the latched
// interrupt flag.
extern MeshingProgress meshingProgress;
extern int interrupted;

// Starts a run: method 0 tri_orto, 1 quad, 2 tet_orto, 3 hex; the sizing
// record's h, area and volume scale the volume stages; a non-zero
// subdivision level adds the subdivision stage.
void beginProgress(unsigned method, const SizingResult& sizing, int subdivisionLevel);
// Ends a completed run with the report (0, -1, forced).
void endProgress();

void pushStage(int stage);
void popStage();
// Narrows the current piece to [a, b] of the enclosing one.
void pushSubRange(double a, double b);
void popSubRange();
// The fraction done of the current piece, 0..1.
void setStageFraction(double fraction);
// Calls the caller's progress function when value rose by more than 100 or
// force is set, and writes the progress line into the instance lock file.
void reportProgress(int stage, int value, bool force);

void setInterrupted(int flag);
// Asks the caller's interrupt key until it answers 1; then answers 1 until cleared.
int isInterrupted();

// The timer's elapsed milliseconds as "%u".
std::string elapsedMsText(const Timer& timer);

// The 60-character line written into the lock file for stage and value.
std::string progressLine(int stage, int value);

}  // namespace fc_meshing_control

#pragma once
// Progress and interrupt control of a meshing run. The meshers push the stage
// they are in, may narrow it to a sub-range and report the fraction done; the
// stage table of the run turns that into one value from 0 to 100000, which is
// passed to the caller's progress function and written over the start of the
// instance lock file. The interrupt check asks the caller's key and latches.

#include <cstdint>
#include <string>
#include <vector>

struct SizingResult;
struct Timer;

namespace fc_meshing_control {

// The internal stage numbers; each is pushed around one step of a mesher.
enum MeshingStage : int {
  STAGE_RUN = 0,              // start and end reports of the whole run
  STAGE_TRI_SHREDDING = 1,    // meshingTriShredding
  STAGE_RIDGE_EDGES = 2,      // findRefinedRidgeEdges
  STAGE_NODE_TRIPOLES = 3,    // defineFacetNodesTripoles
  STAGE_SMOOTH_TRIPOLES = 4,  // size steps and smoothFacetNodeTripoles
  STAGE_SOW_ATOMS = 5,        // sowAtoms
  STAGE_TRIANGULATE = 6,      // triangulateAtoms
  STAGE_TRI_TO_QUAD = 7,      // meshingTriToQuad
  STAGE_UNUSED = 8,           // never pushed
  STAGE_SUBDIVIDE = 9,        // subdivide and the smoothing after it
  STAGE_SPATIAL_HASH = 10,    // createSpatialHash
  STAGE_DELAUNAY = 11,        // doConstrainedMesh_Delaunay
  STAGE_VOLUME_TRIPOLES = 12, // defineVolumeTripoles
  STAGE_SOW_VOLUME = 13,      // sowVolumeAtoms
  STAGE_INSERT_ATOMS = 14,    // doMeshInsertingAtoms_Delaunay
  STAGE_TET2HEX = 15,         // Tet2Hex
};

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

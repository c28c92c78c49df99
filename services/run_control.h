#pragma once
// Run control as every layer below the interface sees it: the progress stages
// and fractions of a meshing run, the interrupt check, the caller's own
// functions (parametric surface, user sizing), the error ids of the return
// set and the writer of trace files. The interface installs the real
// implementations when the library loads (its progress control, caller
// functions and error setter, and the file layer's writer); until then,
// and in a unit test of a lower layer, progress is silent, the interrupt never
// fires, the caller's functions answer "none", setting an error stores
// nothing and no trace file is written.
//
// A stage's long loop reports and polls once per 100 items:
//   for (std::size_t k = 0; k < n; ++k) {
//     if (k % 100 == 0) {
//       fc_run_control::setStageFraction(double(k) / n);
//       if (fc_run_control::isInterrupted()) return false;
//     }
//     ...
//   }
// Each call is one test of a pointer and, when installed, one indirect call:
// no allocation, no virtual dispatch.

#include <cstdint>

class DE;
class GridBase;
struct SizingResult;

namespace fc_run_control {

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

// The implementations behind the calls below; a null entry is "not installed".
struct Hooks {
  // Progress of a meshing run (method 0 tri_orto, 1 quad, 2 tet_orto, 3 hex).
  void (*beginProgress)(unsigned method, const SizingResult& sizing, int subdivisionLevel);
  void (*endProgress)();
  void (*pushStage)(int stage);
  void (*popStage)();
  void (*pushSubRange)(double a, double b);
  void (*popSubRange)();
  void (*setStageFraction)(double fraction);
  // The latched interrupt flag.
  int (*isInterrupted)();
  void (*setInterrupted)(int flag);
  // Empties the return set and stores an error id, a detail id (0 for none)
  // and their texts, logging the texts with the given message kind.
  void (*setError)(int id, int detailId, int level);
  // The caller's functions, already guarded against the caller's exceptions.
  int (*psGetNumPatches)();
  bool (*psGetPoint)(int patch, double u, double v, double* x, double* y, double* z);
  double (*usfGetRatio)(double x, double y, double z, double h);
  // Writes one mesh object to a trace file, the format chosen by the path's
  // extension; false (after a message) when it can't be written.
  bool (*saveTrace)(std::uint32_t saveFlags, DE* object, const char* path);
  // Writes a dump of a spatial hash or a tripole grid (flags: the tripole
  // grid's companion dumps); false (after a message) when it can't.
  bool (*saveGridTrace)(std::uint32_t flags, GridBase* grid, const char* path);
};

// The installed implementations: all null until a layer above installs them.
extern Hooks hooks;

// Installs the non-null entries of h over the current ones.
void install(const Hooks& h);
// Removes every entry, back to the state at load.
void uninstallAll();

inline void beginProgress(unsigned method, const SizingResult& sizing, int subdivisionLevel) {
  if (hooks.beginProgress != nullptr) hooks.beginProgress(method, sizing, subdivisionLevel);
}
inline void endProgress() {
  if (hooks.endProgress != nullptr) hooks.endProgress();
}
inline void pushStage(int stage) {
  if (hooks.pushStage != nullptr) hooks.pushStage(stage);
}
inline void popStage() {
  if (hooks.popStage != nullptr) hooks.popStage();
}
// Narrows the current piece of progress to [a, b] of the enclosing one.
inline void pushSubRange(double a, double b) {
  if (hooks.pushSubRange != nullptr) hooks.pushSubRange(a, b);
}
inline void popSubRange() {
  if (hooks.popSubRange != nullptr) hooks.popSubRange();
}
// The fraction done (0..1) of the current piece.
inline void setStageFraction(double fraction) {
  if (hooks.setStageFraction != nullptr) hooks.setStageFraction(fraction);
}
// True once the run has been interrupted; asks the caller's key until then.
inline bool isInterrupted() { return hooks.isInterrupted != nullptr && hooks.isInterrupted() != 0; }
inline void setInterrupted(int flag) {
  if (hooks.setInterrupted != nullptr) hooks.setInterrupted(flag);
}
inline void setError(int id, int detailId, int level) {
  if (hooks.setError != nullptr) hooks.setError(id, detailId, level);
}
// The caller's number of parametric patches; 0 without a parametric surface.
inline int callerFunction_PS_GetNumPatches() {
  return hooks.psGetNumPatches != nullptr ? hooks.psGetNumPatches() : 0;
}
// The caller's point of a patch (from 1) at u, v in [0, 1]; false when none.
inline bool callerFunction_PS_GetPoint(int patch, double u, double v, double* x, double* y, double* z) {
  return hooks.psGetPoint != nullptr && hooks.psGetPoint(patch, u, v, x, y, z);
}
// The caller's factor for the size h at a point: -1.0 for "no ratio here".
inline double callerFunction_USF_GetRatio(double x, double y, double z, double h) {
  return hooks.usfGetRatio != nullptr ? hooks.usfGetRatio(x, y, z, h) : -1.0;
}
inline bool saveTrace(std::uint32_t saveFlags, DE* object, const char* path) {
  return hooks.saveTrace != nullptr && hooks.saveTrace(saveFlags, object, path);
}

inline bool saveGridTrace(std::uint32_t flags, GridBase* grid, const char* path) {
  return hooks.saveGridTrace != nullptr && hooks.saveGridTrace(flags, grid, path);
}

}  // namespace fc_run_control

#pragma once
// The whole volume meshing run of a closed surface: a table of its six
// stages in the order they run (the spatial hash over the surface, the
// constrained mesh of the surface, the frame grid of the volume, the atoms
// sown in it, their insertion as nodes and, for the hex-dominant method, the
// conversion). Each stage runs under its timer (meshingTimers[1..6]) and its
// progress stage (10 to 15); between the stages the driver builds the box
// mesh, re-fills the spatial hash (timed on timerHash), writes its trace
// files and asks for an interrupt.
//
//   int nonConformal = 0, atEdges = 0, atFaces = 0;
//   Mesh* mesh = fc_mesh3::meshVolume(2, surface, 1, 2, &sizing, &nonConformal, &atEdges, &atFaces, 0, nullptr);
//   if (!mesh) ...  // failed (reported) or interrupted

#include <array>
#include <string>

#include "core/mesh.h"
#include "services/run_control.h"
#include "surface/pipeline/sizing_result.h"
#include "volume/grid/orto_mesh.h"

namespace fc_mesh3 {

// What the stages of one meshVolume call hand to each other. It lives for
// the call and frees what it built on every way out: the mesh with the grids
// hung on it, or the hash before it hangs there.
struct VolumeRun {
  // The request.
  int mode = 2;  // 2 tetrahedra, 3 hex-dominant
  Facet<R3>* surface = nullptr;
  int boundaryOnly = 0;
  int nodesPlacement = 2;  // 0 cartesian, 2 frame-directed
  SizingResult* sizing = nullptr;
  double h = 0.0;  // the sizing's h, read once the surface is prepared
  int traceLevel = 0;
  const std::string* tracePath = nullptr;
  // The caller's counters (each may be null).
  int* nonConformalFaces = nullptr;
  int* steinerAtEdgesOut = nullptr;
  int* steinerAtFacesOut = nullptr;

  // What the stages build.
  Mesh* mesh = nullptr;
  HashOrtoMesh<R3>* hash = nullptr;         // the spatial hash, until the run releases it
  HashOrtoMesh<R3>* looseHash = nullptr;    // the hash while no mesh holds it
  TripoleOrtoMesh<R3>* tripoles = nullptr;  // the frame grid of the volume
  GridBase* looseTripoles = nullptr;        // a frame grid the mesh would not take
  int constrained = 0;                      // what the constrained mesh answered (0 done)
  // The Steiner nodes left on surface edges and inside surface faces.
  int steinerAtEdges = 0;
  int steinerAtFaces = 0;

  VolumeRun() = default;
  VolumeRun(const VolumeRun&) = delete;
  VolumeRun& operator=(const VolumeRun&) = delete;
  ~VolumeRun();
  // Hands the mesh over to the caller.
  Mesh* release();
};

// One step of a stage over the run's data; false ends the run there, after
// a reported failure or at an interrupt, leaving what it built to the run.
using VolumeStep = bool (*)(VolumeRun& run);

// One stage of the volume run.
struct VolumeStage {
  const char* timerName;
  fc_run_control::MeshingStage progress;  // pushed around the work
  // Element changes reach the spatial hash (forwarding open) from before the
  // work to the end of what follows it.
  bool forwarding;
  VolumeStep work;   // timed, under the progress stage; its false ends the run inside them
  VolumeStep after;  // after them: the stage's checks, dumps and clean-up; may be null
};

// The stages by position; stage i is timed by meshingTimers[i + 1].
enum VolumeStageId : int {
  VS_SPATIAL_HASH = 0,  // createSpatialHash over the surface
  VS_CONSTRAINED_MESH,  // doConstrainedMesh_Delaunay in the box mesh
  VS_VOLUME_TRIPOLES,   // defineVolumeTripoles, hung on the mesh
  VS_SOW_ATOMS,         // boundary atoms, then cartesian or frame-directed sowing
  VS_INSERT_ATOMS,      // doMeshInsertingAtoms_Delaunay; then Steiner nodes and slivers
  VS_TET2HEX,           // directive edges, Tet2Hex and the conformity check (mode 3)
  VS_COUNT
};
using VolumeRunStages = std::array<VolumeStage, VS_COUNT>;

// The stages meshVolume runs: every entry is set; tests put doubles here.
VolumeRunStages& volumeRunStages();
// Puts the built stages back.
void resetVolumeRunStages();

// Meshes the volume bounded by the surface: mode 2 tetrahedra, 3 hex-
// dominant; boundaryOnly adds no interior nodes. Deletes the surface's atoms
// and links its nodes to their mesh nodes. A new mesh owned by the caller,
// or null after a reported failure or an interruption; on every way out the
// grids and the partial mesh are gone and forwarding is blocked again. The
// counters (each may be null) receive the non-conformal faces of the
// conversion and, on success, the Steiner nodes left on surface edges and
// inside surface faces; traceLevel 1 and 2 write traces named after
// tracePath (null: none).
Mesh* meshVolume(int mode, Facet<R3>* surface, int boundaryOnly, int nodesPlacement, SizingResult* sizing,
                 int* nonConformalFaces, int* steinerAtEdges, int* steinerAtFaces, int traceLevel,
                 const std::string* tracePath);

// The faces of a meshing request's input where the solid is thinner across
// than tetrahedra of the run's sizes (h times the caller's ratio at the
// face's corners) can follow: the middle of the face lies behind a face
// across the solid (fc_mesh3::countFacesThinnerThan) nearer than sin 0.01
// degree (edge restoration's bound) times the smaller of the face's shortest
// edge and half of those sizes. The run itself refuses such a solid at its
// start, for the faces of the surface meshed at h; this count tells before
// that surface is made.
std::uint64_t countFacesThinnerThanCells(Facet<R3>* surface, double h);

}  // namespace fc_mesh3

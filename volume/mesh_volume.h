#pragma once
// The whole volume meshing run of a closed surface: the spatial hash over it,
// the box mesh, the constrained mesh of the surface (stage 2), then the
// interior stages and, for the hex-dominant method, the conversion. Stages
// still missing end the run as a reported failure naming them. The stage
// timers 1 to 6 of meshingTimers and timerHash time the run; progress runs
// under the stages 10 to 15.
//
//   int nonConformal = 0, atEdges = 0, atFaces = 0;
//   Mesh* mesh = fc_mesh3::meshVolume(2, surface, 1, 2, &sizing, &nonConformal, &atEdges, &atFaces, 0, nullptr);
//   if (!mesh) ...  // failed (reported) or interrupted

#include <cstdint>
#include <string>

#include "core/mesh.h"
#include "surface/pipeline/sizing_result.h"
#include "volume/orto_mesh.h"

namespace fc_mesh3 {

// The stages after the constrained mesh of the surface, each installed by
// the volume layer once it exists. A run that reaches a stage still null
// ends as a reported failure naming it ("Volume meshing stage NAME is not
// built in this version."), with nothing left behind.
struct VolumeStages {
  // Stage 3: the frame grid of the volume; null when interrupted or failed.
  TripoleOrtoMesh<R3>* (*defineVolumeTripoles)(Mesh* mesh, double h) = nullptr;
  // Stage 4: atoms on the boundary, then inside (cartesian or frame-directed).
  int (*insertSignalBoundaryAtoms)(Mesh* mesh, TripoleOrtoMesh<R3>* grid) = nullptr;
  int (*sowAtomsInCells)(TripoleOrtoMesh<R3>* grid, double h) = nullptr;
  // The frame-directed sowing answers the atoms it created, or
  // kSowingOverBudget when it stopped (reported) because the size field asks
  // for more cells than the run may make: the run then fails.
  std::uint64_t (*sowAtomsVolume)(Mesh* mesh, SizingResult* sizing, int traceLevel, const std::string* tracePath,
                                  int* traceCounter) = nullptr;
  // Stage 5: the atoms become nodes; then the slivers go.
  int (*doMeshInsertingAtoms_Delaunay)(Mesh* mesh, int traceLevel, const std::string* tracePath) = nullptr;
  int (*removeSlivers)(Mesh* mesh, bool internalAllowed) = nullptr;
  // Stage 6 (hex-dominant): directive edges, then the conversion.
  int (*markDirectiveEdges)(Mesh* mesh, Facet<R3>* surface, int traceLevel, const std::string* tracePath) = nullptr;
  int (*tet2Hex)(Mesh* mesh, int traceLevel, const std::string* tracePath) = nullptr;
};
extern VolumeStages volumeStages;

// What the sowing answers when the size field asks for too many cells.
inline constexpr std::uint64_t kSowingOverBudget = ~std::uint64_t(0);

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

}  // namespace fc_mesh3

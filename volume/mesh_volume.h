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

#include <string>

#include "core/mesh.h"
#include "surface/pipeline/sizing_result.h"

namespace fc_mesh3 {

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

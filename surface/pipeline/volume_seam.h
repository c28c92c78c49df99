#pragma once
// The volume mesher as the meshing request reaches it, its count of the
// places where a surface crosses itself, which every request asks of its
// meshed surface, and its count of the places where a volume request's input
// is too thin for its tetrahedra. The request lives in the surface pipeline, below volume/,
// and must not call up into it; the volume layer installs its entry points
// here when the library loads (volume/volume_hooks.cpp). A request that
// finds one it needs missing is an internal error.

#include <cstdint>
#include <string>

#include "core/mesh.h"
#include "surface/pipeline/sizing_result.h"

namespace fc_volume_seam {

struct Hooks {
  // fc_mesh3::countSurfaceSelfIntersections: the self-intersection incidences
  // of the surface, found with grid cells of 4 x size.
  std::uint32_t (*countSurfaceSelfIntersections)(Facet<R3>* surface, double size);
  // fc_mesh3::countFacesThinnerThanCells: the input's faces where the solid
  // is thinner across than tetrahedra of the sizes h asks can follow.
  std::uint64_t (*countFacesThinnerThanCells)(Facet<R3>* surface, double h);
  // fc_mesh3::meshVolume: the volume mesh of the closed surface (mode 2
  // tet_orto, 3 hex), owned by the caller; null after a reported failure.
  Mesh* (*meshVolume)(int mode, Facet<R3>* surface, int boundaryOnly, int nodesPlacement, SizingResult* sizing,
                      int* nonConformalFaces, int* steinerAtEdges, int* steinerAtFaces, int traceLevel,
                      const std::string* tracePath);
};

// All null until the volume layer installs them.
extern Hooks hooks;

}  // namespace fc_volume_seam

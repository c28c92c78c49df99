#pragma once
// The self-intersection count of a surface, which a volume method asks before
// it meshes the volume the surface bounds. Candidate pairs of triangles come
// from a temporary intersection hash hung on the surface; each is tested
// exactly, from both sides: neighbours count when one is folded back onto the
// other, triangles without a common node once for every edge of one that
// touches the other, and triangles sharing only a node never.

#include <cstdint>

#include "core/mesh.h"

namespace fc_mesh3 {

// The number of intersection incidences of the surface; 0 for a clean one
// (and when the run was interrupted while the hash was filled). size is the
// surface's mean edge length; the hash's cells start at 4 x size and are
// doubled until the grid fits, which changes which pairs are candidates, not
// the count. Fails for a surface that already carries a grid.
std::uint32_t countSurfaceSelfIntersections(Facet<R3>* surface, double size);

}  // namespace fc_mesh3

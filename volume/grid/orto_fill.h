#pragma once
// The fills decide which cells of a freshly built hash get records: the cells
// the surface cuts, found by clipping each triangle against the cells of its
// box (both boxes widened by a tenth of a cell), and for the spatial hash of
// the volume mesher also the cells inside the closed surface, found by
// flooding the outside from the border of the grid, with their distance in
// cell layers from the surface. Records are placed surface cells first, then
// inside cells, each group in ascending linear index. The fills report
// progress per hundredth face and stop, returning 0, when the run is
// interrupted.
//
//   HashOrtoMesh<R3>* hash = fc_orto_mesh::createSpatialHash(surface, 4 * h);
//   if (!hash) ...  // interrupted, or no grid can be built over the surface

#include <cstdint>

#include "core/mesh.h"
#include "volume/grid/orto_mesh.h"

namespace fc_orto_mesh {

// A hash over the surface's box with cells of edge h, filled by
// fillSpatialHash; its accepted types are still 0. Null when the grid can't
// be built or the run was interrupted during the fill. The caller owns it.
HashOrtoMesh<R3>* createSpatialHash(Facet<R3>* surface, double h);
// The same, filled by fillIntersectionHash.
HashOrtoMesh<R3>* createIntersectionHash(Facet<R3>* surface, double h);

// Records for the surface cells (classes 1 and 2, distance 0) and the inside
// cells (classes 2 and 4, distance in 26-neighbour layers); their number, 0
// when interrupted. Fails for a grid that holds records already and for a
// face outside the grid.
std::int32_t fillSpatialHash(HashOrtoMesh<R3>* grid, Facet<R3>* surface);
// Records for the surface cells only (class 1, distance -1); the same
// result and failures.
std::int32_t fillIntersectionHash(HashOrtoMesh<R3>* grid, Facet<R3>* surface);

}  // namespace fc_orto_mesh

#pragma once
// The self-intersection count of a surface, which a volume method asks before
// it meshes the volume the surface bounds, and the count of the faces where
// the solid is too thin for tetrahedra, which the volume run asks. Candidate
// pairs of triangles come from a temporary intersection hash hung on the
// surface; for the intersections each is tested exactly, from both sides:
// neighbours count when one is folded back onto the other, triangles
// without a common node once for every edge of one that touches the other,
// and triangles sharing only a node never.

#include <cstdint>
#include <functional>

#include "core/mesh.h"

namespace fc_mesh3 {

// The number of intersection incidences of the surface; 0 for a clean one
// (and when the run was interrupted while the hash was filled). size is the
// surface's mean edge length; the hash's cells start at 4 x size and are
// doubled until the grid fits, which changes which pairs are candidates, not
// the count. Fails for a surface that already carries a grid.
std::uint32_t countSurfaceSelfIntersections(Facet<R3>* surface, double size);

// The faces of a closed surface that lie across the solid from another part
// of the surface nearer than opening times their shortest edge: each corner
// of the face lies behind a face of that other part (within it, on the
// inner side of its plane, the two facing each other) by no more than that.
// A tetrahedron on such a face reaching across is flatter than opening in
// every direction: two sheets of a plate far thinner than its triangles. A
// corner where the two parts meet (the edge of a wedge) lies on both and
// counts for neither, and a face narrower than the solid is thick (along a
// needle) counts neither. size is the mean edge length, as for the count
// above; the candidates come from a grid of the faces whose cells are about
// twice as wide as the faces are long (never wider than 4 x size), which
// chooses no count. 0 also when interrupted.
std::uint64_t countThinSheetFaces(Facet<R3>* surface, double size, double opening);

// The faces of a closed surface whose middle lies across the solid from
// another part of it nearer than reach(face): the three points halfway from
// the face's centroid to its corners each lie behind another face (within
// it, on the inner side of its plane, their normals more than 120 degrees
// apart) by no more than that. Unlike corners, points inside the face keep clear of the rims
// of a sheet whose triangles span it from rim to rim, where a corner lies on
// the edge of the face across and rounding puts it on either side. size as
// above; 0 also when interrupted.
std::uint64_t countFacesThinnerThan(Facet<R3>* surface, double size,
                                    const std::function<double(const Face<R3>&)>& reach);

}  // namespace fc_mesh3

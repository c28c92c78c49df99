#pragma once
// The input checks and corrections of a meshing request: degenerate border
// edges collapsed, nodes that no face uses removed, nodes where two sheets
// of the surface meet and edges where it folds flat onto itself found.

#include <cstdint>

#include "core/type_id.h"

namespace fc_mesh {

// Collapses border edges whose ends coincide: pass 0 ends with equal
// coordinates, then (mode 1) pass 1 ends within fc_geom::pointsCoincide.
// Each pass sweeps the faces in container order until a sweep removes
// nothing, collapsing at most one edge per face and sweep. The survivor keeps
// its place: the second end when the first has more faces around it, the
// first when it has fewer; with as many, the first at the middle.
// The number removed by the last pass; fails for a mode other than 0 and 1.
int correctSurface(Facet<R3>& surface, int mode);

// Deletes the nodes that no face uses (a caller's buffer may hold such
// nodes); the number deleted.
std::uint64_t removeUnusedNodes(Facet<R3>& surface);

// The nodes whose faces do not form one fan, walked from face to face across
// the edges at the node: two sheets that meet at the node.
std::uint64_t countNonManifoldNodes(const Facet<R3>& surface);

// The edges where the surface folds flat onto itself: the two triangles face
// away from each other (their normals more than a right angle apart) and
// the far corner of each lies within gap of the other's plane (or within
// the coordinate tolerance of that corner when it is larger), and nearer to
// it than opening times its distance from their shared edge: the two close
// like the pages of a shut book. Triangles without a normal are left to
// countDegenerateFaces.
std::uint64_t countFlatFolds(const Facet<R3>& surface, double gap, double opening);

// The nodes of a closed surface at which the solid it bounds comes to a
// point narrower than solidAngle (steradians): the inside solid angle at the
// node, the sum of the inside dihedral angles at the node's edges less
// (edges - 2) pi, is below it. A node whose faces lack a normal or a
// neighbour is left out.
std::uint64_t countSharpPoints(const Facet<R3>& surface, double solidAngle);

// Turns every face over (corners 1 and 2 exchanged) in place: the faces keep
// their objects and order, the nodes stay, each edge word follows its edge,
// and quads stay paired with the same partner. The faces are relinked to
// their neighbours across the same edges. Fails when a face cannot be
// reconnected, which a surface oriented consistently before never gives.
void turnAllFacesOver(Facet<R3>& surface);

}  // namespace fc_mesh

#pragma once
// Measures of a single tetrahedron that the core itself uses (the member
// Cell::minDihedralCosine is defined beside them, in cell_measure.cpp). Like
// geom.h, this belongs to the bottom layer: it includes only core.

#include "core/math.h"

namespace fc_geom_measure {

// Cosine of the smallest dihedral angle of the tetrahedron (1/3 regular);
// 1.0 when a face is degenerate.
double tetDihedralCosine(const R3& p0, const R3& p1, const R3& p2, const R3& p3);

}  // namespace fc_geom_measure

#pragma once
// The part of a triangle that falls inside an axis-aligned box: its area and
// centroid, for spreading a surface triangle over the cells of a grid.

#include "core/math.h"
#include "core/rect.h"
#include "core/type_id.h"

namespace fc_geom_intersection {

// Clips triangle (p0, p1, p2) by the box. area (true area, not doubled) and
// centroid receive the clipped part, and 0 and (0, 0, 0) when there is none;
// true when that part has a non-zero area. A box with its kind bit set does
// not count a touch of its high faces as overlap. The area is never negative,
// so absolute changes nothing.
bool clipTriangleByBox(bool absolute, const rect<R3>& box, const R3& p0, const R3& p1, const R3& p2,
                       double* area = nullptr, R3* centroid = nullptr);

// clipTriangleByBox on the face's corner positions in corner order.
bool clipFaceByBox(bool absolute, const rect<R3>& box, const Face<R3>& face, double* area = nullptr,
                   R3* centroid = nullptr);

}  // namespace fc_geom_intersection

#pragma once
// The diagonal along which a quadrilateral of four spatial points is cut into
// two triangles.

#include "core/math.h"

namespace fc_tpl2 {

// 0 to cut p0..p3 along p0-p2, 1 along p1-p3. The cut whose two triangles
// face the same way wins (a concave quad is cut through its reflex corner);
// when both or neither do, the corner-angle cosines decide, p0-p2 winning a
// near tie.
int chooseQuadDiagonal(const R3& p0, const R3& p1, const R3& p2, const R3& p3);

}  // namespace fc_tpl2

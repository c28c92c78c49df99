#pragma once
// Quad pairs: the diagonal along which a quadrilateral of four spatial points
// is cut into two triangles, and the undoing of every quad of a surface. One
// of the local surface edits; their shared checks are in edit_guards.h.

#include "core/elements.h"
#include "core/math.h"

namespace fc_tpl2 {

// 0 to cut p0..p3 along p0-p2, 1 along p1-p3. The cut whose two triangles
// face the same way wins (a concave quad is cut through its reflex corner);
// when both or neither do, the corner-angle cosines decide, p0-p2 winning a
// near tie.
int chooseQuadDiagonal(const R3& p0, const R3& p1, const R3& p2, const R3& p3);

// Splits every quad of the surface back into its two triangles, which keep
// their links and lose MARK_QUAD. Fails for a null surface.
void unpairAllQuads(Facet<R3>* facet);

}  // namespace fc_tpl2

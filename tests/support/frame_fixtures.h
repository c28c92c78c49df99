#pragma once
// Frames for tests that need a frame field without building it from the
// geometry: full type-1 node frames with a chosen normal, first tangent,
// size and curvatures.

#include "core/elements.h"
#include "support/fixtures.h"

namespace fixtures {

// A full type-1 frame: the unit normal, the tangent brought into its plane
// and made unit (failing when it lies along the normal), the size, and the
// curvatures k1, k2 along axes 1 and 2 unless both are 0.
tripole<R3> surfaceFrame(const R3& normal, const R3& tangent, float size = -1.0f, double k1 = 0.0, double k2 = 0.0);

// Every node of the mesh gets surfaceFrame(normal, tangent, size).
void setSurfaceFrames(SurfaceMesh& mesh, const R3& normal, const R3& tangent, float size = -1.0f);

}  // namespace fixtures

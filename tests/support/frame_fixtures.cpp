/*
 * Builds type-1 surface frames for tests from a normal and a tangent, then copies one such frame
 * onto every node of a surface mesh.
 */
#include "support/frame_fixtures.h"

#include <stdexcept>

namespace fixtures {

tripole<R3> surfaceFrame(const R3& normal, const R3& tangent, float size, double k1, double k2) {
  R3 n = normal;
  if (!fc_math::setLength(n, 1.0)) throw std::invalid_argument("fixture: no normal");
  // Removes the tangent's normal part, t - (t.n)n; for example n = (0,0,1) and t = (1,0,1) give
  // (1,0,0).
  R3 t = fc_math::sub(tangent, fc_math::scale(fc_math::dot(tangent, n), n));
  if (!fc_math::setLength(t, 1.0)) throw std::invalid_argument("fixture: tangent along the normal");
  tripole<R3> frame(TRIPOLE_SURFACE);
  frame.setFrame(n, t);
  frame.size = size;
  if (k1 != 0.0 || k2 != 0.0) frame.setCurvatures(k1, k2);
  return frame;
}

void setSurfaceFrames(SurfaceMesh& mesh, const R3& normal, const R3& tangent, float size) {
  const tripole<R3> frame = surfaceFrame(normal, tangent, size);
  for (Node<R3>* node : mesh.nodes) node->setTripole(frame);
}

}  // namespace fixtures

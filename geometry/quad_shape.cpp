#include "geometry/quad_shape.h"

#include "services/out_log.h"

namespace fc_mesh_measure {

bool isQuadAcceptable(const Node<R3>* p0, const Node<R3>* p1, const Node<R3>* p2, const Node<R3>* p3,
                      const QuadShapeLimits& limits) {
  try {
    const Node<R3>* const node[4] = {p0, p1, p2, p3};
    for (const Node<R3>* n : node)
      if (!n) fc_out_log::fail();
    auto at = [&](int i) -> const R3& { return node[(i + 4) % 4]->point; };
    auto carries = [&](int i) { return (node[(i + 4) % 4]->mark & limits.cornerNodeMask) != 0; };

    for (int i = 0; i < 4; ++i) {
      const double c = fc_math::cosAngle(fc_math::sub(at(i + 1), at(i)), fc_math::sub(at(i - 1), at(i)));
      const bool marked = limits.cornerNodeMask != 0 && carries(i - 1) && carries(i) && carries(i + 1);
      if (c < (marked ? limits.minMarkedCornerCosine : limits.minCornerCosine)) return false;
    }
    R3 normal[4];
    for (int k = 0; k < 4; ++k) {
      bool ok = false;
      if (!(fc_math::triangleNormal(at(k - 1), at(k), at(k + 1), &normal[k], &ok) > 0.0) || !ok) return false;
    }
    int pairs = 0;
    for (int d = 0; d < 2; ++d)
      if (fc_math::cosAngle(normal[d], normal[d + 2]) >= limits.minNormalCosine) ++pairs;
    return pairs >= limits.requiredPairs;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.4572313");
  }
}

bool quadShapeAccepted(const Face<R3>* face, int i, const QuadShapeLimits& limits) {
  try {
    if (!face || i < 0 || i > 2) fc_out_log::fail();
    const FaceEdge across = face->neighbours[i];
    if (!across.face) return false;
    const Node<R3>* const opposite = across.face->cornerNode((across.edge + 2) % 3);
    if (!opposite) return false;
    return isQuadAcceptable(face->cornerNode((i + 1) % 3), face->cornerNode((i + 2) % 3), face->cornerNode(i),
                            opposite, limits);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1275132");
  }
}

}  // namespace fc_mesh_measure

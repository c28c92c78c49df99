/*
 * Tests a candidate quad's shape in layers. quadCornerJacobians gives each corner a signed sine
 * about the normal formed by the diagonals' cross product. isQuadConvex requires all four sines to
 * be above a rounding threshold. isQuadAcceptable adds the corner angle limits and the fold test
 * across both diagonals, and quadShapeAccepted builds the quad from a face and the face across one
 * of its edges.
 */
#include "geometry/quad_shape.h"

#include "services/out_log.h"

namespace fc_mesh_measure {

namespace {

// A corner whose sine is not above this is straight as far as rounding can
// tell: the sign of so small a product of unit vectors is noise.
constexpr double kStraightCornerSine = 1e-12;

}  // namespace

bool quadCornerJacobians(const R3 (&p)[4], double (&jacobians)[4]) {
  for (double& j : jacobians) j = 0.0;
  const R3 normal = fc_math::cross(fc_math::sub(p[2], p[0]), fc_math::sub(p[3], p[1]));
  const double normalLength = fc_math::length(normal);
  // The negated test also turns away a NaN length.
  if (!(normalLength > 0.0)) return false;
  for (int k = 0; k < 4; ++k) {
    const R3 next = fc_math::sub(p[(k + 1) % 4], p[k]);
    const R3 previous = fc_math::sub(p[(k + 3) % 4], p[k]);
    const double scale = fc_math::length(next) * fc_math::length(previous) * normalLength;
    // For the unit square the normal is (1,1,0) x (-1,1,0) = (0,0,2). At corner 0, next (1,0,0)
    // and previous (0,1,0) cross to (0,0,1), so the dot of 2 over a scale of 1*1*2 gives 1. An
    // edge of no length leaves its corner at 0.
    if (scale > 0.0) jacobians[k] = fc_math::dot(fc_math::cross(next, previous), normal) / scale;
  }
  return true;
}

bool isQuadConvex(const R3 (&p)[4]) {
  double jacobians[4];
  if (!quadCornerJacobians(p, jacobians)) return false;
  for (const double j : jacobians)
    if (!(j > kStraightCornerSine)) return false;
  return true;
}

bool isQuadAcceptable(const Node<R3>* p0, const Node<R3>* p1, const Node<R3>* p2, const Node<R3>* p3,
                      const QuadShapeLimits& limits) {
  try {
    const Node<R3>* const node[4] = {p0, p1, p2, p3};
    for (const Node<R3>* n : node)
      if (!n) fc_out_log::fail();
    // Indices wrap mod 4, so at(-1) is p3 and at(4) is p0.
    auto at = [&](int i) -> const R3& { return node[(i + 4) % 4]->point; };
    auto carries = [&](int i) { return (node[(i + 4) % 4]->mark & limits.cornerNodeMask) != 0; };
    const R3 corners[4] = {p0->point, p1->point, p2->point, p3->point};
    if (!isQuadConvex(corners)) return false;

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
    // d = 0 compares the triangles at corners 0 and 2, (p3,p0,p1) and (p1,p2,p3), which share the
    // diagonal p1-p3. d = 1 compares the pair that shares p0-p2.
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
    // The quad runs corners i+1, i+2, i and then the neighbour's corner off the shared edge. Face
    // edge (i, i+1) is then the quad's diagonal, so edge i is taken to join corners i and i+1.
    return isQuadAcceptable(face->cornerNode((i + 1) % 3), face->cornerNode((i + 2) % 3), face->cornerNode(i),
                            opposite, limits);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1275132");
  }
}

}  // namespace fc_mesh_measure

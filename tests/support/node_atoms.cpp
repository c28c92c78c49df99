/*
 * Prepares surface nodes for the quad-stage tests. Each node gets a frame about its averaged face
 * normal, and each node is then bound to a new vertex atom at its twin's first face corner.
 */
#include "support/node_atoms.h"

#include <cmath>
#include <stdexcept>

#include "support/frame_fixtures.h"

namespace fixtures {

namespace {

R3 nodeNormal(const Node<R3>* node) {
  R3 sum{0, 0, 0};
  fc_ring::forEachFace(node, [&](Face<R3>* f, int) {
    R3 n;
    if (f->unitNormal(n)) sum = fc_math::add(sum, n);
  });
  // Faces without a unit normal are skipped; if the rest cancel or none remain, the sum has no
  // length and the fixture throws.
  if (!fc_math::setLength(sum, 1.0)) throw std::invalid_argument("fixture: node without a normal");
  return sum;
}

// A unit direction across the normal.
R3 across(const R3& normal) {
  // Crossing with x unless the normal lies near x keeps the product away from zero length;
  // surfaceFrame then makes it unit.
  const R3 axis = std::fabs(normal.x) < 0.9 ? R3{1, 0, 0} : R3{0, 1, 0};
  return fc_math::cross(normal, axis);
}

}  // namespace

void setNodeNormalFrames(SurfaceMesh& mesh, float size) {
  for (Node<R3>* node : mesh.nodes) {
    const R3 normal = nodeNormal(node);
    node->setTripole(surfaceFrame(normal, across(normal), size));
  }
}

void bindNodesToTwinAtoms(SurfaceMesh& mesh) {
  for (Node<R3>* node : mesh.nodes) {
    Node<R3>* twin = node->twin;
    if (twin == nullptr) throw std::invalid_argument("fixture: node without twin");
    Face<R3>* face = nullptr;
    int corner = 0;
    fc_ring::forEachFace(twin, [&](Face<R3>* f, int c) {
      // Only the first face the ring walk reports is kept.
      if (face == nullptr) {
        face = f;
        corner = c;
      }
    });
    if (face == nullptr) throw std::invalid_argument("fixture: twin without faces");
    placeAtom(face, LOCATION_AT_VERTEX, corner, twin->point, node->frame)->bindNode(node);
  }
}

}  // namespace fixtures

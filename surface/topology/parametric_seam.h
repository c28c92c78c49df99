#pragma once
// What the surface topology asks of the caller's parametric surface. Those
// answers are computed by the parametric input of the surface pipeline, a
// layer above; it installs them here when the library loads. Until then
// (and in a unit test of this layer) both answer false: a node lies on no
// patch.

#include "core/elements.h"
#include "core/math.h"

namespace fc_parsurface_seam {

struct Hooks {
  // The patch position of a point that will be held by the face a b c (c
  // null for a point on the edge a b); false when it can't be placed.
  bool (*projectToPatch)(const R3& target, const Node<R3>* a, const Node<R3>* b, const Node<R3>* c,
                         ParametricPosition& out);
  // The node's first principal direction (unit, in the tangent plane) and
  // the curvatures along it and along the perpendicular parameter direction;
  // false when the node lies on no patch or a query fails.
  // The node's normal may be stored into its frame on the way.
  bool (*principalCurvatureDirections)(Node<R3>* node, R3& direction, double& k1, double& k2);
};

// All null until the parametric input installs them.
extern Hooks hooks;

inline bool projectToPatch(const R3& target, const Node<R3>* a, const Node<R3>* b, const Node<R3>* c,
                           ParametricPosition& out) {
  return hooks.projectToPatch != nullptr && hooks.projectToPatch(target, a, b, c, out);
}

inline bool principalCurvatureDirections(Node<R3>* node, R3& direction, double& k1, double& k2) {
  return hooks.principalCurvatureDirections != nullptr && hooks.principalCurvatureDirections(node, direction, k1, k2);
}

}  // namespace fc_parsurface_seam

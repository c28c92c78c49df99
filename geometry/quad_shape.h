#pragma once
// The shape test of a candidate quad: its corner angles and how far it folds
// along each diagonal. Part of the mesh measures (fc_mesh_measure).
//
// Part of the bottom layer with core/ and services/: joining a quad in the
// core applies it, so this header and quad_shape.cpp include only core.
//
// Namespace fc_mesh_measure spans geometry/mesh_measure.h, element_measure.h
// and quad_shape.h.

#include <cstdint>

#include "core/elements.h"

// The limits of fc_mesh_measure::isQuadAcceptable; the caller fills them.
struct QuadShapeLimits {
  // Smallest cosine allowed between the normals of the two corner triangles
  // at the ends of a diagonal.
  double minNormalCosine = 0.0;
  // Smallest corner cosine allowed (a larger corner angle fails).
  double minCornerCosine = 0.0;
  // The same for a corner whose three nodes all carry a bit of cornerNodeMask.
  double minMarkedCornerCosine = 0.0;
  // How many of the two diagonals must pass the normal test.
  std::int32_t requiredPairs = 2;
  std::uint64_t cornerNodeMask = 0;
};

namespace fc_mesh_measure {

// The quad p0..p3 (in quad order) passes when it is convex (isQuadConvex,
// whatever the limits), no corner cosine is below its limit (equal passes)
// and at least requiredPairs diagonals have corner triangle normals whose
// cosine reaches minNormalCosine. A degenerate corner triangle fails it.
bool isQuadAcceptable(const Node<R3>* p0, const Node<R3>* p1, const Node<R3>* p2, const Node<R3>* p3,
                      const QuadShapeLimits& limits);

// The scaled Jacobians of the quad's corners p[0..3] (in quad order): at
// corner k the sine of its angle, positive where the corner turns the way of
// the quad's own normal and negative where it turns against it. The quad's
// normal is the cross product of its diagonals, the sum of its two
// triangles' area vectors for either diagonal, so the measure is the same
// whichever diagonal joins it. False, with every Jacobian 0, when the quad
// has no normal (parallel diagonals, or one of no length).
//   (0,0,0) (1,0,0) (1,1,0) (0,1,0): 1 at every corner;
//   (0,0,0) (2,0,0) (0.5,0.5,0) (0,2,0): negative at the reflex corner 2.
bool quadCornerJacobians(const R3 (&p)[4], double (&jacobians)[4]);

// All four corners turn the same way about the quad's own normal, each by
// more than rounding can decide: the quad is a valid element. A straight
// corner, a corner between edges of no length or a quad without a normal
// is not convex.
bool isQuadConvex(const R3 (&p)[4]);

// The shape test of the quad that face would form with the face across its
// edge i; false when there is none.
bool quadShapeAccepted(const Face<R3>* face, int i, const QuadShapeLimits& limits);

}  // namespace fc_mesh_measure

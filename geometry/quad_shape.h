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

// The quad p0..p3 (in quad order) passes when no corner cosine is below its
// limit (equal passes) and at least requiredPairs diagonals have corner
// triangle normals whose cosine reaches minNormalCosine. A degenerate corner
// triangle fails it.
bool isQuadAcceptable(const Node<R3>* p0, const Node<R3>* p1, const Node<R3>* p2, const Node<R3>* p3,
                      const QuadShapeLimits& limits);

// The shape test of the quad that face would form with the face across its
// edge i; false when there is none.
bool quadShapeAccepted(const Face<R3>* face, int i, const QuadShapeLimits& limits);

}  // namespace fc_mesh_measure

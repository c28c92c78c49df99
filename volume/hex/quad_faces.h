#pragma once
// Quadrilateral faces of hexahedra and prisms made of tetrahedra: the
// quadrilaterals that can close a corner, the two triangles (and a flat
// tetrahedron lying on them) that make a quadrilateral, and its flatness and
// angle tests. Everything here only reads the mesh (edge kinds left
// unclassified are classified on reading).
//
// A quadrilateral (q0, q1, q2, q3) is given in the order whose normal points
// out of the element being assembled; its triangles are faces of the cells
// on the element's side, in their outward order.

#include <cstdint>

#include "core/elements.h"

// One candidate quadrilateral.
struct QuadFace {
  Edge* diagonal = nullptr;         // the edge splitting the face into tri[0], tri[1]
  Edge* coveredDiagonal = nullptr;  // sliver mode: the other diagonal, under the flat cell
  Edge* sideA = nullptr;            // first leg's far corner -> the fourth corner
  Edge* sideB = nullptr;            // the fourth corner -> second leg's far corner
  CellFace tri[2];                  // the two triangles as faces of inner cells
  Node<R3>* corner = nullptr;       // the fourth corner
  std::int32_t diagonalIndex = 0;   // 0: diagonal q0-q2, 1: q1-q3
  std::uint8_t sliver = 0;          // 1: tri are the faces of a flat cell lying on the face
};

namespace fc_hex {

inline constexpr int maxCornerQuads = 50;

// The quadrilaterals (P, A0, Q, A1) that close the corner at P between the
// edges e1 = P-A0 and e2 = P-A1, in discovery order, at most 50. Q must have
// a smaller id than exclude[0] (the search's root corner) and be none of
// the four exclusions (null entries ignored). Returns the number written.
int findCornerQuads(Node<R3>* P, Edge* e1, Edge* e2, Node<R3>* const exclude[4], QuadFace out[maxCornerQuads]);

// Fills diagonal, coveredDiagonal, diagonalIndex, sliver and tri of out
// (when given) for the quadrilateral (q0, q1, q2, q3) when mesh triangles
// make it; false when they don't or a supercell already holds the face in
// a way this face cannot share.
bool findQuadTriangles(Node<R3>* q0, Node<R3>* q1, Node<R3>* q2, Node<R3>* q3, QuadFace* out);

// Both splits of the quadrilateral fold by at most 45 degrees.
bool isQuadFlat(const Node<R3>* a, const Node<R3>* b, const Node<R3>* c, const Node<R3>* d);

// The corner test against the cached cosine of max_angle_for_quad: fails
// when that cosine is greater than |cos| of a corner angle. With a limit
// above 90 degrees (the cosine negative) it never fails.
bool checkQuadAngles(const Node<R3>* a, const Node<R3>* b, const Node<R3>* c, const Node<R3>* d);

}  // namespace fc_hex

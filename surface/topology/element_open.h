#pragma once
// Element open: a node is split in two and a new element opened between the
// halves. One of the local surface edits; their shared checks are in
// edit_guards.h.
//
// Given a node C and two of its edge neighbours P and Q, the fan of faces
// around C from the edge P-C (the face in which it runs from P to C) to the
// edge C-Q moves to a new node N at the given point, and two new triangles
// (P, C, N) and (Q, N, C), together the quadrilateral P, C, Q, N, close the
// gap. Guarded like the collapse: a refusal leaves the mesh untouched.
//
//   Node<R3>* n = nullptr;
//   if (fc_tpl2::elementOpen(p, c, q, &point, &n)) quad::joinOnEdge(c, n);

#include "core/elements.h"

namespace fc_tpl2 {

// Opens the element; newNode (when given) receives N, null on refusal. The
// fan faces keep their identities, atoms, marks, group and material; the new
// triangles take the group and material of the fan's first and last face,
// are not paired, and carry MARK_QUAD where the faces across are paired. N
// is a surface node without frame or atom. Refused for null or repeated
// nodes, a point that is not finite, an edge C-P or C-Q without faces or
// that is a quad's diagonal, a fan that meets a border or a MARK_REQUIRED or
// MARK_RIDGE edge before reaching P and Q, a fixed fan face or edge leaving
// C (but C-Q), and new or moved faces that would turn over or fold. Fails for
// a null point.
bool elementOpen(Node<R3>* p, Node<R3>* c, Node<R3>* q, const R3* point, Node<R3>** newNode);

// Whether the open with N at the point passes every test of elementOpen but
// the crossing guard's: those read only the faces at C and at its
// neighbours. Changes nothing: the guard, whose searches tidy its tree and
// count the faces they examine, is not asked.
bool elementOpenFitsAround(Node<R3>* p, Node<R3>* c, Node<R3>* q, const R3& point);

}  // namespace fc_tpl2

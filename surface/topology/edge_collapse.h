#pragma once
// Edge collapse: two nodes of the surface become one. One of the local
// surface edits; their shared checks are in edit_guards.h.
//
// A direct collapse merges the two ends of an edge; a diagonal collapse the
// two apexes of the triangle pair on an edge. The triangles on the edge (the
// side faces) disappear, every other face of the removed node R is
// re-attached to the survivor S with its identity, atoms, marks, group and
// material, and S may move to a target. Guarded: locks, borders, the shape of
// the faces around a moving node and the topology around the edge are tested
// first, and a refusal leaves the mesh untouched.
//
//   FaceEdge edge{face, 1};
//   fc_tpl2::eatEdge(nullptr, nullptr, &edge, 0, 0.5, nullptr, 1, 0, 0, 0);  // merge at the middle

#include "core/elements.h"

namespace fc_tpl2 {

// Collapses the edge given as face and edge index (then a = corner e, b =
// corner e+1 of it), or the edge between a and b, or, when they share no
// edge, the diagonal of the triangle pair whose apexes they are. survivor 0
// keeps a and removes b, otherwise b survives. The survivor goes to target
// when given, else to a + t (b - a) with t clamped to [0, 1].
// allowBorder: border edges may be collapsed and border nodes moved.
// checkEdge: refuse when the collapsed edge carries a locked mark.
// checkMergedEdges: refuse when the edges at R that merge into edges of S
// carry a locked mark. checkNodeEdges: refuse when an edge at a moving node
// (but the collapsed one) carries a fixing mark. Refused (false) for a
// target that is not finite, a t that is not a number, a == b and every
// failed test. Fails for a null face, an edge outside 0..2, or null nodes
// without an edge.
bool eatEdge(Node<R3>* a, Node<R3>* b, FaceEdge* edge, int survivor, double t, const R3* target, int allowBorder,
             int checkEdge, int checkMergedEdges, int checkNodeEdges);

}  // namespace fc_tpl2

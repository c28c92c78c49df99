#pragma once
// Point insertion: a new node splits a triangle into three, or an edge (and
// the one or two triangles on it) into two halves. One of the local surface
// edits; their shared checks are in edit_guards.h.
//
// Each call is a guarded transaction: refused (false) with the mesh
// untouched, or done with the old faces deleted (their atoms with them) and
// border-edge marks, face marks, group and material carried to the new
// faces. A new node is a surface node (kind 2) without frame or atom.
//
//   Node<R3>* node = nullptr;
//   if (fc_tpl2::insertPointInFace(face, &centroid, &node, 0, &created)) ...

#include "core/elements.h"
#include "geometry/mesh_search2.h"

namespace fc_tpl2 {

// Splits the face into (N, c_i, c_i+1), i = 0..2, around a new node N at
// point. Refused for a locked face, a degenerate face, a point that is not
// finite or that a sub-triangle would put on or beyond an edge. newNode
// (when given) receives N, null on refusal; newFaces (when given) is emptied
// and receives the three new faces; carryFaceMarks gives them the old face's
// mark word. Fails for a null face or point.
bool insertPointInFace(Face<R3>* face, const R3* point, Node<R3>** newNode, int carryFaceMarks,
                       HandleIntMap* newFaces);

// Splits edge e of the face (and of the face across it) at a new node N at
// point: two new faces on a border edge, four otherwise. Refused for a locked
// face on either side, a locked edge when checkEdgeLock, two side faces on
// the same three nodes, a degenerate side face, a point that is not finite
// or that a new face would turn over.
// carrySplitEdgeMarks gives both halves the split edge's mark word,
// carryFaceMarks each new face the mark word of the face it replaces.
// removedFaces and newFaces (when given) are emptied and receive the
// replaced faces (their handles keep the ids) and the new ones. Fails for a
// null face or point and an edge outside 0..2.
bool insertPointOnEdge(Face<R3>* face, int e, const R3* point, Node<R3>** newNode, int checkEdgeLock,
                       int carrySplitEdgeMarks, int carryFaceMarks, HandleIntMap* removedFaces,
                       HandleIntMap* newFaces);

}  // namespace fc_tpl2

#pragma once
// Inserting one point as a new node into a valid tetrahedral mesh.
//
// insertPointDelaunay grows the Bowyer-Watson cavity: from a seed (the cells
// around an edge, the two cells at a face, or one cell) over the neighbours
// whose circumspheres hold the point, made star-shaped as seen from it, then
// deleted and re-filled with one cell per cavity boundary face, each joining
// the new node to that face. In constrained mode protected faces and cells
// (MARK_PROTECTION_MASK) bound the cavity. splitEdgeAtPoint is the fall-back
// when no cavity forms: the cells around an edge are split at a point inside
// its star.
//
// Both use MARK_MESH1 and MARK_MESH2 on cells and cell faces as scratch and
// leave them clear, whatever the result. A refusal changes nothing.
//
//   Node<R3>* node = nullptr;
//   if (fc_tpl3::insertPointDelaunay(p, nullptr, nullptr, cell, false, nullptr, &node)) ...

#include "core/elements.h"

namespace fc_tpl3 {

// Inserts p as a new node (kind 4) of the mesh that holds the seed. The seed
// is the first of these that holds p: the star of seedEdge, the pair of cells
// at seedFace, or seedCell (in constrained mode a protected seed cell
// refuses; a point near one of its edges whose star holds it, spheres
// checked, seeds from that edge). With minShape, every new cell must have
// at least that tetShape. With bound (a dihedral cosine), the flips' quality
// rule holds: a new cell above it is refused unless the new cells' worst
// improves on the cavity's worst. *newNode (when given) is set to null first,
// and to the new node on success. False when no seed holds p, when p lies in
// the plane of a boundary face of a seed cell (the new cell there would be
// flat), when minShape or bound refuses, and for a point with a non-finite
// coordinate. No new cell is without volume: a non-seed cavity cell with a
// boundary face in p's plane up to rounding (within 1e-13 of the product of
// the distances from p to its corners) is left out. A new cell may still be
// thinner than a billionth of its edges, where the Delaunay cavity asks it
// of nodes of one planar face.
bool insertPointDelaunay(const R3& p, Edge* seedEdge, const CellFace* seedFace, Cell* seedCell, bool constrained,
                         const double* minShape, const double* bound, Node<R3>** newNode);

// Splits the n cells around the edge at p into 2n cells on a new node (kind
// 4) and deletes the edge. p need not lie on the edge, only strictly inside
// its star. False when the edge lies on the mesh boundary or has fewer than
// three cells, in constrained mode when the edge, a cell around it or a face
// of theirs at the edge is protected, and for a point outside the star or
// with a non-finite coordinate; also when p lies in the plane of one of the
// faces it would join (a new cell would be flat), and by bound as in the
// cavity.
bool splitEdgeAtPoint(Edge* e, const R3& p, bool constrained, const double* bound, Node<R3>** newNode);

// Benchmark seam: while it points somewhere, the insertions add there the
// seconds of their phases (two clock readings per phase; nothing while null).
struct InsertionPhases {
  double query = 0.0;      // spatial hash queries of the point location
  double cellTests = 0.0;  // the located cells tested, edges measured
  double growth = 0.0;     // seed, growth, star shape and shape bound of the cavity
  double deletion = 0.0;   // boundary records and the deletion of the cavity
  double creation = 0.0;   // the new node and cells
};
extern InsertionPhases* insertionPhases;

// Test and benchmark seam: while set, the cavity's new cells are made by
// Mesh::createCell (walking the rings) instead of from what the cavity
// knows of them. Both leave the same mesh.
extern bool retriangulateThroughRings;

}  // namespace fc_tpl3

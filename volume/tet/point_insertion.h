#pragma once
// The insertion of points into the tetrahedral mesh, starting from the box
// mesh (volume/tet/box_mesh.h). insertPointInMesh locates a point through the
// mesh's spatial hash, reuses or moves a node already there, or inserts it by
// the Delaunay cavity on the cell, face or edge that holds it, falls back to
// splitting the nearest edge, and perturbs the point very slightly when
// nothing works where it is; insertNode adds the retry of the constrained
// passes.
//
//   std::unique_ptr<Mesh> mesh(fc_mesh3::createBoxTetMesh(&box));
//   // ... hang a spatial hash on mesh->grid, open forwarding ...
//   Node<R3>* node = nullptr;
//   const MarkFilter keep{MARK_FIXED, true};
//   fc_mesh3::insertPointInMesh(mesh.get(), p, nullptr, nullptr, nullptr, &keep, false, &node, nullptr,
//                               fc_mesh3::INSERT_VOLUME_NODE, nullptr, ...);

#include <cstdint>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"

namespace fc_mesh3 {

// What insertions did, as the node insertion stages report it.
struct PointInsertionCounters {
  int insertedInCell = 0;
  int insertedOnEdgeOrFace = 0;
  int insertedByEdgeSplit = 0;
  int insertedAtNode = 0;
  int flips23 = 0;
  int edgeTransformations = 0;
};

// Insertion flags: when to run the improvement sweeps around the new node.
enum : unsigned {
  INSERT_SWEEP_AFTER_CAVITY = 1,  // after every cavity insertion
  INSERT_SWEEP_AFTER_SLIVER = 2,  // after a cavity leaving a cell of at most 0.5 degree at the node
  INSERT_SWEEP_AFTER_SPLIT = 4,   // after an edge split
  // The cavity and the split keep the flips' quality rule with the flat-cell
  // bound (fc_tpl3::kFlatCellCosine): no new cell flatter than 0.01 degree
  // unless the new cells improve on those they replace; a point so refused
  // is not perturbed and tried again.
  INSERT_FLAT_BOUND = 8,
  INSERT_SURFACE_NODE = 4,
  INSERT_VOLUME_NODE = 6,
  INSERT_STEINER_IN_FACE = 5,
  INSERT_STEINER_IN_EDGE = 4,
  INSERT_SLIVER_NODE = 13,
};

// The work of the located insertions since the process started, for the
// tests and benchmarks: searches answered by a walk from the node placed
// before and the cells those walks examined, and searches answered by the
// spatial hash and the handles its lists held for them.
struct SearchCounters {
  std::uint64_t walks = 0;
  std::uint64_t cellsWalked = 0;
  std::uint64_t queries = 0;
  std::uint64_t handlesTested = 0;
};
extern SearchCounters searchCounters;

// Inserts p into the mesh; true when a node now stands at p (new, reused or
// moved), given in *newNode (null first, and on failure). Hints are tried
// first; then the spatial hash (the mesh must have one, and forwarding must
// be open) locates p. A node found within the point tolerance is reused
// (same point) or moved to p unless the snap filter (null: none) matches it;
// a cell holding p seeds a cavity; else the nearest edge around is split;
// else p is perturbed (at most 3 x min(point tolerance, 1e-5 x mean edge)
// along up to five directions) and tried again, except under
// INSERT_FLAT_BOUND. constrained and minShape go to the cavity, the flags'
// flat bound to the cavity and the split. Each given counter receives what this call
// counted. A failure changes nothing.
bool insertPointInMesh(Mesh* mesh, const R3& p, Edge* hintEdge, const CellFace* hintFace, Cell* hintCell,
                       const MarkFilter* snapFilter, bool constrained, Node<R3>** newNode, const double* minShape,
                       unsigned flags, int* insertedInCell, int* insertedOnEdgeOrFace, int* insertedByEdgeSplit,
                       int* insertedAtNode, int* flips23, int* edgeTransformations);

// insertPointInMesh without a hint cell; mode 1 or 2 is constrained, and
// mode 2 tries once more, unconstrained and without minShape, when the first
// attempt fails. *plain (when given) receives whether the last attempt was
// constrained.
bool insertNode(Mesh* mesh, const R3& p, Edge* hintEdge, const CellFace* hintFace, const MarkFilter* snapFilter,
                int mode, Node<R3>** newNode, const double* minShape, unsigned flags, bool* plain,
                int* insertedInCell, int* insertedOnEdgeOrFace, int* insertedByEdgeSplit, int* insertedAtNode,
                int* flips23, int* edgeTransformations);

// Undoes the restoration marks near a node that an unconstrained insertion
// may have placed across the restored surface: edgeMask on its edges,
// cellFaceMask on the cell faces at it, and, for the node and the far end of
// each of its edges, faceEdgeMask and faceMask around its twin surface node
// and on the face edge or face its atom lies on.
void unmarkAroundNode(Node<R3>* meshNode, std::uint64_t faceEdgeMask, std::uint64_t edgeMask,
                      std::uint64_t faceMask, std::uint64_t cellFaceMask);

// How many times unmarkAroundNode has run in this process: what was found
// marked on the surface holds while the count stays.
std::uint64_t unmarkCount();

// How many nodes insertNode has moved onto the point it was given, in this
// process: the cells keep their nodes but change shape.
std::uint64_t snapMoveCount();

// The moves of snapMoveCount and the calls of unmarkAroundNode so far, and
// the last of them (as that count) that reached the node: moved or unmarked
// itself, or a neighbour of such a node then; 0 for none (or none since
// forgetTouches). What the cells around a node answer changes only with
// its ring, with a move and with marks taken away.
std::uint64_t touchCount();
std::uint64_t lastTouchOf(const Node<R3>* node);
void forgetTouches();

}  // namespace fc_mesh3

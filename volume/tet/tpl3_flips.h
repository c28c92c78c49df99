#pragma once
// Local topological operations on a tetrahedral mesh: the 2-3 flip of a
// face, the edge transformation that re-fills the cells around an interior
// edge as a fan from one of its ring nodes (3-2, 4-4, 5-6, ... in one
// routine, with a mode that keeps protected cells and re-fills the wedge
// between them), the 3-2 flip, the collapse of a volume node onto a
// neighbour, the chooser for a face that a missing segment crosses, and the
// two improvement sweeps around a node.
//
// Mode 1 performs, mode 0 only tests. Every operation refuses (false, the
// mesh unchanged) or performs completely; an inconsistency it finds is an
// internal error (thrown, after its tag is logged). New cells are made by
// Mesh::createCell with the non-positive refusal on, and the face words of
// the region's boundary faces without neighbour are carried over to them.
//
// The quality rule: W is the largest Cell::minDihedralCosine (larger is
// worse) of the cells removed (W_old) and of those created (W_new). With
// improvement required an operation is refused unless W_new < W_old; with a
// bound B it is refused unless W_new < W_old or W_new <= B. Both
// comparisons refuse a NaN. Each operation a sweep accepts lowers W, but W
// is computed per cell in its own corner order, so two configurations
// within rounding of each other could each look better than the other: a
// sweep stops after sweepOperationLimit operations and is counted.
//
//   int flips = fc_tpl3::flipFacesAroundNode(node, true, 0);

#include <cstdint>

#include "core/elements.h"
#include "core/math.h"

namespace fc_tpl3 {

// Replaces c and its neighbour across face f by three cells around the edge
// joining their apexes. Refused without a neighbour; with checkMarks when
// either cell or the face is protected; with checkConvexity unless
// isFlip23Convex; by the quality rule when a bound is given or improvement
// required. A non-zero nodeMark is ORed into the five nodes.
bool flip23(int mode, Cell* c, int f, bool checkMarks, bool checkConvexity, const double* bound,
            bool requireImprovement, std::uint64_t nodeMark);

// Whether c has a neighbour across f and the three cells of the 2-3 flip all
// have a positive orientation determinant and none is flat (a corner in the
// plane of the other three, fc_geom::inPlaneOf).
bool isFlip23Convex(Cell* c, int f);

// Removes the interior edge e by joining the fan node p, a ring node of e, to
// every boundary face of its ring that does not hold p: 2n - 4 cells for n
// cells around e. With keepProtected (effective with checkMarks) protected
// cells around e stay, and the unprotected wedge between two of them is
// re-filled instead. Refused for an edge on the mesh boundary or with fewer
// than three cells, for protected cells, faces or edge (as checkMarks and
// keepProtected say), when checkOrientation finds a new cell not positive or
// flat, and by the quality rule. newWorst (when given) receives W_new. A fan node
// that is not a ring node is an internal error unless a test refuses first.
bool flipEdgeByFan(int mode, Edge* e, Node<R3>* p, bool keepProtected, bool checkMarks, bool checkOrientation,
                   const double* bound, bool requireImprovement, std::uint64_t nodeMark, double* newWorst);

// The 3-2 flip of an edge with exactly three cells around it, the fan node
// taken from the first cell of its ring; marks and orientation checked, no
// quality rule (newWorst, when given, receives W_new for the caller to judge).
bool flip32(int mode, Edge* e, double* newWorst);

// Deletes the volume node g and re-fills its star as a fan from its
// neighbour a; always performs when valid. Refused for a protected node,
// edge, cell or face of the star, a node that is not a volume node or lies
// on the mesh boundary, a new cell that would not be positive or would be
// flat, and by the quality rule with a bound. g is deleted unless it carries
// MARK_AUTODELETE_LOCK.
bool collapseNodeOnto(Node<R3>* g, Node<R3>* a, const double* bound);

// For a segment leaving c's node f through face f: performs the edge
// transformation (fan from that node) of the face edge whose new cells are
// best, when one is valid under the bound, else a valid 2-3 flip of the face;
// false when neither is.
bool flipCrossedFace(Cell* c, int f, const double* bound);

// The interior edge whose 3-2 flip creates the triangle (a, b, c): found
// from the cells around edge a-b; edge (when given) receives it. False when
// there is none.
bool findFlip32EdgeForTriangle(Node<R3>* a, Node<R3>* b, Node<R3>* c, Edge** edge);

// The operations one node-star sweep may perform around a node with this
// many cells when it begins: a few for each of them.
int sweepOperationLimit(int starCells);

// How many node-star sweeps have stopped at their limit since the library
// was loaded (a count that only grows; callers compare two readings).
std::uint64_t stoppedSweepCount();

// Sweeps the cells around the node in ring order, trying the 2-3 flip of the
// face opposite the node with convexity checked and improvement required,
// until a sweep flips nothing or the flips reach their limit; the number of
// flips.
int flipFacesAroundNode(Node<R3>* node, bool checkMarks, std::uint64_t nodeMark);

// Walks the cells around the node, trying the edge transformations of the
// edges opposite it with the node as fan node (orientation checked,
// improvement required): each time the first that a walk from the start of
// the ring would find is performed, until none is left or they reach their
// limit; the number performed. The work grows with the ring plus the
// transformations, not their product.
int flipEdgesTowardNode(Node<R3>* node, bool checkMarks, std::uint64_t nodeMark);

// cos(0.01 degree), as a dihedral cosine: the smallest dihedral angle of a
// cell that the kernel's flips still make freely (edge restoration's bound).
// A cell whose smallest angle is below it is flat.
inline constexpr double kFlatCellCosine = 0.9999999847691291;

// Whether the cell is flat: a corner in the plane of the other three
// (fc_geom::inPlaneOf), or its smallest dihedral angle below 0.01 degree
// (Cell::minDihedralCosine above kFlatCellCosine).
bool isFlatCell(const Cell& cell);

// The flat cells outside supercells: their number, how many of them have
// zero volume (a corner in the plane of the other three), and the smallest
// dihedral angle among them in radians, as the mesh quality report measures
// it (fc_geom_measure::cellMinDihedralAngle; pi when there is none).
struct FlatCells {
  int count = 0;
  int zeroVolume = 0;
  double smallestAngle = fc_math::pi;
};
FlatCells countFlatCells(const Mesh& mesh);

// Takes the flat cells outside supercells away by local flips: of the edge
// transformations of a flat cell's edges (from each ring node) and the 2-3
// flips of its faces, the one whose new cells are best, as long as it
// improves on the cells it removes (marks and orientation checked). The
// cells a flip makes are looked at again, at most once per cell of the mesh
// in all. The number of flat cells left, which nothing could remove (on the
// mesh boundary, say).
int removeFlatCells(Mesh* mesh);

}  // namespace fc_tpl3

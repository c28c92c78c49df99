#pragma once
// Where a surface comes within reach of itself: the part of it that an edit
// moving the surface by up to a reach could take through another part of
// the same surface. The crossing guard (crossing_guard.h) watches only
// there.
//
//   NearRegion near = nearRegion(facet, largestSize, faceBudget);
//   if (near.meets(lo, hi)) ...  // a box within a cell of the region

#include <cstdint>
#include <limits>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"

namespace fc_tpl2::crossing {

// Where an edit that moves the surface by up to reach could take it
// through another part of itself: the cells of a grid reach wide where a
// part of the surface that is not the face's neighbour on the surface (the
// far side of a wall, the other shell, the other face of a sheet, the other
// side of a gap or of a sharp wedge) lies within reach of a face. A cell
// with faces is clear when the surface in each of the 27 cells around it
// looks one way (its faces' normals, weighted by their areas, cancel less
// than half of their sum) and those directions lie within
// kWatchedConeDegrees of one direction: the surface there is one sheet,
// which no line along that direction meets twice (along a line, a closed
// surface is entered and left in turn), and an edit that moves it less than
// the cell's width folds it only against faces beside its own, which the
// edits' shape tests see. A block finds parts up to three cells apart: a
// cell stays in the region only when the same test on cells half as wide,
// inside it, finds parts there too, so that the region holds the parts
// within half a cell of each other, and none more than a cell and a half
// apart.
class NearRegion {
 public:
  // The whole of space: an open surface (its sheets need not take turns),
  // a surface too large for a grid at the reach (or to cut into pieces of
  // it: a reach far finer than any run could mesh it at), or one near
  // itself over more than half of its cells.
  static NearRegion everywhere();

  bool isEmpty() const { return !everywhere_ && slots_.empty(); }
  bool isEverywhere() const { return everywhere_; }
  // Whether the box comes within a cell of a cell of the region (a box
  // across more than 125 cells with that margin is taken to).
  bool meets(const R3& lo, const R3& hi) const;

 private:
  friend NearRegion nearRegion(const Facet<R3>& facet, double reach, double mostPieces);
  static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
  bool holds(std::uint64_t key) const;

  bool everywhere_ = false;
  double width_ = 1.0;
  R3 origin_{};
  std::vector<std::uint64_t> slots_;  // the keys of the cells and those beside them, hashed
  // The least and greatest indices of those cells along each axis: most
  // boxes of a surface with a small region lie outside them.
  std::int64_t first_[3] = {0, 0, 0}, last_[3] = {-1, -1, -1};
  // Those bounds in space, half a cell wider on every side, when the
  // cells are wide enough beside the coordinates for that half cell to
  // outweigh their rounding.
  bool spaceBounds_ = false;
  double below_[3] = {0, 0, 0}, above_[3] = {0, 0, 0};
};

// The region of the surface within reach of itself; everywhere, without
// measuring, when the faces would be cut into more pieces a reach wide than
// mostPieces (the faces a run may make: a run at such sizes stops at its
// budget) and 2^22.
//
//   NearRegion near = nearRegion(facet, largestSize, faceBudget);
//   if (!near.isEmpty()) watch.emplace(facet, std::move(near));
NearRegion nearRegion(const Facet<R3>& facet, double reach,
                      double mostPieces = std::numeric_limits<double>::infinity());

// The widest cone of directions that nearRegion takes for one sheet. (A
// cell over a wedge sharper than 60 degrees, its two sides cancelling more
// than half of their normals, has no direction at all.)
inline constexpr double kWatchedConeDegrees = 75.0;

}  // namespace fc_tpl2::crossing

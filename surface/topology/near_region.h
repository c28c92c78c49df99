#pragma once
// Where a surface comes within reach of itself: the part of it that an edit
// moving the surface by up to a reach could take through another part of
// the same surface. The crossing guard (crossing_guard.h) watches only
// there.
//
//   NearRegion near = nearRegion(facet, largestSize, faceBudget);
//   if (near.meets(lo, hi)) ...  // a box in the region or in an empty cell beside it

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"

namespace fc_tpl2::crossing {

// The bounds of a triangle's corners.
inline void triangleBounds(const R3 (&p)[3], R3& lo, R3& hi) {
  lo = hi = p[0];
  for (int i = 1; i < 3; ++i) {
    lo = R3{std::min(lo.x, p[i].x), std::min(lo.y, p[i].y), std::min(lo.z, p[i].z)};
    hi = R3{std::max(hi.x, p[i].x), std::max(hi.y, p[i].y), std::max(hi.z, p[i].z)};
  }
}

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

  bool isEmpty() const { return !everywhere_ && bits_.empty() && slots_.empty(); }
  bool isEverywhere() const { return everywhere_; }
  // Whether the box meets a cell of the region, or a cell beside one that
  // the surface did not meet (a box across more than 125 cells, counted
  // with a margin of one on every side, is taken to).
  bool meets(const R3& lo, const R3& hi) const {
    if (everywhere_) return true;
    // Most boxes asked are small and lie well away from the region, which
    // a look at their place in space tells (see below).
    if (spaceBounds_ && hi.x - lo.x < smallSpan_ && hi.y - lo.y < smallSpan_ && hi.z - lo.z < smallSpan_ &&
        (hi.x < below_[0] || lo.x > above_[0] || hi.y < below_[1] || lo.y > above_[1] || hi.z < below_[2] ||
         lo.z > above_[2] || clearlyApart(lo)))
      return false;
    return meetsCells(lo, hi);
  }
  // meets from the box's cells alone, without the look at its place in
  // space: the answer meets must give.
  bool meetsCellByCell(const R3& lo, const R3& hi) const { return everywhere_ || meetsCells(lo, hi); }

  // The most bits the cells are kept in (8 MB); a region whose bounds hold
  // more cells keeps their keys hashed.
  static constexpr std::int64_t kMostBits = std::int64_t{1} << 26;

 private:
  friend NearRegion nearRegion(const Facet<R3>& facet, double reach, double mostPieces);
  static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
  // meets, from the box's cells.
  bool meetsCells(const R3& lo, const R3& hi) const;
  // Beyond the cells of any grid: a quotient past it is not cast.
  static constexpr double kMostQuotient = 4194304.0;
  bool holds(std::uint64_t key) const;

  bool everywhere_ = false;
  double width_ = 1.0;
  R3 origin_{};
  // The cells and those beside them that the surface did not meet: a bit
  // for each cell within their bounds (along the third axis first), or,
  // where the bounds hold too many cells for that, their keys hashed in
  // slots_.
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint64_t> slots_;
  // The least and greatest indices of those cells along each axis: most
  // boxes of a surface with a small region lie outside them.
  std::int64_t first_[3] = {0, 0, 0}, last_[3] = {-1, -1, -1};
  // Those bounds in space, half a cell wider on every side, when the
  // cells are wide enough beside the coordinates for that half cell to
  // outweigh their rounding.
  bool spaceBounds_ = false;
  double below_[3] = {0, 0, 0}, above_[3] = {0, 0, 0};
  // A box less wide than this on every axis has its cells within three
  // along each (one and a half cells).
  double smallSpan_ = 0.0;
  // With those bounds, a bit for each cell c from reachFirst_ on (rows
  // along the third axis, rowWords_ words each): whether a cell of the
  // region lies within c - 1 to c + 3 on every axis. A box less than one
  // and a half cells across has its cells within that of the cell its low
  // corner lies in, which a product of its coordinates finds to within a
  // cell: where the bit is clear, the box meets no cell of the region.
  std::vector<std::uint64_t> reach_;
  std::int64_t reachFirst_[3] = {0, 0, 0}, reachCount_[3] = {0, 0, 0};
  std::int64_t rowWords_ = 0;
  double perWidth_ = 1.0;
  // Whether that bit is clear for the box's low corner.
  bool clearlyApart(const R3& lo) const {
    if (reach_.empty()) return false;
    // The cell (shifted by one) to within one: the low corner of a box that
    // passed the bounds lies a few cells below them at most.
    const double q[3] = {(lo.x - origin_.x) * perWidth_ + 9.0, (lo.y - origin_.y) * perWidth_ + 9.0,
                         (lo.z - origin_.z) * perWidth_ + 9.0};
    std::int64_t at[3];
    for (int d = 0; d < 3; ++d) {
      if (!(q[d] >= 0.0 && q[d] < kMostQuotient)) return false;
      at[d] = static_cast<std::int64_t>(q[d]) - 8 - reachFirst_[d];
      if (at[d] < 0 || at[d] >= reachCount_[d]) return false;
    }
    const std::int64_t row = (at[0] * reachCount_[1] + at[1]) * rowWords_;
    return ((reach_[static_cast<std::size_t>(row + (at[2] >> 6))] >> (at[2] & 63)) & 1) == 0;
  }
  // Sets those bits, of the cells given (the region's), when they fit in
  // kMostBits.
  void markReach(const std::vector<std::uint64_t>& cells);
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

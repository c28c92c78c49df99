#pragma once
// The guard that keeps a local surface edit from taking the surface through
// itself. The shape tests of the edits (edit_guards.h) see the faces around
// the nodes that change and nothing else; where a solid is thinner than its
// triangles, another part of the surface (the far side of a wall, the
// other shell of a hollow part, the other face of a sheet) lies within reach
// of a flip, a collapse or a move, and only its place in space can tell.
// While a surface is watched, its faces are held in a tree of bounding boxes
// hung on the surface, and an edit is refused when a face it would leave
// meets another face beyond the corners they share
// (fc_geom_classify::trianglesMeet): crosses it, touches it or folds flat
// onto it. The edits tell the tree what they made and changed. A surface
// that is not watched is edited without this test.
//
//   fc_tpl2::crossing::Watch watch(facet);  // for the length of a run of edits
//   ... flips, collapses, opens, insertions, node moves ...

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

// Watches the facet while it lives, in the region (everywhere unless
// told): its faces there go into a tree hung on the facet (Facet::grid,
// which must be free), taken off again at the end; an edit none of whose
// faces meets the region is not tested.
class Watch {
 public:
  explicit Watch(Facet<R3>& facet, NearRegion region = NearRegion::everywhere());
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  Facet<R3>& facet_;
};

// Whether the facet is watched.
bool isWatched(const Facet<R3>& facet);

// The face's facet when it is watched, else null. The edits ask it of the
// faces they are about to change, far more often than a facet is watched.
const Facet<R3>* watchedFacetOf(const Face<R3>* face);

// A face as an edit means to leave it: the face object (null for a face not
// made yet), its corner nodes (null for the node the edit is about to make)
// and their points after the edit.
struct Planned {
  const Face<R3>* face = nullptr;
  const Node<R3>* node[3] = {nullptr, nullptr, nullptr};
  R3 point[3];
};

// Whether a planned face would meet a face of the watched facet that the
// edit leaves as it is (not planned, not among the gone faces it deletes),
// or two planned faces would meet each other. Corners count as shared when
// they are one node, or two nodes at the same point (a seam left open). False
// when the facet is not watched.
bool wouldCross(const Facet<R3>& facet, const Planned* planned, int count, const Face<R3>* const* gone,
                int goneCount);

// How many faces of the surface wouldCross has examined since the library
// was loaded (a count that only grows; callers compare two readings): the
// work of the guard, which on a solid far thinner than its faces' boxes
// (a needle turned across the axes) runs to thousands of faces a question.
std::uint64_t examinedFaceCount();

// wouldCross for the faces of the node's ring with the node at the point.
bool moveWouldCross(const Node<R3>* node, const R3& to);

// After an edit, when the face's facet is watched: the face was made, or its
// corners changed or moved.
void refresh(Face<R3>* face);
// refresh for every face of the node's ring (after it moved).
void refreshRing(const Node<R3>* node);
// Before an edit deletes the face. (A face deleted unannounced is found out
// later, at some cost.)
void forget(const Face<R3>* face);

}  // namespace fc_tpl2::crossing

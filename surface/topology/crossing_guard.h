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

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "surface/topology/near_region.h"

namespace fc_tpl2::crossing {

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

// The box of the points an edit leaves its faces on, grown a point at a
// time.
struct EditBox {
  R3 lo;
  R3 hi;
  explicit EditBox(const R3& p) : lo(p), hi(p) {}
  void add(const R3& p) {
    lo = R3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = R3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
};

// Whether the watch of the facet looks at faces in the box (false when the
// facet is not watched). An edit whose faces, as it means to leave them,
// all lie in a box the watch does not look at passes wouldCross: the edits
// ask this of the box of the nodes they change, and list their faces only
// near the region.
bool watchesBox(const Facet<R3>& facet, const EditBox& box);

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
// Inline, as the flip sweeps read it before every edge they try.
extern std::uint64_t examinedFaces;
inline std::uint64_t examinedFaceCount() { return examinedFaces; }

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
// refreshRing after an edit whose faces, as it left them, all lie in a box
// the watch does not look at (watchesBox false): refresh would find each of
// them outside and only take it out of the tree, which this does without
// measuring them. Most edits of a surface with a small region are such.
void forgetRing(const Node<R3>* node);

}  // namespace fc_tpl2::crossing

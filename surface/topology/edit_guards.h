#pragma once
// What the local surface edits of fc_tpl2 share: the lock masks, the
// finiteness and orientation tests of points, the shape test of the faces
// around a node that moves, the creation of a new surface node and a small
// face list that needs no allocation for ordinary rings. The edits
// themselves live in point_insertion.h, edge_flips.h, edge_collapse.h,
// element_open.h and quad_diagonal.h.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"

namespace fc_tpl2::guard {

// An edit never splits, flips or deletes a face, or removes a node, that
// carries one of these.
inline constexpr std::uint64_t kLockedMarks = MARK_PROTECTED | MARK_FIXED | MARK_REQUIRED | MARK_GLOBAL_FIXED;
// These forbid moving a node and changing the edges and faces around it.
inline constexpr std::uint64_t kFixingMarks = MARK_FIXED | MARK_REQUIRED | MARK_GLOBAL_FIXED;
// cos 60 and cos 45 degrees: the limits of the shape tests.
inline constexpr double kCos60 = 0.5;
inline constexpr double kCos45 = 0.7071067811865476;

// All three coordinates finite.
bool isFinite(const R3& p);

// The surface that holds the face (the parent of its container); fails when
// there is none.
Facet<R3>& facetOf(const Face<R3>* face);

// Twice the area under which a triangle counts as none, as a share of its
// longest edge squared.
inline constexpr double kFlatTriangle = 1e-12;

// The triangle (a, b, p) has a usable normal that points to the same side as
// the unit normal n (dot > 0), and an area that is not rounding noise
// (kFlatTriangle).
bool sameSide(const R3& a, const R3& b, const R3& p, const R3& n);

// A new surface node (kind 2) at p with its patch position projected from
// the nodes that will hold it (c null for a point on the edge a b); fails
// when no slot can be had.
Node<R3>* addSurfaceNode(Facet<R3>& facet, const R3& p, const Node<R3>* a, const Node<R3>* b,
                         const Node<R3>* c);

// A new face on a, b, c (corners 0, 1, 2) of the facet, linked across each
// edge l to across[l] (when given) with the two mark words merged: what
// Facet::addFace finds by walking the corner rings, for an edit that
// already knows the faces across because it has just taken the old face
// from between them. The entries across must be free and hold the reversed
// edges. Fails when no slot can be had.
Face<R3>* addFaceAcross(Facet<R3>& facet, Node<R3>* a, Node<R3>* b, Node<R3>* c, const FaceEdge (&across)[3]);

// Drops the node's cached topological flags (open edge, boundary), as a
// ring change does; for nodes whose edges an edit opened or closed.
void forgetOpenEdges(Node<R3>* node);

// The shape test of one face around a node x that moves to target: false
// when the move degenerates or turns the face by 60 degrees or more, or
// turns it 60 degrees or more away from any of the extra unit normals. A
// face outside a quad is tested alone; a quad's triangle tests the whole
// quad (its four corner triangles, the opposite ones agreeing within 45
// degrees after the move), once per quad: shapeTestedHere says whether this
// face is the one that tests it.
bool moveKeepsShape(const Face<R3>* face, const Node<R3>* x, const R3& target, const R3* extra, int extraCount);
bool shapeTestedHere(const Face<R3>* face, const Node<R3>* x);

// Whether a face around a node x that moves to target would face away from
// the surface normal at one of its corners where it did not before: at x's
// corner the normal there after the move (none: that corner is not tested),
// at the others their nodes' normals. Near the rim of a sheet thinner than
// the triangles the normals of the two sides are opposite, and a move that
// keeps every face's shape may still carry the rim across the sheet, so
// that the surface folds onto itself or crosses. A face turned against a
// normal already may still move, so that repairs go on; a face without a
// normal before or after is left to the shape test.
bool turnsAgainstNodeNormals(const Face<R3>* face, const Node<R3>* x, const R3& target, const R3* normalThere);

// An edge of a face that an edit replaces or rebuilds, as its successor
// must see it: an open edge's marks are the successor's to keep; a linked
// edge gets them back from its twin when the successor is linked.
struct OuterEdge {
  bool open = false;
  std::uint64_t word = 0;

  OuterEdge() = default;
  OuterEdge(const Face<R3>* face, int i)
      : open(face->neighbours[i].face == nullptr), word(open ? face->edgeMarks[i] : 0) {}
  // ORs a remembered open edge's word into edge i of the successor and its twin.
  void giveTo(Face<R3>* face, int i) const {
    if (open) face->setEdgeMark(i, word, true, true);
  }
};

// Sets a mark bit on an object for the length of a step; release puts back
// what was there before.
class TemporaryMark {
 public:
  TemporaryMark(DE* object, std::uint64_t bit) : object_(object), bit_(bit), had_(object->hasMark(bit)) {
    object_->setMark(bit_, true);
  }
  void release() const {
    if (!had_) object_->setMark(bit_, false);
  }

 private:
  DE* object_;
  std::uint64_t bit_;
  bool had_;
};

// The faces of a node's ring with the node's corner in each, taken before
// the ring changes. Rings up to 32 faces stay on the stack.
class RingFaces {
 public:
  struct Entry {
    Face<R3>* face;
    int corner;
  };
  explicit RingFaces(const Node<R3>* node);
  std::size_t size() const { return size_; }
  const Entry& operator[](std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

 private:
  static constexpr std::size_t kInline = 32;
  Entry inline_[kInline];
  std::vector<Entry> more_;
  std::size_t size_ = 0;
};

}  // namespace fc_tpl2::guard

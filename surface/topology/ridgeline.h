#pragma once
// Ridge lines: polylines of surface nodes along feature edges, from one line
// end (corner, peak, junction) to another or around a closed loop, with the
// atom positions placed along them one local size apart. A line's kind is the
// class of its most significant edge; its priority key orders the lines so
// that user and fixed lines come first and, within a kind, convex, sharp and
// long lines before the others. The container owns the lines of one meshing
// run.
//
// The edge of a segment (a, b) is read on the first side of the edge that
// holds a triangle (EdgeFaces in mode 1): the triangle in which the edge runs
// from a to b if there is one, else the one in which it runs from b to a.
//
//   ridgelinecont lines;   // filled by fc_mesh_edgelines::buildRidgeLines
//   lines.placeAtomPositions();
//   for (ridgeline* line : lines.sortByPriority()) ...   // highest key first
//   lines.clearOrder();

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/elements.h"

// A place for an atom on a line: at a node (state 0, nodeB null) or strictly
// inside the edge nodeA-nodeB (state -1).
class atompositioninedge {
 public:
  atompositioninedge() = default;
  // The point on the edge a-b; a point that coincides with a or b is put at
  // that node.
  atompositioninedge(const R3& at, Node<R3>* a, Node<R3>* b);

  // Puts the position at the node.
  void setAtNode(Node<R3>* node);
  // The node of a position at a node; fails for one inside an edge.
  Node<R3>* nodeAtom() const;
  // End i (0 nodeA, 1 nodeB) of a position inside an edge; fails for one at a node.
  Node<R3>* edgeAtom(int i) const;

  R3 point{};
  Node<R3>* nodeA = nullptr;
  Node<R3>* nodeB = nullptr;
  std::int32_t state = 0;
};

// A place along a line: t in [0, 1] along the segment from nodes[segment] to
// nodes[segment + 1]; segment is never the last node's index.
struct LinePosition {
  std::size_t segment = 0;
  double t = 0.0;
};

class ridgeline {
 public:
  ridgeline() = default;
  ridgeline(const ridgeline&) = delete;
  ridgeline& operator=(const ridgeline&) = delete;
  ~ridgeline();

  // The signed angle between the normals of (p, q, r) and (r, s, p), in
  // [-pi, pi]: negative when s lies behind the first triangle
  // (tetraDeterminant < 0), 0 when either normal is degenerate.
  static double signedDihedralAngle(const R3& p, const R3& q, const R3& r, const R3& s);
  // signedDihedralAngle across edge i of the face: positive at a concave
  // (valley) edge of an outward surface, negative at a convex one; 0 for an
  // open edge.
  static double edgeSignedAngle(const Face<R3>* face, int i);
  // The feature edges at the node for the angle (radians), each edge once;
  // open edges always count.
  static unsigned featureEdgeCount(const Node<R3>* node, double angle);

  // The sum of the segment lengths.
  double length() const;
  // The mean over the segments of -d/pi for a convex edge (d < 0) and
  // d/pi - 1.01 otherwise, d the edge's signed angle (0 without faces);
  // 0 below two nodes.
  double meanSharpness() const;
  // Every segment with a face has a strictly positive signed angle (segments
  // without faces are passed over); false without nodes, true for one node.
  bool isConcave() const;
  // A node carries MARK_GLOBAL_FIXED or MARK_RIDGEPEAK.
  bool touchesFixedNode() const;
  // A segment's edge carries MARK_RIDGE_USER, MARK_FEATURE_USER,
  // MARK_FEATURE_AUTO or MARK_GLOBAL_FIXED; false below two nodes.
  bool hasUserOrFixedEdge() const;
  // Both end nodes have exactly one feature edge at the angle (radians);
  // true below two nodes.
  bool hasFreeEnds(double angle) const;
  // Sets the kind: 0 without nodes, 3 for one node; otherwise raised from
  // the current kind by the marks of the segments' edges (MARK_FEATURE_AUTO
  // 1, MARK_RIDGE 2, user marks 4, MARK_GLOBAL_FIXED 5). Fails for a line of
  // two or more nodes whose kind is 3 or outside 0..5.
  void classify();
  // Kinds 0 to 3: lines that the proximity pruning may shorten.
  bool isOrdinaryKind() const;
  // 100 x kind, plus for lines of other kinds than 3 that have segments a
  // term within (-2, 2) from the sharpness and segment count as last
  // refreshed by ridgelinecont::sortByPriority.
  double priorityKey() const;
  // Moves from by the signed arc length x (forward for x > 0) into out;
  // false, out untouched, when that runs off the line. Fails for a from at
  // the end or at the last node.
  bool advance(double x, const LinePosition& from, LinePosition& out) const;
  // The element size at pos, between the sizes of the segment's nodes; on a
  // line of three or more nodes they are limited by curvature (a line end
  // by its neighbour's dominant curvature, other nodes by their own k1).
  // Fails, after the message "Linear size in node is not defined!!!", when
  // a size is not positive, and for a pos at the end or at the last node.
  double sizeAt(const LinePosition& pos) const;
  // The point at pos; fails for a pos at the end or at the last node.
  R3 pointAt(const LinePosition& pos) const;
  // Replaces the positions by the line's end nodes and the places between
  // them, spaced so that each interval follows the mean size at its ends and
  // the intervals add up to the length. The number of interior positions
  // plus one; 1 for a single node, 0 without nodes.
  int placeAtomPositions();

  std::vector<Node<R3>*> nodes;  // in order; a closed loop repeats its first node at the end
  std::vector<atompositioninedge> positions;
  std::uint64_t segments = 0;  // refreshed by ridgelinecont::sortByPriority
  double sharpness = 0.0;      // refreshed by ridgelinecont::sortByPriority
  std::int32_t kind = 0;
};

// The lines of one meshing run, with their priority order.
class ridgelinecont {
 public:
  ridgelinecont() = default;
  ridgelinecont(const ridgelinecont&) = delete;
  ridgelinecont& operator=(const ridgelinecont&) = delete;
  ~ridgelinecont();

  // Clears the order, then deletes every line.
  void clear();
  // classify on every line, in list order.
  void classifyLines();
  // placeAtomPositions on every line in list order; the sum of the results.
  int placeAtomPositions();
  // Empties the positions of every line.
  void clearAtomPositions();
  // Refreshes each line's segments and sharpness and returns the lines by
  // descending priority key; equal keys come out in the reverse of their
  // list order. The result lives until clearOrder or the next sort.
  const std::vector<ridgeline*>& sortByPriority();
  // Empties order and ordered; do so before deleting lines.
  void clearOrder();

  std::vector<std::unique_ptr<ridgeline>> lines;  // in the order they were built
  // The lines by ascending priority key, equal keys in list order: each key
  // computed once and the lines sorted stably, which orders them as a
  // multiset that places equal keys after the existing ones would.
  std::vector<ridgeline*> order;
  std::vector<ridgeline*> ordered;  // order reversed: the highest key first
};

#pragma once
// Ways between two places on a triangulated surface: the length walked from
// a surface position to a point with the traverse, re-aimed at the point
// after every step (a distance along the surface instead of in space); the
// position at a fraction of the way between two positions of one edge; and
// the trace along a chain of MARK_REQUIRED edges, one mesh edge at a time.

#include "core/elements.h"
#include "surface/topology/meshposition.h"

// Walks from start towards target with traverse steps of the remaining
// distance (never following the frame), cutting the steps back when they
// overshoot. 1: reached, lengthOut the length walked; 2: the walked length
// passed limit first (lengthOut that length); 0: failed (no way on, no
// progress, 25 overshoots or a million steps), nothing written. length is
// the size the curvature factor of frame mode compares with; frame mode acts
// while chords_per_circle is at least 1. onFeatureOut: whether the last
// position lies on a feature line. A target within the start's tolerance
// answers 1 with length 0; a start, target or length that is not finite 0.
// A walk caught in a cycle (back exactly where it stood, with the same step)
// ends at once as its rounds would end it: 2, lengthOut within one round past
// limit, when they pass limit within the million steps, else 0.
int findPathLength_usingTraverse(const meshposition& start, const R3& target, double limit, double length,
                                 int frameMode, double* lengthOut, bool* onFeatureOut);

namespace fc_traverse {

// A place on a chain of required edges: at a node (b null, point the node's
// point) or at a point on the edge a-b.
struct ChainPlace {
  Node<R3>* a = nullptr;
  Node<R3>* b = nullptr;
  R3 point{};
};

// The position at fraction t from a (t = 0) to b (t = 1), two surface
// positions at the nodes or on the edges of one mesh edge: on that edge
// (or at a vertex it coincides with). False for positions off the surface,
// inside faces, or not on one edge.
bool interpolatePosition(const meshposition& a, const meshposition& b, double t, meshposition* out);

// Follows the required edges from a to b (each at a vertex or on an edge):
// reachedOut when b was reached, limitReachedOut when the length walked
// reached *limit (when given) first. positionOut (when given) receives b, or
// the place where the limit ran out; lengthOut the length followed. False
// when the chain ends or branches before b, comes back to a node it has
// passed, or a position is not at a vertex or on an edge.
bool traceSegmentBetweenPositions(const meshposition& a, const meshposition& b, const double* limit,
                                  meshposition* positionOut, double* lengthOut, bool* reachedOut,
                                  bool* limitReachedOut);

// One mesh edge of the chain from current towards target: the next place,
// the length stepped, whether it reached the target and whether the
// remaining limit (when given) ran out there. previous is the node the chain
// came from (null at the start), after which the chain must go on along its
// one other required edge. False when there is no way on or the chain
// branches. Fails for places that don't fit together (a previous node with
// a place on an edge, a target without a node, no required edge back to the
// previous node).
bool stepAlongRequiredEdges(Node<R3>* previous, const ChainPlace& current, const ChainPlace& target,
                            const double* remainingLimit, ChainPlace* next, double* stepLength, bool* reachedOut,
                            bool* limitReachedOut);

}  // namespace fc_traverse

#pragma once
// The frame field between the nodes. At a vertex the frame is the node's own;
// inside a triangle the three corner frames are blended by the point's
// barycentric weights; on an edge the two end frames are blended, or, on a
// ridge, border or user feature edge, a frame of that edge is built whose
// explicit directions lead off the edge into its faces. Also the turn that
// makes a type-1 frame continue another one, and the normal curvature of a
// frame along a direction.
//
// The rest of fc_tripole: frame_averaging.h (averages of frame lists),
// node_frames.h (the frame of each surface node) and frame_smoothing.h (the
// smoothed field); the record is tripole.h.
//
// Every answer false means that no frame can be formed there (a corner frame
// that is not full, a degenerate face or edge); out is then unspecified.

#include "core/elements.h"
#include "surface/topology/meshposition.h"
#include "surface/topology/tripole.h"

namespace fc_tripole {

// The frame at a surface position (owned by a face; inside, on an edge or at
// a vertex). Mode 1 takes the face's own normal inside a face (the traverse),
// mode 2 the normal blended from the corners (atoms and the other callers).
// A vertex answers a copy of the node frame as it is, explicit directions
// included, even when it is not full. Fails for another location kind.
bool tripoleAtPosition(int mode, const meshposition& position, tripole<R3>& out);

// A type-1 frame at the position's point inside the face: the corner frames
// (all three must be full) averaged with barycentric weights, as are their
// weight, size and aux. Fails for a mode other than 1 and 2.
bool tripoleInFace(int mode, const meshposition& position, Face<R3>& face, tripole<R3>& out);

// The frame at the position's point on edge e of the face (both end frames
// full): on a ridge or border edge a type-3 frame of the two end frames with
// one explicit direction into each face and, between two faces, the volume
// directions clear of them; on a user feature edge a type-2 frame about the
// mean face normal with the same two directions; on any other edge the
// type-1 mean of the frames inside the two faces.
bool tripoleOnEdge(const meshposition& position, Face<R3>& face, int e, tripole<R3>& out);

// Turns the frame about its normal by quarter turns so that its first
// tangent is its tangent direction nearest the reference's first tangent
// (curvatures swapped with a quarter turn). False, nothing changed, unless
// both are full type-1 frames.
bool alignTripole(const tripole<R3>& reference, tripole<R3>& frame);

// The normal curvature along a direction (brought into the tangent plane)
// of a frame with curvatures and a normal, by Euler's formula; false without
// them or for a direction along the normal.
bool normalCurvature(const tripole<R3>& frame, const R3& direction, double& out);

}  // namespace fc_tripole

#pragma once
// The frame of every surface node, chosen by its marks: ridge corners, peaks
// and ridge nodes get locked frames of types 4, 5 and 3 built from the face
// sectors between their ridge edges; nodes on required edges a locked type-2
// frame from the sectors between the required edges; every other node a
// type-1 frame along its principal curvature directions. Each sector
// contributes directions that divide it (atoms fan out along them), and a
// ridge frame's volume directions are those that keep clear of its faces.
// Node sizes are never touched here: every reset keeps them.
//
// The rest of fc_tripole: frame_averaging.h (averages of frame lists),
// frame_smoothing.h (the smoothed field) and frame_at_position.h (the frame
// at a surface position); the record is tripole.h.

#include <cstdint>

#include "core/elements.h"
#include "core/face_fan.h"
#include "core/mesh.h"

// The stage: defines the frame of every node of the facet in container order
// for the linear size h, reporting the fraction done and polling the
// interrupt before nodes 0, 100, 200, ... (an interrupt leaves the rest as
// they were). Nodes without faces keep their frames. The number of nodes
// left without a frame because the surface folds flat onto itself there
// (see defineNodeTripole); fails when another node with faces gets no full
// frame.
std::uint64_t defineFacetNodesTripoles(Facet<R3>& facet, double h);

namespace fc_tripole {

// A curvature below kFlatCurvature / h (a radius above 1000 h) counts as
// flat: a type-1 frame carries none.
inline constexpr double kFlatCurvature = 0.001;

// One node's frame by its marks (MARK_RIDGECORNER, MARK_RIDGEPEAK,
// MARK_RIDGE on the node, then MARK_REQUIRED on an edge at it). False when
// a type-1 or type-2 frame finds no normal because the node's face normals
// cancel, the surface folding flat onto itself there; fails when the frame
// is not full afterwards.
bool defineNodeTripole(Node<R3>& node, double h);

// A type-1 frame along the node's first principal direction (from its
// parametric patch, else from the mesh), with its curvatures unless both are
// below kFlatCurvature / h, and weight |k1 - k2| capped at 1 / h (0 below
// 1e-6 / h). False when the node's face normals cancel (no normal); fails
// without an estimate otherwise.
bool defineCurvatureTripole(Node<R3>& node, double h);

// A locked type-2 frame: the average of the frames of the sectors between
// the required edges, weighted by their angles, with their dividing
// directions as its surface directions; weight 1 / h. False when the node's
// face normals cancel (no normal).
bool defineRequiredEdgeTripole(Node<R3>& node, double h);

// A locked ridge frame of kind 3 (ridge), 4 (corner) or 5 (peak) from the
// sectors between the ridge edges, weight 1 / h, with their dividing
// directions and its volume directions. A ridge line ending at the node
// fans out into min(chords_per_circle - 1, 254) directions (with the ridge
// edge's own for kinds 3 and 5), so that the frame holds at most 255.
void defineRidgeTripole(Node<R3>& node, int kind, double h);

// The frame (type 2 or 3) of one sector of faces around the node into out:
// its normal (the given one, else from the sector), a first tangent between
// or across the bounding edges, and as explicit directions the rays that
// divide the sector's angle into equal parts by its quarter turns (at least
// minimumDirections when that is >= 0), preceded by the first bounding edge
// with withFirstEdge. False, out unspecified, for an empty or degenerate
// sector; fails for another type.
bool defineSectorTripole(Node<R3>& node, NodeSector& sector, tripole<R3>& out, int type, const R3* normal,
                         int minimumDirections, bool withFirstEdge);

// Sets the volume mask of the node's full ridge frame: the signed directions
// that keep about 73 degrees (wedge distance 1 - cos >= 0.7071) from every
// face corner at the node, on either side of the surface.
void defineNodeVolumeDirections(Node<R3>& node);

// The same for a frame at the midpoint of the edge p0-p2 whose faces have the
// opposite corners p1 and p3: measured against the four half-face corners at
// the midpoint.
void defineEdgeVolumeDirections(tripole<R3>& frame, const R3& p0, const R3& p1, const R3& p2, const R3& p3);

}  // namespace fc_tripole

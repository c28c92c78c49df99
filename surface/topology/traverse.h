#pragma once
// The traverse: walking a point over a triangulated surface from a surface
// position, along a direction, for a length, triangle by triangle. One step
// cuts the surface with the plane through the point that holds the walking
// direction and the local normal, and goes to the first place where that
// plane leaves the current triangle (or the fan of triangles around a
// vertex), or stops inside when the length runs out first. The direction is
// brought into each step's own tangent plane; nothing is transported.
//
// Two options change a step. Following the frame, the walk takes the frame
// field's surface direction nearest to the given one, re-taken at every
// position; where the frame is a ridge or feature frame, a step from a vertex
// or an edge follows that direction along the mesh edges as closely as they
// allow instead of cutting a plane. In frame mode (while chords_per_circle is
// at least 1) lengths are measured in a metric scaled by the normal
// curvature along the walk: where the curvature asks for elements smaller
// than the walk length, a unit of walk covers less surface, but no less than
// the floor the caller set (curvatureStepFloor).
//
// A walk caught running back and forth between two edges of one triangle
// (the field turning toward a crease from both sides, across the sliver of a
// thin sheet's side) slides along the edge it is on, toward the end it moves
// to, at the cost in walk units its last steps paid per unit gained; a walk
// that keeps coming back to the point it stood on two steps before ends
// there, as reached.
//
//   meshposition end;
//   R3 direction;
//   double left = 0;
//   bool onFeature = false;
//   const TraverseResult result = traverseSurfacePoint(a->frame.surfaceDirection(0), true, a->size(), 1,
//       a->position, &a->frame, TRAVERSE_STOP_ON_FEATURE, &direction, &left, &end, &onFeature);

#include <cstdint>

#include "core/elements.h"
#include "surface/topology/meshposition.h"
#include "surface/topology/tripole.h"

// The outcome of a walk.
enum TraverseResult : int {
  TRAVERSE_FAILED = 0,   // a step found no way on, 10 steps in a row made no progress, or the walk took
                         // walkStepLimit steps; no output written
  TRAVERSE_REACHED = 1,  // the length was walked (or what is left lies within tolerance)
  TRAVERSE_STOPPED = 2,  // stopped on a feature line under the stop mode, with the length still to go
};

// When a walk stops early.
enum TraverseStopMode : int {
  TRAVERSE_STOP_NEVER = 0,
  // At the end of the first step that ends on a feature line.
  TRAVERSE_STOP_ON_FEATURE = 1,
  // When a step after the first fails while the walk stands on a feature
  // line: stopped there instead of failed.
  TRAVERSE_STOP_WHEN_STUCK_ON_FEATURE = 2,
};

// Walks length along direction from start (a surface position owned by a
// face). startFrame (may be null) is the frame at start, used by the first
// step when following the frame or in frame mode; later steps take the frame
// at their own position. On 1 and 2: positionOut (required) is where the walk
// ended, directionOut the direction there, remainingOut the length still to
// go (0 on 1), onFeatureOut whether the end lies on a feature line. A length
// <= 0 answers 1 at once with the start, the given direction and remaining 0,
// onFeatureOut untouched. A length, direction or start point that is not
// finite answers 0. Fails for a frame that a step can't take.
TraverseResult traverseSurfacePoint(const R3& direction, bool followFrame, double length, int frameMode,
                                    const meshposition& start, const tripole<R3>* startFrame,
                                    TraverseStopMode stopMode, R3* directionOut, double* remainingOut,
                                    meshposition* positionOut, bool* onFeatureOut);

namespace fc_traverse {

// Test and benchmark seam: while it points somewhere, every walk of
// traverseSurfacePoint and of findPathLength_usingTraverse adds there the
// steps it made; nothing while null.
extern std::uint64_t* walkSteps;

// The shortest surface distance the curvature factor of frame mode lets a
// walk cover, as a share of the walk's length (at most all of it): a step's
// factor stops at floor / length. Node sizes stop at h_ratio_curvature_min
// times their size before the curvature limits; without the same floor, the
// walks across a rim far narrower than that (whose nodes get curvatures of
// about one over its width) would ask for steps of 2 pi r / chords_per_circle
// and sow atoms about the rim's width apart, closer than any size of the
// run. 0 (the default): no floor. The atom sowing sets it for its walks.
double curvatureStepFloor();

// Sets the floor while it lives and puts the one before it back.
class ScopedCurvatureStepFloor {
 public:
  explicit ScopedCurvatureStepFloor(double floor);
  ~ScopedCurvatureStepFloor();
  ScopedCurvatureStepFloor(const ScopedCurvatureStepFloor&) = delete;
  ScopedCurvatureStepFloor& operator=(const ScopedCurvatureStepFloor&) = delete;

 private:
  double before_;
};

// The most steps a walk from the position takes: 1024 and 64 for every face
// of the surface that owns it. A walk one element long crosses each face at
// most a few times; one that would go on (running in circles the funnel of
// traverseSurfacePoint does not catch) fails there with an information
// message.
std::uint64_t walkStepLimit(const meshposition& start);

// Common arguments of the steps: remaining is what is left of the walk,
// length the whole walk (the size the curvature factor compares with). A
// step answers the direction it walked, the new position, what is left after
// it in walk units (0 when it ended inside a face) and done when it ended
// short of an exit point, or exactly at one with nothing left; false when it
// found no way on. A given frame must be full and not a volume frame.

// One step from the position, by its location kind. Following the frame or
// in frame mode it needs a frame: the given one, else the frame field at the
// position (mode 1), without which the step fails.
bool traverseStep(bool followFrame, const tripole<R3>* frame, const R3& direction, double remaining, double length,
                  int frameMode, const meshposition& position, R3* directionOut, double* remainingOut,
                  meshposition* positionOut, bool* doneOut);

// The plane-cut step from a vertex (location kind 5): the opposite edges of
// the faces around the node, in ring order. Where the fan folds under the
// normal, the crossing highest along the normal wins (the farther on a tie).
bool stepFromVertex(bool followFrame, const tripole<R3>* frame, const R3& direction, double remaining, double length,
                    int frameMode, const meshposition& position, R3* directionOut, double* remainingOut,
                    meshposition* positionOut, bool* doneOut);

// The plane-cut step from a point on an edge (kind 4): the two other edges of
// the owning face, then of its neighbour across the edge.
bool stepFromEdge(bool followFrame, const tripole<R3>* frame, const R3& direction, double remaining, double length,
                  int frameMode, const meshposition& position, R3* directionOut, double* remainingOut,
                  meshposition* positionOut, bool* doneOut);

// The plane-cut step from a point inside a face (kind 3): its edges 0, 1, 2.
bool stepInFace(bool followFrame, const tripole<R3>* frame, const R3& direction, double remaining, double length,
                int frameMode, const meshposition& position, R3* directionOut, double* remainingOut,
                meshposition* positionOut, bool* doneOut);

// The step from a vertex along a ridge or feature frame (types 2..5): the
// frame direction nearest the given one, followed to the opposite-edge point
// or corner of smallest angle from it. No curvature factor.
bool stepFromVertexAlongList(const tripole<R3>* frame, const R3& direction, double remaining,
                             const meshposition& position, R3* directionOut, double* remainingOut,
                             meshposition* positionOut, bool* doneOut);

// The same from a point on an edge, along a frame of type 2 or 3.
bool stepFromEdgeAlongList(const tripole<R3>* frame, const R3& direction, double remaining,
                           const meshposition& position, R3* directionOut, double* remainingOut,
                           meshposition* positionOut, bool* doneOut);

// The frame's surface direction nearest to the vector (cosine at least
// minCosine and positive) and its index (when asked); false when there is none.
bool nearestFrameDirection(const tripole<R3>& frame, const R3& vector, R3* directionOut, int* indexOut,
                           double minCosine);

}  // namespace fc_traverse

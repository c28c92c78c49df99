#pragma once
// Averages of frames. A surface frame's tangents form a cross (four
// equivalent directions) and a ridge or volume frame's axes a set of three
// equivalent axes, so frames are never averaged component by component: each
// frame contributes its signed direction nearest to a common reference, taken
// against two (or four) references at once, and the longest resultant wins.
// A target already within 3 degrees of the average is left as it was, which
// lets repeated smoothing settle.
//
// The rest of fc_tripole: node_frames.h (the frame of each surface node),
// frame_smoothing.h (the smoothed field) and frame_at_position.h (the frame
// at a surface position); the record is tripole.h.
//
// Common arguments: frames are read only (null entries and frames without
// TRIPOLE_FULL_FRAME are skipped); weights is empty or parallel to frames
// (entry j scales frame j). Mode 2: each frame also counts with its own
// weight field and frames of weight <= 0 are left out; any other mode: every
// frame counts 1. The target may itself be one of the listed frames.
//
//   std::vector<const tripole<R3>*> list{&a.frame, &b.frame};
//   fc_tripole::averageTripoles(list, 2, true, false, false, false, ridgeFrame);

#include <span>

#include "core/math.h"
#include "surface/topology/tripole.h"

namespace fc_tripole {

using FrameList = std::span<const tripole<R3>* const>;
using WeightList = std::span<const double>;

// The average tangent direction in the plane perpendicular to n (unit) into
// out; the number of frames used, 0 for none or a zero resultant. Fails
// (after its check-point messages) when the first frame offers no base
// direction across n.
int findAverageOrtoDirection(int mode, FrameList frames, const R3& n, WeightList weights, R3& out);

// The average axis of frames whose three axes are equivalent, against the
// references x, y, z and (1, 1, 1); the number of frames used, 0 for none.
int findAverageAxis(int mode, FrameList frames, WeightList weights, R3& out);

// Averages the tangent cross of a type 1-2 target that has its normal; the
// number of frames used, 0 with the target unchanged (empty list, locked
// target without force, wrong type, no normal, no average, or a target of
// positive weight already within 3 degrees). A target that was not full also
// receives the curvatures of the listed frames along its new axes when they
// are all of type 1 with curvatures. Then the scalars that are asked for.
int averageSurfaceTripoles(FrameList frames, int mode, bool force, bool averageWeight, bool averageAux,
                           bool averageSize, tripole<R3>& target, WeightList weights = {});

// The same for targets of any type but 1 and 2 (ridge, grid frames): a new
// axis and tangent by findAverageAxis and findAverageOrtoDirection; a full
// target with axes within 3 degrees of both keeps its frame.
int averageTripoles(FrameList frames, int mode, bool force, bool averageWeight, bool averageAux, bool averageSize,
                    tripole<R3>& target, WeightList weights = {});

// Weighted means over the full frames: the target's weight takes its mean
// only when that is larger, aux and size take theirs. The number of full
// frames; 0 (nothing done) for an empty list or no flag.
int averageTripoleScalars(FrameList frames, bool averageWeight, bool averageAux, bool averageSize,
                          tripole<R3>& target, WeightList weights = {});

// The normal curvatures of a frame with curvatures along d0 and d1 (brought
// into its tangent plane) by Euler's formula; false, outputs untouched,
// without curvatures, normal or a direction off the normal.
bool curvaturesAlong(const tripole<R3>& frame, const R3& d0, const R3& d1, double& c0, double& c1);

}  // namespace fc_tripole

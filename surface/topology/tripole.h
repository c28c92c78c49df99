#pragma once
// The frame record: a local orthogonal frame (normal and two tangents) with
// principal curvatures, a confidence weight, a linear size and the directions
// along which atoms may be placed. Embedded by value in nodes, atoms and the
// cells of the ortho grid. The operations on frames (fc_tripole) live in
// surface/topology: frame_averaging.h (averages of frame lists),
// node_frames.h (the frame of each surface node), frame_smoothing.h (the
// smoothed field) and frame_at_position.h (the frame at a surface position).
// Members that need geometry are defined in tripole_sizes.cpp.
//
// A shared record: any layer may include this header, and it includes only
// core. Its basic members are compiled into the bottom layer, since the core
// holds a frame in every node.

#include <cstdint>
#include <vector>

#include "core/math.h"
#include "core/r3_triple.h"

enum TripoleType : int {
  TRIPOLE_UNDEFINED = 0,
  TRIPOLE_SURFACE = 1,
  TRIPOLE_FEATURE = 2,
  TRIPOLE_RIDGE = 3,
  TRIPOLE_RIDGE_CORNER = 4,
  TRIPOLE_RIDGE_PEAK = 5,
  TRIPOLE_VOLUME = 6,
};

enum TripoleFlag : std::uint8_t {
  TRIPOLE_NORMAL_SET = 0x01,
  TRIPOLE_CURVATURES_SET = 0x02,
  TRIPOLE_FULL_FRAME = 0x04,
  TRIPOLE_LOCKED = 0x08,
};

template <class P> class tripole;

template <> class tripole<R3> {
 public:
  tripole() = default;
  // A fresh frame of the type; types 2..5 start locked.
  explicit tripole(int type);
  tripole(const tripole& other) { assign(other); }
  tripole& operator=(const tripole& other) {
    if (this != &other) assign(other);
    return *this;
  }
  ~tripole() { releaseDirections(); }

  // Copies every field; the explicit directions are deep-copied.
  void assign(const tripole& other);
  // Frees the explicit-direction list.
  void releaseDirections();
  // Back to a fresh frame of the type (list freed, axes, curvatures, weight,
  // aux, flags and masks zeroed), keeping the size when asked; types 2..5
  // are locked.
  void reset(int type, bool keepSize);

  // Setters. A refused setter fails with its tag and leaves the frame as it was.

  // Normal and first tangent; axis 2 := normal x tangent, the frame becomes
  // full. Types 1-2 also get their normal flag, types 3..5 lose their
  // volume directions. Any type.
  void setFrame(const R3& normal, const R3& tangent);
  // Axis 1 of a type 1-2 frame with its normal; axis 2 := normal x tangent,
  // the frame becomes full. Refused with curvatures set when asked. The
  // tangent is stored as given (callers pass unit tangents).
  void setFirstTangent(const R3& tangent, bool refuseIfCurvatures);
  // The principal curvatures along axes 1 and 2 of a full type 1-2 frame.
  void setCurvatures(double k1, double k2);
  // k1 alone, without any test or flag (the curvature of an edge line).
  void setK1(double k);
  // Appends a surface direction to a type 2..5 frame's list; its index.
  int addExplicitDirection(const R3& v);
  // Makes signed direction i (0..5) of a full type 3..5 frame a volume direction.
  void enableVolumeDirection(int i);
  // Turns the tangents of a full type 1-2 frame: 1 a half turn, 2 (axis 1,
  // axis 2) := (axis 2, -axis 1), 3 (axis 1, axis 2) := (-axis 2, axis 1);
  // quarter turns swap the curvatures. Other modes change nothing.
  void rotateTangents(int mode);

  // Axis 0 of a type 1-2 frame whose normal is set; false (out untouched) otherwise.
  bool getNormal(R3& out) const;
  // Stores the normal of a type 1-2 frame and drops its tangents; fails on other types.
  void setNormal(const R3& normal);
  // max(|k1|, |k2|) of a full type 1-2 frame with curvatures; false otherwise.
  bool getMaxAbsCurvature(double& out) const;
  // Axis 0 of a type 1-2 frame whose normal is set; fails otherwise.
  R3 normal() const;
  // k1 and k2 of a full type 1-2 frame with curvatures; false (outputs
  // untouched) otherwise.
  bool principalCurvatures(double& k1Out, double& k2Out) const;
  // k1 when |k1| >= |k2|, else k2, sign kept; read without any test.
  double dominantCurvature() const;
  // |dominantCurvature|; 0 on a frame whose curvatures were never set.
  double maxAbsCurvature() const;
  // The size, limited for a curvature k by the chords per circle (unchanged
  // for k = 0); surface/topology/tripole_sizes.cpp.
  float sizeLimitedByCurvature(double k) const;
  // sizeLimitedByCurvature (k1).
  float sizeLimitedByOwnCurvature() const;
  // axis 0 x axis 1.
  R3 thirdAxis() const;

  // Direction queries. Signed direction i is axis i/2, negated when i is odd
  // (0 +normal, 1 -normal, 2 +axis 1, 3 -axis 1, 4 +axis 2, 5 -axis 2). Counts
  // are 0 for frames that don't qualify; an index out of range fails.

  // 3 for a full frame, 1 for a type 1-2 frame with only its normal, else 0.
  int axisCount() const;
  // 2 for a full type 1-2 frame (axes 1 and 2 are its tangents), else 0.
  int tangentAxisCount() const;
  // 2 x axisCount.
  int directionCount() const;
  // Signed direction i, i < directionCount.
  R3 direction(int i) const;
  // Axis i + 1, i < tangentAxisCount.
  R3 tangentAxis(int i) const;
  // Signed direction i + 2, i < 2 x tangentAxisCount.
  R3 tangentDirection(int i) const;
  // Entry i of the explicit list of a type 2..5 frame, i < surfaceDirectionCount.
  R3 explicitDirection(int i) const;
  // Directions along the surface of a full frame: the four tangent directions
  // (type 1) or the explicit list (types 2..5).
  int surfaceDirectionCount() const;
  // tangentDirection (type 1) or explicitDirection (types 2..5); fails on other types.
  R3 surfaceDirection(int i) const;
  // Directions into the volume: the inward normal (types 1-2, also with only
  // the normal set), the signed directions enabled in volumeMask (full types
  // 3..5), all six (full type 6).
  int volumeDirectionCount() const;
  // -normal (types 1-2), the signed direction of the i-th set bit of
  // volumeMask (types 3..5), direction (i) (type 6); fails on other types.
  R3 volumeDirection(int i) const;
  // The curvature along surface direction i: k1 for i 0-1, k2 beyond. False
  // unless the frame is a full type 1-2 frame with curvatures; then i must be
  // < surfaceDirectionCount.
  bool directionCurvature(int i, double& out) const;

  // Nearest-direction searches. v need not be unit; a cosine is the dot
  // product of a direction with v over |v|, not clamped. All answer false for
  // a zero v or a frame without such directions, index untouched.

  // The surface direction of largest cosine that is >= threshold and > 0
  // (never 90 degrees or more from v); the first of equals wins.
  bool nearestSurfaceDirection(const R3& v, int& index, double threshold) const;
  // The same over the volume directions.
  bool nearestVolumeDirection(const R3& v, int& index, double threshold) const;
  // The axis of largest |cosine| >= threshold (the first of equals), as the
  // signed direction 2i when the cosine is >= 0, 2i + 1 when negative.
  bool nearestSignedDirection(const R3& v, int& index, double threshold) const;
  // The axis index (not a signed direction) of smallest |cosine| <= threshold,
  // the first of equals; needs at least two axes.
  bool mostOrthogonalAxis(const R3& v, int& index, double threshold) const;

  R3Triple axes{};  // axis 0 the normal, axes 1 and 2 the tangents
  double k1 = 0.0;  // normal curvature along axis 1
  double k2 = 0.0;  // normal curvature along axis 2
  double weight = 0.0;
  float aux = 0.0f;
  std::uint8_t flags = 0;  // TripoleFlag bits
  float size = -1.0f;      // linear size; -1 while undefined
  int type = TRIPOLE_UNDEFINED;
  int propagationState = 0;
  std::uint8_t volumeMask = 0;  // bit i: signed direction i is a volume direction
  std::vector<R3>* explicitDirections = nullptr;  // owned; null when absent
};

template <> class tripole<R2> {
 public:
  tripole() = default;
  tripole(const tripole& other) { assign(other); }
  tripole& operator=(const tripole& other) {
    if (this != &other) assign(other);
    return *this;
  }
  ~tripole() { releaseDirections(); }

  void assign(const tripole& other);
  void releaseDirections();

  R2 axes[2]{};
  double k = 0.0;
  double weight = 0.0;
  float aux = 0.0f;
  std::uint8_t flags = 0;
  float size = -1.0f;
  int type = TRIPOLE_UNDEFINED;
  int propagationState = 0;
  std::uint8_t volumeMask = 0;
  std::vector<R2>* explicitDirections = nullptr;
};

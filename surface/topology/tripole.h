#pragma once
// The frame record: a local orthogonal frame (normal and two tangents) with
// principal curvatures, a confidence weight, a linear size and the directions
// along which atoms may be placed. Embedded by value in nodes, atoms and the
// cells of the ortho grid; the operations on frames live in fc_tripole.
//
// A shared record: any layer may include this header, and it includes only
// core. Its basic members are compiled into the bottom layer, since the core
// holds a frame in every node; members that need a higher layer are defined in a file of that layer.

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

  // Axis 0 of a type 1-2 frame whose normal is set; false (out untouched) otherwise.
  bool getNormal(R3& out) const;
  // Stores the normal of a type 1-2 frame and drops its tangents; fails on other types.
  void setNormal(const R3& normal);
  // max(|k1|, |k2|) of a full type 1-2 frame with curvatures; false otherwise.
  bool getMaxAbsCurvature(double& out) const;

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

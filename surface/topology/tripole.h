#pragma once
// The frame record: a local orthogonal frame (normal and two tangents) with
// principal curvatures, a confidence weight, a linear size and the directions
// along which atoms may be placed. Embedded by value in nodes, atoms and the
// cells of the ortho grid; the operations on frames live in fc_tripole.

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

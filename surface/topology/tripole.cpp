#include "surface/topology/tripole.h"

#include <bit>
#include <cmath>

#include "services/out_log.h"

namespace {

// Both forms copy the same scalars; only the axes and curvatures differ.
template <class T> void copyScalars(T& to, const T& from) {
  to.weight = from.weight;
  to.aux = from.aux;
  to.flags = from.flags;
  to.size = from.size;
  to.type = from.type;
  to.propagationState = from.propagationState;
  to.volumeMask = from.volumeMask;
}

bool isSurfaceType(int type) { return type == TRIPOLE_SURFACE || type == TRIPOLE_FEATURE; }
bool isRidgeType(int type) { return type >= TRIPOLE_RIDGE && type <= TRIPOLE_RIDGE_PEAK; }
bool hasExplicitList(int type) { return type >= TRIPOLE_FEATURE && type <= TRIPOLE_RIDGE_PEAK; }

// Signed direction i without a range check: axis i/2, negated for odd i.
R3 signedDirection(const R3Triple& axes, int i) {
  const R3& axis = axes[i / 2];
  return i % 2 ? fc_math::negate(axis) : axis;
}

}  // namespace

void tripole<R3>::assign(const tripole& other) {
  axes = other.axes;
  k1 = other.k1;
  k2 = other.k2;
  copyScalars(*this, other);
  releaseDirections();
  if (other.explicitDirections) explicitDirections = new std::vector<R3>(*other.explicitDirections);
}

void tripole<R3>::releaseDirections() {
  delete explicitDirections;
  explicitDirections = nullptr;
}

bool tripole<R3>::getNormal(R3& out) const {
  if (!isSurfaceType(type) || !(flags & TRIPOLE_NORMAL_SET)) return false;
  out = axes[0];
  return true;
}

void tripole<R3>::setNormal(const R3& normal) {
  if (!isSurfaceType(type)) {
    fc_out_log::errorTag("tripole.15201511");
    fc_out_log::fail();
  }
  axes[0] = normal;
  axes[1] = R3{};
  axes[2] = R3{};
  flags = static_cast<std::uint8_t>((flags & ~TRIPOLE_FULL_FRAME) | TRIPOLE_NORMAL_SET);
}

bool tripole<R3>::getMaxAbsCurvature(double& out) const {
  if (!(flags & TRIPOLE_FULL_FRAME) || !isSurfaceType(type) || !(flags & TRIPOLE_CURVATURES_SET))
    return false;
  // The dominant curvature keeps k1 on ties; only its magnitude is wanted here.
  out = std::fabs(k1) >= std::fabs(k2) ? std::fabs(k1) : std::fabs(k2);
  return true;
}

int tripole<R3>::axisCount() const {
  if (flags & TRIPOLE_FULL_FRAME) return 3;
  return (flags & TRIPOLE_NORMAL_SET) && isSurfaceType(type) ? 1 : 0;
}

int tripole<R3>::tangentAxisCount() const {
  return (flags & TRIPOLE_FULL_FRAME) && isSurfaceType(type) ? 2 : 0;
}

int tripole<R3>::directionCount() const { return 2 * axisCount(); }

R3 tripole<R3>::direction(int i) const {
  try {
    if (i < 0 || i >= directionCount()) fc_out_log::fail();
    return signedDirection(axes, i);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15202511");
  }
}

R3 tripole<R3>::tangentAxis(int i) const {
  try {
    if (i < 0 || i >= tangentAxisCount()) fc_out_log::fail();
    return axes[i + 1];
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

R3 tripole<R3>::tangentDirection(int i) const {
  try {
    if (i < 0 || i >= 2 * tangentAxisCount()) fc_out_log::fail();
    return signedDirection(axes, i + 2);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

R3 tripole<R3>::explicitDirection(int i) const {
  try {
    if (!hasExplicitList(type) || i < 0 || i >= surfaceDirectionCount()) fc_out_log::fail();
    return (*explicitDirections)[i];
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

int tripole<R3>::surfaceDirectionCount() const {
  if (!(flags & TRIPOLE_FULL_FRAME)) return 0;
  if (type == TRIPOLE_SURFACE) return 2 * tangentAxisCount();
  if (hasExplicitList(type)) return explicitDirections ? static_cast<int>(explicitDirections->size()) : 0;
  return 0;
}

R3 tripole<R3>::surfaceDirection(int i) const {
  try {
    // Checked here (the count is 0 for other types) so that a bad index is
    // reported once, under this call.
    if (i < 0 || i >= surfaceDirectionCount()) fc_out_log::fail();
    return type == TRIPOLE_SURFACE ? tangentDirection(i) : explicitDirection(i);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

int tripole<R3>::volumeDirectionCount() const {
  if (!(flags & TRIPOLE_FULL_FRAME)) return (flags & TRIPOLE_NORMAL_SET) && isSurfaceType(type) ? 1 : 0;
  if (isSurfaceType(type)) return 1;
  if (isRidgeType(type)) return std::popcount(volumeMask);
  return type == TRIPOLE_VOLUME ? 6 : 0;
}

R3 tripole<R3>::volumeDirection(int i) const {
  try {
    if (i < 0 || i >= volumeDirectionCount()) fc_out_log::fail();
    if (isSurfaceType(type)) return fc_math::negate(axes[0]);
    if (type == TRIPOLE_VOLUME) return direction(i);
    // A ridge frame: the i-th set bit of the mask names the signed direction.
    for (int bit = 0, seen = 0; bit < 8; ++bit)
      if (((volumeMask >> bit) & 1) && seen++ == i) return direction(bit);
    fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

bool tripole<R3>::directionCurvature(int i, double& out) const {
  try {
    if (!(flags & TRIPOLE_FULL_FRAME) || !isSurfaceType(type) || !(flags & TRIPOLE_CURVATURES_SET)) return false;
    if (i < 0 || i >= surfaceDirectionCount()) fc_out_log::fail();
    // Directions 0-1 run along axis 1, the rest along axis 2 (a feature
    // frame's explicit list may be longer than four).
    out = i < 2 ? k1 : k2;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15212511");
  }
}

void tripole<R2>::assign(const tripole& other) {
  axes[0] = other.axes[0];
  axes[1] = other.axes[1];
  k = other.k;
  copyScalars(*this, other);
  releaseDirections();
  if (other.explicitDirections) explicitDirections = new std::vector<R2>(*other.explicitDirections);
}

void tripole<R2>::releaseDirections() {
  delete explicitDirections;
  explicitDirections = nullptr;
}

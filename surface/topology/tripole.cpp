#include "surface/topology/tripole.h"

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

// The frame record's size limits: they need the curvature size rule of the
// geometry layer, which the record's own file (compiled into the bottom
// layer) must not reach.

#include "geometry/geom_curvature.h"
#include "services/out_log.h"
#include "surface/topology/tripole.h"

float tripole<R3>::sizeLimitedByCurvature(double k) const {
  try {
    if (k == 0.0) return size;
    return static_cast<float>(fc_geom_curvature::limitSizeByCurvature(size, k));
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15207731");
  }
}

float tripole<R3>::sizeLimitedByOwnCurvature() const {
  try {
    return sizeLimitedByCurvature(k1);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15207731");
  }
}

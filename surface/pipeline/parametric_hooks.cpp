// Installs what the surface topology asks of the caller's parametric surface
// but can't compute itself (surface/topology/parametric_seam.h): the patch
// position of a new node (point insertion) and the principal direction of a
// node on a patch (node frames). It takes its place in the load order and
// removes them again at unload.

#include "core/load_order.h"
#include "surface/pipeline/parametric_surface.h"
#include "surface/topology/parametric_seam.h"

namespace {

struct ParametricHooks {
  ParametricHooks() {
    fc_parsurface_seam::hooks.projectToPatch = &fc_parsurface::projectToPatch;
    fc_parsurface_seam::hooks.principalCurvatureDirections = &fc_parsurface::principalCurvatureDirections;
  }
  ~ParametricHooks() { fc_parsurface_seam::hooks = {}; }
};

[[gnu::init_priority(fc_load_order::PARAMETRIC_HOOKS)]] const ParametricHooks parametricHooks;

}  // namespace

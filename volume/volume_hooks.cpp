// Installs what the layers below reach of the volume layer but can't name:
// the meshing request's entry points into the volume mesher
// (surface/pipeline/volume_seam.h), and the grid cell's side of the atom
// record (atom::removeFromGridCell), which takes a volume atom off its cell's
// list when the atom is detached or destroyed. It takes its place in the load
// order and removes them again at unload.

#include "core/load_order.h"
#include "surface/pipeline/volume_seam.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"
#include "volume/mesh_volume.h"
#include "volume/tet/self_intersections.h"

namespace {

void removeFromGridCell(atom<R3>* a) { static_cast<tripoleocell<R3>*>(a->position.owner)->removeAtom(a); }

struct VolumeHooks {
  VolumeHooks() {
    atom<R3>::removeFromGridCell = &removeFromGridCell;
    fc_volume_seam::hooks.countSurfaceSelfIntersections = &fc_mesh3::countSurfaceSelfIntersections;
    fc_volume_seam::hooks.countFacesThinnerThanCells = &fc_mesh3::countFacesThinnerThanCells;
    fc_volume_seam::hooks.meshVolume = &fc_mesh3::meshVolume;
  }
  ~VolumeHooks() {
    fc_volume_seam::hooks = {};
    atom<R3>::removeFromGridCell = nullptr;
  }
};

[[gnu::init_priority(fc_load_order::VOLUME_HOOKS)]] const VolumeHooks volumeHooks;

}  // namespace

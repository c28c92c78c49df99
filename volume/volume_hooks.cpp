// Installs what the layers below reach of the volume layer but can't name:
// the meshing request's entry points into the volume mesher
// (surface/pipeline/volume_seam.h), the volume mesher's stages that are
// built (fc_mesh3::volumeStages), and the grid cell's side of the atom
// record (atom::removeFromGridCell), which takes a volume atom off its cell's
// list when the atom is detached or destroyed. It takes its place in the load
// order and removes them again at unload.

#include "core/load_order.h"
#include "surface/pipeline/volume_seam.h"
#include "surface/topology/atom.h"
#include "volume/directive_edges.h"
#include "volume/mesh_volume.h"
#include "volume/orto_mesh.h"
#include "volume/self_intersections.h"
#include "volume/slivers.h"
#include "volume/tet2hex.h"
#include "volume/tripole_grid.h"
#include "volume/volume_atoms.h"
#include "volume/volume_insertion.h"
#include "volume/volume_sowing.h"

namespace {

void removeFromGridCell(atom<R3>* a) { static_cast<tripoleocell<R3>*>(a->position.owner)->removeAtom(a); }

struct VolumeHooks {
  VolumeHooks() {
    atom<R3>::removeFromGridCell = &removeFromGridCell;
    fc_volume_seam::hooks.countSurfaceSelfIntersections = &fc_mesh3::countSurfaceSelfIntersections;
    fc_volume_seam::hooks.meshVolume = &fc_mesh3::meshVolume;
    fc_mesh3::volumeStages.defineVolumeTripoles = &fc_orto_mesh::defineVolumeTripoles;
    fc_mesh3::volumeStages.insertSignalBoundaryAtoms = &fc_orto_mesh::insertSignalBoundaryAtoms;
    fc_mesh3::volumeStages.sowAtomsInCells = &fc_orto_mesh::sowAtomsInCells;
    fc_mesh3::volumeStages.sowAtomsVolume = &fc_mesh3::sowAtomsVolume;
    fc_mesh3::volumeStages.doMeshInsertingAtoms_Delaunay = &fc_mesh3::doMeshInsertingAtoms_Delaunay;
    fc_mesh3::volumeStages.removeSlivers = &fc_tpl3::removeSlivers;
    fc_mesh3::volumeStages.markDirectiveEdges = &fc_hex::markDirectiveEdges;
    fc_mesh3::volumeStages.tet2Hex = &Tet2Hex;
  }
  ~VolumeHooks() {
    fc_mesh3::volumeStages = {};
    fc_volume_seam::hooks = {};
    atom<R3>::removeFromGridCell = nullptr;
  }
};

[[gnu::init_priority(fc_load_order::VOLUME_HOOKS)]] const VolumeHooks volumeHooks;

}  // namespace

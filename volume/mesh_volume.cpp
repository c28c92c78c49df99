#include "volume/mesh_volume.h"

#include "core/element_hooks.h"
#include "core/mark.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "services/time.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/trace_files.h"
#include "volume/constrained_delaunay.h"
#include "volume/orto_fill.h"
#include "volume/orto_mesh.h"
#include "volume/point_insertion.h"
#include "volume/stage_report.h"
#include "volume/steiner.h"
#include "volume/supercell.h"
#include "volume/tripole_grid.h"

namespace {

constexpr const char* kStageNames[6] = {"createSpatialHash",     "doConstrainedMesh_Delaunay",
                                        "defineVolumeTripoles",  "sowVolumeAtoms",
                                        "doMeshInsertingAtoms_Delaunay", "Tet2Hex"};

Timer& stageTimer(int i) { return meshingTimers[i]; }

// What a run has built, destroyed on every way out unless handed over: the
// mesh with the grids hung on it, or the hash before it hangs there. Leaving
// also blocks forwarding again and stops the stage timers.
struct RunGuard {
  Mesh* mesh = nullptr;
  HashOrtoMesh<R3>* looseHash = nullptr;

  RunGuard() = default;
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  ~RunGuard() {
    try {
      delete mesh;
      delete looseHash;
    } catch (...) {
    }
    de::notifyForwardingBlocked = true;
    for (int i = 1; i <= 6; ++i) stageTimer(i).stop();
    timerHash.stop();
  }
  Mesh* release() {
    Mesh* const m = mesh;
    mesh = nullptr;
    return m;
  }
};

// A stage that this version does not have: the run ends as a reported failure.
Mesh* stageNotBuilt(const char* name) {
  fc_mesh3::reportAlert(std::string("Volume meshing stage ") + name + " is not built in this version.");
  return nullptr;
}

}  // namespace

namespace fc_mesh3 {

Mesh* meshVolume(int mode, Facet<R3>* surface, int boundaryOnly, int nodesPlacement, SizingResult* sizing,
                 int* nonConformalFaces, int* steinerAtEdges, int* steinerAtFaces, int traceLevel,
                 const std::string* tracePath) {
  RunGuard run;
  try {
    if (!surface || !sizing) fc_out_log::fail();
    (void)nodesPlacement;  // read by the sowing stage
    const auto interrupted = [] { return fc_run_control::isInterrupted(); };
    const auto trace = [&](int minLevel, DE* object, const std::string& suffix, std::uint32_t flags) {
      fc_mesh::writeTetTrace(traceLevel, minLevel, tracePath, object, suffix, flags);
    };
    const auto gridTrace = [&](GridBase* grid, const std::string& suffix, std::uint32_t flags) {
      fc_mesh::writeTetGridTrace(traceLevel, 2, tracePath, grid, suffix, flags);
    };

    // 1. Preparation.
    if (nonConformalFaces) *nonConformalFaces = 0;
    if (steinerAtEdges) *steinerAtEdges = 0;
    if (steinerAtFaces) *steinerAtFaces = 0;
    fc_mesh_atoms::deleteFaceAtoms(surface);
    fc_mark::markAllFaceEdges(*surface, MARK_SWAP_DONE, false);
    surface->faces->clearMarkOnChildren(MARK_PROTECTED | MARK_FIXED | MARK_REQUIRED | MARK_SWAP_DONE |
                                        MARK_GLOBAL_FIXED);
    for (int i = 1; i <= 6; ++i) {
      Timer& t = stageTimer(i);
      t.enabled = true;
      t.reset();
      t.startClock = 0;
      t.name = kStageNames[i - 1];
    }
    trace(1, surface, "00(initial).vtk", fc_io_de::SAVE_PLAIN_SURFACE | fc_io_de::SAVE_TRIPOLES);
    trace(1, surface, "00(initial)_m.vtk", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
    if (interrupted()) return nullptr;

    // 2. Stage 1: the spatial hash over the surface.
    const double h = sizing->h;
    stageTimer(1).start();
    fc_run_control::pushStage(fc_run_control::STAGE_SPATIAL_HASH);
    HashOrtoMesh<R3>* const hash = fc_orto_mesh::createSpatialHash(surface, 4.0 * h);
    fc_run_control::popStage();
    stageTimer(1).stop();
    if (!hash) {
      if (!interrupted()) reportAlert("!!! Spatial hash over the surface could not be built.");
      return nullptr;
    }
    run.looseHash = hash;
    gridTrace(hash, "01(hash_orto_mesh-initial)om.vtk", 0);
    if (interrupted()) return nullptr;

    // 3. The box mesh around the hash's box, the hash hung on it.
    rect<R3> box = hash->box;
    box.inflate(6.0 * h);
    run.mesh = createBoxTetMesh(&box);
    Mesh* const mesh = run.mesh;
    if (!mesh->grid) {
      mesh->grid = hash;
      run.looseHash = nullptr;
    }
    trace(2, mesh, "02(orto_tet).vtk", 0);
    trace(2, mesh, "02(orto_tet)ff.vtk", fc_io_de::SAVE_BOUNDARY);
    if (interrupted()) return nullptr;

    // 4. Only the cells the surface cuts stay active for the surface stage.
    timerHash.start();
    hash->acceptedTypes = de::typeMaskOf(IDT_R3_CELL) | de::typeMaskOf(IDT_R3_NODE);
    hash->setCellFlags(CellFlagMask{TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED, true},
                       CellFlagMask{OrtoCell_HashUnit::ACTIVE, false});
    hash->insertTree(mesh);
    timerHash.stop();
    gridTrace(hash, "03(hash_orto_mesh-active_surface)om.vtk", 0);
    if (interrupted()) return nullptr;

    // 5. Stage 2: the constrained mesh of the surface.
    int atEdges = 0, atFaces = 0;
    de::notifyForwardingBlocked = false;
    stageTimer(2).start();
    fc_run_control::pushStage(fc_run_control::STAGE_DELAUNAY);
    const int constrained = doConstrainedMesh_Delaunay(mesh, surface, traceLevel, &atEdges, &atFaces, tracePath);
    fc_run_control::popStage();
    stageTimer(2).stop();
    de::notifyForwardingBlocked = true;
    if (interrupted() || constrained != 0) return nullptr;

    if (boundaryOnly != 0) {
      // 6. No interior: the Steiner nodes get one more chance.
      if (atEdges != 0 || atFaces != 0) removeSteinerNodes(mesh, &atEdges, &atFaces);
      if (interrupted()) return nullptr;
    } else {
      // 7. Every stored cell active, the hash holding the constrained mesh.
      timerHash.start();
      hash->clearCells();
      hash->setCellFlags(CellFlagMask{TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED, true},
                         CellFlagMask{OrtoCell_HashUnit::ACTIVE, true});
      hash->insertTree(mesh);
      timerHash.stop();
      gridTrace(hash, "05(hash_orto_mesh-active_full)om.vtk", 0);
      if (interrupted()) return nullptr;
      // 8. Stage 3: the volume frame grid, hung on the mesh.
      stageTimer(3).start();
      fc_run_control::pushStage(fc_run_control::STAGE_VOLUME_TRIPOLES);
      TripoleOrtoMesh<R3>* const tripoles = fc_orto_mesh::defineVolumeTripoles(mesh, h);
      fc_run_control::popStage();
      stageTimer(3).stop();
      if (!tripoles) {
        reportAlert("Tripoles definition failed.");
        return nullptr;
      }
      if (!mesh->tripoleGrid)
        mesh->tripoleGrid = tripoles;
      else
        delete tripoles;
      if (interrupted()) return nullptr;
      // Stage 4 and on: the atoms, their insertion.
      return stageNotBuilt("sowVolumeAtoms");
    }

    // 10. The hash is done with.
    timerHash.start();
    mesh->grid = nullptr;
    delete hash;
    timerHash.stop();
    if (interrupted()) return nullptr;

    // 11. The final branch by method.
    if (mode == 2) {
      trace(1, mesh, "10(mesh,  tet-final).vtk", 0);
    } else if (mode == 3) {
      return stageNotBuilt("markDirectiveEdges");
    } else {
      fc_out_log::fail();
    }
    if (interrupted()) return nullptr;

    // 12. Finish.
    delete mesh->tripoleGrid;
    mesh->tripoleGrid = nullptr;
    trace(1, mesh, "11(mesh,  final)_m.vtk", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
    if (reportLevel() >= 1)
      for (int i = 1; i <= 6; ++i) reportInfo("  " + fc_time::timerText(stageTimer(i)));
    if (steinerAtEdges) *steinerAtEdges = atEdges;
    if (steinerAtFaces) *steinerAtFaces = atFaces;
    return run.release();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.12517354");
  }
}

}  // namespace fc_mesh3

#include "volume/mesh_volume.h"

#include "core/element_hooks.h"
#include "core/mark.h"
#include "geometry/mesh_quality.h"
#include "services/config.h"
#include "services/sys.h"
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
#include "volume/tpl3_flips.h"
#include "volume/tripole_grid.h"

namespace {

constexpr const char* kStageNames[6] = {"createSpatialHash",     "doConstrainedMesh_Delaunay",
                                        "defineVolumeTripoles",  "sowVolumeAtoms",
                                        "doMeshInsertingAtoms_Delaunay", "Tet2Hex"};

Timer& stageTimer(int i) { return meshingTimers[i]; }

}  // namespace

namespace fc_mesh3 {
VolumeStages volumeStages;
}  // namespace fc_mesh3

namespace {

// What a run has built, destroyed on every way out unless handed over: the
// mesh with the grids hung on it, or the hash before it hangs there. Leaving
// also blocks forwarding again and stops the stage timers.
struct RunGuard {
  Mesh* mesh = nullptr;
  HashOrtoMesh<R3>* looseHash = nullptr;
  GridBase* looseTripoles = nullptr;  // a frame grid the mesh would not take

  RunGuard() = default;
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  ~RunGuard() {
    try {
      delete mesh;
      delete looseHash;
      delete looseTripoles;
    } catch (...) {
    }
    de::notifyForwardingBlocked = true;
    for (int i = 1; i <= 6; ++i) stageTimer(i).stop();
    timerHash.stop();
    hexProgressCount = -1;
    hexProgressTotal = 0;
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

    TripoleOrtoMesh<R3>* tripoles = nullptr;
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

      // 8. Stage 3: the frame grid of the volume.
      stageTimer(3).start();
      fc_run_control::pushStage(fc_run_control::STAGE_VOLUME_TRIPOLES);
      if (!volumeStages.defineVolumeTripoles) return stageNotBuilt("defineVolumeTripoles");
      tripoles = volumeStages.defineVolumeTripoles(mesh, h);
      if (!tripoles) {
        // An interruption is not a failure.
        if (!interrupted()) reportAlert("Tripoles definition failed.");
        return nullptr;
      }
      if (!mesh->tripoleGrid)
        mesh->tripoleGrid = tripoles;
      else if (mesh->tripoleGrid != tripoles)
        run.looseTripoles = tripoles;
      fc_run_control::popStage();
      stageTimer(3).stop();
      //    Stage 4: atoms on the boundary, then inside.
      stageTimer(4).start();
      fc_run_control::pushStage(fc_run_control::STAGE_SOW_VOLUME);
      if (!volumeStages.insertSignalBoundaryAtoms) return stageNotBuilt("insertSignalBoundaryAtoms");
      fc_run_control::pushSubRange(0.0, 0.1);
      volumeStages.insertSignalBoundaryAtoms(mesh, tripoles);
      fc_run_control::popSubRange();
      if (nodesPlacement == 0) {
        if (!volumeStages.sowAtomsInCells) return stageNotBuilt("sowAtomsInCells");
        fc_run_control::pushSubRange(0.1, 1.0);
        volumeStages.sowAtomsInCells(tripoles, h);
      } else if (nodesPlacement == 2) {
        if (!volumeStages.sowAtomsVolume) return stageNotBuilt("sowAtomsVolume");
        fc_run_control::pushSubRange(0.1, 1.0);
        int traceCounter = 0;
        if (volumeStages.sowAtomsVolume(mesh, sizing, traceLevel, tracePath, &traceCounter) == kSowingOverBudget)
          return nullptr;
      } else {
        fc_out_log::fail();
      }
      fc_run_control::popSubRange();
      fc_run_control::popStage();
      stageTimer(4).stop();
      gridTrace(tripoles, "07(tripole_orto_mesh_before_tet_meshing)om.vtk", 0x38);
      if (interrupted()) return nullptr;

      // 9. Stage 5: the atoms become nodes; then the Steiner nodes and the
      // slivers get their chance.
      if (!volumeStages.doMeshInsertingAtoms_Delaunay) return stageNotBuilt("doMeshInsertingAtoms_Delaunay");
      de::notifyForwardingBlocked = false;
      stageTimer(5).start();
      fc_run_control::pushStage(fc_run_control::STAGE_INSERT_ATOMS);
      volumeStages.doMeshInsertingAtoms_Delaunay(mesh, traceLevel, tracePath);
      fc_run_control::popStage();
      stageTimer(5).stop();
      gridTrace(tripoles, "09(tripole_orto_mesh-after_meshing)om.vtk", 0x18);
      gridTrace(hash, "09(hash_orto_mesh-after_meshing)om.vtk", 0);
      if (atEdges != 0 || atFaces != 0) removeSteinerNodes(mesh, &atEdges, &atFaces);
      if (!volumeStages.removeSlivers) return stageNotBuilt("removeSlivers");
      volumeStages.removeSlivers(mesh, mode == 2);
      de::notifyForwardingBlocked = true;
      if (interrupted()) return nullptr;
    }

    // 10. The hash is done with.
    timerHash.start();
    if (mesh->grid == hash) mesh->grid = nullptr;
    if (run.looseHash == hash) run.looseHash = nullptr;
    delete hash;
    timerHash.stop();
    if (interrupted()) return nullptr;

    // 11. The final branch by method.
    if (mode == 2) {
      trace(1, mesh, "10(mesh,  tet-final).vtk", 0);
    } else if (mode == 3) {
      stageTimer(6).start();
      fc_run_control::pushStage(fc_run_control::STAGE_TET2HEX);
      if (!volumeStages.markDirectiveEdges) return stageNotBuilt("markDirectiveEdges");
      fc_run_control::pushSubRange(0.0, 0.02);
      volumeStages.markDirectiveEdges(mesh, surface, traceLevel, tracePath);
      fc_run_control::popSubRange();
      if (!volumeStages.tet2Hex) return stageNotBuilt("Tet2Hex");
      fc_run_control::pushSubRange(0.02, 0.98);
      hexProgressTotal = std::int64_t(mesh->cells->childCount());
      hexProgressCount = -1;
      volumeStages.tet2Hex(mesh, traceLevel, tracePath);
      hexProgressCount = -1;
      hexProgressTotal = 0;
      fc_run_control::popSubRange();
      fc_run_control::pushSubRange(0.98, 1.0);
      int mismatches = 0, nonConforming = 0;
      fc_mesh_quality::checkFacesConformity(*mesh, &mismatches, &nonConforming);
      fc_run_control::popSubRange();
      if (nonConformalFaces) *nonConformalFaces = nonConforming;
      // A check cut short counts nothing for sure: the interruption ends the run.
      if (interrupted()) return nullptr;
      if (mismatches != 0 ||
          (nonConforming != 0 && fc_sys::sysEnv().configuration.getInt("faces_conformity", 1) != 0)) {
        reportAlert("!!! faces non-conformity detected (" + std::to_string(mismatches) + "," +
                    std::to_string(nonConforming) + ")");
        trace(1, mesh, "10.04.alert(mesh,  non-conformity detected)_m.vtk", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
        trace(1, mesh, "10.04.alert(mesh,  non-conformity detected).vtk", fc_io_de::SAVE_ELEMENT_KINDS);
        return nullptr;
      }
      fc_run_control::popStage();
      stageTimer(6).stop();
    } else {
      fc_out_log::fail();
    }
    if (interrupted()) return nullptr;

    // 12. Finish. No cell of zero volume leaves: the kernel makes none, and
    // one that got in all the same is flipped away or ends the run.
    if (const int flat = fc_tpl3::removeFlatCells(mesh); flat > 0) {
      reportAlert("!!! " + std::to_string(flat) + " cells of zero volume could not be removed. Meshing terminated.");
      return nullptr;
    }
    delete mesh->tripoleGrid;
    mesh->tripoleGrid = nullptr;
    delete run.looseTripoles;
    run.looseTripoles = nullptr;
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

#include "volume/mesh_volume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/element_hooks.h"
#include "core/mark.h"
#include "geometry/mesh_quality.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/save_flags.h"
#include "services/string.h"
#include "services/sys.h"
#include "services/time.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/sizing.h"
#include "surface/pipeline/surface_correction.h"
#include "surface/topology/node_frames.h"
#include "surface/pipeline/trace_files.h"
#include "volume/grid/orto_fill.h"
#include "volume/hex/directive_edges.h"
#include "volume/hex/supercell.h"
#include "volume/hex/tet2hex.h"
#include "volume/interior/slivers.h"
#include "volume/interior/tripole_grid.h"
#include "volume/interior/volume_atoms.h"
#include "volume/interior/volume_insertion.h"
#include "volume/interior/volume_sowing.h"
#include "volume/stage_report.h"
#include "volume/tet/box_mesh.h"
#include "volume/tet/constrained_delaunay.h"
#include "volume/tet/edge_restore.h"
#include "volume/tet/self_intersections.h"
#include "volume/tet/steiner.h"
#include "volume/tet/tpl3_flips.h"

namespace fc_mesh3 {

VolumeRun::~VolumeRun() {
  try {
    delete mesh;
    delete looseHash;
    delete looseTripoles;
  } catch (...) {
  }
}

Mesh* VolumeRun::release() {
  Mesh* const m = mesh;
  mesh = nullptr;
  return m;
}

}  // namespace fc_mesh3

namespace {

using fc_mesh3::VolumeRun;
using fc_mesh3::VolumeStage;
using fc_mesh3::VolumeStageId;

bool interrupted() { return fc_run_control::isInterrupted(); }

void trace(const VolumeRun& run, int minLevel, DE* object, const std::string& suffix, std::uint32_t flags) {
  fc_mesh::writeTetTrace(run.traceLevel, minLevel, run.tracePath, object, suffix, flags);
}

void gridTrace(const VolumeRun& run, GridBase* grid, const std::string& suffix, std::uint32_t flags) {
  fc_mesh::writeTetGridTrace(run.traceLevel, 2, run.tracePath, grid, suffix, flags);
}

// ---- The stages, each behind its entry of the table.

// Stage 1: the spatial hash over the surface.
bool buildSpatialHash(VolumeRun& run) {
  run.hash = fc_orto_mesh::createSpatialHash(run.surface, 4.0 * run.h);
  return true;
}
// An interrupt inside leaves no hash either; only a real failure is reported.
bool keepSpatialHash(VolumeRun& run) {
  if (!run.hash) {
    if (!interrupted()) fc_mesh3::reportAlert("!!! Spatial hash over the surface could not be built.");
    return false;
  }
  run.looseHash = run.hash;
  gridTrace(run, run.hash, "01(hash_orto_mesh-initial)om.vtk", 0);
  return true;
}

// Stage 2: the constrained mesh of the surface; the driver reads its answer.
bool constrainMesh(VolumeRun& run) {
  run.constrained = fc_mesh3::doConstrainedMesh_Delaunay(run.mesh, run.surface, run.traceLevel, &run.steinerAtEdges,
                                                         &run.steinerAtFaces, run.tracePath);
  return true;
}

// Stage 3: the frame grid of the volume, hung on the mesh. An interruption
// is not a failure.
bool defineTripoles(VolumeRun& run) {
  run.tripoles = fc_orto_mesh::defineVolumeTripoles(run.mesh, run.h);
  if (!run.tripoles) {
    if (!interrupted()) fc_mesh3::reportAlert("Tripoles definition failed.");
    return false;
  }
  if (!run.mesh->tripoleGrid)
    run.mesh->tripoleGrid = run.tripoles;
  else if (run.mesh->tripoleGrid != run.tripoles)
    run.looseTripoles = run.tripoles;
  return true;
}

// Stage 4: atoms on the boundary, then inside (cartesian or frame-directed).
// A sowing that passes the cell budget has reported it and fails the run.
bool sowVolumeAtoms(VolumeRun& run) {
  fc_run_control::pushSubRange(0.0, 0.1);
  fc_orto_mesh::insertSignalBoundaryAtoms(run.mesh, run.tripoles);
  fc_run_control::popSubRange();
  if (run.nodesPlacement == 0) {
    fc_run_control::pushSubRange(0.1, 1.0);
    fc_orto_mesh::sowAtomsInCells(run.tripoles, run.h);
  } else if (run.nodesPlacement == 2) {
    fc_run_control::pushSubRange(0.1, 1.0);
    int traceCounter = 0;
    if (fc_mesh3::sowAtomsVolume(run.mesh, run.sizing, run.traceLevel, run.tracePath, &traceCounter) ==
        fc_mesh3::kSowingOverBudget)
      return false;
  } else {
    fc_out_log::fail();
  }
  fc_run_control::popSubRange();
  return true;
}
bool dumpSownGrid(VolumeRun& run) {
  gridTrace(run, run.tripoles, "07(tripole_orto_mesh_before_tet_meshing)om.vtk", 0x38);
  return true;
}

// Stage 5: the atoms become nodes.
bool insertAtoms(VolumeRun& run) {
  fc_mesh3::doMeshInsertingAtoms_Delaunay(run.mesh, run.traceLevel, run.tracePath);
  return true;
}
// Then the Steiner nodes and the slivers get their chance, with the hash
// still told of every change; internal slivers may stay only in a mesh that
// remains tetrahedral.
bool removeSteinerNodesAndSlivers(VolumeRun& run) {
  gridTrace(run, run.tripoles, "09(tripole_orto_mesh-after_meshing)om.vtk", 0x18);
  gridTrace(run, run.hash, "09(hash_orto_mesh-after_meshing)om.vtk", 0);
  if (run.steinerAtEdges != 0 || run.steinerAtFaces != 0)
    fc_mesh3::removeSteinerNodes(run.mesh, &run.steinerAtEdges, &run.steinerAtFaces);
  fc_tpl3::removeSlivers(run.mesh, run.mode == 2);
  return true;
}

// Stage 6 (hex-dominant): directive edges, the conversion, and the check
// that the cells still meet face to face.
bool convertToHexDominant(VolumeRun& run) {
  Mesh* const mesh = run.mesh;
  fc_run_control::pushSubRange(0.0, 0.02);
  fc_hex::markDirectiveEdges(mesh, run.surface, run.traceLevel, run.tracePath);
  fc_run_control::popSubRange();
  fc_run_control::pushSubRange(0.02, 0.98);
  hexProgressTotal = std::int64_t(mesh->cells->childCount());
  hexProgressCount = -1;
  Tet2Hex(mesh, run.traceLevel, run.tracePath);
  hexProgressCount = -1;
  hexProgressTotal = 0;
  fc_run_control::popSubRange();
  fc_run_control::pushSubRange(0.98, 1.0);
  int mismatches = 0, nonConforming = 0;
  fc_mesh_quality::checkFacesConformity(*mesh, &mismatches, &nonConforming);
  fc_run_control::popSubRange();
  if (run.nonConformalFaces) *run.nonConformalFaces = nonConforming;
  // A check cut short counts nothing for sure: the interruption ends the run.
  if (interrupted()) return false;
  if (mismatches != 0 ||
      (nonConforming != 0 && fc_sys::sysEnv().configuration.getInt("faces_conformity", 1) != 0)) {
    fc_mesh3::reportAlert("!!! faces non-conformity detected (" + std::to_string(mismatches) + "," +
                          std::to_string(nonConforming) + ")");
    trace(run, 1, mesh, "10.04.alert(mesh,  non-conformity detected)_m.vtk", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
    trace(run, 1, mesh, "10.04.alert(mesh,  non-conformity detected).vtk", fc_io_de::SAVE_ELEMENT_KINDS);
    return false;
  }
  return true;
}

constexpr fc_mesh3::VolumeRunStages builtStages() {
  using namespace fc_run_control;
  return {{
      {"createSpatialHash", STAGE_SPATIAL_HASH, false, &buildSpatialHash, &keepSpatialHash},
      {"doConstrainedMesh_Delaunay", STAGE_DELAUNAY, true, &constrainMesh, nullptr},
      {"defineVolumeTripoles", STAGE_VOLUME_TRIPOLES, false, &defineTripoles, nullptr},
      {"sowVolumeAtoms", STAGE_SOW_VOLUME, false, &sowVolumeAtoms, &dumpSownGrid},
      {"doMeshInsertingAtoms_Delaunay", STAGE_INSERT_ATOMS, true, &insertAtoms, &removeSteinerNodesAndSlivers},
      {"Tet2Hex", STAGE_TET2HEX, false, &convertToHexDominant, nullptr},
  }};
}

// Made by the compiler, not at load.
constinit fc_mesh3::VolumeRunStages stages = builtStages();

Timer& stageTimer(int id) { return meshingTimers[id + 1]; }

// Node-star sweeps that stopped at their limit since the reading before,
// named after the step that ran them.
void reportStoppedSweeps(const std::string& step, std::uint64_t before) {
  const std::uint64_t stopped = fc_tpl3::stoppedSweepCount() - before;
  if (stopped > 0)
    fc_mesh3::reportAlert(step + ": " + std::to_string(stopped) + " node-star flip sweep" + (stopped > 1 ? "s" : "") +
                          " stopped at their limit without settling");
}

// Runs one stage of the table: its work inside its timer and progress stage,
// then what follows it; false when the run ends in either. A work that ends
// the run leaves its timer to the driver's guard and its progress stage to
// the request, which ends progress.
bool runStage(VolumeRun& run, VolumeStageId id) {
  const VolumeStage& stage = stages[id];
  const std::uint64_t sweeps = fc_tpl3::stoppedSweepCount();
  if (stage.forwarding) de::notifyForwardingBlocked = false;
  stageTimer(id).start();
  fc_run_control::pushStage(stage.progress);
  if (!stage.work(run)) {
    reportStoppedSweeps(stage.timerName, sweeps);
    return false;
  }
  fc_run_control::popStage();
  stageTimer(id).stop();
  const bool goOn = stage.after == nullptr || stage.after(run);
  if (stage.forwarding) de::notifyForwardingBlocked = true;
  reportStoppedSweeps(stage.timerName, sweeps);
  return goOn;
}

// ---- The steps between the stages.

// The surface without atoms and restoration marks, the stage timers reset
// and named, the counters zero.
void prepare(VolumeRun& run) {
  if (run.nonConformalFaces) *run.nonConformalFaces = 0;
  if (run.steinerAtEdgesOut) *run.steinerAtEdgesOut = 0;
  if (run.steinerAtFacesOut) *run.steinerAtFacesOut = 0;
  Facet<R3>* const surface = run.surface;
  fc_mesh_atoms::deleteFaceAtoms(surface);
  fc_mark::markAllFaceEdges(*surface, MARK_SWAP_DONE, false);
  surface->faces->clearMarkOnChildren(MARK_PROTECTED | MARK_FIXED | MARK_REQUIRED | MARK_SWAP_DONE |
                                      MARK_GLOBAL_FIXED);
  for (int i = 0; i < fc_mesh3::VS_COUNT; ++i) {
    Timer& t = stageTimer(i);
    t.enabled = true;
    t.reset();
    t.startClock = 0;
    t.name = stages[i].timerName;
  }
  trace(run, 1, surface, "00(initial).vtk", fc_io_de::SAVE_PLAIN_SURFACE | fc_io_de::SAVE_TRIPOLES);
  trace(run, 1, surface, "00(initial)_m.vtk", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
}

// sin 0.01 degree: the smallest opening between two faces that edge
// restoration still flips across.
double restorationOpening() { return std::sqrt(1.0 - fc_mesh3::kEdgeRestoreBound * fc_mesh3::kEdgeRestoreBound); }

// Whether the tetrahedra can follow the surface: no two of its triangles
// fold flat onto each other at this size (within h / 2000, as at the input
// checks) more narrowly than the smallest dihedral angle at which edge
// restoration still flips, no two sheets of it lie so close, and it comes
// to no point too sharp for the cells restoration asks for. Otherwise every
// missing surface edge there is left to Steiner points, one a round over
// all missing edges, and the cells they give are no thicker than the gap:
// the run would go on for hours for a mesh of no use.
bool tetrahedraFollowSurface(const VolumeRun& run) {
  const double opening = restorationOpening();
  const std::uint64_t folds =
      fc_mesh::countFlatFolds(*run.surface, 0.5 * fc_tripole::kFlatCurvature * run.sizing->h, opening);
  if (folds > 0) {
    fc_mesh3::reportAlert("!!! The surface folds flat onto itself at " + std::to_string(folds) + " edge" +
                          (folds > 1 ? "s" : "") + ", more narrowly than tetrahedra can follow. Meshing terminated.");
    return false;
  }
  // The same across the solid: two sheets (of a plate far thinner than its
  // triangles) nearer to each other than that opening.
  const std::uint64_t thin = fc_mesh3::countThinSheetFaces(run.surface, run.sizing->h, opening);
  if (thin > 0) {
    fc_mesh3::reportAlert("!!! The solid is thinner than tetrahedra can follow at " + std::to_string(thin) +
                          " surface face" + (thin > 1 ? "s" : "") + ". Meshing terminated.");
    return false;
  }
  // Nor may it come to a point too sharp for a cell as well shaped as the
  // restoration asks of the cells its Steiner points make. A cell with a
  // corner of solid angle w there is at best 4 w^(2/3) in shape (three
  // corners equally far off, across a small equilateral triangle). Around a
  // sharper point (the tip of a needle far thinner than its length) the
  // edge restoration splits the surface edges there into ever more pieces,
  // none of which it can restore: hours of Steiner points for no mesh.
  const double sharpest = std::pow(fc_mesh3::kRestorationMinShape / 4.0, 1.5);
  const std::uint64_t points = fc_mesh::countSharpPoints(*run.surface, sharpest);
  if (points == 0) return true;
  fc_mesh3::reportAlert("!!! The surface comes to a point more sharply than tetrahedra can follow at " +
                        std::to_string(points) + " node" + (points > 1 ? "s" : "") + ". Meshing terminated.");
  return false;
}

// The box mesh around the hash's box, the hash hung on it.
void buildBoxMesh(VolumeRun& run) {
  const double h = run.h;
  rect<R3> box = run.hash->box;
  box.inflate(6.0 * h);
  run.mesh = fc_mesh3::createBoxTetMesh(&box);
  Mesh* const mesh = run.mesh;
  if (!mesh->grid) {
    mesh->grid = run.hash;
    run.looseHash = nullptr;
  }
  trace(run, 2, mesh, "02(orto_tet).vtk", 0);
  trace(run, 2, mesh, "02(orto_tet)ff.vtk", fc_io_de::SAVE_BOUNDARY);
}

// Only the cells the surface cuts stay active for the surface stage.
void activateSurfaceCells(VolumeRun& run) {
  HashOrtoMesh<R3>* const hash = run.hash;
  timerHash.start();
  hash->acceptedTypes = de::typeMaskOf(IDT_R3_CELL) | de::typeMaskOf(IDT_R3_NODE);
  hash->setCellFlags(CellFlagMask{TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED, true},
                     CellFlagMask{OrtoCell_HashUnit::ACTIVE, false});
  hash->insertTree(run.mesh);
  timerHash.stop();
  gridTrace(run, hash, "03(hash_orto_mesh-active_surface)om.vtk", 0);
}

// No interior: the Steiner nodes get one more chance.
void retrySteinerRemoval(VolumeRun& run) {
  const std::uint64_t sweeps = fc_tpl3::stoppedSweepCount();
  if (run.steinerAtEdges != 0 || run.steinerAtFaces != 0)
    fc_mesh3::removeSteinerNodes(run.mesh, &run.steinerAtEdges, &run.steinerAtFaces);
  reportStoppedSweeps("removeSteinerNodes", sweeps);
}

// Every stored cell active, the hash holding the constrained mesh.
void activateAllCells(VolumeRun& run) {
  HashOrtoMesh<R3>* const hash = run.hash;
  timerHash.start();
  hash->clearCells();
  hash->setCellFlags(CellFlagMask{TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED, true},
                     CellFlagMask{OrtoCell_HashUnit::ACTIVE, true});
  hash->insertTree(run.mesh);
  timerHash.stop();
  gridTrace(run, hash, "05(hash_orto_mesh-active_full)om.vtk", 0);
}

// The hash is done with.
void releaseHash(VolumeRun& run) {
  HashOrtoMesh<R3>* const hash = run.hash;
  timerHash.start();
  if (run.mesh->grid == hash) run.mesh->grid = nullptr;
  if (run.looseHash == hash) run.looseHash = nullptr;
  delete hash;
  run.hash = nullptr;
  timerHash.stop();
}

// No cell flatter than the kernel's own flips accept leaves a run that owns
// its surface (a smallest dihedral angle under 0.01 degree, zero volume
// among them): one that got in is flipped away, or, on the boundary over two
// surface triangles, deleted with the surface turned onto the faces behind
// it, or mended by moving a corner that is a volume node off the boundary a
// little out of the plane of the cell's opposite face (a node sown a hair
// from a boundary face, the apex of a flat cap over it, whose cells may be
// hexahedra that no flip touches); else it ends the run. With the caller's
// own triangles kept (boundaryOnly) the triangles and nodes may force such a
// cell (over a triangle far narrower than the cells around it, any cell is
// that flat): the flips and moves take what they can, the rest stays and is
// reported, and only a cell of zero volume ends the run. The tetrahedra
// inside a hexahedron, prism or pyramid do not leave as cells (a flat one on
// a planar quad face is part of the element), and the elements themselves
// stand clear of it: the conversion takes none with a shape under 0.1, which
// keeps the corners its shape is measured at above a tenth of a degree.
bool keepsNoFlatCell(const VolumeRun& run) {
  Mesh* const mesh = run.mesh;
  int flat = fc_tpl3::removeFlatCells(mesh);
  if (flat > 0) {
    const int mended = (run.boundaryOnly == 0 ? fc_tpl3::removeFlatBoundaryCells(mesh) : 0) +
                       fc_tpl3::moveFlatCellCorners(mesh);
    if (mended > 0) flat = fc_tpl3::removeFlatCells(mesh);
  }
  if (flat == 0) return true;
  if (run.boundaryOnly == 0) {
    fc_mesh3::reportAlert("!!! " + std::to_string(flat) + " cell" + (flat > 1 ? "s" : "") +
                          " flatter than 0.01 degree could not be removed. Meshing terminated.");
    return false;
  }
  const fc_tpl3::FlatCells left = fc_tpl3::countFlatCells(*mesh);
  if (left.zeroVolume > 0) {
    fc_mesh3::reportAlert("!!! " + std::to_string(left.zeroVolume) + " cell" + (left.zeroVolume > 1 ? "s" : "") +
                          " of zero volume could not be removed. Meshing terminated.");
    return false;
  }
  std::string smallest;
  fc_string::format(smallest, "%.3g", left.smallestAngle * 180.0 / fc_math::pi);
  fc_mesh3::reportWarning(std::to_string(left.count) + " cell" + (left.count > 1 ? "s" : "") +
                          " flatter than 0.01 degree kept with the surface's own triangles (smallest "
                          "dihedral angle " + smallest + " degree)");
  return true;
}

// A flat cell ends the run here when it must (keepsNoFlatCell); else the
// frame grid goes, the stage timers are printed and the Steiner counts
// handed out.
bool finish(VolumeRun& run) {
  Mesh* const mesh = run.mesh;
  if (!keepsNoFlatCell(run)) return false;
  delete mesh->tripoleGrid;
  mesh->tripoleGrid = nullptr;
  delete run.looseTripoles;
  run.looseTripoles = nullptr;
  trace(run, 1, mesh, "11(mesh,  final)_m.vtk", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
  if (fc_mesh3::reportLevel() >= 1)
    for (int i = 0; i < fc_mesh3::VS_COUNT; ++i) fc_mesh3::reportInfo("  " + fc_time::timerText(stageTimer(i)));
  if (run.steinerAtEdgesOut) *run.steinerAtEdgesOut = run.steinerAtEdges;
  if (run.steinerAtFacesOut) *run.steinerAtFacesOut = run.steinerAtFaces;
  return true;
}

// On every way out of a run: forwarding blocked again, the stage timers
// stopped, the conversion's progress count cleared.
struct LeaveGuard {
  LeaveGuard() = default;
  LeaveGuard(const LeaveGuard&) = delete;
  LeaveGuard& operator=(const LeaveGuard&) = delete;
  ~LeaveGuard() {
    de::notifyForwardingBlocked = true;
    for (int i = 0; i < fc_mesh3::VS_COUNT; ++i) stageTimer(i).stop();
    timerHash.stop();
    hexProgressCount = -1;
    hexProgressTotal = 0;
  }
};

}  // namespace

namespace fc_mesh3 {

// The surface the run gets is the input meshed at its node sizes, and most
// of its faces are about that size on every edge (on the flat sides of
// sheets and coins under both presets, half of the faces have a shortest
// edge above 0.9 of the size, three quarters above 0.8): wherever the solid
// is thinner across than the opening times half the size, over the middle
// of an input face, that surface has faces the run's own check counts. A
// solid refused here is one the surface pipeline would mesh at great cost
// for nothing: the volume bound on h (the enclosed volume holds
// num_cells_min_sys cells of size h) lowers h a hundredfold and more on a
// sheet far thinner than its sides, and the surface grows by its square.
constexpr double kShareOfSize = 0.5;

std::uint64_t countFacesThinnerThanCells(Facet<R3>* surface, double h) {
  const double opening = restorationOpening();
  std::unordered_map<const Node<R3>*, double> sizes;
  const auto sizeAt = [&sizes, h](const Node<R3>* node) {
    const auto [at, added] = sizes.try_emplace(node, 0.0);
    if (added) at->second = h * fc_lsize::userSizeRatio(node->point, h);
    return at->second;
  };
  // The input's own mean edge sizes the search grid: its faces may be far
  // larger than h.
  double edges = 0.0;
  std::uint64_t faces = 0;
  if (const de_list* list = surface->faces->children()) {
    for (DE* child : *list) {
      const Face<R3>& f = *static_cast<const Face<R3>*>(child);
      for (int i = 0; i < 3; ++i) edges += fc_math::length(fc_math::sub(f.cornerPoint((i + 1) % 3), f.cornerPoint(i)));
      ++faces;
    }
  }
  if (faces == 0) return 0;
  return countFacesThinnerThan(surface, edges / double(3 * faces), [&](const Face<R3>& f) {
    double shortest = std::numeric_limits<double>::infinity(), smallest = shortest;
    for (int i = 0; i < 3; ++i) {
      shortest = std::min(shortest, fc_math::length(fc_math::sub(f.cornerPoint((i + 1) % 3), f.cornerPoint(i))));
      smallest = std::min(smallest, sizeAt(f.cornerNode(i)));
    }
    return opening * std::min(shortest, kShareOfSize * smallest);
  });
}

VolumeRunStages& volumeRunStages() { return stages; }

void resetVolumeRunStages() { stages = builtStages(); }

Mesh* meshVolume(int mode, Facet<R3>* surface, int boundaryOnly, int nodesPlacement, SizingResult* sizing,
                 int* nonConformalFaces, int* steinerAtEdges, int* steinerAtFaces, int traceLevel,
                 const std::string* tracePath) {
  const LeaveGuard leave;
  VolumeRun run;  // destroyed before the guard: what it built goes first
  try {
    if (!surface || !sizing) fc_out_log::fail();
    run.mode = mode;
    run.surface = surface;
    run.boundaryOnly = boundaryOnly;
    run.nodesPlacement = nodesPlacement;
    run.sizing = sizing;
    run.traceLevel = traceLevel;
    run.tracePath = tracePath;
    run.nonConformalFaces = nonConformalFaces;
    run.steinerAtEdgesOut = steinerAtEdges;
    run.steinerAtFacesOut = steinerAtFaces;

    prepare(run);
    if (interrupted() || !tetrahedraFollowSurface(run)) return nullptr;
    run.h = sizing->h;
    if (!runStage(run, VS_SPATIAL_HASH) || interrupted()) return nullptr;
    buildBoxMesh(run);
    if (interrupted()) return nullptr;
    activateSurfaceCells(run);
    if (interrupted()) return nullptr;
    if (!runStage(run, VS_CONSTRAINED_MESH) || interrupted() || run.constrained != 0) return nullptr;

    if (boundaryOnly != 0) {
      retrySteinerRemoval(run);
      if (interrupted()) return nullptr;
    } else {
      activateAllCells(run);
      if (interrupted()) return nullptr;
      if (!runStage(run, VS_VOLUME_TRIPOLES) || !runStage(run, VS_SOW_ATOMS) || interrupted()) return nullptr;
      if (!runStage(run, VS_INSERT_ATOMS) || interrupted()) return nullptr;
    }
    releaseHash(run);
    if (interrupted()) return nullptr;

    if (mode == 2) {
      trace(run, 1, run.mesh, "10(mesh,  tet-final).vtk", 0);
    } else if (mode == 3) {
      if (!runStage(run, VS_TET2HEX)) return nullptr;
    } else {
      fc_out_log::fail();
    }
    if (interrupted()) return nullptr;
    if (!finish(run)) return nullptr;
    return run.release();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.12517354");
  }
}

}  // namespace fc_mesh3

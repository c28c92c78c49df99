/*
 * Tests of the whole volume meshing run through meshVolume. Boundary-only tetrahedral runs over
 * nine shapes must conform to the surface and clear every temporary mark; trace files and timer
 * lines depend on the level and the path. The stage table is swapped for spies that record each
 * stage's order, its progress stage and whether forwarding is open, then run the built stage.
 * Failures (over the cell budget, no frame grid, an unknown placement, interrupts at every poll, a
 * throwing progress report, coincident nodes, surfaces too thin, flat or sharp) must each return
 * no mesh, leave forwarding blocked and leave no surface node twinned. Flat cells forced by the
 * surface's own triangles are kept and reported.
 */
#include "volume/mesh_volume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mark_bits.h"
#include "core/math.h"
#include "geometry/mesh_measure.h"
#include "services/time.h"
#include "support/frame_fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "support/volume_check.h"
#include "volume/grid/orto_mesh.h"
#include "volume/hex/supercell.h"
#include "volume/tet/tpl3_flips.h"

namespace {

// One shape for the BoundaryOnly suite; when needsSteiner is set, the run must also add at least
// one Steiner node.
struct Shape {
  const char* name;
  fixtures::SurfaceMesh (*make)();
  bool needsSteiner = false;  // no tetrahedralisation on the surface's own nodes
};

// h is the mean edge length over every face edge, each edge counted once per face that holds it,
// so a shared edge counts twice.
SizingResult sizingFor(Facet<R3>& surface) {
  double sum = 0.0;
  int n = 0;
  for (DE* child : *surface.faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    for (int k = 0; k < 3; ++k, ++n) sum += f->edgeLength(k);
  }
  SizingResult s;
  s.h = sum / n;
  return s;
}

// A sphere of `around` meridians and `bands` bands from pole to pole, two
// triangles per quad and one at each pole; all its nodes lie on the sphere.
fixtures::SurfaceMesh uvSphere(int around, int bands) {
  std::vector<R3> points = {{0.0, 0.0, 1.0}};
  for (int j = 1; j < bands; ++j)
    for (int i = 0; i < around; ++i) {
      const double theta = M_PI * j / bands, phi = 2.0 * M_PI * i / around;
      points.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  points.push_back({0.0, 0.0, -1.0});
  // Index of ring j (1 to bands - 1) at meridian i; i % around wraps i == around back to 0, which
  // closes each ring.
  const auto at = [&](int j, int i) { return 1 + (j - 1) * around + i % around; };
  const int south = int(points.size()) - 1;
  std::vector<std::array<int, 3>> triangles;
  for (int i = 0; i < around; ++i) {
    triangles.push_back({0, at(1, i), at(1, i + 1)});
    // The south cap lists its ring in the reverse order of the north cap.
    triangles.push_back({south, at(bands - 1, i + 1), at(bands - 1, i)});
  }
  for (int j = 1; j + 1 < bands; ++j)
    for (int i = 0; i < around; ++i) {
      // Two triangles split the quad between rings j and j + 1, meridians i and i + 1.
      triangles.push_back({at(j, i), at(j + 1, i), at(j + 1, i + 1)});
      triangles.push_back({at(j, i), at(j + 1, i + 1), at(j, i + 1)});
    }
  return fixtures::surfaceFrom(points, triangles);
}

class BoundaryOnly : public ::testing::TestWithParam<Shape> {};

// A boundary-only run (third argument 1), checked by volume_check against the surface.
TEST_P(BoundaryOnly, ConformsToTheSurface) {
  fixtures::SurfaceMesh m = GetParam().make();
  SizingResult sizing = sizingFor(*m.facet);
  int nonConformal = -1, atEdges = -1, atFaces = -1;
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, &nonConformal, &atEdges, &atFaces, 0, nullptr));
  ASSERT_TRUE(mesh);
  const volume_check::Report r = volume_check::check(*mesh, *m.facet);
  for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(nonConformal, 0);
  // Every Steiner node is reported either as added on an edge or as added on a face.
  EXPECT_EQ(atEdges + atFaces, r.steinerNodes);
  if (GetParam().needsSteiner) {
    EXPECT_GT(r.steinerNodes, 0);
  }
  // After the run, forwarding is blocked again, the mesh keeps no grid, no MARK_LOCAL1 is left on
  // the surface's faces, nodes or face edges, and no FIXED or REQUIRED mark is left on the mesh.
  EXPECT_TRUE(de::notifyForwardingBlocked);
  EXPECT_EQ(mesh->grid, nullptr);
  EXPECT_FALSE(m.facet->faces->anyChildHasMark(MARK_LOCAL1));
  EXPECT_FALSE(m.facet->nodes->anyChildHasMark(MARK_LOCAL1));
  EXPECT_FALSE(m.facet->anyFaceEdgeHasMark(MARK_LOCAL1));
  for (DE* pool : {static_cast<DE*>(mesh->nodes), static_cast<DE*>(mesh->edges), static_cast<DE*>(mesh->cells)})
    EXPECT_FALSE(pool->anyChildHasMark(MARK_FIXED | MARK_REQUIRED));
  EXPECT_FALSE(mesh->anyCellFaceHasMark(MARK_FIXED | MARK_REQUIRED));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BoundaryOnly,
    ::testing::Values(Shape{"cube", [] { return fixtures::cubeSurface(); }},
                      Shape{"sphere", [] { return fixtures::icosphere(1.0, 2); }},
                      Shape{"uvSphere", [] { return uvSphere(30, 28); }},
                      Shape{"torus", [] { return fixtures::torus(2.0, 0.7, 10, 20); }},
                      Shape{"plate", [] { return fixtures::box(R3{1.0, 1.0, 0.02}, 6, 6, 1, false); }},
                      Shape{"genus2", [] { return fixtures::genus2Block(1); }},
                      Shape{"lBlock", [] { return fixtures::lBlock(); }},
                      Shape{"cavity", [] { return fixtures::cubeWithCavity(); }},
                      Shape{"twistedPrism", [] { return fixtures::twistedPrism(); }, true}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Shared with the trace hooks, which capture nothing and so can only reach namespace-scope state.
std::vector<std::string> traced;

// Keeps the text after the last slash; with no slash, find_last_of gives npos, npos + 1 wraps to
// 0, and the whole string is kept.
std::string fileName(const char* path) {
  const std::string p = path;
  return p.substr(p.find_last_of('/') + 1);
}

// Runs the boundary-only tet run of the surface, recording the trace files it writes.
std::unique_ptr<Mesh> tracedRun(fixtures::SurfaceMesh& m, int mode, int boundaryOnly, int level,
                                const std::string* path) {
  // Both hooks record the file name and report success without writing anything; traced is cleared
  // after apply, so it holds only this run's files.
  ScopedRunControl control;
  control.hooks.saveTrace = [](std::uint32_t, DE*, const char* path) {
    traced.push_back(fileName(path));
    return true;
  };
  control.hooks.saveGridTrace = [](std::uint32_t, GridBase*, const char* path) {
    traced.push_back(fileName(path));
    return true;
  };
  control.apply();
  traced.clear();
  SizingResult sizing = sizingFor(*m.facet);
  return std::unique_ptr<Mesh>(
      fc_mesh3::meshVolume(mode, m.facet.get(), boundaryOnly, 2, &sizing, nullptr, nullptr, nullptr, level, path));
}

// Level 0, or level 2 without a path, writes nothing; level 1 writes five mesh files, and level 2
// writes the grid and pass files as well, in this exact order.
TEST(MeshVolume, TraceFilesByLevel) {
  const std::string path = "/tmp/out.vtk";
  const std::vector<std::string> level1 = {"out-tet-trace_00(initial).vtk", "out-tet-trace_00(initial)_m.vtk",
                                           "out-tet-trace_04.02(mesh,  tet-constrained)_m.vtk",
                                           "out-tet-trace_10(mesh,  tet-final).vtk",
                                           "out-tet-trace_11(mesh,  final)_m.vtk"};
  std::vector<std::string> level2 = {"out-tet-trace_00(initial).vtk", "out-tet-trace_00(initial)_m.vtk",
                                     "out-tet-trace_01(hash_orto_mesh-initial)om.vtk",
                                     "out-tet-trace_02(orto_tet).vtk", "out-tet-trace_02(orto_tet)ff.vtk",
                                     "out-tet-trace_03(hash_orto_mesh-active_surface)om.vtk"};
  const std::pair<const char*, const char*> steps[] = {{"00", "before_nodes_inserting"},
                                                       {"01", "before_edges_restore"},
                                                       {"02", "after_edges_restore"},
                                                       {"03", "after_faces_restore"}};
  // Each of the four pass-1 steps is written twice, once for the mesh and once for the facet,
  // giving eight names between the level-2 grid files and the constrained files.
  for (const auto& [step, what] : steps)
    for (const char* object : {"(mesh,  ", "(facet, "})
      level2.push_back(std::string("out-tet-trace_04.pass1.") + step + object + "tet-not_constrained, " + what +
                       ")_m.vtk");
  for (const char* name : {"out-tet-trace_04.02(mesh,  tet-constrained)_m.vtk",
                           "out-tet-trace_04.02(mesh,  tet-constrained)ff.vtk",
                           "out-tet-trace_04.02(facet, tet-constrained)_m.vtk",
                           "out-tet-trace_10(mesh,  tet-final).vtk", "out-tet-trace_11(mesh,  final)_m.vtk"})
    level2.push_back(name);
  struct Row {
    int level;
    const std::string* path;
    std::vector<std::string> files;
  };
  for (const Row& row : {Row{0, &path, {}}, Row{2, nullptr, {}}, Row{1, &path, level1}, Row{2, &path, level2}}) {
    SCOPED_TRACE(row.level);
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    ASSERT_TRUE(tracedRun(m, 2, 1, row.level, row.path));
    EXPECT_EQ(traced, row.files);
  }
}

// At level 1 the boundary-only cube run logs six timer lines; the four named stages, which do no
// work here, must report 0.0000 s.
TEST(MeshVolume, StageTimerLinesAtMessageLevelOne) {
  for (int level : {0, 1}) {
    ScopedIntKey messages("message_level", level);
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    ASSERT_TRUE(tracedRun(m, 2, 1, 0, nullptr));
    int timerLines = 0;
    for (const std::string& line : log.captured()) timerLines += line.rfind("[:   timer(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(timerLines, level == 1 ? 6 : 0);
    if (level == 1) {
      for (const char* name : {"defineVolumeTripoles", "sowVolumeAtoms", "doMeshInsertingAtoms_Delaunay", "Tet2Hex"})
        EXPECT_TRUE(log.contains(std::string("[:   timer(") + name + ") = 0.0000 s")) << name;
    }
    // The timer table keeps its names at both levels, and timer 2 is stopped once the run returns.
    EXPECT_EQ(meshingTimers[1].name, "createSpatialHash");
    EXPECT_FALSE(meshingTimers[2].running);
  }
}


// Spies on the stages of the table: each notes its call, the progress stage
// it runs under and whether forwarding is open then, and runs the built stage.
struct StageCall {
  // The timerName of the stage in the table, so the calls compare against kTetStages.
  std::string name;
  // The innermost progress stage pushed at the time of the call, or -1 when none is pushed.
  int progressStage;
  // True when de::notifyForwardingBlocked is false at the moment the stage starts.
  bool forwardingOpen;
};
std::vector<StageCall> stageCalls;
std::vector<int> progressStages;
// A copy of the table taken before the spies go in, so each spy can call the stage's real work.
fc_mesh3::VolumeRunStages built;

void noteStage(fc_mesh3::VolumeStageId id) {
  stageCalls.push_back({fc_mesh3::volumeRunStages()[id].timerName,
                        progressStages.empty() ? -1 : progressStages.back(), !de::notifyForwardingBlocked});
}

// One instance per stage id, so each spy is a plain function that records its own id and then runs
// the built stage.
template <fc_mesh3::VolumeStageId id>
bool spy(fc_mesh3::VolumeRun& run) {
  noteStage(id);
  return built[id].work(run);
}

// The spies installed for the life of the object, and the run control they
// may use.
struct ScopedStages {
  ScopedRunControl control;
  // Resetting first makes built a copy of the default table rather than of spies left by an
  // earlier test; the destructor resets again, so no spy outlives the test.
  ScopedStages() {
    fc_mesh3::resetVolumeRunStages();
    built = fc_mesh3::volumeRunStages();
    fc_mesh3::VolumeRunStages& s = fc_mesh3::volumeRunStages();
    s[fc_mesh3::VS_SPATIAL_HASH].work = &spy<fc_mesh3::VS_SPATIAL_HASH>;
    s[fc_mesh3::VS_CONSTRAINED_MESH].work = &spy<fc_mesh3::VS_CONSTRAINED_MESH>;
    s[fc_mesh3::VS_VOLUME_TRIPOLES].work = &spy<fc_mesh3::VS_VOLUME_TRIPOLES>;
    s[fc_mesh3::VS_SOW_ATOMS].work = &spy<fc_mesh3::VS_SOW_ATOMS>;
    s[fc_mesh3::VS_INSERT_ATOMS].work = &spy<fc_mesh3::VS_INSERT_ATOMS>;
    s[fc_mesh3::VS_TET2HEX].work = &spy<fc_mesh3::VS_TET2HEX>;
    stageCalls.clear();
    progressStages.clear();
  }
  ~ScopedStages() { fc_mesh3::resetVolumeRunStages(); }
};

std::vector<std::string> calledStages() {
  std::vector<std::string> names;
  for (const StageCall& c : stageCalls) names.push_back(c.name);
  return names;
}

// The stage order of a tetrahedral run; mode 3 appends Tet2Hex.
const std::vector<std::string> kTetStages = {"createSpatialHash", "doConstrainedMesh_Delaunay", "defineVolumeTripoles",
                                             "sowVolumeAtoms", "doMeshInsertingAtoms_Delaunay"};

// A full run (boundaryOnly 0) at the given placement; h comes from the surface's mean edge length.
std::unique_ptr<Mesh> volumeRun(fixtures::SurfaceMesh& m, int mode, int placement, int level = 0,
                                const std::string* path = nullptr, int* nonConformal = nullptr) {
  SizingResult sizing = sizingFor(*m.facet);
  return std::unique_ptr<Mesh>(fc_mesh3::meshVolume(mode, m.facet.get(), 0, placement, &sizing, nonConformal,
                                                    nullptr, nullptr, level, path));
}

TEST(MeshVolumeStages, RunInOrderUnderTheirProgressStagesWithForwardingOpenOnlyForTheMeshers) {
  struct Row {
    int mode;
    int placement;
  };
  for (const Row& row : {Row{2, 2}, Row{2, 0}, Row{3, 2}}) {
    // Traces 22, 20 or 32: mode times ten plus placement.
    SCOPED_TRACE(row.mode * 10 + row.placement);
    ScopedStages stages;
    stages.control.hooks.pushStage = [](int stage) { progressStages.push_back(stage); };
    stages.control.hooks.popStage = [] { progressStages.pop_back(); };
    stages.control.apply();
    ScopedIntKey messages("message_level", 1);
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    int nonConformal = -1;
    std::unique_ptr<Mesh> mesh = volumeRun(m, row.mode, row.placement, 0, nullptr, &nonConformal);
    ASSERT_TRUE(mesh);
    std::vector<std::string> expected = kTetStages;
    if (row.mode == 3) expected.push_back("Tet2Hex");
    EXPECT_EQ(calledStages(), expected);
    for (std::size_t i = 0; i < stageCalls.size(); ++i) {
      // Progress stages are numbered consecutively from STAGE_SPATIAL_HASH in call order, and each
      // is popped before the next is pushed.
      EXPECT_EQ(stageCalls[i].progressStage, fc_run_control::STAGE_SPATIAL_HASH + int(i)) << i;
      // Forwarding is open only for the constrained mesher (stage 1) and the atom-inserting mesher
      // (stage 4).
      EXPECT_EQ(stageCalls[i].forwardingOpen, i == 1 || i == 4) << stageCalls[i].name;
    }
    EXPECT_TRUE(progressStages.empty()) << "stages pushed and popped in pairs";
    EXPECT_TRUE(de::notifyForwardingBlocked);
    EXPECT_EQ(mesh->grid, nullptr);
    EXPECT_EQ(mesh->tripoleGrid, nullptr);
    EXPECT_EQ(nonConformal, 0);
    // Every timer from 1 to 6 is stopped, and the hex progress counters are back at 0 and -1 even
    // after Tet2Hex.
    for (int i = 1; i <= 6; ++i) EXPECT_FALSE(meshingTimers[i].running) << i;
    EXPECT_EQ(hexProgressTotal, 0);
    EXPECT_EQ(hexProgressCount, -1);
    const volume_check::Report r = volume_check::check(*mesh, *m.facet);
    for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  }
}

TEST(MeshVolumeStages, ASowingOverTheCellBudgetEndsTheRunAsAFailure) {
  ScopedStages stages;
  stages.control.apply();
  // A budget of 1 makes the limit 2 cells, which the 4 x 4 x 4 box passes at the sowing's first
  // step.
  ScopedIntKey budget("num_cells_max_sys", 1);
  ScopedLog log;
  // Frames along the axes, from which the boundary atoms step inside.
  fixtures::SurfaceMesh m = fixtures::box(R3{4, 4, 4}, 4, 4, 4, false);
  fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  EXPECT_FALSE(volumeRun(m, 2, 2));
  EXPECT_TRUE(log.contains("[ALERT: !!! Volume meshing stopped: the size field asks for more than 2 cells (twice num_cells_max_sys=1)."));
  // The run stops after the sowing, the fourth stage, so atom insertion is never called.
  EXPECT_EQ(calledStages(), std::vector<std::string>(kTetStages.begin(), kTetStages.begin() + 4));
  EXPECT_TRUE(de::notifyForwardingBlocked);
  for (int i = 1; i <= 6; ++i) EXPECT_FALSE(meshingTimers[i].running) << i;
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr) << "the mesh went with its nodes";
}

TEST(MeshVolumeStages, NoFrameGridFailsTheRunUnlessInterrupted) {
  for (const bool interrupt : {false, true}) {
    ScopedStages stages;
    // A cell size the grid can't lay out.
    fc_mesh3::volumeRunStages()[fc_mesh3::VS_VOLUME_TRIPOLES].work = [](fc_mesh3::VolumeRun& run) {
      noteStage(fc_mesh3::VS_VOLUME_TRIPOLES);
      run.h = 1e-4;
      return built[fc_mesh3::VS_VOLUME_TRIPOLES].work(run);
    };
    if (interrupt) {
      // The poll reports an interrupt once three stages have been called, that is, inside the
      // frame grid stage.
      stages.control.hooks.isInterrupted = [] { return stageCalls.size() < 3 ? 0 : 1; };
    }
    stages.control.apply();
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    EXPECT_FALSE(volumeRun(m, 2, 2));
    // The failure line appears only when the run was not interrupted; either way the run returns
    // null after the first three stages.
    EXPECT_EQ(log.contains("[ALERT: Tripoles definition failed."), !interrupt);
    EXPECT_EQ(calledStages(), std::vector<std::string>(kTetStages.begin(), kTetStages.begin() + 3));
    EXPECT_TRUE(de::notifyForwardingBlocked);
    for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
  }
}

TEST(MeshVolumeStages, AnUnknownPlacementIsAnInternalErrorOfTheSowing) {
  ScopedStages stages;
  stages.control.apply();
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::cubeSurface();
  // Placement 1 reaches the sowing, which throws after logging its internal error; the exception
  // leaves meshVolume, and the mesh and twins are gone.
  EXPECT_ANY_THROW(volumeRun(m, 2, 1));
  EXPECT_TRUE(log.contains("error fc_mesh3.12517354 code-blue"));
  EXPECT_EQ(calledStages(), std::vector<std::string>(kTetStages.begin(), kTetStages.begin() + 4));
  EXPECT_TRUE(de::notifyForwardingBlocked);
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
}

int stagePolls = 0, stagePollsBeforeInterrupt = 0;

// Raises the poll at which the interrupt latches until a run completes; every shorter run must end
// cleanly with nothing left.
TEST(MeshVolumeStages, AnInterruptAtAnyPollOfTheWholeRunLeavesNothing) {
  ScopedStages stages;
  stages.control.hooks.isInterrupted = [] { return ++stagePolls >= stagePollsBeforeInterrupt ? 1 : 0; };
  stages.control.apply();
  int interrupted = 0;
  for (stagePollsBeforeInterrupt = 1;; ++stagePollsBeforeInterrupt) {
    stagePolls = 0;
    stageCalls.clear();
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    // A run that completes ends the loop; stageCalls was cleared for this run, so it holds exactly
    // the six stages of mode 3.
    if (volumeRun(m, 3, 2)) break;
    ++interrupted;
    EXPECT_TRUE(de::notifyForwardingBlocked);
    EXPECT_EQ(hexProgressTotal, 0);
    for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
    // Caps the search, so a run that never completes fails the test instead of looping forever.
    ASSERT_LT(stagePollsBeforeInterrupt, 100000);
  }
  EXPECT_EQ(calledStages().size(), 6u);
  // More than ten interrupted runs means the run polls at many points along its length.
  EXPECT_GT(interrupted, 10);
}

TEST(MeshVolumeStages, GridDumpsOfTheVolumeStagesAtLevelTwo) {
  ScopedStages stages;
  stages.control.hooks.saveTrace = [](std::uint32_t, DE*, const char* path) {
    traced.push_back(fileName(path));
    return true;
  };
  stages.control.hooks.saveGridTrace = [](std::uint32_t, GridBase*, const char* path) {
    traced.push_back(fileName(path));
    return true;
  };
  for (const int level : {1, 2}) {
    stages.control.apply();
    traced.clear();
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    const std::string path = "/tmp/out.vtk";
    ASSERT_TRUE(volumeRun(m, 2, 2, level, &path));
    std::vector<std::string> grids;
    for (const std::string& name : traced)
      if (name.find(")om.vtk") != std::string::npos) grids.push_back(name);
    const std::vector<std::string> expected = {
        "out-tet-trace_01(hash_orto_mesh-initial)om.vtk",
        "out-tet-trace_03(hash_orto_mesh-active_surface)om.vtk",
        "out-tet-trace_05(hash_orto_mesh-active_full)om.vtk",
        "out-tet-trace_07(tripole_orto_mesh_before_tet_meshing)om.vtk",
        "out-tet-trace_09(tripole_orto_mesh-after_meshing)om.vtk",
        "out-tet-trace_09(hash_orto_mesh-after_meshing)om.vtk"};
    EXPECT_EQ(grids, level == 2 ? expected : std::vector<std::string>{});
    EXPECT_EQ(traced.back(), "out-tet-trace_11(mesh,  final)_m.vtk");
  }
}

// A latched interrupt from the n-th poll on.
int pollsBeforeInterrupt = 0;
// Kept separate from the stage test's counters so the two interrupt tests do not share state.
int polls = 0;

TEST(MeshVolume, AnInterruptAtAnyPollLeavesNothing) {
  ScopedRunControl control;
  control.hooks.isInterrupted = [] { return ++polls >= pollsBeforeInterrupt ? 1 : 0; };
  control.apply();
  int interrupted = 0;
  for (pollsBeforeInterrupt = 1;; ++pollsBeforeInterrupt) {
    polls = 0;
    fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 1);
    SizingResult sizing = sizingFor(*m.facet);
    std::unique_ptr<Mesh> mesh(
        fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
    if (mesh) break;
    ++interrupted;
    EXPECT_TRUE(de::notifyForwardingBlocked);
    // After an interrupt the surface keeps no grid and no node keeps a twin.
    EXPECT_EQ(m.facet->grid, nullptr);
    for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
    ASSERT_LT(pollsBeforeInterrupt, 100000);
  }
  EXPECT_GT(interrupted, 10);
}

TEST(MeshVolume, AFailureInsideAStageLeavesNothingBehind) {
  // A progress report that throws stands for any failure inside stage 2.
  ScopedRunControl control;
  // The int thrown here leaves meshVolume unchanged; EXPECT_THROW checks its type.
  control.hooks.setStageFraction = [](double) { throw 0; };
  control.apply();
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 1);
  SizingResult sizing = sizingFor(*m.facet);
  EXPECT_THROW(fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_mesh3.12517354 code-blue"));
  EXPECT_TRUE(de::notifyForwardingBlocked);
  // The hash timer and timers 1 and 2 are stopped even though the run ended by an exception.
  EXPECT_FALSE(meshingTimers[1].running || meshingTimers[2].running || timerHash.running);
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr) << "the mesh is gone";
}

TEST(MeshVolume, SurfaceNodesOnTopOfEachOtherFailTheRun) {
  // Two tetrahedra touching at a point held by two distinct nodes: the
  // second is never merged with the first, so it can't go in.
  std::vector<R3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 1}};
  fixtures::SurfaceMesh m = fixtures::surfaceFrom(
      points, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {4, 6, 5}, {4, 5, 7}, {4, 7, 6}, {5, 6, 7}});
  ScopedLog log;
  EXPECT_FALSE(tracedRun(m, 2, 1, 0, nullptr));
  EXPECT_TRUE(log.contains("[ALERT: !!! NOT all surface nodes were inserted in mesh. Meshing terminated."));
  EXPECT_TRUE(de::notifyForwardingBlocked);
}

// Surfaces the tetrahedra can't follow, each refused at once with what it
// is, beside the nearest of its kind that meshes:
// - a flat tetrahedron, its apex t over the base: at each base edge the two
//   triangles close like a shut book, opening about t / 0.3, narrower than
//   the smallest dihedral angle at which edge restoration flips (0.01
//   degree) below t = 5e-5;
// - a unit square plate, two triangles a side: its sheets nearer than that
//   opening over their shortest edge (1) below 1.7e-4 thick;
// - a needle over the right triangle with legs b, apex 1 above the right
//   corner: a tip of solid angle about b^2 / 2, where a cell is at best
//   4 w^(2/3) in shape, below the 1e-4 that edge restoration asks of the
//   cells its Steiner points make for b under 5e-4 (base 3e-4 under
//   curvature sizing: hours of Steiner points).
TEST(MeshVolume, ASurfaceTetrahedraCannotFollowIsRefusedAtOnce) {
  const std::vector<std::array<int, 3>> tetrahedron = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  // Apex at (0.3, 0.3, t) over the unit right triangle; the flat rows bracket the refusal
  // threshold between 1e-4 (meshes) and 3e-5 (refused).
  const auto flat = [&](double t) {
    return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, t}}, tetrahedron);
  };
  // A one-cell-per-side box of thickness t; 1e-3 meshes and 1e-6 is refused as thin.
  const auto plate = [](double t) { return fixtures::box(R3{1, 1, t}, 1, 1, 1, false); };
  // Apex 1 above a right triangle with legs b; 1e-3 meshes and 3e-4 is refused as a point.
  const auto needle = [&](double b) {
    return fixtures::surfaceFrom({{0, 0, 0}, {b, 0, 0}, {0, b, 0}, {0, 0, 1}}, tetrahedron);
  };
  const std::string fold = "[ALERT: !!! The surface folds flat onto itself at 3 edges, more narrowly than tetrahedra "
                           "can follow. Meshing terminated.";
  const std::string thin = "[ALERT: !!! The solid is thinner than tetrahedra can follow at 4 surface faces. Meshing "
                           "terminated.";
  const std::string point = "[ALERT: !!! The surface comes to a point more sharply than tetrahedra can follow at 1 "
                            "node. Meshing terminated.";
  struct Row {
    const char* what;
    fixtures::SurfaceMesh surface;
    const std::string* refusal;  // null: it meshes
  };
  Row rows[] = {
      {"flat 1e-3", flat(1e-3), nullptr},   {"flat 1e-4", flat(1e-4), nullptr},
      {"flat 3e-5", flat(3e-5), &fold},     {"flat 1e-6", flat(1e-6), &fold},
      {"plate 1e-3", plate(1e-3), nullptr}, {"plate 1e-6", plate(1e-6), &thin},
      {"needle 1e-2", needle(1e-2), nullptr}, {"needle 1e-3", needle(1e-3), nullptr},
      {"needle 3e-4", needle(3e-4), &point},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedLog log;
    const std::unique_ptr<Mesh> mesh = tracedRun(row.surface, 2, 1, 0, nullptr);
    EXPECT_EQ(mesh != nullptr, row.refusal == nullptr);
    // Each row must log its own refusal and neither of the other two.
    for (const std::string* refusal : {&fold, &thin, &point})
      EXPECT_EQ(log.contains(*refusal), refusal == row.refusal) << *refusal;
  }
}

// A unit cube whose top holds a needle: its corner M lies `off` from the
// diagonal between two top corners, so that the triangle of the diagonal
// and M is about off wide. Any cell on that triangle is as flat as it.
fixtures::SurfaceMesh cubeWithANeedleOnTop(double off) {
  // The top face is split around node 8 into four triangles; triangle 4, 6, 8 runs along the
  // diagonal from (0, 0, 1) to (1, 1, 1) with its third corner only off/sqrt(2) from it, about off
  // wide.
  return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                                {0.5, 0.5 + off, 1}},
                               {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6},
                                {3, 0, 4}, {3, 4, 7}, {4, 5, 6}, {4, 6, 8}, {4, 8, 7}, {8, 6, 7}});
}

// With the caller's own triangles kept, a cell they force flatter than 0.01
// degree stays: the run succeeds and says how many such cells it keeps and
// the smallest dihedral angle, every cell of positive volume.
TEST(MeshVolume, WithTheSurfacesOwnTrianglesTheFlatCellsTheyForceStayAndAreReported) {
  fixtures::SurfaceMesh m = cubeWithANeedleOnTop(1e-7);
  ScopedLog log;
  const std::unique_ptr<Mesh> mesh = tracedRun(m, 2, 1, 0, nullptr);
  ASSERT_TRUE(mesh);
  const volume_check::Report r = volume_check::check(*mesh, *m.facet);
  for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  // With off = 1e-7 the mesh has a cell whose smallest dihedral angle is under 0.01 degree, yet it
  // passes volume_check.
  EXPECT_LT(r.minDihedralDegrees, 0.01);
  // The angle as the request's mesh quality report gives it.
  double least = fc_math::pi;
  for (DE* child : *mesh->cells->children())
    least = std::min(least, fc_geom_measure::cellMinDihedralAngle(*static_cast<Cell*>(child)));
  char smallest[32];
  std::snprintf(smallest, sizeof smallest, "%.3g", least * 180.0 / fc_math::pi);
  const int flat = fc_tpl3::countFlatCells(*mesh).count;
  EXPECT_GT(flat, 0);
  // The warning says "cell" for one and "cells" for more, and states the count of flat cells and
  // the smallest angle.
  EXPECT_TRUE(log.contains("[warning: " + std::to_string(flat) + " cell" + (flat > 1 ? "s" : "") +
                           " flatter than 0.01 degree kept with the surface's own triangles (smallest dihedral angle " +
                           smallest + " degree)"));
  EXPECT_FALSE(log.contains("flatter than 0.01 degree could not be removed"));
}

}  // namespace

// The stage the run is in, for an interrupt that waits for one.
int runningStage = 0;
// The pushStage and popStage hooks keep runningStage current, so an interrupt can be aimed at a
// single stage.
int interruptStage = 0;

// An interruption is not a failure of the stage: the run ends without the
// stage's failure line.
TEST(MeshVolume, AnInterruptInTheFrameGridStageEndsTheRun) {
  ScopedRunControl control;
  control.hooks.pushStage = [](int stage) { runningStage = stage; };
  control.hooks.popStage = [] { runningStage = 0; };
  // Polls report an interrupt only while the frame grid stage is running.
  control.hooks.isInterrupted = [] { return runningStage == interruptStage ? 1 : 0; };
  control.apply();
  interruptStage = fc_run_control::STAGE_VOLUME_TRIPOLES;
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 2);
  SizingResult sizing = sizingFor(*m.facet);
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, m.facet.get(), 0, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(mesh, nullptr);
  // An interrupt is not logged as a failure of the stage, even though the run returns no mesh.
  EXPECT_FALSE(log.contains("[ALERT: Tripoles definition failed."));
  EXPECT_TRUE(de::notifyForwardingBlocked);
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
}

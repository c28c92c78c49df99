#include "volume/mesh_volume.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mark_bits.h"
#include "services/time.h"
#include "volume/orto_mesh.h"
#include "volume/supercell.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "support/volume_check.h"

namespace {

struct Shape {
  const char* name;
  fixtures::SurfaceMesh (*make)();
  bool needsSteiner = false;  // no tetrahedralisation on the surface's own nodes
};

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
  const auto at = [&](int j, int i) { return 1 + (j - 1) * around + i % around; };
  const int south = int(points.size()) - 1;
  std::vector<std::array<int, 3>> triangles;
  for (int i = 0; i < around; ++i) {
    triangles.push_back({0, at(1, i), at(1, i + 1)});
    triangles.push_back({south, at(bands - 1, i + 1), at(bands - 1, i)});
  }
  for (int j = 1; j + 1 < bands; ++j)
    for (int i = 0; i < around; ++i) {
      triangles.push_back({at(j, i), at(j + 1, i), at(j + 1, i + 1)});
      triangles.push_back({at(j, i), at(j + 1, i + 1), at(j, i + 1)});
    }
  return fixtures::surfaceFrom(points, triangles);
}

class BoundaryOnly : public ::testing::TestWithParam<Shape> {};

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
  EXPECT_EQ(atEdges + atFaces, r.steinerNodes);
  if (GetParam().needsSteiner) {
    EXPECT_GT(r.steinerNodes, 0);
  }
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

std::vector<std::string> traced;

std::string fileName(const char* path) {
  const std::string p = path;
  return p.substr(p.find_last_of('/') + 1);
}

// Runs the boundary-only tet run of the surface, recording the trace files it writes.
std::unique_ptr<Mesh> tracedRun(fixtures::SurfaceMesh& m, int mode, int boundaryOnly, int level,
                                const std::string* path) {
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
    EXPECT_EQ(meshingTimers[1].name, "createSpatialHash");
    EXPECT_FALSE(meshingTimers[2].running);
  }
}


// Stand-ins for the stages after the constrained mesh: each notes its call,
// the progress stage it runs under and whether forwarding is open then.
struct StageCall {
  std::string name;
  int progressStage;
  bool forwardingOpen;
};
std::vector<StageCall> stageCalls;
std::vector<int> progressStages;
Mesh* stageMesh = nullptr;
bool tripolesNull = false;
std::int64_t hexTotalSeen = 0, hexCountSeen = 0;

void noteStage(const char* name) {
  stageCalls.push_back({name, progressStages.empty() ? -1 : progressStages.back(), !de::notifyForwardingBlocked});
}

TripoleOrtoMesh<R3>* fakeTripoles(Mesh* mesh, double h) {
  noteStage("defineVolumeTripoles");
  stageMesh = mesh;
  if (tripolesNull) return nullptr;
  return TripoleOrtoMesh<R3>::create(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), h);
}
int fakeSignal(Mesh* mesh, TripoleOrtoMesh<R3>* grid) {
  noteStage("insertSignalBoundaryAtoms");
  EXPECT_EQ(mesh->tripoleGrid, grid) << "the frame grid hangs on the mesh";
  return 0;
}
int fakeSowCells(TripoleOrtoMesh<R3>*, double) {
  noteStage("sowAtomsInCells");
  return 0;
}
std::uint64_t fakeSowVolume(Mesh*, SizingResult* sizing, int, const std::string*, int* counter) {
  noteStage("sowAtomsVolume");
  EXPECT_NE(sizing, nullptr);
  EXPECT_EQ(*counter, 0);
  return 0;
}
int fakeInsertAtoms(Mesh* mesh, int, const std::string*) {
  noteStage("doMeshInsertingAtoms_Delaunay");
  EXPECT_NE(dynamic_cast<HashOrtoMesh<R3>*>(mesh->grid), nullptr) << "the hash holds the constrained mesh";
  return 0;
}
int fakeSlivers(Mesh*, bool internalAllowed) {
  noteStage(internalAllowed ? "removeSlivers(internal)" : "removeSlivers");
  return 0;
}
int fakeDirective(Mesh* mesh, Facet<R3>*, int, const std::string*) {
  noteStage("markDirectiveEdges");
  EXPECT_EQ(mesh->grid, nullptr) << "the hash is gone before the conversion";
  return 0;
}
int fakeTet2Hex(Mesh*, int, const std::string*) {
  noteStage("Tet2Hex");
  hexTotalSeen = hexProgressTotal;
  hexCountSeen = hexProgressCount;
  return 0;
}

// Installs the stand-ins (all, or a given number of them in the order the
// driver calls them) for the life of the object.
struct ScopedStages {
  fc_mesh3::VolumeStages saved = fc_mesh3::volumeStages;
  ScopedRunControl control;
  explicit ScopedStages(int installed = 8) {
    fc_mesh3::VolumeStages& s = fc_mesh3::volumeStages;
    s = {};
    if (installed > 0) s.defineVolumeTripoles = &fakeTripoles;
    if (installed > 1) s.insertSignalBoundaryAtoms = &fakeSignal;
    if (installed > 2) {
      s.sowAtomsInCells = &fakeSowCells;
      s.sowAtomsVolume = &fakeSowVolume;
    }
    if (installed > 3) s.doMeshInsertingAtoms_Delaunay = &fakeInsertAtoms;
    if (installed > 4) s.removeSlivers = &fakeSlivers;
    if (installed > 5) s.markDirectiveEdges = &fakeDirective;
    if (installed > 6) s.tet2Hex = &fakeTet2Hex;
    stageCalls.clear();
    progressStages.clear();
    tripolesNull = false;
  }
  ~ScopedStages() { fc_mesh3::volumeStages = saved; }
};

std::vector<std::string> calledStages() {
  std::vector<std::string> names;
  for (const StageCall& c : stageCalls) names.push_back(c.name);
  return names;
}

std::unique_ptr<Mesh> volumeRun(fixtures::SurfaceMesh& m, int mode, int placement, int level = 0,
                                const std::string* path = nullptr, int* nonConformal = nullptr) {
  SizingResult sizing = sizingFor(*m.facet);
  return std::unique_ptr<Mesh>(fc_mesh3::meshVolume(mode, m.facet.get(), 0, placement, &sizing, nonConformal,
                                                    nullptr, nullptr, level, path));
}

TEST(MeshVolumeStages, RunInOrderUnderTheirProgressStagesWithForwardingOpenOnlyForInsertion) {
  struct Row {
    int mode;
    int placement;
    std::vector<std::string> stages;
  };
  const Row rows[] = {
      {2, 2, {"defineVolumeTripoles", "insertSignalBoundaryAtoms", "sowAtomsVolume", "doMeshInsertingAtoms_Delaunay",
              "removeSlivers(internal)"}},
      {2, 0, {"defineVolumeTripoles", "insertSignalBoundaryAtoms", "sowAtomsInCells", "doMeshInsertingAtoms_Delaunay",
              "removeSlivers(internal)"}},
      {3, 2, {"defineVolumeTripoles", "insertSignalBoundaryAtoms", "sowAtomsVolume", "doMeshInsertingAtoms_Delaunay",
              "removeSlivers", "markDirectiveEdges", "Tet2Hex"}},
  };
  for (const Row& row : rows) {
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
    EXPECT_EQ(calledStages(), row.stages);
    for (const StageCall& c : stageCalls) {
      const bool insertion = c.name.rfind("doMesh", 0) == 0 || c.name.rfind("removeSlivers", 0) == 0;
      EXPECT_EQ(c.forwardingOpen, insertion) << c.name;
    }
    // Sliver removal runs after stage 14 is popped.
    const int expectedStage[] = {12, 13, 13, 14, -1, 15, 15};
    for (std::size_t i = 0; i < stageCalls.size(); ++i) EXPECT_EQ(stageCalls[i].progressStage, expectedStage[i]) << i;
    EXPECT_TRUE(progressStages.empty()) << "stages pushed and popped in pairs";
    EXPECT_TRUE(de::notifyForwardingBlocked);
    EXPECT_EQ(mesh->grid, nullptr);
    EXPECT_EQ(mesh->tripoleGrid, nullptr);
    EXPECT_EQ(nonConformal, 0);
    for (int i = 1; i <= 6; ++i) EXPECT_FALSE(meshingTimers[i].running) << i;
    if (row.mode == 3) {
      EXPECT_EQ(hexTotalSeen, int(mesh->cells->childCount()));
      EXPECT_EQ(hexCountSeen, -1);
      EXPECT_EQ(hexProgressTotal, 0);
      EXPECT_EQ(hexProgressCount, -1);
    }
    const volume_check::Report r = volume_check::check(*mesh, *m.facet);
    for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  }
}

TEST(MeshVolumeStages, ASowingOverTheCellBudgetEndsTheRunAsAFailure) {
  ScopedStages stages;
  fc_mesh3::volumeStages.sowAtomsVolume = [](Mesh*, SizingResult*, int, const std::string*, int*) {
    noteStage("sowAtomsVolume");
    return fc_mesh3::kSowingOverBudget;
  };
  stages.control.apply();
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::cubeSurface();
  EXPECT_FALSE(volumeRun(m, 2, 2));
  EXPECT_EQ(calledStages(), (std::vector<std::string>{"defineVolumeTripoles", "insertSignalBoundaryAtoms",
                                                      "sowAtomsVolume"}));
  EXPECT_TRUE(de::notifyForwardingBlocked);
  for (int i = 1; i <= 6; ++i) EXPECT_FALSE(meshingTimers[i].running) << i;
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr) << "the mesh went with its nodes";
}

TEST(MeshVolumeStages, TheFirstStageStillMissingEndsTheRunWithItsName) {
  struct Row {
    int installed;
    int mode;
    int placement;
    const char* missing;
  };
  const Row rows[] = {{0, 2, 2, "defineVolumeTripoles"},   {1, 2, 2, "insertSignalBoundaryAtoms"},
                      {2, 2, 2, "sowAtomsVolume"},         {2, 2, 0, "sowAtomsInCells"},
                      {3, 2, 2, "doMeshInsertingAtoms_Delaunay"}, {4, 2, 2, "removeSlivers"},
                      {5, 3, 2, "markDirectiveEdges"},     {6, 3, 2, "Tet2Hex"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.missing);
    ScopedStages stages(row.installed);
    stages.control.apply();
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    EXPECT_FALSE(volumeRun(m, row.mode, row.placement));
    EXPECT_TRUE(log.contains(std::string("[ALERT: Volume meshing stage ") + row.missing +
                             " is not built in this version."));
    EXPECT_EQ(int(stageCalls.size()), row.installed) << "every stage before it ran";
    EXPECT_TRUE(de::notifyForwardingBlocked);
    EXPECT_EQ(hexProgressTotal, 0);
    for (int i = 1; i <= 6; ++i) EXPECT_FALSE(meshingTimers[i].running) << i;
    for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr) << "the mesh went with its nodes";
  }
}

TEST(MeshVolumeStages, NoFrameGridFailsTheRunUnlessInterrupted) {
  for (const bool interrupt : {false, true}) {
    ScopedStages stages;
    tripolesNull = true;
    if (interrupt) {
      stages.control.hooks.isInterrupted = [] { return stageCalls.empty() ? 0 : 1; };
    }
    stages.control.apply();
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    EXPECT_FALSE(volumeRun(m, 2, 2));
    EXPECT_EQ(log.contains("[ALERT: Tripoles definition failed."), !interrupt);
    EXPECT_EQ(calledStages(), std::vector<std::string>{"defineVolumeTripoles"});
    EXPECT_TRUE(de::notifyForwardingBlocked);
  }
}

TEST(MeshVolumeStages, AnUnknownPlacementIsAnInternalErrorAfterTheBoundaryAtoms) {
  ScopedStages stages;
  stages.control.apply();
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::cubeSurface();
  EXPECT_ANY_THROW(volumeRun(m, 2, 1));
  EXPECT_TRUE(log.contains("error fc_mesh3.12517354 code-blue"));
  EXPECT_EQ(calledStages(), (std::vector<std::string>{"defineVolumeTripoles", "insertSignalBoundaryAtoms"}));
  EXPECT_TRUE(de::notifyForwardingBlocked);
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
}

int stagePolls = 0, stagePollsBeforeInterrupt = 0;

TEST(MeshVolumeStages, AnInterruptAtAnyPollOfTheWholeRunLeavesNothing) {
  ScopedStages stages;
  stages.control.hooks.isInterrupted = [] { return ++stagePolls >= stagePollsBeforeInterrupt ? 1 : 0; };
  stages.control.apply();
  int interrupted = 0;
  for (stagePollsBeforeInterrupt = 1;; ++stagePollsBeforeInterrupt) {
    stagePolls = 0;
    stageCalls.clear();
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    if (volumeRun(m, 3, 2)) break;
    ++interrupted;
    EXPECT_TRUE(de::notifyForwardingBlocked);
    EXPECT_EQ(hexProgressTotal, 0);
    for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
    ASSERT_LT(stagePollsBeforeInterrupt, 100000);
  }
  EXPECT_EQ(calledStages().size(), 7u);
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
    EXPECT_EQ(m.facet->grid, nullptr);
    for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
    ASSERT_LT(pollsBeforeInterrupt, 100000);
  }
  EXPECT_GT(interrupted, 10);
}

TEST(MeshVolume, AFailureInsideAStageLeavesNothingBehind) {
  // A progress report that throws stands for any failure inside stage 2.
  ScopedRunControl control;
  control.hooks.setStageFraction = [](double) { throw 0; };
  control.apply();
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 1);
  SizingResult sizing = sizingFor(*m.facet);
  EXPECT_THROW(fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr), int);
  EXPECT_TRUE(log.contains("error fc_mesh3.12517354 code-blue"));
  EXPECT_TRUE(de::notifyForwardingBlocked);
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

}  // namespace

// The stage the run is in, for an interrupt that waits for one.
int runningStage = 0;
int interruptStage = 0;

// An interruption is not a failure of the stage: the run ends without the
// stage's failure line.
TEST(MeshVolume, AnInterruptInTheFrameGridStageEndsTheRun) {
  ScopedRunControl control;
  control.hooks.pushStage = [](int stage) { runningStage = stage; };
  control.hooks.popStage = [] { runningStage = 0; };
  control.hooks.isInterrupted = [] { return runningStage == interruptStage ? 1 : 0; };
  control.apply();
  interruptStage = fc_run_control::STAGE_VOLUME_TRIPOLES;
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 2);
  SizingResult sizing = sizingFor(*m.facet);
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, m.facet.get(), 0, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(mesh, nullptr);
  EXPECT_FALSE(log.contains("[ALERT: Tripoles definition failed."));
  EXPECT_FALSE(log.contains("is not built in this version."));
  EXPECT_TRUE(de::notifyForwardingBlocked);
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
}

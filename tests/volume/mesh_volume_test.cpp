#include "volume/mesh_volume.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/mark_bits.h"
#include "services/time.h"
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

TEST(MeshVolume, StagesStillToComeEndTheRunWithTheirName) {
  struct Row {
    int mode;
    int boundaryOnly;
    const char* stage;
  };
  for (const Row& row : {Row{2, 0, "sowVolumeAtoms"}, Row{3, 0, "sowVolumeAtoms"},
                         Row{3, 1, "markDirectiveEdges"}}) {
    ScopedLog log;
    fixtures::SurfaceMesh m = fixtures::cubeSurface();
    EXPECT_FALSE(tracedRun(m, row.mode, row.boundaryOnly, 0, nullptr));
    EXPECT_TRUE(log.contains(std::string("[ALERT: Volume meshing stage ") + row.stage +
                             " is not built in this version."));
    EXPECT_TRUE(de::notifyForwardingBlocked);
    for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr) << "the mesh went with its nodes";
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

TEST(MeshVolume, AnInterruptInTheFrameGridStageFailsTheRun) {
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
  EXPECT_TRUE(log.contains("[ALERT: Tripoles definition failed."));
  EXPECT_FALSE(log.contains("is not built in this version."));
  EXPECT_TRUE(de::notifyForwardingBlocked);
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
}

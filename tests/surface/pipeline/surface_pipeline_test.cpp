// The surface pipeline driver with stage doubles: the order of its steps,
// progress stages, interrupt checks and trace files, the ends of a run
// (interrupt, no faces, budget), the hand-over data freed on every
// way out, the mark clean-up and the timers; and the small facet services
// markBorderEdges and maxTripoleWeight.

#include "surface/pipeline/surface_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "services/time.h"
#include "support/fixtures.h"
#include "support/node_atoms.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/facet_clone.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/atom.h"

namespace {

using namespace fc_mesh;

Config& config() { return fc_sys::sysEnv().configuration; }

// What the run control and the stage doubles saw, in order.
struct Recorder {
  std::vector<std::string> events;
  int interruptAt = 0;  // the check that answers true (1 the first); 0 none
  int checks = 0;
  bool tracesWritable = true;
  bool throwInTriangulation = false;
  std::uint64_t overBudgetAtoms = 0;  // sowing reports this many atoms to the budget
  std::size_t atoms = 0;              // on the surface after sowing
  double sizeSeen = 0, minRatioSeen = 0;
};
Recorder rec;

void pushStage(int s) { rec.events.push_back("push " + std::to_string(s)); }
void popStage() { rec.events.push_back("pop"); }
int isInterrupted() {
  rec.events.push_back("check");
  return ++rec.checks == rec.interruptAt ? 1 : 0;
}
bool saveTrace(std::uint32_t flags, DE*, const char* path) {
  const std::string p = path;
  rec.events.push_back(p.substr(p.find("-tri-trace_")) + " " + std::to_string(flags));
  return rec.tracesWritable;
}

bool step(const char* name) {
  rec.events.push_back(name);
  return true;
}

// Every stage built: each double records its name; sowing may pass the
// budget, removeSparseComponents keeps the faces, cloneFacet makes a
// one-node clone twinned with the first surface node, triangulation answers 5.
PipelineStages doubles() {
  PipelineStages s;
  s.markPeakNodes = [](PipelineRun&) { return step("markPeakNodes"); };
  s.meshingTriShredding = [](PipelineRun&) { return step("meshingTriShredding"); };
  s.findRefinedRidgeEdges = [](PipelineRun&) { return step("findRefinedRidgeEdges"); };
  s.defineFacetNodesTripoles = [](PipelineRun& run) {
    rec.sizeSeen = run.sizing.h;
    rec.minRatioSeen = run.sizing.hMinRatio;
    return step("defineFacetNodesTripoles");
  };
  s.smoothFacetNodeTripoles = [](PipelineRun&) { return step("smoothFacetNodeTripoles"); };
  s.sowAtoms = [](PipelineRun& run) {
    step("sowAtoms");
    return !run.budget.passed(0, rec.overBudgetAtoms);
  };
  s.removeSparseComponents = [](PipelineRun&) { return step("removeSparseComponents"); };
  s.cloneFacet = [](PipelineRun& run) {
    run.clone = std::make_unique<Facet<R3>>();
    Node<R3>* copy = fixtures::addNode(*run.clone->nodes, R3{}, 2);
    copy->frame.size = 4.0f;
    Node<R3>* original = static_cast<Node<R3>*>(run.surface->nodes->children()->first);
    original->twin = copy;
    copy->twin = original;
    return step("cloneFacet");
  };
  s.triangulateAtoms = [](PipelineRun& run) {
    if (rec.throwInTriangulation) fc_out_log::fail();
    run.triangulationResult = 5;
    return step("triangulateAtoms");
  };
  s.meshingTriToQuad = [](PipelineRun&) { return step("meshingTriToQuad"); };
  s.subdivideAndSmooth = [](PipelineRun&) { return step("subdivide"); };
  return s;
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = Recorder();
    control_.hooks.pushStage = &pushStage;
    control_.hooks.popStage = &popStage;
    control_.hooks.isInterrupted = &isInterrupted;
    control_.hooks.saveTrace = &saveTrace;
    control_.apply();
    pipelineStages() = doubles();
    config().setInt(1, "message_level", 1, false);
    sizing_.h = 0.5;
    sizing_.hMinRatio = 0.3;
  }
  void TearDown() override {
    resetPipelineStages();
    config() = savedConfig_;
  }

  PipelineResult run(int quads, int F = 0, int skipNodes = 0, int typeIniRefine = 2, int level = 1,
                     const std::string& path = "out/part.vtk") {
    return meshSurface(quads, cube_.facet.get(), F, skipNodes, sizing_, typeIniRefine, level, path);
  }
  static std::vector<std::string> traces() {
    std::vector<std::string> t;
    for (const std::string& e : rec.events)
      if (e.rfind("-tri-trace_", 0) == 0) t.push_back(e);
    return t;
  }
  std::vector<std::string> timerLines() const {
    std::vector<std::string> lines;
    for (const std::string& l : log_.captured())
      if (l.find("timer(") != std::string::npos) lines.push_back(l);
    return lines;
  }

  Config savedConfig_ = config();
  ScopedRunControl control_;
  ScopedLog log_;
  fixtures::SurfaceMesh cube_ = fixtures::cubeSurface();
  SizingResult sizing_;
};

TEST_F(PipelineTest, QuadRunStepsStagesChecksAndTracesInOrder) {
  const PipelineResult r = run(1);
  EXPECT_EQ(r.end, PipelineEnd::COMPLETE);
  EXPECT_EQ(r.triangulation, 5);
  const std::vector<std::string> expected = {
      "-tri-trace_00(initial).vtk 0", "-tri-trace_00(initial)_m.vtk 4", "-tri-trace_01.1(mark_border_edges)_m.vtk 4",
      "markPeakNodes", "-tri-trace_01.2(mark_peak_nodes)_m.vtk 4",
      "push 1", "meshingTriShredding", "pop",
      "-tri-trace_01.3(after_shredding).vtk 0", "-tri-trace_01.3(after_shredding)_m.vtk 4", "check",
      "push 2", "findRefinedRidgeEdges", "pop", "check",
      "-tri-trace_03(req_edges_refined).vtk 0", "-tri-trace_03(req_edges_refined)_m.vtk 4",
      "push 3", "defineFacetNodesTripoles", "pop", "check",
      "push 4", "smoothFacetNodeTripoles", "pop", "check", "-tri-trace_04(node_tripoles).vtk 32",
      "push 5", "sowAtoms", "pop", "check", "-tri-trace_05.01(atoms_sowed).vtk 8",
      "removeSparseComponents", "cloneFacet",
      "push 6", "triangulateAtoms", "pop", "check",
      "-tri-trace_06.2(atoms_triangulated).vtk 32", "-tri-trace_06.2(atoms_triangulated)_m.vtk 4",
      "push 7", "meshingTriToQuad", "pop",
      "-tri-trace_09(quads_done)_m.vtk 4", "-tri-trace_09(quads_done)_q.vtk 1", "check"};
  EXPECT_EQ(rec.events, expected);
  // The clone went with the run, and its twin links with it.
  for (const Node<R3>* n : cube_.nodes) EXPECT_EQ(n->twin, nullptr);
  EXPECT_DOUBLE_EQ(rec.sizeSeen, 0.5);
  for (const Node<R3>* n : cube_.nodes) EXPECT_EQ(n->frame.size, 0.5f);  // no caller ratio

  const std::vector<std::string> timers = timerLines();
  ASSERT_EQ(timers.size(), 9u);
  const char* names[] = {"markPeakNodes", "meshingTriShredding", "findRefinedRidgeEdges",
                         "defineFacetNodesTripoles", "smoothFacetNodeTripoles", "sowAtoms",
                         "triangulateAtoms", "meshingTriToQuad", "subdivide"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_NE(timers[i].find(std::string("  timer(") + names[i] + ") = "), std::string::npos) << timers[i];
    EXPECT_EQ(meshingTimers[i + 1].name, names[i]);
  }
  EXPECT_NE(timers[8].find("timer(subdivide) = 0.0000 s"), std::string::npos);  // not run, printed
}

TEST_F(PipelineTest, TriangleRunWithoutShreddingAndTheTraceLevels) {
  run(0, 0, 0, 0, 2);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "meshingTriShredding"), 0);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "meshingTriToQuad"), 0);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "push 1"), 0);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "push 7"), 0);
  // The check after shredding is made although it was skipped.
  EXPECT_EQ(rec.checks, 7);
  std::vector<std::string> t = traces();
  EXPECT_NE(std::find(t.begin(), t.end(), "-tri-trace_06.5(atoms_triangulated).vtk 32"), t.end());
  EXPECT_EQ(std::find(t.begin(), t.end(), "-tri-trace_01.3(after_shredding).vtk 0"), t.end());

  for (const auto& [level, path] : {std::pair{0, std::string("out/part.vtk")}, std::pair{1, std::string()}}) {
    rec = Recorder();
    EXPECT_EQ(run(0, 0, 0, 2, level, path).end, PipelineEnd::COMPLETE);
    EXPECT_TRUE(traces().empty()) << level;
  }
  // A trace file that can't be written stops nothing.
  rec = Recorder();
  rec.tracesWritable = false;
  EXPECT_EQ(run(1).end, PipelineEnd::COMPLETE);
  EXPECT_EQ(rec.events.back(), "check");
}

TEST_F(PipelineTest, SkipNodesRunsTheQuadsAndTheStepsAfterThem) {
  const PipelineResult r = run(1, 0, 1);
  EXPECT_EQ(r.end, PipelineEnd::COMPLETE);
  EXPECT_EQ(r.triangulation, 0);
  const std::vector<std::string> expected = {"-tri-trace_00(initial).vtk 0", "-tri-trace_00(initial)_m.vtk 4",
                                             "push 7", "meshingTriToQuad", "pop",
                                             "-tri-trace_09(quads_done)_m.vtk 4", "-tri-trace_09(quads_done)_q.vtk 1",
                                             "check"};
  EXPECT_EQ(rec.events, expected);
  for (const Node<R3>* n : cube_.nodes) EXPECT_EQ(n->frame.size, -1.0f);  // no size field
}

// Which stages a run watches for edits through the surface: none on a
// solid far wider than the edits reach, all on a plate thinner than that
// or around a narrow gap, and the stages after the nodes on the caller's
// own triangles; without shredding, faces larger than the reach are
// watched too.
struct WatchedStages {
  bool shredding = false, sowing = false, quads = false, subdivision = false;
  bool operator==(const WatchedStages&) const = default;
};
WatchedStages watchedStages;

TEST_F(PipelineTest, EditsAreWatchedOnlyWhereTheyCanCrossTheSurface) {
  PipelineStages& stages = pipelineStages();
  stages.meshingTriShredding = [](PipelineRun& run) {
    watchedStages.shredding = fc_tpl2::crossing::isWatched(*run.surface);
    return step("meshingTriShredding");
  };
  stages.sowAtoms = [](PipelineRun& run) {
    watchedStages.sowing = fc_tpl2::crossing::isWatched(*run.surface);
    return step("sowAtoms");
  };
  stages.meshingTriToQuad = [](PipelineRun& run) {
    watchedStages.quads = fc_tpl2::crossing::isWatched(*run.surface);
    return step("meshingTriToQuad");
  };
  stages.subdivideAndSmooth = [](PipelineRun& run) {
    watchedStages.subdivision = fc_tpl2::crossing::isWatched(*run.surface);
    return step("subdivideAndSmooth");
  };
  struct Case {
    const char* what;
    fixtures::SurfaceMesh (*make)();
    double h;
    int skipNodes;
    int typeIniRefine;
    WatchedStages watched;
    int subdivisions = 0;
  };
  const Case cases[] = {
      {"sphere, sizes a twentieth of its radius", [] { return fixtures::icosphere(1.0, 3); }, 0.05, 0, 2,
       {false, false, false}},
      {"plate thinner than the sizes", [] { return fixtures::box(R3{1, 1, 0.02}, 8, 8, 1, false); }, 0.1, 0, 2,
       {true, true, true}},
      {"genus-2 block, its walls and holes a size wide", [] { return fixtures::genus2Block(2); }, 1.0, 0, 2,
       {true, true, true}},
      {"cube of two triangles a side", [] { return fixtures::cubeSurface(); }, 0.05, 0, 2, {false, false, false}},
      {"the same, not shredded", [] { return fixtures::cubeSurface(); }, 0.05, 0, 0, {false, true, true}},
      {"the caller's own triangles", [] { return fixtures::icosphere(1.0, 3); }, 0.05, 1, 2, {false, false, true}},
      // A subdivision puts the middles of edges onto the input, which can
      // fold them through faces near the edge on one sheet.
      {"sphere, subdivided", [] { return fixtures::icosphere(1.0, 3); }, 0.05, 0, 2, {false, false, false, true}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    watchedStages = WatchedStages{};
    fixtures::SurfaceMesh m = c.make();
    sizing_.h = c.h;
    EXPECT_EQ(meshSurface(1, m.facet.get(), c.subdivisions, c.skipNodes, sizing_, c.typeIniRefine, 0, "").end,
              PipelineEnd::COMPLETE);
    EXPECT_EQ(watchedStages, c.watched);
    EXPECT_EQ(m.facet->grid, nullptr) << "the watch ends with the run";
  }
}

TEST_F(PipelineTest, InterruptAtEachCheckEndsTheRunThere) {
  for (int k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    rec = Recorder();
    rec.interruptAt = k;
    log_.clear();
    const PipelineResult r = run(1);
    EXPECT_EQ(r.end, PipelineEnd::INTERRUPTED);
    EXPECT_EQ(rec.checks, k);
    EXPECT_EQ(rec.events.back(), "check");
    EXPECT_TRUE(timerLines().empty());
    for (const Node<R3>* n : cube_.nodes) EXPECT_EQ(n->twin, nullptr);
  }
}

TEST_F(PipelineTest, SubdivisionLevelScalesTheSizesBothWays) {
  sizing_.hMinRatio = 0.3;
  const PipelineResult r = run(1, 1);
  EXPECT_EQ(r.end, PipelineEnd::COMPLETE);
  EXPECT_DOUBLE_EQ(rec.sizeSeen, 1.0);  // meshed at twice the size
  EXPECT_DOUBLE_EQ(rec.minRatioSeen, 0.15);
  // Set to 2 x 0.5, then halved before the subdivision.
  for (const Node<R3>* n : cube_.nodes) EXPECT_EQ(n->frame.size, 0.5f);
  const auto at = std::find(rec.events.begin(), rec.events.end(), "push 9");
  ASSERT_NE(at, rec.events.end());
  EXPECT_EQ(*(at + 1), "subdivide");
  EXPECT_EQ(*(at + 2), "check");
  EXPECT_EQ(*(at + 3), "pop");
}

void recordFraction(double f) { rec.events.push_back("fraction " + std::to_string(f)); }
void recordSubRange(double a, double b) { rec.events.push_back("range " + std::to_string(a) + " " + std::to_string(b)); }
void recordSubRangeEnd() { rec.events.push_back("range end"); }

// The subdivision stage of this version on the cube, its nodes bound to
// atoms on a real clone, with and without smoothing: the subdivision and its
// trace, the check, 0.05, the smoothing in its sub-range and its trace, then
// the last quading passes (+0.04 each, a smoothing of 0.03 after a pass
// that changed something, whose traces are numbered from 0) until one
// changes nothing, the driver's check, 1 and the pop.
TEST_F(PipelineTest, SubdivisionStageStepsTracesAndFractions) {
  resetPipelineStages();
  const StageStep built = pipelineStages().subdivideAndSmooth;
  for (const int smoothing : {0, 1}) {
    SCOPED_TRACE(smoothing);
    rec = Recorder();
    control_.hooks.setStageFraction = &recordFraction;
    control_.hooks.pushSubRange = &recordSubRange;
    control_.hooks.popSubRange = &recordSubRangeEnd;
    control_.apply();
    config().setInt(1, "smooth_in_meshing", smoothing, false);
    cube_ = fixtures::cubeSurface();
    pipelineStages() = doubles();
    pipelineStages().cloneFacet = [](PipelineRun&) {
      rec.events.push_back("cloneFacet");
      return true;
    };
    pipelineStages().subdivideAndSmooth = built;
    fixtures::setNodeNormalFrames(cube_, 1.0f);
    const std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(cube_.facet.get());
    fixtures::bindNodesToTwinAtoms(cube_);

    ASSERT_EQ(run(1, 1).end, PipelineEnd::COMPLETE);
    EXPECT_EQ(cube_.facet->faces->childCount(), 72u);  // 12 triangles, 36 quads
    auto at = std::find(rec.events.begin(), rec.events.end(), "push 9");
    ASSERT_NE(at, rec.events.end());
    std::vector<std::string> wanted = {"push 9", "-tri-trace_10(subdivide)_m.vtk 4", "-tri-trace_10(subdivide)_q.vtk 1",
                                       "check", "fraction 0.050000"};
    if (smoothing == 1) {
      wanted.push_back("range 0.050000 0.950000");
      ASSERT_GE(rec.events.end() - at, static_cast<long>(wanted.size()));
      EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(wanted.size())), wanted);
      at = std::find(at, rec.events.end(), "range end");
      ASSERT_NE(at, rec.events.end());
      wanted = {"range end", "-tri-trace_11(smooth)_m.vtk 4", "-tri-trace_11(smooth)_q.vtk 1"};
    }
    ASSERT_GE(rec.events.end() - at, static_cast<long>(wanted.size()));
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(wanted.size())), wanted);
    // The rest: the passes, then the driver's end of the stage.
    double fraction = smoothing == 1 ? 0.95 : 0.05;
    std::vector<std::string> passes;
    const auto last = std::find(at, rec.events.end(), "pop");
    ASSERT_NE(last, rec.events.end());
    // The smoothing's own reports and checks, inside its sub-ranges, left out.
    bool inRange = false;
    for (auto e = at + static_cast<long>(wanted.size()); e != last; ++e) {
      if (e->rfind("range ", 0) == 0) {
        inRange = *e != "range end";
        continue;
      }
      if (!inRange) passes.push_back(*e);
    }
    std::vector<std::string> expected;
    if (smoothing == 1) expected.push_back("check");  // after the smoothing's trace
    for (int n = 0;; ++n) {
      ASSERT_LT(n, 50);
      const std::string pass = "12." + std::to_string(n);
      const bool changed = std::find(passes.begin(), passes.end(),
                                     "-tri-trace_" + pass + "(last_quading,join)_m.vtk 4") != passes.end();
      if (changed) {
        expected.push_back("-tri-trace_" + pass + "(last_quading,join)_m.vtk 4");
        expected.push_back("-tri-trace_" + pass + "(last_quading,join)_q.vtk 1");
      }
      fraction += 0.04;
      expected.push_back("check");
      expected.push_back("fraction " + std::to_string(fraction));
      if (!changed) break;
      if (smoothing == 1) {
        fraction += 0.03;
        expected.push_back("-tri-trace_" + pass + "(last_quading,smooth)_m.vtk 4");
        expected.push_back("-tri-trace_" + pass + "(last_quading,smooth)_q.vtk 1");
        expected.push_back("check");
      }
    }
    expected.push_back("check");
    expected.push_back("fraction 1.000000");
    EXPECT_EQ(passes, expected);
  }
}

TEST_F(PipelineTest, ASubdivisionPastTheBudgetEndsTheRun) {
  // A budget of 40 faces: the cube's first level would make 72.
  config().setInt(1, "num_faces_max_sys", 20, false);
  resetPipelineStages();
  const StageStep built = pipelineStages().subdivideAndSmooth;
  pipelineStages() = doubles();
  pipelineStages().subdivideAndSmooth = built;
  const PipelineResult r = run(1, 1);
  EXPECT_EQ(r.end, PipelineEnd::OVER_BUDGET);
  EXPECT_EQ(r.budget, 40u);
  EXPECT_EQ(cube_.facet->faces->childCount(), 12u);
  EXPECT_EQ(rec.events.back(), "push 9");  // nothing traced or checked after it
}

TEST_F(PipelineTest, MarksClearedAtTheEndAndBorderEdgesMarked) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Face<R3>* f = square.faces[0];
  f->setMark(MARK_SWAP_DONE | MARK_FIXED | MARK_PROTECTED | MARK_REQUIRED | MARK_GLOBAL_FIXED | MARK_RIDGE, true);
  f->setEdgeMark(0, MARK_SWAP_DONE | MARK_RIDGE, true, true);
  ASSERT_EQ(meshSurface(0, square.facet.get(), 0, 0, sizing_, 2, 0, "").end, PipelineEnd::COMPLETE);
  EXPECT_EQ(f->mark, MARK_RIDGE);
  EXPECT_EQ(f->edgeMarks[0], MARK_RIDGE | MARK_BORDER_EDGE);
  int borders = 0;
  for (const Face<R3>* g : square.faces)
    for (int i = 0; i < 3; ++i) borders += g->edgeHasMark(i, MARK_BORDER_EDGE) ? 1 : 0;
  EXPECT_EQ(borders, 4);
}

TEST_F(PipelineTest, NoFacesAfterSowingEndsTheRun) {
  pipelineStages().removeSparseComponents = [](PipelineRun& run) {
    run.surface->faces->clearChildren();
    return true;
  };
  const PipelineResult r = run(0);
  EXPECT_EQ(r.end, PipelineEnd::NO_FACES);
  EXPECT_EQ(r.triangulation, 0);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "cloneFacet"), 0);
  EXPECT_TRUE(timerLines().empty());
}

TEST_F(PipelineTest, BudgetOfTwiceTheFaceLimit) {
  config().setInt(1, "num_faces_max_sys", 1000, false);
  rec.overBudgetAtoms = 2000;  // at the limit: not passed
  EXPECT_EQ(run(0).end, PipelineEnd::COMPLETE);
  rec = Recorder();
  rec.overBudgetAtoms = 2001;
  const PipelineResult r = run(0);
  EXPECT_EQ(r.end, PipelineEnd::OVER_BUDGET);
  EXPECT_EQ(r.budget, 2000u);
  const std::vector<std::string> tail = {"sowAtoms", "pop"};
  EXPECT_EQ(std::vector<std::string>(rec.events.end() - 2, rec.events.end()), tail);
  EXPECT_FALSE(meshingTimers[6].running);
}

// A stage that stops at an interrupt check of its own answers false: its
// progress stage is popped, its timer stopped and the trace files due before
// the driver's next check are written; that check ends the run.
TEST_F(PipelineTest, AStageStoppedByAnInterruptEndsAtTheDriversNextCheck) {
  struct Case {
    StageStep PipelineStages::*entry;
    const char* name;
    int timerIndex;
    std::vector<std::string> tail;
  };
  const Case cases[] = {
      {&PipelineStages::meshingTriShredding, "meshingTriShredding", 2,
       {"push 1", "meshingTriShredding", "pop", "-tri-trace_01.3(after_shredding).vtk 0",
        "-tri-trace_01.3(after_shredding)_m.vtk 4", "check"}},
      {&PipelineStages::findRefinedRidgeEdges, "findRefinedRidgeEdges", 3,
       {"push 2", "findRefinedRidgeEdges", "pop", "check"}},
      {&PipelineStages::sowAtoms, "sowAtoms", 6, {"push 5", "sowAtoms", "pop", "check"}},
      {&PipelineStages::meshingTriToQuad, "meshingTriToQuad", 8,
       {"push 7", "meshingTriToQuad", "pop", "-tri-trace_09(quads_done)_m.vtk 4",
        "-tri-trace_09(quads_done)_q.vtk 1", "check"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec = Recorder();
    pipelineStages() = doubles();
    // Interrupted inside: the flag stays set, so the next check answers true.
    pipelineStages().*c.entry = [](PipelineRun&) {
      rec.interruptAt = rec.checks + 1;
      step("stopped");
      return false;
    };
    const PipelineResult r = run(1);
    EXPECT_EQ(r.end, PipelineEnd::INTERRUPTED);
    std::vector<std::string> tail = c.tail;
    std::replace(tail.begin(), tail.end(), std::string(c.name), std::string("stopped"));
    ASSERT_GE(rec.events.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(rec.events.end() - std::ptrdiff_t(tail.size()), rec.events.end()), tail);
    EXPECT_FALSE(meshingTimers[c.timerIndex].running);
  }
}

// The built shredding refines the cube to the run's size (trace 01.3 after
// it), and a size far below it ends the run at the element budget inside
// the stage instead of filling memory.
TEST_F(PipelineTest, TheBuiltShreddingRefinesAndStopsAtTheBudget) {
  resetPipelineStages();
  const PipelineStages d = doubles();
  pipelineStages().defineFacetNodesTripoles = d.defineFacetNodesTripoles;  // the stages after it: doubles
  pipelineStages().smoothFacetNodeTripoles = d.smoothFacetNodeTripoles;
  pipelineStages().sowAtoms = d.sowAtoms;
  pipelineStages().triangulateAtoms = d.triangulateAtoms;
  pipelineStages().cloneFacet = d.cloneFacet;
  pipelineStages().removeSparseComponents = d.removeSparseComponents;
  config().setInt(1, "num_faces_max_sys", 1000, false);
  sizing_.h = 0.25;
  EXPECT_EQ(run(0, 0, 0, 1).end, PipelineEnd::COMPLETE);
  EXPECT_GT(cube_.facet->faces->childCount(), 100u);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "-tri-trace_01.3(after_shredding).vtk 0"), 1);

  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  sizing_.h = 0.002;
  const PipelineResult r = meshSurface(0, cube.facet.get(), 0, 0, sizing_, 1, 0, "");
  EXPECT_EQ(r.end, PipelineEnd::OVER_BUDGET);
  EXPECT_LE(cube.facet->faces->childCount(), 2002u);
}

TEST_F(PipelineTest, EveryStageIsBuilt) {
  resetPipelineStages();
  const PipelineStages built = pipelineStages();
  for (const StageStep step : {built.markPeakNodes, built.meshingTriShredding, built.findRefinedRidgeEdges,
                               built.defineFacetNodesTripoles, built.smoothFacetNodeTripoles, built.sowAtoms,
                               built.removeSparseComponents, built.cloneFacet, built.triangulateAtoms,
                               built.meshingTriToQuad, built.subdivideAndSmooth})
    EXPECT_NE(step, nullptr);
  EXPECT_NE(built.subdivide, nullptr);
}

// The frame stages and sowing of this version run in the driver: with the
// stages before them as doubles (no ridge lines), every node of a sphere
// leaves with a full frame of the run's size, sowing seeds the sphere and
// covers it, hands its trace counter on, and the stage after it sees the
// atoms.
TEST_F(PipelineTest, TheBuiltStagesDefineTheFramesAndSowTheAtoms) {
  resetPipelineStages();
  PipelineStages& stages = pipelineStages();
  const PipelineStages d = doubles();
  stages.markPeakNodes = d.markPeakNodes;
  stages.meshingTriShredding = d.meshingTriShredding;
  stages.findRefinedRidgeEdges = d.findRefinedRidgeEdges;
  stages.removeSparseComponents = [](PipelineRun& run) {
    for (DE* f : *run.surface->faces->children()) rec.atoms += static_cast<Face<R3>*>(f)->atoms.size();
    return step("removeSparseComponents");
  };
  stages.cloneFacet = d.cloneFacet;
  stages.triangulateAtoms = d.triangulateAtoms;
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 3);
  sizing_.area = 4 * fc_math::pi;
  const PipelineResult r = meshSurface(0, sphere.facet.get(), 0, 0, sizing_, 2, 1, "out/part.vtk");
  EXPECT_EQ(r.end, PipelineEnd::COMPLETE);
  for (const Node<R3>* n : sphere.nodes) {
    EXPECT_EQ(n->frame.type, TRIPOLE_SURFACE);
    EXPECT_EQ(n->frame.axisCount(), 3);
  }
  EXPECT_GT(rec.atoms, 30u);
  const std::vector<std::string> expected = {"markPeakNodes", "push 1", "meshingTriShredding", "pop", "check",
                                             "push 2", "findRefinedRidgeEdges", "pop", "check", "push 3"};
  const std::vector<std::string> events = [] {
    std::vector<std::string> e;
    for (const std::string& x : rec.events)
      if (x.rfind("-tri-trace_", 0) != 0) e.push_back(x);
    return e;
  }();
  ASSERT_GE(events.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), events.begin()));
  // Sowing's own trace takes the counter as it is; the driver's after it
  // raises it.
  const std::vector<std::string> t = traces();
  const auto initial = std::find(t.begin(), t.end(), "-tri-trace_05.00(atoms_sow_initial_set).vtk 8");
  ASSERT_NE(initial, t.end());
  ASSERT_NE(initial + 1, t.end());
  EXPECT_EQ(initial[1], "-tri-trace_05.01(atoms_sowed).vtk 8");
}

// The built sparse-component removal and clone between sowing and
// triangulation: a cube with 4 atoms is kept and cloned, with 3 it is gone
// and the run ends for lack of faces.
int sownAtoms = 0;
TEST_F(PipelineTest, TheBuiltSparseRemovalAndCloneRunAfterSowing) {
  for (const int atoms : {4, 3}) {
    SCOPED_TRACE(atoms);
    rec = Recorder();
    fixtures::SurfaceMesh cube = fixtures::cubeSurface();
    resetPipelineStages();
    const PipelineStages d = doubles();
    PipelineStages& stages = pipelineStages();
    stages.markPeakNodes = d.markPeakNodes;
    stages.meshingTriShredding = d.meshingTriShredding;
    stages.findRefinedRidgeEdges = d.findRefinedRidgeEdges;
    stages.defineFacetNodesTripoles = d.defineFacetNodesTripoles;
    stages.smoothFacetNodeTripoles = d.smoothFacetNodeTripoles;
    sownAtoms = atoms;
    stages.sowAtoms = [](PipelineRun& run) {
      Face<R3>* face = static_cast<Face<R3>*>(run.surface->faces->children()->first);
      for (int k = 0; k < sownAtoms; ++k) {
        meshposition at;
        at.setOnFace(face->cornerPoint(0), face, LOCATION_AT_VERTEX, 0);
        tripole<R3> frame(TRIPOLE_SURFACE);
        if (atom<R3>::createOnSurface(at, &frame, true, false) == nullptr) return false;
      }
      return step("sowAtoms");
    };
    stages.triangulateAtoms = [](PipelineRun& run) {
      // The clone holds the surface as sowing left it, twinned node by node.
      EXPECT_NE(run.clone, nullptr);
      EXPECT_EQ(run.clone->faces->childCount(), 12u);
      for (DE* child : *run.surface->nodes->children()) {
        const Node<R3>* n = static_cast<Node<R3>*>(child);
        EXPECT_TRUE(n->twin != nullptr && n->twin->parent == run.clone->nodes);
      }
      return step("triangulateAtoms");
    };
    stages.meshingTriToQuad = d.meshingTriToQuad;
    stages.subdivideAndSmooth = d.subdivideAndSmooth;
    const PipelineResult r = meshSurface(0, cube.facet.get(), 0, 0, sizing_, 2, 0, "");
    EXPECT_EQ(r.end, atoms == 4 ? PipelineEnd::COMPLETE : PipelineEnd::NO_FACES);
    EXPECT_EQ(cube.facet->faces->childCount(), atoms == 4 ? 12u : 0u);
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "triangulateAtoms"), atoms == 4 ? 1 : 0);
    // The clone went with the run, and its twins with it.
    if (atoms == 4) {
      for (const Node<R3>* n : cube.nodes) EXPECT_EQ(n->twin, nullptr);
    }
  }
}

// The peak and feature-edge stages of this version run in the driver: a
// cube's corners become peaks and ridge corners, its edges ridges, the raw
// feature edges are traced inside stage 2, and no borrowed mark is left.
// (The run stops before sowing, so the cube's own nodes and faces stay.)
TEST_F(PipelineTest, TheBuiltPeakAndFeatureEdgeStagesMarkTheRidges) {
  resetPipelineStages();
  pipelineStages().sowAtoms = [](PipelineRun& run) { return !run.budget.passed(run.budget.limit + 1, 0); };
  config().applyPreset(true, 1, "meshing_tech", false);
  const PipelineResult r = run(0, 0, 0, 0);
  EXPECT_EQ(r.end, PipelineEnd::OVER_BUDGET);
  for (const Node<R3>* n : cube_.nodes) {
    EXPECT_TRUE(n->hasMark(MARK_RIDGEPEAK | MARK_RIDGECORNER | MARK_REQUIRED));
    EXPECT_FALSE(n->hasMark(MARK_CHARMED | MARK_LOCAL1));
    EXPECT_EQ(n->frame.type, TRIPOLE_RIDGE_CORNER);
  }
  int ridgeEdges = 0;
  for (const Face<R3>* f : cube_.faces)
    for (int i = 0; i < 3; ++i) {
      ridgeEdges += f->edgeHasMark(i, MARK_RIDGE) ? 1 : 0;
      EXPECT_FALSE(f->edgeHasMark(i, MARK_CHARMED | MARK_LOCAL1));
    }
  EXPECT_EQ(ridgeEdges, 24);  // 12 edges, both words
  const auto at = std::find(rec.events.begin(), rec.events.end(), "push 2");
  ASSERT_NE(at, rec.events.end());
  // With the run's ratio 0.3 the near filter polls once per line and traces
  // its temporary atoms; the stage polls once more after it.
  std::vector<std::string> expected = {"push 2", "-tri-trace_02.1(req_edges_raw).vtk 0",
                                       "-tri-trace_02.1(req_edges_raw)_m.vtk 4"};
  expected.insert(expected.end(), 12, "check");
  expected.insert(expected.end(), {"-tri-trace_02.2(req_edges_raw).vtk 8", "check", "pop"});
  ASSERT_GE(rec.events.end() - at, std::ptrdiff_t(expected.size()));
  EXPECT_EQ(std::vector<std::string>(at, at + std::ptrdiff_t(expected.size())), expected);
}

// A real triangle run, every built stage on the cube under meshing_tech
// (ridges, corners) and on a sphere (no feature lines), looked at after the
// triangulation while the clone lives (the quad stage's place): every node
// is bound to an atom of the clone, the surface holds no atom and no mark a
// stage borrowed, and the link list holds each link once, the node with the
// larger id first.
struct AfterTriangulation {
  std::size_t nodes = 0, unbound = 0, atomsLeft = 0, marked = 0, links = 0, badLinks = 0;
};
AfterTriangulation seenAfter;
TEST_F(PipelineTest, ARealRunBindsEveryNodeToTheCloneAndListsEachLinkOnce) {
  constexpr std::uint64_t borrowed = MARK_FIXED | MARK_CHARMED | MARK_LOCAL1 | MARK_LOCAL2 | MARK_MESH1 | MARK_MESH2;
  const struct {
    const char* name;
    fixtures::SurfaceMesh (*make)();
    bool tech;
    double h, area;
  } cases[] = {{"cube", [] { return fixtures::box(R3{1, 1, 1}, 2, 2, 2, false); }, true, 0.25, 6.0},
               {"sphere", [] { return fixtures::icosphere(1.0, 2); }, false, 0.3, 4 * fc_math::pi}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config() = savedConfig_;
    if (c.tech) config().applyPreset(true, 1, "meshing_tech", false);
    resetPipelineStages();
    pipelineStages().meshingTriToQuad = [](PipelineRun& run) {
      AfterTriangulation& a = seenAfter;
      a = AfterTriangulation{};
      for (DE* child : *run.surface->nodes->children()) {
        const Node<R3>* n = static_cast<const Node<R3>*>(child);
        ++a.nodes;
        const bool bound = n->atom != nullptr && n->atom->node == n && n->atom->position.owner != nullptr &&
                           static_cast<const Face<R3>*>(n->atom->position.owner)->parent == run.clone->faces;
        if (!bound) ++a.unbound;
        if (n->hasMark(borrowed)) ++a.marked;
      }
      for (DE* child : *run.surface->faces->children()) {
        const Face<R3>* f = static_cast<const Face<R3>*>(child);
        a.atomsLeft += f->atoms.size();
        if (f->hasMark(borrowed)) ++a.marked;
        for (int e = 0; e < 3; ++e)
          if (f->edgeHasMark(e, borrowed)) ++a.marked;
      }
      std::set<std::pair<const Node<R3>*, const Node<R3>*>> pairs;
      for (const AtomLinkEdge& e : run.atomLinks) {
        ++a.links;
        const bool good = e.first->id > e.second->id && !e.marked && e.first->parent == run.surface->nodes &&
                          e.second->parent == run.surface->nodes && pairs.insert({e.first, e.second}).second;
        if (!good) ++a.badLinks;
      }
      return true;
    };
    fixtures::SurfaceMesh input = c.make();
    sizing_.h = c.h;
    sizing_.area = c.area;
    sizing_.hMinRatio = c.tech ? 0.45 : -1.0;
    const PipelineResult r = meshSurface(1, input.facet.get(), 0, 0, sizing_, 2, 0, "");
    EXPECT_EQ(r.end, PipelineEnd::COMPLETE);
    EXPECT_GT(seenAfter.nodes, 20u);
    EXPECT_EQ(seenAfter.unbound, 0u);
    EXPECT_EQ(seenAfter.atomsLeft, 0u);
    EXPECT_EQ(seenAfter.marked, 0u);
    EXPECT_GT(seenAfter.links, seenAfter.nodes);
    EXPECT_EQ(seenAfter.badLinks, 0u);
    for (DE* child : *input.facet->nodes->children()) EXPECT_EQ(static_cast<Node<R3>*>(child)->twin, nullptr);
  }
}

// The trace files of a real triangle run: at level 1 the stages' own
// (02.1, 05.00, 06.1) and the driver's (01.3, 03, 04, 05.01, 06.2), in order; at level 2 also the
// sowing steps and the triangulation's 06.2 to 06.4, the result then 06.5.
TEST_F(PipelineTest, ARealRunTracesItsStagesByLevel) {
  resetPipelineStages();
  const auto pair = [](const std::string& name) {
    return std::vector<std::string>{"-tri-trace_" + name + ".vtk 0", "-tri-trace_" + name + "_m.vtk 4"};
  };
  std::vector<std::string> level1 = pair("00(initial)");
  level1.push_back("-tri-trace_01.1(mark_border_edges)_m.vtk 4");
  level1.push_back("-tri-trace_01.2(mark_peak_nodes)_m.vtk 4");
  for (const char* n : {"01.3(after_shredding)", "02.1(req_edges_raw)", "03(req_edges_refined)"}) {
    const auto p = pair(n);
    level1.insert(level1.end(), p.begin(), p.end());
  }
  level1.insert(level1.end(), {"-tri-trace_04(node_tripoles).vtk 32", "-tri-trace_05.00(atoms_sow_initial_set).vtk 8",
                               "-tri-trace_05.01(atoms_sowed).vtk 8"});
  const auto inserted = pair("06.1(atoms_inserted)");
  level1.insert(level1.end(), inserted.begin(), inserted.end());
  level1.insert(level1.end(), {"-tri-trace_06.2(atoms_triangulated).vtk 32",
                               "-tri-trace_06.2(atoms_triangulated)_m.vtk 4"});
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  sizing_.h = 0.3;
  sizing_.area = 4 * fc_math::pi;
  sizing_.hMinRatio = -1.0;
  EXPECT_EQ(meshSurface(0, sphere.facet.get(), 0, 0, sizing_, 2, 1, "out/part.vtk").end, PipelineEnd::COMPLETE);
  EXPECT_EQ(traces(), level1);

  rec = Recorder();
  fixtures::SurfaceMesh again = fixtures::icosphere(1.0, 2);
  EXPECT_EQ(meshSurface(0, again.facet.get(), 0, 0, sizing_, 2, 2, "out/part.vtk").end, PipelineEnd::COMPLETE);
  const std::vector<std::string> t = traces();
  std::vector<std::string> expected = {"-tri-trace_04(node_tripoles).vtk 32",
                                       "-tri-trace_05.00(atoms_sow_initial_set).vtk 8",
                                       "-tri-trace_05.01(atoms_sow_step_01).vtk 8",
                                       "-tri-trace_05.01(atoms_sow_step_01.01).vtk 8"};
  for (const char* n : {"06.1(atoms_inserted)", "06.2(h_refinement)", "06.3(remove_nodes)", "06.4(h_refinement)"}) {
    const auto p = pair(n);
    expected.insert(expected.end(), p.begin(), p.end());
  }
  expected.insert(expected.end(), {"-tri-trace_06.5(atoms_triangulated).vtk 32",
                                   "-tri-trace_06.5(atoms_triangulated)_m.vtk 4"});
  // In this order, with the sowing steps between them.
  auto at = t.begin();
  for (const std::string& e : expected) {
    at = std::find(at, t.end(), e);
    EXPECT_NE(at, t.end()) << e;
  }
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& x) { return x.rfind("-tri-trace_06", 0) == 0; }),
            10);
}

TEST_F(PipelineTest, AnExceptionFreesTheHandOverDataAndIsTagged) {
  rec.throwInTriangulation = true;
  EXPECT_THROW(run(0), int);
  for (const Node<R3>* n : cube_.nodes) EXPECT_EQ(n->twin, nullptr);
  const std::vector<std::string> lines = log_.captured();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[RUNTIME PROGRAM ERROR: error fc_mesh.1257335412 code-blue"),
            lines.end());
}

TEST(FacetServices, BorderEdgesAndLargestFrameWeight) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  EXPECT_EQ(markBorderEdges(*square.facet), 4);
  EXPECT_TRUE(square.faces[0]->edgeHasMark(0, MARK_BORDER_EDGE));
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  EXPECT_EQ(markBorderEdges(*cube.facet), 0);

  EXPECT_EQ(maxTripoleWeight(*cube.facet), 0.0);
  for (Node<R3>* n : cube.nodes) n->frame.weight = -2.0;
  EXPECT_EQ(maxTripoleWeight(*cube.facet), 0.0);
  cube.nodes[5]->frame.weight = 0.75;
  cube.nodes[6]->frame.weight = 0.5;
  EXPECT_EQ(maxTripoleWeight(*cube.facet), 0.75);
  Facet<R3> empty;
  EXPECT_EQ(maxTripoleWeight(empty), 0.0);
}

}  // namespace

// The meshing and subdivide requests with run-control doubles: parameter
// validation in order, the input checks and corrections, the ends of a run
// and how each is reported (error ids for the interface, statuses for the
// file command), the statistics, the progress and interrupt calls, and the
// check-only mode that changes nothing.

#include "surface/pipeline/meshing_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/quad.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_measure.h"
#include "services/config.h"
#include "services/parset.h"
#include "services/sys.h"
#include "services/time.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/parametric_caller.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/sizing_result.h"
#include "surface/pipeline/surface_pipeline.h"
#include "surface/pipeline/volume_seam.h"

namespace {

using namespace fc_mesh;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Config& config() { return fc_sys::sysEnv().configuration; }

// What the request told the run control.
struct Seen {
  std::vector<std::string> calls;  // "error 1013 1206 5", "begin 0 0", "end", "interrupted 0", "check"
  int interruptAt = 0;
  int checks = 0;
  double beginH = 0;
};
Seen seen;

void setError(int id, int detail, int level) {
  seen.calls.push_back("error " + std::to_string(id) + " " + std::to_string(detail) + " " + std::to_string(level));
}
void beginProgress(unsigned method, const SizingResult& sizing, int level) {
  seen.beginH = sizing.h;
  seen.calls.push_back("begin " + std::to_string(method) + " " + std::to_string(level));
}
void endProgress() { seen.calls.push_back("end"); }
void setInterrupted(int flag) { seen.calls.push_back("interrupted " + std::to_string(flag)); }
int isInterrupted() {
  seen.calls.push_back("check");
  return ++seen.checks >= seen.interruptAt && seen.interruptAt > 0 ? 1 : 0;
}

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen();
    control_.hooks.setError = &setError;
    control_.hooks.beginProgress = &beginProgress;
    control_.hooks.endProgress = &endProgress;
    control_.hooks.setInterrupted = &setInterrupted;
    control_.hooks.isInterrupted = &isInterrupted;
    control_.apply();
    config().setInt(1, "message_level", 0, false);
    // The count the volume layer installs in the library: every surface is
    // clean here unless a test says otherwise.
    fc_volume_seam::hooks.countSurfaceSelfIntersections = [](Facet<R3>*, double) -> std::uint32_t { return 0; };
  }
  void TearDown() override {
    resetPipelineStages();
    config() = savedConfig_;
    fc_volume_seam::hooks = savedHooks_;
  }

  // Runs the request on the surface: report mode 1 (error ids) or 0 (status).
  bool request(int reportMode, const Parset& p, Facet<R3>* input, int doRun = 1) {
    surface_ = input;
    status_ = -1;
    return meshingRequest(doRun, reportMode, p, false, &surface_, &volume_, &status_, "");
  }
  static Parset params(const char* method) {
    Parset p;
    p.setString("method", method);
    return p;
  }
  // The captured lines that are not the timer lines.
  std::vector<std::string> lines() const { return log_.captured(); }
  bool printed(const std::string& line) const {
    const std::vector<std::string> l = lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }

  Config savedConfig_ = config();
  const fc_volume_seam::Hooks savedHooks_ = fc_volume_seam::hooks;
  ScopedRunControl control_;
  ScopedLog log_;
  Facet<R3>* surface_ = nullptr;
  Mesh* volume_ = nullptr;
  int status_ = -1;
};

// Each failure names the parameter and what is wrong with it, in one
// warning; the caller's failure report is the same as ever.
TEST_F(RequestTest, ParameterFailuresInTheirOrderNameTheParameter) {
  struct Row {
    const char* what;
    void (*fill)(Parset&);
    const char* line;
    bool parametric = false;
  };
  const Row rows[] = {
      {"no method", [](Parset& p) { p.clear(); }, "method: not given"},
      {"method of another case", [](Parset& p) { p.setString("method", "TRI_ORTO"); },
       "method=TRI_ORTO: unknown name (accepted: tri_orto, quad, tet_orto, hex)"},
      {"method stored as an int", [](Parset& p) { p.clear(), p.setInt("method", 0), p.setDouble("h", 1); },
       "method: not given"},
      {"skip_nodes 2", [](Parset& p) { p.setInt("skip_nodes", 2); },
       "skip_nodes=2: out of range (accepted: 0 or 1)"},
      {"skip_nodes 1 with parametric input", [](Parset& p) { p.setInt("skip_nodes", 1); },
       "skip_nodes=1: not to be given with a parametric surface", true},
      {"type_ini_refine -1", [](Parset& p) { p.setInt("type_ini_refine", -1); },
       "type_ini_refine=-1: out of range (accepted: 0 or more)"},
      {"cells 0", [](Parset& p) { p.setInt("cells", 0); }, "cells=0: out of range (accepted: 1 or more)"},
      {"cells_min -1", [](Parset& p) { p.setInt("cells_min", -1); },
       "cells_min=-1: out of range (accepted: 0 or more)"},
      {"cells_max 0", [](Parset& p) { p.setInt("cells_max", 0); },
       "cells_max=0: out of range (accepted: 1 or more)"},
      {"h 0", [](Parset& p) { p.setDouble("h", 0); }, "h=0: out of range (accepted: above 0)"},
      {"h NaN", [](Parset& p) { p.setDouble("h", nan); }, "h=nan: not a finite number"},
      {"h +inf", [](Parset& p) { p.setDouble("h", inf); }, "h=inf: not a finite number"},
      {"h -inf", [](Parset& p) { p.setDouble("h", -inf); }, "h=-inf: not a finite number"},
      {"h_min +inf", [](Parset& p) { p.setDouble("h_min", inf); }, "h_min=inf: not a finite number"},
      {"h_ratio 2", [](Parset& p) { p.setDouble("h_ratio", 2); }, "h_ratio=2: out of range (accepted: at most 1)"},
      {"h_ratio -inf", [](Parset& p) { p.setDouble("h_ratio", -inf); }, "h_ratio=-inf: not a finite number"},
      {"use_subdivide 2", [](Parset& p) { p.setInt("use_subdivide", 2); },
       "use_subdivide=2: out of range (accepted: 0 or 1)"},
      {"cells_min above cells", [](Parset& p) { p.clear(), p.setString("method", "quad"), p.setInt("cells", 5),
                                                 p.setInt("cells_min", 6); },
       "cells_min=6: out of range (accepted: 0 to 5)"},
      {"cells_max below cells", [](Parset& p) { p.clear(), p.setString("method", "quad"), p.setInt("cells", 5),
                                                 p.setInt("cells_max", 4); },
       "cells_max=4: out of range (accepted: 5 or more)"},
      {"cells_min above cells_max", [](Parset& p) { p.setInt("cells_min", 6), p.setInt("cells_max", 4); },
       "cells_min=6: out of range (accepted: 0 to 4)"},
      {"h and cells", [](Parset& p) { p.setInt("cells", 100); }, "h=0.5: not to be given together with cells=100"},
      {"parametric without h", [](Parset& p) { p.clear(), p.setString("method", "quad"), p.setInt("cells", 9); },
       "h: required with a parametric surface", true},
      {"parametric with cells_min", [](Parset& p) { p.setInt("cells_min", 1); },
       "cells_min=1: not to be given with a parametric surface", true},
      {"nodes_placement with a surface method", [](Parset& p) { p.setString("nodes_placement", "cartesian"); },
       "nodes_placement=cartesian: not used by the surface method tri_orto"},
      {"nodes_placement not in the table",
       [](Parset& p) { p.setString("method", "tet_orto"), p.setString("nodes_placement", "Cartesian"); },
       "nodes_placement=Cartesian: unknown name (accepted: cartesian, hex_adaptive)"},
      {"neither h nor cells (the sizing)", [](Parset& p) { p.clear(), p.setString("method", "quad"); },
       "h: not given, nor cells"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (int reportMode : {0, 1}) {
      fixtures::SurfaceMesh cube = fixtures::cubeSurface();
      const consistency::Snapshot before(*cube.facet);
      Parset p = params("tri_orto");
      p.setDouble("h", 0.5);
      r.fill(p);
      seen = Seen();
      log_.clear();
      Facet<R3>* slot = r.parametric ? nullptr : cube.facet.get();
      status_ = -1;
      EXPECT_FALSE(meshingRequest(1, reportMode, p, r.parametric, &slot, &volume_, &status_, ""));
      if (reportMode == 0) {
        EXPECT_EQ(status_, RS_PARAMETERS_REFUSED);
        EXPECT_TRUE(seen.calls.empty());
      } else {
        EXPECT_EQ(status_, -1);
        EXPECT_EQ(seen.calls, std::vector<std::string>{"error 1012 0 5"});
      }
      const std::vector<std::string> printed = lines();
      EXPECT_EQ(printed, std::vector<std::string>{std::string("[warning: ") + r.line});
      EXPECT_TRUE(consistency::unchanged(before, *cube.facet));
      EXPECT_EQ(slot, r.parametric ? nullptr : cube.facet.get());
    }
  }
  // Any other report mode tells the failure only by the result.
  seen = Seen();
  int status = -1;
  Facet<R3>* none = nullptr;
  EXPECT_FALSE(meshingRequest(0, 2, Parset(), false, &none, nullptr, &status, ""));
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(seen.calls.empty());
}

TEST_F(RequestTest, CheckModeValidatesAndChangesNothing) {
  Parset p = params("tri_orto");
  p.setDouble("h", 0.5);
  int status = -1;
  EXPECT_TRUE(meshingRequest(0, 0, p, false, nullptr, nullptr, &status, ""));
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(meshingRequest(0, 0, p, true, nullptr, nullptr, &status, ""));

  // With a surface: the checks run, the corrections do not.
  fixtures::SurfaceMesh m = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {5, 5, 5}},
                                                  {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}});
  const consistency::Snapshot before(*m.facet);
  EXPECT_FALSE(request(0, p, m.facet.get(), 0));  // the degenerate face (1, 4, 2)
  EXPECT_EQ(status_, RS_INPUT_REFUSED);
  EXPECT_TRUE(consistency::unchanged(before, *m.facet));
  EXPECT_EQ(m.facet->nodes->childCount(), 6u);

  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  EXPECT_TRUE(request(0, p, cube.facet.get(), 0));
  EXPECT_EQ(status_, -1);
  EXPECT_TRUE(std::find(seen.calls.begin(), seen.calls.end(), "begin 0 0") == seen.calls.end());
  EXPECT_FALSE(printed("[: Meshing sizing parameters:"));
}

TEST_F(RequestTest, InputRefusalsAndTheirLines) {
  struct Row {
    const char* what;
    const char* method;
    fixtures::SurfaceMesh (*make)();
    int detail;
    std::vector<std::string> lines;
  };
  const auto open = [] { return fixtures::openSquare(); };
  const auto flatFace = [] {
    return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}},
                                 {{0, 1, 3}, {1, 2, 3}, {0, 3, 2}, {0, 2, 1}});
  };
  const auto flatPair = [] {
    return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
  };
  const auto noFaces = [] { return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}}, {}); };
  const Row rows[] = {
      {"open surface, volume method", "tet_orto", open, 1203,
       {"[: ATTENTION!!! Surface is not closed. It contains 4 mismatched edges.", "[: Meshing is stopped."}},
      {"one zero-area face", "tri_orto", flatFace, 1206,
       {"[: ATTENTION!!! Surface contains 1 zero area triangle cell.", "[: Meshing is stopped."}},
      {"zero area, no faces", "quad", noFaces, 1204,
       {"[: Surface correction: 2 nodes without cells were removed.",
        "[: ATTENTION!!! Area of the surface is equal to zero.", "[: Meshing is stopped."}},
      {"zero volume", "tet_orto", flatPair, 1205,
       {"[: ATTENTION!!! Volume inside the surface is equal to zero.", "[: Meshing is stopped."}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (int reportMode : {0, 1}) {
      fixtures::SurfaceMesh m = r.make();
      Parset p = params(r.method);
      p.setDouble("h", 0.5);
      seen = Seen();
      log_.clear();
      EXPECT_FALSE(request(reportMode, p, m.facet.get()));
      if (reportMode == 0) {
        EXPECT_EQ(status_, RS_INPUT_REFUSED);
      } else {
        EXPECT_EQ(seen.calls, std::vector<std::string>{"error 1013 " + std::to_string(r.detail) + " 5"});
      }
      EXPECT_EQ(lines(), r.lines);
    }
  }
}

TEST_F(RequestTest, NonManifoldNodesAreRefusedAfterTheZeroAreaCheck) {
  // Two triangles touching at one corner, plus (as a second case) another
  // such pair: the count and the plural.
  fixtures::SurfaceMesh bowTie = fixtures::surfaceFrom(
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {4, 0, 0}, {5, -1, 0}},
      {{0, 1, 2}, {0, 3, 4}, {5, 6, 7}, {5, 8, 9}});
  Parset p = params("quad");
  p.setDouble("h", 0.5);
  EXPECT_FALSE(request(1, p, bowTie.facet.get()));
  EXPECT_EQ(seen.calls.back(), "error 1013 1210 5");
  EXPECT_TRUE(printed("[: ATTENTION!!! Surface contains 2 non-manifold nodes."));
  EXPECT_TRUE(printed("[: Meshing is stopped."));
  EXPECT_TRUE(printed("[: Surface is not closed. It contains 12 mismatched edges."));
}

// The self-intersection count as the volume layer installs it: what it was
// asked and what it answers.
struct CountDouble {
  int calls = 0;
  Facet<R3>* surface = nullptr;
  double size = 0.0;
  std::uint32_t answer = 0;
  bool quadsLeft = false;  // the surface still held a quad when counted
  double lowestX = 0.0;    // the least x of a node when counted
};
CountDouble counted;
std::uint32_t countDouble(Facet<R3>* surface, double size) {
  ++counted.calls;
  counted.surface = surface;
  counted.size = size;
  counted.lowestX = surface->box3().lo.x;
  for (DE* child : *surface->faces->children())
    if (static_cast<Face<R3>*>(child)->quadEdge >= 0) counted.quadsLeft = true;
  return counted.answer;
}

// A volume mesher that fails, counting its calls.
int volumeCalls = 0;
Mesh* failingVolume(int, Facet<R3>*, int, int, SizingResult*, int*, int*, int*, int, const std::string*) {
  ++volumeCalls;
  return nullptr;
}

TEST_F(RequestTest, AVolumeRunCountsSelfIntersectionsAfterItsSurfaceRun) {
  const fc_volume_seam::Hooks savedHooks = fc_volume_seam::hooks;
  fc_volume_seam::hooks.countSurfaceSelfIntersections = &countDouble;
  fc_volume_seam::hooks.meshVolume = &failingVolume;
  struct Row {
    const char* what;
    std::uint32_t answer;
    int interruptAt;  // the checks: after the quads, after the surface run, after the count
    std::vector<std::string> lines;
    std::string error;
    int status;
  };
  const Row rows[] = {
      // The mesher's null comes after its own message: a refusal, not an internal error.
      {"a clean surface", 0, 0, {"[: Volume meshing failed"}, "error 1010 1221 5", RS_INPUT_REFUSED},
      {"one", 1, 0, {"[: ATTENTION!!! Surface contains 1 self-intersection.", "[: Meshing is stopped."},
       "error 1013 1207 5", RS_INPUT_REFUSED},
      {"six", 6, 0, {"[: ATTENTION!!! Surface contains 6 self-intersections.", "[: Meshing is stopped."},
       "error 1013 1207 5", RS_INPUT_REFUSED},
      {"interrupted while counting", 0, 3, {}, "error 1100 0 5", RS_INTERRUPTED},
  };
  for (const Row& r : rows) {
    for (int reportMode : {0, 1}) {
      SCOPED_TRACE(std::string(r.what) + " " + std::to_string(reportMode));
      counted = CountDouble();
      counted.answer = r.answer;
      volumeCalls = 0;
      fixtures::SurfaceMesh cube = fixtures::cubeSurface();
      Parset p = params("tet_orto");
      p.setInt("skip_nodes", 1);
      seen = Seen();
      seen.interruptAt = r.interruptAt;
      log_.clear();
      EXPECT_FALSE(request(reportMode, p, cube.facet.get()));
      // The surface run came first: its sizing report and progress.
      EXPECT_TRUE(printed("[: Meshing sizing parameters:"));
      EXPECT_NE(std::find(seen.calls.begin(), seen.calls.end(), "begin 2 0"), seen.calls.end());
      EXPECT_EQ(counted.calls, 1);
      EXPECT_EQ(counted.surface, cube.facet.get());
      // The edge of an equilateral triangle of the mean face area: 6 / 12.
      EXPECT_DOUBLE_EQ(counted.size, std::sqrt(0.5) * 1.51967137130318);
      for (const std::string& line : r.lines) EXPECT_TRUE(printed(line)) << line;
      EXPECT_EQ(volumeCalls, r.answer == 0 && r.interruptAt == 0 ? 1 : 0) << "only a clean count goes on";
      if (reportMode == 0)
        EXPECT_EQ(status_, r.status);
      else
        EXPECT_EQ(seen.calls.back(), r.error);
      EXPECT_EQ(volume_, nullptr);
      EXPECT_TRUE(consistency::isConsistent(*cube.facet));
    }
  }

  // hex: its quads' edges become directive edges and the quads are split
  // before the count.
  counted = CountDouble();
  volumeCalls = 0;
  seen = Seen();
  log_.clear();
  pipelineStages().meshingTriToQuad = [](PipelineRun& run) {
    const de_list* nodes = run.surface->nodes->children();
    Node<R3>* const first = static_cast<Node<R3>*>(nodes->first);
    return quad::joinOnEdge(first, static_cast<Node<R3>*>(nodes->first->nextSibling->nextSibling->nextSibling)) !=
           nullptr;
  };
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  Parset p = params("hex");
  p.setInt("skip_nodes", 1);
  EXPECT_FALSE(request(1, p, cube.facet.get()));
  EXPECT_EQ(counted.calls, 1);
  EXPECT_EQ(volumeCalls, 1);
  EXPECT_FALSE(counted.quadsLeft);
  int directive = 0;
  for (Face<R3>* f : cube.faces)
    for (int e = 0; e < 3; ++e) directive += f->edgeHasMark(e, MARK_DIRECTIVE_EDGE) ? 1 : 0;
  EXPECT_EQ(directive, 4 * 2);  // the quad's four sides, in the edge words on both sides
  fc_volume_seam::hooks = savedHooks;
}

// A surface method counts the crossings of its result as the volume run
// does, and a result that crosses itself is refused in the same words: no
// success line, no statistics.
TEST_F(RequestTest, ASurfaceRunWhoseResultCrossesItselfIsRefused) {
  fc_volume_seam::hooks.countSurfaceSelfIntersections = &countDouble;
  for (const char* method : {"tri_orto", "quad"}) {
    for (int reportMode : {0, 1}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(reportMode));
      counted = CountDouble();
      counted.answer = 3;
      fixtures::SurfaceMesh cube = fixtures::cubeSurface();
      Parset p = params(method);
      p.setInt("skip_nodes", 1);
      seen = Seen();
      log_.clear();
      EXPECT_FALSE(request(reportMode, p, cube.facet.get()));
      EXPECT_EQ(counted.calls, 1);
      EXPECT_EQ(counted.surface, cube.facet.get());
      EXPECT_DOUBLE_EQ(counted.size, std::sqrt(0.5) * 1.51967137130318);
      EXPECT_TRUE(printed("[: ATTENTION!!! Surface contains 3 self-intersections."));
      EXPECT_TRUE(printed("[: Meshing is stopped."));
      EXPECT_FALSE(printed("[: Surface meshing was performed successfully"));
      if (reportMode == 0)
        EXPECT_EQ(status_, RS_INPUT_REFUSED);
      else
        EXPECT_EQ(seen.calls.back(), "error 1013 1207 5");
      EXPECT_EQ(std::find(seen.calls.begin(), seen.calls.end(), "end"), seen.calls.end()) << "no final report";
    }
  }
  // A clean count lets the run succeed.
  counted = CountDouble();
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  Parset p = params("tri_orto");
  p.setInt("skip_nodes", 1);
  EXPECT_TRUE(request(0, p, cube.facet.get()));
  EXPECT_EQ(counted.calls, 1);
  EXPECT_EQ(status_, RS_SUCCESS);
}

// The result is counted where the caller gets it: far from the origin, the
// run's own frame rounds differently from the caller's coordinates.
TEST_F(RequestTest, ASurfaceResultIsCountedInTheCallersCoordinates) {
  fc_volume_seam::hooks.countSurfaceSelfIntersections = &countDouble;
  counted = CountDouble();
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  for (Node<R3>* n : cube.nodes) n->point = fc_math::add(n->point, R3{3e6, -5e6, 2e6});
  Parset p = params("tri_orto");
  p.setInt("skip_nodes", 1);
  EXPECT_TRUE(request(0, p, cube.facet.get()));
  EXPECT_EQ(counted.calls, 1);
  EXPECT_EQ(counted.lowestX, 3e6);
}

// Faces with a node in common that meet elsewhere, which the volume
// mesher's count passes over, make the result cross itself all the same.
TEST_F(RequestTest, FacesCrossingAtANodeMakeASurfaceResultCrossItself) {
  fc_volume_seam::hooks.countSurfaceSelfIntersections = &countDouble;
  counted = CountDouble();
  // Corner (1, 1, 0) pulled through the cube, past the opposite corner:
  // faces around the corners it shares with others pass through those.
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  cube.nodes[3]->point = R3{-0.31, -0.44, 1.17};
  ASSERT_GT(fc_mesh_measure::countCrossingsAtNodes(*cube.facet), 0u);
  Parset p = params("tri_orto");
  p.setInt("skip_nodes", 1);
  EXPECT_FALSE(request(0, p, cube.facet.get()));
  EXPECT_EQ(counted.calls, 1);
  EXPECT_EQ(status_, RS_INPUT_REFUSED);
  EXPECT_FALSE(printed("[: Surface meshing was performed successfully"));
}

// A volume mesher standing in for the real one: the row of three cubes,
// the outer two grouped as hexahedra, with three non-conformal faces.
Mesh* rowOfCubes(int, Facet<R3>*, int, int, SizingResult*, int* nonConformal, int* atEdges, int* atFaces, int,
                 const std::string*) {
  fixtures::VolumeMesh row = fixtures::cubeRow(3);
  fixtures::groupRowCubeAsHex(row, 0);
  fixtures::groupRowCubeAsHex(row, 2);
  *nonConformal = 3;
  *atEdges = 2;
  *atFaces = 1;
  return row.mesh.release();
}

TEST_F(RequestTest, HexStatisticsByKindWithSharesOfCountAndVolume) {
  const fc_volume_seam::Hooks savedHooks = fc_volume_seam::hooks;
  fc_volume_seam::hooks.countSurfaceSelfIntersections = &countDouble;
  fc_volume_seam::hooks.meshVolume = &rowOfCubes;
  counted = CountDouble();
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  Parset p = params("hex");
  p.setInt("skip_nodes", 1);
  EXPECT_TRUE(request(0, p, cube.facet.get()));
  std::unique_ptr<Mesh> volume(volume_);
  ASSERT_TRUE(volume);
  const std::vector<std::string> expected = {
      "[: Volume meshing was performed successfully",
      "[:   meshing method = hex",
      "[:   number of Steiner nodes       = 3 (at_edge 2, at_face 1)",
      "[:   number of volume cells        = 8",
      "[:   number of tetrahedral cells   = 6 ( 75%, volume 33.33% )",
      "[:   number of hexahedral cells    = 2 ( 25%, volume 66.66% )",
      "[:   number of surface cells       = 18",
      "[:   number of surface triangles   = 8 ( 44.44% )",
      "[:   number of surface quads       = 10 ( 55.55% )",
      "[:   number of nodes               = 16",
      "[:   number of non-conformal faces = 3",
  };
  std::vector<std::string> seenLines;
  for (const std::string& line : lines())
    if (std::find(expected.begin(), expected.end(), line) != expected.end()) seenLines.push_back(line);
  EXPECT_EQ(seenLines, expected);
  EXPECT_FALSE(printed("[:   number of tetrahedral cells   = 24")) << "no tet_orto lines";
  fc_volume_seam::hooks = savedHooks;
}

TEST_F(RequestTest, EndsOfTheSurfaceRun) {
  struct Row {
    const char* what;
    void (*stages)(PipelineStages&);
    std::string line;
  };
  const Row rows[] = {
      {"no faces left",
       [](PipelineStages& s) {
         s.removeSparseComponents = [](PipelineRun& run) {
           run.surface->faces->clearChildren();
           return true;
         };
       },
       "[ALERT: Surface meshing produced no cells (linear size too large for the object?)"},
      // Not when sowing stalled on a region larger than its sizes.
      {"no faces left, sowing stalled",
       [](PipelineStages& s) {
         s.removeSparseComponents = [](PipelineRun& run) {
           run.stalledRegions = 1;
           run.surface->faces->clearChildren();
           return true;
         };
       },
       "[ALERT: Surface meshing produced no cells: atom sowing stalled on the surface."},
      {"the element budget",
       [](PipelineStages& s) {
         s.sowAtoms = [](PipelineRun& run) { return !run.budget.passed(run.budget.limit + 1, 0); };
       },
       "[ALERT: Surface meshing stopped: the size field asks for more than 20000000 cells (twice "
       "num_faces_max_sys=10000000)."},
  };
  const auto pass = [](PipelineRun&) { return true; };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (int reportMode : {0, 1}) {
      PipelineStages& s = pipelineStages();
      s.markPeakNodes = s.meshingTriShredding = s.findRefinedRidgeEdges = s.defineFacetNodesTripoles = pass;
      s.smoothFacetNodeTripoles = s.sowAtoms = s.removeSparseComponents = s.cloneFacet = pass;
      s.triangulateAtoms = pass;
      r.stages(pipelineStages());
      fixtures::SurfaceMesh cube = fixtures::cubeSurface();
      Parset p = params("tri_orto");
      p.setDouble("h", 0.5);
      seen = Seen();
      log_.clear();
      EXPECT_FALSE(request(reportMode, p, cube.facet.get()));
      EXPECT_EQ(lines().back(), r.line);
      // A refusal of what the request asks for, not an internal error.
      if (reportMode == 0)
        EXPECT_EQ(status_, RS_INPUT_REFUSED);
      else
        EXPECT_EQ(seen.calls.back(), "error 1010 0 5");
      // No final report after a failure.
      EXPECT_EQ(std::count(seen.calls.begin(), seen.calls.end(), "end"), 0);
      resetPipelineStages();
    }
  }
}

// Nodes left without a frame where the surface folds flat onto itself end
// the run as a refusal of the input, told as at the input checks, without
// the final report.
TEST_F(RequestTest, NodesThatFoldFlatInTheFramesAreRefused) {
  for (int reportMode : {0, 1}) {
    PipelineStages& s = pipelineStages();
    s.defineFacetNodesTripoles = [](PipelineRun& run) {
      run.foldedNodes = 2;
      return true;
    };
    s.smoothFacetNodeTripoles = [](PipelineRun&) -> bool { throw 0; };
    fixtures::SurfaceMesh cube = fixtures::cubeSurface();
    Parset p = params("tri_orto");
    p.setDouble("h", 0.5);
    seen = Seen();
    log_.clear();
    EXPECT_FALSE(request(reportMode, p, cube.facet.get()));
    const std::vector<std::string> all = lines();
    ASSERT_GE(all.size(), 2u);
    const std::vector<std::string> tail(all.end() - 2, all.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"[: ATTENTION!!! Surface is degenerate: it folds flat onto itself at 2 nodes.",
                                              "[: Meshing is stopped."}));
    if (reportMode == 0)
      EXPECT_EQ(status_, RS_INPUT_REFUSED);
    else
      EXPECT_EQ(seen.calls.back(), "error 1013 1207 5");
    EXPECT_EQ(std::count(seen.calls.begin(), seen.calls.end(), "end"), 0);
    resetPipelineStages();
  }
}

TEST_F(RequestTest, InterruptAtEachCheckOfASkipNodesRun) {
  // The pipeline's check after the quads, the request's own and the one
  // after the self-intersection count: any one answering ends the run as
  // interrupted, without the final report.
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    fixtures::SurfaceMesh cube = fixtures::cubeSurface();
    Parset p = params("tri_orto");
    p.setInt("skip_nodes", 1);
    seen = Seen();
    seen.interruptAt = k;
    const bool done = request(0, p, cube.facet.get());
    std::vector<std::string> before = {"begin 0 0", "interrupted 0"};
    before.insert(before.end(), std::clamp(k, 2, 3), "check");
    if (k <= 3) {
      EXPECT_FALSE(done);
      EXPECT_EQ(status_, RS_INTERRUPTED);
      EXPECT_EQ(seen.calls, before);
    } else {
      EXPECT_TRUE(done);
      EXPECT_EQ(status_, RS_SUCCESS);
      std::vector<std::string> all = before;
      all.insert(all.end(), {"end", "interrupted 0"});
      EXPECT_EQ(seen.calls, all);
    }
  }
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  Parset p = params("tri_orto");
  p.setInt("skip_nodes", 1);
  seen = Seen();
  seen.interruptAt = 1;
  EXPECT_FALSE(request(1, p, cube.facet.get()));
  EXPECT_EQ(seen.calls.back(), "error 1100 0 5");
}

TEST_F(RequestTest, InterruptAtEachCheckOfTheBuiltStages) {
  // Without shredding a tri_orto run goes through the peak, feature-edge,
  // frame, sowing and triangulation stages to its end: every check on the
  // way (those inside the stages included) that answers ends it as
  // interrupted, without the final report.
  const auto runWithKeyAt = [this](int k) {
    fixtures::SurfaceMesh cube = fixtures::cubeSurface();
    Parset p = params("tri_orto");
    p.setDouble("h", 0.5);
    p.setInt("type_ini_refine", 0);
    seen = Seen();
    seen.interruptAt = k;
    request(0, p, cube.facet.get());
  };
  runWithKeyAt(0);
  ASSERT_EQ(status_, RS_SUCCESS);
  const int checks = seen.checks;
  ASSERT_GT(checks, 3);
  for (int k = 1; k <= checks; ++k) {
    SCOPED_TRACE(k);
    runWithKeyAt(k);
    EXPECT_EQ(status_, RS_INTERRUPTED);
    EXPECT_EQ(std::count(seen.calls.begin(), seen.calls.end(), "end"), 0);
  }
}

TEST_F(RequestTest, SkipNodesRunReportsTheInputAndItsCounts) {
  config().setInt(1, "message_level", 1, false);
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 1);
  fixtures::addNode(*sphere.facet->nodes, R3{3, 3, 3}, 2);  // used by no face
  Parset p = params("tri_orto");
  p.setInt("skip_nodes", 1);
  p.setInt("cells", 0);  // not read with skip_nodes 1
  ASSERT_TRUE(request(0, p, sphere.facet.get()));
  EXPECT_EQ(status_, RS_SUCCESS);
  const std::vector<std::string> l = lines();
  const auto at = std::find(l.begin(), l.end(), "[: Meshing sizing parameters:");
  ASSERT_NE(at, l.end());
  EXPECT_EQ(*(at - 1), "[: Surface correction: 1 nodes without cells were removed.");
  EXPECT_EQ(at[1].rfind("[:   linear size           = ", 0), 0u) << at[1];
  EXPECT_EQ(at[2], "[:   predicted number of surface cells = 0");
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.find("timer(") != s.npos; }), 9);
  const std::vector<std::string> tail(l.end() - 5, l.end());
  EXPECT_EQ(tail[0], "[: Surface meshing was performed successfully");
  EXPECT_EQ(tail[1], "[:   meshing method = tri_orto");
  EXPECT_EQ(tail[2].rfind("[:   meshing time   = ", 0), 0u);
  EXPECT_EQ(tail[2].substr(tail[2].size() - 5), " sec.");
  EXPECT_EQ(tail[3], "[:   number of surface triangles = 80");
  EXPECT_EQ(tail[4], "[:   number of surface nodes     = 42");
  EXPECT_FALSE(meshingTimers[0].enabled);
  // The edge of the equilateral triangle of the mean face area.
  const double area = fc_geom::facetDoubledArea(*sphere.facet) / 2.0;
  EXPECT_DOUBLE_EQ(seen.beginH, std::sqrt(4.0 * area / (std::sqrt(3.0) * 80.0)));

  // A success is written to any status output given, whoever the caller.
  for (int reportMode : {1, 2}) {
    fixtures::SurfaceMesh cube = fixtures::cubeSurface();
    EXPECT_TRUE(request(reportMode, p, cube.facet.get()));
    EXPECT_EQ(status_, RS_SUCCESS) << reportMode;
  }
}

TEST_F(RequestTest, StatisticsSharesOfQuadsAndTriangles) {
  struct Row {
    const char* what;
    int quads;
    bool extraTriangle;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"quads only", 3, false,
       {"[:   number of surface cells     = 3", "[:   number of surface quads     = 3\t (100.%)",
        "[:   number of surface triangles = 0\t (0.00%)", "[:   number of surface nodes     = 8"}},
      {"two quads and a triangle", 2, true,
       {"[:   number of surface cells     = 3", "[:   number of surface quads     = 2\t (66.7%)",
        "[:   number of surface triangles = 1\t (33.3%)", "[:   number of surface nodes     = 7"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fixtures::SurfaceMesh strip = fixtures::quadStrip(r.quads);
    if (r.extraTriangle) {
      Node<R3>* n = fixtures::addNode(*strip.facet->nodes, R3{3, 0, 0}, 2);
      ASSERT_NE(strip.facet->addFace(strip.nodes[5], strip.nodes[2], n), nullptr);
    }
    Parset p = params("tri_orto");
    p.setInt("skip_nodes", 1);
    log_.clear();
    ASSERT_TRUE(request(0, p, strip.facet.get()));
    const std::vector<std::string> l = lines();
    EXPECT_EQ(std::vector<std::string>(l.end() - 4, l.end()), r.lines);
  }
}

TEST_F(RequestTest, SizingReportAndProgress) {
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  Parset p = params("quad");
  p.setDouble("h", 0.25);
  p.setDouble("h_min", 0.1);
  p.setInt("use_subdivide", 1);
  p.setInt("skip_nodes", 0);
  // The report comes before the run, which ends at its first stage here.
  pipelineStages().markPeakNodes = [](PipelineRun& run) { return !run.budget.passed(run.budget.limit + 1, 0); };
  EXPECT_FALSE(request(0, p, cube.facet.get()));
  const std::vector<std::string> l = lines();
  const auto at = std::find(l.begin(), l.end(), "[: Meshing sizing parameters:");
  ASSERT_NE(at, l.end());
  EXPECT_EQ(at[1], "[:   linear size           = 0.2500000");
  EXPECT_EQ(at[2], "[:   linear size_min ratio = 0.4000000");
  // 6 / (1.05 x 0.0625) = 91.4 -> 91, four times with use_subdivide.
  EXPECT_EQ(at[3], "[:   predicted number of surface cells = 364");
  EXPECT_EQ(seen.calls.front(), "begin 1 1");
  EXPECT_EQ(seen.calls[1], "interrupted 0");
}

TEST_F(RequestTest, PredictedCountIsNotCutToAnInt) {
  // 1e9 faces allowed: tri_orto at the lower bound predicts 1e9 cells,
  // three times that with use_subdivide.
  config().setInt(1, "num_faces_max_sys", 1000000000, false);
  // The run itself would fill memory long before such a budget: its first
  // stage ends it as over the budget.
  pipelineStages().markPeakNodes = [](PipelineRun& run) { return !run.budget.passed(run.budget.limit + 1, 0); };
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  Parset p = params("tri_orto");
  p.setDouble("h", 1e-9);
  p.setInt("use_subdivide", 1);
  EXPECT_FALSE(request(0, p, cube.facet.get()));
  EXPECT_TRUE(printed("[:   predicted number of surface cells = 3000000000"));
}

TEST_F(RequestTest, ParametricInputIsBuiltHandedOverOrDestroyed) {
  Parset p = params("tri_orto");
  p.setDouble("h", 0.2);
  {
    // The patch's facet is meshed and handed over; its open border is said.
    ParametricCaller caller(6);
    Facet<R3>* slot = nullptr;
    int status = -1;
    ASSERT_TRUE(meshingRequest(1, 0, p, true, &slot, &volume_, &status, ""));
    ASSERT_NE(slot, nullptr);
    const std::unique_ptr<Facet<R3>> result(slot);
    EXPECT_EQ(status, RS_SUCCESS);
    EXPECT_GT(result->faces->childCount(), 0u);
    const std::vector<std::string> said = lines();
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& l) { return l.rfind("[: Surface is not closed. It contains ", 0) == 0; }),
              1);
    // Check-only: built, checked and destroyed again.
    slot = nullptr;
    EXPECT_TRUE(meshingRequest(0, 0, p, true, &slot, &volume_, &status, ""));
    EXPECT_EQ(slot, nullptr);
  }
  // No patch, or a grid past the face budget: 1019 for the interface; for the
  // command status 6, or 4 for the budget as for every budget stop. The
  // grid's own line says why.
  const struct {
    int scenario;
    double h;
    int status;
    const char* why;
  } refusals[] = {
      {0, 0.2, RS_PARAMETERS_REFUSED, "[: Parametric input: no parametric surface is chosen (the caller gives no patch)."},
      {1, 1e-4, RS_INPUT_REFUSED,
       "[: Parametric input: the grid would have 314160000 faces, more than num_faces_max_sys (10000000)."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.scenario);
    ParametricCaller caller(r.scenario);
    Parset q = params("tri_orto");
    q.setDouble("h", r.h);
    for (int reportMode : {0, 1}) {
      seen = Seen();
      log_.clear();
      Facet<R3>* slot = nullptr;
      int status = -1;
      EXPECT_FALSE(meshingRequest(1, reportMode, q, true, &slot, &volume_, &status, ""));
      EXPECT_EQ(slot, nullptr);
      EXPECT_EQ(status, reportMode == 0 ? r.status : -1);
      EXPECT_EQ(seen.calls, reportMode == 0 ? std::vector<std::string>{} : std::vector<std::string>{"error 1019 0 5"});
      EXPECT_EQ(lines(), (std::vector<std::string>{r.why, "[: Parametric input: facet creation failed."}));
    }
  }
  // Slots that contradict the input are internal errors.
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  Facet<R3>* slot = cube.facet.get();
  int status = -1;
  EXPECT_THROW(meshingRequest(1, 0, p, true, &slot, &volume_, &status, ""), int);
  EXPECT_THROW(meshingRequest(1, 0, p, true, nullptr, &volume_, &status, ""), int);
  slot = nullptr;
  EXPECT_THROW(meshingRequest(1, 0, p, false, &slot, &volume_, &status, ""), int);
  EXPECT_THROW(meshingRequest(1, 0, p, false, nullptr, &volume_, &status, ""), int);
}

void subdivideDouble(Facet<R3>&, int level, int mode) { seen.calls.push_back("subdivide " + std::to_string(level) + " " + std::to_string(mode)); }

TEST_F(RequestTest, SubdivideRequest) {
  struct Row {
    const char* key;
    int value;
    bool accepted;
    std::string line = "";  // the refusal's warning
  };
  const Row rows[] = {
      {"level", 0, false, "[warning: level=0: out of range (accepted: 1 or more)"},
      {"level", -1, false, "[warning: level=-1: out of range (accepted: 1 or more)"},
      {"level", 3, true},
      {"make_quads", 2, false, "[warning: make_quads=2: out of range (accepted: 0 or 1)"},
      {"make_quads", 0, true},
      {"points_in_boundary_layer", 2, false, "[warning: points_in_boundary_layer=2: out of range (accepted: 0 or 1)"},
      {"points_in_boundary_layer", 1, true},
      {"trace", -1, false, "[warning: trace=-1: out of range (accepted: 0 or more)"},
      {"trace", 7, true},
  };
  for (const Row& r : rows) {
    Parset p;
    p.setInt(r.key, r.value);
    int status = -1;
    log_.clear();
    EXPECT_EQ(subdivideRequest(0, 0, p, nullptr, &status), r.accepted) << r.key << " " << r.value;
    EXPECT_EQ(status, r.accepted ? -1 : RS_PARAMETERS_REFUSED);
    EXPECT_EQ(lines(), r.accepted ? std::vector<std::string>{} : std::vector<std::string>{r.line}) << r.key;
  }
  // The first bad value ends it; a key set as a double is not seen.
  Parset p;
  p.setDouble("level", 0.0);
  int status = -1;
  EXPECT_TRUE(subdivideRequest(0, 0, p, nullptr, &status));
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  EXPECT_THROW(subdivideRequest(1, 0, p, nullptr, &status), int);

  pipelineStages().subdivide = &subdivideDouble;
  log_.clear();
  EXPECT_TRUE(subdivideRequest(1, 0, p, cube.facet.get(), &status));
  EXPECT_EQ(status, RS_SUCCESS);
  EXPECT_EQ(seen.calls.back(), "subdivide 1 0");
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "[: SubDividing was performed successfully");
  EXPECT_EQ(l[1].rfind("[:   subdividing time   = ", 0), 0u);
}

// The ranges the requests publish for their whole-number parameters (the
// file commands quote them when a number does not fit an int) are the ranges
// their checks accept: each bound accepted, one past it refused.
TEST_F(RequestTest, PublishedIntRangesAreThoseTheChecksAccept) {
  const auto meshingAccepts = [](const char* key, int value) {
    Parset p = params("tet_orto");
    if (std::string(key).rfind("cells", 0) != 0) p.setDouble("h", 0.5);
    p.setInt(key, value);
    int status = -1;
    return meshingRequest(0, 0, p, false, nullptr, nullptr, &status, "");
  };
  const auto subdivideAccepts = [](const char* key, int value) {
    Parset p;
    p.setInt(key, value);
    int status = -1;
    return subdivideRequest(0, 0, p, nullptr, &status);
  };
  const auto check = [](const IntParameterRange& r, const auto& accepts) {
    SCOPED_TRACE(r.key);
    EXPECT_TRUE(accepts(r.key, r.low));
    EXPECT_TRUE(accepts(r.key, r.high));
    if (r.low > INT_MIN) {
      EXPECT_FALSE(accepts(r.key, r.low - 1));
    }
    if (r.high < INT_MAX) {
      EXPECT_FALSE(accepts(r.key, r.high + 1));
    }
  };
  for (const IntParameterRange& r : meshingIntParameters) check(r, meshingAccepts);
  for (const IntParameterRange& r : subdivideIntParameters) check(r, subdivideAccepts);
  EXPECT_EQ(intParameterRefusal(false, "cells"), "out of range (accepted: 1 or more)");
  EXPECT_EQ(intParameterRefusal(true, "trace"), "out of range (accepted: 0 or more)");
  EXPECT_EQ(intParameterRefusal(false, "h"), "");
}

TEST_F(RequestTest, SubdivideRequestRefusesALevelPastTheFaceLimit) {
  // The cube's 12 triangles: 72 faces after one level, 4 times that after
  // each further one.
  config().setInt(1, "num_faces_max_sys", 1152, false);
  pipelineStages().subdivide = &subdivideDouble;
  struct Row {
    int level;
    const char* line;  // the refusal; null when the level runs
  };
  const Row rows[] = {
      {3, nullptr},
      {4, "[: Subdivision level 4 would make 4608 faces, more than num_faces_max_sys (1152)."},
      // A count past what 64 bits hold is not printed as a number.
      {2147483647,
       "[: Subdivision level 2147483647 would make more faces than can be counted, more than num_faces_max_sys "
       "(1152)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    fixtures::SurfaceMesh cube = fixtures::cubeSurface();
    Parset p;
    p.setInt("level", r.level);
    int status = -1;
    seen = Seen();
    log_.clear();
    EXPECT_TRUE(subdivideRequest(0, 0, p, nullptr, &status));  // the check alone has no surface to judge
    EXPECT_EQ(subdivideRequest(1, 0, p, cube.facet.get(), &status), r.line == nullptr);
    if (r.line == nullptr) {
      EXPECT_EQ(status, RS_SUCCESS);
      EXPECT_EQ(seen.calls, std::vector<std::string>{"subdivide 3 0"});
    } else {
      EXPECT_EQ(status, RS_INPUT_REFUSED);  // the budget refuses it, not the arguments
      EXPECT_EQ(lines(), std::vector<std::string>{r.line});
      EXPECT_TRUE(seen.calls.empty());
    }
  }
}

}  // namespace

// The real meshing request behind both of its callers: zentrav_Meshing over
// the surface buffer (error ids) and the command "meshing_file" through
// zentrav_Command (statuses, echo). One table of failures for both; then bad
// input, the interrupt key, progress, trace files and a run of skip_nodes 1
// from parameters to statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "geometry/geom.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_measure.h"
#include "interface/caller_functions.h"
#include "interface/exchange_buffers.h"
#include "interface/meshing_control.h"
#include "interface/runners.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "support/command_fixture.h"
#include "support/return_ids.h"
#include "support/shape_fixtures.h"
#include "services/parset.h"
#include "surface/pipeline/meshing_request.h"
#include "surface/pipeline/sizing.h"
#include "surface/pipeline/surface_pipeline.h"
#include "volume/mesh_volume.h"
#include "volume/tet/self_intersections.h"
#include "zentrav.h"

namespace {

namespace fs = std::filesystem;

// A surface as points and triangles (node indices from 0).
struct Shape {
  std::vector<R3> points;
  std::vector<std::array<unsigned, 3>> triangles;
};

Shape shapeOf(const fixtures::SurfaceMesh& m) {
  Shape s;
  for (const Node<R3>* n : m.nodes) s.points.push_back(n->point);
  for (const Face<R3>* f : m.faces) {
    std::array<unsigned, 3> t{};
    for (int k = 0; k < 3; ++k) {
      const Node<R3>* c = f->cornerNode(k);
      for (unsigned i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i] == c) t[k] = i;
    }
    s.triangles.push_back(t);
  }
  return s;
}

Shape cube() { return shapeOf(fixtures::cubeSurface()); }

// Two closed cubes that share one corner node.
Shape cubesSharingACorner() {
  Shape s = cube();
  for (int i = 1; i < 8; ++i) s.points.push_back(R3{1.0 + (i & 1), 1.0 + ((i >> 1) & 1), 1.0 + ((i >> 2) & 1)});
  const auto second = [](unsigned i) { return i == 0 ? 7u : 7u + i; };
  for (std::size_t k = 0, n = s.triangles.size(); k < n; ++k) {
    const auto& t = s.triangles[k];
    s.triangles.push_back({second(t[0]), second(t[1]), second(t[2])});
  }
  return s;
}

// Closed, one face without area: (0, 2, 1) lies on a line.
Shape zeroAreaFace() {
  return Shape{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 3}, {1, 2, 3}, {0, 3, 2}, {0, 2, 1}}};
}

// Closed and flat: two triangles back to back.
Shape flatPair() { return Shape{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}}; }

// Closed, 1e-5 high over the unit right triangle: its base edges fold the
// sides back onto the base to within h / 2000 for h = 0.1.
Shape flatTetrahedron() {
  return Shape{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1e-5}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}};
}

Shape openSquare() { return Shape{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}}; }

// Four nodes in one plane, closed like a tetrahedron: a positive area and
// no volume inside.
Shape coplanarTetrahedron() {
  return Shape{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 0}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}};
}
Shape noFaces() { return Shape{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}}; }

// Two closed tetrahedra, the corner of the second poking up through the
// bottom of the first: the three edges at that corner cross the bottom face,
// and each of the three faces there has two of them, six incidences.
Shape pokedTetrahedra() {
  return Shape{{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {0.2, 0.2, -3}, {3, 0.5, -3}, {0.5, 3, -3}, {1, 1, 0.2}},
               {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {4, 6, 5}, {4, 5, 7}, {4, 7, 6}, {5, 6, 7}}};
}

// A request parameter: as the exports set it and as the command line gives it.
struct Param {
  std::string key;
  enum Kind { STR, INT, DBL } kind;
  std::string text;
  double number = 0;
};
Param str(const std::string& k, const std::string& v) { return {k, Param::STR, v}; }
Param num(const std::string& k, int v) { return {k, Param::INT, std::to_string(v), double(v)}; }
Param dbl(const std::string& k, double v, const std::string& text) { return {k, Param::DBL, text, v}; }

// The interrupt key answers 1 at its k-th call.
int keyCalls = 0, keyAt = 0;
int key() { return ++keyCalls == keyAt ? 1 : 0; }

class MeshingTest : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    zentrav_BufferClear(3);
    zentrav_BufferClear(4);
    fc_dll2::callerFunctions = fc_dll2::CallerFunctions{};
    savedDump_ = fc_sys::sysEnv().meshOutputDump;
    fc_sys::sysEnv().meshOutputDump = folder + "/dump/meshing_dump.mesh_out.vtk";
  }
  void TearDown() override {
    fc_sys::sysEnv().meshOutputDump = savedDump_;
    fc_dll2::callerFunctions = fc_dll2::CallerFunctions{};
    fc_mesh::resetPipelineStages();
    zentrav_BufferClear(3);
    zentrav_BufferClear(4);
    CommandFixture::TearDown();
  }

  static void toBuffer(const Shape& s) {
    zentrav_BufferClear(3);
    zentrav_InputBegin(3);
    ASSERT_TRUE(zentrav_InputNodesBegin(3, static_cast<unsigned>(s.points.size())));
    for (const R3& p : s.points) {
      const double xyz[3] = {p.x, p.y, p.z};
      ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, xyz));
    }
    if (!s.triangles.empty()) {
      ASSERT_TRUE(zentrav_InputCellsBegin(3, static_cast<unsigned>(s.triangles.size())));
      for (const auto& t : s.triangles) ASSERT_TRUE(zentrav_InputCellSet(3, nullptr, 3, t.data()));
    }
    zentrav_InputEnd(3);
  }
  static void toObjFile(const Shape& s, const std::string& name) {
    std::ofstream out(name);
    char line[128];
    for (const R3& p : s.points) {
      std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", p.x, p.y, p.z);
      out << line;
    }
    for (const auto& t : s.triangles) out << "f " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
  }
  static std::string fileText(const std::string& name) {
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // zentrav_Meshing with the parameters; the lines it printed.
  // The run interrupted at its first poll, its second, and so on until a
  // run ends before the poll: each interrupted run ends with 1100 and an
  // empty volume buffer, the last one meshes.
  void interruptAtEveryPoll(const Shape& shape, const std::vector<Param>& params) {
    zentrav_SetCallerFunction_GetKey(&key);
    int interrupted = 0;
    for (keyAt = 1;; ++keyAt) {
      keyCalls = 0;
      toBuffer(shape);
      meshBuffer(params);
      if (result_) break;
      ++interrupted;
      EXPECT_EQ(errorId(), 1100);
      EXPECT_TRUE(zentrav_BufferEmpty(4));
      ASSERT_LT(keyAt, 100000);
    }
    keyAt = 0;
    EXPECT_GT(interrupted, 5);
    EXPECT_FALSE(zentrav_BufferEmpty(4));
  }

  std::vector<std::string> meshBuffer(const std::vector<Param>& params) {
    zentrav_ParsetSetClear();
    for (const Param& p : params) {
      if (p.kind == Param::STR) zentrav_ParsetSet_str(p.key.c_str(), p.text.c_str());
      if (p.kind == Param::INT) zentrav_ParsetSet_int(p.key.c_str(), static_cast<int>(p.number));
      if (p.kind == Param::DBL) zentrav_ParsetSet_dbl(p.key.c_str(), p.number);
    }
    fc_out_log::captureLines.clear();
    fc_out_log::captureOn = true;
    result_ = zentrav_Meshing();
    fc_out_log::captureOn = false;
    return {fc_out_log::captureLines.begin(), fc_out_log::captureLines.end()};
  }
  // "meshing_file in=<in> out=<out> ..." through zentrav_Command; the echo's lines.
  std::vector<std::string> meshFile(const std::vector<Param>& params, const std::string& in = "in.obj",
                                    const std::string& out = "out.vtk") {
    std::string line = "meshing_file in=" + in + " out=" + out;
    for (const Param& p : params) line += " " + p.key + "=" + p.text;
    result_ = zentrav_Command("do", line.c_str(), 1);
    const char* echo = nullptr;
    std::vector<std::string> lines;
    if (zentrav_ReturnGet_str("echo", &echo)) {
      std::string text = echo;
      for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
        next = text.find('\n', at);
        lines.push_back(text.substr(at, next - at));
      }
    }
    return lines;
  }
  // The command's status from the error id it left.
  static int fileStatus() { return errorId() == 0 ? 1 : errorId() - 1100 + 3; }

  std::string savedDump_;
  bool result_ = false;
};

// skip_nodes 1 with tri_orto: the run that completes in this version.
const std::vector<Param> keepNodes = {str("method", "tri_orto"), num("skip_nodes", 1)};

bool contains(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) return false;
  }
  return true;
}

constexpr double inf = std::numeric_limits<double>::infinity();

TEST_F(MeshingTest, FailuresOfBothCallers) {
  struct Row {
    const char* what;
    Shape (*shape)();
    std::vector<Param> params;
    int id, idEx;                      // zentrav_Meshing
    int status;                        // meshing_file; 0: the row is not for the file command
    std::vector<std::string> lines;    // printed by the request, both callers
    std::vector<std::string> fileLines;  // the command's own, after them
    bool meshingRow = true;            // false: the row is not for zentrav_Meshing
    bool overBudget = false;           // the first stage passes the element budget
  };
  const std::string stopped = ", command execution was stopped";
  const std::vector<std::string> zeroVolume = {"[: ATTENTION!!! Volume inside the surface is equal to zero.",
                                               "[: Meshing is stopped."};
  const std::vector<std::string> overBudget = {
      "[ALERT: Surface meshing stopped: the size field asks for more than 20000000 cells (twice "
      "num_faces_max_sys=10000000)."};
  const Row rows[] = {
      {"no method", cube, {dbl("h", 1, "1")}, 1012, 0, 6, {}, {"[: Meshing method is not defined" + stopped}},
      {"method in another case", cube, {str("method", "TRI_ORTO"), dbl("h", 1, "1")}, 1012, 0, 6, {},
       {"[: Meshing method is not defined correctly" + stopped}},
      {"skip_nodes 2", cube, {str("method", "quad"), num("skip_nodes", 2), dbl("h", 1, "1")}, 1012, 0, 6, {},
       {"[: Parameter \"skip_nodes\" must be equal to 0 or 1" + stopped}},
      {"h missing", cube, {str("method", "quad")}, 1012, 0, 6, {},
       {"[: Linear size (parameter h) is not defined" + stopped}},
      {"h 0", cube, {str("method", "quad"), dbl("h", 0, "0")}, 1012, 0, 6, {},
       {"[: Linear size (parameter h) is out of appropriate range" + stopped}},
      {"h -1", cube, {str("method", "quad"), dbl("h", -1, "-1")}, 1012, 0, 6, {},
       {"[: Linear size (parameter h) is out of appropriate range" + stopped}},
      {"h NaN", cube, {str("method", "quad"), dbl("h", std::nan(""), "nan")}, 1012, 0, 6, {}, {}},
      {"h +inf", cube, {str("method", "quad"), dbl("h", inf, "inf")}, 1012, 0, 6, {}, {}},
      {"h -inf", cube, {str("method", "quad"), dbl("h", -inf, "-inf")}, 1012, 0, 6, {}, {}},
      {"h_ratio -inf", cube, {str("method", "quad"), dbl("h", 1, "1"), dbl("h_ratio", -inf, "-inf")}, 1012, 0, 6, {},
       {}},
      {"type_ini_refine -1", cube, {str("method", "quad"), dbl("h", 1, "1"), num("type_ini_refine", -1)}, 1012, 0,
       6, {}, {}},
      {"cells with h", cube, {str("method", "quad"), dbl("h", 1, "1"), num("cells", 100)}, 1012, 0, 6, {}, {}},
      {"use_subdivide 2", cube, {str("method", "quad"), dbl("h", 1, "1"), num("use_subdivide", 2)}, 1012, 0, 6, {},
       {}},
      {"nodes_placement with tri_orto", cube,
       {str("method", "tri_orto"), dbl("h", 1, "1"), str("nodes_placement", "cartesian")}, 1012, 0, 6, {}, {}},
      {"nodes_placement not a name", cube,
       {str("method", "hex"), dbl("h", 1, "1"), str("nodes_placement", "cubic")}, 1012, 0, 6, {}, {}},
      {"cells without h (the command needs h)", cube,
       {str("method", "quad"), num("cells", 10), num("use_subdivide", 1)}, 1010, 0, 0,
       overBudget, {}, true, true},
      {"open surface, volume method", openSquare, {str("method", "tet_orto"), dbl("h", 1, "1")}, 1013, 1203, 4,
       {"[: ATTENTION!!! Surface is not closed. It contains 4 mismatched edges.", "[: Meshing is stopped."},
       {"[command execution failed:  command inhibited"}},
      {"zero-area triangle", zeroAreaFace, {str("method", "tri_orto"), dbl("h", 1, "1")}, 1013, 1206, 4,
       {"[: ATTENTION!!! Surface contains 1 zero area triangle cell.", "[: Meshing is stopped."},
       {"[command execution failed:  command inhibited"}},
      {"two cubes sharing a corner", cubesSharingACorner, {str("method", "quad"), dbl("h", 1, "1")}, 1013, 1210, 4,
       {"[: ATTENTION!!! Surface contains 1 non-manifold node.", "[: Meshing is stopped."},
       {"[command execution failed:  command inhibited"}},
      {"a flat tetrahedron 1e-5 high, h 0.1", flatTetrahedron, {str("method", "tri_orto"), dbl("h", 0.1, "0.1")}, 1013,
       1207, 4, {"[: ATTENTION!!! Surface is degenerate: it folds flat onto itself at 3 edges.", "[: Meshing is stopped."},
       {"[command execution failed:  command inhibited"}},
      {"no faces (the file readers refuse it)", noFaces, {str("method", "tri_orto"), dbl("h", 1, "1")}, 1013, 1204, 0,
       {"[: ATTENTION!!! Area of the surface is equal to zero.", "[: Meshing is stopped."}, {}},
      {"zero volume", flatPair, {str("method", "tet_orto"), dbl("h", 0.1, "0.1")}, 1013, 1205, 4, zeroVolume,
       {"[command execution failed:  command inhibited"}},
      {"four coplanar nodes, tet_orto", coplanarTetrahedron, {str("method", "tet_orto"), dbl("h", 0.1, "0.1")}, 1013,
       1205, 4, zeroVolume, {"[command execution failed:  command inhibited"}},
      {"four coplanar nodes, hex", coplanarTetrahedron, {str("method", "hex"), dbl("h", 0.1, "0.1")}, 1013, 1205, 4,
       zeroVolume, {"[command execution failed:  command inhibited"}},
      {"four coplanar nodes, tet_orto on its own nodes", coplanarTetrahedron,
       {str("method", "tet_orto"), num("skip_nodes", 1)}, 1013, 1205, 4, zeroVolume,
       {"[command execution failed:  command inhibited"}},
      {"tet_adaptive", cube, {str("method", "tet_orto"), dbl("h", 0.5, "0.5"), str("nodes_placement", "tet_adaptive")},
       1012, 0, 6,
       {"[ALERT: Nodes placement \"tet_adaptive\" is not supported; use \"hex_adaptive\" (the default) or "
        "\"cartesian\"."},
       {}},
      {"self-intersections", pokedTetrahedra, {str("method", "tet_orto"), num("skip_nodes", 1)}, 1013, 1207, 4,
       {"[: ATTENTION!!! Surface contains 6 self-intersections.", "[: Meshing is stopped."},
       {"[command execution failed:  command inhibited"}},
      // A surface method's result that crosses itself is no success either:
      // nothing is written and the buffer is emptied.
      {"self-intersections, tri_orto", pokedTetrahedra, {str("method", "tri_orto"), num("skip_nodes", 1)}, 1013, 1207,
       4, {"[: ATTENTION!!! Surface contains 6 self-intersections.", "[: Meshing is stopped."},
       {"[command execution failed:  command inhibited"}},
      {"self-intersections, quad", pokedTetrahedra, {str("method", "quad"), num("skip_nodes", 1)}, 1013, 1207, 4,
       {"[: ATTENTION!!! Surface contains 6 self-intersections.", "[: Meshing is stopped."},
       {"[command execution failed:  command inhibited"}},
      // A budget stop refuses what the size field asks for, whichever method.
      {"a run past the element budget", cube, {str("method", "quad"), dbl("h", 0.5, "0.5")}, 1010, 0, 4, overBudget,
       {"[command execution failed:  command inhibited"}, true, true},
      {"tet_orto past the element budget", cube, {str("method", "tet_orto"), dbl("h", 0.5, "0.5")}, 1010, 0, 4,
       overBudget, {"[command execution failed:  command inhibited"}, true, true},
      {"hex past the element budget", cube, {str("method", "hex"), dbl("h", 0.5, "0.5")}, 1010, 0, 4, overBudget,
       {"[command execution failed:  command inhibited"}, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fc_mesh::resetPipelineStages();
    if (r.overBudget)
      fc_mesh::pipelineStages().markPeakNodes = [](fc_mesh::PipelineRun& run) {
        return !run.budget.passed(run.budget.limit + 1, 0);
      };
    const Shape shape = r.shape();
    if (r.meshingRow) {
      toBuffer(shape);
      const std::vector<std::string> lines = meshBuffer(r.params);
      EXPECT_FALSE(result_);
      EXPECT_EQ(errorId(), r.id);
      EXPECT_EQ(errorIdEx(), r.idEx);
      EXPECT_TRUE(contains(lines, r.lines));
      EXPECT_TRUE(zentrav_BufferEmpty(3));
      EXPECT_TRUE(zentrav_BufferEmpty(4));
      // The library goes on: a fresh surface meshes.
      toBuffer(cube());
      meshBuffer(keepNodes);
      EXPECT_TRUE(result_);
    }
    if (r.status != 0) {
      toObjFile(shape, "in.obj");
      const std::string input = fileText("in.obj");
      std::vector<std::string> wanted = r.lines;
      wanted.insert(wanted.end(), r.fileLines.begin(), r.fileLines.end());
      const std::vector<std::string> lines = meshFile(r.params);
      EXPECT_FALSE(result_);
      EXPECT_EQ(fileStatus(), r.status);
      EXPECT_TRUE(contains(lines, wanted)) << ::testing::PrintToString(lines);
      EXPECT_FALSE(fs::exists("out.vtk"));
      EXPECT_EQ(fileText("in.obj"), input);
      toObjFile(cube(), "cube.obj");
      meshFile(keepNodes, "cube.obj", "cube_out.vtk");
      EXPECT_TRUE(result_);
      fs::remove("cube_out.vtk");
    }
  }
}

TEST_F(MeshingTest, ASelfIntersectingSurfaceIsLeftWithoutAGrid) {
  const Shape shape = pokedTetrahedra();
  std::vector<std::array<int, 3>> triangles;
  for (const auto& t : shape.triangles) triangles.push_back({int(t[0]), int(t[1]), int(t[2])});
  fixtures::SurfaceMesh poked = fixtures::surfaceFrom(shape.points, triangles);
  Parset p;
  p.setString("method", "tet_orto");
  p.setInt("skip_nodes", 1);
  Facet<R3>* surface = poked.facet.get();
  Mesh* volume = nullptr;
  int status = -1;
  EXPECT_FALSE(fc_mesh::meshingRequest(1, 0, p, false, &surface, &volume, &status, ""));
  EXPECT_EQ(status, 4);
  EXPECT_EQ(surface, poked.facet.get());
  EXPECT_EQ(poked.facet->grid, nullptr);
  EXPECT_EQ(volume, nullptr);
  EXPECT_EQ(poked.facet->faces->childCount(), 8u);
  for (std::size_t i = 0; i < poked.nodes.size(); ++i) EXPECT_EQ(poked.nodes[i]->point, shape.points[i]);
}

// tet_orto on the surface's own nodes: the constrained mesh of the sphere in
// the volume buffer (tetrahedra reading back positive), the surface buffer
// emptied, the statistics and stage timers; through the command, a .vtk file.
TEST_F(MeshingTest, TetOrtoOnItsOwnNodesFillsTheVolumeBuffer) {
  config().setInt(1, "message_level", 1, false);
  const Shape sphere = shapeOf(fixtures::icosphere(1.0, 2));
  const std::vector<Param> tet = {str("method", "tet_orto"), num("skip_nodes", 1)};
  toBuffer(sphere);
  const std::vector<std::string> lines = meshBuffer(tet);
  ASSERT_TRUE(result_);
  EXPECT_EQ(errorId(), 0);
  const auto startsWith = [&](const std::string& prefix) {
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(startsWith("[:   timer(createSpatialHash) = "));
  EXPECT_TRUE(startsWith("[:   timer(doConstrainedMesh_Delaunay) = "));
  EXPECT_TRUE(startsWith("[:   timer(timerHash) = "));
  EXPECT_TRUE(contains(lines, {"[: Volume meshing was performed successfully",
                               "[:   meshing method = tet_orto", "[:   number of Steiner nodes       = 0",
                               "[:   number of surface triangles   = " + std::to_string(sphere.triangles.size()),
                               "[:   number of nodes               = " + std::to_string(sphere.points.size())}))
      << ::testing::PrintToString(lines);
  for (const char* stage : {"defineVolumeTripoles", "sowVolumeAtoms", "doMeshInsertingAtoms_Delaunay", "Tet2Hex"})
    EXPECT_TRUE(contains(lines, {std::string("[:   timer(") + stage + ") = 0.0000 s"})) << stage;
  EXPECT_TRUE(zentrav_BufferEmpty(3));
  EXPECT_FALSE(zentrav_BufferEmpty(4));

  unsigned n = 0;
  ASSERT_TRUE(zentrav_OutputBegin(4));
  ASSERT_TRUE(zentrav_OutputNodesBegin(4, &n));
  EXPECT_EQ(n, sphere.points.size());
  std::vector<R3> points(n);
  for (R3& p : points) ASSERT_TRUE(zentrav_OutputNodeGet(4, nullptr, &p.x));
  int total = 0;
  int counts[4] = {};
  ASSERT_TRUE(zentrav_OutputCellsBegin(4, &total, counts));
  ASSERT_GT(total, 0);
  double volume = 0.0;
  for (int c = 0; c < total; ++c) {
    int code = 0;
    unsigned nodes[8] = {};
    ASSERT_TRUE(zentrav_OutputCellGet(4, nullptr, &code, nodes));
    ASSERT_EQ(code, 5);
    const R3 &a = points[nodes[0]], &b = points[nodes[1]], &c3 = points[nodes[2]], &d = points[nodes[3]];
    const double v6 = fc_math::dot(fc_math::sub(b, a), fc_math::cross(fc_math::sub(c3, a), fc_math::sub(d, a)));
    EXPECT_GT(std::fabs(v6), 0.0);
    volume += std::fabs(v6) / 6.0;
  }
  zentrav_OutputEnd(4);
  const double enclosed = fc_geom::facetVolume6(*fixtures::icosphere(1.0, 2).facet) / 6.0;
  EXPECT_NEAR(volume, enclosed, 1e-9 * enclosed);

  toObjFile(sphere, "in.obj");
  const std::vector<std::string> fileLines = meshFile(tet);
  EXPECT_TRUE(result_);
  EXPECT_TRUE(contains(fileLines, {"[: Volume meshing was performed successfully"}));
  EXPECT_TRUE(fs::exists("out.vtk"));
  EXPECT_NE(fileText("out.vtk").find("CELL_TYPES " + std::to_string(total)), std::string::npos);
  fs::remove("out.vtk");
}

// The frame grid stage as built, for a stage that wraps it.
fc_mesh3::VolumeStep builtTripoles = nullptr;

// A volume stage that fails ends the run with 1010 / 1221 and the driver's
// lines, and so does memory running out (the cell pool full and unable to
// grow when the atoms go in, or a refused block that a stage passed over):
// the pool's line, no internal-error tag. One
// that raises an exception ends with 1000. Either way nothing is left in the
// volume buffer, forwarding is blocked again, and the next run meshes.
TEST_F(MeshingTest, AFailureInsideAVolumeStage) {
  struct Case {
    const char* what;
    fc_mesh3::VolumeStep stage;
    int id, idEx;
    const char* line;
  };
  const Case cases[] = {
      {"the stage fails",
       [](fc_mesh3::VolumeRun& run) {
         run.h = 1e-4;  // a grid too fine to lay out
         return builtTripoles(run);
       },
       1010, 1221, "[ALERT: Tripoles definition failed."},
      {"the stage throws", [](fc_mesh3::VolumeRun&) -> bool { throw 7; }, 1000, 0, "error fc_mesh3.12517354 code-blue"},
      {"a pool cannot grow",
       [](fc_mesh3::VolumeRun& run) {
         while (run.mesh->cells->freeCount > 0) run.mesh->cells->allocate();
         de_pool::testRefuseBlocks = 1;
         return builtTripoles(run);
       },
       1010, 1221, "error conttyped.100002 memory allocation failed"},
      {"a refused block is passed over",
       [](fc_mesh3::VolumeRun& run) {
         while (run.mesh->cells->freeCount > 0) run.mesh->cells->allocate();
         de_pool::testRefuseBlocks = 1;
         if (run.mesh->cells->allocate() != nullptr) throw 7;  // the null is taken as "not done"
         return builtTripoles(run);
       },
       1010, 1221, "error conttyped.100002 memory allocation failed"},
  };
  builtTripoles = fc_mesh3::volumeRunStages()[fc_mesh3::VS_VOLUME_TRIPOLES].work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fc_mesh3::volumeRunStages()[fc_mesh3::VS_VOLUME_TRIPOLES].work = c.stage;
    toBuffer(cube());
    const std::vector<std::string> lines = meshBuffer({str("method", "tet_orto"), dbl("h", 0.5, "0.5")});
    fc_mesh3::resetVolumeRunStages();
    de_pool::testRefuseBlocks = 0;
    EXPECT_FALSE(result_);
    EXPECT_EQ(errorId(), c.id);
    if (c.idEx != 0) {
      EXPECT_EQ(errorIdEx(), c.idEx);
      EXPECT_TRUE(contains(lines, {"[: Volume meshing failed"})) << ::testing::PrintToString(lines);
      EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("code-blue") != std::string::npos;
      })) << ::testing::PrintToString(lines);
    }
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(c.line) != std::string::npos;
    })) << ::testing::PrintToString(lines);
    EXPECT_TRUE(zentrav_BufferEmpty(4));
    EXPECT_TRUE(de::notifyForwardingBlocked);
    toBuffer(cube());
    meshBuffer({str("method", "tet_orto"), num("skip_nodes", 1)});
    EXPECT_TRUE(result_);
    EXPECT_FALSE(zentrav_BufferEmpty(4));
  }
}

TEST_F(MeshingTest, SkipNodesRunFromParametersToStatistics) {
  config().setInt(1, "message_level", 1, false);
  for (const Shape& shape : {shapeOf(fixtures::icosphere(1.0, 2)), cube()}) {
    SCOPED_TRACE(shape.points.size());
    toBuffer(shape);
    const std::vector<std::string> lines = meshBuffer(keepNodes);
    ASSERT_TRUE(result_);
    EXPECT_EQ(errorId(), 0);
    EXPECT_TRUE(contains(lines, {"[: Meshing sizing parameters:", "[:   predicted number of surface cells = 0",
                                 "[:   timer(markPeakNodes) = 0.0000 s", "[:   timer(subdivide) = 0.0000 s",
                                 "[: Surface meshing was performed successfully", "[:   meshing method = tri_orto",
                                 "[:   number of surface triangles = " + std::to_string(shape.triangles.size()),
                                 "[:   number of surface nodes     = " + std::to_string(shape.points.size())}));
    // The meshed surface stays in the buffer and is not meshed again.
    unsigned n = 0;
    ASSERT_TRUE(zentrav_OutputBegin(3));
    ASSERT_TRUE(zentrav_OutputNodesBegin(3, &n));
    EXPECT_EQ(n, shape.points.size());
    zentrav_OutputEnd(3);
    meshBuffer(keepNodes);
    EXPECT_EQ(errorIdEx(), 1202);

    toObjFile(shape, "in.obj");
    const std::vector<std::string> fileLines = meshFile(keepNodes);
    EXPECT_TRUE(result_);
    EXPECT_TRUE(contains(fileLines, {"[: Surface meshing was performed successfully"}));
    EXPECT_TRUE(fs::exists("out.vtk"));
    fs::remove("out.vtk");
  }
}

TEST_F(MeshingTest, OpenSurfaceWithASurfaceMethodWarnsAndGoesOn) {
  toBuffer(openSquare());
  const std::vector<std::string> lines = meshBuffer(keepNodes);
  EXPECT_TRUE(result_);
  EXPECT_TRUE(contains(lines, {"[: Surface is not closed. It contains 4 mismatched edges.",
                               "[: Surface meshing was performed successfully"}));
  // Three open edges around a missing corner.
  Shape one = cube();
  one.triangles.pop_back();
  one.triangles.pop_back();
  one.triangles.push_back({1, 3, 5});  // (1, 3, 7) and (1, 7, 5) replaced: edges 3-7 and 7-5 open, 3-5 new
  toBuffer(one);
  EXPECT_TRUE(contains(meshBuffer(keepNodes), {"[: Surface is not closed. It contains 3 mismatched edges."}));
}

TEST_F(MeshingTest, ABadFaceNeverReachesTheRequest) {
  // A third face on an edge, and a face along an edge in its neighbour's
  // direction: refused at input.
  zentrav_InputBegin(3);
  ASSERT_TRUE(zentrav_InputNodesBegin(3, 4));
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}}) {
    const double xyz[3] = {p.x, p.y, p.z};
    ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, xyz));
  }
  ASSERT_TRUE(zentrav_InputCellsBegin(3, 4));
  const unsigned a[3] = {0, 1, 2}, alongA[3] = {0, 1, 3}, b[3] = {1, 0, 3}, third[3] = {1, 0, 2};
  ASSERT_TRUE(zentrav_InputCellSet(3, nullptr, 3, a));
  EXPECT_FALSE(zentrav_InputCellSet(3, nullptr, 3, alongA));  // runs 0->1 as (0, 1, 2) does
  EXPECT_EQ(errorId(), 1015);
  EXPECT_EQ(errorIdEx(), 1210);
  ASSERT_TRUE(zentrav_InputCellSet(3, nullptr, 3, b));
  EXPECT_FALSE(zentrav_InputCellSet(3, nullptr, 3, third));  // a third face on the edge 0-1
  EXPECT_EQ(errorId(), 1015);
  EXPECT_EQ(errorIdEx(), 1210);
}

std::vector<std::pair<int, bool>> reports;
int progress(int, int value, bool force) {
  reports.emplace_back(value, force);
  return 0;
}

TEST_F(MeshingTest, InterruptKeyAtEachCheckAndProgressReports) {
  zentrav_SetCallerFunction_SetProgress(&progress);
  zentrav_SetCallerFunction_GetKey(&key);
  // A skip_nodes run polls after the quads, in the request, while the
  // self-intersection count fills its hash and after the count: the key
  // answering at any of them ends the run; once it answers after the last
  // one, the run ends with its final report.
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    keyCalls = 0;
    keyAt = k;
    reports.clear();
    toBuffer(cube());
    meshBuffer(keepNodes);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (std::pair<int, bool>{0, true}));
    if (result_) {
      EXPECT_GT(k, 3);
      EXPECT_EQ(reports.back(), (std::pair<int, bool>{-1, true}));
      EXPECT_EQ(fc_meshing_control::interrupted, 0);
      break;
    }
    EXPECT_EQ(errorId(), 1100);
    EXPECT_NE(reports.back().first, -1);  // no final report
    EXPECT_EQ(fc_meshing_control::interrupted, 1);
    ASSERT_LT(k, 100);
  }
  // The flag stays set until the next request clears it after its sizing.
  keyAt = 1;
  keyCalls = 0;
  toBuffer(cube());
  meshBuffer(keepNodes);
  EXPECT_EQ(fc_meshing_control::interrupted, 1);
  keyAt = 0;
  toBuffer(openSquare());
  meshBuffer({str("method", "tet_orto"), dbl("h", 0.5, "0.5")});  // refused before its sizing report
  EXPECT_EQ(fc_meshing_control::interrupted, 1);
  toBuffer(cube());
  meshBuffer(keepNodes);
  EXPECT_TRUE(result_);
  EXPECT_EQ(fc_meshing_control::interrupted, 0);

  // Through the command: status 3.
  keyCalls = 0;
  keyAt = 2;
  toObjFile(cube(), "in.obj");
  const std::vector<std::string> lines = meshFile(keepNodes);
  EXPECT_EQ(fileStatus(), 3);
  EXPECT_TRUE(contains(lines, {"[command execution failed:  command terminated"}));
  EXPECT_FALSE(fs::exists("out.vtk"));
}

TEST_F(MeshingTest, AnInterruptAnywhereInTheVolumeRunEndsItCleanly) {
  interruptAtEveryPoll(shapeOf(fixtures::icosphere(1.0, 1)), {str("method", "tet_orto"), num("skip_nodes", 1)});
}

// Both placements fill the volume: interior nodes sown along the frame
// field (hex_adaptive, the default) or on a body-centred lattice
// (cartesian), every cell a tetrahedron; an interrupt at any poll of a
// cartesian run ends it cleanly.
TEST_F(MeshingTest, TetOrtoFillsTheVolumeAndStopsCleanlyAnywhere) {
  config().setInt(1, "message_level", 1, false);
  for (const char* placement : {"cartesian", "hex_adaptive"}) {
    SCOPED_TRACE(placement);
    const std::vector<Param> tet = {str("method", "tet_orto"), dbl("h", 0.3, "0.3"),
                                    str("nodes_placement", placement)};
    toBuffer(shapeOf(fixtures::icosphere(1.0, 2)));
    const std::vector<std::string> lines = meshBuffer(tet);
    ASSERT_TRUE(result_) << ::testing::PrintToString(lines);
    EXPECT_EQ(errorId(), 0);
    EXPECT_TRUE(contains(lines, {"[: Volume meshing was performed successfully"})) << ::testing::PrintToString(lines);
    unsigned n = 0;
    ASSERT_TRUE(zentrav_OutputBegin(4));
    ASSERT_TRUE(zentrav_OutputNodesBegin(4, &n));
    std::vector<R3> points(n);
    for (R3& p : points) ASSERT_TRUE(zentrav_OutputNodeGet(4, nullptr, &p.x));
    int inner = 0;
    for (const R3& p : points)
      if (fc_math::length(p) < 0.7) ++inner;
    EXPECT_GT(inner, 20) << "nodes well inside the sphere";
    int total = 0;
    int counts[4] = {};
    ASSERT_TRUE(zentrav_OutputCellsBegin(4, &total, counts));
    for (int c = 0; c < total; ++c) {
      int code = 0;
      unsigned nodes[8] = {};
      ASSERT_TRUE(zentrav_OutputCellGet(4, nullptr, &code, nodes));
      ASSERT_EQ(code, 5);
    }
    zentrav_OutputEnd(4);
  }

  interruptAtEveryPoll(cube(), {str("method", "tet_orto"), dbl("h", 0.5, "0.5"), str("nodes_placement", "cartesian")});
}

// The tetrahedral mesh in the output buffer, judged: its smallest cell
// volume, its total volume, and the nodes on no boundary face (a face of one
// cell only).
struct VolumeSummary {
  int cells = 0;
  int nodes = 0;
  int interiorNodes = 0;
  double smallestCell = inf;
  double smallestDihedralDegrees = 180.0;  // of the tetrahedra
  double volume = 0.0;
  bool tetrahedraOnly = true;
};

VolumeSummary summarizeOutput() {
  VolumeSummary r;
  unsigned n = 0;
  if (!zentrav_OutputBegin(4) || !zentrav_OutputNodesBegin(4, &n)) return r;
  std::vector<R3> points(n);
  for (R3& p : points) zentrav_OutputNodeGet(4, nullptr, &p.x);
  int total = 0;
  int counts[4] = {};
  zentrav_OutputCellsBegin(4, &total, counts);
  std::vector<std::array<unsigned, 3>> faces;
  for (int c = 0; c < total; ++c) {
    int code = 0;
    unsigned v[8] = {};
    zentrav_OutputCellGet(4, nullptr, &code, v);
    if (code != 5) {
      r.tetrahedraOnly = false;
      continue;
    }
    const double six = fc_geom::tetraDeterminant(points[v[0]], points[v[1]], points[v[2]], points[v[3]]);
    r.smallestCell = std::min(r.smallestCell, six / 6.0);
    r.smallestDihedralDegrees =
        std::min(r.smallestDihedralDegrees, fc_geom_measure::tetMinDihedralAngle(points[v[0]], points[v[1]], points[v[2]],
                                                                                 points[v[3]]) * 180.0 / fc_math::pi);
    r.volume += six / 6.0;
    const unsigned sides[4][3] = {{v[1], v[2], v[3]}, {v[0], v[2], v[3]}, {v[0], v[1], v[3]}, {v[0], v[1], v[2]}};
    for (const auto& side : sides) {
      std::array<unsigned, 3> f{side[0], side[1], side[2]};
      std::sort(f.begin(), f.end());
      faces.push_back(f);
    }
  }
  zentrav_OutputEnd(4);
  r.cells = total;
  r.nodes = static_cast<int>(n);
  std::sort(faces.begin(), faces.end());
  std::vector<char> onBoundary(n, 0);
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t j = i + 1;
    while (j < faces.size() && faces[j] == faces[i]) ++j;
    if (j - i == 1)
      for (unsigned v : faces[i]) onBoundary[v] = 1;
    i = j;
  }
  for (char b : onBoundary) r.interiorNodes += b == 0 ? 1 : 0;
  return r;
}

// The volume a surface encloses.
double enclosedVolume(const fixtures::SurfaceMesh& m) { return fc_geom::facetVolume6(*m.facet) / 6.0; }

// A surface whose faces all look inward is turned over and meshed like the
// outward one; a cavity's inner surface, which looks into the cavity, leaves
// the total positive and the surface as it is.
TEST_F(MeshingTest, AnInsideOutSurfaceIsTurnedOverForTheVolume) {
  const std::string turned = "[: Surface correction: all faces were turned over to face outward.";
  const std::vector<Param> tet = {str("method", "tet_orto"), dbl("h", 0.3, "0.3")};
  VolumeSummary outward;
  for (const bool inward : {false, true}) {
    SCOPED_TRACE(inward ? "inward" : "outward");
    toBuffer(shapeOf(fixtures::icosphere(1.0, 2, inward)));
    const std::vector<std::string> lines = meshBuffer(tet);
    ASSERT_TRUE(result_) << ::testing::PrintToString(lines);
    EXPECT_EQ(contains(lines, {turned}), inward);
    const VolumeSummary r = summarizeOutput();
    EXPECT_GT(r.smallestCell, 0.0);
    EXPECT_GT(r.interiorNodes, 20);
    if (!inward) {
      outward = r;
      continue;
    }
    EXPECT_NEAR(r.volume, outward.volume, 1e-9 * outward.volume);
    EXPECT_NEAR(r.cells, outward.cells, 0.03 * outward.cells);
    EXPECT_NEAR(r.interiorNodes, outward.interiorNodes, 0.05 * outward.interiorNodes);
  }

  // The surface pipeline alone keeps the faces as given.
  toBuffer(shapeOf(fixtures::icosphere(1.0, 1, true)));
  EXPECT_FALSE(contains(meshBuffer({str("method", "tri_orto"), dbl("h", 0.5, "0.5")}), {turned}));

  // Sharp edges kept, so that the meshed surface encloses the input's volume.
  ASSERT_TRUE(config().applyPreset(true, 1, "meshing_tech", false));
  const fixtures::SurfaceMesh cavity = fixtures::cubeWithCavity();
  toBuffer(shapeOf(cavity));
  const std::vector<std::string> lines = meshBuffer({str("method", "tet_orto"), dbl("h", 0.4, "0.4")});
  EXPECT_FALSE(contains(lines, {turned}));
  ASSERT_TRUE(result_) << ::testing::PrintToString(lines);
  const VolumeSummary r = summarizeOutput();
  EXPECT_GT(r.smallestCell, 0.0);
  EXPECT_NEAR(r.volume, enclosedVolume(cavity), 1e-9 * enclosedVolume(cavity));
}

// Both placements on every fixture: tetrahedra only, all positive, interior
// nodes, and the volume of the meshed surface: the input's exactly where the
// flat sides and sharp edges are kept (meshing_tech), within a few percent on
// curved ones, whose meshed surface is inscribed at a size of h.
TEST_F(MeshingTest, TetOrtoMeshesEveryFixtureWithBothPlacements) {
  struct Fixture {
    const char* name;
    fixtures::SurfaceMesh (*make)();
    double h;
    const char* h_text;
    const char* preset;
    double volumeTolerance;  // relative, against the input surface
  };
  const Fixture rows[] = {
      {"sphere", [] { return fixtures::icosphere(1.0, 3); }, 0.25, "0.25", "", 0.05},
      {"torus", [] { return fixtures::torus(1.0, 0.35, 16, 48); }, 0.15, "0.15", "", 0.05},
      {"sharp box", [] { return fixtures::box(R3{1, 1, 1}, 2, 2, 2, false); }, 0.15, "0.15", "meshing_tech", 1e-6},
      {"thin plate", [] { return fixtures::box(R3{1, 1, 0.12}, 4, 4, 1, false); }, 0.05, "0.05", "", 0.02},
      {"genus-2 block", [] { return fixtures::genus2Block(1); }, 0.3, "0.3", "meshing_tech", 1e-6},
  };
  for (const Fixture& f : rows) {
    const fixtures::SurfaceMesh input = f.make();
    const double enclosed = enclosedVolume(input);
    for (const char* placement : {"cartesian", "hex_adaptive"}) {
      SCOPED_TRACE(std::string(f.name) + ", " + placement);
      config() = savedConfig;
      config().setString(1, "logfile", logPath, true);
      if (f.preset[0] != '\0') {
        ASSERT_TRUE(config().applyPreset(true, 1, f.preset, false));
      }
      toBuffer(shapeOf(input));
      const std::vector<std::string> lines =
          meshBuffer({str("method", "tet_orto"), dbl("h", f.h, f.h_text), str("nodes_placement", placement)});
      ASSERT_TRUE(result_) << ::testing::PrintToString(lines);
      const VolumeSummary r = summarizeOutput();
      EXPECT_TRUE(r.tetrahedraOnly);
      EXPECT_GT(r.smallestCell, 0.0);
      EXPECT_GT(r.interiorNodes, 0);
      EXPECT_NEAR(r.volume, enclosed, f.volumeTolerance * enclosed);
    }
  }
  config() = savedConfig;
  config().setString(1, "logfile", logPath, true);
}

// A square sheet 1 x 1 x t of twelve triangles.
Shape sheet(double t) {
  return Shape{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, t}, {1, 0, t}, {0, 1, t}, {1, 1, t}},
               {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3}, {0, 4, 6},
                {0, 6, 2}, {1, 3, 7}, {1, 7, 5}}};
}

// Sheets far thinner than h, where every cell is nearly flat: a volume run
// hands back no cell whose smallest dihedral angle is under 0.01 degree (the
// bound of the kernel's own flips); where it cannot do without one it
// refuses, saying how many. The sheet 1e-3 thick meshes under the default
// preset: its sliver removal no longer fills it with flatter cells.
TEST_F(MeshingTest, AThinSheetMeshesWithoutCellsFlatterThanTheKernelAcceptsOrIsRefused) {
  struct Row {
    double t;
    const char* preset;
    const char* method;
    bool meshes;  // else it may be refused
  };
  const Row rows[] = {
      {1e-3, "meshing_zol", "tet_orto", true},
      {1e-3, "meshing_tech", "tet_orto", false},
      {1e-3, "meshing_tech", "hex", false},
      {1e-5, "meshing_tech", "tet_orto", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.preset) + " " + row.method + " " + std::to_string(row.t));
    config() = savedConfig;
    config().setString(1, "logfile", logPath, true);
    ASSERT_TRUE(config().applyPreset(true, 1, row.preset, false));
    toBuffer(sheet(row.t));
    const std::vector<std::string> lines = meshBuffer({str("method", row.method), dbl("h", 0.05, "0.05")});
    if (result_) {
      EXPECT_GE(summarizeOutput().smallestDihedralDegrees, 0.01);
      continue;
    }
    EXPECT_FALSE(row.meshes) << ::testing::PrintToString(lines);
    EXPECT_EQ(errorId(), 1010);
    const auto refusal = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("[ALERT: !!! ") && line.ends_with(" flatter than 0.01 degree could not be removed. "
                                                                "Meshing terminated.");
    });
    EXPECT_NE(refusal, lines.end()) << ::testing::PrintToString(lines);
  }
  config() = savedConfig;
  config().setString(1, "logfile", logPath, true);
}

// A sheet far thinner than tetrahedra of the run's size can follow is
// refused before its surface is meshed: the volume bound lowers h to the
// size of one cell of its volume (1.7e-3 here, for 0.1 asked), and the
// surface run at that size (1.3 million faces, minutes) ended in the volume
// run's own refusal. The pipeline's first stage stands in for the surface
// run and counts its calls; it ends the run at once, as past the budget. A
// sheet 1e-3 thick reaches it.
int surfaceRuns = 0;
TEST_F(MeshingTest, ASheetTooThinForTheTetrahedraIsRefusedBeforeItsSurfaceIsMeshed) {
  struct Row {
    double t;
    const char* preset;
    const char* method;
    bool refused;
  };
  const Row rows[] = {
      {1e-9, "meshing_zol", "tet_orto", true}, {1e-9, "meshing_tech", "tet_orto", true},
      {1e-9, "meshing_zol", "hex", true},      {1e-9, "meshing_tech", "hex", true},
      {1e-3, "meshing_zol", "tet_orto", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.preset) + " " + row.method + " " + std::to_string(row.t));
    ASSERT_TRUE(config().applyPreset(true, 1, row.preset, false));
    fc_mesh::pipelineStages().markPeakNodes = [](fc_mesh::PipelineRun& run) {
      ++surfaceRuns;
      return !run.budget.passed(run.budget.limit + 1, 0);
    };
    surfaceRuns = 0;
    toBuffer(sheet(row.t));
    const std::vector<std::string> lines = meshBuffer({str("method", row.method), dbl("h", 0.1, "0.1")});
    EXPECT_FALSE(result_);
    EXPECT_EQ(surfaceRuns, row.refused ? 0 : 1);
    EXPECT_EQ(contains(lines, {"[ALERT: !!! The solid is thinner than tetrahedra of the linear size can follow at 4 "
                               "faces of the input. Meshing terminated.",
                               "[: Volume meshing failed"}),
              row.refused)
        << ::testing::PrintToString(lines);
    if (row.refused) {
      EXPECT_EQ(errorId(), 1010);
    }
  }
  config() = savedConfig;
  config().setString(1, "logfile", logPath, true);
}

// A model in small units meshes like the same model at scale 1 (counts
// within a few percent, positive cells filling the same volume scaled), or
// fails cleanly; it never gives a bad mesh.
TEST_F(MeshingTest, TetOrtoInSmallUnitsMeshesAsAtScaleOneOrFailsCleanly) {
  for (const char* placement : {"cartesian", "hex_adaptive"}) {
    VolumeSummary unit;
    for (const double scale : {1.0, 1e-3}) {
      SCOPED_TRACE(std::string(placement) + ", scale " + std::to_string(scale));
      Shape s = shapeOf(fixtures::icosphere(1.0, 2));
      for (R3& p : s.points) p = R3{p.x * scale, p.y * scale, p.z * scale};
      toBuffer(s);
      const double h = 0.3 * scale;
      const std::vector<std::string> lines =
          meshBuffer({str("method", "tet_orto"), dbl("h", h, std::to_string(h)), str("nodes_placement", placement)});
      if (scale == 1.0) {
        ASSERT_TRUE(result_) << ::testing::PrintToString(lines);
        unit = summarizeOutput();
        continue;
      }
      if (!result_) {
        EXPECT_TRUE(contains(lines, {"[: Volume meshing failed"})) << ::testing::PrintToString(lines);
        EXPECT_TRUE(zentrav_BufferEmpty(4));
        continue;
      }
      const VolumeSummary r = summarizeOutput();
      EXPECT_TRUE(r.tetrahedraOnly);
      EXPECT_GT(r.smallestCell, 0.0);
      EXPECT_NEAR(r.volume, unit.volume * 1e-9, 0.01 * unit.volume * 1e-9);
      EXPECT_NEAR(r.cells, unit.cells, 0.05 * unit.cells);
      EXPECT_NEAR(r.nodes, unit.nodes, 0.05 * unit.nodes);
      EXPECT_GT(r.interiorNodes, 0);
    }
  }
}

// A mesh in an output buffer: node points and cells (code, then node indices).
struct BufferMesh {
  std::vector<R3> points;
  std::vector<std::array<unsigned, 9>> cells;
};

BufferMesh readBuffer(int type) {
  BufferMesh m;
  unsigned n = 0;
  if (!zentrav_OutputBegin(type) || !zentrav_OutputNodesBegin(type, &n)) return m;
  m.points.resize(n);
  for (R3& p : m.points) zentrav_OutputNodeGet(type, nullptr, &p.x);
  int total = 0;
  int counts[4] = {};
  zentrav_OutputCellsBegin(type, &total, counts);
  m.cells.resize(static_cast<std::size_t>(total));
  for (auto& c : m.cells) {
    int code = 0;
    zentrav_OutputCellGet(type, nullptr, &code, c.data() + 1);
    c[0] = static_cast<unsigned>(code);
  }
  zentrav_OutputEnd(type);
  return m;
}

// The points at which the caller's size function was asked, as a box.
rect<R3> askedAt;
double askRatio(double x, double y, double z, double) {
  askedAt.addPoint(R3{x, y, z});
  return 1.0;
}

// The same part far from the origin, even 1e8 away where a coordinate keeps
// only about 1e-8 of it, or with a node of no face left at the origin: each
// method meshes it as at the origin, node for node (the part's corners are
// exact there), and the caller's size function is asked at points of the
// part where it lies. The point tolerance grows with the distance from the
// origin: taken there, it would merge the part's own nodes.
TEST_F(MeshingTest, APartFarFromTheOriginMeshesAsAtTheOrigin) {
  zentrav_SetCallerFunction_USF_GetRatio(&askRatio);
  const Shape atOrigin = cube();
  for (const char* method : {"tri_orto", "quad", "tet_orto", "hex"}) {
    const std::string name = method;
    const int buffer = name == "tet_orto" || name == "hex" ? 4 : 3;
    const std::vector<Param> params = {str("method", method), dbl("h", 0.2, "0.2")};
    toBuffer(atOrigin);
    meshBuffer(params);
    ASSERT_TRUE(result_) << method;
    const BufferMesh reference = readBuffer(buffer);
    for (const auto& [offset, strayNode] : {std::pair{R3{1e7, 1e7, 1e7}, false}, std::pair{R3{-1e8, 3e6, 0}, false},
                                            std::pair{R3{1e7, 1e7, 1e7}, true}}) {
      SCOPED_TRACE(std::string(method) + " at " + std::to_string(offset.x) + ", " + std::to_string(offset.y) +
                   (strayNode ? " with a stray node" : ""));
      Shape far = atOrigin;
      for (R3& p : far.points) p = fc_math::add(p, offset);
      if (strayNode) far.points.push_back(R3{});
      toBuffer(far);
      askedAt = rect<R3>();
      const std::vector<std::string> lines = meshBuffer(params);
      ASSERT_TRUE(result_) << ::testing::PrintToString(lines);
      const BufferMesh m = readBuffer(buffer);
      ASSERT_EQ(m.points.size(), reference.points.size());
      EXPECT_EQ(m.cells, reference.cells);
      for (std::size_t i = 0; i < m.points.size(); ++i)
        ASSERT_EQ(m.points[i], fc_math::add(reference.points[i], offset)) << "node " << i;
      // Within a part's size of it: the volume grid's cells reach beyond the part.
      const auto nearPart = [&](const R3& p) {
        const R3 d = fc_math::sub(p, offset);
        return d.x > -1 && d.x < 2 && d.y > -1 && d.y < 2 && d.z > -1 && d.z < 2;
      };
      ASSERT_TRUE(askedAt.isDefined());
      EXPECT_TRUE(nearPart(askedAt.lo) && nearPart(askedAt.hi));
    }
  }
}

// Thin-walled solids: a hollow box (its inner shell facing in) and a flat
// ring, their walls far thinner than the triangles. The remeshed surface
// must not pass through itself: a flip of an edge across the box's corner
// cut through the inner shell, a collapse along a ring's rim turned faces
// over onto the other side. Each run succeeds, and its surface, read back
// from the buffer, crosses itself nowhere (the count the volume methods
// refuse by); the ring also far from the origin and turned.
// Adds the box from lo to hi as a closed shell of 12 triangles, facing out
// or in.
void addBox(Shape& s, const R3& lo, const R3& hi, bool inward) {
  const unsigned base = static_cast<unsigned>(s.points.size());
  for (int k = 0; k < 8; ++k) s.points.push_back(R3{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
  const unsigned quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    std::array<unsigned, 3> t0{base + q[0], base + q[1], base + q[2]}, t1{base + q[0], base + q[2], base + q[3]};
    if (inward) std::swap(t0[1], t0[2]), std::swap(t1[1], t1[2]);
    s.triangles.push_back(t0);
    s.triangles.push_back(t1);
  }
}

Shape hollowBox(double wall) {
  Shape s;
  addBox(s, R3{0, 0, 0}, R3{1, 1, 1}, false);
  addBox(s, R3{wall, wall, wall}, R3{1 - wall, 1 - wall, 1 - wall}, true);
  return s;
}

// The ring between radii r0 and r1, thickness t, of n sides, turned by 37
// degrees about (1, 1, 1) / sqrt 3 and moved to at when asked.
Shape flatRing(double r0, double r1, double t, int n, bool placed) {
  Shape s;
  const double profile[4][2] = {{r0, 0}, {r1, 0}, {r1, t}, {r0, t}};
  const double a = 37.0 * 3.141592653589793 / 180.0, c = std::cos(a), d = std::sin(a), k = 1.0 / std::sqrt(3.0);
  for (int i = 0; i < n; ++i) {
    const double phi = 2 * 3.141592653589793 * i / n;
    for (const auto& q : profile) {
      R3 p{q[0] * std::cos(phi), q[0] * std::sin(phi), q[1]};
      if (placed) {
        // Rodrigues' rotation about the unit axis (k, k, k), then the move.
        const R3 axis{k, k, k};
        const R3 turned = fc_math::add(fc_math::add(fc_math::scale(c, p), fc_math::scale(d, fc_math::cross(axis, p))),
                                       fc_math::scale((1 - c) * fc_math::dot(axis, p), axis));
        p = fc_math::add(turned, R3{1000, -2000, 500});
      }
      s.points.push_back(p);
    }
  }
  for (unsigned i = 0; i < unsigned(n); ++i) {
    const unsigned j = (i + 1) % unsigned(n);
    for (unsigned e = 0; e < 4; ++e) {
      const unsigned a0 = 4 * i + e, a1 = 4 * i + (e + 1) % 4, b0 = 4 * j + e, b1 = 4 * j + (e + 1) % 4;
      s.triangles.push_back({a0, b0, b1});
      s.triangles.push_back({a0, b1, a1});
    }
  }
  return s;
}

// A thin-walled solid meshes into a surface that does not cross itself, or
// is refused in the volume methods' words; no success crosses itself,
// counted apart and at the nodes, in the caller's coordinates. The placed
// ring's rim folds flat in the run's frame, and the move back to 1000,
// -2000, 500 rounds the fold into crossings.
TEST_F(MeshingTest, ThinWalledSolidsMeshWithoutCrossingThemselves) {
  struct Row {
    const char* what;
    Shape (*make)();
    const char* method;
    const char* preset;
    double h;
    bool refused;
  };
  const Row rows[] = {
      {"hollow box, wall 0.02", [] { return hollowBox(0.02); }, "tri_orto", "meshing_zol", 0.1, false},
      {"hollow box, wall 0.001", [] { return hollowBox(0.001); }, "quad", "meshing_zol", 0.1, false},
      {"ring 0.01 thick, 8 sides", [] { return flatRing(0.45, 0.5, 0.01, 8, false); }, "tri_orto", "meshing_tech", 0.05,
       false},
      {"ring 0.01 thick, 8 sides, placed", [] { return flatRing(0.45, 0.5, 0.01, 8, true); }, "quad", "meshing_tech",
       0.05, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.what) + " " + r.method);
    ASSERT_TRUE(config().applyPreset(true, 1, r.preset, false));
    toBuffer(r.make());
    const std::vector<std::string> lines = meshBuffer({str("method", r.method), dbl("h", r.h, std::to_string(r.h))});
    if (r.refused) {
      EXPECT_FALSE(result_) << ::testing::PrintToString(lines);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("[: ATTENTION!!! Surface contains ", 0) == 0 && l.find("self-intersection") != std::string::npos;
      })) << ::testing::PrintToString(lines);
      continue;
    }
    EXPECT_TRUE(result_) << ::testing::PrintToString(lines);
    const BufferMesh m = readBuffer(3);
    ASSERT_FALSE(m.cells.empty());
    std::vector<std::array<int, 3>> triangles;
    for (const auto& c : m.cells) {
      triangles.push_back({int(c[1]), int(c[2]), int(c[3])});
      if (c[0] == 4) triangles.push_back({int(c[1]), int(c[3]), int(c[4])});
    }
    fixtures::SurfaceMesh result = fixtures::surfaceFrom(m.points, triangles);
    EXPECT_EQ(fc_mesh3::countSurfaceSelfIntersections(result.facet.get(), r.h), 0u);
    EXPECT_EQ(fc_mesh_measure::countCrossingsAtNodes(*result.facet), 0u);
  }
}

// A unit sheet 1e-5 thick, turned by 37 degrees about (1, 2, 3) and moved to
// (1000, -2000, 500), where floats lie 6e-5 apart: the doubles keep its two
// sides apart, the nearest floats put them onto and through each other.
Shape farSheet() {
  Shape s;
  addBox(s, R3{0, 0, 0}, R3{1, 1, 1e-5}, false);
  const double a = 37.0 * 3.141592653589793 / 180.0, c = std::cos(a), d = std::sin(a);
  const R3 axis = fc_math::scale(1.0 / std::sqrt(14.0), R3{1, 2, 3});
  for (R3& p : s.points) {
    const R3 turned = fc_math::add(fc_math::add(fc_math::scale(c, p), fc_math::scale(d, fc_math::cross(axis, p))),
                                   fc_math::scale((1 - c) * fc_math::dot(axis, p), axis));
    p = fc_math::add(turned, R3{1000, -2000, 500});
  }
  return s;
}

// A file of 32-bit coordinates (an STL file; .obj and .vtk with
// io_mesh_write_dbl=4) holds the surface as its floats: where they cross
// themselves and the doubles do not, the command is refused, says why and
// writes nothing. Files of doubles take the same surfaces.
TEST_F(MeshingTest, AFileOfFloatsHoldsTheSurfaceOnlyWhereItsFloatsDoNotCrossIt) {
  toObjFile(farSheet(), "sheet.obj");
  struct Row {
    const char* command;
    const char* out;
    int precision;  // io_mesh_write_dbl
    bool refused;
  };
  const Row rows[] = {
      {"meshing_file in=sheet.obj method=tri_orto h=0.5", "m.stl", 8, true},
      {"meshing_file in=sheet.obj method=quad h=0.5 out_file_mode=ascii", "m.stl", 8, true},
      {"meshing_file in=sheet.obj method=quad h=0.5", "m.obj", 4, true},
      {"meshing_file in=sheet.obj method=tri_orto h=0.5", "m.vtk", 4, true},
      {"meshing_file in=sheet.obj method=quad h=0.5", "m.mesh", 4, true},
      {"meshing_file in=sheet.obj method=tri_orto h=0.5", "m.obj", 8, false},
      {"meshing_file in=sheet.obj method=quad h=0.5", "m.vtk", 8, false},
      {"subdivide_file in=sheet.obj level=1", "s.stl", 8, true},
      {"subdivide_file in=sheet.obj level=1 trace=1", "s.obj", 4, true},
      {"subdivide_file in=sheet.obj level=1", "s.obj", 8, false},
  };
  const std::string floats = "[: ATTENTION!!! The 32-bit coordinates of the output file make the surface cross itself (";
  for (const Row& r : rows) {
    const std::string line = std::string(r.command) + " out=" + r.out;
    SCOPED_TRACE(line + " with io_mesh_write_dbl=" + std::to_string(r.precision));
    fs::remove(r.out);
    config().setInt(1, "io_mesh_write_dbl", r.precision, false);
    const Result result = run(line);
    config().resetToDefault("io_mesh_write_dbl");
    EXPECT_EQ(result.status, r.refused ? 4 : 1) << result.echo;
    EXPECT_EQ(fs::exists(r.out), !r.refused);
    const std::size_t said = result.echo.find(floats);
    EXPECT_EQ(said != std::string::npos, r.refused) << result.echo;
    if (said == std::string::npos) continue;
    const std::string reason = result.echo.substr(said, result.echo.find('\n', said) - said);
    EXPECT_NE(reason.find(" self-intersections); a .vtk or .obj file keeps it, with io_mesh_write_dbl=8 (the default)."),
              std::string::npos)
        << reason;
    // A meshing run is refused as the other crossings are, before its statistics.
    const bool meshing = line.rfind("meshing_file", 0) == 0;
    EXPECT_EQ(result.echo.find("[: Meshing is stopped.", said) != std::string::npos, meshing);
    EXPECT_EQ(result.echo.find("Surface meshing was performed successfully"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists("s_t.obj"));
}

TEST_F(MeshingTest, AnInterruptWhileCountingSelfIntersectionsEndsTheRun) {
  zentrav_SetCallerFunction_GetKey(&key);
  // The checks: after the quads, after the surface run, then the count's
  // first one while its hash is filled.
  keyCalls = 0;
  keyAt = 3;
  toBuffer(pokedTetrahedra());
  const std::vector<std::string> lines = meshBuffer({str("method", "tet_orto"), num("skip_nodes", 1)});
  EXPECT_FALSE(result_);
  EXPECT_EQ(errorId(), 1100);
  EXPECT_GE(keyCalls, 3);
  EXPECT_FALSE(contains(lines, {"[: Meshing is stopped."}));
  keyAt = 0;
}

TEST_F(MeshingTest, FailedRunMakesNoFinalReport) {
  zentrav_SetCallerFunction_SetProgress(&progress);
  reports.clear();
  toBuffer(cube());
  // A run that passes the element budget at its first stage.
  fc_mesh::pipelineStages().markPeakNodes = [](fc_mesh::PipelineRun& run) {
    return !run.budget.passed(run.budget.limit + 1, 0);
  };
  meshBuffer({str("method", "quad"), dbl("h", 0.5, "0.5"), num("use_subdivide", 1)});
  EXPECT_FALSE(result_);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), (std::pair<int, bool>{0, true}));
  for (const auto& r : reports) EXPECT_NE(r.first, -1);
}

TEST_F(MeshingTest, TraceFilesByLevelAndAnUnwritablePath) {
  toObjFile(cube(), "in.obj");
  struct Case {
    int trace;
    std::vector<Param> params;
    std::vector<std::string> files;
  };
  const std::vector<Param> stages = {str("method", "tri_orto"), dbl("h", 0.5, "0.5")};
  const Case cases[] = {
      {0, keepNodes, {}},
      {1, keepNodes, {"out-tri-trace_00(initial).vtk", "out-tri-trace_00(initial)_m.vtk"}},
      {12, keepNodes, {"out-tri-trace_00(initial).vtk", "out-tri-trace_00(initial)_m.vtk"}},
      {1, stages,
       {"out-tri-trace_00(initial).vtk", "out-tri-trace_00(initial)_m.vtk",
        "out-tri-trace_01.1(mark_border_edges)_m.vtk", "out-tri-trace_01.2(mark_peak_nodes)_m.vtk",
        "out-tri-trace_01.3(after_shredding).vtk", "out-tri-trace_01.3(after_shredding)_m.vtk",
        "out-tri-trace_02.1(req_edges_raw).vtk", "out-tri-trace_02.1(req_edges_raw)_m.vtk",
        "out-tri-trace_03(req_edges_refined).vtk", "out-tri-trace_03(req_edges_refined)_m.vtk",
        "out-tri-trace_04(node_tripoles).vtk", "out-tri-trace_04(node_tripoles)_t.vtk",
        "out-tri-trace_05.00(atoms_sow_initial_set).vtk", "out-tri-trace_05.00(atoms_sow_initial_set)_a.vtk",
        "out-tri-trace_05.01(atoms_sowed).vtk", "out-tri-trace_05.01(atoms_sowed)_a.vtk",
        "out-tri-trace_06.1(atoms_inserted).vtk", "out-tri-trace_06.1(atoms_inserted)_m.vtk",
        "out-tri-trace_06.2(atoms_triangulated).vtk", "out-tri-trace_06.2(atoms_triangulated)_m.vtk",
        "out-tri-trace_06.2(atoms_triangulated)_t.vtk"}},
      {10, stages, {}},  // a volume level alone traces nothing of the surface
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    std::vector<Param> params = c.params;
    params.push_back(num("trace", c.trace));
    meshFile(params);
    std::vector<std::string> traces;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find("-tri-trace_") != std::string::npos) {
        traces.push_back(name);
        fs::remove(entry.path());
      }
    }
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(traces, c.files);
    fs::remove("out.vtk");
  }

  // zentrav_Meshing names its traces after the system's dump path; a
  // folder that does not exist stops nothing.
  toBuffer(cube());
  std::vector<Param> params = keepNodes;
  params.push_back(num("trace", 1));
  meshBuffer(params);
  EXPECT_TRUE(result_);
  fs::create_directories(folder + "/dump");
  toBuffer(cube());
  meshBuffer(params);
  EXPECT_TRUE(result_);
  EXPECT_TRUE(fs::exists(folder + "/dump/meshing_dump.mesh_out-tri-trace_00(initial)_m.vtk"));
}

double ratioAnswer = 0;
double ratio(double, double, double, double) { return ratioAnswer; }

TEST_F(MeshingTest, CallersSizeRatioOnlyWhenFiniteAndPositive) {
  zentrav_SetCallerFunction_USF_GetRatio(&ratio);
  const double nan = std::nan("");
  for (const auto& [answer, expected] : {std::pair{2.0, 2.0}, std::pair{nan, 1.0}, std::pair{inf, 1.0},
                                         std::pair{-inf, 1.0}, std::pair{0.0, 1.0}, std::pair{1.0, 1.0}}) {
    ratioAnswer = answer;
    EXPECT_EQ(fc_lsize::userSizeRatio(R3{0, 0, 0}, 0.5), expected) << answer;
  }
}

}  // namespace

// Subdivision end to end through the library's exports: use_subdivide 1 with
// tri_orto and quad on every generated fixture and an open cylinder (meshed
// at twice the size, subdivided back to it; closed or bordered as the input,
// manifold, oriented, the Euler characteristic kept, edges at the requested size, quads in both results, required edges
// kept on the cube's edges; the checker's figures printed), the trace files
// of the subdivision stage, interrupts inside it and inside the last quading
// loop; and the command subdivide_file on triangle and mixed meshes, with its
// "_t" copy and the refusal of a level past num_faces_max_sys.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "interface/caller_functions.h"
#include "interface/surface_buffer.h"
#include "services/out_log.h"
#include "support/command_fixture.h"
#include "support/mesh_report.h"
#include "support/return_ids.h"
#include "support/shape_fixtures.h"
#include "zentrav.h"

namespace {

namespace fs = std::filesystem;

class SubdivisionTest : public SurfaceBufferFixture {
 protected:
  // zentrav_Meshing of the surface with use_subdivide 1; the lines printed.
  std::vector<std::string> mesh(const Facet<R3>& input, const char* method, double h) {
    surface_buffer::fill(input);
    zentrav_ParsetSetClear();
    zentrav_ParsetSet_str("method", method);
    zentrav_ParsetSet_dbl("h", h);
    zentrav_ParsetSet_int("use_subdivide", 1);
    return runMeshing();
  }
};

// A point of the unit cube's edges: two of its coordinates at 0 or 1.
bool onCubeEdge(const R3& p) {
  int atFace = 0;
  for (const double c : {p.x, p.y, p.z}) atFace += (std::fabs(c) < 1e-9 || std::fabs(c - 1.0) < 1e-9) ? 1 : 0;
  return atFace >= 2;
}

// An .obj file of the surface: every quad as one 4-node face, the rest as
// triangles.
void writeObj(const fixtures::SurfaceMesh& m, const std::string& name) {
  std::ofstream out(name);
  std::map<const Node<R3>*, int> index;
  for (const Node<R3>* n : m.nodes) {
    index[n] = static_cast<int>(index.size()) + 1;
    out << "v " << n->point.x << " " << n->point.y << " " << n->point.z << "\n";
  }
  for (const Face<R3>* f : m.faces) {
    const Face<R3>* partner = f->quadPartner();
    if (partner != nullptr && partner->id < f->id) continue;
    if (partner == nullptr) {
      out << "f " << index[f->cornerNode(0)] << " " << index[f->cornerNode(1)] << " " << index[f->cornerNode(2)]
          << "\n";
      continue;
    }
    const int q = f->quadEdge;
    const Node<R3>* corners[4] = {f->cornerNode((q + 1) % 3), f->cornerNode((q + 2) % 3), f->cornerNode(q),
                                  partner->cornerNode((f->neighbours[q].edge + 2) % 3)};
    out << "f";
    for (const Node<R3>* c : corners) out << " " << index[c];
    out << "\n";
  }
}

// The faces of an .obj file by their node counts, and its triangles (a quad
// as two) as a surface for the checker.
struct ObjSurface {
  int triangles = 0;
  int quads = 0;
  fixtures::SurfaceMesh surface;
};
ObjSurface readObj(const std::string& name) {
  ObjSurface s;
  std::vector<R3> points;
  std::vector<std::array<int, 3>> triangles;
  std::ifstream in(name);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      R3 p;
      words >> p.x >> p.y >> p.z;
      points.push_back(p);
    } else if (kind == "f") {
      std::vector<int> corners;
      for (std::string w; words >> w;) corners.push_back(std::stoi(w.substr(0, w.find('/'))) - 1);
      if (corners.size() == 3) {
        ++s.triangles;
        triangles.push_back({corners[0], corners[1], corners[2]});
      } else if (corners.size() == 4) {
        ++s.quads;
        triangles.push_back({corners[0], corners[1], corners[2]});
        triangles.push_back({corners[0], corners[2], corners[3]});
      }
    }
  }
  s.surface = fixtures::surfaceFrom(points, triangles);
  return s;
}


TEST_F(SubdivisionTest, UseSubdivideMeshesEveryFixtureAtTheRequestedSize) {
  struct Row {
    const char* name;
    fixtures::SurfaceMesh (*make)();
    double h;
    bool tech;  // under meshing_tech, whose ridge angle makes the cube's edges feature lines
    bool unitCube = false;
    bool thinPlate = false;
  };
  const Row rows[] = {
      {"sphere", [] { return fixtures::icosphere(1.0, 3); }, 0.1, false},
      {"torus", [] { return fixtures::torus(1.0, 0.3, 24, 64); }, 0.06, false},
      {"cube", [] { return fixtures::cubeSurface(); }, 0.1, true, true},
      {"thin plate", [] { return fixtures::box(R3{1, 1, 0.02}, 10, 10, 1, false); }, 0.05, true, false, true},
      {"genus-2 block", [] { return fixtures::genus2Block(1); }, 0.15, false},
      {"open cylinder", [] { return fixtures::cylinder(1.0, 2.0, 24, 8); }, 0.15, false},
  };
  for (const Row& r : rows) {
    for (const char* method : {"tri_orto", "quad"}) {
      SCOPED_TRACE(std::string(r.name) + " " + method);
      zentrav_Command("do", r.tech ? "set preset meshing_tech" : "set preset meshing_zol", 0);
      const fixtures::SurfaceMesh input = r.make();
      const mesh_report::MeshReport in = mesh_report::report(*input.facet, r.h);
      const std::vector<std::string> lines = mesh(*input.facet, method, r.h);
      ASSERT_TRUE(done_) << errorId() << ::testing::PrintToString(lines);
      const Facet<R3>* result = surface_buffer::held();
      ASSERT_NE(result, nullptr);
      const mesh_report::MeshReport out = mesh_report::report(*result, r.h);
      std::cout << "[ use_subdivide ] " << r.name << " " << method << " h " << r.h << ": "
                << mesh_report::summary(out) << "\n";
      surface_buffer::expectSameTopology(in, out);
      // The open cylinder's border stays on its two rims.
      if (!in.closed()) surface_buffer::expectBorderOnCylinderRims(*result, 24);
      // Back at h after meshing at 2h.
      EXPECT_GT(out.edgeMean, 0.6);
      EXPECT_LT(out.edgeMean, 1.4);
      // A level turns triangles into quads, with tri_orto as well.
      EXPECT_GT(out.quadAreaShare, 0.5);
      EXPECT_LT(out.quadMaxAngle, 180.0);
      // No quad folds past the limit of the joins that made it: the
      // subdivision's ridge_angle_for_quad, which the smoothing keeps too,
      // and the last quading's 89.9 degrees under meshing_zol.
      EXPECT_LE(out.quadMaxFold, std::string(method) == "quad" && !r.tech ? 89.9 : config().ridgeAngleForQuad);
      // The plate's subdivided triangles have corners above 10 degrees and
      // no smoothing move squeezes one below that (its faces that cross the
      // plate at the coarse size look inverted to the smoothing, which
      // would flatten them).
      if (r.thinPlate) {
        EXPECT_GE(out.minAngle, 10.0);
      }
      for (const std::string& line : lines) EXPECT_EQ(line.find("without settling"), std::string::npos) << line;
      if (r.unitCube) {
        // The cube's edges stay required lines, their nodes on the edges.
        int required = 0;
        for (DE* child : *result->nodes->children()) {
          const Node<R3>* n = static_cast<const Node<R3>*>(child);
          if (!n->hasMark(MARK_REQUIRED)) continue;
          ++required;
          EXPECT_TRUE(onCubeEdge(n->point)) << n->point.x << " " << n->point.y << " " << n->point.z;
        }
        EXPECT_GE(required, 12 * 8);
      }
    }
  }
  zentrav_Command("do", "set preset meshing_zol", 0);
}

TEST_F(SubdivisionTest, TraceFilesOfTheSubdivisionStage) {
  writeObj(fixtures::genus2Block(1), "in.obj");
  const Result done = run("meshing_file in=in.obj out=out.vtk method=quad h=0.15 use_subdivide=1 trace=1");
  ASSERT_EQ(done.status, 1) << done.echo;
  std::vector<std::string> traces;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const auto at = name.find("-tri-trace_1");
    if (at != std::string::npos) traces.push_back(name.substr(at + 11));
  }
  std::sort(traces.begin(), traces.end());
  ASSERT_GE(traces.size(), 6u);
  const std::vector<std::string> first(traces.begin(), traces.begin() + 4);
  EXPECT_EQ(first, (std::vector<std::string>{"10(subdivide)_m.vtk", "10(subdivide)_q.vtk", "11(smooth)_m.vtk",
                                              "11(smooth)_q.vtk"}));
  // The passes of the last quading loop that changed something, from 0 on,
  // each with its join pair and, smoothed after it, its smooth pair.
  std::vector<std::string> passes(traces.begin() + 4, traces.end());
  std::vector<std::string> wanted;
  for (std::size_t n = 0; wanted.size() < passes.size(); ++n)
    for (const char* label : {"(last_quading,join)", "(last_quading,smooth)"})
      for (const char* suffix : {"_m.vtk", "_q.vtk"}) wanted.push_back("12." + std::to_string(n) + label + suffix);
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(passes, wanted);
}

// A tri_orto result of use_subdivide holds quads, and every way out says
// so: zentrav_Meshing hands them out as type-4 cells, the request counts
// them, and meshing_file writes them as quads (VTK type 9; not each as its
// two triangles).
TEST_F(SubdivisionTest, ATriOrtoResultWithQuadsLeavesAsQuadsEverywhere) {
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  mesh(*sphere.facet, "tri_orto", 0.2);
  ASSERT_TRUE(done_);
  const mesh_report::MeshReport out = mesh_report::report(*surface_buffer::held(), 0.2);
  ASSERT_GT(out.quads, 0u);
  int total = 0, counts[2] = {0, 0};
  ASSERT_TRUE(zentrav_OutputBegin(3));
  ASSERT_TRUE(zentrav_OutputCellsBegin(3, &total, counts));
  zentrav_OutputEnd(3);
  EXPECT_EQ(static_cast<std::uint64_t>(counts[0]), out.triangles);
  EXPECT_EQ(static_cast<std::uint64_t>(counts[1]), out.quads);

  writeObj(sphere, "in.obj");
  const Result r = run("meshing_file in=in.obj out=out.vtk method=tri_orto h=0.2 use_subdivide=1");
  ASSERT_EQ(r.status, 1);
  const auto reported = [&r](const std::string& label) {
    const auto at = r.echo.find(label);
    return at == std::string::npos ? std::size_t(0) : std::stoul(r.echo.substr(at + label.size()));
  };
  std::ifstream in("out.vtk");
  const std::string vtk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto types = vtk.find("CELL_TYPES");
  ASSERT_NE(types, std::string::npos);
  std::istringstream list(vtk.substr(types));
  std::string word;
  std::size_t cells = 0;
  list >> word >> cells;
  std::size_t triangles = 0, quads = 0;
  for (int type = 0; list >> type;) (type == 9 ? quads : triangles) += 1;
  EXPECT_EQ(triangles + quads, cells);
  EXPECT_GT(quads, 0u);
  EXPECT_EQ(quads, reported("number of surface quads     = "));
  EXPECT_EQ(triangles, reported("number of surface triangles = "));
}

bool inSubdivision = false;
int keyCalls = 0, keyAt = 0;
int subdivisionProgress(int stageCode, int, bool) {
  if (stageCode == 8) inSubdivision = true;
  return 0;
}
int subdivisionKey() { return inSubdivision && ++keyCalls == keyAt ? 1 : 0; }

TEST_F(SubdivisionTest, AnInterruptInTheSubdivisionStageEndsTheRunAndTheNextOneMeshes) {
  zentrav_SetCallerFunction_SetProgress(&subdivisionProgress);
  zentrav_SetCallerFunction_GetKey(&subdivisionKey);
  struct Row {
    const char* what;
    int smoothing;
    int key;
  };
  const Row rows[] = {
      {"after the subdivision", 1, 1},
      {"inside the smoothing", 1, 20},
      {"in the last quading loop (no smoothing)", 0, 2},
  };
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    config().setInt(1, "smooth_in_meshing", r.smoothing, false);
    inSubdivision = false;
    keyCalls = 0;
    keyAt = r.key;
    mesh(*sphere.facet, "quad", 0.2);
    EXPECT_FALSE(done_);
    EXPECT_EQ(errorId(), 1100);
    EXPECT_EQ(keyCalls, r.key);
    keyAt = 0;
    mesh(*sphere.facet, "quad", 0.2);
    EXPECT_TRUE(done_);
  }
  config().setInt(1, "smooth_in_meshing", 1, false);
  // Through the command: status 3, no output file.
  writeObj(sphere, "in.obj");
  inSubdivision = false;
  keyCalls = 0;
  keyAt = 1;
  EXPECT_EQ(run("meshing_file in=in.obj out=out.vtk method=quad h=0.2 use_subdivide=1").status, 3);
  EXPECT_FALSE(fs::exists("out.vtk"));
  keyAt = 0;
  zentrav_SetCallerFunction_GetKey(nullptr);
  zentrav_SetCallerFunction_SetProgress(nullptr);
}

// ---- subdivide_file

TEST_F(SubdivisionTest, SubdivideFileRefinesTriangleAndMixedSurfaces) {
  // Every triangle into three quads, every quad into four, the count as
  // predicted; the angle setting off, so that every triangle gets its centre.
  ASSERT_EQ(run("angle_min_in_tri_for_point_insertion=0").status, 1);
  struct Row {
    const char* what;
    int quadPairs;  // joined before writing
    int level;
  };
  const Row rows[] = {{"triangles", 0, 1}, {"triangles, two levels", 0, 2}, {"mixed", 5, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fixtures::SurfaceMesh box = fixtures::box(R3{1, 2, 3}, 2, 2, 3, false);
    fixtures::joinAcrossLongestEdges(box, r.quadPairs);
    const int faces = static_cast<int>(box.faces.size());
    writeObj(box, "in.obj");
    const mesh_report::MeshReport in = mesh_report::report(*box.facet, 1.0);
    const Result done = run("subdivide_file in=in.obj out=out.obj level=" + std::to_string(r.level));
    ASSERT_EQ(done.status, 1) << done.echo;
    EXPECT_NE(done.echo.find("[: SubDividing was performed successfully"), std::string::npos);
    const ObjSurface out = readObj("out.obj");
    const int predicted = ((faces - 2 * r.quadPairs) * 6 + 2 * r.quadPairs * 4) << (2 * (r.level - 1));
    EXPECT_EQ(out.triangles, 0);
    EXPECT_EQ(2 * out.quads, predicted);
    const mesh_report::MeshReport report = mesh_report::report(*out.surface.facet, 1.0);
    EXPECT_TRUE(report.closed() && report.manifold() && report.oriented());
    EXPECT_EQ(report.euler, in.euler);
    EXPECT_NEAR(report.signedVolume, in.signedVolume, 1e-9);  // flat: the box's own volume
    EXPECT_FALSE(fs::exists("out_t.obj"));
  }
  // trace=1 leaves a copy beside the result.
  ASSERT_EQ(run("subdivide_file in=in.obj out=out.obj trace=1").status, 1);
  EXPECT_TRUE(fs::exists("out_t.obj"));
}

TEST_F(SubdivisionTest, SubdivideFileRefusesALevelPastTheFaceLimit) {
  // The cube's 12 triangles make 72 faces, then 288, 1152, 4608.
  writeObj(fixtures::cubeSurface(), "in.obj");
  ASSERT_EQ(run("num_faces_max_sys=1152").status, 1);
  const Result refused = run("subdivide_file in=in.obj out=out.obj level=4");
  EXPECT_EQ(refused.status, 4);
  EXPECT_NE(refused.echo.find("[: Subdivision level 4 would make 4608 faces, more than num_faces_max_sys (1152).\n"),
            std::string::npos)
      << refused.echo;
  EXPECT_FALSE(fs::exists("out.obj"));
  EXPECT_EQ(run("subdivide_file in=in.obj out=out.obj level=3").status, 1);
  EXPECT_EQ(readObj("out.obj").quads, 1152 / 2);
}

}  // namespace

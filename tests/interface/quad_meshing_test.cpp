// quad end to end through the library's exports: every generated fixture
// (and an open cylinder) goes into the surface buffer, zentrav_Meshing turns
// it into a quad-dominant mesh, and the result checker judges what the
// buffer holds (closed or bordered as the input, manifold, oriented, facing
// as before, Euler characteristic kept, every quad valid, type-4 cells in the
// buffer output matching the statistics); the quality figures are printed,
// not judged. Then one run through meshing_file into a .vtk of quad cells,
// quads on the input's own nodes, and interrupts inside the quad stage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "interface/caller_functions.h"
#include "interface/surface_buffer.h"
#include "io/io_de.h"
#include "services/out_log.h"
#include "support/command_fixture.h"
#include "support/mesh_report.h"
#include "support/return_ids.h"
#include "support/scoped_config.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/surface_correction.h"
#include "zentrav.h"

namespace {

namespace fs = std::filesystem;

class QuadTest : public SurfaceBufferFixture {
 protected:
  // zentrav_Meshing with quad on the surface, h when above 0, skip_nodes when
  // given; the lines printed.
  std::vector<std::string> mesh(const Facet<R3>& input, double h, int skipNodes = 0) {
    surface_buffer::fill(input);
    zentrav_ParsetSetClear();
    zentrav_ParsetSet_str("method", "quad");
    if (h > 0.0) zentrav_ParsetSet_dbl("h", h);
    if (skipNodes != 0) zentrav_ParsetSet_int("skip_nodes", skipNodes);
    return runMeshing();
  }
};

// Every quad valid: convex, its corners below 180 degrees and its two
// triangles turning by no more than ridge_angle_for_quad, the limit of the
// joins, which the smoothing keeps too (also where the surface bends without
// a feature line, as the genus-2 block's edges under meshing_zol). No loop
// stops unsettled. The open cylinder keeps its border on its two rims.
TEST_F(QuadTest, EveryFixtureMeshesToValidQuadsOfItsTopology) {
  const FixtureRow rows[] = {
      {"sphere", [] { return fixtures::icosphere(1.0, 3); }, 0.1, ""},
      {"torus", [] { return fixtures::torus(1.0, 0.3, 24, 64); }, 0.05, ""},
      {"cube (meshing_tech)", [] { return fixtures::cubeSurface(); }, 0.2, "meshing_tech"},
      {"thin plate (meshing_tech)", [] { return fixtures::box(R3{1, 1, 0.02}, 10, 10, 1, false); }, 0.1,
       "meshing_tech"},
      {"genus-2 block", [] { return fixtures::genus2Block(1); }, 0.25, ""},
      {"open cylinder", [] { return fixtures::cylinder(1.0, 2.0, 24, 8); }, 0.25, ""},
  };
  for (const FixtureRow& f : rows) {
    SCOPED_TRACE(f.name);
    startFromPreset(f.preset);
    const fixtures::SurfaceMesh input = f.make();
    const mesh_report::MeshReport in = mesh_report::report(*input.facet, f.h);
    const std::vector<std::string> lines = mesh(*input.facet, f.h);
    ASSERT_TRUE(done_) << errorId() << ::testing::PrintToString(lines);
    const Facet<R3>* surface = surface_buffer::held();
    ASSERT_NE(surface, nullptr);
    const mesh_report::MeshReport out = mesh_report::report(*surface, f.h);
    std::cout << "[ quad ] " << f.name << " h " << f.h << ": " << mesh_report::summary(out) << "\n";
    surface_buffer::expectSameTopology(in, out);
    if (!in.closed()) surface_buffer::expectBorderOnCylinderRims(*surface, 24);
    EXPECT_GT(out.quads, 0u);
    EXPECT_LT(out.quadMaxAngle, 180.0);
    EXPECT_EQ(out.nonConvexQuads, 0u) << out.quadMinJacobian;
    EXPECT_LE(out.quadMaxFold, config().ridgeAngleForQuad);
    for (const std::string& line : lines) EXPECT_EQ(line.find("without settling"), std::string::npos) << line;

    // The buffer gives the quads as type-4 cells, as many as reported.
    int total = 0, counts[2] = {0, 0};
    unsigned nodeCount = 0;
    double xyz[3];
    ASSERT_TRUE(zentrav_OutputBegin(3));
    ASSERT_TRUE(zentrav_OutputNodesBegin(3, &nodeCount));
    EXPECT_EQ(nodeCount, out.nodes);
    while (zentrav_OutputNodeGet(3, nullptr, xyz)) {
    }
    ASSERT_TRUE(zentrav_OutputCellsBegin(3, &total, counts));
    EXPECT_EQ(static_cast<std::uint64_t>(counts[0]), out.triangles);
    EXPECT_EQ(static_cast<std::uint64_t>(counts[1]), out.quads);
    int typed[2] = {0, 0};
    int code = 0;
    unsigned nodes[4];
    while (zentrav_OutputCellGet(3, nullptr, &code, nodes))
      if (code == 3 || code == 4) ++typed[code - 3];
    zentrav_OutputEnd(3);
    EXPECT_EQ(typed[0], counts[0]);
    EXPECT_EQ(typed[1], counts[1]);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind("[:   number of surface quads     = " + std::to_string(out.quads), 0) == 0;
    }));
  }
}

// A wedge 0.01 thick at its back and 1 long, meshed at h 0.1: its rims are
// closer than the elements are wide, and the node normals of its two sides
// are opposite. No step may carry a rim across the sheet: no two faces of
// the result fold flat onto each other (opening under 0.1 degree; the
// wedge's own knife edge opens 0.57).
TEST_F(QuadTest, AThinWedgeDoesNotFoldOntoItself) {
  const fixtures::SurfaceMesh wedge =
      fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {1, 0.01, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0.01, 1}},
                            {{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {2, 0, 3}, {2, 3, 5}});
  startFromPreset("");
  mesh(*wedge.facet, 0.1);
  ASSERT_TRUE(done_) << errorId();
  const Facet<R3>* surface = surface_buffer::held();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(fc_mesh::countFlatFolds(*surface, 0.1, std::sin(0.1 * M_PI / 180.0)), 0u);
}

// Flat rings 1e-4 thick and 0.05 wide, and a coin 1e-6 thick, at h 0.05:
// their rims are no curvature to refine for, also where meshing_tech drops
// one of a ring's two rim lines, closer than h, from the ridge lines. So the
// runs end near the prediction (a size field near its floor asked for a
// million atoms and more; the small face budget stops such a run in a
// second instead of hours).
TEST_F(QuadTest, ThinSolidsMeshNearThePrediction) {
  struct Row {
    const char* preset;
    double inner, thickness;
    int sides;
  };
  for (const Row& row : {Row{"", 0.45, 1e-4, 48}, Row{"meshing_tech", 0.45, 1e-4, 64}, Row{"", 0.0, 1e-6, 8}}) {
    SCOPED_TRACE(std::string(row.preset) + " " + std::to_string(row.sides));
    startFromPreset(row.preset);
    ScopedIntKey budget("num_faces_max_sys", 5000);
    const fixtures::SurfaceMesh solid = fixtures::flatRing(row.inner, 0.5, row.thickness, row.sides);
    const std::vector<std::string> lines = mesh(*solid.facet, 0.05);
    ASSERT_TRUE(done_) << errorId() << ::testing::PrintToString(lines);
    const Facet<R3>* surface = surface_buffer::held();
    ASSERT_NE(surface, nullptr);
    const mesh_report::MeshReport out = mesh_report::report(*surface, 0.05);
    EXPECT_TRUE(out.closed() && out.manifold() && out.oriented()) << mesh_report::summary(out);
    EXPECT_LT(out.quads + out.triangles, 1000u) << mesh_report::summary(out);
  }
}

// Through the command, into a file of quad cells (VTK cell type 9).
TEST_F(QuadTest, MeshingFileWritesQuadCells) {
  const fixtures::SurfaceMesh input = fixtures::icosphere(1.0, 2);
  ASSERT_TRUE(fc_io_de::saveObject(1, fc_io_de::SaveFlags(0), input.facet.get(), "sphere.obj", true));
  const Result result = run("meshing_file in=sphere.obj out=sphere_quad.vtk method=quad h=0.2");
  EXPECT_EQ(result.status, 1) << result.echo;
  std::ifstream in("sphere_quad.vtk");
  const std::string vtk(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(vtk.find("\n9\n"), std::string::npos);
}

// skip_nodes 1: the input triangles (nodes without atoms) are only joined;
// nothing is smoothed, merged or opened, and no error is raised.
TEST_F(QuadTest, QuadsOnTheInputNodes) {
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  mesh(*sphere.facet, 0.0, 1);
  ASSERT_TRUE(done_) << errorId();
  const Facet<R3>* surface = surface_buffer::held();
  ASSERT_NE(surface, nullptr);
  const mesh_report::MeshReport out = mesh_report::report(*surface, 0.2);
  EXPECT_GT(out.quads, 0u);
  EXPECT_EQ(out.nodes, sphere.nodes.size());
  EXPECT_EQ(out.quads * 2 + out.triangles, sphere.faces.size());
  // Unmoved: the input's nodes, in order.
  std::size_t i = 0;
  for (DE* child : *surface->nodes->children()) {
    EXPECT_EQ(static_cast<const Node<R3>*>(child)->point, sphere.nodes[i]->point) << i;
    ++i;
  }
}

// The run reaches the tri-to-quad stage at progress stage code 6; from then
// on the interrupt key answers 1 at its k-th call.
bool inQuadStage = false;
int quadKeyCalls = 0, quadKeyAt = 0;
int quadStageProgress(int stageCode, int, bool) {
  if (stageCode == 6) inQuadStage = true;
  return 0;
}
int quadStageKey() { return inQuadStage && ++quadKeyCalls == quadKeyAt ? 1 : 0; }

// An interrupt after the bounded join, the metric join and the clean-up,
// and in the smoothing: the request ends as interrupted (1100, status 3
// through the command) and the next request on a fresh surface succeeds.
TEST_F(QuadTest, AnInterruptInTheQuadStageEndsTheRunAndTheNextOneMeshes) {
  zentrav_SetCallerFunction_SetProgress(&quadStageProgress);
  zentrav_SetCallerFunction_GetKey(&quadStageKey);
  for (int k : {1, 2, 3, 20}) {
    SCOPED_TRACE(k);
    inQuadStage = false;
    quadKeyCalls = 0;
    quadKeyAt = k;
    const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
    mesh(*sphere.facet, 0.2);
    EXPECT_FALSE(done_);
    EXPECT_EQ(errorId(), 1100);
    EXPECT_EQ(quadKeyCalls, k);
    quadKeyAt = 0;
    const fixtures::SurfaceMesh fresh = fixtures::icosphere(1.0, 2);
    mesh(*fresh.facet, 0.2);
    EXPECT_TRUE(done_);
  }
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  ASSERT_TRUE(fc_io_de::saveObject(1, fc_io_de::SaveFlags(0), sphere.facet.get(), "sphere.obj", true));
  inQuadStage = false;
  quadKeyCalls = 0;
  quadKeyAt = 2;
  const Result interrupted = run("meshing_file in=sphere.obj out=sphere_quad.vtk method=quad h=0.2");
  EXPECT_EQ(interrupted.status, 3) << interrupted.echo;
  EXPECT_FALSE(fs::exists("sphere_quad.vtk"));
  quadKeyAt = 0;
}

}  // namespace

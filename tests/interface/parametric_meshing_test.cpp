// Parametric input end to end through the library's exports: a caller
// registers its patch callbacks, zentrav_Meshing meshes the patch with
// tri_orto in place of the surface buffer's content, and the result checker
// judges what the buffer holds. A single patch is not joined at its seams,
// so the result is open exactly there. Then the refusals of bad patches and
// sizes, each with 1019 and an empty buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "interface/caller_functions.h"
#include "interface/surface_buffer.h"
#include "services/out_log.h"
#include "support/command_fixture.h"
#include "support/mesh_report.h"
#include "support/parametric_caller.h"
#include "support/return_ids.h"
#include "support/shape_fixtures.h"
#include "zentrav.h"

namespace {

constexpr double pi = 3.141592653589793;

int onePatch() { return 1; }

// The unit sphere: u from pole to pole, v once around from the meridian in
// the half plane y = 0, x > 0, which is its seam.
bool unitSphere(int patch, double u, double v, double* x, double* y, double* z) {
  if (patch != 1) return false;
  const double t = u * pi, p = v * 2.0 * pi;
  *x = std::sin(t) * std::cos(p);
  *y = std::sin(t) * std::sin(p);
  *z = std::cos(t);
  return true;
}

bool onSphereSeam(const R3& p) { return std::fabs(p.y) < 1e-9 && p.x > -1e-9; }

// The torus of scenario 3 has two seams: the outer equator (z = 0) and the
// meridian in the half plane y = 0, x > 0.
bool onTorusSeam(const R3& p) {
  return (std::fabs(p.z) < 1e-9 && std::hypot(p.x, p.y) > 1.2) || (std::fabs(p.y) < 1e-9 && p.x > 0.0);
}

class ParametricMeshingTest : public SurfaceBufferFixture {
 protected:
  // zentrav_Meshing with the method and h, the test caller's callbacks
  // registered through the exports; the lines printed.
  std::vector<std::string> mesh(double h, const char* method = "tri_orto") {
    zentrav_SetCallerFunction_PS_GetNumPatches(&ParametricCaller::count);
    zentrav_SetCallerFunction_PS_GetPoint(&ParametricCaller::point);
    zentrav_ParsetSetClear();
    zentrav_ParsetSet_str("method", method);
    zentrav_ParsetSet_dbl("h", h);
    return runMeshing();
  }

  static bool said(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
};

TEST_F(ParametricMeshingTest, ASphereAndATorusMeshOpenOnlyAlongTheirSeams) {
  struct Case {
    const char* name;
    int scenario;  // 0: the unit sphere
    double h;
    bool (*onSeam)(const R3&);
    const char* method;
  };
  const Case cases[] = {
      {"unit sphere", 0, 0.1, &onSphereSeam, "tri_orto"},
      {"torus (scenario 3)", 3, 0.05, &onTorusSeam, "tri_orto"},
      {"unit sphere", 0, 0.1, &onSphereSeam, "quad"},
      {"torus (scenario 3)", 3, 0.05, &onTorusSeam, "quad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.method);
    // Whatever the buffer held is replaced by the patch's mesh.
    const fixtures::SurfaceMesh before = fixtures::icosphere(1.0, 1);
    surface_buffer::fill(*before.facet);
    ParametricCaller caller = c.scenario != 0 ? ParametricCaller(c.scenario, false)
                                              : ParametricCaller(&onePatch, &unitSphere, false);
    const std::vector<std::string> lines = mesh(c.h, c.method);
    ASSERT_TRUE(done_) << ::testing::PrintToString(lines);
    EXPECT_EQ(errorId(), 0);
    EXPECT_GT(caller.pointCalls(), 0u);
    EXPECT_TRUE(said(lines, "[: Surface is not closed. It contains "));

    const Facet<R3>* result = surface_buffer::held();
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result, before.facet.get());
    const mesh_report::MeshReport r = mesh_report::report(*result, c.h);
    std::cout << "[ parametric ] " << c.name << " " << c.method << " h " << c.h << ": " << mesh_report::summary(r)
              << "\n";
    EXPECT_TRUE(r.manifold() && r.oriented()) << mesh_report::summary(r);
    EXPECT_EQ(r.euler, 1);  // cut open along its seams: a disc
    EXPECT_GT(r.borderEdges, 0u);
    EXPECT_GT(r.minAngle, 10.0);
    if (std::string(c.method) == "quad") {
      EXPECT_GT(r.quadAreaShare, 0.9);
      EXPECT_LT(r.quadMaxAngle, 180.0);
    } else {
      EXPECT_EQ(r.quads, 0u);
    }

    // Every border edge lies on a seam, and every node on the patch.
    std::uint64_t borderEdges = 0;
    for (DE* child : *result->faces->children()) {
      const Face<R3>* f = static_cast<const Face<R3>*>(child);
      for (int e = 0; e < 3; ++e) {
        if (f->neighbours[e].face != nullptr) continue;
        ++borderEdges;
        EXPECT_TRUE(c.onSeam(f->cornerNode(e)->point) && c.onSeam(f->cornerNode((e + 1) % 3)->point));
      }
    }
    EXPECT_EQ(borderEdges, r.borderEdges);
    for (DE* child : *result->nodes->children()) EXPECT_EQ(static_cast<const Node<R3>*>(child)->paramPos.patch, 1);
  }
}

// The console's seven scenarios, registered as the console registers them.
TEST_F(ParametricMeshingTest, EveryConsoleScenarioMeshes) {
  const double hs[] = {0.1, 0.2, 0.1, 0.3, 0.3, 0.15, 0.15};
  for (int scenario = 1; scenario <= 7; ++scenario) {
    SCOPED_TRACE("scenario " + std::to_string(scenario));
    const double h = hs[scenario - 1];
    ParametricCaller caller(scenario, false);
    const std::vector<std::string> lines = mesh(h);
    ASSERT_TRUE(done_) << ::testing::PrintToString(lines);
    EXPECT_TRUE(said(lines, "[: Surface is not closed. It contains "));
    const Facet<R3>* result = surface_buffer::held();
    ASSERT_NE(result, nullptr);
    const mesh_report::MeshReport r = mesh_report::report(*result, h);
    std::cout << "[ parametric ] scenario " << scenario << " h " << h << ": " << mesh_report::summary(r) << "\n";
    EXPECT_TRUE(r.manifold() && r.oriented()) << mesh_report::summary(r);
    EXPECT_EQ(r.euler, 1);
    EXPECT_GT(r.triangles, 0u);
  }
}

// The unit sphere moved by farAway.
R3 farAway;
bool movedSphere(int patch, double u, double v, double* x, double* y, double* z) {
  if (!unitSphere(patch, u, v, x, y, z)) return false;
  *x += farAway.x, *y += farAway.y, *z += farAway.z;
  return true;
}

// Far from the origin the patch meshes as at the origin: its seams and poles
// kept, about as many nodes (the caller's points there carry the rounding of
// the distance, up to 1.5e-8 at 1e8), as good triangles, and its nodes as
// close to the sphere. Before, the poles' short edges were taken for points
// and the sphere came out torn.
TEST_F(ParametricMeshingTest, APatchFarFromTheOriginMeshesAsAtTheOrigin) {
  ParametricCaller caller(&onePatch, &movedSphere, false);
  mesh_report::MeshReport atOrigin;
  double offSphereAtOrigin = 0.0;
  for (const R3& offset : {R3{}, R3{1e7, -1e7, 1e7}, R3{1e8, 1e8, 1e8}}) {
    SCOPED_TRACE(offset.x);
    farAway = offset;
    const std::vector<std::string> lines = mesh(0.1);
    ASSERT_TRUE(done_) << ::testing::PrintToString(lines);
    const Facet<R3>* result = surface_buffer::held();
    ASSERT_NE(result, nullptr);
    const mesh_report::MeshReport r = mesh_report::report(*result, 0.1);
    double offSphere = 0.0;
    for (DE* child : *result->nodes->children()) {
      const R3 p = fc_math::sub(static_cast<const Node<R3>*>(child)->point, offset);
      offSphere = std::max(offSphere, std::fabs(fc_math::length(p) - 1.0));
    }
    if (offset == R3{}) {
      atOrigin = r;
      offSphereAtOrigin = offSphere;
      continue;
    }
    EXPECT_EQ(r.borderEdges, atOrigin.borderEdges) << mesh_report::summary(r);
    EXPECT_EQ(r.euler, 1);
    EXPECT_NEAR(double(r.nodes), double(atOrigin.nodes), 0.05 * atOrigin.nodes) << mesh_report::summary(r);
    EXPECT_GT(r.minAngle, 25.0) << mesh_report::summary(r);
    EXPECT_LT(offSphere, 1.1 * offSphereAtOrigin);
  }
}

int negativePatches() { return -1; }
int tooManyPatches() { return 1 << 30; }
bool noOrigin(int patch, double u, double v, double* x, double* y, double* z) {
  const double nan = std::nan("");
  if (!unitSphere(patch, u, v, x, y, z)) return false;
  if (u == 0.0 && v == 0.0) *x = nan;
  return true;
}

TEST_F(ParametricMeshingTest, BadPatchesAndSizesFailWith1019AndLeaveNoSurface) {
  struct Case {
    const char* what;
    ParametricCaller::PatchCount count;
    ParametricCaller::PatchPoint point;
    double h;
    const char* first;  // the grid's line that says why, before the request's own
  };
  const Case cases[] = {
      {"a count below 0", &negativePatches, &unitSphere, 0.1,
       "[: Parametric input: no parametric surface is chosen (the caller gives -1 patches)."},
      {"a NaN point at (0, 0)", &onePatch, &noOrigin, 0.1,
       "[: Parametric input: patch 1 gives no finite point at (u, v) = (0, 0)."},
      {"an h asking for too many faces", &onePatch, &unitSphere, 1e-5,
       "[: Parametric input: the grid would have 394782880806 faces, more than num_faces_max_sys (10000000)."},
      {"more patches than faces allowed", &tooManyPatches, &unitSphere, 0.1,
       "[: Parametric input: the grid would have 2147483648 faces, more than num_faces_max_sys (10000000)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParametricCaller caller(c.count, c.point, false);
    const std::vector<std::string> lines = mesh(c.h);
    EXPECT_FALSE(done_);
    EXPECT_EQ(errorId(), 1019);
    EXPECT_EQ(surface_buffer::held(), nullptr);
    std::vector<std::string> expected;
    if (c.first != nullptr) expected.push_back(c.first);
    expected.push_back("[: Parametric input: facet creation failed.");
    expected.push_back("[warning: Unable to create discrete surface from parametric surface equation.");
    EXPECT_EQ(lines, expected);
  }

  // The next request of the same caller, at a sound size, goes through.
  ParametricCaller caller(&onePatch, &unitSphere, false);
  mesh(0.2);
  EXPECT_TRUE(done_);
  EXPECT_NE(surface_buffer::held(), nullptr);
}

}  // namespace

// tri_orto end to end through the library's exports: generated closed
// surfaces go into the surface buffer, zentrav_Meshing meshes them with every
// built stage, and the result checker judges what the buffer holds (closed,
// manifold, oriented, facing as before, Euler characteristic kept, the
// predicted number of triangles); the quality figures are printed, not
// judged. Then the cube's feature lines under meshing_tech, the thin plate's
// volume, one run through meshing_file, the progress of a complete run, and
// bad input: a size far larger than the object, a caller's size ratio of
// 1e-9, an open surface, and interrupts inside the stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/ring.h"
#include "interface/caller_functions.h"
#include "interface/meshing_control.h"
#include "interface/surface_buffer.h"
#include "io/io_de.h"
#include "services/instance_lock.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "support/command_fixture.h"
#include "support/mesh_report.h"
#include "support/return_ids.h"
#include "support/shape_fixtures.h"
#include "surface/topology/traverse.h"
#include "zentrav.h"

namespace {

namespace fs = std::filesystem;

class TriOrtoTest : public SurfaceBufferFixture {
 protected:
  // zentrav_Meshing with tri_orto and h on the surface; the lines printed.
  std::vector<std::string> mesh(const Facet<R3>& input, double h) {
    surface_buffer::fill(input);
    zentrav_ParsetSetClear();
    zentrav_ParsetSet_str("method", "tri_orto");
    zentrav_ParsetSet_dbl("h", h);
    return runMeshing();
  }

  static std::int64_t predictedCount(const std::vector<std::string>& lines) {
    const std::string key = "predicted number of surface cells = ";
    for (const std::string& l : lines)
      if (const auto at = l.find(key); at != std::string::npos) return std::stoll(l.substr(at + key.size()));
    return -1;
  }

  // The result's report for h, printed with the name.
  static mesh_report::MeshReport judged(const char* name, double h) {
    const Facet<R3>* result = surface_buffer::held();
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    const mesh_report::MeshReport r = mesh_report::report(*result, h);
    std::cout << "[ tri_orto ] " << name << " h " << h << ": " << mesh_report::summary(r) << "\n";
    return r;
  }
};

// Closed, manifold, oriented, facing outward as the input did, the input's
// Euler characteristic, and a triangle count within a fifth of the request's
// prediction; the library meshes a fresh surface afterwards.
TEST_F(TriOrtoTest, EveryFixtureMeshesToAClosedOrientedSurfaceOfItsTopology) {
  const FixtureRow rows[] = {
      {"sphere", [] { return fixtures::icosphere(1.0, 3); }, 0.2, ""},
      {"torus", [] { return fixtures::torus(1.0, 0.3, 16, 48); }, 0.15, ""},
      {"cube (meshing_zol)", [] { return fixtures::box(R3{1, 1, 1}, 2, 2, 2, false); }, 0.2, ""},
      {"cube (meshing_tech)", [] { return fixtures::box(R3{1, 1, 1}, 2, 2, 2, false); }, 0.2, "meshing_tech"},
      {"thin plate", [] { return fixtures::box(R3{1, 1, 0.02}, 4, 4, 1, false); }, 0.1, ""},
      {"genus-2 block", [] { return fixtures::genus2Block(1); }, 0.25, ""},
  };
  for (const FixtureRow& f : rows) {
    SCOPED_TRACE(f.name);
    startFromPreset(f.preset);
    const fixtures::SurfaceMesh input = f.make();
    const mesh_report::MeshReport in = mesh_report::report(*input.facet, f.h);
    const std::vector<std::string> lines = mesh(*input.facet, f.h);
    ASSERT_TRUE(done_) << ::testing::PrintToString(lines);
    EXPECT_EQ(errorId(), 0);
    const mesh_report::MeshReport r = judged(f.name, f.h);
    EXPECT_TRUE(r.closed() && r.manifold() && r.oriented()) << mesh_report::summary(r);
    EXPECT_EQ(r.euler, in.euler);
    EXPECT_GT(r.signedVolume, 0.0);
    EXPECT_EQ(r.quads, 0u);
    const std::int64_t predicted = predictedCount(lines);
    ASSERT_GT(predicted, 0);
    EXPECT_NEAR(double(r.triangles), double(predicted), 0.2 * double(predicted));
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "[:   number of surface triangles = " +
                                                          std::to_string(r.triangles)) != lines.end());
  }
}

// Under meshing_tech (ridge_angle 36) the cube's edges are feature lines: every
// corner is a node, and the nodes on each edge follow each other along it as
// the ends of mesh edges. Under meshing_zol (ridge_angle 181) they are not
// feature lines and the corners need not stay.
TEST_F(TriOrtoTest, TheCubeUnderMeshingTechKeepsItsEdgesAndCorners) {
  ASSERT_TRUE(config().applyPreset(true, 1, "meshing_tech", false));
  const double h = 0.15;
  const fixtures::SurfaceMesh input = fixtures::box(R3{1, 1, 1}, 3, 3, 3, false);
  mesh(*input.facet, h);
  ASSERT_TRUE(done_);
  judged("cube (meshing_tech, edges)", h);
  const Facet<R3>& result = *surface_buffer::held();
  const auto on = [](double v, double at) { return std::abs(v - at) < 1e-9; };
  int corners = 0;
  // The 12 edges: the axis along it and the fixed values of the other two.
  for (int axis = 0; axis < 3; ++axis)
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE("edge along axis " + std::to_string(axis) + ", " + std::to_string(k));
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      const double fixedA = k & 1, fixedB = (k >> 1) & 1;
      std::vector<const Node<R3>*> chain;
      for (DE* child : *result.nodes->children()) {
        const Node<R3>* n = static_cast<const Node<R3>*>(child);
        const double c[3] = {n->point.x, n->point.y, n->point.z};
        if (on(c[a], fixedA) && on(c[b], fixedB)) chain.push_back(n);
      }
      const auto along = [axis](const Node<R3>* n) { return axis == 0 ? n->point.x : axis == 1 ? n->point.y : n->point.z; };
      std::sort(chain.begin(), chain.end(), [&](const Node<R3>* x, const Node<R3>* y) { return along(x) < along(y); });
      ASSERT_GE(chain.size(), 2u);
      EXPECT_TRUE(on(along(chain.front()), 0.0) && on(along(chain.back()), 1.0));
      if (axis == 0) corners += (on(along(chain.front()), 0.0) ? 1 : 0) + (on(along(chain.back()), 1.0) ? 1 : 0);
      for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        bool joined = false;
        fc_ring::forEachNeighbour(chain[i], [&](Node<R3>* m) { joined = joined || m == chain[i + 1]; });
        EXPECT_TRUE(joined) << "no mesh edge between nodes " << i << " and " << i + 1 << " of " << chain.size();
      }
    }
  EXPECT_EQ(corners, 8);
}

// The plate 1 x 1 x 0.02 at h = 1.5 times its thickness, under both presets:
// its two large sides stay apart (no mesh edge joins them away from the
// rim) and the volume stays within 5% of the input's. (At h = 5 times the
// thickness the rims, closer than h to each other, are cut off: under
// meshing_zol they are no feature lines, under meshing_tech one rim of
// each pair is dropped as too near the other.)
TEST_F(TriOrtoTest, TheThinPlateKeepsItsVolumeAndItsSidesApart) {
  const double h = 0.03, thickness = 0.02;
  for (const char* preset : {"meshing_zol", "meshing_tech"}) {
    SCOPED_TRACE(preset);
    ASSERT_TRUE(config().applyPreset(true, 1, preset, false));
    const fixtures::SurfaceMesh input = fixtures::box(R3{1, 1, thickness}, 5, 5, 1, false);
    const double volume = mesh_report::report(*input.facet, h).signedVolume;
    mesh(*input.facet, h);
    ASSERT_TRUE(done_);
    const mesh_report::MeshReport r = judged(preset, h);
    EXPECT_TRUE(r.closed() && r.manifold() && r.oriented());
    EXPECT_NEAR(r.signedVolume, volume, 0.05 * volume);
    const auto rimDistance = [](const R3& p) { return std::min({p.x, 1.0 - p.x, p.y, 1.0 - p.y}); };
    int across = 0;
    for (DE* child : *surface_buffer::held()->nodes->children()) {
      const Node<R3>* n = static_cast<const Node<R3>*>(child);
      if (std::abs(n->point.z) > 1e-9) continue;
      fc_ring::forEachNeighbour(n, [&](Node<R3>* m) {
        if (std::abs(m->point.z - thickness) < 1e-9 && std::max(rimDistance(n->point), rimDistance(m->point)) > h) ++across;
      });
    }
    EXPECT_EQ(across, 0);
  }
}

// Flat tetrahedra a half and a tenth of h high under meshing_zol. Their rims
// are knife edges, whose folds are no curve to refine for: the count stays
// near the prediction and the surface closed and facing outward.
TEST_F(TriOrtoTest, FlatTetrahedraThinnerThanHMeshNearThePrediction) {
  const double h = 0.1;
  for (const double height : {0.05, 0.01}) {
    SCOPED_TRACE(height);
    const fixtures::SurfaceMesh input = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, height}},
                                                              {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
    const std::vector<std::string> lines = mesh(*input.facet, h);
    ASSERT_TRUE(done_) << ::testing::PrintToString(lines);
    const mesh_report::MeshReport r = judged("flat tetrahedron", h);
    EXPECT_TRUE(r.closed() && r.manifold() && r.oriented()) << mesh_report::summary(r);
    EXPECT_GT(r.signedVolume, 0.0);
    const std::int64_t predicted = predictedCount(lines);
    ASSERT_GT(predicted, 0);
    EXPECT_NEAR(double(r.triangles), double(predicted), 0.3 * double(predicted));
  }
}

// Square sheets of 12 triangles at h 0.1, 1e-3, 1e-6 and 1e-9 thick. Near
// their rims the frame field turns toward the crease from both sides: walks
// ran back and forth across the slivers of the sides, or between the two
// ends of a rim's short edge, gaining the thickness a step (1e-9 took 250 s
// for 380 triangles). They slide along the edge they are caught on, or end
// where they keep coming back: the thinner sheets take about the steps of
// the thickest.
TEST_F(TriOrtoTest, WalksOnSheetsOfAnyThinnessTakeAboutTheSameSteps) {
  std::uint64_t reference = 0;
  for (const double thickness : {1e-3, 1e-6, 1e-9}) {
    SCOPED_TRACE(thickness);
    const fixtures::SurfaceMesh sheet = fixtures::box(R3{1, 1, thickness}, 1, 1, 1, false);
    std::uint64_t steps = 0;
    fc_traverse::walkSteps = &steps;
    const std::vector<std::string> lines = mesh(*sheet.facet, 0.1);
    fc_traverse::walkSteps = nullptr;
    ASSERT_TRUE(done_) << ::testing::PrintToString(lines);
    const mesh_report::MeshReport r = judged("sheet", 0.1);
    EXPECT_TRUE(r.closed() && r.manifold() && r.oriented()) << mesh_report::summary(r);
    if (reference == 0) reference = steps;
    ASSERT_LT(steps, 2 * reference);  // before the next, far thinner sheet
  }
}

// One run through the command: the file in, the meshed file out, read back.
TEST_F(TriOrtoTest, MeshingFileMeshesASurfaceFile) {
  fixtures::SurfaceMesh input = fixtures::torus(1.0, 0.3, 16, 48);
  ASSERT_TRUE(fc_io_de::saveObject(1, fc_io_de::SaveFlags(0), input.facet.get(), "torus.obj", true));
  const Result result = run("meshing_file in=torus.obj out=torus_out.vtk method=tri_orto h=0.15");
  EXPECT_EQ(result.status, 1) << result.echo;
  EXPECT_NE(result.echo.find("[: Surface meshing was performed successfully"), std::string::npos);
  std::list<DE*> objects;
  ASSERT_TRUE(fc_io_de::loadFile("to_list", 1, &objects, "torus_out.vtk", true));
  std::unique_ptr<Facet<R3>> meshed(static_cast<Facet<R3>*>(fc_io_de::takeFirstFacet(objects)));
  ASSERT_NE(meshed, nullptr);
  const mesh_report::MeshReport r = mesh_report::report(*meshed, 0.15);
  EXPECT_TRUE(r.closed() && r.manifold() && r.oriented()) << mesh_report::summary(r);
  EXPECT_EQ(r.euler, 0);
}

// What the caller's functions saw: progress reports (stage code, value) and
// the interrupt key, which answers 1 at its keyAt-th call, with the stage
// code of the latest report at each call.
struct Caller {
  std::vector<std::pair<int, int>> reports;
  std::vector<int> keyStages;
  int keyAt = 0;
  double ratio = 1.0;
};
Caller caller;
int progress(int code, int value, bool) {
  caller.reports.emplace_back(code, value);
  return 0;
}
int key() {
  caller.keyStages.push_back(caller.reports.empty() ? -1 : caller.reports.back().first);
  return static_cast<int>(caller.keyStages.size()) == caller.keyAt ? 1 : 0;
}
double ratio(double, double, double, double) { return caller.ratio; }

// The values rise from 0 to 100000 through the stage codes 1 to 5 in order,
// the run's end is reported as -1, and the lock file's line reads "done".
TEST_F(TriOrtoTest, ProgressOfACompleteRunRisesToTheEnd) {
  cca_mutex_instance& lock = fc_sys::sysEnv().instanceLock;
  ASSERT_FALSE(lock.isHeld());
  ASSERT_NE(lock.acquire(folder), 0);
  caller = Caller{};
  zentrav_SetCallerFunction_SetProgress(&progress);
  const fixtures::SurfaceMesh input = fixtures::icosphere(1.0, 2);
  mesh(*input.facet, 0.1);
  std::ifstream in(lock.path(), std::ios::binary);
  const std::string line = std::string(std::istreambuf_iterator<char>(in), {});
  lock.release();
  ASSERT_TRUE(done_);
  const std::vector<std::pair<int, int>>& r = caller.reports;
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r.front(), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(r.back(), (std::pair<int, int>{0, -1}));
  std::vector<int> codes;
  for (std::size_t i = 1; i + 1 < r.size(); ++i) {
    EXPECT_GT(r[i].second, r[i - 1].second) << "report " << i;
    if (codes.empty() || codes.back() != r[i].first) codes.push_back(r[i].first);
  }
  EXPECT_EQ(r[r.size() - 2].second, 100000);
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(line.substr(0, 24), "meshing progress:   done");
}

// A size far beyond the object: the sizing brings it down to the object's
// (at least num_faces_min_sys cells predicted), and the run ends with a
// closed surface, never as a success without cells. A caller's ratio of
// 1e-9 asks for more faces than the budget allows (twice num_faces_max_sys,
// kept small here): the run stops there and fails (1010), the library goes
// on.
TEST_F(TriOrtoTest, ASizeFarTooLargeOrTooSmall) {
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  std::vector<std::string> lines = mesh(*sphere.facet, 100.0);
  ASSERT_TRUE(done_) << ::testing::PrintToString(lines);
  const mesh_report::MeshReport r = judged("sphere, h far too large", 100.0);
  EXPECT_GT(r.triangles, 0u);
  EXPECT_TRUE(r.closed() && r.manifold() && r.oriented());
  EXPECT_EQ(r.euler, 2);

  caller = Caller{};
  caller.ratio = 1e-9;
  zentrav_SetCallerFunction_USF_GetRatio(&ratio);
  config().setInt(1, "num_faces_max_sys", 2000, false);
  lines = mesh(*sphere.facet, 0.2);
  EXPECT_FALSE(done_);
  EXPECT_EQ(errorId(), 1010);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[ALERT: Surface meshing stopped: the size field asks for more than 4000 cells (twice "
                      "num_faces_max_sys=2000)."),
            lines.end());
  zentrav_SetCallerFunction_USF_GetRatio(nullptr);
  mesh(*sphere.facet, 0.2);
  EXPECT_TRUE(done_);
}

// An open cylinder: meshed with a warning, its two border circles kept
// (every border node of the result lies on the input's border, and the
// border is about as long as before), its topology too.
TEST_F(TriOrtoTest, AnOpenSurfaceMeshesWithItsBorderKept) {
  const double h = 0.2;
  const fixtures::SurfaceMesh input = fixtures::cylinder(1.0, 1.0, 24, 6);
  const mesh_report::MeshReport in = mesh_report::report(*input.facet, h);
  struct Segment {
    R3 a, b;
  };
  std::vector<Segment> border;
  double borderLength = 0.0;
  for (const Face<R3>* f : input.faces)
    for (int e = 0; e < 3; ++e)
      if (f->neighbours[e].face == nullptr) {
        border.push_back({f->cornerPoint(e), f->cornerPoint((e + 1) % 3)});
        borderLength += fc_math::length(fc_math::sub(border.back().b, border.back().a));
      }
  const std::vector<std::string> lines = mesh(*input.facet, h);
  ASSERT_TRUE(done_);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[: Surface is not closed. It contains 48 mismatched edges."),
            lines.end());
  const mesh_report::MeshReport r = judged("open cylinder", h);
  EXPECT_TRUE(r.manifold() && r.oriented());
  EXPECT_EQ(r.euler, in.euler);
  EXPECT_GT(r.borderEdges, 0u);
  const auto onBorder = [&](const R3& p) {
    for (const Segment& s : border) {
      const R3 d = fc_math::sub(s.b, s.a), v = fc_math::sub(p, s.a);
      const double len = fc_math::length(d), t = fc_math::dot(v, d) / (len * len);
      if (t > -1e-9 && t < 1 + 1e-9 && fc_math::length(fc_math::cross(v, d)) / len < 1e-9) return true;
    }
    return false;
  };
  double length = 0.0;
  for (DE* child : *surface_buffer::held()->faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    for (int e = 0; e < 3; ++e) {
      if (f->neighbours[e].face != nullptr) continue;
      EXPECT_TRUE(onBorder(f->cornerPoint(e)));
      length += fc_math::length(fc_math::sub(f->cornerPoint((e + 1) % 3), f->cornerPoint(e)));
    }
  }
  // Border edges between two input border edges cut across the corner.
  EXPECT_NEAR(length, borderLength, 0.01 * borderLength);
}

// An interrupt while the shredding (stage code 1), the sowing (4) and the
// triangulation (5) run: the request ends as interrupted (1100, status 3
// through the command) and the next request on a fresh surface succeeds.
TEST_F(TriOrtoTest, AnInterruptInsideAStageEndsTheRunAndTheNextOneMeshes) {
  const double h = 0.1;
  zentrav_SetCallerFunction_SetProgress(&progress);
  zentrav_SetCallerFunction_GetKey(&key);
  caller = Caller{};
  {
    const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
    mesh(*sphere.facet, h);
    ASSERT_TRUE(done_);
  }
  const std::vector<int> stages = caller.keyStages;
  for (const int code : {1, 4, 5}) {
    SCOPED_TRACE("stage code " + std::to_string(code));
    const auto first = std::find(stages.begin(), stages.end(), code);
    ASSERT_NE(first, stages.end());
    const auto count = std::count(stages.begin(), stages.end(), code);
    caller = Caller{};
    caller.keyAt = static_cast<int>(first - stages.begin()) + 1 + static_cast<int>(count / 2);
    {
      const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
      mesh(*sphere.facet, h);
    }
    EXPECT_FALSE(done_);
    EXPECT_EQ(errorId(), 1100);
    EXPECT_EQ(caller.keyStages.back(), code);
    EXPECT_NE(caller.reports.back().second, -1);  // no final report
    EXPECT_TRUE(zentrav_BufferEmpty(3));
    caller = Caller{};
    const fixtures::SurfaceMesh fresh = fixtures::icosphere(1.0, 2);
    mesh(*fresh.facet, h);
    EXPECT_TRUE(done_);
  }
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  ASSERT_TRUE(fc_io_de::saveObject(1, fc_io_de::SaveFlags(0), sphere.facet.get(), "sphere.obj", true));
  caller = Caller{};
  caller.keyAt = static_cast<int>(std::find(stages.begin(), stages.end(), 4) - stages.begin()) + 1;
  const Result interrupted = run("meshing_file in=sphere.obj out=sphere_out.vtk method=tri_orto h=0.1");
  EXPECT_EQ(interrupted.status, 3) << interrupted.echo;
  EXPECT_FALSE(fs::exists("sphere_out.vtk"));
  caller = Caller{};
  EXPECT_EQ(run("meshing_file in=sphere.obj out=sphere_out.vtk method=tri_orto h=0.1").status, 1);
}

}  // namespace

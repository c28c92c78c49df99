// The self-intersection count of a surface.

#include "volume/tet/self_intersections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/consistency.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/grid/orto_mesh.h"

namespace {

bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The mean edge as the meshing request passes it: the edge of an
// equilateral triangle of the mean face area.
double meanEdge(fixtures::SurfaceMesh& s) {
  double area = 0.0;
  for (Face<R3>* f : s.faces) area += 0.5 * f->doubledArea();
  return std::sqrt(area / double(s.faces.size())) * 1.51967137130318;
}

TEST(SelfIntersections, CountsIncidencesFromBothSides) {
  struct Case {
    const char* what;
    std::vector<R3> points;
    std::vector<std::array<int, 3>> triangles;
    std::uint32_t count;
  };
  const Case cases[] = {
      // An edge of each pierces the other: one incidence from each side.
      {"crossing pair",
       {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1}, {6, 1, 0}},
       {{0, 1, 2}, {3, 4, 5}},
       2},
      // Neighbours closed like a book: each counts the other once.
      {"fold", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.4, 0}}, {{0, 1, 2}, {1, 0, 3}}, 2},
      {"flat fold-out", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -0.5, 0}}, {{0, 1, 2}, {1, 0, 3}}, 0},
      {"bent neighbours", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.4, 0.2}}, {{0, 1, 2}, {1, 0, 3}}, 0},
      // Sharing a node, overlapping in their plane: never counted.
      {"shared node", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 1, 0}, {1, 2, 0}}, {{0, 1, 2}, {0, 3, 4}}, 0},
      // A corner of one on the inside of the other: its two edges there touch.
      {"point touch", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, 0}, {1, 0.5, 1}, {0.5, 1, 1}}, {{0, 1, 2}, {3, 4, 5}}, 2},
      {"apart", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, 1e-6}, {1, 0.5, 1}, {0.5, 1, 1}}, {{0, 1, 2}, {3, 4, 5}}, 0},
      // A corner one rounding step above a corner of the other, outside that
      // one's box: the distance of its two edges there comes out exactly 0.
      {"a rounding step apart",
       {{-0.625, -0.875, -0.625}, {-1, -0.8125, -1}, {-0.75, -0.5625, 0.8125},
        {-0.75, -0.5625, std::nextafter(0.8125, 1.0)}, {-0.9375, 0.5, 1.8125}, {-0.5, 0.5, 1.8125}},
       {{0, 1, 2}, {3, 4, 5}},
       2},
  };
  for (const Case& c : cases) {
    fixtures::SurfaceMesh surface = fixtures::surfaceFrom(c.points, c.triangles);
    EXPECT_EQ(fc_mesh3::countSurfaceSelfIntersections(surface.facet.get(), meanEdge(surface)), c.count) << c.what;
    EXPECT_EQ(surface.facet->grid, nullptr) << c.what;
  }
}

TEST(SelfIntersections, CleanClosedSurfacesCountNothing) {
  fixtures::SurfaceMesh surfaces[] = {fixtures::cubeSurface(), fixtures::icosphere(1.0, 3),
                                      fixtures::torus(2.0, 0.5, 24, 48), fixtures::box(R3{3, 2, 1}, 6, 4, 2, false)};
  for (fixtures::SurfaceMesh& s : surfaces) {
    EXPECT_EQ(fc_mesh3::countSurfaceSelfIntersections(s.facet.get(), meanEdge(s)), 0u);
    EXPECT_EQ(s.facet->grid, nullptr);
    EXPECT_TRUE(consistency::isConsistent(*s.facet));
  }
}

TEST(SelfIntersections, TriangleSizesOrdersOfMagnitudeApartStayExact) {
  // A small sphere and three needles 1e4 long along the axes: cells of 4 x
  // the mean edge would be far more than an int counts.
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1e-3, 2);
  std::vector<R3> points;
  for (Node<R3>* n : sphere.nodes) points.push_back(fc_math::add(n->point, R3{-10, -10, -10}));
  std::vector<std::array<int, 3>> triangles;
  for (Face<R3>* f : sphere.faces) {
    std::array<int, 3> t;
    for (int i = 0; i < 3; ++i)
      t[i] = int(std::find(sphere.nodes.begin(), sphere.nodes.end(), f->cornerNode(i)) - sphere.nodes.begin());
    triangles.push_back(t);
  }
  const auto add = [&](std::initializer_list<R3> corners) {
    const int first = int(points.size());
    for (const R3& p : corners) points.push_back(p);
    for (int i = first; i + 2 < int(points.size()); i += 3) triangles.push_back({i, i + 1, i + 2});
  };
  add({{1, 0, 0}, {1e4, 0, 0}, {1e4, 1e-3, 0}, {0, 1, 0}, {1e-3, 1e4, 0}, {0, 1e4, 0}, {0, 0, 1}, {0, 0, 1e4}, {1e-3, 0, 1e4}});
  fixtures::SurfaceMesh clean = fixtures::surfaceFrom(points, triangles);
  const double size = meanEdge(clean);
  EXPECT_EQ(HashOrtoMesh<R3>::plannedCellCount(clean.facet->box3(), 4 * size), -1);
  EXPECT_EQ(fc_mesh3::countSurfaceSelfIntersections(clean.facet.get(), size), 0u);

  // The crossing pair, shrunk and planted beside the sphere.
  std::initializer_list<R3> pair = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1}, {6, 1, 0}};
  std::vector<R3> shrunk;
  for (const R3& p : pair) shrunk.push_back(R3{-9.99 + 1e-4 * p.x, -10 + 1e-4 * p.y, -10 + 1e-4 * p.z});
  add({shrunk[0], shrunk[1], shrunk[2], shrunk[3], shrunk[4], shrunk[5]});
  fixtures::SurfaceMesh planted = fixtures::surfaceFrom(points, triangles);
  EXPECT_EQ(fc_mesh3::countSurfaceSelfIntersections(planted.facet.get(), size), 2u);
}

int alwaysInterrupted() { return 1; }

TEST(SelfIntersections, AnInterruptedFillCountsNothingAndLeavesNoGrid) {
  ScopedRunControl control;
  control.hooks.isInterrupted = &alwaysInterrupted;
  control.apply();
  fixtures::SurfaceMesh crossing =
      fixtures::surfaceFrom({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1}, {6, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
  EXPECT_EQ(fc_mesh3::countSurfaceSelfIntersections(crossing.facet.get(), 1.0), 0u);
  EXPECT_EQ(crossing.facet->grid, nullptr);
}

// The opening is the edge restoration's, sin(0.01 degree): a face of a
// unit square plate's sheets (two triangles a side, shortest edge 1) counts within 1.7e-4 of the other sheet,
// its sides (shortest edge the thickness) never. A flat tetrahedron is a
// wedge: its two sheets meet at the base edges, where the corners lie on
// both.
TEST(ThinSheets, FacesNearerToTheOtherSideThanTheOpeningAllows) {
  const double opening = 1.7453292431e-4;
  struct Case {
    const char* what;
    fixtures::SurfaceMesh (*shape)();
    std::uint64_t faces;
  };
  const Case cases[] = {
      {"plate 1e-6 thick", [] { return fixtures::box(R3{1, 1, 1e-6}, 1, 1, 1, false); }, 4},
      {"plate 1.5e-4 thick", [] { return fixtures::box(R3{1, 1, 1.5e-4}, 1, 1, 1, false); }, 4},
      {"plate 2.5e-4 thick", [] { return fixtures::box(R3{1, 1, 2.5e-4}, 1, 1, 1, false); }, 0},
      // Faces filed in many cells of the grid, each corner's box reaching a few.
      {"plate 1e-6 thick, 16 x 16 squares a sheet", [] { return fixtures::box(R3{1, 1, 1e-6}, 16, 16, 1, false); },
       1024},
      {"flat tetrahedron 1e-6 high",
       [] {
         return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1e-6}},
                                      {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
       },
       0},
      {"cube", [] { return fixtures::cubeSurface(); }, 0},
      {"icosphere", [] { return fixtures::icosphere(1.0, 3); }, 0},
  };
  for (const Case& c : cases) {
    fixtures::SurfaceMesh s = c.shape();
    EXPECT_EQ(fc_mesh3::countThinSheetFaces(s.facet.get(), meanEdge(s), opening), c.faces) << c.what;
    EXPECT_EQ(s.facet->grid, nullptr) << c.what;
  }
}

// A sheet a x b x t of twelve triangles, turned by the angle (degrees)
// about (1, 2, 3) / sqrt 14: its top and bottom triangles span it from rim
// to rim.
fixtures::SurfaceMesh turnedSheet(double a, double b, double t, double degrees) {
  const double k = 1.0 / std::sqrt(14.0), angle = degrees * 3.141592653589793 / 180.0;
  const R3 axis{k, 2 * k, 3 * k};
  std::vector<R3> points;
  for (int i = 0; i < 8; ++i) {
    const R3 p{a * (i & 1), b * ((i >> 1) & 1), t * ((i >> 2) & 1)};
    // Rodrigues' rotation.
    points.push_back(fc_math::add(fc_math::add(fc_math::scale(std::cos(angle), p),
                                               fc_math::scale(std::sin(angle), fc_math::cross(axis, p))),
                                  fc_math::scale((1 - std::cos(angle)) * fc_math::dot(axis, p), axis)));
  }
  return fixtures::surfaceFrom(points, {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                        {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}});
}

// The middles of the faces, not their corners, are measured: every corner of
// a sheet's top lies on the rim of a bottom triangle, and once the sheet is
// turned rounding puts it outside as often as in. A flat tetrahedron is
// thinner than the reach everywhere, its base under its sides.
TEST(ThinSheets, FacesWhoseMiddleLiesNearerToTheOtherSideThanTheirReach) {
  struct Case {
    const char* what;
    fixtures::SurfaceMesh (*shape)();
    double reach;
    std::uint64_t faces;
  };
  const Case cases[] = {
      {"plate 1e-6 thick", [] { return fixtures::box(R3{1, 1, 1e-6}, 1, 1, 1, false); }, 1e-5, 4},
      {"plate 1e-4 thick", [] { return fixtures::box(R3{1, 1, 1e-4}, 1, 1, 1, false); }, 1e-5, 0},
      {"plate 1e-6 thick, no reach", [] { return fixtures::box(R3{1, 1, 1e-6}, 1, 1, 1, false); }, 0.0, 0},
      {"turned sheet 8.3e-9 thick", [] { return turnedSheet(1.924, 0.9199, 8.276e-9, 81.66); }, 1e-7, 4},
      {"turned sheet 2.1e-9 thick", [] { return turnedSheet(0.589, 0.516, 2.065e-9, 325.7); }, 1e-7, 4},
      {"flat tetrahedron 1e-6 high",
       [] {
         return fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1e-6}},
                                      {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
       },
       1e-5, 4},
      {"cube", [] { return fixtures::cubeSurface(); }, 0.1, 0},
      {"icosphere", [] { return fixtures::icosphere(1.0, 3); }, 0.1, 0},
  };
  for (const Case& c : cases) {
    fixtures::SurfaceMesh s = c.shape();
    const double reach = c.reach;
    EXPECT_EQ(fc_mesh3::countFacesThinnerThan(s.facet.get(), meanEdge(s), [reach](const Face<R3>&) { return reach; }),
              c.faces)
        << c.what;
    EXPECT_EQ(s.facet->grid, nullptr) << c.what;
  }
}

TEST(SelfIntersections, RefusesASurfaceThatCarriesAGrid) {
  ScopedLog log;
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  auto* grid = HashOrtoMesh<R3>::create(cube.facet->box3(), 1.0);
  cube.facet->grid = grid;
  EXPECT_THROW(fc_mesh3::countSurfaceSelfIntersections(cube.facet.get(), 1.0), int);
  EXPECT_TRUE(logged(log, "error fc_mesh3.124553983 code-blue"));
  EXPECT_EQ(cube.facet->grid, grid);  // left to the surface, which deletes it
  // A surface without faces has nothing to count.
  Facet<R3> empty;
  EXPECT_EQ(fc_mesh3::countSurfaceSelfIntersections(&empty, 1.0), 0u);
}

}  // namespace

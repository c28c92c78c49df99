// The meshing tests' result checker (tests/support/mesh_report) on the shape
// fixtures it is meant for, with the closed fixtures' own shape checked on
// the way: what each fixture promises (closed, outward, its genus) is what
// the checker must report.

#include "support/mesh_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/shape_fixtures.h"

namespace {

using mesh_report::MeshReport;

struct ShapeCase {
  const char* name;
  std::function<fixtures::SurfaceMesh()> make;
  double h;
  bool closed;
  int euler;
  int sign;       // of the signed volume
  double volume;  // exactly (0: the sign only)
  double minAngle, maxAngle;
  double edgeMin, edgeMax;  // over h
};

TEST(MeshReport, ShapesReportTheirTopologyVolumeAnglesAndEdges) {
  const double s2 = std::sqrt(2.0);
  const ShapeCase cases[] = {
      {"cube", [] { return fixtures::cubeSurface(); }, 1.0, true, 2, 1, 1.0, 45, 90, 1.0, s2},
      {"inward sphere", [] { return fixtures::icosphere(1.0, 1, true); }, 1.0, true, 2, -1, 0, 0, 0, 0, 0},
      {"torus", [] { return fixtures::torus(2.0, 0.5, 24, 12); }, 1.0, true, 0, 1, 0, 0, 0, 0, 0},
      {"genus-2 block", [] { return fixtures::genus2Block(2); }, 0.5, true, -2, 1, 13.0, 45, 90, 1.0, s2},
      {"thin plate", [] { return fixtures::box(R3{1, 1, 0.02}, 4, 4, 1, false); }, 0.25, true, 2, 1, 0.02, 0, 90,
       0.08, 0},
      {"open square", [] { return fixtures::openSquare(); }, 1.0, false, 1, 0, 0, 45, 90, 1.0, s2},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::SurfaceMesh m = c.make();
    ASSERT_TRUE(consistency::isConsistent(*m.facet));
    const MeshReport r = mesh_report::report(*m.facet, c.h);
    EXPECT_EQ(r.closed(), c.closed);
    EXPECT_TRUE(r.manifold());
    EXPECT_TRUE(r.oriented());
    EXPECT_EQ(r.euler, c.euler);
    EXPECT_EQ(r.euler, consistency::eulerCharacteristic(*m.facet));
    EXPECT_EQ(r.triangles, m.faces.size());
    EXPECT_EQ(r.quads, 0u);
    EXPECT_EQ(r.nodes, m.nodes.size());
    if (c.sign != 0) {
      EXPECT_EQ(r.signedVolume > 0.0 ? 1 : -1, c.sign);
    }
    if (c.volume != 0) {
      EXPECT_NEAR(r.signedVolume, c.volume, 1e-12);
    }
    if (c.minAngle > 0) {
      EXPECT_NEAR(r.minAngle, c.minAngle, 1e-9);
    }
    if (c.maxAngle > 0) {
      EXPECT_NEAR(r.maxAngle, c.maxAngle, 1e-9);
    }
    if (c.edgeMin > 0) {
      EXPECT_NEAR(r.edgeMin, c.edgeMin, 1e-9);
    }
    if (c.edgeMax > 0) {
      EXPECT_NEAR(r.edgeMax, c.edgeMax, 1e-9);
    }
    EXPECT_LE(r.edgeMin, r.edgeMean);
    EXPECT_LE(r.edgeMean, r.edgeMax);
  }
}

TEST(MeshReport, TorusVolumeAndSphereShapeComeOutOfTheGeometry) {
  // The torus's polyhedron lies inside the smooth one: its volume is a bit
  // below 2 pi^2 R r^2.
  const MeshReport torus = mesh_report::report(*fixtures::torus(2.0, 0.5, 48, 24).facet, 1.0);
  const double smooth = 2.0 * M_PI * M_PI * 2.0 * 0.25;
  EXPECT_LT(torus.signedVolume, smooth);
  EXPECT_GT(torus.signedVolume, 0.97 * smooth);
  // An icosphere of 4 levels: angles between about 55 and 65 degrees, none under 30.
  const MeshReport sphere = mesh_report::report(*fixtures::icosphere(1.0, 3).facet, 0.1);
  EXPECT_GT(sphere.minAngle, 50.0);
  EXPECT_LT(sphere.maxAngle, 75.0);
  EXPECT_EQ(sphere.shareUnder30, 0.0);
  // A third triangle on two right ones: its apex angle 53 degrees, then 14.
  for (const auto& [apexY, share] : {std::pair{2.0, 0.0}, std::pair{5.0, 1.0 / 3.0}}) {
    fixtures::SurfaceMesh m = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5, apexY, 0}},
                                                    {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}});
    EXPECT_NEAR(mesh_report::report(*m.facet, 1.0).shareUnder30, share, 1e-12);
  }
}

TEST(MeshReport, TwoClosedSurfacesTouchingAtOneNodeAreNotManifold) {
  // Two tetrahedra sharing node 0: each edge has its two faces, but the faces
  // around node 0 form two fans.
  fixtures::SurfaceMesh m = fixtures::surfaceFrom(
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 5, 4}, {0, 4, 6}, {0, 6, 5}, {4, 5, 6}});
  const MeshReport r = mesh_report::report(*m.facet, 1.0);
  EXPECT_TRUE(r.closed());
  EXPECT_TRUE(r.oriented());
  EXPECT_FALSE(r.manifold());
  EXPECT_EQ(r.multiFanNodes, 1u);
  EXPECT_EQ(r.overusedEdges, 0u);
  EXPECT_EQ(r.euler, 3);
}

TEST(MeshReport, QuadsCountOnceWithTheirAreaAndCornerAngles) {
  // Two unit squares as quads, then one of them split back into triangles.
  fixtures::SurfaceMesh strip = fixtures::quadStrip(2);
  MeshReport r = mesh_report::report(*strip.facet, 1.0);
  EXPECT_EQ(r.quads, 2u);
  EXPECT_EQ(r.triangles, 0u);
  EXPECT_EQ(r.edges, 9u);  // seven sides and two diagonals
  EXPECT_NEAR(r.quadAreaShare, 1.0, 1e-12);
  EXPECT_NEAR(r.quadMinAngle, 90.0, 1e-9);
  EXPECT_NEAR(r.quadMaxAngle, 90.0, 1e-9);
  EXPECT_NEAR(r.quadMaxFold, 0.0, 1e-9);
  EXPECT_NEAR(r.quadMinJacobian, 1.0, 1e-12);
  EXPECT_EQ(r.nonConvexQuads, 0u);
  EXPECT_NEAR(r.edgeMax, 1.0, 1e-12);  // diagonals are no edges of a quad mesh
  EXPECT_EQ(r.euler, 1);

  strip.faces[0]->splitQuad();
  r = mesh_report::report(*strip.facet, 1.0);
  EXPECT_EQ(r.quads, 1u);
  EXPECT_EQ(r.triangles, 2u);
  EXPECT_NEAR(r.quadAreaShare, 0.5, 1e-12);
  EXPECT_NEAR(r.edgeMax, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(r.minAngle, 45.0, 1e-9);
  EXPECT_NE(mesh_report::summary(r).find("quad area 0.5000"), std::string::npos);

  // The quad left folded along its diagonal (node 1 to node 5): its corner
  // (2, 0) raised by 1 tilts that triangle's normal to (-1, 1, 1).
  strip.nodes[2]->point.z = 1.0;
  r = mesh_report::report(*strip.facet, 1.0);
  EXPECT_NEAR(r.quadMaxFold, std::acos(1.0 / std::sqrt(3.0)) * 180.0 / 3.141592653589793, 1e-9);
  EXPECT_EQ(r.nonConvexQuads, 0u);  // folded, but every corner turns the same way

  // Flat again with the diagonal's end node 1 pulled to (1.8, 0.5): both
  // triangles keep their orientation, but the quad turns back at node 1.
  strip.nodes[2]->point.z = 0.0;
  strip.nodes[1]->point = R3{1.8, 0.5, 0.0};
  r = mesh_report::report(*strip.facet, 1.0);
  EXPECT_EQ(r.nonConvexQuads, 1u);
  EXPECT_LT(r.quadMinJacobian, 0.0);
}

TEST(MeshReport, AnEmptySurfaceReportsZeros) {
  Facet<R3> empty;
  const MeshReport r = mesh_report::report(empty, 1.0);
  EXPECT_EQ(r.nodes + r.triangles + r.quads + r.edges, 0u);
  EXPECT_EQ(r.euler, 0);
  EXPECT_EQ(r.minAngle + r.edgeMin + r.edgeMax + r.quadMinAngle, 0.0);
}

}  // namespace

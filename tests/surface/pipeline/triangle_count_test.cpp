// The lone triangles of a quad-dominant surface.

#include "surface/pipeline/triangle_count.h"

#include <gtest/gtest.h>

#include "core/mesh.h"
#include "support/fixtures.h"

namespace {

TEST(TriangleCount, FacesOutsideQuads) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(3);
  EXPECT_EQ(fc_mesh::triangleCount(*strip.facet), 0u);
  // Splitting one quad by hand leaves two lone triangles.
  strip.faces[2]->quadEdge = -1;
  strip.faces[3]->quadEdge = -1;
  EXPECT_EQ(fc_mesh::triangleCount(*strip.facet), 2u);

  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  EXPECT_EQ(fc_mesh::triangleCount(*octahedron.facet), 8u);
  Facet<R3> empty;
  EXPECT_EQ(fc_mesh::triangleCount(empty), 0u);
}

}  // namespace

// The element counts that buffer output reports: quads and lone triangles of
// a surface, elements of a volume mesh by kind, and the output numbering.

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/mesh_measure.h"
#include "support/fixtures.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/triangle_count.h"
#include "volume/supercell.h"

namespace {

TEST(MeshCounts, QuadsAndLoneTriangles) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(3);
  EXPECT_EQ(fc_mesh_measure::countQuads(*strip.facet), 3u);
  EXPECT_EQ(fc_mesh::triangleCount(*strip.facet), 0u);

  // Splitting one quad by hand leaves two lone triangles.
  strip.faces[2]->quadEdge = -1;
  strip.faces[3]->quadEdge = -1;
  EXPECT_EQ(fc_mesh_measure::countQuads(*strip.facet), 2u);
  EXPECT_EQ(fc_mesh::triangleCount(*strip.facet), 2u);

  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  EXPECT_EQ(fc_mesh_measure::countQuads(*octahedron.facet), 0u);
  EXPECT_EQ(fc_mesh::triangleCount(*octahedron.facet), 8u);

  Facet<R3> empty;
  EXPECT_EQ(fc_mesh_measure::countQuads(empty), 0u);
  EXPECT_EQ(fc_mesh::triangleCount(empty), 0u);
}

TEST(MeshCounts, ElementsByKindCountASupercellOnceAtItsHead) {
  fixtures::VolumeMesh block = fixtures::tetBlock(2);  // 8 cubes of 6 cells
  ElementCounts counts;
  EXPECT_EQ(fc_mesh_measure::countElementsByKind(*block.mesh, &counts), 48u);
  EXPECT_EQ(counts.tetrahedra, 48u);

  // The six cells of the first cube form a hexahedron, the next three a prism.
  auto* hex = new supercell();
  hex->kind = SUPERCELL_HEX;
  for (int k = 0; k < 6; ++k) {
    hex->members[k] = block.cells[k];
    block.cells[k]->supercell = hex;
  }
  hex->count = 6;
  auto* prism = new supercell();
  prism->kind = SUPERCELL_PRISM;
  for (int k = 0; k < 3; ++k) {
    prism->members[k] = block.cells[8 - k];  // the head is not the first in the list
    block.cells[8 - k]->supercell = prism;
  }
  prism->count = 3;
  EXPECT_EQ(fc_mesh_measure::countElementsByKind(*block.mesh, &counts), 41u);
  EXPECT_EQ(counts.tetrahedra, 39u);
  EXPECT_EQ(counts.hexahedra, 1u);
  EXPECT_EQ(counts.prisms, 1u);
  EXPECT_EQ(counts.pyramids, 0u);
  EXPECT_EQ(fc_mesh_measure::countElementsByKind(*block.mesh, nullptr), 41u);
}

TEST(MeshCounts, NodesAreNumberedInListOrder) {
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  for (Node<R3>* node : octahedron.nodes) node->number = 77;
  fc_mesh_atoms::numberNodes(octahedron.facet->nodes);
  for (std::size_t i = 0; i < octahedron.nodes.size(); ++i) EXPECT_EQ(octahedron.nodes[i]->number, int(i));
  Facet<R3> empty;
  fc_mesh_atoms::numberNodes(empty.nodes);  // no list yet: nothing to do
}

}  // namespace

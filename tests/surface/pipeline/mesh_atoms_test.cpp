// Node numbering for output.

#include "surface/pipeline/mesh_atoms.h"

#include <gtest/gtest.h>

#include "core/mesh.h"
#include "support/fixtures.h"

namespace {

TEST(MeshAtoms, NodesAreNumberedInListOrder) {
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  for (Node<R3>* node : octahedron.nodes) node->number = 77;
  fc_mesh_atoms::numberNodes(octahedron.facet->nodes);
  for (std::size_t i = 0; i < octahedron.nodes.size(); ++i) EXPECT_EQ(octahedron.nodes[i]->number, int(i));
  Facet<R3> empty;
  fc_mesh_atoms::numberNodes(empty.nodes);  // no list yet: nothing to do
}

}  // namespace

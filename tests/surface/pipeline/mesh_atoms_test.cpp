// Node numbering for output, and the atoms held by a surface's faces.

#include "surface/pipeline/mesh_atoms.h"

#include <gtest/gtest.h>

#include "core/mesh.h"
#include "support/fixtures.h"
#include "surface/topology/atom.h"

namespace {

TEST(MeshAtoms, NodesAreNumberedInListOrder) {
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  for (Node<R3>* node : octahedron.nodes) node->number = 77;
  fc_mesh_atoms::numberNodes(octahedron.facet->nodes);
  for (std::size_t i = 0; i < octahedron.nodes.size(); ++i) EXPECT_EQ(octahedron.nodes[i]->number, int(i));
  Facet<R3> empty;
  fc_mesh_atoms::numberNodes(empty.nodes);  // no list yet: nothing to do
}

TEST(MeshAtoms, DeletingFaceAtomsLeavesNoLinkBehind) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  atom<R3>* atoms[3];
  const int faceOf[3] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    atoms[i] = new atom<R3>;
    atoms[i]->position.setOnFace(R3{0.5, 0.4, 0}, square.faces[std::size_t(faceOf[i])], LOCATION_IN_FACE, 0);
    square.faces[std::size_t(faceOf[i])]->addAtom(atoms[i]);
    atoms[i]->slotCount = atoms[i]->freeCount = 1;
  }
  // Linked across the two faces, and bound to a node.
  atoms[0]->slots[0] = {atoms[2], ATOM_LINK_REAL};
  atoms[2]->slots[0] = {atoms[0], ATOM_LINK_REAL};
  atoms[1]->node = square.nodes[3];
  square.nodes[3]->atom = atoms[1];
  fc_mesh_atoms::deleteFaceAtoms(square.facet.get());
  for (Face<R3>* face : square.faces) EXPECT_TRUE(face->atoms.empty());
  EXPECT_EQ(square.nodes[3]->atom, nullptr);
  Facet<R3> empty;
  fc_mesh_atoms::deleteFaceAtoms(&empty);
}

}  // namespace

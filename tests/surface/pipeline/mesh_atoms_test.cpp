// Node numbering for output, the atoms held by a surface's faces, and the
// relaxation of sown atoms.

#include "surface/pipeline/mesh_atoms.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mesh.h"
#include "support/fixtures.h"
#include "support/frame_fixtures.h"
#include "support/shape_fixtures.h"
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

// The open grid of 6 x 6 unit cells in z = 0, frames along x, size 1; atoms
// strictly inside its triangles.
class RelaxTest : public ::testing::Test {
 protected:
  static constexpr int n = 6;
  fixtures::SurfaceMesh m = [] {
    fixtures::SurfaceMesh g = fixtures::flatGrid(n, n);
    fixtures::setSurfaceFrames(g, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
    return g;
  }();

  atom<R3>* at(double x, double y) {
    const int i = static_cast<int>(x), j = static_cast<int>(y);
    const int c = j * n + i;
    meshposition p;
    p.initOnFace(R3{x, y, 0}, m.faces[x - i >= y - j ? 2 * c : 2 * c + 1], LOCATION_IN_FACE, 0);
    const tripole<R3> frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
    return atom<R3>::createOnSurface(p, &frame, true, false);
  }
  // a's slot k linked to a new atom at (x, y) by its opposite slot.
  atom<R3>* linked(atom<R3>* a, int k, double x, double y) {
    atom<R3>* b = at(x, y);
    EXPECT_TRUE(atom<R3>::linkAtoms(a, k, b, k ^ 1));
    return b;
  }
};

// Along one axis the atom moves to the point between its neighbours in the
// ratio of its own reach each way (equal on a flat grid): the midpoint, or
// half way there when another atom crowds the midpoint. No move when it is
// pinned, has one link, the move is below the threshold, both places are
// crowded, the reach runs off the border, or the place is far flatter than
// the atom's own curvature.
TEST_F(RelaxTest, MovesToTheBalancedPointBetweenItsNeighbours) {
  struct Case {
    const char* what;
    double ax;             // the atom at (ax, 3.6)
    double n0x, n1x;       // neighbours at (n0x, 3.6) in slot 0, (n1x, 3.6) in slot 1; n1x 0 for none
    double crowdX;         // another atom at (crowdX, 3.6); 0 for none
    std::uint16_t flags;   // of the atom
    double k1;             // the atom's curvature
    bool moves;
    double toX;
  };
  const Case cases[] = {
      {"to the midpoint", 3.3, 4.3, 2.1, 0, 0, 0, true, 3.2},
      {"half way when the midpoint is crowded", 3.3, 4.3, 2.1, 2.93, 0, 0, true, 3.25},
      {"both places crowded", 3.3, 4.3, 2.1, 3.0, 0, 0, false, 3.3},
      {"pinned", 3.3, 4.3, 2.1, 0, ATOM_PINNED, 0, false, 3.3},
      {"on a marked vertex", 3.3, 4.3, 2.1, 0, ATOM_ON_MARKED, 0, false, 3.3},
      {"one link", 3.3, 4.3, 0, 0, 0, 0, false, 3.3},
      {"a move of 0.005 below 0.015", 3.3, 4.3, 2.29, 0, 0, 0, false, 3.3},
      {"a move of 0.02 above 0.015", 3.3, 4.3, 2.26, 0, 0, 0, true, 3.28},
      {"the reach runs off the border", 0.6, 1.6, 0.1, 0, 0, 0, false, 0.6},
      {"a curved atom into a flat place", 3.3, 4.3, 2.1, 0, 0, 2.0, false, 3.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fc_mesh_atoms::deleteFaceAtoms(m.facet.get());
    atom<R3>* a = at(c.ax, 3.6);
    a->flags = c.flags;
    if (c.k1 != 0) a->frame.setCurvatures(c.k1, 0.0);
    linked(a, 0, c.n0x, 3.6);
    if (c.n1x != 0) linked(a, 1, c.n1x, 3.6);
    if (c.crowdX != 0) at(c.crowdX, 3.6);
    EXPECT_EQ(fc_mesh_atoms::relaxAtom(a, 0.015), c.moves);
    EXPECT_NEAR(a->position.point.x, c.toX, 1e-9);
    EXPECT_NEAR(a->position.point.y, 3.6, 1e-9);
    EXPECT_EQ(a->linkCount(), c.n1x != 0 ? 2 : 1);
  }
}

// With both axes linked the move goes toward both midpoints, and an atom
// already at both stays.
TEST_F(RelaxTest, BalancesBothAxesAtOnce) {
  atom<R3>* a = at(3.3, 3.6);
  linked(a, 0, 4.3, 3.6);
  linked(a, 1, 2.1, 3.6);  // midpoint x 3.2
  linked(a, 2, 3.3, 4.6);
  linked(a, 3, 3.3, 2.8);  // midpoint y 3.7
  ASSERT_TRUE(fc_mesh_atoms::relaxAtom(a, 0.015));
  EXPECT_LT(a->position.point.x, 3.3);
  EXPECT_GT(a->position.point.x, 3.2);
  EXPECT_GT(a->position.point.y, 3.6);
  EXPECT_LT(a->position.point.y, 3.7);

  atom<R3>* b = at(1.4, 1.3);
  linked(b, 0, 2.4, 1.3);
  linked(b, 1, 0.4, 1.3);
  linked(b, 2, 1.4, 2.3);
  linked(b, 3, 1.4, 0.3);
  EXPECT_FALSE(fc_mesh_atoms::relaxAtom(b, 0.015));
}

// A pass: an atom that stays becomes settled and is skipped from then on;
// one that moves is unsettled together with its neighbours.
TEST_F(RelaxTest, APassSettlesWhatStaysAndWakesTheNeighboursOfWhatMoves) {
  atom<R3>* moving = at(3.3, 3.6);
  atom<R3>* n0 = linked(moving, 0, 4.3, 3.6);
  atom<R3>* n1 = linked(moving, 1, 2.1, 3.6);
  n0->flags |= ATOM_SETTLED;
  n1->flags |= ATOM_SETTLED;
  atom<R3>* asleep = at(3.3, 1.6);  // would move, but is settled
  linked(asleep, 0, 4.3, 1.6);
  linked(asleep, 1, 2.1, 1.6);
  asleep->flags |= ATOM_SETTLED;
  atom<R3>* lone = at(1.5, 5.5);  // no links: stays

  fc_mesh_atoms::relaxAtoms({moving, asleep, lone}, 0.015);
  EXPECT_NEAR(moving->position.point.x, 3.2, 1e-9);
  EXPECT_EQ(moving->flags & ATOM_SETTLED, 0);
  EXPECT_EQ(n0->flags & ATOM_SETTLED, 0);
  EXPECT_EQ(n1->flags & ATOM_SETTLED, 0);
  EXPECT_NEAR(asleep->position.point.x, 3.3, 1e-9);
  EXPECT_NE(lone->flags & ATOM_SETTLED, 0);

  // Balanced now: the next pass settles it.
  fc_mesh_atoms::relaxAtoms({moving}, 0.015);
  EXPECT_NE(moving->flags & ATOM_SETTLED, 0);
}

}  // namespace

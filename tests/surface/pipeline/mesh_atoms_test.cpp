// The atoms of a surface as a whole: seed atoms for regions without atoms,
// the removal of regions with too few atoms, collecting and deleting all
// face atoms, node numbering for output, and the relaxation of sown atoms.

#include "surface/pipeline/mesh_atoms.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/frame_fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"

namespace {

// `count` separate tetrahedron surfaces along x; tetrahedron t holds nodes
// 4t..4t+3 and faces 4t..4t+3.
fixtures::SurfaceMesh tetrahedra(int count) {
  std::vector<R3> points;
  std::vector<std::array<int, 3>> triangles;
  for (int t = 0; t < count; ++t) {
    const int n = 4 * t;
    for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}}) points.push_back(R3{3.0 * t + p.x, p.y, p.z});
    for (const auto& f : {std::array<int, 3>{n, n + 2, n + 1}, {n, n + 1, n + 3}, {n, n + 3, n + 2}, {n + 1, n + 2, n + 3}})
      triangles.push_back(f);
  }
  return fixtures::surfaceFrom(points, triangles);
}

// Full frames on every node: size 1, weight 0.
void frameAll(fixtures::SurfaceMesh& m) { fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f); }

atom<R3>* addAtom(Face<R3>* f) {
  const R3 a = f->cornerPoint(0), b = f->cornerPoint(1), c = f->cornerPoint(2);
  meshposition p;
  p.setOnFace(R3{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3}, f, LOCATION_IN_FACE, 0);
  const tripole<R3> frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  return atom<R3>::createOnSurface(p, &frame, true, false);
}

int faceCount(const Facet<R3>& f) { return static_cast<int>(f.faces->childCount()); }

bool anyRegionMark(const Facet<R3>& f) { return f.faces->anyChildHasMark(MARK_LOCAL1 | MARK_LOCAL2); }

TEST(SeedEmptyRegions, OneSeedPerRegionWithoutAtomsAtItsHeaviestNode) {
  // Three closed pieces; the middle one already holds an atom.
  fixtures::SurfaceMesh m = tetrahedra(3);
  frameAll(m);
  m.nodes[2]->frame.weight = 0.5;   // piece 0: node 2 heaviest
  m.nodes[5]->frame.weight = 0.9;   // piece 1: holds an atom, no seed
  m.nodes[9]->frame.weight = 0.25;  // piece 2: nodes 9 and 10 tie, the first wins
  m.nodes[10]->frame.weight = 0.25;
  addAtom(m.faces[4]);

  EXPECT_EQ(fc_mesh_atoms::seedEmptyRegions(*m.facet), 2);
  EXPECT_FALSE(anyRegionMark(*m.facet));
  std::vector<atom<R3>*> atoms;
  EXPECT_EQ(fc_mesh_atoms::collectFaceAtoms(*m.facet, atoms), 3);
  int seeds = 0;
  for (atom<R3>* a : atoms) {
    if (a->position.locationKind() != LOCATION_AT_VERTEX) continue;
    ++seeds;
    Face<R3>* face = static_cast<Face<R3>*>(a->position.owner);
    const Node<R3>* at = face->cornerNode(a->position.localIndex());
    EXPECT_TRUE(at == m.nodes[2] || at == m.nodes[9]) << at->id;
    EXPECT_EQ(a->position.point, at->point);
    EXPECT_EQ(a->frame.weight, at->frame.weight);  // a copy of the node's frame
    EXPECT_EQ(a->slotCount, 4);
  }
  EXPECT_EQ(seeds, 2);
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
}

TEST(SeedEmptyRegions, ASmoothClosedSurfaceGetsExactlyOneSeed) {
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  frameAll(sphere);
  sphere.nodes[17]->frame.weight = 2.0;
  EXPECT_EQ(fc_mesh_atoms::seedEmptyRegions(*sphere.facet), 1);
  std::vector<atom<R3>*> atoms;
  ASSERT_EQ(fc_mesh_atoms::collectFaceAtoms(*sphere.facet, atoms), 1);
  EXPECT_EQ(atoms[0]->position.point, sphere.nodes[17]->point);
  EXPECT_EQ(fc_mesh_atoms::seedEmptyRegions(*sphere.facet), 0);  // it holds an atom now
}

TEST(SeedEmptyRegions, NoSeedAnywhereWhileOneNodeHasNoSize) {
  // The node without size lies in the other piece: still no seed at all.
  fixtures::SurfaceMesh m = tetrahedra(2);
  frameAll(m);
  m.nodes[6]->frame.size = 0.0f;
  EXPECT_EQ(fc_mesh_atoms::seedEmptyRegions(*m.facet), 0);
  EXPECT_FALSE(anyRegionMark(*m.facet));
  // The same answer from the seed of one region.
  FaceRegionWalk walk;
  ASSERT_EQ(fc_mesh_search2::markNextFaceRegion(*m.facet, walk), 4);
  EXPECT_EQ(fc_mesh_atoms::seedRegionAtom(*m.facet), nullptr);
}

TEST(SeedRegionAtom, OnlyFullSurfaceFramesTouchingTheRegionQualify) {
  fixtures::SurfaceMesh m = tetrahedra(2);
  frameAll(m);
  m.nodes[5]->frame.weight = 9.0;  // heaviest, but in the other region
  m.nodes[1]->frame.weight = 3.0;
  m.nodes[1]->frame.type = TRIPOLE_VOLUME;
  m.nodes[2]->frame.weight = 2.0;
  m.nodes[2]->frame.flags &= static_cast<std::uint8_t>(~TRIPOLE_FULL_FRAME);
  m.nodes[3]->frame.weight = 1.0;
  m.nodes[0]->frame.weight = 1.0;  // ties with node 3 and comes first
  FaceRegionWalk walk;
  ASSERT_EQ(fc_mesh_search2::markNextFaceRegion(*m.facet, walk), 4);
  EXPECT_TRUE(fc_mark::nodeTouchesMarkedFace(m.nodes[0]));
  EXPECT_FALSE(fc_mark::nodeTouchesMarkedFace(m.nodes[5]));
  atom<R3>* seed = fc_mesh_atoms::seedRegionAtom(*m.facet);
  ASSERT_NE(seed, nullptr);
  EXPECT_EQ(seed->position.point, m.nodes[0]->point);
  // Nothing qualifies: weights not above -1 never win.
  for (Node<R3>* n : m.nodes) n->frame.weight = -1.0;
  EXPECT_EQ(fc_mesh_atoms::seedRegionAtom(*m.facet), nullptr);
}

// Every region with fewer than the 4 atoms a region needs to be kept gets
// one more seed (and counts as stalled until it has one), at its heaviest node not within its own size of an atom
// there; a region all within a size of its atoms is too small for its sizes
// and gets none, nor does a region that is kept.
TEST(SeedSparseRegions, ASparseRegionGetsASeedAwayFromItsAtoms) {
  // Piece 0 holds 4 atoms; piece 1 one atom at the centre of its face
  // (0, 0, 0), (0, 1, 0), (1, 0, 0), nodes 4 to 6 within 0.75 of it; piece 2
  // none; piece 3 one atom, its sizes 2.
  fixtures::SurfaceMesh m = tetrahedra(4);
  frameAll(m);
  for (int f : {0, 1, 2, 3}) addAtom(m.faces[f]);
  addAtom(m.faces[4]);
  m.nodes[5]->frame.weight = 0.9;  // heaviest of piece 1, but next to its atom
  m.nodes[10]->frame.weight = 0.5;
  addAtom(m.faces[12]);
  for (int k = 12; k < 16; ++k) m.nodes[k]->frame.size = 2.0f;

  EXPECT_EQ(fc_mesh_atoms::countStalledRegions(*m.facet), 2);  // the regions it seeds
  std::vector<atom<R3>*> seeds{nullptr};
  EXPECT_EQ(fc_mesh_atoms::seedSparseRegions(*m.facet, seeds), 2);
  ASSERT_EQ(seeds.size(), 3u);
  EXPECT_EQ(seeds[1]->position.point, m.nodes[7]->point);
  EXPECT_EQ(seeds[2]->position.point, m.nodes[10]->point);
  EXPECT_EQ(seeds[2]->frame.weight, 0.5);  // a copy of the node's frame
  std::vector<atom<R3>*> atoms;
  EXPECT_EQ(fc_mesh_atoms::collectFaceAtoms(*m.facet, atoms), 8);
  EXPECT_FALSE(anyRegionMark(*m.facet));
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
  // Piece 1 has no node a size away from its two atoms now; piece 2, with
  // one atom at node 10, has.
  EXPECT_EQ(fc_mesh_atoms::countStalledRegions(*m.facet), 1);

  m.nodes[0]->frame.size = 0.0f;  // no seed at all while a node has no size
  EXPECT_EQ(fc_mesh_atoms::seedSparseRegions(*m.facet, seeds), 0);
  EXPECT_EQ(fc_mesh_atoms::countStalledRegions(*m.facet), 0);
}

struct SparseCase {
  const char* name;
  std::vector<int> atomsPerPiece;
  int removed;
  std::vector<bool> kept;
};

TEST(RemoveSparseComponents, RegionsWithFewerThanFourAtomsGo) {
  const SparseCase cases[] = {
      {"3 go, 4 stay", {3, 4}, 1, {false, true}},
      {"4 stay, 0 goes", {4, 0}, 1, {true, false}},
      // Two regions of equal size, the first sparse: once it is gone the
      // second has the surface's face count, and it is still judged.
      {"both sparse", {3, 2}, 2, {false, false}},
      {"first sparse, second kept", {1, 5}, 1, {false, true}},
      {"the whole surface, sparse", {2}, 1, {false}},
      {"the whole surface, kept", {4}, 0, {true}},
  };
  for (const SparseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int pieces = static_cast<int>(c.atomsPerPiece.size());
    fixtures::SurfaceMesh m = tetrahedra(pieces);
    frameAll(m);
    std::vector<DEHandle> firstFaces;
    for (int t = 0; t < pieces; ++t) {
      firstFaces.push_back(m.faces[4 * t]->handle());
      for (int k = 0; k < c.atomsPerPiece[t]; ++k) addAtom(m.faces[4 * t + k % 4]);
    }
    EXPECT_EQ(fc_mesh::removeSparseComponents(*m.facet), c.removed);
    int keptFaces = 0;
    for (int t = 0; t < pieces; ++t) {
      EXPECT_EQ(firstFaces[t].isValid(true), c.kept[t]) << "piece " << t;
      if (c.kept[t]) keptFaces += 4;
    }
    EXPECT_EQ(faceCount(*m.facet), keptFaces);
    EXPECT_FALSE(anyRegionMark(*m.facet));
    EXPECT_TRUE(consistency::isConsistent(*m.facet));
  }
}

TEST(RemoveSparseComponents, PiecesTouchingAtANodeAreOneRegion) {
  // Two tetrahedra sharing node 0, with 2 atoms each: 4 atoms in one region.
  fixtures::SurfaceMesh m = fixtures::surfaceFrom(
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 5, 4}, {0, 4, 6}, {0, 6, 5}, {4, 5, 6}});
  for (int f : {0, 1, 4, 5}) addAtom(m.faces[f]);
  EXPECT_EQ(fc_mesh::removeSparseComponents(*m.facet), 0);
  EXPECT_EQ(faceCount(*m.facet), 8);
}

TEST(DeleteMarkedFaces, DeletesTheMarkedFacesWithTheirAtoms) {
  fixtures::SurfaceMesh m = tetrahedra(2);
  addAtom(m.faces[1]);
  for (int f : {0, 1, 2, 3}) m.faces[f]->setMark(MARK_LOCAL1, true);
  m.faces[5]->setMark(MARK_LOCAL2, true);
  EXPECT_EQ(fc_mesh::deleteMarkedFaces(*m.facet), 4);
  EXPECT_EQ(faceCount(*m.facet), 4);
  EXPECT_EQ(m.facet->nodes->childCount(), 4u);  // the nodes left free went too
  std::vector<atom<R3>*> atoms;
  EXPECT_EQ(fc_mesh_atoms::collectFaceAtoms(*m.facet, atoms), 0);
  EXPECT_EQ(fc_mesh::deleteMarkedFaces(*m.facet), 0);
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
}

TEST(MeshAtoms, CollectInFaceOrderThenDeleteAll) {
  fixtures::SurfaceMesh m = tetrahedra(2);
  frameAll(m);
  atom<R3>* a = addAtom(m.faces[5]);
  atom<R3>* b = addAtom(m.faces[1]);
  atom<R3>* c = addAtom(m.faces[5]);
  ASSERT_TRUE(atom<R3>::linkAtoms(a, 0, b, 2));
  b->bindNode(m.nodes[0]);
  std::vector<atom<R3>*> atoms{nullptr};
  EXPECT_EQ(fc_mesh_atoms::collectFaceAtoms(*m.facet, atoms), 3);
  EXPECT_EQ(atoms, (std::vector<atom<R3>*>{nullptr, b, a, c}));

  fc_mesh_atoms::deleteFaceAtoms(m.facet.get());
  atoms.clear();
  EXPECT_EQ(fc_mesh_atoms::collectFaceAtoms(*m.facet, atoms), 0);
  EXPECT_EQ(m.nodes[0]->atom, nullptr);
  EXPECT_EQ(faceCount(*m.facet), 8);
  EXPECT_TRUE(consistency::isConsistent(*m.facet));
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
  // Half way to (3.25, 3.65) is (3.275, 3.625); each axis then puts the
  // point back at the ratio of its neighbours' distances, which pulls it
  // past the plain half step toward both midpoints.
  EXPECT_NEAR(a->position.point.x, 3.238479058577524, 1e-9);
  EXPECT_NEAR(a->position.point.y, 3.6616756383327527, 1e-9);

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

TEST(MeshAtoms, NodesAreNumberedInListOrder) {
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  for (Node<R3>* node : octahedron.nodes) node->number = 77;
  fc_mesh_atoms::numberNodes(octahedron.facet->nodes);
  for (std::size_t i = 0; i < octahedron.nodes.size(); ++i) EXPECT_EQ(octahedron.nodes[i]->number, int(i));
  Facet<R3> empty;
  fc_mesh_atoms::numberNodes(empty.nodes);  // no list yet: nothing to do
}

}  // namespace

// The atoms of a surface as a whole: seed atoms for regions without atoms,
// the removal of regions with too few atoms, collecting and deleting all
// face atoms, and node numbering for output.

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

TEST(MeshAtoms, NodesAreNumberedInListOrder) {
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  for (Node<R3>* node : octahedron.nodes) node->number = 77;
  fc_mesh_atoms::numberNodes(octahedron.facet->nodes);
  for (std::size_t i = 0; i < octahedron.nodes.size(); ++i) EXPECT_EQ(octahedron.nodes[i]->number, int(i));
  Facet<R3> empty;
  fc_mesh_atoms::numberNodes(empty.nodes);  // no list yet: nothing to do
}

}  // namespace

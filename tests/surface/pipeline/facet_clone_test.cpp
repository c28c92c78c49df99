// The clone of a surface: nodes, faces, marks, frames, quads and atoms copied,
// atom links rebuilt through the same slots, and every source node and atom
// twinned with its copy.

#include "surface/pipeline/facet_clone.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/frame_fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"

namespace {

// Collects the pool's children in list order, cast to T, and returns an empty vector when the pool
// has no child list yet.
template <class T> std::vector<T*> childrenOf(const ContTyped<T>& pool) {
  std::vector<T*> out;
  if (const de_list* list = pool.children())
    for (DE* child : *list) out.push_back(static_cast<T*>(child));
  return out;
}

// Builds an atom on face f for one location kind: at corner `index`, on the edge from corner
// `index` to the next corner at parameter t, or otherwise at the centroid. For example, kind
// on-edge with index 1 and t 0.25 puts it a quarter of the way from corner 1 to corner 2.
atom<R3>* atomAt(Face<R3>* f, int kind, int index, double t = 0.5) {
  R3 p;
  if (kind == LOCATION_AT_VERTEX) {
    p = f->cornerPoint(index);
  } else if (kind == LOCATION_ON_EDGE) {
    // The modulo wraps edge 2 back to corner 0, so an edge index of 2 runs from corner 2 to corner
    // 0.
    const R3 a = f->cornerPoint(index), b = f->cornerPoint((index + 1) % 3);
    p = R3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
  } else {
    const R3 a = f->cornerPoint(0), b = f->cornerPoint(1), c = f->cornerPoint(2);
    p = R3{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
  }
  meshposition at;
  at.setOnFace(p, f, kind, index);
  const tripole<R3> frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, 0.5f);
  return atom<R3>::createOnSurface(at, &frame, true, false);
}

// A grid of 2 x 1 cells: its first cell joined into a quad, marks on nodes,
// faces and one side of an edge, node frames, and three atoms, two of them
// linked, with slots in every state.
struct Scene {
  fixtures::SurfaceMesh m = fixtures::flatGrid(2, 1);
  atom<R3>* inside = nullptr;
  atom<R3>* onEdge = nullptr;
  atom<R3>* atVertex = nullptr;

  Scene() {
    fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, 0.5f);
    // Node 1 gets a weight unlike the others, so the per-node weight check in the copy test can
    // tell a copied frame from the shared default.
    m.nodes[1]->frame.weight = 0.75;
    m.nodes[4]->setMark(MARK_RIDGE | MARK_LOCAL2, true);
    m.faces[2]->setMark(MARK_LOCAL1, true);
    m.faces[3]->edgeMarks[0] |= MARK_MESH2;  // one side only: the diagonal of cell 1 seen from face 3
    // Joining edge 2 of face 0 pairs faces 0 and 1 into a quad; the copy test later expects face 1
    // as face 0's quad partner in the clone.
    EXPECT_TRUE(m.faces[0]->joinQuad(2, nullptr, 0, 0));
    inside = atomAt(m.faces[1], LOCATION_IN_FACE, 0);
    onEdge = atomAt(m.faces[2], LOCATION_ON_EDGE, 1, 0.25);
    atVertex = atomAt(m.faces[3], LOCATION_AT_VERTEX, 2);
    inside->flags = ATOM_SETTLED | ATOM_PINNED;
    inside->priority = 3;
    inside->subPriority = 7;
    // The two links form a chain, inside to onEdge to atVertex, so onEdge has links on two of its
    // slots.
    EXPECT_TRUE(atom<R3>::linkAtoms(inside, 1, onEdge, 3));
    EXPECT_TRUE(atom<R3>::linkAtoms(onEdge, 0, atVertex, 2));
    // Slots 0 and 2 are set by hand to the vacuum and occupied states, so that together with the
    // linked slot 1 the clone meets slots in every state; freeCount drops by 2 to match, and the
    // copy test expects 1.
    inside->slots[0].state = ATOM_LINK_VACUUM;
    inside->slots[2].state = ATOM_LINK_OCCUPIED;
    inside->freeCount -= 2;
  }
};

TEST(CloneFacet, CopiesNodesFacesMarksQuadsAndAtoms) {
  Scene scene;
  fixtures::SurfaceMesh& m = scene.m;
  std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(m.facet.get());
  ASSERT_NE(clone, nullptr);
  // cloneFacet hands back an owning pointer; resetting it later is what clears the twins.
  EXPECT_TRUE(consistency::isConsistent(*clone));  // the source is not: an edge word differs from its twin

  const std::vector<Node<R3>*> nodes = childrenOf(*clone->nodes);
  ASSERT_EQ(nodes.size(), m.nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]->point, m.nodes[i]->point);
    EXPECT_EQ(nodes[i]->mark, m.nodes[i]->mark);
    EXPECT_EQ(nodes[i]->kind, 2);
    EXPECT_EQ(nodes[i]->frame.weight, m.nodes[i]->frame.weight);
    EXPECT_EQ(nodes[i]->frame.size, m.nodes[i]->frame.size);
    // Twins must point both ways: each copy to its source, and each source to its copy.
    EXPECT_EQ(nodes[i]->twin, m.nodes[i]);
    EXPECT_EQ(m.nodes[i]->twin, nodes[i]);
  }
  const std::vector<Face<R3>*> faces = childrenOf(*clone->faces);
  ASSERT_EQ(faces.size(), m.faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // The copy's corners must be the twins of the source corners, not the source nodes themselves.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(faces[i]->cornerNode(k), m.faces[i]->cornerNode(k)->twin);
    EXPECT_EQ(faces[i]->mark, m.faces[i]->mark);
    EXPECT_EQ(faces[i]->quadEdge, m.faces[i]->quadEdge);
    EXPECT_EQ(faces[i]->atoms.size(), m.faces[i]->atoms.size());
  }
  // The edge marked on one side is marked on both in the copy.
  EXPECT_FALSE(scene.m.faces[2]->edgeHasMark(2, MARK_MESH2));
  EXPECT_TRUE(faces[3]->edgeHasMark(0, MARK_MESH2));
  // opposite() gives the face and edge index across the shared edge, so this reads the other side
  // of the same edge in the copy.
  const FaceEdge across = FaceEdge{faces[3], 0}.opposite();
  ASSERT_NE(across.face, nullptr);
  EXPECT_TRUE(across.face->edgeHasMark(across.edge, MARK_MESH2));
  EXPECT_TRUE(faces[0]->hasMark(MARK_QUAD) && faces[0]->quadPartner() == faces[1]);

  for (atom<R3>* a : {scene.inside, scene.onEdge, scene.atVertex}) {
    atom<R3>* copy = a->twin;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->twin, a);
    EXPECT_EQ(copy->position.point, a->position.point);
    EXPECT_EQ(copy->position.location, a->position.location);
    // Maps the source owner face to the copy face of the same index; any owner other than faces 1
    // and 2 is taken to be face 3.
    EXPECT_EQ(copy->position.owner, static_cast<Face<R3>*>(a->position.owner) == m.faces[1]   ? faces[1]
                                    : static_cast<Face<R3>*>(a->position.owner) == m.faces[2] ? faces[2]
                                                                                              : faces[3]);
    EXPECT_EQ(copy->flags, a->flags);
    EXPECT_EQ(copy->priority, a->priority);
    EXPECT_EQ(copy->subPriority, a->subPriority);
    EXPECT_EQ(copy->freeCount, a->freeCount);
    ASSERT_EQ(copy->slotCount, a->slotCount);
    for (int k = 0; k < a->slotCount; ++k) {
      EXPECT_EQ(copy->slots[k].state, a->slots[k].state) << k;
      // Linked slots must point at the neighbour's copy, and empty slots stay null.
      EXPECT_EQ(copy->slots[k].atom, a->slots[k].atom ? a->slots[k].atom->twin : nullptr) << k;
      if (a->slots[k].atom != nullptr) {
        // The back link must land in the same slot number on the copy's side.
        EXPECT_EQ(copy->backLinkIndex(k), a->backLinkIndex(k));
      }
    }
  }
  EXPECT_EQ(scene.inside->twin->freeCount, 1);

  // Destroying the copy clears the twins it held.
  clone.reset();
  // Once the clone is gone, no source node or atom may keep a pointer into it.
  for (Node<R3>* n : m.nodes) EXPECT_EQ(n->twin, nullptr);
  EXPECT_EQ(scene.inside->twin, nullptr);
}

TEST(CloneFacet, ASecondCloneTakesOverTheTwins) {
  Scene scene;
  std::unique_ptr<Facet<R3>> first = fc_clone::cloneFacet(scene.m.facet.get());
  std::unique_ptr<Facet<R3>> second = fc_clone::cloneFacet(scene.m.facet.get());
  // The second clone re-twins every source element, so the first clone is left with no twins at
  // all.
  for (Node<R3>* n : childrenOf(*first->nodes)) EXPECT_EQ(n->twin, nullptr);
  for (Node<R3>* n : childrenOf(*second->nodes)) EXPECT_EQ(n->twin->twin, n);
  for (Face<R3>* f : childrenOf(*first->faces))
    for (atom<R3>* a : f->atoms) EXPECT_EQ(a->twin, nullptr);
  EXPECT_EQ(scene.inside->twin->twin, scene.inside);
  EXPECT_TRUE(consistency::isConsistent(*second));
}

// A null surface gives a null copy rather than a throw.
TEST(CloneFacet, EmptyCases) {
  EXPECT_EQ(fc_clone::cloneFacet(nullptr), nullptr);
  // Without atoms: faces with empty lists.
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  std::unique_ptr<Facet<R3>> copy = fc_clone::cloneFacet(cube.facet.get());
  EXPECT_EQ(copy->faces->childCount(), 12u);
  for (Face<R3>* f : childrenOf(*copy->faces)) EXPECT_TRUE(f->atoms.empty());
  // The cube has 8 nodes, 18 edges and 12 faces, so 8 - 18 + 12 = 2.
  EXPECT_EQ(consistency::eulerCharacteristic(*copy), 2);
  // Nodes without faces: a copy with nodes only.
  Facet<R3> bare;
  // The bare facet has a node but no faces, so the clone must copy nodes even when the face list
  // is empty.
  fixtures::addNode(*bare.nodes, R3{1, 2, 3}, 2);
  std::unique_ptr<Facet<R3>> nodesOnly = fc_clone::cloneFacet(&bare);
  EXPECT_EQ(nodesOnly->nodes->childCount(), 1u);
  EXPECT_EQ(nodesOnly->faces->childCount(), 0u);
}

TEST(CloneFacet, ALinkThatCannotBeCopiedIsAnInternalError) {
  ScopedLog log;
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer, so each case can mutate a fresh
    // Scene.
    void (*spoil)(Scene& scene, fixtures::SurfaceMesh& elsewhere);
  };
  const Case cases[] = {
      // Linked to an atom of another surface: it has no copy.
      {"foreign neighbour",
       [](Scene& s, fixtures::SurfaceMesh& elsewhere) {
         atom<R3>* stranger = atomAt(elsewhere.faces[0], LOCATION_IN_FACE, 0);
         // The stranger lives in the other grid and has no twin, so copying this link cannot find
         // a target.
         ASSERT_TRUE(atom<R3>::linkAtoms(s.atVertex, 0, stranger, 0));
       }},
      {"unknown slot state", [](Scene& s, fixtures::SurfaceMesh&) { s.inside->slots[3].state = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Scene scene;
    // The other grid must stay alive through the clone call, since the foreign atom is stored on
    // its face.
    fixtures::SurfaceMesh elsewhere = fixtures::flatGrid(1, 1);
    c.spoil(scene, elsewhere);
    // The message in the log must be written even though the clone throws.
    EXPECT_ANY_THROW(fc_clone::cloneFacet(scene.m.facet.get()));
    EXPECT_TRUE(log.contains("error fc_clone.1249871 code-blue"));
    // The half-made copy is gone, and its twins with it.
    for (Node<R3>* n : scene.m.nodes) EXPECT_EQ(n->twin, nullptr);
    EXPECT_EQ(scene.inside->twin, nullptr);
  }
}

}  // namespace

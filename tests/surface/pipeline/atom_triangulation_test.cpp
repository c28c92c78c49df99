// Atom triangulation: nodes marked from their edges; atoms inserted as
// vertex, face and edge atoms (exact ends, chains along an edge, the nudge
// off an input edge, atoms of a replaced face, links and twins, an
// interrupt); nodes without atoms removed (the required-line rule, try 0,
// leftovers bound to the clone); the whole stage on a sphere, its traces,
// messages and early end; and the stage run by the pipeline driver.

#include "surface/pipeline/atom_triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/registry.h"
#include "geometry/mesh_search2.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/atom_fixtures.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/frame_fixtures.h"
#include "support/mesh_report.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/facet_clone.h"
#include "surface/pipeline/surface_pipeline.h"
#include "surface/topology/edge_flips.h"

namespace {

using fixtures::SurfaceMesh;

std::vector<Node<R3>*> nodesOf(const Facet<R3>& facet) {
  std::vector<Node<R3>*> nodes;
  if (const de_list* list = facet.nodes->children())
    for (DE* child : *list) nodes.push_back(static_cast<Node<R3>*>(child));
  return nodes;
}

std::size_t atomCount(const Facet<R3>& facet) {
  std::size_t n = 0;
  if (const de_list* list = facet.faces->children())
    for (DE* child : *list) n += static_cast<Face<R3>*>(child)->atoms.size();
  return n;
}

Node<R3>* nodeAt(const Facet<R3>& facet, const R3& p) {
  for (Node<R3>* n : nodesOf(facet))
    if (n->point == p) return n;
  return nullptr;
}

bool joined(Node<R3>* a, Node<R3>* b) { return a != nullptr && b != nullptr && EdgeFaces(a, b, 1).hasFace(); }

std::uint64_t edgeWord(Node<R3>* a, Node<R3>* b) {
  const FaceEdge side = EdgeFaces(a, b, 1).firstSide();
  return side.face != nullptr ? side.face->edgeMarks[side.edge] : 0;
}

R3 lerp(const R3& a, const R3& b, double t) { return fc_math::add(a, fc_math::scale(t, fc_math::sub(b, a))); }

R3 barycentric(const Face<R3>* f, double u, double v) {
  const R3 a = f->cornerPoint(0), b = f->cornerPoint(1), c = f->cornerPoint(2);
  return fc_math::add(a, fc_math::add(fc_math::scale(u, fc_math::sub(b, a)), fc_math::scale(v, fc_math::sub(c, a))));
}

tripole<R3> flatFrame(float size = 0.1f) { return fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, size); }

// Answers the interrupt check true from the given call on (1 the first).
struct InterruptAt {
  explicit InterruptAt(int call) {
    at = call;
    calls = 0;
    control.hooks.isInterrupted = [] { return ++calls >= at ? 1 : 0; };
    control.apply();
  }
  static inline int at = 0;
  static inline int calls = 0;
  ScopedRunControl control;
};

// ---- markNodesOnMarkedEdges

TEST(MarkNodesOnMarkedEdges, MarksBothEndsOfInnerAndBorderEdgesAndSkipsMarkedNodes) {
  // Grid 2 x 2: node (i, j) is nodes[3 j + i]; face 0 = (0, 1, 4) with the
  // open edge 0 -> 1 as its edge 0, face 1 = (0, 4, 3).
  SurfaceMesh grid = fixtures::flatGrid(2, 2);
  Facet<R3>& facet = *grid.facet;
  grid.faces[0]->edgeMarks[0] |= MARK_RIDGE;            // border edge 0-1: node 1 only sees it entering
  grid.faces[0]->setEdgeMark(2, MARK_REQUIRED, true, true);  // diagonal 4-0, both words
  grid.nodes[4]->mark |= MARK_REQUIRED;                  // already carries the bit

  EXPECT_EQ(fc_mesh::markNodesOnMarkedEdges(facet, MARK_RIDGE), 2);
  EXPECT_EQ(fc_mesh::markNodesOnMarkedEdges(facet, MARK_REQUIRED), 1);
  for (Node<R3>* n : grid.nodes) {
    const bool onRidge = n == grid.nodes[0] || n == grid.nodes[1];
    const bool onRequired = n == grid.nodes[0] || n == grid.nodes[4];
    EXPECT_EQ(n->hasMark(MARK_RIDGE), onRidge) << n->point.x << "," << n->point.y;
    EXPECT_EQ(n->hasMark(MARK_REQUIRED), onRequired) << n->point.x << "," << n->point.y;
  }
  EXPECT_EQ(fc_mesh::markNodesOnMarkedEdges(facet, MARK_RIDGE), 0);
}

// ---- insertAtoms

TEST(InsertAtoms, VertexAtomsAndEdgeAtomsAtAnEndBindToThatNode) {
  SurfaceMesh grid = fixtures::flatGrid(2, 2);
  Facet<R3>& facet = *grid.facet;
  Node<R3>* const own = grid.nodes[4];
  Node<R3>* const bare = grid.nodes[1];
  own->setTripole(fixtures::surfaceFrame(R3{0, 0, 1}, R3{0, 1, 0}, 0.7f));
  // Face 0 = (0, 1, 4): a vertex atom at corner 2 (node 4), an edge atom on
  // edge 0 sitting exactly on its second end (node 1).
  fixtures::placeAtom(grid.faces[0], LOCATION_AT_VERTEX, 2, own->point, flatFrame(0.2f));
  fixtures::placeAtom(grid.faces[0], LOCATION_ON_EDGE, 0, bare->point, flatFrame(0.3f));
  const std::size_t nodes = nodesOf(facet).size();

  EXPECT_EQ(fc_mesh::insertAtoms(facet, nullptr), 0);
  EXPECT_EQ(nodesOf(facet).size(), nodes);
  EXPECT_EQ(atomCount(facet), 0u);
  EXPECT_TRUE(own->hasMark(MARK_FIXED));
  EXPECT_TRUE(bare->hasMark(MARK_FIXED));
  EXPECT_FALSE(grid.nodes[0]->hasMark(MARK_FIXED));
  EXPECT_FLOAT_EQ(own->frame.size, 0.7f);  // a full frame of its own stays
  EXPECT_FLOAT_EQ(bare->frame.size, 0.3f);
  EXPECT_TRUE(consistency::isConsistent(facet));
}

TEST(InsertAtoms, AtomsOnOneInputEdgeSplitItInOrderAndOneBeyondItIsNotInserted) {
  SurfaceMesh grid = fixtures::flatGrid(2, 2);
  Facet<R3>& facet = *grid.facet;
  fc_mark::markAllFaceEdges(facet, MARK_FIXED, true);
  // The diagonal 0 -> 4: edge 0 of face 1 = (0, 4, 3), edge 2 of face 0 = (0, 1, 4).
  Node<R3>* const a = grid.nodes[0];
  Node<R3>* const b = grid.nodes[4];
  grid.faces[0]->setEdgeMark(2, MARK_RIDGE, true, true);
  const double order[] = {0.5, 0.25, 1.2, 0.75};
  for (double t : order) fixtures::placeAtom(grid.faces[1], LOCATION_ON_EDGE, 0, lerp(a->point, b->point, t), flatFrame());

  EXPECT_EQ(fc_mesh::insertAtoms(facet, nullptr), 1);
  std::vector<Node<R3>*> chain = {a};
  for (double t : {0.25, 0.5, 0.75}) chain.push_back(nodeAt(facet, lerp(a->point, b->point, t)));
  chain.push_back(b);
  for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
    ASSERT_TRUE(joined(chain[k], chain[k + 1])) << "stretch " << k;
    EXPECT_EQ(edgeWord(chain[k], chain[k + 1]) & (MARK_RIDGE | MARK_FIXED), MARK_RIDGE | MARK_FIXED);
  }
  EXPECT_FALSE(joined(a, b));
  EXPECT_EQ(nodesOf(facet).size(), 12u);
  EXPECT_TRUE(consistency::isConsistent(facet));
}

TEST(InsertAtoms, FaceAtomsSplitOnlyTheFacesThatReplacedTheirFace) {
  SurfaceMesh grid = fixtures::flatGrid(2, 2);
  Facet<R3>& facet = *grid.facet;
  fc_mark::markAllFaceEdges(facet, MARK_FIXED, true);
  const int chi = consistency::eulerCharacteristic(facet);
  Face<R3>* const face = grid.faces[0];
  Node<R3>* const corners[3] = {face->cornerNode(0), face->cornerNode(1), face->cornerNode(2)};
  const std::vector<R3> points = {barycentric(face, 0.2, 0.2), barycentric(face, 0.6, 0.2), barycentric(face, 0.2, 0.6),
                                  barycentric(face, 0.3, 0.3), barycentric(face, 0.1, 0.45)};
  for (const R3& p : points) fixtures::placeAtom(face, LOCATION_IN_FACE, 0, p, flatFrame());
  // Exactly on the input diagonal: no face may take it and no input edge
  // may be split, so only the nudge toward a centroid inserts it.
  const R3 onEdge = lerp(corners[0]->point, corners[2]->point, 0.5);
  fixtures::placeAtom(grid.faces[1], LOCATION_IN_FACE, 0, onEdge, flatFrame(0.5f));
  const double toCentroid = fc_math::length(fc_math::sub(fc_mesh::faceCentroid(*grid.faces[1]), onEdge));

  EXPECT_EQ(fc_mesh::insertAtoms(facet, nullptr), 0);
  for (const R3& p : points) {
    Node<R3>* n = nodeAt(facet, p);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->hasMark(MARK_FIXED));
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(joined(corners[i], corners[(i + 1) % 3])) << "input edge " << i;
  EXPECT_EQ(nodesOf(facet).size(), 9u + points.size() + 1);
  Node<R3>* nudged = nodesOf(facet).back();
  const double off = fc_math::length(fc_math::sub(nudged->point, onEdge));
  EXPECT_NEAR(off, 1e-4 * toCentroid, 1e-15);  // the nudge is capped at 1e-4 of the way
  EXPECT_TRUE(consistency::isConsistentWithEuler(facet, chi));
}

TEST(InsertAtoms, TheFlipsAfterEachFaceAtomTryTheEdgesNearItNotAllTheFacesOfItsFace) {
  // One input triangle holding a grid of atoms, as a face of a shredded
  // input far larger than the local size holds thousands.
  fixtures::SurfaceMesh m = fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  Facet<R3>& facet = *m.facet;
  const int n = 40;
  std::size_t atoms = 0;
  for (int j = 1; j < n; ++j)
    for (int i = 1; i + j < n; ++i, ++atoms)
      fixtures::placeAtom(m.faces[0], LOCATION_IN_FACE, 0, R3{(i + 0.3 * (j % 2)) / n, (j + 0.1) / n, 0},
                          flatFrame(0.02f));
  const std::uint64_t before = fc_tpl2::flipSweepEdgesExamined;

  EXPECT_EQ(fc_mesh::insertAtoms(facet, nullptr), 0);
  EXPECT_EQ(nodesOf(facet).size(), 3 + atoms);
  EXPECT_LT(fc_tpl2::flipSweepEdgesExamined - before, 40 * atoms);
  EXPECT_TRUE(consistency::isConsistent(facet));
}

TEST(InsertAtoms, AtomsWaitingInAFaceThatAnEdgeSplitReplacesGoWithIt) {
  // Without MARK_FIXED on the input edges an atom on the diagonal of faces 0
  // and 1 splits it, and face 1 takes its own atom with it.
  SurfaceMesh grid = fixtures::flatGrid(1, 1);
  Facet<R3>& facet = *grid.facet;
  const R3 mid = lerp(grid.nodes[0]->point, grid.nodes[3]->point, 0.5);
  fixtures::placeAtom(grid.faces[0], LOCATION_IN_FACE, 0, mid, flatFrame());
  fixtures::placeAtom(grid.faces[1], LOCATION_IN_FACE, 0, barycentric(grid.faces[1], 0.2, 0.3), flatFrame());

  EXPECT_EQ(fc_mesh::insertAtoms(facet, nullptr), 0);
  EXPECT_EQ(nodesOf(facet).size(), 5u);
  ASSERT_NE(nodeAt(facet, mid), nullptr);
  EXPECT_EQ(atomCount(facet), 0u);
  EXPECT_TRUE(consistency::isConsistent(facet));
}

TEST(InsertAtoms, InternalErrorsLogTheirTagsAndDestroyTheAtoms) {
  const struct {
    const char* name;
    void (*place)(SurfaceMesh& grid);
    const char* cause;  // the tag logged below insertAtoms' own
    bool diagonalLeft;  // the input diagonal 0-3 still there
  } cases[] = {
      // Without MARK_FIXED on the input edges the flips after the face
      // atom's split, next to the diagonal, turn the diagonal away from
      // under the edge atom waiting on it.
      {"an edge that holds atoms but no longer exists",
       [](SurfaceMesh& grid) {
         fixtures::placeAtom(grid.faces[0], LOCATION_IN_FACE, 0, R3{0.5, 0.45, 0.0}, flatFrame());
         fixtures::placeAtom(grid.faces[0], LOCATION_ON_EDGE, 2, R3{0.3, 0.3, 0.0}, flatFrame());
       },
       nullptr, false},
      // Exactly on the fixed input diagonal only the nudge can insert it,
      // and the nudge is measured in the atom's size, which it lacks.
      {"an atom without a size that only the nudge could insert",
       [](SurfaceMesh& grid) {
         fc_mark::markAllFaceEdges(*grid.facet, MARK_FIXED, true);
         fixtures::placeAtom(grid.faces[0], LOCATION_IN_FACE, 0, R3{0.5, 0.5, 0.0}, flatFrame(-1.0f));
       },
       "error atom.11732255 code-blue", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceMesh grid = fixtures::flatGrid(1, 1);
    c.place(grid);
    ScopedLog log;
    EXPECT_THROW(fc_mesh::insertAtoms(*grid.facet, nullptr), int);
    if (c.cause != nullptr) {
      EXPECT_TRUE(log.contains(c.cause));
    }
    EXPECT_TRUE(log.contains("error fc_mesh.123397254 code-blue"));
    EXPECT_EQ(joined(grid.nodes[0], grid.nodes[3]), c.diagonalLeft);
    EXPECT_EQ(atomCount(*grid.facet), 0u);
  }
}

TEST(InsertAtoms, LinksAreListedOnceLargerIdFirstAndNodesBindToTheTwins) {
  SurfaceMesh grid = fixtures::flatGrid(3, 3);
  Facet<R3>& facet = *grid.facet;
  fc_mark::markAllFaceEdges(facet, MARK_FIXED, true);
  const std::vector<atom<R3>*> atoms = fixtures::atomsAtCentroids(grid, 0.3f, true);
  std::vector<const atom<R3>*> twins;
  std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(&facet);
  for (atom<R3>* a : atoms) twins.push_back(a->twin);
  int linkCount = 0;
  for (atom<R3>* a : atoms) linkCount += a->linkCount();

  std::vector<fc_mesh::AtomLinkEdge> links = {fc_mesh::AtomLinkEdge{}};  // refilled
  EXPECT_EQ(fc_mesh::insertAtoms(facet, &links), 0);
  EXPECT_EQ(static_cast<int>(links.size()), linkCount / 2);
  std::set<std::pair<const Node<R3>*, const Node<R3>*>> seen;
  for (const fc_mesh::AtomLinkEdge& e : links) {
    ASSERT_NE(e.first, nullptr);
    ASSERT_NE(e.second, nullptr);
    EXPECT_GT(e.first->id, e.second->id);
    EXPECT_FALSE(e.marked);
    EXPECT_TRUE(seen.insert({e.first, e.second}).second);
  }
  for (const atom<R3>* twin : twins) {
    ASSERT_NE(twin->node, nullptr);
    EXPECT_EQ(twin->node->atom, twin);
    EXPECT_EQ(twin->node->point, twin->position.point);
    EXPECT_EQ(twin->twin, nullptr);  // the working atom is gone
  }
  EXPECT_EQ(atomCount(*clone), atoms.size());
  EXPECT_TRUE(consistency::isConsistent(facet));
}

TEST(InsertAtoms, AnInterruptKeepsTheAtomsOfFacesNotReachedAndFinishesNothing) {
  // 60 atoms in each of four faces. Checks: after pass 1, then before face
  // atoms 0 and 100: the second face is half done when the third answers.
  SurfaceMesh grid = fixtures::flatGrid(2, 1);
  Facet<R3>& facet = *grid.facet;
  for (Face<R3>* face : grid.faces)
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 6; ++j) fixtures::placeAtom(face, LOCATION_IN_FACE, 0, barycentric(face, 0.02 + 0.05 * i + 0.004 * j, 0.03 + 0.07 * j), flatFrame());
  InterruptAt interrupt(3);

  EXPECT_EQ(fc_mesh::insertAtoms(facet, nullptr), 0);
  EXPECT_EQ(interrupt.calls, 3);
  EXPECT_EQ(nodesOf(facet).size(), 6u + 100u);
  EXPECT_EQ(atomCount(facet), 120u);
  for (Node<R3>* n : nodesOf(facet)) {
    EXPECT_FALSE(n->hasMark(MARK_FIXED));
    EXPECT_EQ(n->atom, nullptr);
  }
  EXPECT_TRUE(consistency::isConsistent(facet));
}

// ---- removeNonAtomNodes

// Every node but the listed ones is an atom node: MARK_FIXED and bound to an
// atom of the clone (the twin's own copy).
struct AtomField {
  explicit AtomField(SurfaceMesh& m, std::vector<Node<R3>*> without = {}) {
    clone = fc_clone::cloneFacet(m.facet.get());
    for (Node<R3>* n : m.nodes) {
      if (std::find(without.begin(), without.end(), n) != without.end()) continue;
      Face<R3>* face = fc_mesh_search2::firstFaceOfNode(n->twin);
      atom<R3>* a = fixtures::placeAtom(face, LOCATION_AT_VERTEX, face->cornerOf(n->twin), n->point, flatFrame());
      a->bindNode(n);
      n->mark |= MARK_FIXED;
    }
  }
  std::unique_ptr<Facet<R3>> clone;
};

constexpr MarkFilter kNonAtom{MARK_FIXED, false};

TEST(RemoveNonAtomNodes, ANodeOnARequiredLineCollapsesAlongTheLine) {
  // Grid 4 x 4, node (i, j) = nodes[5 j + i]. The required line is row y,
  // and H = (2, y), which has no atom, has its neighbour off the line
  // (2, y + 1) pulled close to it. On the open border (the row y = 0, whose
  // edges the ridge stage marks required) H is a border node whose border
  // edge is collapsed.
  for (const int y : {2, 0}) {
    SCOPED_TRACE("row " + std::to_string(y));
    SurfaceMesh grid = fixtures::flatGrid(4, 4);
    Facet<R3>& facet = *grid.facet;
    const auto at = [&](int i, int j) { return grid.nodes[5 * j + i]; };
    const R3 pulled{2.0, y + 0.6, 0.0};
    at(2, y + 1)->point = pulled;
    for (DE* child : *facet.faces->children()) {
      Face<R3>* f = static_cast<Face<R3>*>(child);
      for (int e = 0; e < 3; ++e)
        if (f->cornerNode(e)->point.y == y && f->cornerNode((e + 1) % 3)->point.y == y)
          f->setEdgeMark(e, MARK_REQUIRED, true, true);
    }
    Node<R3>* const h = at(2, y);
    AtomField field(grid, {h});
    const int chi = consistency::eulerCharacteristic(facet);

    EXPECT_EQ(fc_mesh::removeNonAtomNodes(facet, kNonAtom), 0);
    EXPECT_EQ(nodeAt(facet, R3{2.0, double(y), 0.0}), nullptr);
    ASSERT_TRUE(joined(at(1, y), at(3, y)));
    EXPECT_TRUE(edgeWord(at(1, y), at(3, y)) & MARK_REQUIRED);
    EXPECT_EQ(at(2, y + 1)->point, pulled);
    EXPECT_TRUE(consistency::isConsistentWithEuler(facet, chi));
  }
}

TEST(RemoveNonAtomNodes, TryZeroCollapsesNoNodeIntoAnotherNodeWithoutAtom) {
  // 100 nodes, none with an atom: try 0 has nothing to collapse into, and
  // the check before the first node of try 1 (the 101st visit) stops it.
  SurfaceMesh grid = fixtures::flatGrid(9, 9);
  Facet<R3>& facet = *grid.facet;
  InterruptAt interrupt(2);
  EXPECT_EQ(fc_mesh::removeNonAtomNodes(facet, kNonAtom), 100);
  EXPECT_EQ(interrupt.calls, 2);
  EXPECT_EQ(nodesOf(facet).size(), 100u);
  for (Node<R3>* n : nodesOf(facet)) EXPECT_EQ(n->atom, nullptr);
}

TEST(RemoveNonAtomNodes, LaterTriesCollapseThemAndTheNodesLeftBindToNewCloneAtoms) {
  SurfaceMesh grid = fixtures::flatGrid(4, 4);
  Facet<R3>& facet = *grid.facet;
  std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(&facet);

  const int left = fc_mesh::removeNonAtomNodes(facet, kNonAtom);
  const std::vector<Node<R3>*> nodes = nodesOf(facet);
  EXPECT_LT(nodes.size(), 25u);
  EXPECT_EQ(static_cast<std::size_t>(left), nodes.size());
  for (Node<R3>* n : nodes) {
    ASSERT_NE(n->atom, nullptr);
    ASSERT_NE(n->twin, nullptr);
    const atom<R3>* a = n->atom;
    EXPECT_EQ(a->node, n);
    EXPECT_EQ(a->position.locationKind(), LOCATION_AT_VERTEX);
    EXPECT_EQ(a->position.point, n->twin->point);
    const Face<R3>* owner = static_cast<const Face<R3>*>(a->position.owner);
    EXPECT_EQ(owner->parent, clone->faces);
    EXPECT_EQ(owner->cornerNode(a->position.localIndex()), n->twin);
  }
  EXPECT_TRUE(consistency::isConsistent(facet));
}

// The collapse passes stop at a multiple of the nodes visited, with an
// alert that names the stage; the nodes left are bound to clone atoms as any
// that cannot go. The multiple (lowered to 0 here) leaves 1024 visits: the
// 1089 nodes without atoms of try 0 use them up, and the first pass of try 1
// that removes nodes is the last.
TEST(RemoveNonAtomNodes, CollapsePassesStopAtAMultipleOfTheNodesVisited) {
  std::size_t left[2] = {};
  for (const bool bounded : {false, true}) {
    ScopedLog log;
    SurfaceMesh grid = fixtures::flatGrid(32, 32);
    Facet<R3>& facet = *grid.facet;
    std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(&facet);
    const double saved = fc_mesh::collapseVisitFactor;
    if (bounded) fc_mesh::collapseVisitFactor = 0.0;
    const int count = fc_mesh::removeNonAtomNodes(facet, kNonAtom);
    fc_mesh::collapseVisitFactor = saved;
    const std::vector<Node<R3>*> nodes = nodesOf(facet);
    left[bounded] = nodes.size();
    EXPECT_EQ(static_cast<std::size_t>(count), nodes.size());
    for (Node<R3>* n : nodes) ASSERT_NE(n->atom, nullptr);
    EXPECT_EQ(log.contains("removeNonAtomNodes stopped after"), bounded);
    EXPECT_TRUE(consistency::isConsistent(facet));
  }
  EXPECT_LT(left[0], left[1]);
  EXPECT_LT(left[1], 1089u);
}

// A grid whose nodes all go but the last one of the walk: a node can only
// go into a node with an atom, so the removals run from that corner back
// through the grid, a pass for each row they reach (the walk has passed
// the row before the removal beyond it). On a square grid that is about
// the square root of the nodes, which the bound on the visits allows, with
// the factor lowered to 1, as it allows a patch of 243,000 nodes its 67
// passes; the same chain along a strip one face wide, with a pass for every
// node or two, grows with their square and is stopped.
TEST(RemoveNonAtomNodes, AChainOfRemovalsAcrossAGridEndsAndOneAlongAStripIsStopped) {
  struct Case {
    int nx, ny;
    double factor;
    bool stopped;
  };
  // Unbounded, every node goes but the corner and the two that keep the
  // surface; the grid ends the same with the factor 1, the strip does not.
  std::size_t unbounded = 0;
  for (const Case& c : {Case{16, 16, 1e9, false}, Case{16, 16, 1.0, false}, Case{1, 200, 1.0, true}}) {
    SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + ", factor " + std::to_string(c.factor));
    ScopedLog log;
    SurfaceMesh grid = fixtures::flatGrid(c.nx, c.ny);
    Facet<R3>& facet = *grid.facet;
    AtomField field(grid, std::vector<Node<R3>*>(grid.nodes.begin(), grid.nodes.end() - 1));
    const double saved = fc_mesh::collapseVisitFactor;
    fc_mesh::collapseVisitFactor = c.factor;
    const int count = fc_mesh::removeNonAtomNodes(facet, kNonAtom);
    fc_mesh::collapseVisitFactor = saved;
    const std::size_t left = nodesOf(facet).size();
    EXPECT_EQ(static_cast<std::size_t>(count) + 1, left);
    EXPECT_EQ(log.contains("removeNonAtomNodes stopped after"), c.stopped);
    if (c.factor > 1.0) unbounded = left;
    if (c.stopped)
      EXPECT_GT(left, 100u);
    else
      EXPECT_EQ(left, unbounded);
    EXPECT_LT(unbounded, 4u);
    EXPECT_TRUE(consistency::isConsistent(facet));
  }
}

TEST(RemoveNonAtomNodes, ANodeThatCannotGoIsCountedAndBoundToACloneAtomAtItsTwin) {
  SurfaceMesh grid = fixtures::flatGrid(4, 4);
  Facet<R3>& facet = *grid.facet;
  Node<R3>* const kept = grid.nodes[12];  // (2, 2)
  Node<R3>* const gone = grid.nodes[6];   // (1, 1)
  kept->mark |= MARK_PROTECTED;            // a collapse never removes it
  AtomField field(grid, {kept, gone});
  kept->twin->setTripole(fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 1, 0}, 0.9f));

  EXPECT_EQ(fc_mesh::removeNonAtomNodes(facet, kNonAtom), 1);
  EXPECT_EQ(nodeAt(facet, R3{1, 1, 0}), nullptr);
  ASSERT_NE(kept->atom, nullptr);
  EXPECT_EQ(kept->atom->node, kept);
  EXPECT_EQ(kept->atom->position.point, kept->twin->point);
  EXPECT_EQ(static_cast<const Face<R3>*>(kept->atom->position.owner)->parent, field.clone->faces);
  EXPECT_FLOAT_EQ(kept->atom->frame.size, 0.9f);
  EXPECT_TRUE(consistency::isConsistent(facet));
}

TEST(RemoveNonAtomNodes, ANodeLeftWithoutAtomOrTwinIsAnInternalError) {
  SurfaceMesh grid = fixtures::flatGrid(2, 2);
  Facet<R3>& facet = *grid.facet;
  Node<R3>* const kept = grid.nodes[4];
  kept->mark |= MARK_PROTECTED;
  AtomField field(grid, {kept});
  kept->twin->twin = nullptr;
  kept->twin = nullptr;
  ScopedLog log;
  EXPECT_THROW(fc_mesh::removeNonAtomNodes(facet, kNonAtom), int);
  EXPECT_TRUE(log.contains("error fc_mesh.125725543 code-blue"));
}

// ---- triangulateAtoms

struct SownSphere {
  explicit SownSphere(bool atNodes, int levels = 2) : sphere(fixtures::icosphere(1.0, levels)) {
    const float size = 0.2f;
    atoms = fixtures::atomsAtCentroids(sphere, size, true);
    if (atNodes) fixtures::atomsAtNodes(sphere, size);
    clone = fc_clone::cloneFacet(sphere.facet.get());
  }
  Facet<R3>& facet() { return *sphere.facet; }
  SurfaceMesh sphere;
  std::vector<atom<R3>*> atoms;
  std::unique_ptr<Facet<R3>> clone;
};

void expectStageEndState(Facet<R3>& facet, const Facet<R3>& clone, const std::vector<fc_mesh::AtomLinkEdge>& links) {
  EXPECT_TRUE(consistency::isConsistentWithEuler(facet, 2));
  const mesh_report::MeshReport r = mesh_report::report(facet, 0.2);
  EXPECT_TRUE(r.closed() && r.manifold() && r.oriented()) << mesh_report::summary(r);
  EXPECT_GT(r.signedVolume, 0.0);  // still facing outward
  EXPECT_EQ(atomCount(facet), 0u);
  EXPECT_FALSE(facet.anyFaceEdgeHasMark(MARK_FIXED));
  for (Node<R3>* n : nodesOf(facet)) {
    EXPECT_FALSE(n->hasMark(MARK_FIXED));
    EXPECT_EQ(n->twin, nullptr);
    ASSERT_NE(n->atom, nullptr);
    EXPECT_EQ(n->atom->node, n);
    EXPECT_EQ(static_cast<const Face<R3>*>(n->atom->position.owner)->parent, clone.faces);
    EXPECT_EQ(n->hasMark(MARK_REQUIRED), n->anyIncidentEdgeHasMark(MARK_REQUIRED) || n->hasMark(MARK_RIDGEPEAK));
    EXPECT_EQ(n->hasMark(MARK_RIDGE), n->anyIncidentEdgeHasMark(MARK_RIDGE));
  }
  for (Node<R3>* n : nodesOf(clone)) EXPECT_EQ(n->twin, nullptr);
  std::set<std::pair<const Node<R3>*, const Node<R3>*>> seen;
  for (const fc_mesh::AtomLinkEdge& e : links) {
    EXPECT_GT(e.first->id, e.second->id);
    EXPECT_TRUE(seen.insert({e.first, e.second}).second);
  }
}

TEST(TriangulateAtoms, CentroidAtomsReplaceEveryInputNode) {
  SownSphere s(false);
  const std::size_t atoms = s.atoms.size();
  // A peak among the input nodes keeps its place through a vertex atom and
  // ends required; a ridge edge of the input leaves ridge marks where its
  // halves survive.
  Node<R3>* const peak = s.sphere.nodes[0];
  peak->mark |= MARK_RIDGEPEAK;
  Face<R3>* const first = fc_mesh_search2::firstFaceOfNode(peak);
  fixtures::placeAtom(first, LOCATION_AT_VERTEX, first->cornerOf(peak), peak->point, fixtures::faceFrame(first, 0.2f));
  s.sphere.faces[5]->setEdgeMark(1, MARK_RIDGE, true, true);
  s.clone = fc_clone::cloneFacet(&s.facet());

  std::vector<fc_mesh::AtomLinkEdge> links;
  EXPECT_EQ(fc_mesh::triangulateAtoms(s.facet(), &links, 0, ""), 0);
  EXPECT_EQ(nodesOf(s.facet()).size(), atoms + 1);
  EXPECT_TRUE(peak->hasMark(MARK_REQUIRED));
  EXPECT_EQ(links.size(), atoms * 3 / 2);
  expectStageEndState(s.facet(), *s.clone, links);
}

TEST(TriangulateAtoms, AtomsAtEveryNodeAndCentroidKeepAllOfThem) {
  SownSphere s(true);
  const std::size_t nodes = s.sphere.nodes.size();
  std::vector<fc_mesh::AtomLinkEdge> links;
  EXPECT_EQ(fc_mesh::triangulateAtoms(s.facet(), &links, 0, ""), 0);
  EXPECT_EQ(nodesOf(s.facet()).size(), nodes + s.atoms.size());
  expectStageEndState(s.facet(), *s.clone, links);
}

std::vector<std::string> traceNames;
bool recordTrace(std::uint32_t flags, DE*, const char* path) {
  const std::string p = path;
  traceNames.push_back(p.substr(p.find("-tri-trace_")) + " " + std::to_string(flags));
  return true;
}

TEST(TriangulateAtoms, WritesThe061PairAtLevelOneAndAllFourPairsAboveIt) {
  const std::vector<std::string> level1 = {"-tri-trace_06.1(atoms_inserted).vtk 0",
                                           "-tri-trace_06.1(atoms_inserted)_m.vtk 4"};
  std::vector<std::string> level2 = level1;
  for (const char* s : {"06.2(h_refinement)", "06.3(remove_nodes)", "06.4(h_refinement)"}) {
    level2.push_back(std::string("-tri-trace_") + s + ".vtk 0");
    level2.push_back(std::string("-tri-trace_") + s + "_m.vtk 4");
  }
  const struct {
    int level;
    const char* path;
    std::vector<std::string> expected;
  } cases[] = {{0, "out/p.vtk", {}}, {1, "out/p.vtk", level1}, {2, "out/p.vtk", level2}, {3, "", {}}};
  for (const auto& c : cases) {
    SownSphere s(false, 1);
    ScopedRunControl control;
    control.hooks.saveTrace = &recordTrace;
    control.apply();
    traceNames.clear();
    fc_mesh::triangulateAtoms(s.facet(), nullptr, c.level, c.path);
    EXPECT_EQ(traceNames, c.expected) << "level " << c.level;
  }
}

TEST(TriangulateAtoms, CountsOfAtomsNotInsertedAndNodesNotRemovedAreReportedAtMessageLevelOne) {
  for (int level : {0, 1}) {
    ScopedIntKey messages("message_level", level);
    ScopedLog log;
    SownSphere s(false, 1);
    // An edge atom on the line of its edge but past its second end, and an
    // input node that no collapse may remove.
    Face<R3>* f = s.sphere.faces[0];
    fixtures::placeAtom(f, LOCATION_ON_EDGE, 0, lerp(f->cornerPoint(0), f->cornerPoint(1), 1.1), flatFrame());
    Node<R3>* const kept = s.sphere.nodes.back();
    ASSERT_LT(f->findCorner(kept), 0);
    kept->mark |= MARK_PROTECTED;
    s.clone = fc_clone::cloneFacet(&s.facet());
    EXPECT_EQ(fc_mesh::triangulateAtoms(s.facet(), nullptr, 0, ""), 2);
    EXPECT_EQ(log.contains("number of not inserted atoms = 1"), level == 1) << "message_level " << level;
    EXPECT_EQ(log.contains("number of not removed nodes = 1"), level == 1) << "message_level " << level;
    ASSERT_NE(kept->atom, nullptr);
    EXPECT_EQ(kept->atom->node, kept);
  }
}

TEST(TriangulateAtoms, AnInterruptAfterTheInsertionEndsTheStageThere) {
  SownSphere s(false, 1);
  const std::size_t inputNodes = s.sphere.nodes.size();
  static bool interrupted;
  interrupted = false;
  ScopedRunControl control;
  control.hooks.saveTrace = [](std::uint32_t, DE*, const char*) {
    interrupted = true;
    return true;
  };
  control.hooks.isInterrupted = [] { return interrupted ? 1 : 0; };
  control.apply();
  std::vector<fc_mesh::AtomLinkEdge> links;
  EXPECT_EQ(fc_mesh::triangulateAtoms(s.facet(), &links, 1, "out/p.vtk"), 0);
  EXPECT_EQ(nodesOf(s.facet()).size(), inputNodes + s.atoms.size());
  EXPECT_TRUE(s.facet().anyFaceEdgeHasMark(MARK_FIXED));  // left as the first half left them
  EXPECT_FALSE(links.empty());
}

// ---- The stage in the pipeline

TEST(TriangulateAtoms, ThePipelineRunsItAndHandsTheLinksToTheQuadStage) {
  static std::size_t linksSeen;
  static std::unique_ptr<fixtures::SurfaceMesh> sown;
  linksSeen = 0;
  fc_mesh::PipelineStages& stages = fc_mesh::pipelineStages();
  fc_mesh::resetPipelineStages();
  ASSERT_NE(stages.removeSparseComponents, nullptr);
  ASSERT_NE(stages.cloneFacet, nullptr);
  ASSERT_NE(stages.triangulateAtoms, nullptr);
  const auto pass = [](fc_mesh::PipelineRun&) { return true; };
  stages.markPeakNodes = pass;
  stages.meshingTriShredding = pass;
  stages.findRefinedRidgeEdges = pass;
  stages.defineFacetNodesTripoles = pass;
  stages.smoothFacetNodeTripoles = pass;
  stages.sowAtoms = [](fc_mesh::PipelineRun&) {
    fixtures::atomsAtCentroids(*sown, 0.3f, true);
    return true;
  };
  stages.meshingTriToQuad = [](fc_mesh::PipelineRun& run) {
    linksSeen = run.atomLinks.size();
    return true;
  };
  sown = std::make_unique<fixtures::SurfaceMesh>(fixtures::icosphere(1.0, 1));
  SizingResult sizing;
  sizing.h = 0.3;
  const fc_mesh::PipelineResult result = fc_mesh::meshSurface(1, sown->facet.get(), 0, 0, sizing, 0, 0, "");
  fc_mesh::resetPipelineStages();
  EXPECT_EQ(result.end, fc_mesh::PipelineEnd::COMPLETE);
  EXPECT_EQ(result.triangulation, 0);
  EXPECT_EQ(linksSeen, 120u);  // 80 faces, three links each, each listed once
  EXPECT_EQ(nodesOf(*sown->facet).size(), 80u);
  sown.reset();
}

}  // namespace

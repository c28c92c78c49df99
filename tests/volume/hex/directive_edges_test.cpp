/*
 * Tests fc_hex::markDirectiveEdges on a cube of six tetrahedra whose bottom square surface is
 * twinned to cube nodes. The CubeWithSurface constructor sets up the twins and the surface edge
 * marks, and hangGrid can add a frame grid of linked atoms bound to cube nodes. Each test calls
 * markDirectiveEdges with the mesh, the surface facet, a trace level and an optional path. It then
 * checks the returned count, the marks left on cube edges, interruption through the run-control
 * hooks, or the trace files saved.
 */
#include "volume/hex/directive_edges.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/mark_bits.h"
#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/run_control_double.h"

namespace {

// A marked edge is expected to carry both bits, so checks mask with both and compare to both.
constexpr std::uint64_t kDirective = MARK_DIRECTIVE_EDGE | MARK_PROTECTED;

// The cube of six tetrahedra (node i at (i & 1, (i >> 1) & 1, (i >> 2) & 1))
// and, as its surface, the square z = 0 of two triangles (0,1,2), (0,2,3)
// whose nodes stand for cube nodes 0, 1, 3 and, all but the last, 2.
struct CubeWithSurface {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  fixtures::SurfaceMesh square = fixtures::openSquare();

  CubeWithSurface() {
    // Square node k twins cube node twin[k]; square node 3 gets no twin, so its marked side 2-3
    // has no volume edge to mark.
    const int twin[3] = {0, 1, 3};
    for (int k = 0; k < 3; ++k) {
      square.nodes[k]->twin = cube.nodes[twin[k]];
      cube.nodes[twin[k]]->twin = square.nodes[k];
    }
    // The diagonal 0-2 on both faces, the open side 0-1, and the side 2-3
    // whose end 3 stands for no volume node.
    square.faces[0]->setEdgeMark(2, MARK_DIRECTIVE_EDGE, true, true);
    square.faces[0]->setEdgeMark(0, MARK_DIRECTIVE_EDGE, true, false);
    square.faces[1]->setEdgeMark(1, MARK_DIRECTIVE_EDGE, true, false);
  }
  Edge* edge(int a, int b) { return cube.nodes[a]->edgeTo(cube.nodes[b]); }

  // A frame grid over the cube with atoms bound to cube nodes 7, 6, 4, 2, 1:
  // 7 (prototype) links 6 and 4, 6 (prototype) links back to 7, 2 (prototype)
  // links 1, which no edge joins to it.
  void hangGrid() {
    rect<R3> box;
    box.setFromTwoPoints(R3{0, 0, 0}, R3{1, 1, 1});
    TripoleOrtoMesh<R3>* grid = TripoleOrtoMesh<R3>::create(box, 1.0);
    fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
    cube.mesh->tripoleGrid = grid;
    tripoleocell<R3>& cell = *grid->cellAt(0);
    const auto bound = [&](int node, bool prototype) {
      atom<R3>* a = fixtures::volumeAtom(cell, cube.nodes[node]->point);
      a->setLinkCount(2);
      a->bindNode(cube.nodes[node]);
      if (prototype) a->flags |= ATOM_NODE_PROTOTYPE_INTERNAL;
      return a;
    };
    // Node 6 is a prototype linking back to 7, yet edge 7-6 is still counted only once.
    atom<R3>* a7 = bound(7, true);
    atom<R3>* a6 = bound(6, true);
    atom<R3>* a4 = bound(4, false);
    atom<R3>* a2 = bound(2, true);
    atom<R3>* a1 = bound(1, false);
    ASSERT_TRUE(atom<R3>::linkAtoms(a7, 0, a6, 0));
    ASSERT_TRUE(atom<R3>::linkAtoms(a7, 1, a4, 0));
    ASSERT_TRUE(atom<R3>::linkAtoms(a2, 0, a1, 0));
  }
};

TEST(DirectiveEdges, SurfaceEdgesThroughTheTwins) {
  CubeWithSurface m;
  EXPECT_EQ(fc_hex::markDirectiveEdges(m.cube.mesh.get(), m.square.facet.get(), 0, nullptr), 2);
  EXPECT_EQ(m.edge(0, 3)->mark & kDirective, kDirective);  // once, though marked on both faces
  EXPECT_EQ(m.edge(0, 1)->mark & kDirective, kDirective);
  EXPECT_EQ(m.edge(3, 2)->mark & kDirective, 0u);
  int marked = 0;
  for (DE* e : *m.cube.mesh->edges->children()) marked += e->hasMark(MARK_DIRECTIVE_EDGE) ? 1 : 0;
  EXPECT_EQ(marked, 2);
}

TEST(DirectiveEdges, AtomLinksFromTheLargerNode) {
  CubeWithSurface m;
  m.hangGrid();
  // The count of 4 is the two surface edges plus 7-6 and 7-4; link 2-1 adds nothing because no
  // cube edge joins nodes 2 and 1.
  EXPECT_EQ(fc_hex::markDirectiveEdges(m.cube.mesh.get(), m.square.facet.get(), 0, nullptr), 4);
  EXPECT_EQ(m.edge(7, 6)->mark & kDirective, kDirective);
  EXPECT_EQ(m.edge(7, 4)->mark & kDirective, kDirective);
  EXPECT_EQ(m.edge(2, 1), nullptr);
}

// Answers "interrupted" on every call, so the first poll ends the run before any edge is marked.
int alwaysInterrupted() { return 1; }

TEST(DirectiveEdges, InterruptStopsAtTheFirstPoll) {
  CubeWithSurface m;
  m.hangGrid();
  ScopedRunControl control;
  control.hooks.isInterrupted = &alwaysInterrupted;
  control.apply();
  EXPECT_EQ(fc_hex::markDirectiveEdges(m.cube.mesh.get(), m.square.facet.get(), 0, nullptr), 0);
  EXPECT_FALSE(m.edge(0, 3)->hasMark(MARK_DIRECTIVE_EDGE));
}

// Global because the hook is a plain function pointer; the test clears it before use, since it
// outlives each test.
std::vector<std::pair<std::uint32_t, std::string>> saved;
bool recordSave(std::uint32_t flags, DE*, const char* path) {
  saved.emplace_back(flags, path);
  return true;
}

TEST(DirectiveEdges, TracesAtLevelOne) {
  CubeWithSurface m;
  ScopedRunControl control;
  control.hooks.saveTrace = &recordSave;
  control.apply();
  saved.clear();
  const std::string path = "out/part.vtk";
  fc_hex::markDirectiveEdges(m.cube.mesh.get(), m.square.facet.get(), 0, &path);
  // At level 0 nothing is saved even though a path is given.
  EXPECT_TRUE(saved.empty());
  fc_hex::markDirectiveEdges(m.cube.mesh.get(), m.square.facet.get(), 1, &path);
  // Level 1 saves the facet and the mesh before marking and the mesh after it, each name built
  // from the given path's stem.
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {0x4u, "out/part-tet-trace_10.00(facet,  before super_unification)_m.vtk"},
      {0x0u, "out/part-tet-trace_10.00(mesh,  before super_unification).vtk"},
      {0x4u, "out/part-tet-trace_10.01(mesh,  directive_edges marked)_m.vtk"}};
  EXPECT_EQ(saved, expected);
}

TEST(DirectiveEdges, WithoutSurfaceOrGridNothingIsMarked) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  EXPECT_EQ(fc_hex::markDirectiveEdges(cube.mesh.get(), nullptr, 1, nullptr), 0);
  // With no surface and no grid the call just returns 0, but a null mesh throws.
  EXPECT_ANY_THROW(fc_hex::markDirectiveEdges(nullptr, nullptr, 0, nullptr));
}

}  // namespace

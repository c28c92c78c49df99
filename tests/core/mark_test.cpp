// Mark bits, filters and actions, and the mark operations.

#include "core/mark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/link.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"

namespace {

constexpr double kPi = fc_math::pi;

bool captured(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.captured();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

int countMarked(const std::vector<Cell*>& cells, std::uint64_t bits) {
  return int(std::count_if(cells.begin(), cells.end(), [&](const Cell* c) { return c->hasMark(bits); }));
}

// ---- Names, filters, actions

// The names show in the mesh dumps, where vtk_write_test reads them. Here:
// one distinct name per bit, the values in bit order, and a name at both ends,
// so that a name dropped from the list (which shifts the rest) is caught.
TEST(MarkNames, OneDistinctNamePerBitInBitOrder) {
  EXPECT_EQ(std::size(fc_mark::markNames), std::size_t(markBitCount));
  std::vector<std::string> sorted(std::begin(fc_mark::markNames), std::end(fc_mark::markNames));
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (int n = 0; n < markBitCount; ++n) EXPECT_EQ(fc_mark::markValues[n], std::uint64_t{1} << n) << n;
  EXPECT_EQ(fc_mark::markNames[0], "MARK_PROTECTED");
  EXPECT_EQ(fc_mark::markNames[markBitCount - 1], "MARK_BORDER_EDGE");
}

TEST(MarkFilterAndAction, TruthTable) {
  struct Row {
    std::uint64_t mask;
    bool flag;
    std::uint64_t word;
    bool matches;          // MarkFilter{mask, flag}
    std::uint64_t after;   // MarkAction{mask, flag} applied
  };
  const std::uint64_t A = MARK_FIXED, B = MARK_RIDGE, C = MARK_QUAD;
  const Row rows[] = {
      {0, false, 0, true, 0},          {0, false, A | B, true, A | B},
      {0, true, 0, false, 0},          {0, true, A | B, false, A | B},
      {A, true, A, true, A},           {A, true, B, false, A | B},
      {A | C, true, C, true, A | C},   {A | C, true, B, false, A | B | C},
      {A, false, A | B, false, B},     {A, false, B, true, B},
      {A | C, false, C | B, false, B}, {A | C, false, B, true, B},
  };
  for (const Row& r : rows) {
    EXPECT_EQ((MarkFilter{r.mask, r.flag}.matches(r.word)), r.matches) << r.mask << " " << r.flag << " " << r.word;
    std::uint64_t word = r.word;
    MarkAction{r.mask, r.flag}.apply(word);
    EXPECT_EQ(word, r.after);
    // A word is already in the action's target state exactly when the
    // action's own filter matches it.
    EXPECT_EQ((MarkAction{r.mask, r.flag}.target().matches(r.word)), r.matches);
  }
}

// ---- Single words and their twins

TEST(MarkWords, FaceEdgeAndCellFaceTwins) {
  fixtures::SurfaceMesh square = fixtures::openSquare();  // diagonal: edge 2 of face 0, edge 0 of face 1
  Face<R3>* f0 = square.faces[0];
  Face<R3>* f1 = square.faces[1];
  f0->setEdgeMark(2, MARK_RIDGE, true, false);
  EXPECT_TRUE(f0->edgeHasMark(2, MARK_RIDGE));
  EXPECT_FALSE(f1->edgeHasMark(0, MARK_RIDGE));
  f0->setEdgeMark(2, MARK_REQUIRED, true, true);
  EXPECT_TRUE(f1->edgeHasMark(0, MARK_REQUIRED));
  fc_mark::applyToFaceEdge(f1, 0, MarkAction{MARK_REQUIRED | MARK_RIDGE, false}, true);
  EXPECT_EQ(f0->edgeMarks[2], 0u);
  EXPECT_EQ(f1->edgeMarks[0], 0u);
  f0->setEdgeMark(0, MARK_BORDER_EDGE, true, true);  // open: no twin, no harm
  EXPECT_TRUE(f0->edgeHasMark(0, MARK_BORDER_EDGE));
  EXPECT_TRUE(square.facet->anyFaceEdgeHasMark(MARK_BORDER_EDGE));
  EXPECT_FALSE(square.facet->anyFaceEdgeHasMark(MARK_RIDGE));

  fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
  Cell* a = pair.cells[0];
  const CellFace across = a->neighbours[0];
  ASSERT_NE(across.cell, nullptr);
  a->setFaceMark(0, MARK_LOCAL1, true, false);
  EXPECT_FALSE(across.cell->faceMarks[across.face] & MARK_LOCAL1);
  a->setFaceMark(0, MARK_LOCAL2, true, true);
  EXPECT_TRUE(across.cell->faceMarks[across.face] & MARK_LOCAL2);
  across.cell->setMarkOnFaces(MARK_LOCAL2, false);
  EXPECT_FALSE(a->faceMarks[0] & MARK_LOCAL2);
  EXPECT_TRUE(a->faceMarks[0] & MARK_LOCAL1);
  EXPECT_TRUE(consistency::isConsistent(*square.facet));
}

TEST(MarkWords, EdgeFacesAndFaceCellsRecords) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  std::vector<Node<R3>*>& n = square.nodes;
  EXPECT_TRUE(EdgeFaces(n[2], n[0], 1).setEdgeMark(MARK_RIDGE4QUAD, true));
  EXPECT_TRUE(square.faces[0]->edgeHasMark(2, MARK_RIDGE4QUAD));
  EXPECT_TRUE(square.faces[1]->edgeHasMark(0, MARK_RIDGE4QUAD));
  EXPECT_TRUE(EdgeFaces::clearRidge4QuadOn(n[0], n[2]));
  EXPECT_FALSE(square.faces[0]->edgeHasMark(2, MARK_RIDGE4QUAD));
  EXPECT_FALSE(square.faces[1]->edgeHasMark(0, MARK_RIDGE4QUAD));
  EXPECT_TRUE(EdgeFaces(n[1], n[0], 1).setEdgeMark(MARK_FIXED, true));  // only side 1 holds a face
  EXPECT_TRUE(square.faces[0]->edgeHasMark(0, MARK_FIXED));
  EXPECT_FALSE(EdgeFaces(n[1], n[3], 1).setEdgeMark(MARK_FIXED, true));
  EXPECT_FALSE(EdgeFaces::clearRidge4QuadOn(n[1], n[3]));

  fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
  std::vector<Node<R3>*>& v = pair.nodes;
  EXPECT_TRUE(FaceCells(v[1], v[2], v[3], 1).setFaceMark(MARK_REQUIRED));
  EXPECT_TRUE(pair.cells[0]->faceMarks[0] & MARK_REQUIRED);
  EXPECT_TRUE(pair.cells[1]->faceMarks[pair.cells[0]->neighbours[0].face] & MARK_REQUIRED);
  EXPECT_FALSE(FaceCells(v[0], v[4], v[1], 1).setFaceMark(MARK_REQUIRED));
}

TEST(MarkWords, ChildrenAndIncidentEdges) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  DE* nodes = square.facet->nodes;
  EXPECT_FALSE(nodes->anyChildHasMark(MARK_FIXED));
  square.nodes[2]->setMark(MARK_FIXED | MARK_LOCAL1, true);
  EXPECT_TRUE(nodes->anyChildHasMark(MARK_FIXED));
  nodes->clearMarkOnChildren(MARK_FIXED);
  EXPECT_FALSE(nodes->anyChildHasMark(MARK_FIXED));
  EXPECT_TRUE(square.nodes[2]->hasMark(MARK_LOCAL1));
  Facet<R3> empty;
  EXPECT_FALSE(empty.faces->anyChildHasMark(~std::uint64_t{0}));

  // Node 0: spokes 0-1 (face 0, edge 0), 0-2 (face 1 edge 0, linked to face 0
  // edge 2) and 0-3 (face 1 edge 2, open); face 0 edge 1 lies opposite.
  struct Case {
    int face, edge;
    bool twin, found;
  };
  const Case cases[] = {{0, 0, false, true}, {1, 2, false, true}, {1, 0, false, true},
                        {0, 2, false, false}, {0, 2, true, true}, {0, 1, false, false}};
  for (const Case& c : cases) {
    fixtures::SurfaceMesh m = fixtures::openSquare();
    m.faces[c.face]->setEdgeMark(c.edge, MARK_REQUIRED, true, c.twin);
    EXPECT_EQ(m.nodes[0]->anyIncidentEdgeHasMark(MARK_REQUIRED), c.found) << c.face << " " << c.edge;
  }
}

// ---- Feature edges and edges that quads must not cross

TEST(FeatureEdge, Cases) {
  // The open square folded along its diagonal 0-2 by lifting node 3: the
  // normals then make an angle of acos(1/sqrt 3), about 54.7 degrees.
  fixtures::SurfaceMesh flat = fixtures::openSquare();
  fixtures::SurfaceMesh folded = fixtures::openSquare();
  ASSERT_TRUE(folded.nodes[3]->moveTo(R3{0, 1, 1}, CheckVolumes::no, CheckMovable::no));
  fixtures::SurfaceMesh degenerate = fixtures::openSquare();
  ASSERT_TRUE(degenerate.nodes[3]->moveTo(R3{2, 2, 0}, CheckVolumes::no, CheckMovable::no));
  const double deg = kPi / 180;
  struct Case {
    const char* what;
    const fixtures::SurfaceMesh* mesh;
    int edge;  // of face 0: 2 is the diagonal, 0 is open
    double angle;
    bool feature;
  };
  const Case cases[] = {
      {"zero angle, flat", &flat, 2, 0.0, true},
      {"negative angle", &flat, 2, -1.0, true},
      {"flat, small angle", &flat, 2, 1 * deg, false},
      {"above pi, open edge", &flat, 0, 3.2, false},
      {"above pi, folded", &folded, 2, 3.2, false},
      {"open edge", &flat, 0, 0.5, true},
      {"open edge at pi", &flat, 0, kPi, true},
      {"folded, below the fold", &folded, 2, 50 * deg, true},
      {"folded, above the fold", &folded, 2, 60 * deg, false},
      {"neighbour without normal", &degenerate, 2, 1 * deg, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fc_mark::isFeatureEdge(c.mesh->faces[0], c.edge, c.angle), c.feature) << c.what;
}

// A strip of three quads whose last quad is split into two lone triangles
// (faces 4 and 5, the largest ids), every edge word carrying MARK_RIDGE4QUAD.
fixtures::SurfaceMesh stripWithSplitEnd() {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(3);
  strip.faces[4]->splitQuad();
  fc_mark::markAllFaceEdges(*strip.facet, MARK_RIDGE4QUAD, true);
  return strip;
}

bool ridge4(const Face<R3>* face, int edge) { return face->edgeHasMark(edge, MARK_RIDGE4QUAD); }

TEST(Ridge4Quad, OnAQuadStrip) {
  // Face 2i = (i, i+1, top+i+1) with the diagonal as edge 2; face 2i+1 =
  // (i, top+i+1, top+i) with it as edge 0. The rung between quads i and i+1
  // is edge 1 of face 2i and edge 2 of face 2i+3.
  fixtures::SurfaceMesh strip = stripWithSplitEnd();
  std::vector<Face<R3>*>& f = strip.faces;
  f[4]->setEdgeMark(2, MARK_RIDGE, true, true);  // the split quad's diagonal
  EXPECT_EQ(fc_mark::markRidge4QuadEdges(*strip.facet, 0.0), 1);
  EXPECT_FALSE(ridge4(f[0], 2) || ridge4(f[1], 0));  // diagonal of a quad
  EXPECT_FALSE(ridge4(f[2], 2) || ridge4(f[3], 0));
  EXPECT_FALSE(ridge4(f[0], 1) || ridge4(f[3], 2));  // rung judged from a quad triangle
  EXPECT_FALSE(ridge4(f[4], 2) || ridge4(f[5], 0));  // a ridge
  // The rung between quad 1 and the lone face 5, which has the larger id, is
  // judged by its angle: every edge is a feature edge at angle 0.
  EXPECT_TRUE(ridge4(f[2], 1) && ridge4(f[5], 2));
  // Open edges are left as they were.
  EXPECT_TRUE(ridge4(f[0], 0) && ridge4(f[1], 1) && ridge4(f[5], 1));
  EXPECT_TRUE(consistency::isConsistent(*strip.facet));

  // On the flat strip nothing is a feature edge at a positive angle.
  fixtures::SurfaceMesh again = stripWithSplitEnd();
  EXPECT_EQ(fc_mark::markRidge4QuadEdges(*again.facet, 0.1), 0);
  EXPECT_FALSE(ridge4(again.faces[2], 1) || ridge4(again.faces[4], 2));
}

TEST(Ridge4Quad, AroundANode) {
  // Top node 6 lies on faces 2, 3 (quad 1) and 5 (lone). Face 5 judges its
  // opposite edge (the split diagonal) and the rung it shares with face 2;
  // face 3 clears its opposite edge and the diagonal it shares with face 2.
  fixtures::SurfaceMesh strip = stripWithSplitEnd();
  std::vector<Face<R3>*>& f = strip.faces;
  EXPECT_EQ(fc_mark::markRidge4QuadAroundNode(strip.nodes[6], 0.0), 2);
  EXPECT_TRUE(ridge4(f[4], 2) && ridge4(f[5], 0));
  EXPECT_TRUE(ridge4(f[2], 1) && ridge4(f[5], 2));
  EXPECT_FALSE(ridge4(f[0], 1) || ridge4(f[3], 2));
  EXPECT_FALSE(ridge4(f[2], 2) || ridge4(f[3], 0));
  EXPECT_TRUE(ridge4(f[0], 2));  // not at the node
}

// ---- Container passes

TEST(MarkPasses, ChildrenAndFaceEdges) {
  fixtures::SurfaceMesh octa = fixtures::octahedron();
  DE* nodes = octa.facet->nodes;
  octa.nodes[0]->mark |= MARK_FIXED;
  octa.nodes[5]->mark |= MARK_FIXED | MARK_LOCAL1;
  EXPECT_EQ(fc_mark::countChildren(nodes, MarkFilter{MARK_FIXED, true}), 2);
  EXPECT_EQ(fc_mark::countChildren(nodes, MarkFilter{0, false}), 6);
  EXPECT_EQ(fc_mark::markChildren(nodes, MarkFilter{MARK_FIXED, true}, MarkAction{MARK_LOCAL1, true}), 2);
  EXPECT_EQ(fc_mark::countChildren(nodes, MarkFilter{MARK_LOCAL1, true}), 2);
  EXPECT_EQ(fc_mark::markChildren(nodes, MarkFilter{0, true}, MarkAction{MARK_LOCAL2, true}), 0);

  // Twelve edges, 24 words: a word changed through its twin still matches
  // when its own face comes, so every word counts.
  EXPECT_EQ(fc_mark::markFaceEdges(*octa.facet, MarkFilter{0, false}, MarkAction{MARK_CHARMED, true}), 24);
  EXPECT_EQ(fc_mark::markFaceEdges(*octa.facet, MarkFilter{MARK_CHARMED, false}, MarkAction{MARK_LOCAL3, true}), 0);
  octa.faces[0]->setEdgeMark(0, MARK_CHARMED, false, false);  // one word only
  EXPECT_EQ(fc_mark::markFaceEdges(*octa.facet, MarkFilter{MARK_CHARMED, false}, MarkAction{MARK_CHARMED, true}), 1);
  fc_mark::markAllFaceEdges(*octa.facet, MARK_CHARMED, false);
  EXPECT_FALSE(octa.facet->anyFaceEdgeHasMark(MARK_CHARMED));
  EXPECT_TRUE(consistency::isConsistent(*octa.facet));
}

TEST(MarkPasses, RequiredEdgesCountedOnce) {
  fixtures::SurfaceMesh octa = fixtures::octahedron();
  EXPECT_EQ(fc_mark::countRequiredEdges(*octa.facet), 0);
  octa.faces[0]->setEdgeMark(0, MARK_REQUIRED, true, true);
  octa.faces[3]->setEdgeMark(1, MARK_REQUIRED, true, true);
  EXPECT_EQ(fc_mark::countRequiredEdges(*octa.facet), 2);

  fixtures::SurfaceMesh square = fixtures::openSquare();
  square.faces[0]->setEdgeMark(0, MARK_REQUIRED, true, true);  // open
  square.faces[1]->setEdgeMark(0, MARK_REQUIRED, true, true);  // the shared diagonal
  EXPECT_EQ(fc_mark::countRequiredEdges(*square.facet), 2);
}

TEST(MarkPasses, CellsAroundMarkedNodesCountTwice) {
  fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
  pair.nodes[1]->mark |= MARK_FIXED;  // on both cells
  pair.nodes[0]->mark |= MARK_FIXED;  // on the first only
  EXPECT_EQ(fc_mark::markCellsAroundMarkedNodes(*pair.mesh, MarkFilter{MARK_FIXED, true},
                                                MarkAction{MARK_LOCAL1, true}),
            3);
  EXPECT_EQ(countMarked(pair.cells, MARK_LOCAL1), 2);
}

TEST(MarkPasses, SpreadNodeMarkOneLayer) {
  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  block.nodes[0]->mark |= MARK_FIXED;
  // In the six-cell cube at the origin node 0 is joined to all seven others.
  EXPECT_EQ(fc_mark::spreadNodeMarkOverEdges(*block.mesh, MarkFilter{MARK_FIXED, true},
                                             MarkAction{MARK_FIXED, true}),
            7);
  for (Node<R3>* node : block.nodes) {
    const R3 p = node->point;
    const bool nearCube = p.x <= 1 && p.y <= 1 && p.z <= 1;
    EXPECT_EQ(node->hasMark(MARK_FIXED), nearCube);
    EXPECT_EQ(node->hasMark(MARK_MESH1), nearCube && node != block.nodes[0]);
  }

  // Clearing works the same way: the scratch bit is set on the one layer, and
  // only that layer loses the mark.
  fixtures::VolumeMesh shrink = fixtures::tetBlock(2);
  for (Node<R3>* node : shrink.nodes)
    if (node != shrink.nodes[0]) node->mark |= MARK_FIXED;
  EXPECT_EQ(fc_mark::spreadNodeMarkOverEdges(*shrink.mesh, MarkFilter{MARK_FIXED, false},
                                             MarkAction{MARK_FIXED, false}),
            7);
  for (Node<R3>* node : shrink.nodes) {
    const R3 p = node->point;
    const bool nearCube = p.x <= 1 && p.y <= 1 && p.z <= 1;
    EXPECT_EQ(node->hasMark(MARK_FIXED), !nearCube);
    EXPECT_EQ(node->hasMark(MARK_MESH1), nearCube && node != shrink.nodes[0]);
  }

  // An action other than the filter lets nodes marked during the walk spread
  // the mark further in the same walk.
  fixtures::VolumeMesh other = fixtures::tetBlock(2);
  other.nodes[0]->mark |= MARK_LOCAL1;
  EXPECT_GT(fc_mark::spreadNodeMarkOverEdges(*other.mesh, MarkFilter{MARK_LOCAL1, true},
                                             MarkAction{MARK_LOCAL1 | MARK_LOCAL2, true}),
            7);
}

TEST(MarkPasses, BoundaryNodesAndTheirCells) {
  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  Node<R3>* centre = block.nodes[13];
  EXPECT_EQ(fc_mark::markBoundaryNodes(*block.mesh, MarkAction{MARK_LOCAL1, true}), 26);
  EXPECT_EQ(fc_mark::markBoundaryNodes(*block.mesh, MarkAction{MARK_LOCAL1, true}), 0);  // already there
  EXPECT_FALSE(centre->hasMark(MARK_LOCAL1));
  // Every cell touches the boundary; a cell counts once per boundary node.
  EXPECT_EQ(fc_mark::markCellsAroundBoundaryNodes(*block.mesh), 48 * 4 - 24);
  EXPECT_EQ(countMarked(block.cells, MARK_TO_DELETE), 48);
}

TEST(MarkPasses, NodesOfCellsAbove) {
  // Every cell of the block has its smallest dihedral angle at 45 degrees.
  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  Node<R3>* centre = block.nodes[13];
  int cells = -1;
  EXPECT_EQ(fc_mark::markNodesOfCellsAbove(*block.mesh, 0.8, MarkAction{MARK_LOCAL1, true}, &cells), 0);
  EXPECT_EQ(cells, 0);
  // Boundary nodes are left out: only the centre changes, once.
  EXPECT_EQ(fc_mark::markNodesOfCellsAbove(*block.mesh, 0.7, MarkAction{MARK_LOCAL1, true}, &cells), 1);
  EXPECT_EQ(cells, 48);
  EXPECT_TRUE(centre->hasMark(MARK_LOCAL1));
  EXPECT_EQ(fc_mark::markNodesOfCellsAbove(*block.mesh, 0.7, MarkAction{MARK_LOCAL1, true}, nullptr), 0);
}

// ---- Flood fill

// The cells of a 3 x 3 x 3 block inside its middle cube.
bool inMiddle(const Cell* cell) {
  R3 c{};
  for (int i = 0; i < 4; ++i) c = fc_math::add(c, cell->node(i)->point);
  return c.x > 4 && c.x < 8 && c.y > 4 && c.y < 8 && c.z > 4 && c.z < 8;
}

// Marks the faces around the middle cube with MARK_REQUIRED, all but `leave`
// of them; the number marked.
int fenceMiddle(fixtures::VolumeMesh& block, int leave) {
  int fenced = 0;
  for (Cell* cell : block.cells) {
    if (!inMiddle(cell)) continue;
    for (int f = 0; f < 4; ++f) {
      const Cell* across = cell->neighbours[f].cell;
      if (!across || inMiddle(across)) continue;
      if (fenced++ == leave) continue;
      cell->setFaceMark(f, MARK_REQUIRED, true, true);
    }
  }
  return fenced;
}

bool scratchLeft(const std::vector<Cell*>& cells) { return countMarked(cells, MARK_MESH1 | MARK_MESH2) != 0; }

TEST(FloodFill, NoSeedChangesNothing) {
  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  EXPECT_EQ(fc_mark::markCellsCloudsBoundedByMarkedFaces(*block.mesh, MARK_REQUIRED), 0);
  EXPECT_EQ(countMarked(block.cells, MARK_TO_DELETE), 0);
  EXPECT_FALSE(scratchLeft(block.cells));
}

TEST(FloodFill, WithoutBarrierEveryCellIsReached) {
  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  block.cells[17]->mark |= MARK_TO_DELETE;
  EXPECT_EQ(fc_mark::markCellsCloudsBoundedByMarkedFaces(*block.mesh, MARK_REQUIRED), 48);
  EXPECT_EQ(countMarked(block.cells, MARK_TO_DELETE), 48);
  EXPECT_FALSE(scratchLeft(block.cells));
}

TEST(FloodFill, AClosedBarrierShieldsTheCellsInside) {
  fixtures::VolumeMesh block = fixtures::tetBlock(3);
  ASSERT_EQ(block.cells.size(), 162u);
  EXPECT_EQ(fenceMiddle(block, -1), 12);  // two triangles on each of six sides
  fc_mark::markCellsAroundBoundaryNodes(*block.mesh);
  EXPECT_EQ(fc_mark::markCellsCloudsBoundedByMarkedFaces(*block.mesh, MARK_REQUIRED), 156);
  for (const Cell* cell : block.cells) EXPECT_EQ(cell->hasMark(MARK_TO_DELETE), !inMiddle(cell));
  EXPECT_FALSE(scratchLeft(block.cells));
}

TEST(FloodFill, AnOpenBarrierIsReportedAndAnswersMinusOne) {
  fixtures::VolumeMesh block = fixtures::tetBlock(3);
  fenceMiddle(block, 5);
  fc_mark::markCellsAroundBoundaryNodes(*block.mesh);
  ScopedLog log;
  EXPECT_EQ(fc_mark::markCellsCloudsBoundedByMarkedFaces(*block.mesh, MARK_REQUIRED), -1);
  EXPECT_TRUE(captured(log,
                       "!!! Logical inconsistency during cells clouds identification "
                       "(fc_mark::markCellsCloudsBoundedByMarkedFaces)."));
  EXPECT_TRUE(captured(log, "[ALERT: "));
  EXPECT_FALSE(scratchLeft(block.cells));
}

// ---- Around a node

TEST(AroundNode, CellsEdgesAndNeighbours) {
  fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
  Node<R3>* node = pair.nodes[1];  // on both cells, joined to the four others
  EXPECT_EQ(fc_mark::markCellsAroundNode(node, MarkAction{MARK_LOCAL1, true}), 2);
  EXPECT_EQ(countMarked(pair.cells, MARK_LOCAL1), 2);
  EXPECT_EQ(fc_mark::markEdgesAroundNode(node, MarkAction{MARK_MESH1 | MARK_MESH3, true}), 4);
  EXPECT_TRUE(node->edgeTo(pair.nodes[4])->hasMark(MARK_MESH3));
  EXPECT_EQ(fc_mark::clearMeshMarksOnEdgesAroundNode(node), 4);
  EXPECT_FALSE(node->edgeTo(pair.nodes[4])->hasMark(MARK_MESH1 | MARK_MESH3));

  EXPECT_EQ(fc_mark::markNodeAndEdgeNeighbours(pair.nodes[0], MarkAction{MARK_LOCAL2, true}), 3);
  for (int i : {0, 1, 2, 3}) EXPECT_TRUE(pair.nodes[i]->hasMark(MARK_LOCAL2)) << i;
  EXPECT_FALSE(pair.nodes[4]->hasMark(MARK_LOCAL2));

  // Three faces at the node in each cell; the shared face once.
  EXPECT_EQ(fc_mark::markCellFacesAroundNode(node, MARK_CHARMED, true), 5);
  for (const Cell* cell : pair.cells) {
    const int at = cell->cornerOf(node);
    for (int f = 0; f < 4; ++f) EXPECT_EQ((cell->faceMarks[f] & MARK_CHARMED) != 0, f != at);
  }
}

TEST(AroundNode, FacesAndSpokes) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Node<R3>* node = square.nodes[0];
  // Three spokes: 0-1, 0-2 (shared) and 0-3; each word once, twin included.
  EXPECT_EQ(fc_mark::markFaceEdgesAroundNode(node, MarkAction{MARK_FEATURE_USER, true}), 3);
  EXPECT_TRUE(square.faces[0]->edgeHasMark(0, MARK_FEATURE_USER));
  EXPECT_TRUE(square.faces[0]->edgeHasMark(2, MARK_FEATURE_USER));
  EXPECT_TRUE(square.faces[1]->edgeHasMark(2, MARK_FEATURE_USER));
  EXPECT_FALSE(square.faces[0]->edgeHasMark(1, MARK_FEATURE_USER));

  square.faces[1]->mark |= MARK_QUAD;
  EXPECT_EQ(fc_mark::markFacesAroundNode(node, MarkAction{MARK_LOCAL1, true}, 0), 2);
  EXPECT_EQ(fc_mark::markFacesAroundNode(node, MarkAction{MARK_LOCAL2, true}, MARK_QUAD | MARK_RIDGE), 1);
  EXPECT_FALSE(square.faces[1]->hasMark(MARK_LOCAL2));
}

TEST(AroundNode, NeighbourNodesBesideRequiredAndRidgeNodes) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  // Node 0's neighbours are 1, 2 and, across the open edge 3-0, node 3.
  square.nodes[2]->mark |= MARK_REQUIRED;
  square.nodes[3]->mark |= MARK_SMOOTH_COLD;
  const MarkAction cold{MARK_SMOOTH_COLD, true};
  EXPECT_EQ(fc_mark::markNeighbourNodes(square.nodes[0], cold), 1);  // node 3 already was
  EXPECT_TRUE(square.nodes[1]->hasMark(MARK_SMOOTH_COLD));
  EXPECT_FALSE(square.nodes[2]->hasMark(MARK_SMOOTH_COLD));
  EXPECT_FALSE(square.nodes[0]->hasMark(MARK_SMOOTH_COLD));
  square.nodes[1]->mark |= MARK_RIDGE;
  EXPECT_EQ(fc_mark::markNeighbourNodes(square.nodes[0], MarkAction{MARK_SMOOTH_COLD, false}), 1);
  EXPECT_TRUE(square.nodes[1]->hasMark(MARK_SMOOTH_COLD));
  EXPECT_FALSE(square.nodes[3]->hasMark(MARK_SMOOTH_COLD));
}

}  // namespace

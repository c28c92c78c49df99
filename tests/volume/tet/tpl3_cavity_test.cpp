// The Delaunay cavity and the edge split on small hand-made meshes: the
// seeds, the growth across a sphere at tolerance, protected faces and cells,
// the shape bound, and the refusals; the predicates they stand on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/math.h"
#include "core/mesh.h"
#include "geometry/cell_measure.h"
#include "geometry/circumscribed.h"
#include "geometry/element_measure.h"
#include "geometry/geom_classify.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "volume/tet/tpl3_cavity.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using fixtures::cellsOf;

// Per cell its node ids and words, per node its point: what a refused
// insertion must leave as it was.
std::vector<std::string> snapshot(const Mesh& mesh) {
  std::vector<std::string> lines;
  for (Cell* c : cellsOf(mesh)) {
    std::string line = std::to_string(c->id) + ":" + std::to_string(c->mark);
    for (int i = 0; i < 4; ++i) line += " " + std::to_string(c->node(i)->id);
    for (int f = 0; f < 4; ++f) line += " " + std::to_string(c->faceMarks[f]);
    lines.push_back(line);
  }
  if (const de_list* list = mesh.nodes->children())
    for (DE* n : *list) lines.push_back("node " + std::to_string(n->id));
  return lines;
}

bool allPositive(const Mesh& mesh) {
  for (Cell* c : cellsOf(mesh))
    if (!(c->volume6() > 0.0)) return false;
  return true;
}

// The cells around an edge split at its midpoint by a point of its star.
Edge* diagonalOf(fixtures::VolumeMesh& cube) { return cube.nodes[0]->edgeTo(cube.nodes[7]); }

// Two cells on the face (b, c, d) in z = 0: C above (apex a), N below (apex
// e, deep below, so that N's sphere bulges a little above the face).
struct FacePair {
  fixtures::VolumeMesh m;
  Cell* upper;
  Cell* lower;
  int upperFace;  // upper's face shared with lower
};

FacePair facePair() {
  FacePair f;
  f.m.mesh = std::make_unique<Mesh>();
  const R3 points[5] = {{0.3, 0.3, 1.0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, -2.0}};
  for (const R3& p : points) f.m.nodes.push_back(fixtures::addNode(*f.m.mesh->nodes, p, 4));
  f.upper = fixtures::addTet(*f.m.mesh, f.m.nodes[0], f.m.nodes[1], f.m.nodes[2], f.m.nodes[3]);
  f.lower = fixtures::addTet(*f.m.mesh, f.m.nodes[4], f.m.nodes[1], f.m.nodes[2], f.m.nodes[3]);
  f.upperFace = f.upper->cornerOf(f.m.nodes[0]);
  return f;
}

// The point above (0.3, 0.3) on the lower cell's sphere, pushed outward by
// the relative amount.
R3 onLowerSphere(Cell* lower, double relative) {
  const Sphere s = lower->circumsphere();
  const double dz = std::sqrt(s.r2 - (0.3 - s.centre.x) * (0.3 - s.centre.x) - (0.3 - s.centre.y) * (0.3 - s.centre.y));
  const R3 top{0.3, 0.3, s.centre.z + dz};
  return R3{s.centre.x + (top.x - s.centre.x) * (1 + relative), s.centre.y + (top.y - s.centre.y) * (1 + relative),
            s.centre.z + (top.z - s.centre.z) * (1 + relative)};
}

TEST(CavityPredicates, SphereClassesAndCircumsphere) {
  const Sphere unit{R3{0, 0, 0}, 1.0};
  EXPECT_EQ(fc_geom_classify::classifyPointVsSphere(R3{0.5, 0, 0}, unit, 0), SPHERE_INSIDE);
  EXPECT_EQ(fc_geom_classify::classifyPointVsSphere(R3{2, 0, 0}, unit, 0), SPHERE_OUTSIDE);
  // 1e-10 off the sphere: on at tolerance index 1, outside at index 0.
  EXPECT_EQ(fc_geom_classify::classifyPointVsSphere(R3{1 + 1e-10, 0, 0}, unit, 1), SPHERE_ON);
  EXPECT_EQ(fc_geom_classify::classifyPointVsSphere(R3{1 + 1e-10, 0, 0}, unit, 0), SPHERE_OUTSIDE);
  EXPECT_EQ(fc_geom_classify::classifyPointVsSphere(R3{NAN, 0, 0}, unit, 1), SPHERE_OUTSIDE);

  const Sphere s = fc_geom_ex::tetCircumsphere(R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1});
  EXPECT_DOUBLE_EQ(s.centre.x, 0.5);
  EXPECT_DOUBLE_EQ(s.centre.z, 0.5);
  EXPECT_DOUBLE_EQ(s.r2, 0.75);
  const Sphere flat = fc_geom_ex::tetCircumsphere(R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{1, 1, 0});
  EXPECT_EQ(flat.centre, (R3{0, 0, 0}));
  EXPECT_EQ(flat.r2, 1e200);

  // The cell keeps its sphere until a corner moves.
  fixtures::VolumeMesh tet = fixtures::singleTet();
  Cell* c = tet.cells[0];
  EXPECT_DOUBLE_EQ(c->circumsphere().r2, 0.75);
  ASSERT_TRUE(tet.nodes[0]->moveTo(R3{-1, -1, -1}, CheckVolumes::yes, CheckMovable::no));
  EXPECT_GT(c->circumsphere().r2, 0.75);
}

TEST(CavityPredicates, NearestEdgeAndStars) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  Cell* c = cube.cells[0];
  const int diagonal = fc_tet::nodePairEdge.edge[c->cornerOf(cube.nodes[0])][c->cornerOf(cube.nodes[7])];
  EXPECT_EQ(fc_mesh_measure::nearestCellEdge(R3{0.5, 0.5, 0.5}, *c), diagonal);
  Edge* e = diagonalOf(cube);
  EXPECT_TRUE(fc_geom_classify::pointInEdgeStar(R3{0.5, 0.5, 0.5}, *e, false, true));
  // A cube edge lies on the mesh boundary.
  EXPECT_FALSE(fc_geom_classify::pointInEdgeStar(R3{0.5, 0.5, 0.5}, *cube.nodes[0]->edgeTo(cube.nodes[1]), false, false));
  e->mark |= MARK_FIXED;
  EXPECT_FALSE(fc_geom_classify::pointInEdgeStar(R3{0.5, 0.5, 0.5}, *e, true, false));
  EXPECT_TRUE(fc_geom_classify::pointInEdgeStar(R3{0.5, 0.5, 0.5}, *e, false, false));
}

TEST(Cavity, EdgeSeedWithoutGrowthGivesTwoCellsPerCell) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  Edge* e = diagonalOf(cube);
  Node<R3>* node = nullptr;
  ASSERT_TRUE(fc_tpl3::insertPointDelaunay(R3{0.5, 0.5, 0.5}, e, nullptr, nullptr, false, nullptr, nullptr, &node));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->kind, 4);
  EXPECT_EQ(cube.nodes[0]->edgeTo(cube.nodes[7]), nullptr);
  const std::vector<Cell*> cells = cellsOf(*cube.mesh);
  EXPECT_EQ(cells.size(), 12u);
  for (Cell* c : cells) {
    const bool has0 = c->cornerOf(node) >= 0 && (c->node(0) == cube.nodes[0] || c->node(1) == cube.nodes[0] ||
                                                  c->node(2) == cube.nodes[0] || c->node(3) == cube.nodes[0]);
    const bool has7 = c->node(0) == cube.nodes[7] || c->node(1) == cube.nodes[7] || c->node(2) == cube.nodes[7] ||
                      c->node(3) == cube.nodes[7];
    EXPECT_NE(has0, has7) << "each new cell holds exactly one end of the edge";
  }
  EXPECT_TRUE(allPositive(*cube.mesh));
  EXPECT_TRUE(consistency::isConsistent(*cube.mesh));
}

TEST(Cavity, CellSeedNearAnEdgeSeedsFromTheEdge) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  // The point lies in cell 1 (y > x > z), next to the diagonal; seeded from
  // cell 0, it goes in only because cell 0's nearest edge is the diagonal.
  const R3 p{0.5, 0.52, 0.49};
  ASSERT_FALSE(fc_geom_classify::pointInCell(*cube.cells[0], p));
  ASSERT_TRUE(fc_tpl3::insertPointDelaunay(p, nullptr, nullptr, cube.cells[0], false, nullptr, nullptr, nullptr));
  EXPECT_EQ(cellsOf(*cube.mesh).size(), 12u);
  EXPECT_TRUE(allPositive(*cube.mesh));
  EXPECT_TRUE(consistency::isConsistent(*cube.mesh));
}

TEST(Cavity, NeighbourOnItsSphereWithinToleranceJoins) {
  struct Row {
    double relative;
    std::size_t cells;  // 6: the lower cell joined; 5: it stayed
  };
  for (const Row row : {Row{1e-10, 6}, Row{1e-6, 5}, Row{-1e-6, 6}}) {
    FacePair f = facePair();
    const R3 p = onLowerSphere(f.lower, row.relative);
    ASSERT_TRUE(fc_geom_classify::pointInCell(*f.upper, p));
    ASSERT_TRUE(fc_tpl3::insertPointDelaunay(p, nullptr, nullptr, f.upper, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(cellsOf(*f.m.mesh).size(), row.cells) << row.relative;
    EXPECT_TRUE(consistency::isConsistent(*f.m.mesh));
  }
}

TEST(Cavity, ConstrainedStopsAtAProtectedFaceAndRefusesAProtectedSeed) {
  {
    FacePair f = facePair();
    f.upper->setFaceMark(f.upperFace, MARK_REQUIRED, true, true);
    const R3 p = onLowerSphere(f.lower, -1e-3);
    ASSERT_TRUE(fc_tpl3::insertPointDelaunay(p, nullptr, nullptr, f.upper, true, nullptr, nullptr, nullptr));
    EXPECT_EQ(cellsOf(*f.m.mesh).size(), 5u) << "the lower cell stays behind the protected face";
    // The protected face keeps its word on both sides.
    int marked = 0;
    for (Cell* c : cellsOf(*f.m.mesh))
      for (int g = 0; g < 4; ++g) marked += (c->faceMarks[g] & MARK_REQUIRED) ? 1 : 0;
    EXPECT_EQ(marked, 2);
  }
  {
    FacePair f = facePair();
    f.upper->mark |= MARK_PROTECTED;
    const std::vector<std::string> before = snapshot(*f.m.mesh);
    EXPECT_FALSE(
        fc_tpl3::insertPointDelaunay(R3{0.25, 0.25, 0.2}, nullptr, nullptr, f.upper, true, nullptr, nullptr, nullptr));
    EXPECT_EQ(snapshot(*f.m.mesh), before);
  }
}

TEST(Cavity, ShapeBoundRefusesASliverAndChangesNothing) {
  fixtures::VolumeMesh tet = fixtures::singleTet();
  // Just inside the face x + y + z = 1: the cell on that face is a sliver.
  const R3 p{0.3333333, 0.3333333, 0.3333333};
  const double minShape = 0.0001;
  const std::vector<std::string> before = snapshot(*tet.mesh);
  Node<R3>* node = reinterpret_cast<Node<R3>*>(1);
  EXPECT_FALSE(fc_tpl3::insertPointDelaunay(p, nullptr, nullptr, tet.cells[0], false, &minShape, nullptr, &node));
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(snapshot(*tet.mesh), before);
  for (std::uint64_t w : tet.cells[0]->faceMarks) EXPECT_EQ(w & (MARK_MESH1 | MARK_MESH2), 0u);
  EXPECT_EQ(tet.cells[0]->mark & (MARK_MESH1 | MARK_MESH2), 0u);
  // Without the bound it goes in.
  EXPECT_TRUE(fc_tpl3::insertPointDelaunay(p, nullptr, nullptr, tet.cells[0], false, nullptr, nullptr, nullptr));
  EXPECT_EQ(cellsOf(*tet.mesh).size(), 4u);
}

// With the flat bound (the flips' quality rule at 0.01 degree) neither the
// cavity nor the split makes a cell that flat out of better ones: a point
// 1e-5 inside a face of a regular enough cell, and the same near an outer
// face of the cells around an edge, are refused and change nothing; without
// the bound both go in, and a point well inside goes in with it.
TEST(FlatBound, NeitherCavityNorSplitMakesACellFlatterThanTheCellsItReplaces) {
  const double bound = fc_tpl3::kFlatCellCosine;
  {
    fixtures::VolumeMesh tet = fixtures::singleTet();
    const R3 nearFace{0.33333, 0.33333, 0.33333};
    const std::vector<std::string> before = snapshot(*tet.mesh);
    EXPECT_FALSE(
        fc_tpl3::insertPointDelaunay(nearFace, nullptr, nullptr, tet.cells[0], false, nullptr, &bound, nullptr));
    EXPECT_EQ(snapshot(*tet.mesh), before);
    ASSERT_TRUE(
        fc_tpl3::insertPointDelaunay(nearFace, nullptr, nullptr, tet.cells[0], false, nullptr, nullptr, nullptr));
    bool flat = false;
    for (Cell* c : cellsOf(*tet.mesh)) flat = flat || c->minDihedralCosine() > bound;
    EXPECT_TRUE(flat) << "without the bound the flat cell is made";
    fixtures::VolumeMesh other = fixtures::singleTet();
    EXPECT_TRUE(fc_tpl3::insertPointDelaunay(R3{0.2, 0.2, 0.2}, nullptr, nullptr, other.cells[0], false, nullptr,
                                             &bound, nullptr));
  }
  const auto threeAroundAxis = [](fixtures::VolumeMesh& m, Node<R3>** ends, Node<R3>** ring) {
    m.mesh = std::make_unique<Mesh>();
    ends[0] = fixtures::addNode(*m.mesh->nodes, R3{0, 0, -1}, 4);
    ends[1] = fixtures::addNode(*m.mesh->nodes, R3{0, 0, 1}, 4);
    for (int k = 0; k < 3; ++k) {
      const double t = 2 * fc_math::pi * k / 3;
      ring[k] = fixtures::addNode(*m.mesh->nodes, R3{std::cos(t), std::sin(t), 0}, 4);
    }
    for (int k = 0; k < 3; ++k) fixtures::addTet(*m.mesh, ends[0], ends[1], ring[k], ring[(k + 1) % 3]);
  };
  fixtures::VolumeMesh m;
  Node<R3>* ends[2];
  Node<R3>* ring[3];
  threeAroundAxis(m, ends, ring);
  // 1e-5 inside the outer face (a, ring 0, ring 1), towards the axis.
  const R3 g = fc_math::scale(1.0 / 3.0, fc_math::add(ends[0]->point, fc_math::add(ring[0]->point, ring[1]->point)));
  R3 inward{-g.x, -g.y, 0};
  fc_math::setLength(inward, 1e-5);
  const R3 nearFace = fc_math::add(g, inward);
  Edge* const axis = ends[0]->edgeTo(ends[1]);
  const std::vector<std::string> before = snapshot(*m.mesh);
  EXPECT_FALSE(fc_tpl3::splitEdgeAtPoint(axis, nearFace, false, &bound, nullptr));
  EXPECT_EQ(snapshot(*m.mesh), before);
  EXPECT_TRUE(fc_tpl3::splitEdgeAtPoint(axis, nearFace, false, nullptr, nullptr));
  fixtures::VolumeMesh other;
  threeAroundAxis(other, ends, ring);
  EXPECT_TRUE(fc_tpl3::splitEdgeAtPoint(ends[0]->edgeTo(ends[1]), R3{0.1, 0, 0.1}, false, &bound, nullptr));
  EXPECT_TRUE(consistency::isConsistent(*other.mesh));
}

TEST(Cavity, BoundaryFaceWordsTravelToTheNewCells) {
  fixtures::VolumeMesh tet = fixtures::singleTet();
  for (int f = 0; f < 4; ++f) tet.cells[0]->faceMarks[f] = MARK_REQUIRED | (std::uint64_t{1} << (40 + f));
  ASSERT_TRUE(fc_tpl3::insertPointDelaunay(R3{0.2, 0.2, 0.2}, nullptr, nullptr, tet.cells[0], false, nullptr, nullptr,
                                           nullptr));
  std::uint64_t seen = 0;
  for (Cell* c : cellsOf(*tet.mesh)) {
    EXPECT_EQ(c->faceMarks[0] & MARK_REQUIRED, MARK_REQUIRED) << "face 0 lies on the old boundary";
    seen |= c->faceMarks[0];
    for (int f = 1; f < 4; ++f) EXPECT_EQ(c->faceMarks[f], 0u);
  }
  EXPECT_EQ(seen >> 40, 0xFu);
  // The edges of the old boundary were kept, and unlocked again.
  if (const de_list* list = tet.mesh->edges->children()) {
    for (DE* e : *list) EXPECT_FALSE(e->hasMark(MARK_AUTODELETE_LOCK));
  }
  EXPECT_TRUE(consistency::isConsistent(*tet.mesh));
}

TEST(Cavity, RefusalsLeaveTheMeshAlone) {
  fixtures::VolumeMesh tet = fixtures::singleTet();
  const std::vector<std::string> before = snapshot(*tet.mesh);
  // Outside the cell, no seed at all, a non-finite point.
  EXPECT_FALSE(
      fc_tpl3::insertPointDelaunay(R3{2, 2, 2}, nullptr, nullptr, tet.cells[0], false, nullptr, nullptr, nullptr));
  EXPECT_FALSE(
      fc_tpl3::insertPointDelaunay(R3{0.1, 0.1, 0.1}, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr));
  EXPECT_FALSE(fc_tpl3::insertPointDelaunay(R3{NAN, 0.1, 0.1}, nullptr, nullptr, tet.cells[0], false, nullptr, nullptr,
                                            nullptr));
  EXPECT_FALSE(fc_tpl3::insertPointDelaunay(R3{INFINITY, 0.1, 0.1}, nullptr, nullptr, tet.cells[0], false, nullptr,
                                            nullptr, nullptr));
  // On a face without neighbour: no face pair, not strictly inside.
  const CellFace face{tet.cells[0], 0};
  EXPECT_FALSE(
      fc_tpl3::insertPointDelaunay(R3{0.4, 0.3, 0.3}, nullptr, &face, tet.cells[0], false, nullptr, nullptr, nullptr));
  EXPECT_EQ(snapshot(*tet.mesh), before);
}

TEST(EdgeSplit, ThreeCellsBecomeSixAndBoundaryEdgesAreRefused) {
  // Three cells around the z axis from (0, 0, -1) to (0, 0, 1).
  fixtures::VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  Node<R3>* a = fixtures::addNode(*m.mesh->nodes, R3{0, 0, -1}, 4);
  Node<R3>* b = fixtures::addNode(*m.mesh->nodes, R3{0, 0, 1}, 4);
  Node<R3>* ring[3];
  for (int k = 0; k < 3; ++k) {
    const double t = 2 * fc_math::pi * k / 3;
    ring[k] = fixtures::addNode(*m.mesh->nodes, R3{std::cos(t), std::sin(t), 0}, 4);
  }
  for (int k = 0; k < 3; ++k) fixtures::addTet(*m.mesh, a, b, ring[k], ring[(k + 1) % 3]);
  for (Cell* c : cellsOf(*m.mesh))
    for (int f = 0; f < 4; ++f) c->faceMarks[f] |= std::uint64_t{1} << 40;
  Edge* ab = a->edgeTo(b);
  // A ring edge lies on the boundary; a point outside the star is refused.
  EXPECT_FALSE(fc_tpl3::splitEdgeAtPoint(ring[0]->edgeTo(ring[1]), R3{0.3, 0.3, 0}, false, nullptr, nullptr));
  EXPECT_FALSE(fc_tpl3::splitEdgeAtPoint(ab, R3{0, 0, 1.5}, false, nullptr, nullptr));
  ab->mark |= MARK_REQUIRED;
  EXPECT_FALSE(fc_tpl3::splitEdgeAtPoint(ab, R3{0.1, 0, 0.1}, true, nullptr, nullptr));
  Node<R3>* node = nullptr;
  ASSERT_TRUE(fc_tpl3::splitEdgeAtPoint(ab, R3{0.1, 0, 0.1}, false, nullptr, &node));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(a->edgeTo(b), nullptr);
  const std::vector<Cell*> cells = cellsOf(*m.mesh);
  EXPECT_EQ(cells.size(), 6u);
  for (Cell* c : cells) EXPECT_EQ(c->faceMarks[0], std::uint64_t{1} << 40) << "the outer faces keep their words";
  EXPECT_TRUE(allPositive(*m.mesh));
  EXPECT_TRUE(consistency::isConsistent(*m.mesh));
}

TEST(Cavity, AnInternalErrorIsLoggedWithItsTag) {
  ScopedLog log;
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  // A neighbour of the seed already marked as in a cavity: the growth meets
  // it across a boundary face.
  cube.cells[1]->mark |= MARK_MESH1;
  EXPECT_THROW(fc_tpl3::insertPointDelaunay(R3{0.9, 0.5, 0.1}, nullptr, nullptr, cube.cells[0], false, nullptr, nullptr,
                                            nullptr),
               int);
  EXPECT_TRUE(log.contains("error fc_tpl3.4310375 code-blue"));
  cube.cells[1]->mark &= ~MARK_MESH1;
}

}  // namespace

// The nodes of a tessellated sphere, inserted one by one into a box: every
// inner cell then has the same circumsphere, so each new point lies on the
// sphere of every cell inside. Taking every such cell would hand each point
// half the ball (the last nodes would end with over a thousand cells each);
// the mesh must stay Delaunay while the cavities stay local.
TEST(Cavity, CosphericalNodesKeepTheCavitiesLocal) {
  fixtures::VolumeMesh box = fixtures::cubeSixTets();
  for (Node<R3>* n : box.nodes)
    ASSERT_TRUE(n->moveTo(R3{6 * n->point.x - 3, 6 * n->point.y - 3, 6 * n->point.z - 3}, CheckVolumes::no,
                          CheckMovable::no));
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 3);
  std::vector<Node<R3>*> inserted;
  for (const Node<R3>* s : sphere.nodes) {
    Cell* seed = nullptr;
    for (Cell* c : cellsOf(*box.mesh))
      if (fc_geom_classify::pointInCell(*c, s->point)) seed = c;
    ASSERT_NE(seed, nullptr);
    Node<R3>* node = nullptr;
    ASSERT_TRUE(fc_tpl3::insertPointDelaunay(s->point, nullptr, nullptr, seed, false, nullptr, nullptr, &node));
    inserted.push_back(node);
  }
  EXPECT_TRUE(allPositive(*box.mesh));
  EXPECT_TRUE(consistency::isConsistent(*box.mesh));

  std::size_t largestStar = 0;
  for (Node<R3>* n : inserted) {
    std::size_t cells = 0;
    for (const circular_connector* link = n->hub.next; link != &n->hub; link = link->next)
      if (link->ownerTypeId() == IDT_R3_CELL) ++cells;
    largestStar = std::max(largestStar, cells);
  }
  EXPECT_LT(largestStar, 200u);

  // Delaunay where it can be judged: no node strictly inside the sphere of a
  // cell with a box corner. The inner cells all share the unit sphere; the
  // computed spheres of the flat ones among them are too rough to judge.
  const auto onSphere = [](const Node<R3>* n) { return std::fabs(fc_math::length(n->point) - 1.0) < 1e-9; };
  std::size_t violations = 0;
  for (Cell* c : cellsOf(*box.mesh)) {
    if (onSphere(c->node(0)) && onSphere(c->node(1)) && onSphere(c->node(2)) && onSphere(c->node(3))) continue;
    for (Node<R3>* n : inserted)
      if (c->node(0) != n && c->node(1) != n && c->node(2) != n && c->node(3) != n &&
          fc_geom_classify::classifyPointVsSphere(n->point, c->circumsphere(), 1) == SPHERE_INSIDE)
        ++violations;
  }
  EXPECT_EQ(violations, 0u);
}

// Local Delaunay up to the cavity's ties: the count of inner faces across
// which a node lies inside the cell's sphere, beyond the tie tolerance.
std::size_t delaunayViolations(const Mesh& mesh) {
  std::size_t violations = 0;
  for (Cell* c : cellsOf(mesh))
    for (int f = 0; f < 4; ++f) {
      const CellFace across = c->neighbours[f];
      if (across.cell &&
          fc_geom_classify::classifyPointVsSphere(across.cell->node(across.face)->point, c->circumsphere(), 1) ==
              SPHERE_INSIDE)
        ++violations;
    }
  return violations;
}

// Three nodes a hair apart (Steiner points of a CAD part's planar face)
// and a node about a unit away, nearly in their plane: the new cell on the
// small face they make is thinner than a billionth of its edges, yet the
// cell behind that face is one the Delaunay cavity takes. Leaving it out for
// that, as if the new cell were flat, left cells whose spheres hold a
// neighbour: caps the restoration could not flip through.
TEST(Cavity, ANodeNearlyInThePlaneOfASmallFarFaceKeepsTheCavityDelaunay) {
  fixtures::VolumeMesh box = fixtures::cubeSixTets();
  for (Node<R3>* n : box.nodes)
    ASSERT_TRUE(n->moveTo(R3{-9.3 + 20 * n->point.x - 10.013, 14.3 + 20 * n->point.y - 10.027,
                             -21.0 + 20 * n->point.z - 9.987},
                          CheckVolumes::no, CheckMovable::no));
  const R3 points[4] = {{-10.52275200853831, 13.074641546701567, -20.914667654072581},
                        {-10.522737365325717, 13.074666084943303, -20.914770804213251},
                        {-10.522731330581411, 13.074652749563702, -20.914809246484442},
                        {-9.2911987119840092, 14.22198375717784, -21.104606693690858}};
  for (const R3& p : points) {
    Cell* seed = nullptr;
    for (Cell* c : cellsOf(*box.mesh))
      if (fc_geom_classify::pointInCell(*c, p)) seed = c;
    ASSERT_NE(seed, nullptr);
    ASSERT_TRUE(fc_tpl3::insertPointDelaunay(p, nullptr, nullptr, seed, false, nullptr, nullptr, nullptr));
  }
  EXPECT_TRUE(allPositive(*box.mesh));
  EXPECT_TRUE(consistency::isConsistent(*box.mesh));
  EXPECT_EQ(delaunayViolations(*box.mesh), 0u);
}

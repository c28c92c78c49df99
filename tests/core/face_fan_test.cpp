// Face and cell helpers, node queries and moves, and face fans.

#include "core/face_fan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "recording_grid.h"
#include "volume/supercell.h"

namespace {

// Tolerance for angles and normals that the fixtures' coordinates give almost exactly.
constexpr double kTol = 1e-12;

// Like logged, but it reads log.captured().
bool captured(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.captured();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Checks each coordinate on its own within tol.
void expectNear(const R3& a, const R3& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Scales v to length one. Callers pass nonzero vectors.
R3 unit(R3 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return R3{v.x / l, v.y / l, v.z / l};
}

// ---- Face helpers

TEST(FaceHelpers, CornersOfATriangle) {
  // Node 3 is no corner of face 0: findCorner gives -1 for it and for null, while cornerOf and
  // nextCornerNode throw an int.
  fixtures::SurfaceMesh square = fixtures::openSquare();  // (0,1,2) and (0,2,3)
  Face<R3>* f = square.faces[0];
  Node<R3>* outside = square.nodes[3];
  EXPECT_EQ(f->cornerOf(square.nodes[2]), 2);
  EXPECT_EQ(f->findCorner(square.nodes[1]), 1);
  EXPECT_EQ(f->findCorner(outside), -1);
  EXPECT_EQ(f->findCorner(nullptr), -1);
  EXPECT_THROW(f->cornerOf(outside), int);
  EXPECT_THROW(f->nextCornerNode(outside), int);
  // Corners wrap around, so the corner after 2 is 0. cornerNodeOrNext(2, true) gives that next
  // node.
  EXPECT_EQ(f->nextCornerNode(square.nodes[2]), square.nodes[0]);
  EXPECT_EQ(f->cornerNodeOrNext(2, false), square.nodes[2]);
  EXPECT_EQ(f->cornerNodeOrNext(2, true), square.nodes[0]);
  EXPECT_EQ(f->cornerPoint(1), (R3{1, 0, 0}));
  // Edge 2 runs from corner 2 back to corner 0, which is the diagonal shared with face 1. Edge 0
  // (nodes 0-1) is on the rim, so it has no neighbour.
  EXPECT_EQ(f->neighbour(2), square.faces[1]);
  EXPECT_EQ(f->neighbour(0), nullptr);
}

TEST(FaceHelpers, CornerAnglesAndNormal) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  // Nodes 0, 1, 2 at (0,0), (1,0), (1,1) give angles of pi/4, pi/2 and pi/4.
  Face<R3>* f = square.faces[0];  // right angle at corner 1
  EXPECT_NEAR(f->cornerAngle(0), fc_math::pi / 4, kTol);
  EXPECT_NEAR(f->cornerAngle(1), fc_math::pi / 2, kTol);
  EXPECT_NEAR(f->cornerAngle(2), fc_math::pi / 4, kTol);
  R3 normal;
  ASSERT_TRUE(f->unitNormal(normal));
  EXPECT_EQ(normal, (R3{0, 0, 1}));

  // Three collinear corners have no normal.
  ASSERT_TRUE(square.nodes[3]->moveTo(R3{2, 2, 0}, CheckVolumes::no, CheckMovable::no));
  EXPECT_FALSE(square.faces[1]->unitNormal(normal));
}

// Node 2 of the octahedron lies on four faces. A volume node and a wire node count no faces.
TEST(FaceHelpers, IncidentFaceCountByNodeKind) {
  fixtures::SurfaceMesh octa = fixtures::octahedron();
  EXPECT_EQ(octa.nodes[2]->incidentFaceCount(), 4);
  fixtures::VolumeMesh tet = fixtures::singleTet();
  EXPECT_EQ(tet.nodes[0]->incidentFaceCount(), 0);
  fixtures::WireMesh wire = fixtures::smallWire();
  EXPECT_EQ(wire.nodes[1]->incidentFaceCount(), 0);  // two wire edges, no face
}

// ---- Cell, edge and supercell topology

TEST(CellHelpers, FaceNormalsPointOutAndEdgeSlots) {
  // Face f lies opposite node f. Face 0 passes through (1,0,0), (0,1,0) and (0,0,1), so its
  // outward normal is (1,1,1)/sqrt(3).
  fixtures::VolumeMesh tet = fixtures::singleTet();
  Cell* cell = tet.cells[0];
  ASSERT_EQ(cell->node(3), tet.nodes[3]);
  const R3 expected[4] = {unit(R3{1, 1, 1}), R3{-1, 0, 0}, R3{0, -1, 0}, R3{0, 0, -1}};
  for (int f = 0; f < 4; ++f) {
    R3 normal;
    ASSERT_TRUE(cell->faceNormal(f, normal)) << f;
    expectNear(normal, expected[f]);
  }
  // edgeSlotInFace returns s for the edge fc_tet::faceEdge[f][s].
  for (int f = 0; f < 4; ++f)
    for (int s = 0; s < 3; ++s) EXPECT_EQ(cell->edgeSlotInFace(cell->edge(fc_tet::faceEdge[f][s]), f), s);
  // Edge 0 (nodes 0-1) does not bound face 0, which lies opposite node 0.
  EXPECT_THROW(cell->edgeSlotInFace(cell->edge(0), 0), int);
  // Edge 5 joins (0,1,0) and (0,0,1): 1 + 1 = 2.
  EXPECT_DOUBLE_EQ(cell->edge(5)->squaredLength(), 2.0);
}

// The corner lists and edges of each kind as the volume code lists them; the
// relation of two corners follows: an edge is 1, two corners of one face 2,
// anything else 3.
struct KindListing {
  // Supercell kind passed to Cell::localTopology and supercell::edgeKind.
  int kind;
  // Corner indices of each face, in listed order.
  std::vector<std::vector<int>> faces;
  // Corner pairs joined by an edge, in any direction.
  std::vector<std::pair<int, int>> edges;
};

// Built once on first use and shared by both tests below.
const std::vector<KindListing>& kindListings() {
  static const std::vector<KindListing> listings = {
      {0, {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {1,
       {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
       {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}},
      {2,
       {{0, 2, 1}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}},
       {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}}},
      {3,
       {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}},
       {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}},
  };
  return listings;
}

// Six faces and four positions cover the largest kind. Anything past the listing must give -1. For
// example, face 0 of kind 2 is a triangle, so position 3 gives -1.
TEST(SupercellTopology, LocalTopologyMatchesTheFaceListings) {
  for (const KindListing& k : kindListings()) {
    for (int f = 0; f < 6; ++f)
      for (int pos = 0; pos < 4; ++pos) {
        const bool listed = f < int(k.faces.size()) && pos < int(k.faces[f].size());
        EXPECT_EQ(Cell::localTopology(k.kind, f, pos), listed ? k.faces[f][pos] : -1)
            << "kind " << k.kind << " face " << f << " position " << pos;
      }
  }
  // Kinds outside 0..3 give -1 as well.
  EXPECT_EQ(Cell::localTopology(2, 0, 3), -1);
  EXPECT_EQ(Cell::localTopology(4, 0, 0), -1);
  EXPECT_EQ(Cell::localTopology(-1, 0, 0), -1);
}

// Worked on kind 1: corners 0 and 2 are not an edge but share face {0,3,2,1}, so the kind is 2.
// Corners 0 and 6 share no face, so it is 3.
TEST(SupercellTopology, EdgeKindMatchesTheEdgeAndFaceListings) {
  for (const KindListing& k : kindListings()) {
    const int n = supercell::cornerCount(k.kind);
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        const bool edge = std::any_of(k.edges.begin(), k.edges.end(), [&](const std::pair<int, int>& e) {
          return (e.first == a && e.second == b) || (e.first == b && e.second == a);
        });
        const bool sameFace = std::any_of(k.faces.begin(), k.faces.end(), [&](const std::vector<int>& f) {
          return std::count(f.begin(), f.end(), a) && std::count(f.begin(), f.end(), b);
        });
        const int expected = a == b ? 0 : edge ? 1 : sameFace ? 2 : 3;
        EXPECT_EQ(supercell::edgeKind(k.kind, a, b), expected) << "kind " << k.kind << " " << a << "-" << b;
      }
  }
}

// Unknown kind 4 logs and throws. Corner 5 is past the five corners of kind 3, so it throws too.
TEST(SupercellTopology, EdgeKindRefusesAnUnknownKind) {
  ScopedLog log;
  EXPECT_THROW(supercell::edgeKind(4, 0, 1), int);
  EXPECT_TRUE(captured(log, "error supercell.1138492 code-blue"));
  EXPECT_THROW(supercell::edgeKind(3, 0, 5), int);  // a pyramid has five corners
}

TEST(SupercellTopology, ClassifyBySupercellOnAHexahedron) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  std::vector<Node<R3>*>& n = cube.nodes;
  // 0-7 is the body diagonal, 0-3 a face diagonal and 0-1 a side.
  Edge* body = n[0]->edgeTo(n[7]);
  Edge* faceDiagonal = n[0]->edgeTo(n[3]);
  Edge* side = n[0]->edgeTo(n[1]);
  ASSERT_TRUE(body && faceDiagonal && side);
  // Without a supercell, classifyBySupercell leaves kind 0.
  body->classifyBySupercell();
  EXPECT_EQ(body->kind, 0);  // no supercell yet

  supercell* hex = fixtures::groupCubeAsHex(cube);
  const std::pair<Edge*, int> cases[] = {{body, 3}, {faceDiagonal, 2}, {side, 1}, {n[6]->edgeTo(n[7]), 1}};
  for (const auto& [edge, kind] : cases) {
    edge->classifyBySupercell();
    EXPECT_EQ(edge->kind, kind);
  }
  // An end that is no corner of the supercell makes an inner edge.
  hex->nodes[7] = nullptr;  // cube node 6
  Edge* toMissing = n[6]->edgeTo(n[7]);
  toMissing->classifyBySupercell();
  EXPECT_EQ(toMissing->kind, 3);
  hex->nodes[7] = n[6];
}

// ---- Node queries

TEST(NodeQueries, TouchesOpenEdgeOnTheRimOnly) {
  // Every node of the open square is on its rim. The closed octahedron has none, and a volume node
  // never counts.
  fixtures::SurfaceMesh square = fixtures::openSquare();
  for (Node<R3>* node : square.nodes) EXPECT_TRUE(node->touchesOpenEdge());
  fixtures::SurfaceMesh octa = fixtures::octahedron();
  for (Node<R3>* node : octa.nodes) EXPECT_FALSE(node->touchesOpenEdge());
  fixtures::VolumeMesh tet = fixtures::singleTet();
  EXPECT_FALSE(tet.nodes[0]->touchesOpenEdge());  // not a surface node
}

// Of the 3x3x3 nodes from 0 to 2, only (1,1,1) is inside the block. A surface node is never on the
// boundary.
TEST(NodeQueries, OnBoundaryForVolumeNodesOnly) {
  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  for (Node<R3>* node : block.nodes) {
    const R3 p = node->point;
    const bool inner = p.x == 1 && p.y == 1 && p.z == 1;
    EXPECT_EQ(node->isOnBoundary(), !inner) << p.x << " " << p.y << " " << p.z;
  }
  fixtures::SurfaceMesh square = fixtures::openSquare();
  EXPECT_FALSE(square.nodes[0]->isOnBoundary());
}

TEST(NodeQueries, BoundaryCacheSurvivesAMoveAndNotARingChange) {
  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  Node<R3>* centre = block.nodes[13];  // (1, 1, 1)
  ASSERT_EQ(centre->point, (R3{1, 1, 1}));
  EXPECT_FALSE(centre->isOnBoundary());
  EXPECT_FALSE(centre->touchesOpenEdge());
  // Bit 0x10 is set by the queries above.
  ASSERT_TRUE(centre->state & 0x10);

  // A checked move keeps the cached bits.
  ASSERT_TRUE(centre->moveTo(R3{1.1, 0.9, 1.05}, CheckVolumes::yes, CheckMovable::yes));
  EXPECT_TRUE(centre->state & 0x10);
  EXPECT_TRUE(centre->state & 0x08);

  // Removing a cell at the node opens a face that holds it.
  Cell* around = nullptr;
  // Picks the last cell in the list that has centre among its four corners.
  for (Cell* cell : block.cells)
    if (cell->node(0) == centre || cell->node(1) == centre || cell->node(2) == centre || cell->node(3) == centre)
      around = cell;
  ASSERT_NE(around, nullptr);
  delete around;
  // Deleting the cell drops both bits, and the query now finds the node on the boundary.
  EXPECT_FALSE(centre->state & 0x10);
  EXPECT_FALSE(centre->state & 0x08);
  EXPECT_TRUE(centre->isOnBoundary());
  EXPECT_TRUE(consistency::isConsistent(*block.mesh));
}

// True only after grouping and only for a kind 4 node that is no supercell corner. The kind is put
// back afterwards.
TEST(NodeQueries, InsideSupercellsOnlyForAVolumeCentreNode) {
  fixtures::VolumeMesh cube = fixtures::cubeTwelveTets();
  Node<R3>* centre = cube.nodes[8];
  EXPECT_FALSE(centre->isInsideSupercells());  // no supercell yet
  fixtures::groupCubeAsHex(cube);
  EXPECT_TRUE(centre->isInsideSupercells());
  EXPECT_FALSE(cube.nodes[0]->isInsideSupercells());  // a corner
  centre->kind = 2;
  EXPECT_FALSE(centre->isInsideSupercells());
  centre->kind = 4;
}

// ---- Movability and moves

TEST(NodeMoves, IsMovableOnASurface) {
  // Node 0 of the open square is corner 0 of both faces: face 0 (0,1,2) has
  // its spokes at edges 0 and 2, edge 1 (1-2) lies opposite.
  struct Case {
    // Label printed with a failing expectation.
    const char* what;
    // Puts one mark on a fresh square.
    void (*mark)(fixtures::SurfaceMesh&);
    // Expected result of isMovable, and of a moveTo that checks movability.
    bool movable;
  };
  // Fixed marks on the node or on a face, and required marks on a spoke, stop the move. Charmed, a
  // required opposite edge and a ridge spoke do not.
  const Case cases[] = {
      {"nothing", [](fixtures::SurfaceMesh&) {}, true},
      {"node fixed", [](fixtures::SurfaceMesh& m) { m.nodes[0]->mark |= MARK_FIXED; }, false},
      {"node global fixed", [](fixtures::SurfaceMesh& m) { m.nodes[0]->mark |= MARK_GLOBAL_FIXED; }, false},
      {"node only charmed", [](fixtures::SurfaceMesh& m) { m.nodes[0]->mark |= MARK_CHARMED; }, true},
      {"face fixed", [](fixtures::SurfaceMesh& m) { m.faces[1]->mark |= MARK_FIXED; }, false},
      {"outgoing spoke required", [](fixtures::SurfaceMesh& m) { m.faces[0]->edgeMarks[0] |= MARK_REQUIRED; }, false},
      {"incoming spoke required", [](fixtures::SurfaceMesh& m) { m.faces[1]->edgeMarks[2] |= MARK_REQUIRED; }, false},
      {"opposite edge required", [](fixtures::SurfaceMesh& m) { m.faces[0]->edgeMarks[1] |= MARK_REQUIRED; }, true},
      {"spoke a ridge", [](fixtures::SurfaceMesh& m) { m.faces[0]->edgeMarks[0] |= MARK_RIDGE; }, true},
  };
  for (const Case& c : cases) {
    fixtures::SurfaceMesh square = fixtures::openSquare();
    c.mark(square);
    EXPECT_EQ(square.nodes[0]->isMovable(), c.movable) << c.what;
    const R3 before = square.nodes[0]->point;
    EXPECT_EQ(square.nodes[0]->moveTo(R3{0.1, 0.1, 0}, CheckVolumes::no, CheckMovable::yes), c.movable) << c.what;
    // A refused move leaves the point where it was.
    if (!c.movable) {
      EXPECT_EQ(square.nodes[0]->point, before) << c.what;
    }
    // CheckMovable::no moves the node whatever its marks.
    EXPECT_TRUE(square.nodes[0]->moveTo(R3{0.2, 0.1, 0}, CheckVolumes::no, CheckMovable::no)) << c.what;
  }
}

TEST(NodeMoves, IsMovableInAVolume) {
  // Node 0 of the single tet lies on faces 1, 2, 3; face 0 lies opposite.
  struct Case {
    // Label printed with a failing expectation.
    const char* what;
    // Puts one mark on a fresh tet.
    void (*mark)(fixtures::VolumeMesh&);
    // Expected result of isMovable.
    bool movable;
  };
  const Case cases[] = {
      {"nothing", [](fixtures::VolumeMesh&) {}, true},
      {"cell fixed", [](fixtures::VolumeMesh& m) { m.cells[0]->mark |= MARK_FIXED; }, false},
      {"face at the node required", [](fixtures::VolumeMesh& m) { m.cells[0]->faceMarks[2] |= MARK_REQUIRED; }, false},
      {"opposite face required", [](fixtures::VolumeMesh& m) { m.cells[0]->faceMarks[0] |= MARK_REQUIRED; }, true},
      {"edge fixed", [](fixtures::VolumeMesh& m) { m.cells[0]->edge(2)->mark |= MARK_FIXED; }, false},
  };
  for (const Case& c : cases) {
    fixtures::VolumeMesh tet = fixtures::singleTet();
    c.mark(tet);
    EXPECT_EQ(tet.nodes[0]->isMovable(), c.movable) << c.what;
  }
}

TEST(NodeMoves, VolumeGuardRefusesFlatOrInvertedCells) {
  // Landing on node 0, going below face 3 and lying in the plane z = 0 each give a flat or
  // inverted cell. CheckVolumes::yes refuses them; CheckVolumes::no moves anyway.
  const R3 targets[] = {R3{0, 0, 0}, R3{0, 0, -1}, R3{0.5, 0.5, 0}};
  for (const R3& to : targets) {
    fixtures::VolumeMesh tet = fixtures::singleTet();
    Node<R3>* apex = tet.nodes[3];
    EXPECT_FALSE(apex->moveTo(to, CheckVolumes::yes, CheckMovable::yes));
    EXPECT_EQ(apex->point, (R3{0, 0, 1}));
    EXPECT_TRUE(apex->moveTo(to, CheckVolumes::no, CheckMovable::yes));
    EXPECT_EQ(apex->point, to);
  }
  {
    // Into the plane of the opposite face, where rounding leaves the
    // determinant a trace above zero: the cell would be flat all the same.
    const fixtures::FlatQuad q = fixtures::flatQuad();
    Mesh mesh;
    Node<R3>* apex = fixtures::addNode(*mesh.nodes, q.off, 4);
    fixtures::addTet(mesh, apex, fixtures::addNode(*mesh.nodes, q.b, 4), fixtures::addNode(*mesh.nodes, q.c, 4),
                     fixtures::addNode(*mesh.nodes, q.d, 4));
    // Even with a determinant a trace above zero, this move is refused.
    EXPECT_FALSE(apex->moveTo(q.a, CheckVolumes::yes, CheckMovable::yes));
    EXPECT_EQ(apex->point, q.off);
  }
  fixtures::VolumeMesh tet = fixtures::singleTet();
  EXPECT_TRUE(tet.nodes[3]->moveTo(R3{0.2, 0.2, 2}, CheckVolumes::yes, CheckMovable::yes));

  // A node that is not a volume node is not guarded, whatever the cells say.
  tet.nodes[3]->kind = 2;
  EXPECT_TRUE(tet.nodes[3]->moveTo(R3{0, 0, -1}, CheckVolumes::yes, CheckMovable::yes));
  tet.nodes[3]->kind = 4;
}

TEST(NodeMoves, AMoveTellsTheNodeAndItsRingWithTheNodeAsSource) {
  // Declared before the fixture, so it is destroyed after the grid's last write.
  std::vector<std::string> journal;  // outlives the mesh, whose grid writes to it at the end
  fixtures::VolumeMesh pair = fixtures::twoTetsSharingFace();
  pair.mesh->grid = new RecordingGrid(journal);
  Cell* cell = pair.cells[0];
  cell->box3();
  ASSERT_TRUE(cell->state & 0x04);
  Node<R3>* node = pair.nodes[1];  // on both cells
  int ringSize = 0;
  // Counts the links in the node's ring, as ringSize does in the elements tests.
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) ++ringSize;
  {
    // Forwarding is open only inside this scope.
    ForwardingOpen open;
    ASSERT_TRUE(node->moveTo(R3{1.1, 0, 0}, CheckVolumes::yes, CheckMovable::yes));
  }
  EXPECT_FALSE(cell->state & 0x04);  // the cached box was dropped
  // One line for the node plus one for each ring link, each of kind 1 with a node source.
  ASSERT_EQ(int(journal.size()), 1 + ringSize);
  for (const std::string& line : journal) EXPECT_EQ(line, "1 0 " + std::to_string(IDT_R3_NODE));
}

// ---- Face fans

// The fan of the open square around node 0: two faces of 45 degrees each.
FaceFan squareFan(fixtures::SurfaceMesh& square) {
  // The faces are in fan order around node 0.
  FaceFan fan;
  fan.centre = square.nodes[0];
  fan.faces = {square.faces[0], square.faces[1]};
  return fan;
}

TEST(FaceFan, AnglesOfAnOpenAndAClosedFan) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  FaceFan fan = squareFan(square);
  // Each face has a 45 degree corner at node 0, so the total is pi/2. The gap is also pi/2 here.
  fan.computeAngles();
  EXPECT_TRUE(fan.anglesValid);
  EXPECT_NEAR(fan.totalAngle, fc_math::pi / 2, kTol);
  EXPECT_NEAR(fan.gapAngle, fc_math::pi / 2, kTol);

  fixtures::SurfaceMesh octa = fixtures::octahedron();
  FaceFan closed;
  closed.centre = octa.nodes[2];  // +z, at corner 2 of faces 0..3 in fan order
  closed.faces = {octa.faces[0], octa.faces[1], octa.faces[2], octa.faces[3]};
  closed.computeAngles();
  // Four equilateral corners of pi/3 each add up to 4*pi/3. A closed fan leaves a gap of nearly
  // zero.
  EXPECT_NEAR(closed.totalAngle, 4 * fc_math::pi / 3, 1e-12);  // four equilateral corners
  EXPECT_NEAR(closed.gapAngle, 0.0, 1e-7);

  FaceFan wrong = squareFan(square);
  wrong.centre = square.nodes[1];  // no corner of face 1
  ScopedLog log;
  // Node 1 is no corner of face 1, so computeAngles logs and throws.
  EXPECT_THROW(wrong.computeAngles(), int);
  EXPECT_TRUE(captured(log, "error FaceFan.1265490 code-blue"));
}

TEST(FaceFan, DivideByAngle) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  FaceFan fan = squareFan(square);
  std::vector<R3> directions{R3{9, 9, 9}};

  // directions is cleared first. Asking for 0 directions returns before the angles are computed.
  fan.divideByAngle(0, true, directions);
  EXPECT_TRUE(directions.empty());
  EXPECT_FALSE(fan.anglesValid);  // nothing asked, nothing computed

  // One direction splits pi/2 at pi/4, along the shared spoke (1,1,0).
  fan.divideByAngle(1, false, directions);
  ASSERT_EQ(directions.size(), 1u);
  expectNear(directions[0], unit(R3{1, 1, 0}));  // the shared spoke
  EXPECT_TRUE(fan.anglesValid);

  // With true, the starting spoke (1,0,0) comes first.
  fan.divideByAngle(1, true, directions);
  ASSERT_EQ(directions.size(), 2u);
  expectNear(directions[0], R3{1, 0, 0});  // the starting spoke
  expectNear(directions[1], unit(R3{1, 1, 0}));

  // n directions sit at total*i/(n+1): three at pi/8, 2pi/8 and 3pi/8.
  fan.divideByAngle(3, false, directions);
  ASSERT_EQ(directions.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const double a = (i + 1) * fc_math::pi / 8;
    expectNear(directions[i], R3{std::cos(a), std::sin(a), 0});
  }

  // A fan without a centre gives no directions.
  FaceFan none;
  none.divideByAngle(2, true, directions);
  EXPECT_TRUE(directions.empty());

  // A centre without faces spans no angle (and reads no face that isn't there).
  FaceFan bare;
  bare.centre = square.nodes[0];
  bare.totalAngle = bare.gapAngle = 1.0;
  // With no faces, both angles are reset to zero and marked valid, and no direction is produced.
  bare.divideByAngle(2, true, directions);
  EXPECT_TRUE(directions.empty());
  EXPECT_TRUE(bare.anglesValid);
  EXPECT_EQ(bare.totalAngle, 0.0);
  EXPECT_EQ(bare.gapAngle, 0.0);
}

}  // namespace

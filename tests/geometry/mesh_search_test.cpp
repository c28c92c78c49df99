// Neighbourhood searches over surface meshes: fans, sectors, rings, shared
// neighbours, faces and atoms near a point, snapping and face regions.

#include "geometry/mesh_search2.h"
#include "geometry/mesh_search3.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom_classify.h"
#include "support/fixtures.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A fan of three faces around node 0 whose ends are open: (0,1,2), (0,2,3), (0,3,4).
fixtures::SurfaceMesh openFan() {
  fixtures::SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (int k = 0; k < 5; ++k) {
    const double a = kPi * (k - 1) / 4.0;
    m.nodes.push_back(fixtures::addNode(*m.facet->nodes, k == 0 ? R3{} : R3{std::cos(a), std::sin(a), 0}, 2));
  }
  for (int k = 1; k <= 3; ++k) m.faces.push_back(m.facet->addFace(m.nodes[0], m.nodes[k], m.nodes[k + 1]));
  return m;
}

// Marks the spoke from the fan centre to ring node k + 1 (edge 0 of face k).
void markSpoke(fixtures::SurfaceMesh& fan, int k, std::uint64_t bits) { fan.faces[k]->setEdgeMark(0, bits, true, true); }

// The ring growth as passes over the whole map, for comparison.
std::map<std::uint64_t, int> ringsByPasses(Node<R3>* n, int k) {
  std::map<std::uint64_t, std::pair<Node<R3>*, int>> map{{n->id, {n, 0}}};
  for (int i = 0; i < k; ++i) {
    std::vector<Node<R3>*> current;
    for (auto& [id, entry] : map)
      if (entry.second == i) current.push_back(entry.first);
    for (Node<R3>* q : current)
      for (auto* link = q->hub.next; link != &q->hub; link = link->next) {
        auto* face = static_cast<Face<R3>*>(link->owner);
        const int o = link->slot;
        Node<R3>* a = face->cornerNode((o + 1) % 3);
        map.try_emplace(a->id, a, i + 1);
        if (face->neighbours[(o + 2) % 3].face == nullptr) {
          Node<R3>* b = face->cornerNode((o + 2) % 3);
          map.try_emplace(b->id, b, i + 1);
        }
      }
  }
  std::map<std::uint64_t, int> rings;
  for (auto& [id, entry] : map) rings[id] = entry.second;
  return rings;
}

std::map<std::uint64_t, int> facesByPasses(const R3& p, Face<R3>* start, double radius) {
  std::map<std::uint64_t, std::pair<Face<R3>*, int>> map{{start->id, {start, 0}}};
  for (int i = 0;; ++i) {
    std::vector<Face<R3>*> current;
    for (auto& [id, entry] : map)
      if (entry.second == i) current.push_back(entry.first);
    const std::size_t before = map.size();
    for (Face<R3>* f : current)
      for (int k = 0; k < 3; ++k) {
        Node<R3>* corner = f->cornerNode(k);
        for (auto* link = corner->hub.next; link != &corner->hub; link = link->next) {
          auto* c = static_cast<Face<R3>*>(link->owner);
          double best = 1e300;
          for (int j = 0; j < 3; ++j) {
            double d = 0;
            fc_geom_classify::pointToSegment(p, c->cornerPoint(j), c->cornerPoint((j + 1) % 3), &d);
            best = std::min(best, d);
          }
          if (best <= radius) map.try_emplace(c->id, c, i + 1);
        }
      }
    if (map.size() == before) break;
  }
  std::map<std::uint64_t, int> rings;
  for (auto& [id, entry] : map) rings[id] = entry.second;
  return rings;
}

std::map<std::uint64_t, int> asMap(const HandleIntMap& map) {
  std::map<std::uint64_t, int> result;
  std::uint64_t last = 0;
  for (const HandleIntMap::Entry& e : map) {
    EXPECT_GT(e.handle.id, last);  // ascending ids
    last = e.handle.id;
    result[e.handle.id] = e.value;
  }
  return result;
}

// ---------------------------------------------------------------------------

TEST(HandleIntMap, KeepsIdOrderAndFirstValue) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(4, 0.0);
  HandleIntMap map;
  EXPECT_TRUE(map.insert(fan.nodes[3], 3));
  EXPECT_TRUE(map.insert(fan.nodes[1], 1));
  EXPECT_FALSE(map.insert(fan.nodes[3], 9));
  EXPECT_TRUE(map.insert(fan.nodes[2], 2));
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.find(fan.nodes[3])->value, 3);
  EXPECT_EQ(map.find(fan.nodes[0]), nullptr);
  std::vector<DE*> order;
  for (const auto& e : map) order.push_back(e.handle.object);
  EXPECT_EQ(order, (std::vector<DE*>{fan.nodes[1], fan.nodes[2], fan.nodes[3]}));
}

TEST(NodeSearch, IsolatedNodeHasNothingAround) {
  Facet<R3> facet;
  Node<R3>* lone = fixtures::addNode(*facet.nodes, R3{1, 2, 3}, 2);
  HandleIntMap map;
  std::vector<NodeSector> sectors(2);
  EXPECT_EQ(fc_mesh_search2::firstFaceOfNode(lone), nullptr);
  fc_mesh_search2::collectNodeFaces(lone, map);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(fc_mesh_search2::collectNodeSectors(lone, 0, sectors), 0u);
  EXPECT_TRUE(sectors.empty());
  EXPECT_EQ(fc_mesh_search2::countCommonNeighbours(lone, lone), 0);
}

TEST(WalkNodeFan, ClosedFanWithAndWithoutStops) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  Node<R3>* centre = fan.nodes[0];
  for (Face<R3>* start : fan.faces) {
    NodeSector sector;
    int stops = -1, border = -1;
    double angle = 0;
    EXPECT_EQ(fc_mesh_search2::walkNodeFan(centre, start, &sector, nullptr, 0, nullptr, nullptr, 0, &stops, &border,
                                           nullptr, &angle),
              6);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(border, 0);
    EXPECT_NEAR(angle, 2 * kPi, 1e-12);
    ASSERT_EQ(sector.faces.size(), 6u);
    EXPECT_EQ(sector.centre, centre);
    // Continuous around the node: each face's outgoing spoke is the next one's incoming.
    for (std::size_t i = 0; i + 1 < 6; ++i) {
      const Face<R3>* f = sector.faces[i];
      const Face<R3>* g = sector.faces[i + 1];
      EXPECT_EQ(f->cornerNode((f->cornerOf(centre) + 2) % 3), g->cornerNode((g->cornerOf(centre) + 1) % 3));
    }
  }

  // Spokes to ring nodes 1 and 4 stop the walk on both sides.
  markSpoke(fan, 0, MARK_RIDGE);
  markSpoke(fan, 3, MARK_RIDGE);
  NodeSector sector;
  int stops = -1, marked = -1;
  EXPECT_EQ(fc_mesh_search2::walkNodeFan(centre, fan.faces[1], &sector, nullptr, MARK_RIDGE, nullptr, nullptr,
                                         MARK_RIDGE, &stops, nullptr, &marked, nullptr),
            3);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(marked, 2);
  EXPECT_EQ(sector.faces, (std::vector<Face<R3>*>{fan.faces[0], fan.faces[1], fan.faces[2]}));

  std::vector<NodeSector> sectors;
  ASSERT_EQ(fc_mesh_search2::collectNodeSectors(centre, MARK_RIDGE, sectors), 2u);
  EXPECT_NEAR(sectors[0].totalAngle + sectors[1].totalAngle, 2 * kPi, 1e-12);
  EXPECT_NEAR(sectors[0].gapAngle, kPi, 1e-12);
  EXPECT_NEAR(sectors[1].gapAngle, kPi, 1e-12);
  EXPECT_TRUE(sectors[0].anglesValid);
  EXPECT_EQ(sectors[0].faces.size() + sectors[1].faces.size(), 6u);

  // Without marks: one sector of every face, bounded by one edge from both sides.
  ASSERT_EQ(fc_mesh_search2::collectNodeSectors(centre, 0, sectors), 1u);
  EXPECT_EQ(sectors[0].faces.size(), 6u);
  EXPECT_EQ(sectors[0].gapAngle, 0.0);

  // Not a corner of the start face, or no start face: refused.
  EXPECT_EQ(fc_mesh_search2::walkNodeFan(fan.nodes[1], fan.faces[3], &sector, nullptr, 0, nullptr, nullptr, 0,
                                         &stops, nullptr, nullptr, nullptr),
            0);
  EXPECT_TRUE(sector.faces.empty());
  EXPECT_EQ(fc_mesh_search2::walkNodeFan(centre, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                         nullptr, nullptr),
            0);
}

TEST(WalkNodeFan, BorderNodeFromTheMiddleFace) {
  fixtures::SurfaceMesh fan = openFan();
  NodeSector sector;
  int stops = -1, border = -1;
  EXPECT_EQ(fc_mesh_search2::walkNodeFan(fan.nodes[0], fan.faces[1], &sector, nullptr, 0, nullptr, nullptr, 0, &stops,
                                         &border, nullptr, nullptr),
            3);
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(border, 2);
  EXPECT_EQ(sector.faces, (std::vector<Face<R3>*>{fan.faces[0], fan.faces[1], fan.faces[2]}));

  std::vector<NodeSector> sectors;
  ASSERT_EQ(fc_mesh_search2::collectNodeSectors(fan.nodes[0], 0, sectors), 1u);
  EXPECT_NEAR(sectors[0].totalAngle, 3 * kPi / 4, 1e-12);
  EXPECT_NEAR(sectors[0].gapAngle, 3 * kPi / 4, 1e-12);
}

TEST(WalkNodeFan, TriangleAndQuadCounts) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  // Faces 0+1 and 2+3 form quads whose diagonals end at the centre.
  ASSERT_TRUE(fan.faces[0]->joinQuad(2, nullptr, 0, 0));
  ASSERT_TRUE(fan.faces[2]->joinQuad(2, nullptr, 0, 0));
  int counts[2] = {-1, -1};
  EXPECT_EQ(fc_mesh_search2::walkNodeFan(fan.nodes[0], fan.faces[4], nullptr, counts, 0, nullptr, nullptr, 0,
                                         nullptr, nullptr, nullptr, nullptr),
            6);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 2);
  // Stopped at ring nodes 2 (the first quad's diagonal) and 1: of that quad
  // only face 1 is walked, and it counts as a triangle.
  int stops = 0;
  EXPECT_EQ(fc_mesh_search2::walkNodeFan(fan.nodes[0], fan.faces[1], nullptr, counts, 0, fan.nodes[2], fan.nodes[1],
                                         0, &stops, nullptr, nullptr, nullptr),
            5);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 1);
}

TEST(CollectNodeSectors, SeedsInIdOrderFacesInOrderAroundTheNode) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  // Spokes to ring nodes 2 and 5: the first seed (face 0) grows only across
  // its outgoing spoke, whose faces go in front of it.
  markSpoke(fan, 1, MARK_RIDGE);
  markSpoke(fan, 4, MARK_RIDGE);
  std::vector<NodeSector> sectors;
  ASSERT_EQ(fc_mesh_search2::collectNodeSectors(fan.nodes[0], MARK_RIDGE, sectors), 2u);
  EXPECT_EQ(sectors[0].faces, (std::vector<Face<R3>*>{fan.faces[4], fan.faces[5], fan.faces[0]}));
  EXPECT_EQ(sectors[1].faces, (std::vector<Face<R3>*>{fan.faces[1], fan.faces[2], fan.faces[3]}));
  EXPECT_NEAR(sectors[0].totalAngle, kPi, 1e-12);
  EXPECT_NEAR(sectors[1].gapAngle, kPi, 1e-12);
}

TEST(CollectNodeSectors, NeighbourOutsideTheRingThrows) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  // A forged neighbour entry pointing at a face that is not around the node.
  fixtures::SurfaceMesh other = fixtures::nodeFan(3, 0.0);
  Face<R3>* saved = fan.faces[1]->neighbours[2].face;
  fan.faces[1]->neighbours[2].face = other.faces[0];
  std::vector<NodeSector> sectors;
  EXPECT_THROW(fc_mesh_search2::collectNodeSectors(fan.nodes[0], 0, sectors), int);
  fan.faces[1]->neighbours[2].face = saved;
}

TEST(NodeRings, RingsAndCommonNeighbours) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  HandleIntMap rings;
  std::vector<Node<R3>*> nodes{fan.nodes[3]};
  fc_mesh_search2::collectNodeRings(fan.nodes[0], -1, &rings, &nodes);
  EXPECT_TRUE(rings.empty());
  EXPECT_EQ(nodes.size(), 1u);
  fc_mesh_search2::collectNodeRings(fan.nodes[0], 0, &rings, &nodes);
  EXPECT_EQ(nodes, std::vector<Node<R3>*>{fan.nodes[0]});
  fc_mesh_search2::collectNodeRings(fan.nodes[0], 1, &rings, &nodes);
  EXPECT_EQ(nodes, fan.nodes);  // created in id order
  EXPECT_EQ(rings.find(fan.nodes[4])->value, 1);
  // A ring node of the fan: its border neighbours come through the open edges.
  fc_mesh_search2::collectNodeRings(fan.nodes[1], 1, nullptr, &nodes);
  EXPECT_EQ(nodes, (std::vector<Node<R3>*>{fan.nodes[0], fan.nodes[1], fan.nodes[2], fan.nodes[6]}));

  // On a sphere the breadth-first growth matches ring passes over the map.
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 3);
  for (int k : {2, 5}) {
    fc_mesh_search2::collectNodeRings(sphere.nodes[7], k, &rings, nullptr);
    EXPECT_EQ(asMap(rings), ringsByPasses(sphere.nodes[7], k)) << k;
  }
  // Neighbours on a closed triangulation: an edge's two ends share its two
  // opposite corners; a tetrahedron edge's ends share the other two nodes.
  Face<R3>* f = sphere.faces[100];
  EXPECT_EQ(fc_mesh_search2::countCommonNeighbours(f->cornerNode(0), f->cornerNode(1)), 2);
  fixtures::VolumeMesh tet = fixtures::singleTet();
  EXPECT_EQ(fc_mesh_search3::countCommonEdgeNeighbours(tet.nodes[0], tet.nodes[1]), 2);
}

// The barycentric coordinates of p in the cell, by signed volumes.
std::array<double, 4> barycentric(const Cell& cell, const R3& p) {
  const R3 c[4] = {cell.node(0)->point, cell.node(1)->point, cell.node(2)->point, cell.node(3)->point};
  const auto volume = [](const R3& a, const R3& b, const R3& d, const R3& e) {
    return fc_math::dot(fc_math::sub(b, a), fc_math::cross(fc_math::sub(d, a), fc_math::sub(e, a)));
  };
  const double whole = volume(c[0], c[1], c[2], c[3]);
  std::array<double, 4> l;
  for (int i = 0; i < 4; ++i) {
    R3 q[4] = {c[0], c[1], c[2], c[3]};
    q[i] = p;
    l[i] = volume(q[0], q[1], q[2], q[3]) / whole;
  }
  return l;
}

// Whether segment p-q meets the closed cell: the part of [0, 1] where every
// barycentric coordinate, linear along the segment, stays non-negative.
bool segmentMeetsCell(const Cell& cell, const R3& p, const R3& q) {
  const std::array<double, 4> a = barycentric(cell, p), b = barycentric(cell, q);
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 4; ++i) {
    const double slope = b[i] - a[i];
    if (slope == 0.0) {
      if (a[i] < -1e-12) return false;
      continue;
    }
    const double at = (-1e-12 - a[i]) / slope;  // where coordinate i reaches 0
    if (slope > 0.0)
      lo = std::max(lo, at);
    else
      hi = std::min(hi, at);
  }
  return lo <= hi;
}

// The walk along a segment between two nodes of a block of 5 x 5 x 5 cubes
// finds exactly the cells the segment meets: across faces, through edges
// and nodes, and along edges of the block.
TEST(CellsNearSegment, AreTheCellsTheSegmentMeets) {
  fixtures::VolumeMesh block = fixtures::tetBlock(5);
  const auto node = [&](int x, int y, int z) { return block.nodes[std::size_t(x + 6 * (y + 6 * z))]; };
  struct Row {
    Node<R3>* a;
    Node<R3>* b;
    const char* what;
  };
  const Row rows[] = {
      {node(0, 0, 0), node(5, 4, 2), "across the block"},
      {node(1, 0, 3), node(4, 5, 0), "through edges of the lattice"},
      {node(0, 0, 0), node(5, 5, 5), "along the cubes' diagonals"},
      {node(2, 2, 2), node(3, 2, 2), "one edge"},
      {node(0, 5, 5), node(0, 0, 5), "along the block's border"},
  };
  std::vector<Cell*> out;
  for (const Row& r : rows) {
    fc_mesh_search3::cellsNearSegment(r.a, r.b, 1e-9, out);
    std::set<Cell*> found(out.begin(), out.end());
    EXPECT_EQ(found.size(), out.size()) << r.what;
    std::set<Cell*> meeting;
    for (Cell* cell : block.cells)
      if (segmentMeetsCell(*cell, r.a->point, r.b->point)) meeting.insert(cell);
    EXPECT_EQ(found, meeting) << r.what;
  }
}

// In a block of 4 x 4 x 4 cubes, from cells at either end: the walk arrives
// at a cell that holds the point, wherever it lies (inside a cell, on a
// face, an edge, a node, the block's border), and is given up outside the
// block or when its steps run out; the cells found at a small box around the
// point are every cell that meets the box and none whose box misses it, the
// nodes those in the box.
TEST(WalkToPoint, ArrivesAndFindsEveryCellAtThePoint) {
  fixtures::VolumeMesh block = fixtures::tetBlock(4);
  struct Row {
    R3 p;
    bool inside;
    const char* what;
  };
  const Row rows[] = {
      {R3{1.3, 2.6, 0.45}, true, "inside a cell"},
      {R3{1.5, 1.5, 3.0}, true, "on a cube face"},
      {R3{2.0, 2.0, 1.25}, true, "on a lattice edge"},
      {R3{2.0, 3.0, 1.0}, true, "at a node"},
      {R3{4.0, 0.0, 4.0}, true, "at a corner of the block"},
      {R3{0.0, 1.7, 2.2}, true, "on the block's border"},
      {R3{4.5, 1.0, 1.0}, false, "outside the block"},
  };
  for (Cell* start : {block.cells.front(), block.cells.back()})
    for (const Row& r : rows) {
      std::uint64_t examined = 0;
      Cell* const at = fc_mesh_search3::walkToPoint(start, r.p, 1000, &examined);
      EXPECT_GT(examined, 0u) << r.what;
      if (!r.inside) {
        EXPECT_EQ(at, nullptr) << r.what;
        continue;
      }
      ASSERT_NE(at, nullptr) << r.what;
      EXPECT_FALSE(fc_geom_classify::classifyPointTet(*at, r.p)) << r.what;
      const double t = 1e-9;
      const rect<R3> box(R3{r.p.x - t, r.p.y - t, r.p.z - t}, R3{r.p.x + t, r.p.y + t, r.p.z + t});
      std::vector<Cell*> cells;
      std::vector<Node<R3>*> nodes;
      fc_mesh_search3::cellsMeetingBox(at, box, cells, nodes);
      const std::set<Cell*> found(cells.begin(), cells.end());
      EXPECT_EQ(found.size(), cells.size()) << r.what;
      for (Cell* cell : block.cells) {
        if (!fc_geom_classify::classifyPointTet(*cell, r.p)) EXPECT_TRUE(found.count(cell)) << r.what;
        const rect<R3> b = cell->box3();
        const bool boxMeets = b.lo.x <= box.hi.x && box.lo.x <= b.hi.x && b.lo.y <= box.hi.y &&
                              box.lo.y <= b.hi.y && b.lo.z <= box.hi.z && box.lo.z <= b.hi.z;
        if (!boxMeets) EXPECT_FALSE(found.count(cell)) << r.what;
      }
      std::set<Node<R3>*> near;
      for (Node<R3>* n : block.nodes)
        if (std::fabs(n->point.x - r.p.x) <= t && std::fabs(n->point.y - r.p.y) <= t &&
            std::fabs(n->point.z - r.p.z) <= t)
          near.insert(n);
      EXPECT_EQ(std::set<Node<R3>*>(nodes.begin(), nodes.end()), near) << r.what;
    }
  // Steps that run out end the walk without a cell.
  EXPECT_EQ(fc_mesh_search3::walkToPoint(block.cells.front(), R3{3.5, 3.5, 3.5}, 1), nullptr);
  EXPECT_EQ(fc_mesh_search3::walkToPoint(nullptr, R3{1, 1, 1}, 10), nullptr);
}

TEST(FaceSearch, OppositeNodesAndDiagonalEdge) {
  fixtures::SurfaceMesh square = fixtures::openSquare();  // (0,1,2) and (0,2,3)
  Node<R3>* own = nullptr;
  Node<R3>* other = nullptr;
  EXPECT_TRUE(fc_mesh_search2::edgeOppositeNodes(square.faces[0], 2, own, other));
  EXPECT_EQ(own, square.nodes[1]);
  EXPECT_EQ(other, square.nodes[3]);
  own = other = nullptr;
  EXPECT_FALSE(fc_mesh_search2::edgeOppositeNodes(square.faces[0], 0, own, other));
  EXPECT_EQ(own, nullptr);

  const EdgeFaces diagonal = fc_mesh_search2::findDiagonalEdge(square.nodes[1], square.nodes[3]);
  ASSERT_TRUE(diagonal.hasFace());
  EXPECT_EQ((std::set<Node<R3>*>{diagonal.a, diagonal.b}), (std::set<Node<R3>*>{square.nodes[0], square.nodes[2]}));
  EXPECT_NE(diagonal.side[0].face, nullptr);
  EXPECT_NE(diagonal.side[1].face, nullptr);
  EXPECT_FALSE(fc_mesh_search2::findDiagonalEdge(square.nodes[0], square.nodes[1]).hasFace());
  EXPECT_FALSE(fc_mesh_search2::findDiagonalEdge(square.nodes[1], nullptr).hasFace());
}

TEST(FaceSearch, FacesAroundAPair) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  HandleIntMap faces;
  fc_mesh_search2::collectFacesAroundPair(fan.faces[0], fan.faces[3], faces);
  EXPECT_EQ(faces.size(), 6u);
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  fc_mesh_search2::collectFacesAroundPair(sphere.faces[0], sphere.faces[0], faces);
  EXPECT_GE(faces.size(), 10u);
  for (const auto& e : faces) EXPECT_EQ(e.value, 0);
}

TEST(FacesWithinRadius, RadiusZeroAndRingsAsByPasses) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  HandleIntMap faces;
  // Strictly inside face 0: only the start face.
  fc_mesh_search2::collectFacesWithinRadius(R3{0.3, 0.2, 0.0}, fan.faces[0], 0.0, faces);
  EXPECT_EQ(faces.size(), 1u);
  // At the centre node: every face around it, one ring out.
  fc_mesh_search2::collectFacesWithinRadius(R3{0, 0, 0}, fan.faces[0], 0.0, faces);
  EXPECT_EQ(faces.size(), 6u);
  EXPECT_EQ(faces.find(fan.faces[0])->value, 0);
  EXPECT_EQ(faces.find(fan.faces[3])->value, 1);
  fc_mesh_search2::collectFacesWithinRadius(R3{0, 0, 0}, nullptr, 1.0, faces);
  EXPECT_TRUE(faces.empty());

  fixtures::SurfaceMesh sphere = fixtures::icosphere(10.0, 4);
  Face<R3>* start = sphere.faces[500];
  const R3 p = start->cornerPoint(0);
  const double edge = std::sqrt(std::pow(p.x - start->cornerPoint(1).x, 2) + std::pow(p.y - start->cornerPoint(1).y, 2) +
                                std::pow(p.z - start->cornerPoint(1).z, 2));
  fc_mesh_search2::collectFacesWithinRadius(p, start, 3 * edge, faces);
  EXPECT_GT(faces.size(), 30u);
  EXPECT_EQ(asMap(faces), facesByPasses(p, start, 3 * edge));
}

TEST(FacesWithinRadius, AtomsOfTheFacesInIdOrder) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  const auto place = [](Face<R3>* face) {
    auto* a = new atom<R3>();
    a->position.setOnFace(face->cornerPoint(0), face, LOCATION_IN_FACE, 0);
    face->addAtom(a);
    return a;
  };
  atom<R3>* a0 = place(fan.faces[2]);
  atom<R3>* a1 = place(fan.faces[0]);
  atom<R3>* a2 = place(fan.faces[0]);
  std::vector<atom<R3>*> atoms;
  EXPECT_EQ(fc_mesh_search2::collectAtomsWithinRadius(R3{0.3, 0.2, 0}, fan.faces[0], 0.0, atoms), 2u);
  EXPECT_EQ(atoms, (std::vector<atom<R3>*>{a1, a2}));
  EXPECT_EQ(fc_mesh_search2::collectAtomsWithinRadius(R3{0, 0, 0}, fan.faces[0], 0.0, atoms), 3u);
  EXPECT_EQ(atoms, (std::vector<atom<R3>*>{a1, a2, a0}));
}

TEST(SnapSurfacePoint, CornersCoincidingWithThePoint) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  Face<R3>* f = square.faces[0];  // corners (0,0,0), (1,0,0), (1,1,0)
  const R3 corner2 = f->cornerPoint(2);
  const R3 near2{corner2.x + 1e-12, corner2.y, corner2.z};
  meshposition at;
  at.location = 0x10;  // bit 4 is kept
  EXPECT_TRUE(fc_mesh_search2::snapSurfacePoint(at, near2, f, LOCATION_IN_FACE, 0));
  EXPECT_EQ(at.locationKind(), LOCATION_AT_VERTEX);
  EXPECT_EQ(at.localIndex(), 2);
  EXPECT_EQ(at.point, corner2);
  EXPECT_EQ(at.location & 0x10, 0x10);
  EXPECT_EQ(at.owner, f);
  EXPECT_EQ(at.ownerKind, OWNER_FACE);
  EXPECT_EQ(at.spaceKind, SPACE_SURFACE);

  EXPECT_FALSE(fc_mesh_search2::snapSurfacePoint(at, corner2, f, LOCATION_IN_FACE, 0));
  EXPECT_EQ(at.locationKind(), LOCATION_AT_VERTEX);
  EXPECT_EQ(at.localIndex(), 2);

  // On edge 2 only corners 2 and 0 are tried.
  const R3 corner1 = f->cornerPoint(1);
  EXPECT_FALSE(fc_mesh_search2::snapSurfacePoint(at, corner1, f, LOCATION_ON_EDGE, 2));
  EXPECT_EQ(at.locationKind(), LOCATION_ON_EDGE);
  EXPECT_EQ(at.localIndex(), 2);
  EXPECT_TRUE(fc_mesh_search2::snapSurfacePoint(at, R3{1e-13, 0, 0}, f, LOCATION_ON_EDGE, 2));
  EXPECT_EQ(at.localIndex(), 0);

  // At a corner the arguments are taken as they are.
  EXPECT_FALSE(fc_mesh_search2::snapSurfacePoint(at, R3{0.5, 0.5, 0}, f, LOCATION_AT_VERTEX, 1));
  EXPECT_EQ(at.point, (R3{0.5, 0.5, 0}));
  EXPECT_EQ(at.localIndex(), 1);

  EXPECT_THROW(fc_mesh_search2::snapSurfacePoint(at, near2, f, 2, 0), int);
  EXPECT_THROW(fc_mesh_search2::snapSurfacePoint(at, near2, f, LOCATION_ON_EDGE, 3), int);
  EXPECT_THROW(fc_mesh_search2::snapSurfacePoint(at, near2, f, LOCATION_AT_VERTEX, 15), int);
}

TEST(MarkNextFaceRegion, RegionsConnectedThroughNodes) {
  // Two cube surfaces apart, then a pair of triangles touching at one node.
  Facet<R3> facet;
  std::vector<Node<R3>*> n;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 8; ++i)
      n.push_back(fixtures::addNode(*facet.nodes, R3{double(i & 1) + 5 * c, double((i >> 1) & 1), double((i >> 2) & 1)}, 2));
  const int cube[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                           {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  // The second cube's first face comes first in the container.
  for (int c : {1, 0})
    for (const auto& t : cube) ASSERT_NE(facet.addFace(n[8 * c + t[0]], n[8 * c + t[1]], n[8 * c + t[2]]), nullptr);
  for (const R3& p : {R3{10, 0, 0}, R3{11, 0, 0}, R3{10, 1, 0}, R3{9, 0, 0}, R3{9, -1, 0}}) n.push_back(fixtures::addNode(*facet.nodes, p, 2));
  ASSERT_NE(facet.addFace(n[16], n[17], n[18]), nullptr);
  ASSERT_NE(facet.addFace(n[16], n[19], n[20]), nullptr);

  FaceRegionWalk walk;
  EXPECT_EQ(fc_mesh_search2::markNextFaceRegion(facet, walk), 12);
  std::vector<Face<R3>*> faces;
  for (DE* child : *facet.faces->children()) faces.push_back(static_cast<Face<R3>*>(child));
  EXPECT_TRUE(faces[0]->hasMark(MARK_LOCAL1));
  EXPECT_FALSE(faces[12]->hasMark(MARK_LOCAL1 | MARK_LOCAL2));
  EXPECT_EQ(walk.region().size(), 12u);
  EXPECT_EQ(walk.region().front().object, faces[0]);
  EXPECT_EQ(fc_mesh_search2::markNextFaceRegion(facet, walk), 12);
  EXPECT_TRUE(faces[0]->hasMark(MARK_LOCAL2));
  EXPECT_TRUE(faces[12]->hasMark(MARK_LOCAL1));
  EXPECT_EQ(fc_mesh_search2::markNextFaceRegion(facet, walk), 2);
  EXPECT_EQ(fc_mesh_search2::markNextFaceRegion(facet, walk), 0);
  EXPECT_TRUE(walk.region().empty());
  for (Face<R3>* face : faces) EXPECT_TRUE(face->hasMark(MARK_LOCAL2) && !face->hasMark(MARK_LOCAL1));
  // A fresh walk starts over, clearing the marks of the last one.
  FaceRegionWalk again;
  EXPECT_EQ(fc_mesh_search2::markNextFaceRegion(facet, again), 12);
  EXPECT_FALSE(faces[12]->hasMark(MARK_LOCAL1 | MARK_LOCAL2));
}

TEST(MarkNextFaceRegion, TheCallerMayDeleteTheCurrentRegion) {
  // Three separate tetrahedra, the middle one interleaved with the others in
  // the face list; the walk goes on after each region is deleted.
  Facet<R3> facet;
  std::vector<Node<R3>*> n;
  for (int t = 0; t < 3; ++t)
    for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}})
      n.push_back(fixtures::addNode(*facet.nodes, R3{p.x + 3 * t, p.y, p.z}, 2));
  const int tet[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  for (int k = 0; k < 4; ++k)
    for (int t : {0, 1, 2}) ASSERT_NE(facet.addFace(n[4 * t + tet[k][0]], n[4 * t + tet[k][1]], n[4 * t + tet[k][2]]), nullptr);
  FaceRegionWalk walk;
  int regions = 0;
  while (const int count = fc_mesh_search2::markNextFaceRegion(facet, walk)) {
    EXPECT_EQ(count, 4);
    ++regions;
    for (const DEHandle& h : walk.region()) delete static_cast<Face<R3>*>(h.object);
  }
  EXPECT_EQ(regions, 3);
  EXPECT_EQ(facet.faces->childCount(), 0u);
}

}  // namespace

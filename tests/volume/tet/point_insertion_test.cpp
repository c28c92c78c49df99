// Point insertion into the box mesh through the spatial hash: the box mesh,
// the properties every batch of insertions must keep (over random, lattice,
// sphere and box-face point sets), the equivalence of the two ways of
// re-filling a cavity, the same mesh at three scales, and the single cases
// of the insertion (snapping, edges, splits, retries, failures).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"
#include "volume/tet/box_mesh.h"
#include "volume/tet/constrained_delaunay.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_cavity.h"

namespace {

using fc_mesh3::PointInsertionCounters;

constexpr std::uint64_t kCellType = de::typeMaskOf(IDT_R3_CELL);
constexpr std::uint64_t kNodeType = de::typeMaskOf(IDT_R3_NODE);

using fixtures::cellsOf;

std::vector<Node<R3>*> nodesOf(const Mesh& mesh) {
  std::vector<Node<R3>*> out;
  if (const de_list* list = mesh.nodes->children())
    for (DE* n : *list) out.push_back(static_cast<Node<R3>*>(n));
  return out;
}

// Inserts through insertPointInMesh with the given flags and all counters.
bool insert(Mesh& mesh, const R3& p, PointInsertionCounters& n, unsigned flags = 0,
            const MarkFilter& snap = MarkFilter{MARK_FIXED, true}, Node<R3>** node = nullptr) {
  return fc_mesh3::insertPointInMesh(&mesh, p, nullptr, nullptr, nullptr, &snap, false, node, nullptr, flags,
                                     &n.insertedInCell, &n.insertedOnEdgeOrFace, &n.insertedByEdgeSplit,
                                     &n.insertedAtNode, &n.flips23, &n.edgeTransformations);
}

// The checks every mesh must pass after a batch; the faults found.
::testing::AssertionResult meshIsSound(Mesh& mesh, double boxVolume, bool delaunay) {
  ::testing::AssertionResult consistent = consistency::isConsistent(mesh);
  if (!consistent) return consistent;
  auto* hash = static_cast<HashOrtoMesh<R3>*>(mesh.grid);
  const std::vector<Cell*> cells = cellsOf(mesh);
  const std::vector<Node<R3>*> nodes = nodesOf(mesh);
  double volume6 = 0.0;
  for (Cell* c : cells) {
    const double v = c->volume6();
    if (!(v > 0.0)) return ::testing::AssertionFailure() << "cell " << c->id << " has volume6 " << v;
    volume6 += v;
    if (c->mark & (MARK_MESH1 | MARK_MESH2)) return ::testing::AssertionFailure() << "scratch mark on a cell";
    for (std::uint64_t w : c->faceMarks)
      if (w & (MARK_MESH1 | MARK_MESH2)) return ::testing::AssertionFailure() << "scratch mark on a face";
  }
  if (std::fabs(volume6 / 6.0 - boxVolume) > 1e-12 * boxVolume)
    return ::testing::AssertionFailure() << "volume " << volume6 / 6.0 << " instead of " << boxVolume;
  // The hash answers each node's point with the node and exactly the cells
  // whose boxes a scan finds there.
  HandleSet found;
  for (Node<R3>* n : nodes) {
    hash->findElementsInBox(rect<R3>(n->point, n->point), kCellType | kNodeType, found);
    std::vector<DE*> answer;
    for (const DEHandle& h : found) answer.push_back(h.object);
    std::vector<DE*> scan;
    for (Node<R3>* m : nodes)
      if (m->point == n->point) scan.push_back(m);
    for (Cell* c : cells) {
      const rect<R3> b = c->box3();
      const R3& q = n->point;
      if (b.lo.x <= q.x && q.x <= b.hi.x && b.lo.y <= q.y && q.y <= b.hi.y && b.lo.z <= q.z && q.z <= b.hi.z)
        scan.push_back(c);
    }
    std::sort(answer.begin(), answer.end());
    std::sort(scan.begin(), scan.end());
    if (answer != scan) return ::testing::AssertionFailure() << "hash answer differs from the scan at node " << n->id;
  }
  if (delaunay) {
    for (Cell* c : cells) {
      const Sphere s = c->circumsphere();
      const double r = std::sqrt(s.r2);
      const R3 lo{s.centre.x - r, s.centre.y - r, s.centre.z - r}, hi{s.centre.x + r, s.centre.y + r, s.centre.z + r};
      hash->findElementsInBox(rect<R3>(lo, hi), kNodeType, found);
      for (const DEHandle& h : found)
        if (fc_geom_classify::classifyPointVsSphere(static_cast<Node<R3>*>(h.object)->point, s, 0) == SPHERE_INSIDE)
          return ::testing::AssertionFailure() << "node " << h.object->id << " inside the sphere of cell " << c->id;
    }
  }
  return ::testing::AssertionSuccess();
}

enum class PointSet { random, lattice, sphere, boxFaces };

// n points of the set in the unit cube [0, 1]^3 (the box faces included).
std::vector<R3> pointSet(PointSet set, int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<R3> points;
  switch (set) {
    case PointSet::random:
      for (int i = 0; i < n; ++i) points.push_back(R3{u(random), u(random), u(random)});
      break;
    case PointSet::lattice: {
      // The inner points of the lattice of step 1/8, shuffled: cospherical
      // and coplanar quadruples everywhere.
      for (int x = 1; x <= 7; ++x)
        for (int y = 1; y <= 7; ++y)
          for (int z = 1; z <= 7; ++z) points.push_back(R3{x / 8.0, y / 8.0, z / 8.0});
      std::shuffle(points.begin(), points.end(), random);
      points.resize(std::size_t(n));
      break;
    }
    case PointSet::sphere:
      for (int i = 0; i < n; ++i) {
        std::normal_distribution<double> g;
        R3 d{g(random), g(random), g(random)};
        fc_math::setLength(d, 0.375);
        points.push_back(R3{0.5 + d.x, 0.5 + d.y, 0.5 + d.z});
      }
      break;
    case PointSet::boxFaces:
      for (int i = 0; i < n; ++i) {
        R3 q{u(random), u(random), u(random)};
        const int axis = i % 3;
        const double side = (i / 3) % 2 == 0 ? 0.0 : 1.0;
        (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = side;
        points.push_back(q);
      }
      break;
  }
  return points;
}

struct Case {
  PointSet set;
  unsigned seed;
  unsigned flags;
  bool emptySpheres;  // checked with flags 0
  const char* name;
};

class InsertionProperties : public ::testing::TestWithParam<Case> {};

TEST_P(InsertionProperties, EveryBatchLeavesASoundMesh) {
  const Case& c = GetParam();
  fixtures::ForwardingOpen open;
  std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.25);
  const std::vector<R3> points = pointSet(c.set, 300, c.seed);
  PointInsertionCounters n;
  int inserted = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    Node<R3>* node = nullptr;
    if (insert(*mesh, points[i], n, c.flags, MarkFilter{MARK_FIXED, true}, &node)) {
      ++inserted;
      ASSERT_NE(node, nullptr);
      // At the point, or at a perturbed point no further than three point
      // tolerances along each axis (a point on the box's faces goes in
      // perturbed, into the box).
      const double tolerance = 3.0 * fc_geom::pointTolerance(points[i]);
      EXPECT_LE(std::fabs(node->point.x - points[i].x), tolerance);
      EXPECT_LE(std::fabs(node->point.y - points[i].y), tolerance);
      EXPECT_LE(std::fabs(node->point.z - points[i].z), tolerance);
    } else if (c.set == PointSet::random || c.set == PointSet::lattice) {
      ADD_FAILURE() << "point " << points[i].x << " " << points[i].y << " " << points[i].z << " not inserted";
    }
    if ((i + 1) % 100 == 0) {
      ASSERT_TRUE(meshIsSound(*mesh, 1.0, c.flags == 0 && c.emptySpheres)) << "after " << i + 1 << " points";
    }
  }
  EXPECT_EQ(n.insertedInCell + n.insertedOnEdgeOrFace + n.insertedAtNode, inserted);
  EXPECT_LE(n.insertedByEdgeSplit, n.insertedOnEdgeOrFace);
}

INSTANTIATE_TEST_SUITE_P(
    PointSets, InsertionProperties,
    // Points on one sphere are cospherical beyond what the circumsphere of a
    // cell computes: a fifth point comes out inside by a few 1e-13 of the
    // radius. Points on the box faces cannot be inserted on the faces (no
    // seed holds them) and go in perturbed 1e-8 into the box, where the
    // slivers they leave along the faces have huge spheres that the growth
    // rules keep from their neighbours. Neither set is checked for empty
    // spheres; every other property holds for them.
    ::testing::Values(Case{PointSet::random, 1, 0, true, "random1"}, Case{PointSet::random, 2, 0, true, "random2"},
                      Case{PointSet::lattice, 3, 0, true, "lattice3"}, Case{PointSet::lattice, 4, 0, true, "lattice4"},
                      Case{PointSet::sphere, 5, 0, false, "sphere5"}, Case{PointSet::sphere, 6, 0, false, "sphere6"},
                      Case{PointSet::boxFaces, 7, 0, false, "boxFaces7"},
                      Case{PointSet::boxFaces, 8, fc_mesh3::INSERT_VOLUME_NODE, false, "boxFaces8Volume"},
                      Case{PointSet::random, 9, fc_mesh3::INSERT_VOLUME_NODE, false, "random9Volume"},
                      Case{PointSet::lattice, 10, fc_mesh3::INSERT_VOLUME_NODE, false, "lattice10Volume"},
                      Case{PointSet::random, 11, fc_mesh3::INSERT_SWEEP_AFTER_CAVITY, false, "random11Sweeps"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A mesh as the equivalence test compares it: per node its point and the
// ids of its ring members in ring order; per cell its nodes, edges,
// neighbours and face words; per edge its ends.
// Ids are written relative to the mesh's own.
std::vector<std::string> describe(const Mesh& mesh) {
  const auto id = [&](const DE* object) { return std::to_string(object ? object->id - mesh.id : 0); };
  std::vector<std::string> lines;
  for (Node<R3>* n : nodesOf(mesh)) {
    std::string line = "node " + id(n) + " ring";
    for (const circular_connector* l = n->hub.next; l != &n->hub; l = l->next)
      line += " " + id(l->owner) + ":" + std::to_string(l->slot);
    lines.push_back(line);
  }
  for (Cell* c : cellsOf(mesh)) {
    std::string line = "cell " + id(c);
    for (int i = 0; i < 4; ++i) line += " n" + id(c->node(i));
    for (int e = 0; e < 6; ++e) line += " e" + id(c->edge(e));
    for (int f = 0; f < 4; ++f)
      line += " f" + id(c->neighbours[f].cell) + "/" + std::to_string(c->neighbours[f].face) + "/" +
              std::to_string(c->faceMarks[f]);
    lines.push_back(line);
  }
  if (const de_list* list = mesh.edges->children())
    for (DE* child : *list) {
      const Edge* e = static_cast<const Edge*>(child);
      std::string line = "edge " + id(e) + " " + id(e->endNode(0)) + "-" + id(e->endNode(1)) + " ring";
      for (const circular_connector* l = e->hub.next; l != &e->hub; l = l->next)
        line += " " + id(l->owner) + ":" + std::to_string(l->slot);
      lines.push_back(line);
    }
  return lines;
}

// Restores the seam whatever the test does.
struct RingWalkFill {
  explicit RingWalkFill(bool on) { fc_tpl3::retriangulateThroughRings = on; }
  ~RingWalkFill() { fc_tpl3::retriangulateThroughRings = false; }
};

TEST(CavityFill, FromRecordsLeavesTheMeshThatCreateCellLeaves) {
  fixtures::ForwardingOpen open;
  for (const PointSet set : {PointSet::random, PointSet::boxFaces, PointSet::lattice}) {
    const std::vector<R3> points = pointSet(set, 300, 11);
    std::vector<std::string> meshes[2];
    for (int way = 0; way < 2; ++way) {
      RingWalkFill seam(way == 1);
      std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.25);
      // A word on a box face travels with the face through the cavities.
      for (Cell* c : cellsOf(*mesh))
        for (int f = 0; f < 4; ++f)
          if (!c->neighbours[f].cell) c->faceMarks[f] |= MARK_REQUIRED;
      PointInsertionCounters n;
      for (const R3& p : points) insert(*mesh, p, n);
      meshes[way] = describe(*mesh);
    }
    EXPECT_EQ(meshes[0], meshes[1]);
  }
}

// The hash files what a notification brings only at the second query after
// it, and answers the first by testing it directly. Over a hash with every
// other cell inactive (as while the surface is inserted), the same insertions
// with filing at once must leave the same mesh, and every query in between
// (points and boxes across several cells) the same answer.
TEST(LateFiling, AnswersAsFilingAtOnce) {
  fixtures::ForwardingOpen open;
  for (const PointSet set : {PointSet::sphere, PointSet::random, PointSet::lattice}) {
    const std::vector<R3> points = pointSet(set, 200, 31);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<rect<R3>> probes;
    for (int k = 0; k < 400; ++k) {
      const R3 c{u(random), u(random), u(random)};
      const double half = k % 2 == 0 ? 0.0 : 0.2 * u(random);
      probes.push_back(rect<R3>(R3{c.x - half, c.y - half, c.z - half}, R3{c.x + half, c.y + half, c.z + half}));
    }
    std::vector<std::string> seen[2];
    for (int way = 0; way < 2; ++way) {
      std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.125);
      auto* hash = static_cast<HashOrtoMesh<R3>*>(mesh->grid);
      hash->fileLate = way == 0;
      for (std::size_t r = 0; r < hash->cellStore.size(); r += 2) hash->cellStore[r].unit.flags = 0;
      PointInsertionCounters n;
      HandleSet found;
      for (std::size_t i = 0; i < points.size(); ++i) {
        std::string line = insert(*mesh, points[i], n, 0, MarkFilter{0, false}) ? "in" : "out";
        for (std::size_t k = i % 4; k < probes.size(); k += 4) {
          hash->findElementsInBox(probes[k], kCellType | kNodeType, found);
          line += " |";
          for (const DEHandle& h : found) line += " " + std::to_string(h.id - mesh->id);
        }
        seen[way].push_back(line);
      }
      const std::vector<std::string> described = describe(*mesh);
      seen[way].insert(seen[way].end(), described.begin(), described.end());
    }
    EXPECT_EQ(seen[0], seen[1]);
  }
}

// The located insertion walks from the node placed before to the cells at
// the point; forgetting that node before every insertion makes each search
// ask the spatial hash. Both ways must leave the same mesh, point for point,
// over every hash cell active and over every other one inactive (as while
// the surface is inserted).
TEST(PointSearch, WalkLeavesTheMeshTheHashLeaves) {
  fixtures::ForwardingOpen open;
  const std::vector<std::vector<R3>> sets = {pointSet(PointSet::random, 300, 41), pointSet(PointSet::lattice, 300, 43),
                                             pointSet(PointSet::sphere, 300, 47),
                                             pointSet(PointSet::boxFaces, 300, 53), fixtures::thinTubePoints(12)};
  for (std::size_t s = 0; s < sets.size(); ++s)
    for (const bool halfActive : {false, true}) {
      std::vector<std::string> meshes[2];
      for (int way = 0; way < 2; ++way) {
        std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.125);
        auto* hash = static_cast<HashOrtoMesh<R3>*>(mesh->grid);
        if (halfActive)
          for (std::size_t r = 0; r < hash->cellStore.size(); r += 2) hash->cellStore[r].unit.flags = 0;
        const fc_mesh3::SearchCounters before = fc_mesh3::searchCounters;
        PointInsertionCounters n;
        for (const R3& p : sets[s]) {
          if (way == 1) hash->walkStart = DEHandle{};
          meshes[way].push_back(insert(*mesh, p, n, fc_mesh3::INSERT_VOLUME_NODE, MarkFilter{0, false}) ? "in"
                                                                                                        : "out");
        }
        const std::vector<std::string> described = describe(*mesh);
        meshes[way].insert(meshes[way].end(), described.begin(), described.end());
        // The first way walked for most points (over an active hash), the
        // second never.
        const std::uint64_t walks = fc_mesh3::searchCounters.walks - before.walks;
        if (way == 0 && !halfActive) EXPECT_GT(walks, sets[s].size() / 2) << "set " << s;
        if (way == 1) EXPECT_EQ(walks, 0u) << "set " << s;
      }
      EXPECT_EQ(meshes[0], meshes[1]) << "set " << s << (halfActive ? ", half the hash inactive" : "");
    }
}

// The search's work per point: the cells a walk examines (and the handles
// of any hash query it falls back on), against the handles a hash query at
// each point meets in the finished mesh. The long thin cells across a thin
// tube reach into the hash's buckets from far along it, so the lists there
// grow with the tube's points; the walk's cells stay those around the point.
TEST(PointSearch, WorkPerPointStaysWhereTheHashListsGrow) {
  fixtures::ForwardingOpen open;
  struct Work {
    double search = 0.0;
    double hash = 0.0;
  };
  const auto workAt = [&](int n) {
    std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.25);
    auto* hash = static_cast<HashOrtoMesh<R3>*>(mesh->grid);
    const std::vector<R3> points = fixtures::thinTubePoints(n);
    const fc_mesh3::SearchCounters before = fc_mesh3::searchCounters;
    PointInsertionCounters counters;
    for (const R3& p : points) EXPECT_TRUE(insert(*mesh, p, counters, fc_mesh3::INSERT_SURFACE_NODE));
    const fc_mesh3::SearchCounters& after = fc_mesh3::searchCounters;
    Work w;
    w.search = double(after.cellsWalked - before.cellsWalked + after.handlesTested - before.handlesTested) /
               double(points.size());
    const std::uint64_t tested = hash->handlesTested();
    HandleSet found;
    for (const R3& p : points) {
      const double t = fc_geom::pointTolerance(p);
      hash->findElementsInBox(rect<R3>(R3{p.x - t, p.y - t, p.z - t}, R3{p.x + t, p.y + t, p.z + t}),
                              kCellType | kNodeType, found);
    }
    w.hash = double(hash->handlesTested() - tested) / double(points.size());
    return w;
  };
  const Work small = workAt(12), large = workAt(36);
  EXPECT_GT(large.hash, 2.0 * small.hash) << small.hash << " -> " << large.hash;
  EXPECT_LT(large.search, 1.5 * small.search) << small.search << " -> " << large.search;
  EXPECT_LT(large.search, large.hash);
}

TEST(InsertionScale, PowersOfTwoGiveTheSameMesh) {
  fixtures::ForwardingOpen open;
  const std::vector<R3> unit = pointSet(PointSet::random, 300, 21);
  std::size_t counts[3];
  const double scales[3] = {1.0, std::ldexp(1.0, -10), std::ldexp(1.0, 10)};
  for (int k = 0; k < 3; ++k) {
    const double s = scales[k];
    std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{s, s, s}), 0.25 * s);
    PointInsertionCounters n;
    for (const R3& p : unit) EXPECT_TRUE(insert(*mesh, R3{p.x * s, p.y * s, p.z * s}, n));
    EXPECT_TRUE(meshIsSound(*mesh, s * s * s, true));
    counts[k] = cellsOf(*mesh).size();
  }
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_EQ(counts[0], counts[2]);
}

TEST(BoxMesh, FivePositiveCellsFillTheBox) {
  const rect<R3> box(R3{-1, -2, -3}, R3{4, 5, 6});
  std::unique_ptr<Mesh> mesh(fc_mesh3::createBoxTetMesh(&box));
  const std::vector<Node<R3>*> nodes = nodesOf(*mesh);
  ASSERT_EQ(nodes.size(), 8u);
  EXPECT_EQ(nodes[0]->point, box.lo);
  EXPECT_EQ(nodes[7]->point, box.hi);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(nodes[std::size_t(k)]->point, box.corner(k));
    EXPECT_EQ(nodes[std::size_t(k)]->kind, 4);
  }
  double volume = 0.0;
  for (Cell* c : cellsOf(*mesh)) {
    EXPECT_GT(c->volume6(), 0.0);
    volume += c->volume6() / 6.0;
  }
  EXPECT_EQ(cellsOf(*mesh).size(), 5u);
  EXPECT_DOUBLE_EQ(volume, 5.0 * 7.0 * 9.0);
  EXPECT_TRUE(consistency::isConsistent(*mesh));
  // A flat box has no positive cell: an internal error.
  ScopedLog log;
  const rect<R3> flat(R3{0, 0, 0}, R3{1, 1, 0});
  EXPECT_THROW(fc_mesh3::createBoxTetMesh(&flat), int);
  EXPECT_TRUE(log.contains("error fc_mesh3.409820363 code-blue"));
}

// The unit box mesh with its hash, and a node inserted at its centre (so
// that interior edges run from the centre to the corners).
struct CentredBox {
  fixtures::ForwardingOpen open;
  std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.25);
  Node<R3>* centre = nullptr;
  CentredBox() {
    PointInsertionCounters n;
    EXPECT_TRUE(insert(*mesh, R3{0.5, 0.5, 0.5}, n, 0, MarkFilter{MARK_FIXED, true}, &centre));
  }
};

TEST(PointInsertion, SnapFilterDecidesAboutANodeAtThePoint) {
  struct Row {
    const char* name;
    R3 offset;          // from the centre node
    MarkFilter filter;
    bool fixCentre;
    bool inserted;
    bool moved;         // the centre node now stands at the point
  };
  const Row rows[] = {
      {"exact duplicate reused", {0, 0, 0}, {MARK_FIXED, true}, false, true, false},
      {"everything matches: refused within tolerance", {1e-9, 0, 0}, {0, false}, false, false, false},
      {"a free node moves", {1e-9, -2e-9, 0}, {MARK_FIXED, true}, false, true, true},
      {"a fixed node stays, the insertion fails", {1e-9, 0, 0}, {MARK_FIXED, true}, true, false, false},
  };
  for (const Row& row : rows) {
    CentredBox box;
    if (row.fixCentre) box.centre->mark |= MARK_FIXED;
    const R3 p{0.5 + row.offset.x, 0.5 + row.offset.y, 0.5 + row.offset.z};
    const std::size_t nodes = nodesOf(*box.mesh).size();
    PointInsertionCounters n;
    Node<R3>* node = reinterpret_cast<Node<R3>*>(1);
    EXPECT_EQ(insert(*box.mesh, p, n, 0, row.filter, &node), row.inserted) << row.name;
    EXPECT_EQ(nodesOf(*box.mesh).size(), nodes) << row.name;
    EXPECT_EQ(n.insertedAtNode, row.inserted ? 1 : 0) << row.name;
    EXPECT_EQ(n.insertedInCell + n.insertedOnEdgeOrFace, 0) << row.name;
    EXPECT_EQ(node, row.inserted ? box.centre : nullptr) << row.name;
    EXPECT_EQ(box.centre->point == p, row.inserted) << row.name;
    EXPECT_TRUE(consistency::isConsistent(*box.mesh)) << row.name;
  }
}

TEST(PointInsertion, PointOnAnEdgeAndPointOnlyInAnEdgeStar) {
  {
    // On the edge from the centre to corner 7.
    CentredBox box;
    PointInsertionCounters n;
    ASSERT_TRUE(insert(*box.mesh, R3{0.75, 0.75, 0.75}, n));
    EXPECT_EQ(n.insertedOnEdgeOrFace, 1);
    EXPECT_EQ(n.insertedInCell + n.insertedByEdgeSplit + n.insertedAtNode, 0);
    EXPECT_TRUE(meshIsSound(*box.mesh, 1.0, true));
  }
  {
    // Next to that edge, with a shape bound no cavity meets: every cavity
    // is refused, the split of the edge (which takes no bound) is not.
    CentredBox box;
    PointInsertionCounters n;
    const double impossible = 2.0;
    const MarkFilter snap{MARK_FIXED, true};
    ASSERT_TRUE(fc_mesh3::insertPointInMesh(box.mesh.get(), R3{0.75, 0.75, 0.7501}, nullptr, nullptr, nullptr, &snap,
                                            false, nullptr, &impossible, 0, &n.insertedInCell,
                                            &n.insertedOnEdgeOrFace, &n.insertedByEdgeSplit, &n.insertedAtNode,
                                            &n.flips23, &n.edgeTransformations));
    EXPECT_EQ(n.insertedOnEdgeOrFace, 1);
    EXPECT_EQ(n.insertedByEdgeSplit, 1);
    EXPECT_EQ(box.centre->edgeTo(nodesOf(*box.mesh)[7]), nullptr) << "the edge was split";
    EXPECT_TRUE(meshIsSound(*box.mesh, 1.0, false));
  }
}

// The surface node insertion's report: a node placed by the edge split is
// one inserted node, counted among those on an edge or face.
TEST(PointInsertion, SurfaceNodesPlacedByAnEdgeSplitAreCountedOnce) {
  ScopedIntKey messages("message_level", 1);
  CentredBox box;
  fixtures::SurfaceMesh s = fixtures::surfaceFrom({{0.75, 0.75, 0.7501}}, {});
  const double impossible = 2.0;
  const MarkFilter never{0, false};
  ScopedLog log;
  EXPECT_EQ(fc_mesh3::insertSurfaceNodes(box.mesh.get(), s.facet.get(), true, false, 0, false, &impossible, 0,
                                         &never, 0, 0, 0, 0),
            0);
  EXPECT_NE(s.nodes[0]->twin, nullptr);
  EXPECT_TRUE(log.contains("    !!! RESERVED PROC: number of inserted in edge nodes = 1"));
  EXPECT_TRUE(log.contains("    number of inserted in edge or face nodes = 1"));
  EXPECT_TRUE(log.contains("    number of inserted nodes                 = 1"));
}

TEST(PointInsertion, InsertNodeRetriesUnconstrainedInMode2) {
  for (const int mode : {1, 2}) {
    fixtures::ForwardingOpen open;
    std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.25);
    // A bound no cavity meets, and no interior edge to split.
    const double impossible = 2.0;
    const MarkFilter snap{0, false};
    bool plain = mode == 1 ? false : true;
    PointInsertionCounters n;
    Node<R3>* node = nullptr;
    const bool inserted = fc_mesh3::insertNode(mesh.get(), R3{0.4, 0.5, 0.6}, nullptr, nullptr, &snap, mode, &node,
                                               &impossible, fc_mesh3::INSERT_SURFACE_NODE, &plain, &n.insertedInCell,
                                               &n.insertedOnEdgeOrFace, &n.insertedByEdgeSplit, &n.insertedAtNode,
                                               &n.flips23, &n.edgeTransformations);
    EXPECT_EQ(inserted, mode == 2);
    EXPECT_EQ(plain, mode == 1) << "the last attempt was constrained in mode 1 only";
    EXPECT_EQ(node != nullptr, mode == 2);
    EXPECT_EQ(n.insertedInCell, mode == 2 ? 1 : 0);
    EXPECT_EQ(cellsOf(*mesh).size(), mode == 2 ? 12u : 5u);
  }
}

TEST(PointInsertion, NullCountersOutsidePointsAndNonFinitePoints) {
  CentredBox box;
  const MarkFilter snap{MARK_FIXED, true};
  Node<R3>* node = nullptr;
  EXPECT_TRUE(fc_mesh3::insertPointInMesh(box.mesh.get(), R3{0.3, 0.6, 0.2}, nullptr, nullptr, nullptr, &snap, false,
                                          &node, nullptr, fc_mesh3::INSERT_VOLUME_NODE, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr));
  EXPECT_NE(node, nullptr);
  const std::vector<std::string> before = describe(*box.mesh);
  for (const R3& p : {R3{2, 0.5, 0.5}, R3{-0.5, 0.5, 0.5}, R3{NAN, 0.5, 0.5}, R3{0.5, INFINITY, 0.5}}) {
    PointInsertionCounters n;
    EXPECT_FALSE(insert(*box.mesh, p, n, fc_mesh3::INSERT_VOLUME_NODE, snap, &node));
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(n.insertedInCell + n.insertedOnEdgeOrFace + n.insertedByEdgeSplit + n.insertedAtNode + n.flips23 +
                  n.edgeTransformations,
              0);
  }
  EXPECT_EQ(describe(*box.mesh), before);
}

TEST(PointInsertion, NoHashOrBlockedForwardingIsAnInternalError) {
  ScopedLog log;
  {
    // No hash at all.
    const rect<R3> box(R3{0, 0, 0}, R3{1, 1, 1});
    std::unique_ptr<Mesh> mesh(fc_mesh3::createBoxTetMesh(&box));
    PointInsertionCounters n;
    EXPECT_THROW(insert(*mesh, R3{0.5, 0.5, 0.5}, n), int);
  }
  EXPECT_TRUE(log.contains("error fc_mesh3.4091453 code-blue"));
  log.clear();
  {
    // A hash, but forwarding blocked.
    std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.25);
    ASSERT_TRUE(de::notifyForwardingBlocked);
    PointInsertionCounters n;
    EXPECT_THROW(insert(*mesh, R3{0.5, 0.5, 0.5}, n), int);
    // insertNode logs its own tag above it.
    bool plain = true;
    EXPECT_THROW(fc_mesh3::insertNode(mesh.get(), R3{0.5, 0.5, 0.5}, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                      &plain, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                 int);
  }
  EXPECT_TRUE(log.contains("error fc_mesh3.4091453 code-blue"));
  EXPECT_TRUE(log.contains("error fc_mesh3.4012253 code-blue"));
}

TEST(UnmarkAroundNode, ClearsTheRestorationMarksNearANode) {
  fixtures::VolumeMesh tet = fixtures::singleTet();
  fixtures::SurfaceMesh surface = fixtures::octahedron();
  Node<R3>* m = tet.nodes[0];
  Node<R3>* far = tet.nodes[1];
  const std::uint64_t keep = MARK_RIDGE;
  // Marks on the volume side: edges and cell faces at m (a far edge too).
  if (const de_list* list = tet.mesh->edges->children()) {
    for (DE* e : *list) e->mark |= MARK_FIXED | keep;
  }
  for (int f = 0; f < 4; ++f) tet.cells[0]->faceMarks[f] |= MARK_REQUIRED | keep;
  // Marks on the surface side: everything carries both bits.
  fc_mark::markAllFaceEdges(*surface.facet, MARK_LOCAL1 | keep, true);
  for (Face<R3>* f : surface.faces) f->mark |= MARK_LOCAL1 | keep;
  // m's twin is surface node 0 (+x); the far end's atom lies on edge 0 of
  // the face that does not touch +x.
  m->twin = surface.nodes[0];
  surface.nodes[0]->twin = m;
  Face<R3>* away = nullptr;
  for (Face<R3>* f : surface.faces)
    if (!away && f->findCorner(surface.nodes[0]) < 0) away = f;
  ASSERT_NE(away, nullptr);
  atom<R3> onEdge;
  onEdge.position.owner = away;
  onEdge.position.ownerKind = OWNER_FACE;
  onEdge.position.spaceKind = SPACE_SURFACE;
  onEdge.position.location = static_cast<std::uint8_t>(LOCATION_ON_EDGE << 5 | 0);
  far->atom = &onEdge;
  onEdge.node = far;

  fc_mesh3::unmarkAroundNode(m, MARK_LOCAL1, MARK_FIXED, MARK_LOCAL1, MARK_REQUIRED);

  // Edges at m lose MARK_FIXED; the edge between the other nodes keeps it.
  if (const de_list* list = tet.mesh->edges->children()) {
    for (DE* child : *list) {
      const Edge* e = static_cast<const Edge*>(child);
      const bool atM = e->endNode(0) == m || e->endNode(1) == m;
      EXPECT_EQ(e->hasMark(MARK_FIXED), !atM);
      EXPECT_TRUE(e->hasMark(keep));
    }
  }
  // The three faces at m lose MARK_REQUIRED, the face opposite keeps it.
  for (int f = 0; f < 4; ++f)
    EXPECT_EQ((tet.cells[0]->faceMarks[f] & MARK_REQUIRED) != 0, tet.cells[0]->node(f) == m) << f;
  // Around the twin: every face loses MARK_LOCAL1 on its word and on the
  // two edges at +x; the atom's face and the face across its edge lose the
  // face bit, and its edge (both words) the edge bit.
  Face<R3>* across = away->neighbour(0);
  for (Face<R3>* f : surface.faces) {
    const int corner = f->findCorner(surface.nodes[0]);
    const bool cleared = corner >= 0 || f == away || f == across;
    EXPECT_EQ(f->hasMark(MARK_LOCAL1), !cleared);
    EXPECT_TRUE(f->hasMark(keep));
    if (corner >= 0) {
      EXPECT_FALSE(f->edgeHasMark(corner, MARK_LOCAL1));
      EXPECT_FALSE(f->edgeHasMark((corner + 2) % 3, MARK_LOCAL1));
      EXPECT_TRUE(f->edgeHasMark((corner + 1) % 3, MARK_LOCAL1) || f->neighbour((corner + 1) % 3) == away);
    }
  }
  EXPECT_FALSE(away->edgeHasMark(0, MARK_LOCAL1));
  EXPECT_FALSE(across->edgeHasMark(away->neighbours[0].edge, MARK_LOCAL1));
  EXPECT_TRUE(away->edgeHasMark(1, MARK_LOCAL1));

  far->atom = nullptr;
  onEdge.node = nullptr;
  onEdge.position.ownerKind = OWNER_NONE;
  onEdge.position.owner = nullptr;
  m->twin = nullptr;
  surface.nodes[0]->twin = nullptr;
}

}  // namespace

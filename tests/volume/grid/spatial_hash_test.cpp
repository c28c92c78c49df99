// The spatial hash: what it files, what it answers, and how it follows a mesh
// through notifications.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/scoped_log.h"
#include "volume/grid/orto_mesh.h"

namespace {

using Hash = HashOrtoMesh<R3>;

constexpr std::uint64_t kCells = de::typeMaskOf(IDT_R3_CELL);
constexpr std::uint64_t kNodes = de::typeMaskOf(IDT_R3_NODE);
constexpr std::uint64_t kCellsAndNodes = kCells | kNodes;

bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Opens event forwarding for the length of a test.
struct ForwardingOpen {
  ForwardingOpen() { de::notifyForwardingBlocked = false; }
  ~ForwardingOpen() { de::notifyForwardingBlocked = true; }
};

// A hash with a record for every cell, taking cells and nodes; [-3, 13) per
// axis with cells of 2.
Hash* recordedHash(std::uint16_t classBits = TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED) {
  Hash* hash = Hash::create(rect<R3>(R3{0, 0, 0}, R3{8, 8, 8}), 2.0);
  fixtures::recordEveryCell(*hash, classBits);
  hash->acceptedTypes = kCellsAndNodes;
  return hash;
}

rect<R3> pointBox(const R3& p) { return rect<R3>(p, p); }

std::vector<DE*> objects(const HandleSet& handles) {
  std::vector<DE*> result;
  for (const DEHandle& h : handles) result.push_back(h.object);
  return result;
}

std::vector<DE*> find(Hash& hash, const rect<R3>& box, std::uint64_t types) {
  HandleSet out{DEHandle{99, nullptr}};  // emptied first
  const std::int32_t n = hash.findElementsInBox(box, types, out);
  EXPECT_EQ(n, std::int32_t(out.size()));
  return objects(out);
}

std::uint64_t handlesAt(Hash& hash, const R3& p) { return hash.cellAtPoint(p)->unit.handleCount(); }

TEST(SpatialHash, WithoutRecordsItTakesNothing) {
  ScopedLog log;
  ForwardingOpen open;
  Mesh mesh;
  auto* hash = Hash::create(rect<R3>(R3{0, 0, 0}, R3{8, 8, 8}), 2.0);
  hash->acceptedTypes = kCellsAndNodes;
  mesh.grid = hash;
  Node<R3>* node = fixtures::addNode(*mesh.nodes, R3{1, 1, 1}, 4);
  EXPECT_FALSE(hash->insertElement(node));
  EXPECT_FALSE(hash->insertElementIfAccepted(node));
  EXPECT_FALSE(hash->insertTree(&mesh));
  EXPECT_EQ(find(*hash, pointBox(R3{1, 1, 1}), kNodes), std::vector<DE*>{});
  // An event without a source is refused even so.
  EXPECT_THROW(hash->onNotify(DEEvent{1, nullptr, 0, nullptr}), int);
  EXPECT_TRUE(logged(log, "error ortomesh.12001520 code-blue"));
}

TEST(SpatialHash, TakesOnlyTheAcceptedTypesWhateverTheContainersWalked) {
  fixtures::VolumeMesh cube = fixtures::cubeFiveTets();
  std::unique_ptr<Hash> hash(Hash::create(cube.mesh->box3(), 0.5));
  fixtures::recordEveryCell(*hash, TOC_SURFACE_INTERSECTED);
  hash->acceptedTypes = kCellsAndNodes;
  // The mesh itself is refused, its nodes and cells are taken, its edges not.
  EXPECT_FALSE(hash->insertTree(cube.mesh.get()));
  const rect<R3> all(R3{-1, -1, -1}, R3{2, 2, 2});
  std::vector<DE*> expected;
  for (Node<R3>* n : cube.nodes) expected.push_back(n);
  for (Cell* c : cube.cells) expected.push_back(c);
  std::sort(expected.begin(), expected.end(), [](DE* a, DE* b) { return a->id < b->id; });
  EXPECT_EQ(find(*hash, all, kCellsAndNodes | de::typeMaskOf(IDT_EDGE)), expected);
  EXPECT_EQ(find(*hash, all, de::typeMaskOf(IDT_EDGE)), std::vector<DE*>{});
  EXPECT_EQ(find(*hash, all, kNodes).size(), 8u);
  // A triangle is not among the driver's types.
  fixtures::SurfaceMesh square = fixtures::openSquare();
  EXPECT_FALSE(hash->insertElement(square.faces[0]));
  EXPECT_FALSE(hash->insertElementIfAccepted(square.faces[0]));
  hash->acceptedTypes = de::typeMaskOf(IDT_FACE);
  EXPECT_TRUE(hash->insertElement(square.faces[0]));
  EXPECT_EQ(find(*hash, all, ~0ull).size(), 1u + 13u);
  // A box that misses the grid is no failure.
  fixtures::SurfaceMesh far = fixtures::openSquare();
  far.nodes[0]->point = R3{100, 100, 100};
  far.nodes[1]->point = R3{101, 100, 100};
  far.nodes[2]->point = R3{101, 101, 100};
  EXPECT_FALSE(hash->insertElement(far.faces[0]));
}

TEST(SpatialHash, APointOnAPlaneLandsInTheCellAboveIt) {
  std::unique_ptr<Hash> hash(recordedHash());
  Mesh mesh;
  // x = 1 is the plane between cells 1 and 2; 0.5 a plane between buckets.
  Node<R3>* node = fixtures::addNode(*mesh.nodes, R3{1, 0.5, 0.2}, 4);
  ASSERT_TRUE(hash->insertElement(node));
  EXPECT_EQ(handlesAt(*hash, R3{1.5, 0.5, 0.2}), 1u);
  EXPECT_EQ(handlesAt(*hash, R3{0.5, 0.5, 0.2}), 0u);
  EXPECT_EQ(hash->handleCount(), 1u);
  EXPECT_EQ(find(*hash, pointBox(R3{1, 0.5, 0.2}), kNodes), std::vector<DE*>{node});
  // Touching boxes overlap unless the query is half-open at that face.
  rect<R3> below(R3{0, 0, 0}, R3{1, 0.5, 0.2});
  EXPECT_EQ(find(*hash, below, kNodes), std::vector<DE*>{node});
  below.flags |= rect<R3>::KIND;
  EXPECT_EQ(find(*hash, below, kNodes), std::vector<DE*>{});
  rect<R3> above(R3{1, 0.5, 0.2}, R3{2, 2, 2});
  above.flags |= rect<R3>::KIND;
  EXPECT_EQ(find(*hash, above, kNodes), std::vector<DE*>{node});
  // A box wholly outside the grid answers nothing; one partly outside is clamped.
  EXPECT_EQ(find(*hash, pointBox(R3{-50, 0, 0}), kNodes), std::vector<DE*>{});
  EXPECT_EQ(find(*hash, rect<R3>(R3{-50, -50, -50}, R3{1, 0.5, 0.2}), kNodes), std::vector<DE*>{node});
}

TEST(SpatialHash, FollowsInsertionsMovesAndDeletionsOfItsMesh) {
  ForwardingOpen open;
  Mesh mesh;
  Hash* hash = recordedHash();
  // The handles counted below are those of notifications filed at once.
  hash->fileLate = false;
  mesh.grid = hash;
  Node<R3>* node = fixtures::addNode(*mesh.nodes, R3{0.5, 0.5, 0.5}, 4);
  EXPECT_EQ(find(*hash, pointBox(R3{0.5, 0.5, 0.5}), kNodes), std::vector<DE*>{node});

  // Moved: found at its new place only; the old cell keeps the handle until
  // the element is dead.
  ASSERT_TRUE(node->moveTo(R3{6.5, 0.5, 0.5}, CheckVolumes::no, CheckMovable::no));
  EXPECT_EQ(find(*hash, pointBox(R3{0.5, 0.5, 0.5}), kNodes), std::vector<DE*>{});
  EXPECT_EQ(find(*hash, pointBox(R3{6.5, 0.5, 0.5}), kNodes), std::vector<DE*>{node});
  EXPECT_EQ(handlesAt(*hash, R3{0.5, 0.5, 0.5}), 1u);

  // Removal events change nothing; nor do ring and quad events.
  const std::uint64_t before = hash->handleCount();
  Node<R3>* other = fixtures::addNode(*mesh.nodes, R3{3, 3, 3}, 4);
  hash->onNotify(DEEvent{2, mesh.nodes, 2, other});
  hash->onNotify(DEEvent{3, other, 0, nullptr});
  hash->onNotify(DEEvent{4, other, 0, nullptr});
  EXPECT_EQ(hash->handleCount(), before + 1);

  // Deleted: the handles stay until a query over their cells erases them.
  delete node;
  EXPECT_EQ(hash->handleCount(), before + 1);
  EXPECT_EQ(find(*hash, rect<R3>(R3{0, 0, 0}, R3{7, 1, 1}), kNodes), std::vector<DE*>{});
  EXPECT_EQ(hash->handleCount(), 1u);

  // A notification sent to the mesh itself names the mesh, which the hash
  // does not take.
  EXPECT_NO_THROW(mesh.notify(DEEvent{1, nullptr, 0, nullptr}, 0));
  EXPECT_EQ(hash->handleCount(), 1u);
  EXPECT_TRUE(consistency::isConsistent(mesh));
}

TEST(SpatialHash, CellsAroundAMovedNodeAreFoundWhereTheyNowReach) {
  ForwardingOpen open;
  Mesh mesh;
  Hash* hash = recordedHash();
  mesh.grid = hash;
  // A small cell inside cell (1, 1, 1) of the grid, within one of its buckets.
  Node<R3>* n[4] = {fixtures::addNode(*mesh.nodes, R3{0.1, 0.1, 0.1}, 4), fixtures::addNode(*mesh.nodes, R3{0.4, 0.1, 0.1}, 4),
                    fixtures::addNode(*mesh.nodes, R3{0.1, 0.4, 0.1}, 4), fixtures::addNode(*mesh.nodes, R3{0.1, 0.1, 0.4}, 4)};
  Cell* cell = fixtures::addTet(mesh, n[0], n[1], n[2], n[3]);
  struct Step {
    const char* what;
    R3 to;     // where node 1 goes
    R3 probe;  // a point of the cell afterwards
  };
  const Step steps[] = {
      {"into the next bucket of its grid cell", {0.9, 0.1, 0.1}, {0.8, 0.12, 0.11}},
      {"into the next grid cell", {1.5, 0.1, 0.1}, {1.2, 0.11, 0.105}},
      {"back, onto a plane between buckets", {0.5, 0.1, 0.1}, {0.5, 0.1, 0.1}},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(n[1]->moveTo(s.to, CheckVolumes::yes, CheckMovable::no)) << s.what;
    EXPECT_EQ(find(*hash, pointBox(s.probe), kCells), std::vector<DE*>{cell}) << s.what;
    EXPECT_EQ(find(*hash, pointBox(s.to), kCellsAndNodes), (std::vector<DE*>{n[1], cell})) << s.what;
  }
  // Where the cell no longer reaches it is not answered, though filed there.
  EXPECT_EQ(find(*hash, pointBox(R3{1.2, 0.11, 0.105}), kCells), std::vector<DE*>{});

  // A free node moves and dies, and the node made in its slot moves before
  // any query: the cell around the new one is followed all the same.
  Node<R3>* lone = fixtures::addNode(*mesh.nodes, R3{5, 5, 5}, 4);
  ASSERT_TRUE(lone->moveTo(R3{5.5, 5, 5}, CheckVolumes::no, CheckMovable::no));
  delete lone;
  Node<R3>* reborn = fixtures::addNode(*mesh.nodes, R3{4.1, 4.1, 4.1}, 4);
  ASSERT_EQ(static_cast<void*>(reborn), static_cast<void*>(lone));  // the pool gave the slot again
  Node<R3>* m[3] = {fixtures::addNode(*mesh.nodes, R3{4.4, 4.1, 4.1}, 4), fixtures::addNode(*mesh.nodes, R3{4.1, 4.4, 4.1}, 4),
                    fixtures::addNode(*mesh.nodes, R3{4.1, 4.1, 4.4}, 4)};
  Cell* later = fixtures::addTet(mesh, reborn, m[0], m[1], m[2]);
  ASSERT_TRUE(reborn->moveTo(R3{3.6, 4.1, 4.1}, CheckVolumes::yes, CheckMovable::no));
  EXPECT_EQ(find(*hash, pointBox(R3{3.7, 4.12, 4.11}), kCells), std::vector<DE*>{later});
  EXPECT_TRUE(consistency::isConsistent(mesh));
}

TEST(SpatialHash, AnUndefinedQueryBoxFindsNothing) {
  std::unique_ptr<Hash> hash(recordedHash());
  Mesh mesh;
  // An undefined box still holds corners, at the origin.
  Node<R3>* node = fixtures::addNode(*mesh.nodes, R3{0, 0, 0}, 4);
  ASSERT_TRUE(hash->insertElement(node));
  ASSERT_EQ(find(*hash, pointBox(R3{0, 0, 0}), kNodes), std::vector<DE*>{node});
  EXPECT_EQ(find(*hash, rect<R3>(), kNodes), std::vector<DE*>{});
  rect<R3> open;
  open.flags = rect<R3>::KIND;
  EXPECT_EQ(find(*hash, open, kNodes), std::vector<DE*>{});
}

TEST(SpatialHash, InactiveCellsNeitherTakeNorAnswer) {
  Mesh mesh;
  std::unique_ptr<Hash> hash(recordedHash());
  // Cells with an odd x index are inside cells, the others cut by the surface.
  for (auto& record : hash->cellStore)
    record.classBits = Hash::unitCellIjk(record)[0] % 2 == 1
                           ? std::uint16_t(TOC_VOLUME_INTERSECTED | TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED)
                           : std::uint16_t(TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED);
  Node<R3>* inside = fixtures::addNode(*mesh.nodes, R3{0.5, 0.5, 0.5}, 4);  // cell 1
  Node<R3>* cut = fixtures::addNode(*mesh.nodes, R3{1.5, 0.5, 0.5}, 4);     // cell 2
  hash->insertTree(&mesh);
  hash->setCellFlags({TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED, true}, {OrtoCell_HashUnit::ACTIVE, false});
  const rect<R3> both(R3{0, 0, 0}, R3{2, 1, 1});
  EXPECT_EQ(find(*hash, both, kNodes), std::vector<DE*>{cut});
  Node<R3>* late = fixtures::addNode(*mesh.nodes, R3{0.6, 0.5, 0.5}, 4);
  EXPECT_TRUE(hash->insertElement(late));
  EXPECT_EQ(handlesAt(*hash, R3{0.6, 0.5, 0.5}), 1u);
  hash->setCellFlags({TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED, true}, {OrtoCell_HashUnit::ACTIVE, true});
  EXPECT_EQ(find(*hash, both, kNodes), (std::vector<DE*>{inside, cut}));
  // A selector without set matches the cells that share no bit with it.
  hash->setCellFlags({TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED, false}, {OrtoCell_HashUnit::ACTIVE, false});
  EXPECT_EQ(find(*hash, both, kNodes), std::vector<DE*>{inside});
  // Emptied cells keep their flags and classes.
  hash->clearCells();
  EXPECT_EQ(hash->handleCount(), 0u);
  EXPECT_EQ(hash->cellAtPoint(R3{1.5, 0.5, 0.5})->unit.flags, 0);
  EXPECT_EQ(hash->cellAtPoint(R3{0.5, 0.5, 0.5})->classBits, 6);
}

TEST(SpatialHash, AnElementAsLargeAsTheGridIsFoundFromEveryCell) {
  Mesh mesh;
  std::unique_ptr<Hash> hash(recordedHash());
  Node<R3>* n[4] = {fixtures::addNode(*mesh.nodes, R3{-3, -3, -3}, 4), fixtures::addNode(*mesh.nodes, R3{13, -3, -3}, 4),
                    fixtures::addNode(*mesh.nodes, R3{-3, 13, -3}, 4), fixtures::addNode(*mesh.nodes, R3{-3, -3, 13}, 4)};
  Cell* big = fixtures::addTet(mesh, n[0], n[1], n[2], n[3]);
  Cell* small = nullptr;
  {
    Node<R3>* m[4] = {fixtures::addNode(*mesh.nodes, R3{1, 1, 1}, 4), fixtures::addNode(*mesh.nodes, R3{2, 1, 1}, 4),
                      fixtures::addNode(*mesh.nodes, R3{1, 2, 1}, 4), fixtures::addNode(*mesh.nodes, R3{1, 1, 2}, 4)};
    small = fixtures::addTet(mesh, m[0], m[1], m[2], m[3]);
  }
  ASSERT_TRUE(hash->insertElement(big));
  ASSERT_TRUE(hash->insertElement(small));
  // One handle per cell for the big one; two buckets per axis for the small
  // one, whose high faces lie on planes between buckets inside cell 2.
  EXPECT_EQ(hash->handleCount(), std::uint64_t(hash->cellCount) + 2 * 2 * 2);
  for (const auto& record : hash->cellStore) {
    const R3 centre = Hash::unitCellCentre(record);
    const std::vector<DE*> found = find(*hash, pointBox(centre), kCells);
    const bool inSmall = centre.x >= 1 && centre.x <= 2 && centre.y >= 1 && centre.y <= 2 && centre.z >= 1 && centre.z <= 2;
    EXPECT_EQ(found, inSmall ? (std::vector<DE*>{big, small}) : std::vector<DE*>{big});
  }
  EXPECT_EQ(find(*hash, pointBox(R3{1.5, 1.5, 1.5}), kCells), (std::vector<DE*>{big, small}));
  // On the planes its high faces lie on, the small one is still found.
  EXPECT_EQ(find(*hash, pointBox(R3{2, 1.2, 2}), kCells), (std::vector<DE*>{big, small}));
  rect<R3> beyond(R3{2, 2, 2}, R3{2.4, 2.4, 2.4});
  EXPECT_EQ(find(*hash, beyond, kCells), (std::vector<DE*>{big, small}));
  beyond.lo = R3{2.1, 2, 2};
  EXPECT_EQ(find(*hash, beyond, kCells), std::vector<DE*>{big});
}

// A box wholly outside the grid [-3, 13): neither filed nor answered.
bool missesGrid(const rect<R3>& box) {
  for (const auto& [lo, hi] :
       {std::pair{box.lo.x, box.hi.x}, std::pair{box.lo.y, box.hi.y}, std::pair{box.lo.z, box.hi.z}})
    if (hi < -3.0 || lo >= 13.0) return true;
  return false;
}

// The reference: every element ever made that still lives, of the types,
// within the grid, whose current box overlaps the query, in id order.
std::vector<DE*> plainAnswer(const std::vector<DEHandle>& made, const rect<R3>& query, std::uint64_t types) {
  std::vector<DE*> result;
  const bool open = (query.flags & rect<R3>::KIND) != 0;
  if (missesGrid(query)) return result;
  for (const DEHandle& h : made) {
    if (!h.isValid(false) || (h.object->typeMask() & types) == 0) continue;
    const rect<R3> box = h.object->box3();
    bool overlap = box.isDefined() && !missesGrid(box);
    const double e[2][3] = {{box.lo.x, box.lo.y, box.lo.z}, {box.hi.x, box.hi.y, box.hi.z}};
    const double q[2][3] = {{query.lo.x, query.lo.y, query.lo.z}, {query.hi.x, query.hi.y, query.hi.z}};
    for (int d = 0; d < 3; ++d)
      if ((open ? e[0][d] >= q[1][d] : e[0][d] > q[1][d]) || q[0][d] > e[1][d]) overlap = false;
    if (overlap) result.push_back(h.object);
  }
  return result;
}

// Where the random life of a mesh happens: its points spread from lo to hi
// per axis, a third on planes every step; its cells from minSize to maxSize
// across; nodes moving a little by up to moveReach, box queries up to
// queryReach across.
struct Life {
  const char* name;
  double lo, hi, step, minSize, maxSize, moveReach, queryReach;
  bool packed;
};

void PrintTo(const Life& life, std::ostream* out) { *out << life.name; }

// Spread over the grid, every bucket holds a few elements; packed into one
// bucket half a unit wide, thousands: its list hands them down to halves,
// and those to theirs, and the planes every 1/128 are the planes between
// halves.
class SpatialHashLife : public testing::TestWithParam<Life> {};

TEST_P(SpatialHashLife, AnswersAsAPlainScan) {
  const Life& life = GetParam();
  ForwardingOpen open;
  Mesh mesh;
  Hash* hash = recordedHash();
  mesh.grid = hash;
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> coordinate(life.lo, life.hi);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto onPlane = [&](double v) { return std::round(v / life.step) * life.step; };
  const auto point = [&] {
    R3 p{coordinate(random), coordinate(random), coordinate(random)};
    if (unit(random) < 0.35) p = R3{onPlane(p.x), onPlane(p.y), onPlane(p.z)};
    return p;
  };
  std::vector<DEHandle> made;
  std::vector<Node<R3>*> nodes;
  std::vector<Cell*> cells;
  const auto live = [](DE* e) { return e->typeId() != IDT_NULL; };
  int queries = 0, mismatches = 0, nonEmpty = 0;
  for (int step = 0; step < 4000; ++step) {
    std::erase_if(nodes, [&](Node<R3>* n) { return !live(n); });
    std::erase_if(cells, [&](Cell* c) { return !live(c); });
    const double r = unit(random);
    if (r < 0.25 || nodes.size() < 8) {
      nodes.push_back(fixtures::addNode(*mesh.nodes, point(), 4));
      made.push_back(nodes.back()->handle());
    } else if (r < 0.45) {
      // Mostly small cells on new nodes near each other, some spanning the grid.
      Node<R3>* corner[4];
      if (unit(random) < 0.7) {
        const R3 at = point();
        const double size = life.minSize + (life.maxSize - life.minSize) * unit(random);
        for (Node<R3>*& c : corner) {
          c = fixtures::addNode(*mesh.nodes, R3{at.x + size * unit(random), at.y + size * unit(random), at.z + size * unit(random)}, 4);
          nodes.push_back(c);
          made.push_back(c->handle());
        }
      } else {
        for (Node<R3>*& c : corner) c = nodes[random() % nodes.size()];
      }
      if (Cell* cell = mesh.createCell(corner[0], corner[1], corner[2], corner[3], false)) {
        cells.push_back(cell);
        made.push_back(cell->handle());
      }
    } else if (r < 0.52 && !cells.empty()) {
      delete cells[random() % cells.size()];
    } else if (r < 0.6) {
      Node<R3>* n = nodes[random() % nodes.size()];
      if (n->hub.next == &n->hub) delete n;
    } else if (r < 0.72) {
      // Nodes move within the grid (one that leaves it is not filed anew),
      // mostly a little, else anywhere; the cells around them go along.
      Node<R3>* n = nodes[random() % nodes.size()];
      R3 to = point();
      if (unit(random) < 0.7) {
        const double reach = life.moveReach * unit(random);
        to = R3{n->point.x + reach * (unit(random) - 0.5), n->point.y + reach * (unit(random) - 0.5),
                n->point.z + reach * (unit(random) - 0.5)};
      }
      const auto inside = [](double v) { return std::clamp(v, -3.0, 12.5); };
      n->moveTo(R3{inside(to.x), inside(to.y), inside(to.z)}, CheckVolumes::no, CheckMovable::no);
    } else {
      rect<R3> query;
      const double kind = unit(random);
      if (kind < 0.4) {
        const R3 p = unit(random) < 0.5 ? nodes[random() % nodes.size()]->point : point();
        query = pointBox(p);
      } else {
        const R3 a = point();
        const double reach = kind < 0.8 ? life.queryReach : 9.0;
        query = rect<R3>(a, R3{a.x + reach * unit(random), a.y + reach * unit(random), a.z + reach * unit(random)});
      }
      if (unit(random) < 0.3) query.flags |= rect<R3>::KIND;
      const std::uint64_t types = std::array<std::uint64_t, 3>{kCells, kNodes, kCellsAndNodes}[random() % 3];
      const std::vector<DE*> expected = plainAnswer(made, query, types);
      const std::vector<DE*> found = find(*hash, query, types);
      ++queries;
      nonEmpty += expected.empty() ? 0 : 1;
      if (found != expected && ++mismatches == 1)
        ADD_FAILURE() << "step " << step << ": " << found.size() << " found, " << expected.size() << " expected";
    }
    if (step == 2000) {
      // The driver's refill between its stages.
      hash->clearCells();
      hash->insertTree(&mesh);
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << queries << " queries";
  EXPECT_GT(nonEmpty, queries / 3);
  EXPECT_TRUE(consistency::isConsistent(mesh));
  if (life.packed)
    EXPECT_GT(hash->cellAtPoint(R3{1.25, 1.25, 1.25})->unit.byteCount(), 64 * sizeof(HandleList))
        << "the bucket's list handed its elements down";
}

INSTANTIATE_TEST_SUITE_P(
    Lives, SpatialHashLife,
    testing::Values(Life{"SpreadOverTheGrid", -4.0, 14.0, 0.5, 0.2, 1.4, 0.6, 1.5, false},
                    Life{"PackedIntoOneBucket", 1.0, 1.5, 0.5 / 128, 0.002, 0.03, 0.02, 0.05, true}),
    [](const testing::TestParamInfo<Life>& info) { return std::string(info.param.name); });

}  // namespace

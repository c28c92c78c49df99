// The ortho grid: its build, index boxes, lookups and cell records.

#include "volume/grid/orto_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/scoped_log.h"

namespace {

// Answers true when any captured line contains the text anywhere in it, so a check for an error
// code matches whatever else the line carries; a log with no lines answers false.
bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

using Hash = HashOrtoMesh<R3>;
using Frames = TripoleOrtoMesh<R3>;

// Both values go into build, lookup and range cases below, where each must end in a refusal or,
// for an infinite coordinate under clamping, the first or last cell.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The box from the origin to hi, taken as given (NaN included).
rect<R3> withHigh(const R3& hi) {
  // The two-corner constructor only sees the origin; hi is assigned afterwards, so the box keeps
  // the flags of a defined point box while its high corner holds a NaN or infinite value.
  rect<R3> box(R3{0, 0, 0}, R3{0, 0, 0});
  box.hi = hi;
  return box;
}

// A refused build yields an empty pointer here, so a test that goes on to use the grid checks it
// with ASSERT_NE first.
std::unique_ptr<Hash> hashOver(const R3& lo, const R3& hi, double h) {
  return std::unique_ptr<Hash>(Hash::create(rect<R3>(lo, hi), h));
}

TEST(OrtoGridBuild, CellsPerAxisAndCornersFollowTheBox) {
  struct Case {
    R3 lo, hi;
    double h;
    Ijk cells;
    R3 gridLo, gridHi;
  };
  const Case cases[] = {
      // One point: four cells per axis, 1.5 cells below it and 2.5 above.
      {{1, 2, 3}, {1, 2, 3}, 0.5, {4, 4, 4}, {0.25, 1.25, 2.25}, {2.25, 3.25, 4.25}},
      // 10 long with h 3: trunc(3.33) + 4 = 7 cells, centre 5 - 9 = -4.
      {{0, 0, 0}, {10, 0, 3}, 3, {7, 4, 5}, {-4, -4.5, -4.5}, {17, 7.5, 10.5}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Hash> grid = hashOver(c.lo, c.hi, c.h);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->cells.hi, c.cells);
    EXPECT_EQ(grid->cells.lo, (Ijk{0, 0, 0}));
    // A fresh build leaves the index box defined and built and the world box defined.
    EXPECT_EQ(grid->cells.flags, irect::DEFINED | irect::BUILT);
    EXPECT_EQ(grid->cellCount, c.cells[0] * c.cells[1] * c.cells[2]);
    EXPECT_EQ(grid->nodeCount, (c.cells[0] + 1) * (c.cells[1] + 1) * (c.cells[2] + 1));
    EXPECT_EQ(grid->box.lo, c.gridLo);
    EXPECT_EQ(grid->box.hi, c.gridHi);
    EXPECT_EQ(grid->box.flags, rect<R3>::DEFINED | rect<R3>::KIND);
    EXPECT_EQ(grid->storedCellCount, 0);
    // One map entry per cell, all -1, meaning no cell has a record yet.
    EXPECT_EQ(grid->indexMap, std::vector<std::int32_t>(std::size_t(grid->cellCount), -1));
    EXPECT_EQ(grid->acceptedTypes, 0u);
  }
}

// Each refusal must leave an already built grid untouched: 125 is the 5 x 5 x 5 grid of a unit box
// with h 1, since trunc(1) + 4 = 5, and acceptedTypes keeps the 4 set before the failed build.
TEST(OrtoGridBuild, RefusesWhatNoGridCanHoldAndLeavesTheGridAsItWas) {
  struct Case {
    const char* what;
    rect<R3> box;
    double h;
  };
  const Case cases[] = {
      {"undefined box", rect<R3>{}, 1.0},
      {"zero h", rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.0},
      {"negative h", rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), -1.0},
      {"NaN h", rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), kNaN},
      {"infinite h", rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), kInf},
      {"NaN corner", withHigh(R3{kNaN, 1, 1}), 1.0},
      {"infinite extent", withHigh(R3{kInf, 1, 1}), 1.0},
      // More cells along one axis than an int holds.
      {"long axis", rect<R3>(R3{0, 0, 0}, R3{1e10, 0, 0}), 1.0},
      // Each axis fits, their product does not: 2004^3 cells.
      {"many cells", rect<R3>(R3{0, 0, 0}, R3{2000, 2000, 2000}), 1.0},
      // The cells fit in an int, the nodes do not: 1290^3 < 2^31 < 1291^3.
      {"many nodes", rect<R3>(R3{0, 0, 0}, R3{1286, 1286, 1286}), 1.0},
  };
  for (const Case& c : cases) {
    // Both grid kinds refuse the same inputs, and plannedCellCount answers -1 for each of them
    // instead of a count.
    EXPECT_EQ(Hash::create(c.box, c.h), nullptr) << c.what;
    EXPECT_EQ(Frames::create(c.box, c.h), nullptr) << c.what;
    EXPECT_EQ(Hash::plannedCellCount(c.box, c.h), -1) << c.what;
    std::unique_ptr<Hash> grid = hashOver(R3{0, 0, 0}, R3{1, 1, 1}, 1.0);
    grid->acceptedTypes = 4;
    EXPECT_FALSE(grid->build(c.box, c.h)) << c.what;
    EXPECT_EQ(grid->cellCount, 125) << c.what;
    EXPECT_EQ(grid->acceptedTypes, 4u) << c.what;
  }
  // The largest cube of cells that fits is taken: 1289^3 cells with 1290^3 nodes.
  EXPECT_EQ(Hash::plannedCellCount(rect<R3>(R3{0, 0, 0}, R3{1285, 1285, 1285}), 1.0), 1289LL * 1289 * 1289);
}

// After clear the grid is unbuilt: h is 0, the box keeps only its KIND flag, the index box keeps
// only BUILT, and every count, the map and the store are empty.
TEST(OrtoGridBuild, ClearAndRebuildStartOver) {
  std::unique_ptr<Hash> grid = hashOver(R3{0, 0, 0}, R3{1, 1, 1}, 1.0);
  fixtures::recordEveryCell(*grid, TOC_SURFACE_INTERSECTED);
  grid->acceptedTypes = 16512;
  grid->clear();
  EXPECT_EQ(grid->h, 0.0);
  EXPECT_FALSE(grid->box.isDefined());
  EXPECT_EQ(grid->box.flags, rect<R3>::KIND);
  EXPECT_EQ(grid->cells.flags, irect::BUILT);
  EXPECT_EQ(grid->cellCount + grid->nodeCount + grid->storedCellCount, 0);
  EXPECT_TRUE(grid->indexMap.empty());
  EXPECT_TRUE(grid->cellStore.empty());
  EXPECT_EQ(grid->acceptedTypes, 0u);
  fixtures::recordEveryCell(*grid, 0);  // nothing to record on an unbuilt grid
  grid->acceptedTypes = 16512;
  // With h 1, the 2 x 0 x 0 box gives trunc(2) + 4 = 6 cells along x and 4 along the others; the
  // build also drops the 16512 set on the line before back to 0.
  ASSERT_TRUE(grid->build(rect<R3>(R3{0, 0, 0}, R3{2, 0, 0}), 1.0));
  EXPECT_EQ(grid->cells.hi, (Ijk{6, 4, 4}));
  EXPECT_EQ(grid->acceptedTypes, 0u);
}

// With 6 x 5 x 4 cells, cellIndex is (i * 5 + j) * 4 + k, so (5, 4, 3) gives 29 * 4 + 3 = 119.
// With true an index outside the box answers -1; with false it throws and logs, and an undefined
// box always answers -1.
TEST(IndexBox, NumbersCellsWithTheThirdIndexFastest) {
  ScopedLog log;
  std::unique_ptr<Hash> grid = hashOver(R3{0, 0, 0}, R3{2, 1, 0}, 1.0);  // 6 x 5 x 4 cells
  const irect& r = grid->cells;
  EXPECT_EQ(r.cellIndex(Ijk{0, 0, 1}, false), 1);
  EXPECT_EQ(r.cellIndex(Ijk{0, 1, 0}, false), 4);
  EXPECT_EQ(r.cellIndex(Ijk{1, 0, 0}, false), 20);
  EXPECT_EQ(r.cellIndex(Ijk{5, 4, 3}, false), 119);
  EXPECT_EQ(r.cellIndex(Ijk{6, 0, 0}, true), -1);
  EXPECT_EQ(r.cellIndex(Ijk{0, -1, 0}, true), -1);
  EXPECT_THROW(r.cellIndex(Ijk{0, 0, 4}, false), int);
  EXPECT_TRUE(logged(log, "error irect.100336 code-blue"));
  EXPECT_EQ(irect{}.cellIndex(Ijk{0, 0, 0}, true), -1);

  // Mode 1 counts cells and mode 0 counts nodes, 7 x 6 x 5 here, so node 209 is (6, 5, 4). A
  // negative or past-the-end index, or mode 2, throws.
  EXPECT_EQ(r.ijkOfIndex(119, 1), (Ijk{5, 4, 3}));
  EXPECT_EQ(r.ijkOfIndex(r.count(0, 0) * r.count(1, 0) * r.count(2, 0) - 1, 0), (Ijk{6, 5, 4}));
  EXPECT_EQ(r.ijkOfIndex(5, 0), (Ijk{0, 1, 0}));  // five nodes along the last axis
  for (const auto& [index, mode] : {std::pair{120, 1}, std::pair{-1, 1}, std::pair{210, 0}, std::pair{0, 2}})
    EXPECT_THROW(r.ijkOfIndex(index, mode), int) << index << " " << mode;
  EXPECT_TRUE(logged(log, "error irect.100356 code-blue"));

  // Converts a number in which i runs fastest into the k-fastest numbering: 6 is one step in j
  // because x has 6 cells, and maps to 4; 30 = 6 * 5 is one step in k and maps to 1.
  EXPECT_EQ(r.cellIndexFromXFastest(0), 0);
  EXPECT_EQ(r.cellIndexFromXFastest(1), 5 * 4);                // (1, 0, 0)
  EXPECT_EQ(r.cellIndexFromXFastest(6), 4);                    // (0, 1, 0)
  EXPECT_EQ(r.cellIndexFromXFastest(30), 1);                   // (0, 0, 1)
  EXPECT_THROW(r.cellIndexFromXFastest(120), int);
  EXPECT_TRUE(logged(log, "error irect.159326 code-blue"));
}

// The range spans 2 x 1 x 2 cells, listed with k fastest, and 3 x 2 x 3 nodes when the second
// argument is 0; on an undefined range the cursor starts at its end.
TEST(IndexBox, CursorWalksARangeInLinearOrder) {
  irect range;
  range.lo = Ijk{2, 3, 4};
  range.hi = Ijk{4, 4, 6};
  range.flags = irect::DEFINED;
  std::vector<Ijk> cells;
  for (irect::cursor c{range, 1, 0}; !c.atEnd(); ++c.index) cells.push_back(c.ijk());
  EXPECT_EQ(cells, (std::vector<Ijk>{{2, 3, 4}, {2, 3, 5}, {3, 3, 4}, {3, 3, 5}}));
  int nodes = 0;
  for (irect::cursor c{range, 0, 0}; !c.atEnd(); ++c.index) ++nodes;
  EXPECT_EQ(nodes, 3 * 2 * 3);
  EXPECT_TRUE((irect::cursor{irect{}, 1, 0}.atEnd()));
}

// Four cells of 1 from -1.5 put planes at -0.5, 0.5 and 1.5. A point on a plane lands in the cell
// above, and the high face is outside unless clamped. Clamping pulls a far or infinite coordinate
// to the first or last cell, so (-7, 0, 9) gives (0, 1, 3), but a NaN coordinate is never found.
TEST(OrtoGridLookup, PointsOnTheHalfOpenBoxAndOutsideIt) {
  ScopedLog log;
  std::unique_ptr<Hash> grid = hashOver(R3{0, 0, 0}, R3{0, 0, 0}, 1.0);  // [-1.5, 2.5) per axis
  struct Case {
    R3 p;
    bool clamp;
    bool found;
    Ijk ijk;
  };
  const Case cases[] = {
      {{-1.5, -1.5, -1.5}, false, true, {0, 0, 0}},
      {{0.5, 0.49, -0.5}, false, true, {2, 1, 1}},  // on the plane: the cell above
      {{2.5, 0, 0}, false, false, {}},               // the high face is outside
      {{2.5, 0, 0}, true, true, {3, 1, 1}},
      {{-7, 0, 9}, true, true, {0, 1, 3}},
      {{-7, 0, 0}, false, false, {}},
      {{kNaN, 0, 0}, false, false, {}},
      {{0, kNaN, 0}, true, false, {}},
      {{kInf, -kInf, 0}, true, true, {3, 0, 1}},
      {{kInf, 0, 0}, false, false, {}},
      {{1e300, 0, 0}, true, true, {3, 1, 1}},
  };
  for (const Case& c : cases) {
    Ijk ijk{-9, -9, -9};
    EXPECT_EQ(grid->pointToIjk(c.p, c.clamp, ijk), c.found) << c.p.x << " " << c.p.y << " " << c.clamp;
    if (c.found) {
      EXPECT_EQ(ijk, c.ijk) << c.p.x << " " << c.p.y << " " << c.clamp;
    }
  }
  Ijk ijk;
  // A default-constructed grid answers false even with clamping, and none of these lookups logs an
  // error.
  EXPECT_FALSE(Hash().pointToIjk(R3{}, true, ijk));  // unbuilt
  EXPECT_FALSE(logged(log, "code-blue"));
}

// The range hi is one past the last cell. A box ending exactly on 0.5 reaches cell 2 by the
// half-open rule, so hi is 3, while 0.4 stops at 2. Without clamping, a corner outside fails the
// whole range; with clamping, a box wholly below the grid or starting on its high face holds no
// cell.
TEST(OrtoGridLookup, BoxRangesTakeTheCellBeyondAPlane) {
  std::unique_ptr<Hash> grid = hashOver(R3{0, 0, 0}, R3{0, 0, 0}, 1.0);  // planes at -0.5, 0.5, 1.5
  struct Case {
    rect<R3> box;
    bool clamp;
    bool found;
    Ijk lo, hi;
  };
  const Case cases[] = {
      // Ending on the plane between cells 1 and 2: cell 2 is taken too.
      {rect<R3>(R3{-0.2, -0.2, -0.2}, R3{0.5, 0, 0}), false, true, {1, 1, 1}, {3, 2, 2}},
      {rect<R3>(R3{-0.2, -0.2, -0.2}, R3{0.4, 0, 0}), false, true, {1, 1, 1}, {2, 2, 2}},
      {rect<R3>(R3{-9, -9, 0}, R3{9, 0, 0}), true, true, {0, 0, 1}, {4, 2, 2}},
      {rect<R3>(R3{-9, -9, 0}, R3{9, 0, 0}), false, false, {}, {}},
      {rect<R3>(R3{-9, 0, 0}, R3{-8, 0, 0}), true, false, {}, {}},    // wholly below
      {rect<R3>(R3{2.5, 0, 0}, R3{8, 0, 0}), true, false, {}, {}},    // from the high face up
      {rect<R3>(R3{2.4, 0, 0}, R3{8, 0, 0}), true, true, {3, 1, 1}, {4, 2, 2}},
      {rect<R3>(R3{0, kNaN, 0}, R3{0, 0, 0}), true, false, {}, {}},
  };
  for (const Case& c : cases) {
    irect range;
    EXPECT_EQ(grid->boxToCellRange(c.box, c.clamp, range), c.found) << c.box.lo.x << " " << c.box.hi.x;
    if (!c.found) continue;
    EXPECT_EQ(range.lo, c.lo) << c.box.lo.x << " " << c.box.hi.x;
    EXPECT_EQ(range.hi, c.hi) << c.box.lo.x << " " << c.box.hi.x;
    EXPECT_TRUE(range.isDefined());
  }
}

// The last node answers box.hi bit for bit and node 0 answers box.lo, while an interior node is lo
// + i h per axis. Nodes run up to cells.hi inclusive, cells stop one short, so the last ijk has a
// point but no cell box.
TEST(OrtoGridLookup, NodesAndCellBoxes) {
  ScopedLog log;
  // A box whose corners lo + n h does not reproduce exactly.
  std::unique_ptr<Hash> grid = hashOver(R3{0.1, 0.2, 0.3}, R3{0.7, 0.9, 1.1}, 0.1);
  const Ijk last = grid->cells.hi;
  R3 p;
  ASSERT_TRUE(grid->tryGridPoint(last, p));
  EXPECT_EQ(p, grid->box.hi);
  ASSERT_TRUE(grid->tryGridPoint(Ijk{0, 0, 0}, p));
  EXPECT_EQ(p, grid->box.lo);
  ASSERT_TRUE(grid->tryGridPoint(Ijk{1, 2, 3}, p));
  EXPECT_EQ(p, (R3{grid->box.lo.x + 0.1, grid->box.lo.y + 2 * 0.1, grid->box.lo.z + 3 * 0.1}));
  EXPECT_FALSE(grid->tryGridPoint(Ijk{last[0] + 1, 0, 0}, p));
  EXPECT_FALSE(grid->tryGridPoint(Ijk{0, -1, 0}, p));
  EXPECT_THROW(grid->gridPoint(Ijk{-1, 0, 0}), int);
  EXPECT_TRUE(logged(log, "error ortomesh.38122310 code-blue"));

  const rect<R3> cell = grid->cellBox(Ijk{1, 2, 3});
  EXPECT_EQ(cell.flags, rect<R3>::DEFINED | rect<R3>::KIND);
  EXPECT_EQ(cell.lo, grid->gridPoint(Ijk{1, 2, 3}));
  EXPECT_EQ(cell.hi, grid->gridPoint(Ijk{2, 3, 4}));
  // The last cell's high corner is exactly box.hi, the same value the last node gives.
  EXPECT_EQ(grid->cellBox(Ijk{last[0] - 1, last[1] - 1, last[2] - 1}).hi, grid->box.hi);
  EXPECT_EQ(grid->cellCentre(Ijk{1, 2, 3}), cell.centre());
  rect<R3> none;
  EXPECT_FALSE(grid->tryCellBox(last, none));
  EXPECT_THROW(grid->cellBox(last), int);
  EXPECT_TRUE(logged(log, "error ortomesh.3902310 code-blue"));
  EXPECT_THROW(grid->cellCentre(Ijk{0, 0, -1}), int);
  EXPECT_TRUE(logged(log, "error ortomesh.3098110 code-blue"));

  EXPECT_TRUE(grid->containsCell(Ijk{0, 0, 0}));
  EXPECT_FALSE(grid->containsCell(last));
  // cellIjk and nodeIjk invert the cell and node numbering at the last entry of each.
  EXPECT_EQ(grid->cellIjk(grid->cellCount - 1), (Ijk{last[0] - 1, last[1] - 1, last[2] - 1}));
  EXPECT_EQ(grid->nodeIjk(grid->nodeCount - 1), last);
}

// A record is found only through its map entry: allocateRecords makes the slot, and placeRecord
// sets the entry, the owner and the position. (-0.5, 0.5, 1.5) sits on the low planes of cell (1,
// 2, 3), so it belongs there, while z 1.4 falls in the unrecorded cell below.
TEST(OrtoGridLookup, RecordsAreFoundOnlyWhereTheyWerePlaced) {
  std::unique_ptr<Hash> grid = hashOver(R3{0, 0, 0}, R3{0, 0, 0}, 1.0);
  // No records: every lookup answers null.
  for (std::int32_t index = 0; index < grid->cellCount; ++index) EXPECT_EQ(grid->cellAt(index), nullptr);
  EXPECT_EQ(grid->cellAtIjk(Ijk{1, 1, 1}), nullptr);
  EXPECT_EQ(grid->cellAtPoint(R3{0, 0, 0}), nullptr);

  const std::int32_t index = grid->cells.cellIndex(Ijk{1, 2, 3}, false);
  grid->allocateRecords(1);
  grid->placeRecord(0, index, TOC_SURFACE_INTERSECTED);
  auto* record = grid->cellAtPoint(R3{-0.5, 0.5, 1.5});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, &grid->cellStore[0]);
  EXPECT_EQ(grid->cellAtIjk(Ijk{1, 2, 3}), record);
  EXPECT_EQ(grid->cellAt(index), record);
  EXPECT_EQ(record->owner, grid.get());
  EXPECT_EQ(record->position, 0);
  EXPECT_EQ(grid->cellAtPoint(R3{-0.5, 0.5, 1.4}), nullptr);
  EXPECT_EQ(grid->cellAtPoint(R3{-0.5, 0.5, 2.5}), nullptr);  // outside, not clamped
  EXPECT_EQ(grid->cellAt(-1), nullptr);
  EXPECT_EQ(grid->cellAt(grid->cellCount), nullptr);
  EXPECT_EQ(grid->cellAtIjk(Ijk{4, 0, 0}), nullptr);
  EXPECT_EQ(Hash::unitCellIjk(*record), (Ijk{1, 2, 3}));
  EXPECT_EQ(Hash::unitCellBox(*record), grid->cellBox(Ijk{1, 2, 3}));
  // The centre is lo + (ijk + 0.5) h per axis: -1.5 + 1.5 = 0, -1.5 + 2.5 = 1 and -1.5 + 3.5 = 2.
  EXPECT_EQ(Hash::unitCellCentre(*record), (R3{0, 1, 2}));
}

// A default record is unplaced, with every index -1 and a volume frame of size -1. A copy of an
// unplaced record stays unplaced and has no atoms, while copying a record placed in a grid's store
// throws.
TEST(OrtoCellRecord, CopiesAreUnplacedAndAPlacedRecordIsNotCopied) {
  std::unique_ptr<Frames> grid(Frames::create(rect<R3>(R3{0, 0, 0}, R3{0, 0, 0}), 1.0));
  fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
  tripoleocell<R3> fresh;
  EXPECT_EQ(fresh.cellIndex, -1);
  EXPECT_EQ(fresh.position, -1);
  EXPECT_EQ(fresh.distanceToSurface, -1);
  EXPECT_EQ(fresh.classBits, 0);
  EXPECT_EQ(fresh.unit.frame.type, TRIPOLE_VOLUME);
  EXPECT_EQ(fresh.unit.frame.size, -1.0f);
  EXPECT_EQ(fresh.unit.frame.flags, 0);
  tripoleocell<R3> copy(fresh);
  EXPECT_EQ(copy.cellIndex, -1);
  EXPECT_TRUE(copy.unit.atoms.empty());
  EXPECT_THROW(tripoleocell<R3>{grid->cellStore[3]}, int);

  OrtoCell<R3, OrtoCell_HashUnit> hashRecord;
  EXPECT_EQ(hashRecord.unit.flags, OrtoCell_HashUnit::ACTIVE);
}

// Atoms made through the fixture join the cell's list in creation order. Adding or removing on a
// cell the atom does not name throws, and so does removing an atom that names the cell but is not
// on its list.
TEST(OrtoCellRecord, ATripoleCellOwnsItsAtoms) {
  ScopedLog log;
  std::unique_ptr<Frames> grid(Frames::create(rect<R3>(R3{0, 0, 0}, R3{0, 0, 0}), 1.0));
  fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
  tripoleocell<R3>& cell = grid->cellStore[5];
  tripoleocell<R3>& other = grid->cellStore[6];
  cell.unit.frame.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  cell.unit.frame.size = 2.0f;
  cell.unit.frame.weight = 3.0;
  atom<R3>* first = fixtures::volumeAtom(cell, R3{0, 0, 0});
  atom<R3>* second = fixtures::volumeAtom(cell, R3{0, 0, 0.1});
  atom<R3>* third = fixtures::volumeAtom(cell, R3{0, 0, 0.2});
  EXPECT_EQ(cell.unit.atoms, (std::vector<atom<R3>*>{first, second, third}));

  // The list refuses atoms that name another cell, both ways.
  EXPECT_THROW(other.addAtom(first), int);
  EXPECT_TRUE(logged(log, "error tripoleocell.125032 code-blue"));
  EXPECT_THROW(other.removeAtom(first), int);
  EXPECT_TRUE(logged(log, "error tripoleocell.117132 code-blue"));
  atom<R3> stray;
  stray.position.ownerKind = OWNER_GRID_CELL;
  stray.position.owner = &cell;
  EXPECT_THROW(cell.removeAtom(&stray), int);  // names the cell, not on its list
  // The stray no longer names the cell when it is destroyed at the end of the test, unlike the
  // deleted atom below, which leaves its cell's list.
  stray.position.ownerKind = OWNER_NONE;

  // Deleting and detaching an atom take it off the list, in order.
  delete second;
  EXPECT_EQ(cell.unit.atoms, (std::vector<atom<R3>*>{first, third}));
  first->detachFromOwner();
  EXPECT_EQ(cell.unit.atoms, (std::vector<atom<R3>*>{third}));
  EXPECT_EQ(first->position.owner, nullptr);
  delete first;

  // markAtoms sets or clears ATOM_LOCAL1 on each atom of the grid.
  grid->markAtoms(true);
  EXPECT_EQ(third->flags, ATOM_LOCAL1);
  grid->markAtoms(false);
  EXPECT_EQ(third->flags, 0);

  // A reset deletes the atoms (leak-checked) and leaves a fresh volume frame.
  fixtures::volumeAtom(cell, R3{0.1, 0, 0});
  // Besides deleting the atoms, reset unplaces the record and returns its frame to a fresh volume
  // frame.
  cell.reset();
  EXPECT_TRUE(cell.unit.atoms.empty());
  EXPECT_EQ(cell.unit.frame.type, TRIPOLE_VOLUME);
  EXPECT_EQ(cell.unit.frame.size, -1.0f);
  EXPECT_EQ(cell.unit.frame.weight, 0.0);
  EXPECT_EQ(cell.unit.frame.flags, 0);
  EXPECT_EQ(cell.cellIndex, -1);
  EXPECT_EQ(cell.classBits, 0);

  // Clearing or destroying the grid deletes the atoms of every cell.
  fixtures::volumeAtom(other, R3{0, 0, 0});
  fixtures::volumeAtom(grid->cellStore[7], R3{0, 0, 0});
  grid.reset();
}

// With no frame given, the atom copies the cell's frame and gets six free slots; with a surface
// frame it gets one. Either way it joins the cell's list.
TEST(VolumeAtom, TakesItsFrameAndSlotsFromTheCellOrTheFrameGiven) {
  ScopedLog log;
  std::unique_ptr<Frames> grid(Frames::create(rect<R3>(R3{0, 0, 0}, R3{0, 0, 0}), 1.0));
  fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
  tripoleocell<R3>& cell = grid->cellStore[9];
  cell.unit.frame.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  cell.unit.frame.size = 0.5f;

  atom<R3>* fromCell = atom<R3>::createInVolume(fixtures::inCell(cell, R3{0.1, 0.2, 0.3}), nullptr);
  EXPECT_EQ(fromCell->frame.size, 0.5f);
  EXPECT_EQ(fromCell->frame.axes[2], cell.unit.frame.axes[2]);
  EXPECT_EQ(fromCell->slotCount, 6);  // the six signed axes of a full volume frame
  EXPECT_EQ(fromCell->freeCount, 6);
  EXPECT_EQ(fromCell->position.point, (R3{0.1, 0.2, 0.3}));
  EXPECT_EQ(atom<R3>::kindCode(fromCell->position), 8);

  tripole<R3> surfaceFrame(TRIPOLE_SURFACE);
  surfaceFrame.setFrame(R3{1, 0, 0}, R3{0, 1, 0});
  atom<R3>* given = atom<R3>::createInVolume(fixtures::inCell(cell, R3{}), &surfaceFrame);
  EXPECT_EQ(given->frame.type, TRIPOLE_SURFACE);
  EXPECT_EQ(given->slotCount, 1);  // a surface frame's one volume direction, inward
  EXPECT_EQ(cell.unit.atoms, (std::vector<atom<R3>*>{fromCell, given}));

  // Not a volume position: refused, nothing appended.
  fixtures::SurfaceMesh square = fixtures::openSquare();
  meshposition onFace;
  onFace.setOnFace(R3{0.5, 0.2, 0}, square.faces[0], LOCATION_IN_FACE, 0);
  // A position on a face, or one with no owning cell, throws, and the cell's list keeps its two
  // atoms.
  EXPECT_THROW(atom<R3>::createInVolume(onFace, nullptr), int);
  EXPECT_TRUE(logged(log, "error atom.1172220 code-blue"));
  meshposition unowned = fixtures::inCell(cell, R3{});
  unowned.owner = nullptr;
  EXPECT_THROW(atom<R3>::createInVolume(unowned, nullptr), int);
  EXPECT_EQ(cell.unit.atoms.size(), 2u);

  // Linked atoms of two cells go with their cells, each side let go first.
  atom<R3>* other = fixtures::volumeAtom(grid->cellStore[10], R3{0.4, 0, 0}, &cell.unit.frame);
  ASSERT_TRUE(atom<R3>::linkAtoms(fromCell, 2, other, 3));
  // Resetting the cell deletes fromCell, which empties the linked slot of the other atom and
  // restores its free count to 6.
  cell.reset();
  EXPECT_EQ(other->slots[3].atom, nullptr);
  EXPECT_EQ(other->freeCount, 6);
}

// Answers the same pointer for a tripole grid, and null for a hash grid or for null.
TEST(OrtoGrid, ATripoleGridIsRecognisedAsSuch) {
  std::unique_ptr<Frames> frames(Frames::create(rect<R3>(R3{0, 0, 0}, R3{0, 0, 0}), 1.0));
  std::unique_ptr<Hash> hash = hashOver(R3{0, 0, 0}, R3{0, 0, 0}, 1.0);
  EXPECT_EQ(Hash::toTripoleOrtoMesh(frames.get()), frames.get());
  EXPECT_EQ(Hash::toTripoleOrtoMesh(hash.get()), nullptr);
  EXPECT_EQ(Hash::toTripoleOrtoMesh(nullptr), nullptr);
}

}  // namespace

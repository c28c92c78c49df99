// Trace dumps of the volume mesher's grids and of the tripole grid's atoms.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/grid_fixtures.h"

namespace {

namespace mf = fc_io_de::mesh_fc;

using Frames = TripoleOrtoMesh<R3>;

// Every dump in these tests begins with these three lines; the tests compare whole files against
// this text followed by a single DATASET line.
const char* const kHeader = "# vtk DataFile Version 3.0\nvtk output\nASCII\n";

// A grid of 2 x 3 x 4 cells of edge 1 from the origin, without records.
template <class Grid> std::unique_ptr<Grid> smallGrid() {
  // The fields are set by hand instead of building the grid. That gives 2 x 3 x 4 = 24 cells and
  // (2+1)(3+1)(4+1) = 60 nodes, which the dump reports as DIMENSIONS 3 4 5. Every cell's indexMap
  // entry starts at -1, and records are added later through record().
  auto grid = std::make_unique<Grid>();
  grid->h = 1.0;
  grid->box = rect<R3>(R3{0, 0, 0}, R3{2, 3, 4});
  grid->box.flags |= rect<R3>::KIND;
  grid->cells.hi = Ijk{2, 3, 4};
  grid->cells.flags = irect::DEFINED | irect::BUILT;
  grid->cellCount = 24;
  grid->nodeCount = 60;
  grid->indexMap.assign(24, -1);
  return grid;
}

// Records at the cells, in that order.
template <class Grid> void record(Grid& grid, const std::vector<Ijk>& cells, std::uint16_t classBits) {
  // Record k is placed at the k-th listed cell, so the tests can address cells[k]'s record as
  // cellStore[k].
  grid.allocateRecords(std::int32_t(cells.size()));
  for (std::size_t k = 0; k < cells.size(); ++k)
    grid.placeRecord(std::int32_t(k), grid.cells.cellIndex(cells[k], false), classBits);
}

// The values of a scalar block: the lines after "SCALARS <name> ..." and its lookup table.
std::vector<std::string> block(const std::vector<std::string>& lines, const std::string& name, std::size_t count) {
  // rfind at position 0 acts as a prefix test. The blank after the name stops a name from matching
  // a longer name that starts with it.
  const auto at = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.rfind("SCALARS " + name + " ", 0) == 0; });
  // Returns an empty list when the block is missing, or when the file is too short to hold the
  // SCALARS line, the LOOKUP_TABLE line and count values. This lets callers compare the result
  // without reading past the end.
  if (at == lines.end() || lines.end() - at < std::ptrdiff_t(count + 2)) return {};
  EXPECT_EQ(*(at + 1), "LOOKUP_TABLE default");
  // Values start two entries after the SCALARS line. count may be smaller than the block, as in 4
  // of 24, to check only the first cells.
  return std::vector<std::string>(at + 2, at + 2 + std::ptrdiff_t(count));
}

std::vector<std::string> fileLines(const std::string& path) { return iotest::lines(iotest::readAll(path)); }

// Matches text anywhere in any captured log line. This is needed for error lines, which the
// warnings helper doesn't collect.
bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(GridDumps, AGridIsWrittenNodeCountsFirstAndCellsXFastest) {
  ScopedLog log;
  auto grid = smallGrid<Frames>();
  // Records 0, 1 and 2 go to cells (1,0,0), (0,1,0) and (0,0,0). With x fastest the cell index is
  // i + 2j + 6k, so these cells have indices 1, 2 and 0.
  record(*grid, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED);
  grid->cellStore[0].distanceToSurface = 7;
  grid->cellStore[1].distanceToSurface = 8;
  grid->cellStore[2].distanceToSurface = 0;
  // Record 2, at cell index 0, gets different class bits from the two other records. So the first
  // value differs from the next two in each flag block.
  grid->cellStore[2].classBits = TOC_VOLUME_INTERSECTED | TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED;
  const std::string path = log.folder() + "/grid.vtk";
  ASSERT_TRUE(mf::dumpTripoleOrtoMesh(0, grid.get(), path));
  const std::vector<std::string> lines = fileLines(path);
  const std::vector<std::string> head = {"# vtk DataFile Version 3.0", "vtk output", "ASCII", "DATASET RECTILINEAR_GRID",
                                         "DIMENSIONS 3 4 5", "X_COORDINATES 3 double"};
  ASSERT_GE(lines.size(), head.size());
  // Entries 0 to 5 are the fixed header. Then come the 3 X values 0, 1, 2 at entries 6 to 8,
  // Y_COORDINATES with 4 values, Z_COORDINATES with 5 values, and CELL_DATA at entry 20.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), head);
  // Coordinates follow the helper's layout: a leading blank for non-negative values, padded to 19
  // characters.
  EXPECT_EQ(lines[6], iotest::dbl("0.0"));
  EXPECT_EQ(lines[8], iotest::dbl("2.0"));
  EXPECT_EQ(lines[9], "Y_COORDINATES 4 double");
  EXPECT_EQ(lines[14], "Z_COORDINATES 5 double");
  EXPECT_EQ(lines[20], "CELL_DATA 24");
  EXPECT_EQ(lines[21], "SCALARS real_cells int");
  // The first values belong to cells (0,0,0), (1,0,0), (0,1,0).
  EXPECT_EQ(block(lines, "real_cells", 4), (std::vector<std::string>{"1", "1", "1", "0"}));
  // Cells 1 and 2 carry the surface-intersected bit from their records. Cell 0's record had its
  // bits replaced, and cell 3 has no record.
  EXPECT_EQ(block(lines, "TOC_SURFACE_INTERSECTED", 4), (std::vector<std::string>{"0", "1", "1", "0"}));
  EXPECT_EQ(block(lines, "TOC_VOLUME_INTERSECTED", 4), (std::vector<std::string>{"1", "1", "1", "0"}));
  EXPECT_EQ(block(lines, "TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED", 4), (std::vector<std::string>{"1", "0", "0", "0"}));
  // Cells without a record read -10. Record 2 shows 0 at cell 0, so 0 is a real distance and not
  // the fallback. Records 0 and 1 show 7 and 8 at cells 1 and 2.
  EXPECT_EQ(block(lines, "distance_to_surface", 4), (std::vector<std::string>{"0", "7", "8", "-10"}));
  // Cell (0, 0, 1) comes after the twelve cells of the first layer.
  EXPECT_EQ(block(lines, "real_cells", 13)[12], "0");
  // A tripole grid writes no active_hashunit_cells block, unlike the hash grid in the next test.
  EXPECT_TRUE(block(lines, "active_hashunit_cells", 1).empty());
  // The file has 21 entries up to and including CELL_DATA 24. Then come five blocks, each with a
  // SCALARS line, a LOOKUP_TABLE line and 24 values: 21 + 5 * 26 = 151 entries in all.
  EXPECT_EQ(lines.size(), 21 + 5 * (2 + 24));
  // With flags 0 no "_t" companion is written beside grid.vtk.
  EXPECT_FALSE(std::filesystem::exists(log.folder() + "/grid_t.vtk"));
}

TEST(GridDumps, TheHashAddsItsActiveCellsAndNoCompanions) {
  ScopedLog log;
  auto grid = smallGrid<HashOrtoMesh<R3>>();
  record(*grid, {{0, 0, 0}, {1, 0, 0}}, TOC_SURFACE_INTERSECTED);
  // Clearing record 1's unit flags makes cell 1 read 0 in active_hashunit_cells. Cell 0 reads 1,
  // and cell 2, which has no record, reads 0.
  grid->cellStore[1].unit.flags = 0;
  const std::string path = log.folder() + "/hash.vtk";
  ASSERT_TRUE(mf::dumpHashOrtoMesh(grid.get(), path));
  const std::vector<std::string> lines = fileLines(path);
  EXPECT_EQ(lines[21], "SCALARS real_cells int");
  // The hash's extra block comes right after the real_cells block: 21 + (2 + 24) = 47.
  EXPECT_EQ(lines[21 + 26], "SCALARS active_hashunit_cells int");
  EXPECT_EQ(block(lines, "active_hashunit_cells", 3), (std::vector<std::string>{"1", "0", "0"}));
  // Only the dump and the log's own file may be in the folder, so the hash dump writes no
  // companion.
  for (const auto& entry : std::filesystem::directory_iterator(log.folder()))
    EXPECT_TRUE(entry.path().filename() == "hash.vtk" || entry.path().filename() == "log.txt") << entry.path();
  // A null grid is refused with false.
  EXPECT_FALSE(mf::dumpHashOrtoMesh(nullptr, path));
}

TEST(GridDumps, AGridWithoutRecordsIsStillWhole) {
  ScopedLog log;
  // A box of zero extent at the origin with step 1 still produces DIMENSIONS 5 5 5. That means 4
  // cells per axis, 64 cells in all, none of them with a record.
  std::unique_ptr<Frames> built(Frames::create(rect<R3>(R3{0, 0, 0}, R3{0, 0, 0}), 1.0));
  const std::string path = log.folder() + "/empty.vtk";
  // SAVE_TRIPOLES also asks for the "_t" companion, checked below.
  ASSERT_TRUE(mf::dumpTripoleOrtoMesh(fc_io_de::SAVE_TRIPOLES, built.get(), path));
  const std::vector<std::string> lines = fileLines(path);
  EXPECT_EQ(lines[4], "DIMENSIONS 5 5 5");
  // Each flag block is all zeros and each distance is -10, the value written for cells without a
  // record.
  for (const char* name : {"real_cells", "TOC_SURFACE_INTERSECTED", "TOC_VOLUME_INTERSECTED",
                           "TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED"})
    EXPECT_EQ(block(lines, name, 64), std::vector<std::string>(64, "0")) << name;
  EXPECT_EQ(block(lines, "distance_to_surface", 64), std::vector<std::string>(64, "-10"));
  // The companion's name inserts "_t" before the extension. With no frames it holds only the
  // header and the DATASET line.
  EXPECT_EQ(iotest::readAll(log.folder() + "/empty_t.vtk"), std::string(kHeader) + "DATASET UNSTRUCTURED_GRID\n");

  // This grid was never built. The dump still succeeds and writes every section header with zero
  // counts and no values.
  Frames unbuilt;
  ASSERT_TRUE(mf::dumpTripoleOrtoMesh(0, &unbuilt, path));
  EXPECT_EQ(iotest::readAll(path), std::string(kHeader) +
                                       "DATASET RECTILINEAR_GRID\nDIMENSIONS 0 0 0\nX_COORDINATES 0 double\n"
                                       "Y_COORDINATES 0 double\nZ_COORDINATES 0 double\nCELL_DATA 0\n"
                                       "SCALARS real_cells int\nLOOKUP_TABLE default\n"
                                       "SCALARS TOC_SURFACE_INTERSECTED int\nLOOKUP_TABLE default\n"
                                       "SCALARS TOC_VOLUME_INTERSECTED int\nLOOKUP_TABLE default\n"
                                       "SCALARS TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED int\nLOOKUP_TABLE default\n"
                                       "SCALARS distance_to_surface int\nLOOKUP_TABLE default\n");
}

// Each case's expected file list shows which companions its flag value produces. The flag values
// themselves are used as given.
TEST(GridDumps, CompanionsFollowTheFlagsAndTheGridFile) {
  ScopedLog log;
  auto grid = smallGrid<Frames>();
  struct Case {
    const char* name;
    fc_io_de::SaveFlags flags;
    std::vector<std::string> files;
  };
  // 0x38 gives "_t" and the three atom files. 0x18 gives only the atom files. 0x28 gives "_t" with
  // scalars and vectors but no links.
  const Case cases[] = {
      {"all.vtk", 0x38, {"all.vtk", "all_t.vtk", "all_a_scalars.vtk", "all_a_vectors.vtk", "all_a_links.vtk"}},
      {"after.vtk", 0x18, {"after.vtk", "after_a_scalars.vtk", "after_a_vectors.vtk", "after_a_links.vtk"}},
      // Without an extension the names end in the bare suffix.
      {"bare", 0x28, {"bare", "bare_t.", "bare_a_scalars.", "bare_a_vectors."}},
  };
  for (const Case& c : cases) {
    // The test never creates these folders, so a successful dump also shows that missing folders
    // are made. Separate folders keep one case's files out of another case's listing.
    const std::string folder = log.folder() + "/" + c.name + "_dir";
    ASSERT_TRUE(mf::dumpTripoleOrtoMesh(c.flags, grid.get(), folder + "/" + c.name)) << c.name;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
    // Directory order is unspecified, so both lists are sorted before comparing.
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected) << c.name;
  }
  // A grid file that can't be written: false, a warning, and no companion.
  const std::string blocked = log.folder() + "/all.vtk_dir/all.vtk/grid.vtk";
  EXPECT_FALSE(mf::dumpTripoleOrtoMesh(0x38, grid.get(), blocked));
  EXPECT_EQ(iotest::warnings(log).back(), "can't open \"" + blocked + "\" file for writing");
  // The grid file failed, so no companion is attempted.
  EXPECT_FALSE(std::filesystem::exists(log.folder() + "/all.vtk_dir/all.vtk/grid_t.vtk"));
  // Opening /dev/full succeeds but writes run out of space. The checks run only where the device
  // exists, and they require the dump to notice a short write after a successful open.
  if (std::ofstream("/dev/full").good()) {
    EXPECT_FALSE(mf::dumpTripoleOrtoMesh(0, grid.get(), "/dev/full"));
    EXPECT_EQ(iotest::warnings(log).back(), "file /dev/full could not be written completely");
    // The atom scalars writer reports the same failed write with false.
    EXPECT_FALSE(mf::dumpAtomScalars(grid.get(), "/dev/full"));
  }
  // A null grid gives false even when companions are requested.
  EXPECT_FALSE(mf::dumpTripoleOrtoMesh(0x38, nullptr, log.folder() + "/null.vtk"));
}

TEST(GridDumps, CellFramesAreDirectionsAtTheCellCentres) {
  ScopedLog log;
  auto grid = smallGrid<Frames>();
  record(*grid, {{1, 2, 3}, {0, 0, 0}}, TOC_VOLUME_INTERSECTED);
  // Only record 0, at cell (1,2,3), gets a frame. Record 1 keeps its default one.
  tripole<R3>& frame = grid->cellStore[0].unit.frame;
  frame.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  frame.weight = 0.5;
  const std::string path = log.folder() + "/cells_t.vtk";
  ASSERT_TRUE(mf::dumpOrtoCellTripoles(grid.get(), path));
  const std::vector<std::string> lines = fileLines(path);
  // The expected count is 4 header entries, the POINTS line and 6 points, then POINT_DATA with the
  // VECTORS line and 6 vectors, then the equal and personal_power blocks of 2 + 6 each: 35
  // entries.
  ASSERT_EQ(lines.size(), 4 + 1 + 6 + 2 + 6 + 2 + 6 + 2 + 6);
  EXPECT_EQ(lines[4], "POINTS 6 double");
  // Cell (1,2,3) with step 1 has its centre at (1.5, 2.5, 3.5). All six directions start there, as
  // entry 10 repeats. Only six points are written, so record 1's cell adds none.
  EXPECT_EQ(lines[5], iotest::point("1.5", "2.5", "3.5"));
  EXPECT_EQ(lines[10], lines[5]);
  EXPECT_EQ(lines[11], "POINT_DATA 6");
  EXPECT_EQ(lines[12], "VECTORS orto_cells_tripoles_Directions float");
  // Directions come in signed pairs: setFrame's first vector +z, then its opposite -z. They are
  // written as floats in 12-character fields.
  EXPECT_EQ(lines[13], " 0.0          0.0          1.0        ");
  EXPECT_EQ(lines[14], "-0.0         -0.0         -1.0        ");
  // Every direction gets 0.001 in equal and the frame weight 0.5 in personal_power.
  EXPECT_EQ(block(lines, "equal", 6), std::vector<std::string>(6, "0.001"));
  EXPECT_EQ(block(lines, "personal_power", 6), std::vector<std::string>(6, " 0.5        "));
  // A null grid is refused.
  EXPECT_FALSE(mf::dumpOrtoCellTripoles(nullptr, path));
}

// A node prototype in the cell, with a full volume frame of size 2 and the
// given number of link slots.
atom<R3>* prototype(tripoleocell<R3>& cell, const R3& p, int slots) {
  // Size 2 scales the link stubs in the links test. Assigning flags replaces all others, so every
  // atom made here is an internal node prototype until a test changes it.
  tripole<R3> frame(TRIPOLE_VOLUME);
  frame.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  frame.size = 2.0f;
  atom<R3>* a = fixtures::volumeAtom(cell, p, &frame);
  a->setLinkCount(slots);
  a->flags = ATOM_NODE_PROTOTYPE_INTERNAL;
  return a;
}

TEST(AtomDumps, AtomsWithoutPrototypeFlagsAreOnlyInTheScalars) {
  ScopedLog log;
  auto grid = smallGrid<Frames>();
  record(*grid, {{0, 0, 0}, {1, 0, 0}}, TOC_VOLUME_INTERSECTED);
  // a sits in record 1's cell (1,0,0) and b in record 0's cell (0,0,0). The dump follows record
  // order, so b comes first.
  atom<R3>* a = fixtures::volumeAtom(grid->cellStore[1], R3{1.5, 0.5, 0.5});
  atom<R3>* b = fixtures::volumeAtom(grid->cellStore[0], R3{0.5, 0.5, 0.5});
  a->flags = ATOM_SIGNAL_BOUNDARY | ATOM_LOCAL1;
  b->flags = ATOM_INSERTED;
  // b's weight 2 shows as its personal_power. a keeps its default 0.
  b->frame.weight = 2.0;
  const std::string folder = log.folder();
  // 0x38 writes every companion, so the atom files can be read beside g.vtk.
  ASSERT_TRUE(mf::dumpTripoleOrtoMesh(0x38, grid.get(), folder + "/g.vtk"));
  const std::vector<std::string> scalars = fileLines(folder + "/g_a_scalars.vtk");
  // Grid order: record 0's atom (b) first.
  EXPECT_EQ(scalars[4], "POINTS 2 double");
  EXPECT_EQ(scalars[5], iotest::point("0.5", "0.5", "0.5"));
  EXPECT_EQ(scalars[7], "POINT_DATA 2");
  // Each flag has its own block, with 0 or 1 per atom in the order b, a.
  EXPECT_EQ(block(scalars, "ATOM_SIGNAL_BOUNDARY", 2), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(block(scalars, "ATOM_NODE_PROTOTYPE_BOUNDARY", 2), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(block(scalars, "ATOM_NODE_PROTOTYPE_INTERNAL", 2), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(block(scalars, "ATOM_INSERTED", 2), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(block(scalars, "ATOM_LOCAL1", 2), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(block(scalars, "personal_power", 2), (std::vector<std::string>{" 2.0        ", " 0.0        "}));
  // There are 8 entries up to POINT_DATA, plus six blocks of 2 header entries and 2 values each:
  // 32.
  EXPECT_EQ(scalars.size(), 8 + 6 * 4);
  const std::string empty = std::string(kHeader) + "DATASET UNSTRUCTURED_GRID\n";
  // Neither atom has a node prototype flag, so the vectors and links files stop after the DATASET
  // line.
  EXPECT_EQ(iotest::readAll(folder + "/g_a_vectors.vtk"), empty);
  EXPECT_EQ(iotest::readAll(folder + "/g_a_links.vtk"), empty);
  // With no atom at all the scalars file ends there too.
  Frames bare;
  // With no records there is no atom, and the scalars file ends after the DATASET line.
  ASSERT_TRUE(mf::dumpAtomScalars(&bare, folder + "/bare.vtk"));
  EXPECT_EQ(iotest::readAll(folder + "/bare.vtk"), empty);
}

TEST(AtomDumps, VectorsPadEachFamilyWithZeros) {
  ScopedLog log;
  auto grid = smallGrid<Frames>();
  record(*grid, {{0, 0, 0}}, TOC_VOLUME_INTERSECTED);
  atom<R3>* a = fixtures::volumeAtom(grid->cellStore[0], R3{0.5, 0.5, 0.5});
  // A regular surface frame: six signed, four surface and one volume direction.
  a->frame.reset(TRIPOLE_SURFACE, false);
  a->frame.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  a->flags = ATOM_NODE_PROTOTYPE_BOUNDARY;
  const std::string path = log.folder() + "/v.vtk";
  ASSERT_TRUE(mf::dumpAtomVectors(grid.get(), path));
  const std::vector<std::string> lines = fileLines(path);
  // POINTS 6 at entry 4 and POINT_DATA 6 at entry 11 leave six point entries between them.
  EXPECT_EQ(lines[4], "POINTS 6 double");
  EXPECT_EQ(lines[11], "POINT_DATA 6");
  const std::string zero = " 0.0          0.0          0.0        ";
  // Takes the six entries after "VECTORS <name> float", or nothing when the block is absent. Each
  // family is checked at the same length of six.
  const auto vectors = [&](const std::string& name) {
    const auto at = std::find(lines.begin(), lines.end(), "VECTORS " + name + " float");
    return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, at + 7);
  };
  const std::vector<std::string> border = vectors("node_tripoles_AtomBorderDirections");
  ASSERT_EQ(border.size(), 6u);
  // The four surface directions come first. The last two entries, including index 4, are zero
  // padding.
  EXPECT_EQ(std::count(border.begin(), border.end(), zero), 2);
  EXPECT_EQ(border[4], zero);
  const std::vector<std::string> internal = vectors("node_tripoles_AtomInternalDirections");
  ASSERT_EQ(internal.size(), 6u);
  // The one volume direction, -z, comes first, followed by five zeros of padding.
  EXPECT_EQ(internal[0], "-0.0         -0.0         -1.0        ");
  EXPECT_EQ(std::count(internal.begin(), internal.end(), zero), 5);
  const std::vector<std::string> signedDirections = vectors("node_tripoles_Directions");
  EXPECT_EQ(signedDirections.size(), 6u);
  // All six signed directions are written, with no padding.
  EXPECT_EQ(std::count(signedDirections.begin(), signedDirections.end(), zero), 0);
}

TEST(AtomDumps, LinksAreWrittenOnceAndOpenSlotsAsStubs) {
  ScopedLog log;
  auto grid = smallGrid<Frames>();
  record(*grid, {{0, 0, 0}, {1, 0, 0}}, TOC_VOLUME_INTERSECTED);
  // Six volume directions: two linked, four open (free, vacuum, occupied, free).
  atom<R3>* a = prototype(grid->cellStore[1], R3{1.5, 0.5, 0.5}, 6);
  atom<R3>* b = prototype(grid->cellStore[1], R3{1.5, 0.5, 0.9}, 1);
  atom<R3>* c = prototype(grid->cellStore[0], R3{0.5, 0.5, 0.5}, 1);
  fixtures::volumeAtom(grid->cellStore[0], R3{0.1, 0.1, 0.1});  // not a prototype: not dumped
  // a's slot 0 is paired with b's slot 0, and a's slot 1 with c's slot 0. Slots 2 to 5 stay
  // unlinked. Slots 3 and 4 are then set to vacuum and occupied, while slots 2 and 5 stay free.
  ASSERT_TRUE(atom<R3>::linkAtoms(a, 0, b, 0));
  ASSERT_TRUE(atom<R3>::linkAtoms(a, 1, c, 0));
  a->slots[3].state = ATOM_LINK_VACUUM;
  a->slots[4].state = ATOM_LINK_OCCUPIED;
  const std::string path = log.folder() + "/l.vtk";
  ASSERT_TRUE(mf::dumpAtomLinks(grid.get(), path));
  const std::vector<std::string> lines = fileLines(path);
  // Grid order: c (0), then a (1) with its four stubs (2..5), then b (6).
  // Each link is written by its atom with the smaller number, among that
  // atom's slots in order: c's slot 0, then a's slot 0 and its open slots.
  EXPECT_EQ(lines[4], "POINTS 7 double");
  // a is point 1, at its own position. Point 0 is c.
  EXPECT_EQ(lines[6], iotest::point("1.5", "0.5", "0.5"));
  // Slot 2's stub: 0.35 x size 2 along the volume direction 2 (+x).
  EXPECT_EQ(lines[7], iotest::point("2.2", "0.5", "0.5"));
  // Six two-point cells of "2 i j" give 6 * 3 = 18 integers.
  EXPECT_EQ(lines[12], "CELLS 6 18");
  // c–a is written as 0 1 and a–b as 1 6. Then come a's stubs from point 1 to points 2 to 5.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 13, lines.begin() + 19),
            (std::vector<std::string>{"2 0 1", "2 1 6", "2 1 2", "2 1 3", "2 1 4", "2 1 5"}));
  // An empty entry follows the cell list, before CELL_TYPES.
  EXPECT_EQ(lines[19], "");
  EXPECT_EQ(lines[20], "CELL_TYPES 6");
  // Six cell types fill entries 21 to 26, so CELL_DATA sits at entry 27.
  EXPECT_EQ(lines[27], "CELL_DATA 6");
  EXPECT_EQ(block(lines, "links_real", 6), (std::vector<std::string>{"1", "1", "0", "0", "0", "0"}));
  // Stub cells 2 to 5 follow a's slots 2 to 5 in order. So free marks cells 2 and 5, vacuum marks
  // cell 3 and occupied marks cell 4. The two real links are cells 0 and 1.
  EXPECT_EQ(block(lines, "links_free", 6), (std::vector<std::string>{"0", "0", "1", "0", "0", "1"}));
  EXPECT_EQ(block(lines, "links_occupied", 6), (std::vector<std::string>{"0", "0", "0", "0", "1", "0"}));
  EXPECT_EQ(block(lines, "links_vacuum", 6), (std::vector<std::string>{"0", "0", "0", "1", "0", "0"}));

  // Atoms without slots: no cells, but the cell data line and its blocks.
  for (atom<R3>* each : {a, b, c}) each->setLinkCount(0);
  ASSERT_TRUE(mf::dumpAtomLinks(grid.get(), path));
  const std::vector<std::string> bare = fileLines(path);
  // Only the three prototypes remain as points.
  EXPECT_EQ(bare[4], "POINTS 3 double");
  // The CELLS and CELL_TYPES sections disappear. CELL_DATA 0 comes right after the three points.
  EXPECT_EQ(bare[8], "CELL_DATA 0");
  EXPECT_EQ(bare[9], "SCALARS links_real int");
  // There are 9 entries up to CELL_DATA, plus four blocks that keep only their SCALARS and
  // LOOKUP_TABLE lines: 17.
  EXPECT_EQ(bare.size(), 9 + 4 * 2);
}

TEST(AtomDumps, ALinkThatCannotBeWrittenIsAnInternalError) {
  ScopedLog log;
  auto grid = smallGrid<Frames>();
  record(*grid, {{0, 0, 0}}, TOC_VOLUME_INTERSECTED);
  tripoleocell<R3>& cell = grid->cellStore[0];
  atom<R3>* a = prototype(cell, R3{0.5, 0.5, 0.5}, 2);
  atom<R3>* plain = prototype(cell, R3{0.2, 0.5, 0.5}, 1);
  // plain loses its prototype flag and so gets no point. a's link end then has nowhere to point.
  plain->flags = 0;
  // Linked to an atom that is not dumped.
  ASSERT_TRUE(atom<R3>::linkAtoms(a, 0, plain, 0));
  // The failure is thrown as an int after the error line is logged with its code.
  EXPECT_THROW(mf::dumpAtomLinks(grid.get(), log.folder() + "/l.vtk"), int);
  EXPECT_TRUE(logged(log, "error fc_io_de::mesh_fc.112782115 code-blue"));
  // Through the grid dump: logged by both.
  EXPECT_THROW(mf::dumpTripoleOrtoMesh(0x10, grid.get(), log.folder() + "/g.vtk"), int);
  EXPECT_TRUE(logged(log, "error fc_io_de::mesh_fc.1187345 code-blue"));
  // A link that one side does not know of: an odd count of link ends.
  a->unlink(0);
  atom<R3>* lone = prototype(cell, R3{0.8, 0.5, 0.5}, 1);
  // lone's slot points to a as a real link, but a does not point back. This gives an odd number of
  // link ends.
  lone->slots[0] = {a, ATOM_LINK_REAL};
  EXPECT_THROW(mf::dumpAtomLinks(grid.get(), log.folder() + "/l.vtk"), int);
  lone->slots[0] = {};  // made by hand, taken back by hand
}

}  // namespace

/*
 * Builds a hexahedron supercell record by hand over every cell of a fixture and checks how it is
 * undone. dissolve unlinks each member, keeps only MARK_RIDGE of the marks set here and gives
 * every edge kind 4, while the record keeps its count and kind and the caller deletes it. Deleting
 * one of eight members unlinks and unmarks the seven others and leaves the mesh consistent.
 */
#include "volume/hex/supercell.h"

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"

namespace {

// Groups every cell of the fixture into one hexahedron record.
supercell* groupAll(fixtures::VolumeMesh& cube, std::uint64_t kindMark) {
  auto* group = new supercell;
  group->kind = SUPERCELL_HEX;
  for (int i = 0; i < 8; ++i) group->nodes[i] = cube.nodes[i];
  // A separate array is allocated only past the inline capacity; the eight-cell test below takes
  // this path.
  if (cube.cells.size() > supercell::inlineMemberCount) group->members = new Cell*[cube.cells.size()];
  for (Cell* cell : cube.cells) {
    group->members[group->count++] = cell;
    cell->supercell = group;
    cell->mark |= kindMark | MARK_PROTECTED | MARK_RIDGE;
    // Kind 1 differs from the 4 that dissolve is expected to set.
    for (int e = 0; e < 6; ++e) cell->edge(e)->kind = 1;
  }
  return group;
}

TEST(Supercell, DissolveFreesEveryMember) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  supercell* group = groupAll(cube, MARK_SUPER_CELL_HEX);
  group->dissolve();
  for (Cell* cell : cube.cells) {
    EXPECT_EQ(cell->supercell, nullptr);
    EXPECT_EQ(cell->mark, MARK_RIDGE);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(cell->edge(e)->kind, 4);
  }
  EXPECT_EQ(group->count, 6);
  EXPECT_EQ(group->kind, SUPERCELL_HEX);
  delete group;
}

TEST(Supercell, DestroyingAMemberDissolvesAndFreesTheRecord) {
  fixtures::VolumeMesh cube = fixtures::tetBlock(2);
  cube.cells.resize(8);  // more members than the inline store holds
  groupAll(cube, MARK_SUPER_CELL_HEX);
  delete cube.cells[3];
  for (int i : {0, 1, 2, 4, 5, 6, 7}) {
    EXPECT_EQ(cube.cells[i]->supercell, nullptr);
    EXPECT_FALSE(cube.cells[i]->hasMark(MARK_SUPER_CELL_HEX | MARK_PROTECTED));
  }
  EXPECT_TRUE(consistency::isConsistent(*cube.mesh));
}

}  // namespace

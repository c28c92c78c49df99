// Companion dumps of a surface: node frames and face atoms.

#include <gtest/gtest.h>

#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/fixtures.h"
#include "surface/topology/atom.h"

namespace {

using fc_io_de::mesh_fc::dumpAtoms;
using fc_io_de::mesh_fc::dumpNodeTripoles;

// With no node frames, dumpNodeTripoles writes exactly this header, which the first check compares
// the whole file against.
const std::string kHeader = "# vtk DataFile Version 3.0\nvtk output\nASCII\nDATASET UNSTRUCTURED_GRID\n";

// Each axis is dumped with both signs, so one full frame yields six directions: +z first, then -z.
void fullFrame(tripole<R3>& f) {
  f.type = TRIPOLE_SURFACE;
  f.flags = TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET;
  f.axes[0] = R3{0, 0, 1};
  f.axes[1] = R3{1, 0, 0};
  f.axes[2] = R3{0, 1, 0};
}

atom<R3>* addAtom(Face<R3>* face, const R3& at) {
  auto* a = new atom<R3>;
  a->position.setOnFace(at, face, 3, 0);
  face->addAtom(a);
  return a;
}

TEST(DumpsTest, NodeFramesFile) {
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::openSquare();
  const std::string file = log.folder() + "/s_t.vtk";
  // The open square's nodes have no frames yet, so only the header is written.
  ASSERT_TRUE(dumpNodeTripoles(1, m.facet.get(), file));
  EXPECT_EQ(iotest::readAll(file), kHeader);

  fullFrame(m.nodes[2]->frame);
  // This weight is written as the file's last line.
  m.nodes[2]->frame.weight = 0.5;
  ASSERT_TRUE(dumpNodeTripoles(1, m.facet.get(), file));
  const std::vector<std::string> lines = iotest::lines(iotest::readAll(file));
  // Six signed directions: the node's point six times.
  EXPECT_EQ(lines[4], "POINTS 6 double");
  EXPECT_EQ(lines[11], "POINT_DATA 6");
  EXPECT_EQ(lines[12], "VECTORS node_tripoles_Directions float");
  EXPECT_EQ(lines[13], " 0.0          0.0          1.0        ");
  // Each negated component prints with its sign, including -0.0.
  EXPECT_EQ(lines[14], "-0.0         -0.0         -1.0        ");
  const auto at = std::find(lines.begin(), lines.end(), "SCALARS equal float");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 2), "0.001");
  EXPECT_EQ(lines.back(), " 0.5        ");
  // A null facet fails, while level 0 still reports success.
  EXPECT_FALSE(dumpNodeTripoles(1, nullptr, file));
  EXPECT_TRUE(dumpNodeTripoles(0, m.facet.get(), log.folder() + "/none.vtk"));
}

TEST(DumpsTest, AtomsFileWithLinks) {
  ScopedLog log;
  fixtures::SurfaceMesh m = fixtures::openSquare();
  atom<R3>* a = addAtom(m.faces[0], R3{0.6, 0.3, 0});
  atom<R3>* b = addAtom(m.faces[1], R3{0.3, 0.6, 0});
  fullFrame(b->frame);
  // One slot each, pointing at the other atom both ways, gives the single link cell below.
  a->slotCount = b->slotCount = 1;
  a->slots[0] = {b, ATOM_LINK_REAL};
  b->slots[0] = {a, ATOM_LINK_REAL};
  const std::string file = log.folder() + "/s_a.vtk";
  ASSERT_TRUE(dumpAtoms(1, m.facet.get(), file));
  const std::vector<std::string> lines = iotest::lines(iotest::readAll(file));
  // The atom without directions has one point, the full one six.
  EXPECT_EQ(lines[4], "POINTS 7 double");
  EXPECT_EQ(lines[12], "CELLS 1 3");
  // The link joins point 0 (atom a's only point) and point 1 (the first of atom b's six); the
  // leading 2 is the cell's point count.
  EXPECT_EQ(lines[13], "2 0 1");
  EXPECT_EQ(lines[15], "CELL_TYPES 1");
  EXPECT_EQ(lines[17], "POINT_DATA 7");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "VECTORS atom_tripoles_AtomBordrerDirections float"), lines.end());
  // Resets both slots to empty before the mesh fixture is torn down.
  a->slotCount = b->slotCount = 0;
  a->slots[0] = b->slots[0] = {};
}

}  // namespace

#include "volume/hex/tet2hex.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "volume/hex/supercell.h"

namespace {

using fixtures::VolumeMesh;

// The conversion's count lines, without the message prefix.
std::vector<std::string> countLines(const ScopedLog& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.lines()) {
    const std::size_t at = line.find("Tet2Hex: ");
    if (at != std::string::npos) lines.push_back(line.substr(at));
  }
  return lines;
}

std::vector<std::string> expectedLines(int hexes1, int prisms1, int hexes2, int prisms2) {
  return {"Tet2Hex: number of created hexes  (pass 1) = " + std::to_string(hexes1),
          "Tet2Hex: number of created prisms (pass 1) = " + std::to_string(prisms1),
          "Tet2Hex: number of created hexes  (pass 2) = " + std::to_string(hexes2),
          "Tet2Hex: number of created prisms (pass 2) = " + std::to_string(prisms2)};
}

// Supercells on the mesh by kind, each counted once, and whether every cell
// belongs to one.
struct Census {
  int hexes = 0, prisms = 0, others = 0;
  bool allGrouped = true;
};

Census census(const VolumeMesh& m) {
  Census c;
  std::set<const supercell*> seen;
  for (Cell* cell : m.cells) {
    if (cell->supercell == nullptr) {
      c.allGrouped = false;
      continue;
    }
    if (!seen.insert(cell->supercell).second) continue;
    if (cell->supercell->kind == SUPERCELL_HEX)
      ++c.hexes;
    else if (cell->supercell->kind == SUPERCELL_PRISM)
      ++c.prisms;
    else
      ++c.others;
  }
  return c;
}

struct BlockCase {
  const char* name;
  VolumeMesh (*build)();
  int cubes;
};

class Tet2HexBlock : public ::testing::TestWithParam<BlockCase> {};

// Cubes of five or six tetrahedra whose grid lines follow the frame field all
// become hexahedra in the strict first pass, each once; the later passes find
// nothing left, and the pyramid step has no face to close.
TEST_P(Tet2HexBlock, DirectiveCubesBecomeHexahedraInTheFirstPass) {
  VolumeMesh block = GetParam().build();
  fixtures::markGridEdges(*block.mesh);
  ScopedLog log;
  ScopedIntKey level("message_level", 1);
  const int cubes = GetParam().cubes;
  EXPECT_EQ(Tet2Hex(block.mesh.get(), 0, nullptr), cubes);
  std::vector<std::string> lines = expectedLines(cubes, 0, 0, 0);
  lines.push_back("Tet2Hex: number of created pyramids = 0");
  EXPECT_EQ(countLines(log), lines);
  const Census c = census(block);
  EXPECT_EQ(c.hexes, cubes);
  EXPECT_EQ(c.prisms + c.others, 0);
  EXPECT_TRUE(c.allGrouped);
  EXPECT_TRUE(consistency::isConsistent(*block.mesh));
}

// Without directive marks the first pass makes nothing; the collected second
// pass still turns every cube into a hexahedron, best candidates first.
TEST_P(Tet2HexBlock, UnmarkedCubesWaitForTheSecondPass) {
  VolumeMesh block = GetParam().build();
  ScopedLog log;
  ScopedIntKey level("message_level", 1);
  const int cubes = GetParam().cubes;
  EXPECT_EQ(Tet2Hex(block.mesh.get(), 0, nullptr), cubes);
  std::vector<std::string> lines = expectedLines(0, 0, cubes, 0);
  lines.push_back("Tet2Hex: number of created pyramids = 0");
  EXPECT_EQ(countLines(log), lines);
  const Census c = census(block);
  EXPECT_EQ(c.hexes, cubes);
  EXPECT_TRUE(c.allGrouped);
  EXPECT_TRUE(consistency::isConsistent(*block.mesh));
}

INSTANTIATE_TEST_SUITE_P(Blocks, Tet2HexBlock,
                         ::testing::Values(BlockCase{"fiveTets", &fixtures::cubeFiveTets, 1},
                                           BlockCase{"sixTets", &fixtures::cubeSixTets, 1},
                                           BlockCase{"block3", [] { return fixtures::tetBlock(3); }, 27}),
                         [](const auto& info) { return std::string(info.param.name); });

// A directive face diagonal leaves the cube to the second pass.
TEST(Tet2Hex, DirectiveDiagonalMovesTheCubeToPassTwo) {
  VolumeMesh cube = fixtures::cubeSixTets();
  fixtures::markGridEdges(*cube.mesh);
  Edge* diagonal = cube.nodes[0]->edgeTo(cube.nodes[3]);  // bottom face, z = 0
  ASSERT_NE(diagonal, nullptr);
  diagonal->mark |= MARK_DIRECTIVE_EDGE;
  ScopedLog log;
  ScopedIntKey level("message_level", 1);
  ScopedIntKey conformity("faces_conformity", 0);
  EXPECT_EQ(Tet2Hex(cube.mesh.get(), 0, nullptr), 1);
  EXPECT_EQ(countLines(log), expectedLines(0, 0, 1, 0));
  EXPECT_EQ(census(cube).hexes, 1);
}

// A prism of three tetrahedra: in the first pass when its nine edges are
// directive, else in the second; the hexahedron passes find nothing.
TEST(Tet2Hex, PrismInTheFirstOrSecondPass) {
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked);
    VolumeMesh p = fixtures::prismThreeTets(90.0);
    if (marked) {
      const int sides[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
      for (const auto& s : sides) p.nodes[s[0]]->edgeTo(p.nodes[s[1]])->mark |= MARK_DIRECTIVE_EDGE;
    }
    ScopedLog log;
    ScopedIntKey level("message_level", 1);
    ScopedIntKey conformity("faces_conformity", 0);
    EXPECT_EQ(Tet2Hex(p.mesh.get(), 0, nullptr), 1);
    EXPECT_EQ(countLines(log), marked ? expectedLines(0, 1, 0, 0) : expectedLines(0, 0, 0, 1));
    const Census c = census(p);
    EXPECT_EQ(c.prisms, 1);
    EXPECT_TRUE(c.allGrouped);
  }
}

// No candidate: four zero lines and no pyramid; faces_conformity 0 skips the
// pyramid step and its line; message_level 0 writes nothing.
TEST(Tet2Hex, LinesAndThePyramidStep) {
  struct Case {
    const char* what;
    int conformity, messageLevel;
    std::vector<std::string> lines;
  };
  std::vector<std::string> withPyramids = expectedLines(0, 0, 0, 0);
  withPyramids.push_back("Tet2Hex: number of created pyramids = 0");
  const Case cases[] = {
      {"conformity asked", 1, 1, withPyramids},
      {"conformity off", 0, 1, expectedLines(0, 0, 0, 0)},
      {"silent", 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeMesh tet = fixtures::twoTetsSharingFace();
    ScopedLog log;
    ScopedIntKey conformity("faces_conformity", c.conformity);
    ScopedIntKey level("message_level", c.messageLevel);
    EXPECT_EQ(Tet2Hex(tet.mesh.get(), 0, nullptr), 0);
    EXPECT_EQ(countLines(log), c.lines);
    EXPECT_EQ(census(tet).hexes + census(tet).prisms, 0);
  }
}

int pollsBeforeInterrupt = 0;
int polls = 0;
int interruptAfterPolls() { return ++polls > pollsBeforeInterrupt ? 1 : 0; }

// A block of 3 x 3 x 3 cubes with directive grid lines but for those along x
// in the plane z = 0: the cubes of the bottom layer wait for the second pass.
VolumeMesh blockWithBottomLeftToPassTwo() {
  VolumeMesh block = fixtures::tetBlock(3);
  fixtures::markGridEdges(*block.mesh);
  for (DE* child : *block.mesh->edges->children()) {
    Edge* e = static_cast<Edge*>(child);
    const R3 a = e->endNode(0)->point, b = e->endNode(1)->point;
    if (a.z == 0 && b.z == 0 && a.y == b.y) e->mark &= ~MARK_DIRECTIVE_EDGE;
  }
  return block;
}

// Interrupted at every poll in turn: the run returns the supercells made so
// far, which stay in the mesh, writes only the lines of finished steps and
// never reaches the pyramid step.
TEST(Tet2Hex, InterruptAtEveryPoll) {
  ScopedRunControl control;
  control.hooks.isInterrupted = &interruptAfterPolls;
  control.apply();
  // One run without an interruption counts the polls.
  int total = 0;
  {
    VolumeMesh block = blockWithBottomLeftToPassTwo();
    ScopedLog log;
    ScopedIntKey level("message_level", 1);
    pollsBeforeInterrupt = 1 << 30;
    polls = 0;
    EXPECT_EQ(Tet2Hex(block.mesh.get(), 0, nullptr), 27);
    std::vector<std::string> lines = expectedLines(18, 0, 9, 0);
    lines.push_back("Tet2Hex: number of created pyramids = 0");
    EXPECT_EQ(countLines(log), lines);
    total = polls;
  }
  ASSERT_GT(total, 3);
  bool sawPartial = false;  // some interruption after the first pass
  for (int before = 0; before < total; ++before) {
    SCOPED_TRACE(before);
    VolumeMesh block = blockWithBottomLeftToPassTwo();
    ScopedLog log;
    ScopedIntKey level("message_level", 1);
    pollsBeforeInterrupt = before;
    polls = 0;
    const int made = Tet2Hex(block.mesh.get(), 0, nullptr);
    const Census c = census(block);
    EXPECT_EQ(made, c.hexes + c.prisms + c.others);
    sawPartial |= made == 18;
    const std::vector<std::string> lines = countLines(log);
    EXPECT_LT(lines.size(), 4u);
    for (const std::string& line : lines) EXPECT_EQ(line.find("pyramids"), std::string::npos);
    EXPECT_TRUE(consistency::isConsistent(*block.mesh));
  }
  EXPECT_TRUE(sawPartial);
}

std::vector<std::pair<std::uint32_t, std::string>> saved;
bool recordSave(std::uint32_t flags, DE*, const char* path) {
  saved.emplace_back(flags, path);
  return true;
}

// The mesh with its supercells is written at trace level 1 with a path.
TEST(Tet2Hex, TraceAtLevelOne) {
  ScopedRunControl control;
  control.hooks.saveTrace = &recordSave;
  control.apply();
  VolumeMesh cube = fixtures::cubeSixTets();
  const std::string path = "out/part.vtk";
  saved.clear();
  Tet2Hex(cube.mesh.get(), 0, &path);
  Tet2Hex(cube.mesh.get(), 1, nullptr);
  EXPECT_TRUE(saved.empty());
  Tet2Hex(cube.mesh.get(), 1, &path);
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {0x4u, "out/part-tet-trace_10.03(mesh,  super_cells created, stage 1)_m.vtk"}};
  EXPECT_EQ(saved, expected);
}

TEST(Tet2Hex, FailureCarriesItsTag) {
  ScopedLog log;
  EXPECT_ANY_THROW(Tet2Hex(nullptr, 0, nullptr));
  EXPECT_TRUE(log.contains("error fc_hex.12502033 code-blue"));
}

}  // namespace

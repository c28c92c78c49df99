#include "volume/hex/hex_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"

namespace {

using fixtures::VolumeMesh;

constexpr Tet2HexSelector kHexStrict{6, 12, 0.3};
constexpr Tet2HexSelector kHexLoose{0, 0, 0.3};
constexpr Tet2HexSelector kPrismStrict{5, 9, 0.1};
constexpr Tet2HexSelector kPrismLoose{0, 0, 0.1};

CandidateMap collectHexes(Mesh& mesh, const Tet2HexSelector& selector) {
  CandidateMap map;
  EXPECT_EQ(fc_hex::createHexSupercells(&mesh, fc_hex::SEARCH_COLLECT, &selector, &map), 0);
  return map;
}

CandidateMap collectPrisms(Mesh& mesh, const Tet2HexSelector& selector) {
  CandidateMap map;
  EXPECT_EQ(fc_hex::createPrismSupercells(&mesh, fc_hex::SEARCH_COLLECT, &selector, &map), 0);
  return map;
}

// Checks what makes a candidate usable: corners distinct, the root the
// highest id, every face triangle a face of a cell on the inner side lying on
// the corners of its element face in their outward order.
void expectWellFormed(const SupercellCandidate& c) {
  const int corners = supercell::cornerCount(c.kind);
  std::set<const Node<R3>*> distinct(c.nodes, c.nodes + corners);
  EXPECT_EQ(static_cast<int>(distinct.size()), corners);
  for (int k = 1; k < corners; ++k) EXPECT_LT(c.nodes[k]->id, c.nodes[0]->id);
  int t = 0;
  for (int f = 0; f < supercell::faceCount(c.kind); ++f) {
    const int size = supercell::faceSize(c.kind, f);
    for (int half = 0; half < size - 2; ++half, ++t) {
      const CellFace& tri = c.tri[t];
      ASSERT_NE(tri.cell, nullptr);
      for (int k = 0; k < 3; ++k) {
        const Node<R3>* n = tri.cell->node(fc_tet::faceNode[tri.face][k]);
        bool onFace = false;
        for (int p = 0; p < size; ++p) onFace |= c.nodes[Cell::localTopology(c.kind, f, p)] == n;
        EXPECT_TRUE(onFace) << "face " << f << " triangle " << t;
      }
      // Outward: the element's centroid lies behind the triangle.
      R3 centroid{0, 0, 0};
      for (int k = 0; k < corners; ++k) centroid = fc_math::add(centroid, c.nodes[k]->point);
      centroid = fc_math::scale(1.0 / corners, centroid);
      const Node<R3>* a = tri.cell->node(fc_tet::faceNode[tri.face][0]);
      const Node<R3>* b = tri.cell->node(fc_tet::faceNode[tri.face][1]);
      const Node<R3>* d = tri.cell->node(fc_tet::faceNode[tri.face][2]);
      EXPECT_GT(fc_geom::tetraDeterminant(centroid, a->point, b->point, d->point), 0.0);
    }
  }
}

struct CubeCase {
  const char* name;
  VolumeMesh (*build)();
};

class HexSearchCube : public ::testing::TestWithParam<CubeCase> {};

// A cube of five or six tetrahedra with directive grid edges is one
// hexahedron, proposed once (the mirror-image corner and the other corners
// are refused), with six directive faces.
TEST_P(HexSearchCube, FoundOnceFromItsHighestCorner) {
  VolumeMesh cube = GetParam().build();
  fixtures::markGridEdges(*cube.mesh);
  const CandidateMap map = collectHexes(*cube.mesh, kHexStrict);
  ASSERT_EQ(map.size(), 1u);
  const auto& [key, candidate] = *map.begin();
  EXPECT_EQ(candidate.kind, SUPERCELL_HEX);
  EXPECT_EQ(candidate.nodes[0], cube.nodes[7]);
  EXPECT_EQ(key.directiveFaces, 6);
  EXPECT_EQ(key.directiveEdges, 12);
  EXPECT_NEAR(key.shape, 1.0, 1e-12);
  EXPECT_FALSE(candidate.sliverFaces.any());
  expectWellFormed(candidate);
  for (int t = 0; t < 12; ++t) EXPECT_EQ(candidate.tri[t].opposite().cell, nullptr);
}

TEST_P(HexSearchCube, CreatedAtOnceWithEveryCell) {
  VolumeMesh cube = GetParam().build();
  fixtures::markGridEdges(*cube.mesh);
  EXPECT_EQ(fc_hex::createHexSupercells(cube.mesh.get(), fc_hex::SEARCH_CREATE, &kHexStrict, nullptr), 1);
  const supercell* group = cube.cells[0]->supercell;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->kind, SUPERCELL_HEX);
  EXPECT_EQ(group->count, cube.cells.size());
  for (Cell* cell : cube.cells) EXPECT_EQ(cell->supercell, group);
  // Its cells are taken: nothing more to find.
  EXPECT_EQ(collectHexes(*cube.mesh, kHexLoose).size(), 0u);
  EXPECT_TRUE(consistency::isConsistent(*cube.mesh));
}

// The strictness levels. With the full edge count every edge must be
// directive; below it the count only has to be reached. A directive face
// diagonal costs that face its directive standing.
TEST_P(HexSearchCube, StrictnessLevels) {
  struct Level {
    const char* what;
    bool unmarkOneSide, markOneDiagonal;
    Tet2HexSelector selector;
    std::size_t found;
    int faces, edges;
  };
  const Level levels[] = {
      {"no marks needed", false, false, {0, 0, 0.3}, 1, 6, 12},
      {"one side unmarked, every edge asked", true, false, {0, 12, 0.3}, 0, 0, 0},
      {"one side unmarked, eleven asked", true, false, {0, 11, 0.3}, 1, 4, 11},
      {"one side unmarked, six faces asked", true, false, {6, 11, 0.3}, 0, 0, 0},
      {"directive diagonal, six faces asked", false, true, {6, 12, 0.3}, 0, 0, 0},
      {"directive diagonal, five faces asked", false, true, {5, 12, 0.3}, 1, 5, 12},
      {"shape bound above a cube", false, false, {0, 0, 1.01}, 0, 0, 0},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.what);
    VolumeMesh cube = GetParam().build();
    fixtures::markGridEdges(*cube.mesh);
    if (level.unmarkOneSide) cube.nodes[0]->edgeTo(cube.nodes[1])->mark &= ~MARK_DIRECTIVE_EDGE;
    if (level.markOneDiagonal) {
      // The diagonal of the face x = 1 (nodes 1, 3, 5, 7), whichever the split made.
      Edge* d = cube.nodes[1]->edgeTo(cube.nodes[7]);
      if (!d) d = cube.nodes[3]->edgeTo(cube.nodes[5]);
      ASSERT_NE(d, nullptr);
      d->mark |= MARK_DIRECTIVE_EDGE;
    }
    const CandidateMap map = collectHexes(*cube.mesh, level.selector);
    ASSERT_EQ(map.size(), level.found);
    if (level.found == 0) continue;
    EXPECT_EQ(map.begin()->first.directiveFaces, level.faces);
    EXPECT_EQ(map.begin()->first.directiveEdges, level.edges);
  }
}

INSTANTIATE_TEST_SUITE_P(Splits, HexSearchCube,
                         ::testing::Values(CubeCase{"five", &fixtures::cubeFiveTets},
                                           CubeCase{"six", &fixtures::cubeSixTets}),
                         [](const auto& info) { return std::string(info.param.name); });

// A side of the element must not be a face diagonal or an inner edge of a
// supercell; a side of one (kind 1) is shared freely.
TEST(HexSearch, SidesOfOtherSupercellKinds) {
  for (const auto& [kind, found] : {std::pair{1, 1u}, std::pair{2, 0u}, std::pair{3, 0u}, std::pair{0, 1u}}) {
    SCOPED_TRACE(kind);
    VolumeMesh cube = fixtures::cubeSixTets();
    cube.nodes[0]->edgeTo(cube.nodes[1])->kind = kind;
    EXPECT_EQ(collectHexes(*cube.mesh, kHexLoose).size(), found);
  }
}

TEST(HexSearch, BlockGivesEveryCubeOnce) {
  VolumeMesh block = fixtures::tetBlock(2);
  fixtures::markGridEdges(*block.mesh);
  const CandidateMap map = collectHexes(*block.mesh, kHexStrict);
  ASSERT_EQ(map.size(), 8u);
  std::set<const Node<R3>*> roots;
  for (const auto& [key, candidate] : map) {
    roots.insert(candidate.nodes[0]);
    EXPECT_EQ(key.directiveFaces, 6);
    expectWellFormed(candidate);
  }
  EXPECT_EQ(roots.size(), 8u);

  EXPECT_EQ(fc_hex::createHexSupercells(block.mesh.get(), fc_hex::SEARCH_CREATE, &kHexStrict, nullptr), 8);
  std::set<const supercell*> groups;
  for (Cell* cell : block.cells) {
    ASSERT_NE(cell->supercell, nullptr);
    groups.insert(cell->supercell);
  }
  EXPECT_EQ(groups.size(), 8u);
}

// A corner angle below max_angle_for_quad fails the corner: with 80 degrees
// a right corner fails; the presets never refuse.
TEST(HexSearch, RightCornerFailsBelowMaxAngleForQuad) {
  VolumeMesh cube = fixtures::cubeSixTets();
  fixtures::markGridEdges(*cube.mesh);
  EXPECT_EQ(collectHexes(*cube.mesh, kHexStrict).size(), 1u);
  ScopedDoubleKey angle("max_angle_for_quad", 80.0);
  EXPECT_EQ(collectHexes(*cube.mesh, kHexStrict).size(), 0u);
}

int interruptAfter = 0;
int interruptCalls = 0;
int interruptWhenCounted() { return ++interruptCalls > interruptAfter ? 1 : 0; }

// The interrupt is polled at the first passing edge and every thousandth after
// it; an interruption returns the count made so far.
TEST(HexSearch, InterruptReturnsTheCountSoFar) {
  VolumeMesh block = fixtures::tetBlock(7);  // more than a thousand grid edges
  fixtures::markGridEdges(*block.mesh);
  ScopedRunControl control;
  control.hooks.isInterrupted = &interruptWhenCounted;
  control.apply();

  interruptAfter = 0;
  interruptCalls = 0;
  EXPECT_EQ(fc_hex::createHexSupercells(block.mesh.get(), fc_hex::SEARCH_CREATE, &kHexStrict, nullptr), 0);
  EXPECT_EQ(interruptCalls, 1);

  interruptAfter = 1;
  interruptCalls = 0;
  const int made = fc_hex::createHexSupercells(block.mesh.get(), fc_hex::SEARCH_CREATE, &kHexStrict, nullptr);
  EXPECT_EQ(interruptCalls, 2);
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 7 * 7 * 7);
  std::set<const supercell*> groups;
  for (Cell* cell : block.cells)
    if (cell->supercell) groups.insert(cell->supercell);
  EXPECT_EQ(static_cast<int>(groups.size()), made);
}

void markPrismSides(const VolumeMesh& m) {
  const int sides[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  for (const auto& s : sides) m.nodes[s[0]]->edgeTo(m.nodes[s[1]])->mark |= MARK_DIRECTIVE_EDGE;
}

TEST(PrismSearch, ThreeTetrahedraMakeOnePrism) {
  VolumeMesh p = fixtures::prismThreeTets(90.0);
  markPrismSides(p);
  const CandidateMap map = collectPrisms(*p.mesh, kPrismStrict);
  ASSERT_EQ(map.size(), 1u);
  const auto& [key, candidate] = *map.begin();
  EXPECT_EQ(candidate.kind, SUPERCELL_PRISM);
  EXPECT_EQ(candidate.nodes[0], p.nodes[5]);
  EXPECT_EQ(key.directiveFaces, 5);
  EXPECT_EQ(key.directiveEdges, 9);
  expectWellFormed(candidate);

  EXPECT_EQ(fc_hex::createPrismSupercells(p.mesh.get(), fc_hex::SEARCH_CREATE, &kPrismStrict, nullptr), 1);
  ASSERT_NE(p.cells[0]->supercell, nullptr);
  EXPECT_EQ(p.cells[0]->supercell->count, 3);
  EXPECT_EQ(collectPrisms(*p.mesh, kPrismLoose).size(), 0u);
}

// The triangles' corner angles may reach 135 degrees, no more; the hexahedron
// search finds no prism.
TEST(PrismSearch, BottomAngleAndKind) {
  struct Case {
    double degrees;
    std::size_t found;
  };
  for (const Case c : {Case{90.0, 1}, Case{134.0, 1}, Case{136.0, 0}}) {
    SCOPED_TRACE(c.degrees);
    VolumeMesh p = fixtures::prismThreeTets(c.degrees);
    EXPECT_EQ(collectPrisms(*p.mesh, Tet2HexSelector{0, 0, 0.0}).size(), c.found);
    EXPECT_EQ(collectHexes(*p.mesh, Tet2HexSelector{0, 0, 0.0}).size(), 0u);
  }
}

// Six tetrahedra around the cube's diagonal halve it into two prisms in three
// ways: six prisms, each proposed once.
TEST(PrismSearch, CubeOfSixHoldsSixPrisms) {
  VolumeMesh cube = fixtures::cubeSixTets();
  const CandidateMap map = collectPrisms(*cube.mesh, kPrismLoose);
  ASSERT_EQ(map.size(), 6u);
  std::set<std::set<const Cell*>> memberSets;
  for (const auto& [key, candidate] : map) {
    expectWellFormed(candidate);
    std::set<const Cell*> cells;
    for (int t = 0; t < 8; ++t) cells.insert(candidate.tri[t].cell);
    EXPECT_EQ(cells.size(), 3u);
    memberSets.insert(cells);
  }
  EXPECT_EQ(memberSets.size(), 6u);
}

TEST(HexSearch, CandidateOrderAndSliverBits) {
  // Equal keys: the later insertion sits after the earlier, so a walk from
  // the last entry backwards takes it first.
  CandidateMap map;
  SupercellCandidate first, second, better;
  first.kind = 1;
  second.kind = 2;
  better.kind = 3;
  map.insert({CandidateKey{5, 12, 0.5}, first});
  map.insert({CandidateKey{5, 12, 0.5}, second});
  map.insert({CandidateKey{5, 11, 0.9}, better});
  auto it = map.rbegin();
  EXPECT_EQ((it++)->second.kind, 2);
  EXPECT_EQ((it++)->second.kind, 1);
  EXPECT_EQ(it->second.kind, 3);
}

TEST(HexSearch, CollectingWithoutAMapIsAnInternalError) {
  VolumeMesh cube = fixtures::cubeSixTets();
  EXPECT_ANY_THROW(fc_hex::createHexSupercells(cube.mesh.get(), fc_hex::SEARCH_COLLECT, &kHexStrict, nullptr));
  EXPECT_ANY_THROW(fc_hex::createPrismSupercells(cube.mesh.get(), 3, &kPrismStrict, nullptr));
}

}  // namespace

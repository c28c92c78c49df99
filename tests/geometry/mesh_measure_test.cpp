// Mesh measures: counts over surfaces and hex-dominant volume meshes,
// volumes by kind, edge statistics, dihedral angles, normal spread, the
// restored-surface check, the node-peak test and the curvature jump.

#include "geometry/mesh_measure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/cell_topology.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/mesh_search2.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/atom.h"
#include "surface/topology/tripole.h"
#include "volume/hex/supercell.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The unit cube with a centre node 8, twelve cells from the centre to the
// cube's boundary triangles, grouped into one hexahedron.
fixtures::VolumeMesh centredHex() {
  fixtures::VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  for (int i = 0; i < 8; ++i)
    m.nodes.push_back(fixtures::addNode(*m.mesh->nodes, R3{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}, 4));
  m.nodes.push_back(fixtures::addNode(*m.mesh->nodes, R3{0.5, 0.5, 0.5}, 4));
  const fixtures::SurfaceMesh surface = fixtures::cubeSurface();
  for (const Face<R3>* f : surface.faces) {
    const int a = int(f->cornerNode(0)->point.x) + 2 * int(f->cornerNode(0)->point.y) + 4 * int(f->cornerNode(0)->point.z);
    const int b = int(f->cornerNode(1)->point.x) + 2 * int(f->cornerNode(1)->point.y) + 4 * int(f->cornerNode(1)->point.z);
    const int c = int(f->cornerNode(2)->point.x) + 2 * int(f->cornerNode(2)->point.y) + 4 * int(f->cornerNode(2)->point.z);
    m.cells.push_back(fixtures::addTet(*m.mesh, m.nodes[8], m.nodes[a], m.nodes[b], m.nodes[c]));
  }
  Node<R3>* const* n = m.nodes.data();
  fixtures::makeSupercell(SUPERCELL_HEX, {n[0], n[1], n[3], n[2], n[4], n[5], n[7], n[6]},
                          {m.cells[0], m.cells[1], m.cells[2], m.cells[3], m.cells[4], m.cells[5], m.cells[6],
                           m.cells[7], m.cells[8], m.cells[9], m.cells[10], m.cells[11]});
  return m;
}

tripole<R3> curvedFrame(double k1, double k2) {
  tripole<R3> t;
  t.type = TRIPOLE_SURFACE;
  t.flags = TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET | TRIPOLE_FULL_FRAME;
  t.k1 = k1;
  t.k2 = k2;
  return t;
}

// ---------------------------------------------------------------------------
// Surface counts

TEST(SurfaceCounts, CubeSurfaceTriangleAndEmpty) {
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  EXPECT_EQ(fc_mesh_measure::countEdges(*cube.facet), 18);
  EXPECT_EQ(fc_mesh_measure::countBorderEdges(*cube.facet), 0);
  EXPECT_EQ(fc_mesh_measure::countDegenerateFaces(*cube.facet), 0u);
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*cube.facet, 0), 0u);

  fixtures::SurfaceMesh square = fixtures::openSquare();
  delete square.faces[1];
  EXPECT_EQ(fc_mesh_measure::countEdges(*square.facet), 3);
  EXPECT_EQ(fc_mesh_measure::countBorderEdges(*square.facet), 3);

  fixtures::PlanarMesh planar = fixtures::planarSquare();
  EXPECT_EQ(fc_mesh_measure::countEdgesR2(*planar.facet), 8);

  Facet<R3> empty;
  EXPECT_EQ(fc_mesh_measure::countEdges(empty), 0);
  EXPECT_EQ(fc_mesh_measure::countBorderEdges(empty), 0);
  EXPECT_EQ(fc_mesh_measure::countDegenerateFaces(empty), 0u);
  EXPECT_EQ(fc_mesh_measure::countQuads(empty), 0u);
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(empty, 0), 0u);
  Facet<R2> emptyR2;
  EXPECT_EQ(fc_mesh_measure::countEdgesR2(emptyR2), 0);
}

TEST(SurfaceCounts, DegenerateFacesAndAtomsOnMarkedFaces) {
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  // Node 3 moved between nodes 0 and 1 flattens face (0,3,1).
  cube.nodes[3]->point = R3{0.5, 0, 0};
  EXPECT_EQ(fc_mesh_measure::countDegenerateFaces(*cube.facet), 1u);

  for (int k : {0, 0, 4}) {
    auto* a = new atom<R3>();
    a->position.setOnFace(cube.faces[k]->cornerPoint(0), cube.faces[k], LOCATION_IN_FACE, 0);
    cube.faces[k]->addAtom(a);
  }
  cube.faces[4]->setMark(MARK_MESH2, true);
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*cube.facet, 0), 3u);
  EXPECT_EQ(fc_mesh_measure::countFaceAtoms(*cube.facet, MARK_MESH2 | MARK_MESH3), 1u);
}

// Faces with one node in common cross when they meet anywhere else: the
// count the volume mesher's own count leaves out. Clean closed surfaces,
// sharp tips among them, count nothing.
TEST(SurfaceCounts, CrossingsAtNodes) {
  struct Case {
    const char* what;
    std::vector<R3> points;
    std::vector<std::array<int, 3>> triangles;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"overlapping in their plane", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 1, 0}, {1, 2, 0}}, {{0, 1, 2}, {0, 3, 4}}, 1},
      {"folded back through each other", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 2, 1e-9}, {2, 1, -1e-9}}, {{0, 1, 2}, {0, 3, 4}}, 1},
      {"apart in their plane", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {-2, -1, 0}, {-1, -2, 0}}, {{0, 1, 2}, {0, 3, 4}}, 0},
      {"one piercing the other", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0.5, -1}, {0.5, 1, 1}}, {{0, 1, 2}, {0, 3, 4}}, 1},
      {"touching only at the node", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0.5, 1}, {0.5, 1, 1}}, {{0, 1, 2}, {0, 3, 4}}, 0},
  };
  for (const Case& c : cases) {
    fixtures::SurfaceMesh m = fixtures::surfaceFrom(c.points, c.triangles);
    EXPECT_EQ(fc_mesh_measure::countCrossingsAtNodes(*m.facet), c.count) << c.what;
  }
  fixtures::SurfaceMesh clean[] = {fixtures::cubeSurface(), fixtures::icosphere(1.0, 2),
                                   fixtures::torus(2.0, 0.5, 12, 24), fixtures::cone(0.001, 1.0, 12),
                                   fixtures::flatRing(0.45, 0.5, 1e-4, 48)};
  for (fixtures::SurfaceMesh& m : clean) EXPECT_EQ(fc_mesh_measure::countCrossingsAtNodes(*m.facet), 0u);

  // A node of a flat grid dragged across its ring folds the fan over.
  fixtures::SurfaceMesh grid = fixtures::flatGrid(4, 4);
  EXPECT_EQ(fc_mesh_measure::countCrossingsAtNodes(*grid.facet), 0u);
  grid.nodes[12]->point = R3{3.5, 2.4, 0.0};
  EXPECT_GT(fc_mesh_measure::countCrossingsAtNodes(*grid.facet), 0u);
}

TEST(SurfaceCounts, EdgeLengthStats) {
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  EdgeLengthStats stats;
  EXPECT_FALSE(fc_mesh_measure::edgeLengthStats(*cube.facet, stats));  // nothing asked
  stats.meanRequested = stats.minRequested = stats.maxRequested = true;
  EXPECT_TRUE(fc_mesh_measure::edgeLengthStats(*cube.facet, stats));
  EXPECT_NEAR(stats.mean, (12 + 6 * std::sqrt(2.0)) / 18, 1e-15);
  EXPECT_EQ(stats.min, 1.0);
  EXPECT_NEAR(stats.max, std::sqrt(2.0), 1e-15);

  Facet<R3> empty;
  stats.maxRequested = false;
  stats.max = 7;
  EXPECT_FALSE(fc_mesh_measure::edgeLengthStats(empty, stats));
  EXPECT_FALSE(stats.meanRequested);
  EXPECT_FALSE(stats.minRequested);
  EXPECT_EQ(stats.mean, 0.0);
  EXPECT_EQ(stats.min, 0.0);
  EXPECT_EQ(stats.max, 7.0);  // not asked: left alone
}

TEST(SurfaceCounts, QuadsCountAtTheirLeadFace) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(3);
  EXPECT_EQ(fc_mesh_measure::countQuads(*strip.facet), 3u);
  // Splitting one quad by hand leaves two lone triangles.
  strip.faces[2]->quadEdge = -1;
  strip.faces[3]->quadEdge = -1;
  EXPECT_EQ(fc_mesh_measure::countQuads(*strip.facet), 2u);
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  EXPECT_EQ(fc_mesh_measure::countQuads(*octahedron.facet), 0u);
}

// ---------------------------------------------------------------------------
// Volume counts

TEST(VolumeCounts, HexDominantRow) {
  // Cubes 0 and 2 are hexahedra, cube 1 six free cells between them.
  fixtures::VolumeMesh row = fixtures::cubeRow(3);
  fixtures::groupRowCubeAsHex(row, 0);
  fixtures::groupRowCubeAsHex(row, 2);
  int out[2] = {-1, -1};
  EXPECT_EQ(fc_mesh_measure::countBoundaryFaces(*row.mesh, out), 18);
  EXPECT_EQ(out[0], 8);   // the middle cube's four sides
  EXPECT_EQ(out[1], 10);  // five sides of each hexahedron
  ElementCounts counts;
  EXPECT_EQ(fc_mesh_measure::countElementsByKind(*row.mesh, &counts), 8u);
  EXPECT_EQ(counts.tetrahedra, 6u);
  EXPECT_EQ(counts.hexahedra, 2u);
  ElementVolumes volumes;
  EXPECT_NEAR(fc_mesh_measure::volumesByKind(*row.mesh, &volumes), 3.0, 1e-14);
  EXPECT_NEAR(volumes.tetrahedra, 1.0, 1e-14);
  EXPECT_NEAR(volumes.hexahedra, 2.0, 1e-14);
  EXPECT_EQ(volumes.prisms, 0.0);
  EXPECT_EQ(fc_mesh_measure::countOutputNodes(*row.mesh), 16u);
  // 72 cell faces, 28 of them on the box's surface: 22 shared pairs.
  EXPECT_EQ(fc_mesh_measure::countCellFaces(*row.mesh), 50);
  EXPECT_EQ(fc_mesh_measure::countFreeCellFaces(*row.mesh), 28u);
}

TEST(VolumeCounts, CentreNodesAndInvertedCells) {
  fixtures::VolumeMesh hex = centredHex();
  int out[2];
  EXPECT_EQ(fc_mesh_measure::countBoundaryFaces(*hex.mesh, out), 6);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(fc_mesh_measure::countOutputNodes(*hex.mesh), 8u);  // not the centre
  EXPECT_EQ(fc_mesh_measure::countCellFaces(*hex.mesh), 12 + 18);
  EXPECT_EQ(fc_mesh_measure::countFreeCellFaces(*hex.mesh), 12u);

  // An inverted free cell lowers the tetrahedron volume.
  fixtures::VolumeMesh tet = fixtures::singleTet();
  Node<R3>* far = fixtures::addNode(*tet.mesh->nodes, R3{5, 5, 5}, 4);
  Node<R3>* a = fixtures::addNode(*tet.mesh->nodes, R3{6, 5, 5}, 4);
  Node<R3>* b = fixtures::addNode(*tet.mesh->nodes, R3{5, 6, 5}, 4);
  Node<R3>* c = fixtures::addNode(*tet.mesh->nodes, R3{5, 5, 7}, 4);
  ASSERT_NE(tet.mesh->createCell(far, b, a, c, false), nullptr);
  ElementVolumes volumes;
  EXPECT_NEAR(fc_mesh_measure::volumesByKind(*tet.mesh, &volumes), 1.0 / 6 - 2.0 / 6, 1e-15);
  EXPECT_NEAR(volumes.tetrahedra, -1.0 / 6, 1e-15);

  Mesh empty;
  EXPECT_EQ(fc_mesh_measure::volumesByKind(empty, &volumes), 0.0);
  EXPECT_EQ(volumes.tetrahedra, 0.0);
  EXPECT_EQ(volumes.pyramids, 0.0);
  EXPECT_EQ(fc_mesh_measure::countBoundaryFaces(empty, out), 0);
  EXPECT_EQ(fc_mesh_measure::countCellFaces(empty), 0);
  EXPECT_EQ(fc_mesh_measure::countOutputNodes(empty), 0u);
}

TEST(VolumeCounts, ElementsByKindCountASupercellOnceAtItsHead) {
  fixtures::VolumeMesh block = fixtures::tetBlock(2);  // 8 cubes of 6 cells
  ElementCounts counts;
  EXPECT_EQ(fc_mesh_measure::countElementsByKind(*block.mesh, &counts), 48u);
  EXPECT_EQ(counts.tetrahedra, 48u);

  // The six cells of the first cube form a hexahedron, the next three a prism.
  auto* hex = new supercell();
  hex->kind = SUPERCELL_HEX;
  for (int k = 0; k < 6; ++k) {
    hex->members[k] = block.cells[k];
    block.cells[k]->supercell = hex;
  }
  hex->count = 6;
  auto* prism = new supercell();
  prism->kind = SUPERCELL_PRISM;
  for (int k = 0; k < 3; ++k) {
    prism->members[k] = block.cells[8 - k];  // the head is not the first in the list
    block.cells[8 - k]->supercell = prism;
  }
  prism->count = 3;
  EXPECT_EQ(fc_mesh_measure::countElementsByKind(*block.mesh, &counts), 41u);
  EXPECT_EQ(counts.tetrahedra, 39u);
  EXPECT_EQ(counts.hexahedra, 1u);
  EXPECT_EQ(counts.prisms, 1u);
  EXPECT_EQ(counts.pyramids, 0u);
  EXPECT_EQ(fc_mesh_measure::countElementsByKind(*block.mesh, nullptr), 41u);
}

TEST(VolumeCounts, BrokenSupercellFaceFails) {
  // A hexahedron missing one corner cell of the cube: nine quad halves.
  fixtures::VolumeMesh cube = fixtures::cubeFiveTets();
  Node<R3>* const* n = cube.nodes.data();
  fixtures::makeSupercell(SUPERCELL_HEX, {n[0], n[1], n[3], n[2], n[4], n[5], n[7], n[6]},
                          {cube.cells[0], cube.cells[1], cube.cells[2], cube.cells[3]});
  ScopedLog log;
  EXPECT_THROW(fc_mesh_measure::countBoundaryFaces(*cube.mesh, nullptr), int);
  ASSERT_FALSE(log.captured().empty());
  EXPECT_NE(log.captured().back().find("error fc_mesh_measure.4510543 code-blue"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Dihedral angles and normal spread

TEST(DihedralAngle, RegularAndDegenerate) {
  const R3 r[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  EXPECT_NEAR(fc_geom_measure::tetMinDihedralAngle(r[0], r[1], r[2], r[3]), std::acos(1.0 / 3.0), 1e-12);
  EXPECT_NEAR(fc_geom_measure::tetMinDihedralAngle(r[0], r[1], r[3], r[2]), std::acos(1.0 / 3.0), 1e-12);
  // A cube's corner cell around its body diagonal: 45, 60 and 90 degrees.
  EXPECT_NEAR(fc_geom_measure::tetMinDihedralAngle(R3{0, 0, 0}, R3{1, 0, 0}, R3{1, 1, 0}, R3{1, 1, 1}), kPi / 4,
              1e-12);
  EXPECT_EQ(fc_geom_measure::tetMinDihedralAngle(R3{0, 0, 0}, R3{1, 0, 0}, R3{2, 0, 0}, R3{0, 0, 1}), 0.0);
  fixtures::VolumeMesh tet = fixtures::singleTet();
  EXPECT_NEAR(fc_geom_measure::cellMinDihedralAngle(*tet.cells[0]), std::acos(1 / std::sqrt(3.0)), 1e-12);
}

TEST(NormalSpread, FlatFoldedAndSingle) {
  fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
  HandleIntMap faces;
  fc_mesh_search2::collectNodeFaces(fan.nodes[0], faces);
  EXPECT_EQ(fc_mesh_measure::normalSpreadAngle(faces), 0.0);
  EXPECT_EQ(fc_mesh_measure::neighbourNormalSpread(fan.faces[0], fan.faces[1]), 0.0);

  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  faces.clear();
  faces.insert(cube.faces[0], 0);  // -z
  EXPECT_EQ(fc_mesh_measure::normalSpreadAngle(faces), 0.0);
  faces.insert(cube.faces[4], 0);  // -y
  EXPECT_NEAR(fc_mesh_measure::normalSpreadAngle(faces), kPi / 4, 1e-12);

  // More faces than the stack buffer holds.
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  faces.clear();
  for (Face<R3>* f : sphere.faces) faces.insert(f, 0);
  EXPECT_GT(fc_mesh_measure::normalSpreadAngle(faces), kPi / 2);
}

// ---------------------------------------------------------------------------
// Restored surface

TEST(RestoredSurface, ClosedMarkedSurfaceAndOpenEdges) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  for (Cell* cell : cube.cells)
    for (int f = 0; f < 4; ++f)
      if (cell->neighbours[f].cell == nullptr) cell->faceMarks[f] |= MARK_MESH1;
  EXPECT_TRUE(fc_mesh_measure::checkRestoredSurface(*cube.mesh, MARK_MESH1));
  for (Cell* cell : cube.cells) EXPECT_FALSE(cell->hasMark(MARK_CHARMED));

  // Every face counted once around the body diagonal (shared by all six cells).
  Edge* diagonal = cube.nodes[0]->edgeTo(cube.nodes[7]);
  ASSERT_NE(diagonal, nullptr);
  EXPECT_EQ(fc_mesh3::countMarkedFacesAroundEdge(*diagonal, MARK_MESH1), 0);  // inner faces only
  for (Cell* cell : cube.cells)
    for (auto& word : cell->faceMarks) word |= MARK_MESH2;
  EXPECT_EQ(fc_mesh3::countMarkedFacesAroundEdge(*diagonal, MARK_MESH2), 6);

  // One boundary face unmarked: its three edges are met by one marked face.
  Cell* cell = cube.cells[0];
  int open = 0;
  while (cell->neighbours[open].cell != nullptr) ++open;
  cell->faceMarks[open] &= ~MARK_MESH1;
  EXPECT_FALSE(fc_mesh_measure::checkRestoredSurface(*cube.mesh, MARK_MESH1));
  int charmedEdges = 0;
  for (DE* e : *cube.mesh->edges->children())
    if (e->hasMark(MARK_CHARMED)) ++charmedEdges;
  EXPECT_EQ(charmedEdges, 3);
  int charmedFaces = 0;
  for (Cell* c : cube.cells)
    for (std::uint64_t word : c->faceMarks)
      if (word & MARK_CHARMED) ++charmedFaces;
  EXPECT_EQ(charmedFaces, 3);  // the marked faces beside the hole
}

// ---------------------------------------------------------------------------
// Peak of a node

TEST(PeakOfNode, FlatFanAndSharpCone) {
  fixtures::SurfaceMesh flat = fixtures::nodeFan(6, 0.0);
  for (double degrees : {30.0, 90.0, 170.0, 179.0}) EXPECT_FALSE(fc_mesh_measure::definePeakOfNode(flat.nodes[0], degrees * kPi / 180));

  // Eight edges 11.3 degrees off the axis: inside a cone opening 30 degrees,
  // not one opening 20.
  fixtures::SurfaceMesh cone = fixtures::nodeFan(8, 5.0);
  EXPECT_TRUE(fc_mesh_measure::definePeakOfNode(cone.nodes[0], 30 * kPi / 180));
  EXPECT_FALSE(fc_mesh_measure::definePeakOfNode(cone.nodes[0], 20 * kPi / 180));
  // A lopsided apex needs the cone grown past its first two edges.
  cone.nodes[0]->point = R3{0.4, 0.1, 3.0};
  EXPECT_TRUE(fc_mesh_measure::definePeakOfNode(cone.nodes[0], 60 * kPi / 180));
  EXPECT_FALSE(fc_mesh_measure::definePeakOfNode(cone.nodes[0], 30 * kPi / 180));
  // A node without faces is no peak.
  Facet<R3> facet;
  EXPECT_FALSE(fc_mesh_measure::definePeakOfNode(fixtures::addNode(*facet.nodes, R3{}, 2), 1.0));
}

// ---------------------------------------------------------------------------
// Curvature jump

TEST(CurvatureJump, FlatterFrameWithinFiveSizes) {
  const tripole<R3> curved = curvedFrame(-1.0, 0.2);
  const tripole<R3> flat;  // no curvatures: flat
  EXPECT_TRUE(fc_mesh_measure::isCurvatureJump(2.0, 0.5, curved, flat));
  EXPECT_FALSE(fc_mesh_measure::isCurvatureJump(2.0, 0.1, curved, flat));  // 5 x 0.1 is not above r1 = 1
  EXPECT_FALSE(fc_mesh_measure::isCurvatureJump(2.0, 0.5, flat, curved));  // T1 without curvatures
  EXPECT_FALSE(fc_mesh_measure::isCurvatureJump(2.0, 0.5, curved, curvedFrame(0.5, 0.9)));  // not flatter by enough

  atom<R3> a;
  a.frame = curved;
  a.frame.size = 0.5f;
  EXPECT_TRUE(fc_mesh_measure::curvatureJumpAtAtom(2.0, a, flat));
  a.frame.size = -1.0f;
  EXPECT_THROW(fc_mesh_measure::curvatureJumpAtAtom(2.0, a, flat), int);
}

}  // namespace

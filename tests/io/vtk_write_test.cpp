// Legacy VTK writers: exact text on tiny meshes.

#include <gtest/gtest.h>

#include <memory>

#include "core/mark_bits.h"
#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/fixtures.h"
#include "volume/hex/supercell.h"

namespace {

using fc_io_de::mesh_fc::writeVtkFacet2;
using fc_io_de::mesh_fc::writeVtkFacet3;
using fc_io_de::mesh_fc::writeVtkFacet3Plain;
using fc_io_de::mesh_fc::writeVtkMeshBoundary;
using fc_io_de::mesh_fc::writeVtkMeshCellTypes;
using fc_io_de::mesh_fc::writeVtkMeshElements;
using iotest::point;

// Every writer here starts with this header, including the fixed title line.
const std::string kHeader = "# vtk DataFile Version 3.0\nvtk output\nASCII\nDATASET UNSTRUCTURED_GRID\n";

fixtures::SurfaceMesh singleTriangle() {
  fixtures::SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}})
    m.nodes.push_back(fixtures::addNode(*m.facet->nodes, p, 2));
  m.faces.push_back(m.facet->addFace(m.nodes[0], m.nodes[1], m.nodes[2]));
  return m;
}

class VtkWriteTest : public ::testing::Test {
 protected:
  // Paths are in the log's folder.
  std::string path(const char* name) const { return log.folder() + "/" + name; }
  std::string write3(fixtures::SurfaceMesh& m, fc_io_de::SaveFlags flags) {
    // A first argument of 1 writes the file. With 0, the call only returns true and writes
    // nothing, as CheckModeAndNullWriteNothing shows.
    EXPECT_TRUE(writeVtkFacet3(1, flags, m.facet.get(), path("out.vtk")));
    return iotest::readAll(path("out.vtk"));
  }
  ScopedLog log;
};

TEST_F(VtkWriteTest, SingleTriangleWithTopologyListsFaceEdgesAndVertices) {
  fixtures::SurfaceMesh m = singleTriangle();
  // There are 7 cells: one triangle, three edges and three vertices, with 4 + 3×3 + 3×2 = 19
  // values. The types are 5, 3 and 1, and ELEMENTS_TYPE gives each cell's corner count. Each index
  // is followed by a space.
  const std::string expected =
      kHeader + "POINTS 3 double\n" + point("0.0", "0.0", "0.0") + "\n" + point("1.0", "0.0", "0.0") + "\n" +
      point("0.0", "1.0", "0.0") +
      "\n\nCELLS 7 19\n3 0 1 2 \n2 0 1 \n2 1 2 \n2 2 0 \n1 0 \n1 1 \n1 2 \n"
      "\nCELL_TYPES 7\n5\n3\n3\n3\n1\n1\n1\n"
      "CELL_DATA 7\nSCALARS ELEMENTS_TYPE int\nLOOKUP_TABLE default\n3\n2\n2\n2\n1\n1\n1\n";
  EXPECT_EQ(write3(m, fc_io_de::SAVE_TOPOLOGY_AND_MARKS), expected);
  // Without the topology bit: the triangle alone, no cell data.
  EXPECT_EQ(write3(m, 0), kHeader + "POINTS 3 double\n" + point("0.0", "0.0", "0.0") + "\n" +
                              point("1.0", "0.0", "0.0") + "\n" + point("0.0", "1.0", "0.0") +
                              "\n\nCELLS 1 4\n3 0 1 2 \n\nCELL_TYPES 1\n5\n");
}

TEST_F(VtkWriteTest, EmptySurfaceKeepsOnlyTheHeaderAndTheElementArrayHead) {
  Facet<R3> empty;
  ASSERT_TRUE(writeVtkFacet3(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, &empty, path("e.vtk")));
  // With topology and marks, the element array head is written even with no points or cells.
  EXPECT_EQ(iotest::readAll(path("e.vtk")),
            kHeader + "CELL_DATA 0\nSCALARS ELEMENTS_TYPE int\nLOOKUP_TABLE default\n");
  ASSERT_TRUE(writeVtkFacet3(1, 0, &empty, path("e.vtk")));
  EXPECT_EQ(iotest::readAll(path("e.vtk")), kHeader);
}

TEST_F(VtkWriteTest, MarksGroupsAndSharedEdges) {
  fixtures::SurfaceMesh m = fixtures::octahedron();
  // The Steiner mark is set on both sides of one shared edge, so exactly one edge cell should
  // carry it.
  m.faces[0]->edgeMarks[0] |= MARK_STEINER_IN_EDGE;
  const FaceEdge twin = m.faces[0]->neighbours[0];
  twin.face->edgeMarks[twin.edge] |= MARK_STEINER_IN_EDGE;
  m.faces[0]->group = 2;
  m.nodes[5]->mark |= MARK_FIXED;
  const std::vector<std::string> lines = iotest::lines(write3(m, fc_io_de::SAVE_TOPOLOGY_AND_MARKS));
  // 8 faces, 12 edges (each shared edge once), 6 vertices.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CELLS 26 80"), lines.end());
  // This returns the line index of the named SCALARS array, or lines.size() when it is absent.
  const auto arrayAt = [&](const std::string& name) {
    return std::find(lines.begin(), lines.end(), "SCALARS " + name + " int") - lines.begin();
  };
  ASSERT_LT(arrayAt("ID_GROUP"), static_cast<long>(lines.size()));
  // No material is set, so no ID_MATERIAL array is expected.
  EXPECT_EQ(arrayAt("ID_MATERIAL"), static_cast<long>(lines.size()));
  // +2 skips the LOOKUP_TABLE line to the first value, which is face 0's group.
  EXPECT_EQ(lines[arrayAt("ID_GROUP") + 2], "2");
  const long fixed = arrayAt("MARK_FIXED");
  // The writer names this array with a trailing comma, and the search matches it as it stands.
  const long steiner = arrayAt("MARK_STEINER_IN_EDGE,");
  ASSERT_LT(fixed, steiner);
  ASSERT_LT(steiner, static_cast<long>(lines.size()));
  // The vertex of node 5 is the last cell; the marked edge is one edge cell.
  EXPECT_EQ(lines[fixed + 2 + 25], "2");
  EXPECT_EQ(lines[fixed + 2 + 24], "1");
  const auto first = lines.begin() + steiner + 2;
  EXPECT_EQ(std::count(first, first + 26, "2"), 1);
  // Values 8 to 19 are the twelve edge cells, so the single 2 there is the marked edge.
  EXPECT_EQ(std::count(first + 8, first + 20, "2"), 1);
}

TEST_F(VtkWriteTest, FloatFormatFollowsTheConfiguration) {
  Config& config = fc_sys::sysEnv().configuration;
  fixtures::SurfaceMesh m = singleTriangle();
  m.nodes[1]->point.x = 0.1;
  ASSERT_EQ(config.setInt(1, "io_mesh_write_dbl", 4, false), 1);
  const std::vector<std::string> asFloat = iotest::lines(write3(m, 0));
  // The setting is reset right after the write, so later tests see the default even if the checks
  // below fail.
  config.resetToDefault("io_mesh_write_dbl");
  EXPECT_EQ(asFloat[4], "POINTS 3 float");
  // 0.1 stored as a float is about 0.10000000149, which prints as 0.1000000015 to ten decimals.
  EXPECT_EQ(asFloat[6], " 0.1000000015  0.0          0.0        ");
  const std::vector<std::string> asDouble = iotest::lines(write3(m, 0));
  EXPECT_EQ(asDouble[6], point("0.1", "0.0", "0.0"));
}

TEST_F(VtkWriteTest, PlanarSurfaceWritesAZeroThirdCoordinate) {
  fixtures::PlanarMesh m = fixtures::planarSquare();
  ASSERT_TRUE(writeVtkFacet2(1, 0, m.facet.get(), path("p.vtk")));
  const std::vector<std::string> lines = iotest::lines(iotest::readAll(path("p.vtk")));
  EXPECT_EQ(lines[4], "POINTS 5 double");
  // Each planar point ends with a third coordinate of 0.
  EXPECT_EQ(lines[5].substr(lines[5].size() - 2), " 0");
  // Four triangles need 4 × 4 = 16 values.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CELLS 4 16"), lines.end());
}

TEST_F(VtkWriteTest, PlainWriterGivesQuadsAsFourCornerCells) {
  fixtures::SurfaceMesh m = fixtures::quadStrip(2);
  ASSERT_TRUE(writeVtkFacet3Plain(1, m.facet.get(), path("q.vtk")));
  const std::string text = iotest::readAll(path("q.vtk"));
  // Corners after, opposite and before the joined edge, then the partner's far corner.
  EXPECT_NE(text.find("\nCELLS 2 10\n4 0 1 4 3 \n4 1 2 5 4 \n\nCELL_TYPES 2\n9\n9\n"), std::string::npos) << text;
  // The plain writer writes no cell arrays.
  EXPECT_EQ(text.find("CELL_DATA"), std::string::npos);
}

TEST_F(VtkWriteTest, CheckModeAndNullWriteNothing) {
  fixtures::SurfaceMesh m = singleTriangle();
  // With a first argument of 0, the call returns true without creating the file. A null facet
  // returns false, and neither call leaves a file behind.
  EXPECT_TRUE(writeVtkFacet3(0, 0, m.facet.get(), path("none.vtk")));
  EXPECT_FALSE(writeVtkFacet3(1, 0, nullptr, path("none.vtk")));
  EXPECT_FALSE(std::ifstream(path("none.vtk")).good());
  // A folder that can't be made: the open failure is a warning.
  const std::string bad = "/proc/zentrav_no/such/x.vtk";
  EXPECT_FALSE(writeVtkFacet3(1, 0, m.facet.get(), bad));
  EXPECT_EQ(iotest::warnings(log).back(), "can't open \"" + bad + "\" file for writing");
}

TEST_F(VtkWriteTest, FullDeviceGivesFalseAndAWarning) {
  // /dev/full opens, but every write to it fails for lack of space, so the writer's completion
  // check reports the failure.
  if (!std::ofstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full";
  fixtures::SurfaceMesh m = fixtures::octahedron();
  EXPECT_FALSE(writeVtkFacet3(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, m.facet.get(), "/dev/full"));
  EXPECT_EQ(iotest::warnings(log).back(), "file /dev/full could not be written completely");
}

TEST_F(VtkWriteTest, VolumeElementsWithAndWithoutMarks) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  const std::string points = "POINTS 4 double\n" + point("0.0", "0.0", "0.0") + "\n" + point("1.0", "0.0", "0.0") +
                             "\n" + point("0.0", "1.0", "0.0") + "\n" + point("0.0", "0.0", "1.0") + "\n";
  // This is one tetrahedron of type 10, with 5 values.
  const std::string plain = kHeader + points + "\nCELLS 1 5\n4 0 1 2 3 \n\nCELL_TYPES 1\n10\n";
  ASSERT_TRUE(writeVtkMeshElements(1, 0, m.mesh.get(), path("v.vtk")));
  EXPECT_EQ(iotest::readAll(path("v.vtk")), plain);
  ASSERT_TRUE(writeVtkMeshElements(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, m.mesh.get(), path("v.vtk")));
  // The marks flag alone changes nothing while no mark is set.
  EXPECT_EQ(iotest::readAll(path("v.vtk")), plain);

  m.nodes[0]->mark |= MARK_FIXED;
  ASSERT_TRUE(writeVtkMeshElements(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, m.mesh.get(), path("v.vtk")));
  // One fixed node brings in vertex cells for all four nodes. Its MARK_FIXED value is 2 and the
  // others are 1.
  EXPECT_EQ(iotest::readAll(path("v.vtk")),
            kHeader + points +
                "\nCELLS 5 13\n4 0 1 2 3 \n1 0 \n1 1 \n1 2 \n1 3 \n\nCELL_TYPES 5\n10\n1\n1\n1\n1\n"
                "CELL_DATA 5\nSCALARS ELEMENTS_TYPE int\nLOOKUP_TABLE default\n4\n1\n1\n1\n1\n"
                "SCALARS MARK_FIXED int\nLOOKUP_TABLE default\n1\n2\n1\n1\n1\n");
}

TEST_F(VtkWriteTest, VolumeFaceMarksListEachSharedFaceOnce) {
  fixtures::VolumeMesh m = fixtures::twoTetsSharingFace();
  m.cells[0]->faceMarks[0] |= MARK_REQUIRED;
  ASSERT_TRUE(writeVtkMeshElements(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, m.mesh.get(), path("f.vtk")));
  const std::string text = iotest::readAll(path("f.vtk"));
  // 2 cells and 7 distinct faces.
  EXPECT_NE(text.find("\nCELLS 9 38\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SCALARS MARK_REQUIRED int"), std::string::npos);
}

TEST_F(VtkWriteTest, BoundaryOfATetNumbersPointsByFirstAppearance) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  ASSERT_TRUE(writeVtkMeshBoundary(1, m.mesh.get(), path("b.vtk")));
  EXPECT_EQ(iotest::readAll(path("b.vtk")),
            kHeader + "POINTS 4 double\n" + point("1.0", "0.0", "0.0") + "\n" + point("0.0", "1.0", "0.0") + "\n" +
                point("0.0", "0.0", "1.0") + "\n" + point("0.0", "0.0", "0.0") +
                "\n\nCELLS 4 16\n3 0 1 2\n3 3 2 1\n3 3 0 2\n3 3 1 0\n\nCELL_TYPES 4\n5\n5\n5\n5\n");
  Mesh empty;
  ASSERT_TRUE(writeVtkMeshBoundary(1, &empty, path("b.vtk")));
  EXPECT_EQ(iotest::readAll(path("b.vtk")), kHeader);
}

TEST_F(VtkWriteTest, CellTypesWritesSupercellsOnceWithTheirKinds) {
  fixtures::VolumeMesh m = fixtures::cubeSixTets();
  ASSERT_TRUE(writeVtkMeshCellTypes(1, m.mesh.get(), path("c.vtk")));
  // With no supercell, no CELL_DATA is written.
  EXPECT_EQ(iotest::readAll(path("c.vtk")).find("CELL_DATA"), std::string::npos);

  // Three of the six cells form a prism over the triangle 0, 1, 3 of the bottom.
  auto* prism = new supercell;
  prism->kind = SUPERCELL_PRISM;
  // The corners are 0, 1, 3 on the bottom and 4, 5, 7 above them.
  const int corners[6] = {0, 1, 3, 4, 5, 7};
  for (int i = 0; i < 6; ++i) prism->nodes[i] = m.nodes[corners[i]];
  int members = 0;
  // A cell is a member when all four of its nodes are among the prism's six corners.
  for (Cell* cell : m.cells) {
    bool inside = true;
    for (int i = 0; i < 4; ++i)
      inside = inside && std::find(prism->nodes, prism->nodes + 6, cell->node(i)) != prism->nodes + 6;
    if (!inside) continue;
    prism->members[members++] = cell;
    cell->supercell = prism;
  }
  ASSERT_EQ(members, 3);
  prism->count = 3;
  ASSERT_TRUE(writeVtkMeshCellTypes(1, m.mesh.get(), path("c.vtk")));
  const std::string text = iotest::readAll(path("c.vtk"));
  // The prism is written once in place of its three members, next to the three other tetrahedra: 7
  // + 3 × 5 = 22 values.
  EXPECT_NE(text.find("\nCELLS 4 22\n"), std::string::npos) << text;
  // The prism's corners come out as 0 3 1 for the bottom triangle and 4 7 5 for the top, each in
  // reverse of the stored order.
  EXPECT_NE(text.find("\n6 0 3 1 4 7 5 \n"), std::string::npos) << text;
  EXPECT_NE(text.find("CELL_DATA 4\nSCALARS CELL_TYPE int\nLOOKUP_TABLE default\n"), std::string::npos);
  // 13 is the VTK wedge cell type.
  EXPECT_NE(text.find("\n13\n"), std::string::npos);
}

}  // namespace

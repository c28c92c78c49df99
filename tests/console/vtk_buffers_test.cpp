/*
 * Tests the VTK legacy readers and writers that move meshes between files and the fake exports'
 * surface (3) and volume (4) buffers. Writers are checked for exact layout, conversion of cell
 * codes to VTK types, prism corner order and error messages. Readers are checked for filling the
 * buffers, and for each malformed input, for which of two messages they print and for leaving the
 * buffer empty.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/fake_exports.h"
#include "console/vtk_buffers.h"
#include "console/vtk_files.h"

namespace fs = std::filesystem;

namespace {

using Nodes = std::vector<std::array<double, 3>>;
using Cells = std::vector<fake_exports::Cell>;

using vtk_test::header;

// A prism in the library's corner order: the normal of its first triangle
// (right-hand rule) points towards the second triangle.
const Nodes prismNodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};

// Each test gets fresh fake exports and its own temporary folder, named from the process id and
// test name.
class ConsoleVtk : public vtk_test::FilesTest {
 protected:
  void SetUp() override {
    fake_exports::install();
    dir_ = fs::temp_directory_path() /
           ("zentrav_vtk_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

};

TEST_F(ConsoleVtk, SurfaceWriterLayout) {
  // Mixed surface codes 3 and 4 become VTK types 5 and 9; coordinates print with 15 significant
  // digits, so 1/3 becomes 0.333333333333333.
  fake_exports::setMesh(3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.1, 1.0 / 3, 1e-20}, {123456789012345678.0, -2.5, 0}},
                        {{3, {0, 1, 2}}, {4, {0, 1, 2, 3}}, {3, {2, 3, 4}}});
  const std::string p = path("surface.vtk");
  EXPECT_EQ(printed([&] { return console::writeVtkSurface(p); }, true), "");
  // The CELLS total is the cell count plus all node counts: 3+1 + 4+1 + 3+1 = 13.
  EXPECT_EQ(readFile(p), header +
                             "POINTS 5 double\n"
                             "0 0 0\n1 0 0\n1 1 0\n0.1 0.333333333333333 1e-20\n1.23456789012346e+17 -2.5 0\n"
                             "\nCELLS 3 13\n3 0 1 2\n4 0 1 2 3\n3 2 3 4\n"
                             "\nCELL_TYPES 3\n5\n9\n5\n");
  // The buffer's output is closed again after a successful write.
  EXPECT_FALSE(fake_exports::buffer(3).outputOpen);
}

TEST_F(ConsoleVtk, VolumeWriterAddsCellTypesOnlyForNonTetrahedra) {
  // A volume made only of code-5 cells is written without a CELL_DATA section.
  fake_exports::setMesh(4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{5, {0, 1, 2, 3}}});
  const std::string tets = path("tets.vtk");
  ASSERT_TRUE(console::writeVtkVolume(tets));
  EXPECT_EQ(readFile(tets), header +
                                "POINTS 4 double\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
                                "\nCELLS 1 5\n4 0 1 2 3\n"
                                "\nCELL_TYPES 1\n10\n");

  Nodes nodes(8, {0, 0, 0});
  // Codes 5 to 8 become VTK types 10, 12, 13 and 14; the total is 5+9+7+6 = 27, the prism's
  // corners are written as 0 2 1 3 5 4, and CELL_DATA keeps the buffer codes.
  fake_exports::setMesh(4, nodes,
                        {{5, {0, 1, 2, 3}},
                         {6, {0, 1, 2, 3, 4, 5, 6, 7}},
                         {7, {0, 1, 2, 3, 4, 5}},
                         {8, {0, 1, 2, 3, 4}}});
  const std::string mixed = path("mixed.vtk");
  std::string eightOrigins;
  for (int i = 0; i < 8; ++i) eightOrigins += "0 0 0\n";
  ASSERT_TRUE(console::writeVtkVolume(mixed));
  EXPECT_EQ(readFile(mixed), header + "POINTS 8 double\n" + eightOrigins +
                                 "\nCELLS 4 27\n4 0 1 2 3\n8 0 1 2 3 4 5 6 7\n6 0 2 1 3 5 4\n5 0 1 2 3 4\n"
                                 "\nCELL_TYPES 4\n10\n12\n13\n14\n"
                                 "\nCELL_DATA 4\nSCALARS CELL_TYPE int\nLOOKUP_TABLE default\n5\n6\n7\n8\n");
}

TEST_F(ConsoleVtk, WriterFailures) {
  const std::string p = path("out.vtk");
  // With empty buffers each writer reports the missing mesh and creates no file.
  EXPECT_EQ(printed([&] { return console::writeVtkVolume(p); }, false),
            "ERROR. Mesh in buffer of libzentrav.so doesn't exist.\n");
  EXPECT_EQ(printed([&] { return console::writeVtkSurface(p); }, false),
            "ERROR. Surface in buffer of libzentrav.so doesn't exist.\n");
  EXPECT_FALSE(fs::exists(p));

  fake_exports::setMesh(3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{3, {0, 1, 2}}});
  // A path in a folder that does not exist fails to open for writing.
  const std::string nowhere = path("no/such/folder/out.vtk");
  EXPECT_EQ(printed([&] { return console::writeVtkSurface(nowhere); }, false),
            "ERROR. Can't open file " + nowhere + " for writing\n");

  // A tetrahedron code has no place in the surface buffer.
  fake_exports::setMesh(3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{3, {0, 1, 2}}, {5, {0, 1, 2, 3}}});
  EXPECT_EQ(printed([&] { return console::writeVtkSurface(p); }, false),
            "ERROR. Output from libzentrav.so buffer failed.\n");
  EXPECT_FALSE(fake_exports::buffer(3).outputOpen);
}

// The signed volume of a VTK wedge is positive when the normal of its first
// triangle (right-hand rule) points away from the second triangle.
TEST_F(ConsoleVtk, PrismIsWrittenInVtkCornerOrder) {
  fake_exports::setMesh(4, prismNodes, {{7, {0, 1, 2, 3, 4, 5}}});
  const std::string p = path("prism.vtk");
  ASSERT_TRUE(console::writeVtkVolume(p));

  std::istringstream file(readFile(p));
  std::string word;
  // Words are skipped up to the CELLS keyword so that the first cell can be read.
  while (file >> word && word != "CELLS") {
  }
  unsigned m = 0, total = 0, count = 0;
  unsigned c[6];
  ASSERT_TRUE(file >> m >> total >> count >> c[0] >> c[1] >> c[2] >> c[3] >> c[4] >> c[5]);
  ASSERT_EQ(count, 6u);
  auto sub = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  };
  const auto& p0 = prismNodes[c[0]];
  // e1 and e2 span the first triangle from corner 0, and up points to the first corner of the
  // second triangle.
  const auto e1 = sub(prismNodes[c[1]], p0), e2 = sub(prismNodes[c[2]], p0), up = sub(prismNodes[c[3]], p0);
  const std::array<double, 3> normal = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                        e1[0] * e2[1] - e1[1] * e2[0]};
  // With the written order 0 2 1 3 5 4: e1 = (0,1,0), e2 = (1,0,0), normal = (0,0,-1), up =
  // (0,0,1), and the dot product is -1.
  EXPECT_LT(normal[0] * up[0] + normal[1] * up[1] + normal[2] * up[2], 0.0);
}

TEST_F(ConsoleVtk, PrismHasPositiveVolumeWhenVtkReadsIt) {
  // The read-back runs only where python3 can import vtk; otherwise the test is skipped.
  if (std::system("/usr/bin/python3 -c 'import vtk' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with the vtk module is not installed; the VTK read-back is skipped";
  fake_exports::setMesh(4, prismNodes, {{7, {0, 1, 2, 3, 4, 5}}});
  const std::string p = path("prism.vtk");
  ASSERT_TRUE(console::writeVtkVolume(p));
  // The volume by the divergence theorem over VTK's own faces of the cell,
  // whose corner orders face outwards for a well-formed cell.
  const std::string script = writeFile("volume.py",
                                       "import sys, vtk\n"
                                       "r = vtk.vtkUnstructuredGridReader()\n"
                                       "r.SetFileName(sys.argv[1])\n"
                                       "r.Update()\n"
                                       "cell = r.GetOutput().GetCell(0)\n"
                                       "assert cell.GetCellType() == 13\n"
                                       "volume = 0.0\n"
                                       "for f in range(cell.GetNumberOfFaces()):\n"
                                       "    pts = cell.GetFace(f).GetPoints()\n"
                                       "    p = [pts.GetPoint(i) for i in range(pts.GetNumberOfPoints())]\n"
                                       "    for i in range(1, len(p) - 1):\n"
                                       "        a, b, c = p[0], p[i], p[i + 1]\n"
                                       "        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])\n"
                                       "                   + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6\n"
                                       "print(volume)\n"
                                       "sys.exit(0 if volume > 0 else 1)\n");
  // The script exits 0 only when VTK reads a type-13 cell whose summed face volume is positive.
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + p).c_str()), 0);
}

TEST_F(ConsoleVtk, ReadersStreamFilesIntoTheBuffers) {
  // Points are float, spread unevenly over lines and separated by double spaces, so the reader has
  // to parse by tokens.
  const std::string surface = writeFile("poly.vtk",
                                        "# vtk DataFile Version 3.0\nanything\nASCII\nDATASET POLYDATA\n"
                                        "POINTS 4 float\n0 0 0  1 0 0\n0 1 0 0 0 1.5\n"
                                        "POLYGONS 2 8\n3 0 1 2\n3 0 2 3\n");
  EXPECT_EQ(printed([&] { return console::readVtkSurface(surface); }, true), "");
  const fake_exports::Buffer& s = fake_exports::buffer(3);
  // The buffer's input is closed after a successful read.
  EXPECT_FALSE(s.inputOpen);
  ASSERT_EQ(s.nodes.size(), 4u);
  EXPECT_EQ(s.nodes[3][2], 1.5);
  ASSERT_EQ(s.cells.size(), 2u);
  EXPECT_EQ(s.cells[1].nodes, (std::vector<unsigned>{0, 2, 3}));

  // The volume writer's own output reads back; its CELL_DATA is ignored.
  fake_exports::setMesh(4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                        {{5, {0, 1, 2, 3}}, {5, {1, 2, 3, 4}}});
  const std::string volume = path("tets.vtk");
  ASSERT_TRUE(console::writeVtkVolume(volume));
  // The volume buffer is reset so that the read-back alone fills it.
  fake_exports::buffer(4) = fake_exports::Buffer{};
  EXPECT_EQ(printed([&] { return console::readVtkVolume(volume); }, true), "");
  const fake_exports::Buffer& v = fake_exports::buffer(4);
  ASSERT_EQ(v.cells.size(), 2u);
  EXPECT_EQ(v.cells[1].code, 5);
  EXPECT_EQ(v.cells[1].nodes, (std::vector<unsigned>{1, 2, 3, 4}));
  EXPECT_EQ(v.nodes[4][0], 1.0);
}

TEST_F(ConsoleVtk, ReaderFailuresLeaveTheBufferEmpty) {
  const std::string points = "POINTS 4 double\n0 0 0 1 0 0 0 1 0 0 0 1\n";
  const std::string tet = "CELLS 1 5\n4 0 1 2 3\nCELL_TYPES 1\n10\n";
  // data cases expect the incorrect-data message (with its double space); input cases expect the
  // buffer-input failure message.
  enum Kind { data, input };
  struct Case {
    const char* what;
    int type;
    std::string content;
    Kind kind;
  };
  const Case cases[] = {
      {"no POINTS", 3, "POLYGONS 1 4\n3 0 1 2\n", data},
      {"too few coordinates", 3, "POINTS 4 double\n0 0 0 1 0 0 0 1\n", data},
      {"POINTS count 0", 3, "POINTS 0 double\nPOLYGONS 1 4\n3 0 1 2\n", input},
      {"declared count far beyond the file", 3, "POINTS 4000000000 double\n0 0 0 1 0 0\n", data},
      {"no POLYGONS (the writer's own layout)", 3, points + tet, data},
      {"header only", 3, "", data},
      {"no polygon within the integer total", 3, points + "POLYGONS 1 0\n", data},
      {"polygon of 4 nodes", 3, points + "POLYGONS 1 5\n4 0 1 2 3\n", data},
      {"total that cuts a polygon", 3, points + "POLYGONS 2 6\n3 0 1 2\n3 0 2 3\n", data},
      {"node number at the node count", 3, points + "POLYGONS 1 4\n3 0 1 4\n", input},
      {"more polygons than declared", 3, points + "POLYGONS 1 8\n3 0 1 2\n3 0 2 3\n", input},
      {"hexahedron", 4, points + "CELLS 1 9\n8 0 1 2 3 0 1 2 3\nCELL_TYPES 1\n12\n", input},
      {"node number at the node count", 4, points + "CELLS 1 5\n4 0 1 2 4\nCELL_TYPES 1\n10\n", input},
      {"cell of 3 nodes", 4, points + "CELLS 1 5\n3 0 1 2 3\nCELL_TYPES 1\n10\n", data},
      {"integer total beyond 5 per cell", 4, points + "CELLS 1 6\n4 0 1 2 3 0\nCELL_TYPES 1\n10\n", data},
      {"integer total short of the cells", 4, points + "CELLS 2 9\n4 0 1 2 3 4 0 1 2\nCELL_TYPES 2\n10 10\n", data},
      {"type count differs", 4, points + "CELLS 1 5\n4 0 1 2 3\nCELL_TYPES 2\n10 10\n", data},
      {"no CELL_TYPES", 4, points + "CELLS 1 5\n4 0 1 2 3\n", data},
      {"declared total far beyond the file", 4, points + "CELLS 1 4000000000\n4 0 1 2 3\nCELL_TYPES 1\n10\n", data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer starts with nodes and no cells, so every failure must be seen to empty it.
    fake_exports::setMesh(c.type, prismNodes, {});
    const std::string p = writeFile("bad.vtk", "# vtk DataFile Version 3.0\nbad\nASCII\n" + c.content);
    const std::string out =
        printed([&] { return c.type == 3 ? console::readVtkSurface(p) : console::readVtkVolume(p); }, false);
    EXPECT_EQ(out, c.kind == data ? "ERROR. Data in file  " + p + " is incorrect.\n"
                                  : std::string("ERROR. Input to libzentrav.so buffer failed.\n"));
    EXPECT_TRUE(fake_exports::buffer(c.type).nodes.empty());
    EXPECT_FALSE(fake_exports::buffer(c.type).hasMesh);
  }

  fake_exports::setMesh(4, prismNodes, {});
  // A missing file is reported as not opening for reading, and the buffer is emptied.
  const std::string missing = path("missing.vtk");
  EXPECT_EQ(printed([&] { return console::readVtkVolume(missing); }, false),
            "ERROR. Can't open file " + missing + " for reading\n");
  EXPECT_FALSE(fake_exports::buffer(4).hasMesh);

  fake_exports::setMesh(3, prismNodes, {});
  // A folder given as the file name is reported in the same way as a missing file.
  const std::string folder = dir_.string();
  EXPECT_EQ(printed([&] { return console::readVtkSurface(folder); }, false),
            "ERROR. Can't open file " + folder + " for reading\n");
  EXPECT_FALSE(fake_exports::buffer(3).hasMesh);
}

}  // namespace

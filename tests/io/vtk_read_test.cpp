// Legacy VTK reader: what it builds, and its answer to broken files.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "core/mark_bits.h"
#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/consistency.h"
#include "support/fixtures.h"

namespace {

using fc_io_de::mesh_fc::readVtk;

// These are the version line, a title line and the ASCII encoding line.
const std::string kHead = "# vtk DataFile Version 3.0\ntitle\nASCII\n";
const std::string kGrid = kHead + "DATASET UNSTRUCTURED_GRID\n";
const std::string kPoly = kHead + "DATASET POLYDATA\n";
const std::string kSquare = "POINTS 4 float\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
const std::string kNoCell = "*.vtk file holds no surface cell";

class VtkReadTest : public ::testing::Test {
 protected:
  // Reads the text; the facet (null when none) stays owned by the test.
  bool read(const std::string& text) {
    const std::string file = log.folder() + "/in.vtk";
    iotest::writeAll(file, text);
    // The list starts with one null entry, and after the call at most one entry may remain.
    std::list<DE*> objects{nullptr};
    log.clear();
    const bool ok = readVtk(file, objects);
    EXPECT_LE(objects.size(), 1u);
    // When an entry remains, facet takes ownership of it as an R3 facet.
    facet.reset(objects.empty() ? nullptr : de::toFacetR3(objects.front()));
    return ok;
  }
  std::vector<Face<R3>*> faces() const {
    std::vector<Face<R3>*> all;
    // children() is checked first, because a facet with an empty face list may have no child list.
    if (facet && facet->faces->children())
      for (DE* child : *facet->faces->children()) all.push_back(static_cast<Face<R3>*>(child));
    return all;
  }
  ScopedLog log;
  std::unique_ptr<Facet<R3>> facet;
};

// result is the expected return value of readVtk, and messages are the expected warnings, in
// order.
struct BrokenFile {
  const char* what;
  std::string text;
  bool result;
  std::vector<std::string> messages;
};

TEST_F(VtkReadTest, BrokenFilesTable) {
  // This is the grid header plus the four points of the unit square, with no cells.
  const std::string two = kGrid + kSquare;
  const std::vector<BrokenFile> cases = {
      {"binary encoding", kHead.substr(0, 34) + "BINARY\n", false, {"*.vtk file reading: incorrect syntax(ln. 3)"}},
      {"points only", two, false, {kNoCell}},
      {"other data set kind", kHead + "DATASET STRUCTURED_GRID\n" + kSquare, false, {kNoCell}},
      {"point index past the points", two + "CELLS 1 4\n3 0 1 4\nCELL_TYPES 1\n5\n", false,
       {"*.vtk file reading: incorrect data, a cell refers to a point that is not in POINTS"}},
      {"cell list shorter than its cells", two + "CELLS 2 4\n3 0 1 2\nCELL_TYPES 2\n5\n5\n", false,
       {"*.vtk file reading: incorrect data, a cell list is shorter than the cells it declares"}},
      // The file ends too early: at its last line.
      {"list cut short", kGrid + "POINTS 2 float\n0 0 0 1 0\n" + std::string(30, '\n'), false,
       {"*.vtk file reading: incorrect syntax(ln. 36)"}},
      {"point not finite", kGrid + "POINTS 2 float\n0 0 0\n1 Infinity 0\n", false,
       {"*.vtk file reading: a coordinate is not a finite number (ln. 7)"}},
      {"count beyond the file", kGrid + "POINTS 1431655766 float\n0 0 0\n", false,
       {"*.vtk file reading: incorrect syntax(ln. 5)"}},
      {"more values on a line than remain", kGrid + "POINTS 1 float\n0 0 0 1\n" + std::string(9, '\n'), false,
       {"*.vtk file reading: incorrect syntax(ln. 6)"}},
      {"cell types before cells", two + "CELL_TYPES 1\n5\n", false, {"*.vtk file reading: incorrect syntax(ln. 10)"}},
      {"cells against cell types", two + "CELLS 1 4\n3 0 1 2\nCELL_TYPES 2\n5\n", false,
       {"*.vtk file reading: incorrect syntax, number of cells not equal to number of celltypes"}},
      {"both data set kinds", two + "CELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n5\nDATASET POLYDATA\nPOLYGONS 1 4\n3 0 2 3\n",
       false, {"*.vtk file reading: incorrect data, both POLYDATA and UNSTRUCTURED can not be used in one file"}},
      {"cell data longer than the elements",
       two + "CELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n5\nCELL_DATA 1\nSCALARS fixed int 4\nLOOKUP_TABLE default\n1 0 0 0\n",
       false, {"*.vtk file reading: incorrect data, CELL_DATA holds more values than there are cells"}},
      {"cell data count above the cells", two + "CELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n5\nCELL_DATA 2\n", false,
       {"*.vtk file reading: incorrect syntax(ln. 14)"}},
      {"scalar type in capitals", two + "CELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n5\nCELL_DATA 1\nSCALARS fixed INT\n",
       false, {"*.vtk file reading: incorrect syntax(ln. 15)"}},
      {"five components", two + "CELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n5\nCELL_DATA 1\nSCALARS fixed int 5\n", false,
       {"*.vtk file reading: incorrect syntax(ln. 15)"}},
      {"vertex on a removed point",
       kPoly + kSquare + "VERTICES 1 2\n1 3\nPOLYGONS 1 4\n3 0 1 2\nCELL_DATA 2\nSCALARS fixed int\n1\n0\n", false,
       {"*.vtk file reading: incorrect data, a vertex refers to a point that no face uses"}},
      {"same triangle twice", two + "CELLS 2 8\n3 0 1 2\n3 0 1 2\nCELL_TYPES 2\n5\n5\n", true,
       {"*.vtk file reading: unable to create triangle surface face (CELL id=1)"}},
      {"repeated corner", two + "CELLS 2 8\n3 0 1 2\n3 0 0 3\nCELL_TYPES 2\n5\n5\n", true,
       {"*.vtk file reading: 1 cells skipped, their corners are not distinct points"}},
      // The quad is cut along 1-3 (its corner 3 is reflex); its triangle on
      // 0-1, which two triangles already share, is refused, so the join
      // fails too and the message comes twice.
      {"quad over a taken edge",
       kGrid + "POINTS 6 float\n0 0 0\n1 0 0\n1 1 0\n0.7 0.3 0\n0.5 -1 0\n0.5 -1 1\n" +
           "CELLS 3 13\n3 0 1 4\n3 1 0 5\n4 0 1 2 3\nCELL_TYPES 3\n5\n5\n9\n",
       true,
       {"*.vtk file reading: unable to create quadrilateral surface face (CELL id=2)",
        "*.vtk file reading: unable to create quadrilateral surface face (CELL id=2)"}},
      {"line without a face", kPoly + kSquare + "LINES 1 3\n2 0 3\nPOLYGONS 1 4\n3 0 1 2\n", true,
       {"*.vtk file reading: unable to identify edge (LINE with POINT IDs: 0, 3)"}},
      {"third polygon on an edge", kPoly + kSquare + "POLYGONS 3 12\n3 0 1 2\n3 1 0 3\n3 0 1 3\n", true,
       {"*.vtk file reading: unable to create triangle surface face (POLYGON id=2)"}},
  };
  // For each case, the return value, the exact warnings and whether a facet exists are checked.
  for (const BrokenFile& c : cases) {
    EXPECT_EQ(read(c.text), c.result) << c.what;
    EXPECT_EQ(iotest::warnings(log), c.messages) << c.what;
    // A facet is expected only when the read succeeds and the text has a CELLS or POLYGONS
    // section; for example, "points only" must leave facet null.
    const bool connectivity =
        c.text.find("CELLS") != std::string::npos || c.text.find("POLYGONS") != std::string::npos;
    EXPECT_EQ(facet != nullptr, c.result && connectivity) << c.what;
  }
}

TEST_F(VtkReadTest, TrianglesQuadsAndFixedMarks) {
  // Point 5 is used only by the vertex cell (type 1). Cell 0 is the triangle 1 4 2, and cell 1 is
  // the quad 0 1 2 3. Among the cell arrays, FIXED marks only the quad, and the float feature
  // array and the POINT_DATA block leave no mark on the faces.
  const std::string text = kGrid + "POINTS 6 double\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 0 0\n7 7 7\n" +
                           "CELLS 3 11\n3 1 4 2\n4 0 1 2 3\n1 5\nCELL_TYPES 3\n5\n9\n1\n"
                           "POINT_DATA 6\nSCALARS ignored int\nLOOKUP_TABLE default\n1 1 1 1 1 1\n"
                           "CELL_DATA 3\nSCALARS FIXED int\nLOOKUP_TABLE default\n0\n1\n0\n"
                           "SCALARS feature float\nLOOKUP_TABLE default\n1 1 1\n";
  ASSERT_TRUE(read(text));
  EXPECT_TRUE(iotest::warnings(log).empty());
  ASSERT_TRUE(facet);
  EXPECT_TRUE(consistency::isConsistent(*facet));
  // The point only a vertex cell used is gone.
  EXPECT_EQ(facet->nodes->childCount(), 5u);
  const std::vector<Face<R3>*> all = faces();
  ASSERT_EQ(all.size(), 3u);
  // Faces come in cell order: the lone triangle first, then the quad's two halves. The halves are
  // joined across quadEdge and both carry the quad's fixed mark.
  EXPECT_EQ(all[0]->quadEdge, -1);
  EXPECT_EQ(all[0]->mark & MARK_FIXED, 0u);
  EXPECT_GE(all[1]->quadEdge, 0);
  EXPECT_EQ(all[1]->neighbours[all[1]->quadEdge].face, all[2]);
  EXPECT_NE(all[1]->mark & MARK_FIXED, 0u);
  EXPECT_NE(all[2]->mark & MARK_FIXED, 0u);
  for (Face<R3>* f : all) EXPECT_EQ(f->mark & MARK_FEATURE_USER, 0u);
}

TEST_F(VtkReadTest, ConcaveQuadIsCutThroughItsReflexCorner) {
  // Corner 2 at (0.3, 0.3) points into the quad.
  ASSERT_TRUE(read(kPoly + "POINTS 4 float\n0 0 0\n1 0 0\n0.3 0.3 0\n0 1 0\nPOLYGONS 1 5\n4 0 1 2 3\n"));
  const std::vector<Face<R3>*> all = faces();
  ASSERT_EQ(all.size(), 2u);
  const int e = all[0]->quadEdge;
  ASSERT_GE(e, 0);
  // The diagonal is edge e of the first half, from corner e to corner e + 1.
  const std::set<Node<R3>*> diagonal{all[0]->cornerNode(e), all[0]->cornerNode((e + 1) % 3)};
  EXPECT_TRUE(diagonal.count(all[0]->cornerNode(0)) + diagonal.count(all[0]->cornerNode(1)) +
                  diagonal.count(all[0]->cornerNode(2)) == 2);
  // The ends are ordered by x alone.
  std::set<R3, bool (*)(const R3&, const R3&)> ends([](const R3& a, const R3& b) { return a.x < b.x; });
  for (Node<R3>* n : diagonal) ends.insert(n->point);
  // The cut 0-2 has ends at x = 0 and x = 0.3, while the other diagonal 1-3 would have ends at x =
  // 1 and x = 0, so these two values identify the cut through reflex corner 2.
  EXPECT_EQ(ends.begin()->x, 0.0);
  EXPECT_EQ(ends.rbegin()->x, 0.3);
}

TEST_F(VtkReadTest, PolydataLinesAndVerticesTakeFeatureMarks) {
  ASSERT_TRUE(read(kPoly + kSquare + "VERTICES 1 2\n1 0\nLINES 1 3\n2 0 2\nPOLYGONS 2 8\n3 0 1 2\n3 0 2 3\n" +
                   "CELL_DATA 4\nSCALARS feature unsigned_char\nLOOKUP_TABLE default\n1\n1\n0\n0\n"));
  EXPECT_TRUE(iotest::warnings(log).empty());
  const std::vector<Face<R3>*> all = faces();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0]->cornerNode(0)->mark & MARK_FEATURE_USER, 0u);
  // The diagonal 0-2 is edge 2 of triangle 0 1 2 and edge 0 of triangle 0 2 3, so both sides get
  // the mark.
  EXPECT_NE(all[0]->edgeMarks[2] & MARK_FEATURE_USER, 0u);
  EXPECT_NE(all[1]->edgeMarks[0] & MARK_FEATURE_USER, 0u);
  EXPECT_EQ(all[0]->mark & MARK_FEATURE_USER, 0u);
}

TEST_F(VtkReadTest, CrlfLinesAndValuesOverSeveralLines) {
  // Values are split across lines: the points read as (0,0,0), (1,0,0) and (0,1,0), and the cell
  // list "3 0 / 1 2" gives one triangle.
  std::string text = kGrid + "POINTS 3 double\n0 0 0 1\n0 0\n0 1 0\nCELLS 1 4\n3 0\n1 2\nCELL_TYPES 1\n5\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(read(crlf));
  ASSERT_EQ(faces().size(), 1u);
  // Point 1 comes out as (1, 0, 0), so tokens are gathered across line ends and the carriage
  // returns do not become part of a number.
  EXPECT_EQ(faces()[0]->cornerNode(1)->point, (R3{1, 0, 0}));
}

TEST_F(VtkReadTest, WrittenFilesReadBack) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(2);
  const std::string file = log.folder() + "/strip.vtk";
  ASSERT_TRUE(fc_io_de::mesh_fc::writeVtkFacet3Plain(1, strip.facet.get(), file));
  ASSERT_TRUE(read(iotest::readAll(file)));
  EXPECT_TRUE(iotest::warnings(log).empty());
  // The two-quad strip reads back as six nodes and four triangles, with each triangle still paired
  // into a quad.
  EXPECT_EQ(facet->nodes->childCount(), 6u);
  const std::vector<Face<R3>*> all = faces();
  ASSERT_EQ(all.size(), 4u);
  for (Face<R3>* f : all) EXPECT_GE(f->quadEdge, 0);

  // With edge and vertex cells and their arrays: the same surface comes back.
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  octahedron.nodes[0]->mark |= MARK_FIXED;
  // With topology and marks, the writer adds edge and vertex cells and cell arrays, and the reader
  // must still give back only the eight faces.
  ASSERT_TRUE(fc_io_de::mesh_fc::writeVtkFacet3(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, octahedron.facet.get(), file));
  ASSERT_TRUE(read(iotest::readAll(file)));
  EXPECT_TRUE(iotest::warnings(log).empty());
  EXPECT_EQ(facet->nodes->childCount(), 6u);
  EXPECT_EQ(faces().size(), 8u);
  EXPECT_TRUE(consistency::isConsistent(*facet));
  EXPECT_EQ(static_cast<Node<R3>*>(facet->nodes->children()->first)->point, (R3{1, 0, 0}));
}

}  // namespace

// Medit .mesh reader.

#include <gtest/gtest.h>

#include <memory>

#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/consistency.h"
#include "support/fixtures.h"

namespace {

using fc_io_de::mesh_fc::readMesh;
using fc_io_de::mesh_fc::writeMeshFacet3;

const std::string kVertices = "MeshVersionFormatted 1\nDimension\n3\nVertices\n4\n0 0 0 0\n1 0 0 0\n1 1 0 0\n0 1 0 0\n";
// Line 10 is the first line after the vertices.
const std::string kPlanar = "Dimension\n2\nVertices\n3\n0 0 0\n0 1 0\n1 0 0\n";

class MeditReadTest : public ::testing::Test {
 protected:
  // Deleting the objects and restoring io_mesh_forced keeps one test's configuration out of later
  // tests.
  ~MeditReadTest() override {
    clearObjects();
    fc_sys::sysEnv().configuration.resetToDefault("io_mesh_forced");
  }
  bool read(const std::string& text, bool invert = false) {
    const std::string file = log.folder() + "/in.mesh";
    iotest::writeAll(file, text);
    clearObjects();
    // The null entry shows that a failed read clears the caller's list. A successful read replaces
    // it too, since the counts below exclude it.
    objects.push_back(nullptr);
    log.clear();
    const bool ok = readMesh(file, objects, invert);
    if (!ok) {
      EXPECT_TRUE(objects.empty());
    }
    return ok;
  }
  void clearObjects() {
    for (DE* object : objects) delete object;
    objects.clear();
  }
  ScopedLog log;
  std::list<DE*> objects;
};

TEST_F(MeditReadTest, BrokenFilesTable) {
  struct Case {
    const char* what;
    std::string text;
    bool result;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"count not a number", "Vertices\nfour\n", false, {"*.mesh file reading: incorrect syntax (line 2)"}},
      {"dimension four", "Dimension\n4\n", false, {"*.mesh file reading: incorrect 'Dimension' value (ln. 2)"}},
      {"dimension a word", "Dimension\nthree\n", false, {"*.mesh file reading: incorrect syntax (line 2)"}},
      {"count 0 waits for a count", "Vertices\n0\nTriangles\n1\n", false,
       {"*.mesh file reading: incorrect syntax (line 3)"}},
      {"triangle of two numbers", kVertices + "Triangles\n1\n1 2\n", false,
       {"*.mesh file reading: incorrect syntax (line 12)"}},
      {"quadrilateral of three numbers", kVertices + "Quadrilaterals\n1\n1 2 3\n", false,
       {"*.mesh file reading: incorrect syntax (ln. 12)"}},
      {"point of space with two numbers", "Vertices\n1\n0 0\n", false,
       {"*.mesh file reading: incorrect syntax (line 3)"}},
      {"point not finite", "Vertices\n1\n0 inf 0 0\n", false,
       {"*.mesh file reading: a coordinate is not a finite number (line 3)"}},
      // The file ends too early: at its last line.
      {"section cut short", kVertices + "Triangles\n2\n1 2 3 0\n" + std::string(20, '\n'), false,
       {"*.mesh file reading: incorrect syntax (line 32)"}},
      {"count beyond the file", kVertices + "Triangles\n4000000000\n1 2 3\n", false,
       {"*.mesh file reading: incorrect syntax (line 11)"}},
      {"edge id past the points", kVertices + "Edges\n2\n1 2 0\n2 5 0\n", false,
       {"*.mesh file reading: incorrect edge data, no nodes with id=5 detected in \"Vertices\", (edge id=2)"}},
      {"triangle id 0", kVertices + "Triangles\n1\n0 1 2 0\n", false,
       {"*.mesh file reading: incorrect cell data, no nodes with id=0 detected in \"Vertices\", (cell id=1)"}},
      {"same triangle twice", kVertices + "Triangles\n2\n1 2 3 0\n1 2 3 0\n", false,
       {"*.mesh file reading: incorrect cell data, one edge side for two cells (cell id=2)"}},
      {"repeated corner", kVertices + "Triangles\n2\n1 2 2 0\n1 2 3 0\n", true,
       {"*.mesh file reading: 1 triangles skipped, their corners are not three distinct vertices"}},
      {"edge on one vertex", kVertices + "Edges\n2\n1 1 0\n1 2 0\n", true,
       {"*.mesh file reading: 1 edges skipped, their two ends are one vertex"}},
      {"vertices only", kVertices + "End\n", false, {"*.mesh file holds no triangle and no edge"}},
      {"tetrahedra only", kVertices + "Tetrahedra\n1\n1 2 3 4 0\n", false, {"*.mesh file holds no triangle and no edge"}},
  };
  // The same table also expects that repeated corners and one-vertex edges are skipped with a
  // warning and still succeed, while a duplicate triangle or an unknown vertex id fails.
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.text), c.result) << c.what;
    EXPECT_EQ(iotest::warnings(log), c.messages) << c.what;
  }
}

TEST_F(MeditReadTest, OwnLayoutRoundTripsAndOtherLayoutsRead) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  const std::string file = log.folder() + "/square.mesh";
  ASSERT_TRUE(writeMeshFacet3(1, 0, m.facet.get(), file));
  std::string crlf;
  // Every LF becomes CR LF, so the reader must accept both line ends.
  for (char c : iotest::readAll(file)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(read(crlf));
  ASSERT_EQ(objects.size(), 1u);
  Facet<R3>* facet = de::toFacetR3(objects.front());
  ASSERT_NE(facet, nullptr);
  // openSquare round-trips as two faces, and the structure passes the consistency check.
  EXPECT_EQ(facet->faces->childCount(), 2u);
  EXPECT_TRUE(consistency::isConsistent(*facet));

  // Keywords with their value on the line, comments inside sections, a
  // reference after the ids, and Edges beside Triangles.
  ASSERT_TRUE(read("MeshVersionFormatted 1\nDimension 3\nVertices 4\n0 0 0 0\n# note\n1 0 0 0\n1 1 0 0\n0 1 0 0\n"
                   "Edges\n1\n1 2 0\nTriangles 1\n1 2 3 7\nEnd\n"));
  EXPECT_TRUE(iotest::warnings(log).empty());
  // The facet comes first and the wire second.
  ASSERT_EQ(objects.size(), 2u);
  Facet<R3>* surface = de::toFacetR3(objects.front());
  ASSERT_NE(surface, nullptr);
  // The facet keeps only the three vertices its triangle uses. The wire keeps its edge's two
  // vertices.
  EXPECT_EQ(surface->nodes->childCount(), 3u);
  EXPECT_EQ(objects.back()->typeId(), IDT_R3_WIRE);
  EXPECT_EQ(static_cast<Wire<R3>*>(objects.back())->nodes->childCount(), 2u);
}

TEST_F(MeditReadTest, PlanarInvertedCellsByConfiguration) {
  // The triangle runs (0,0), (0,1), (1,0). The cross product of its first two edges is 0*0 - 1*1 =
  // -1, so it turns clockwise.
  const std::string clockwise = kPlanar + "Triangles\n1\n1 2 3 0\n";
  Config& config = fc_sys::sysEnv().configuration;
  // setInt returns 1 on success.
  ASSERT_EQ(config.setInt(1, "io_mesh_forced", 0, false), 1);
  // Mode 0 rejects the inverted cell.
  EXPECT_FALSE(read(clockwise));
  EXPECT_EQ(iotest::warnings(log), std::vector<std::string>{"*.mesh file reading: inverted cell (cell id=1)"});
  // Reading with invert set flips the cell, so it is accepted without warning.
  EXPECT_TRUE(read(clockwise, true));
  EXPECT_TRUE(iotest::warnings(log).empty());
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_NE(de::toFacetR2(objects.front()), nullptr);

  ASSERT_EQ(config.setInt(1, "io_mesh_forced", 1, false), 1);
  // Mode 1 accepts the cell and logs only a count.
  EXPECT_TRUE(read(clockwise));
  EXPECT_EQ(iotest::warnings(log), std::vector<std::string>{"*.mesh file reading: 1 inverted cells in part"});
  ASSERT_EQ(config.setInt(1, "io_mesh_forced", 2, false), 1);
  // Mode 2 accepts the cell and logs both the per-cell warning and the count.
  EXPECT_TRUE(read(clockwise));
  EXPECT_EQ(iotest::warnings(log), (std::vector<std::string>{"*.mesh file reading: inverted cell (cell id=1)",
                                                             "*.mesh file reading: 1 inverted cells in part"}));
  // Collinear corners are not inverted.
  EXPECT_TRUE(read("Dimension\n2\nVertices\n3\n0 0 0\n1 1 0\n2 2 0\nTriangles\n1\n1 2 3 0\n"));
  EXPECT_TRUE(iotest::warnings(log).empty());
}

}  // namespace

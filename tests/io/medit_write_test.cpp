// Medit .mesh writers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/mark_bits.h"
#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/fixtures.h"
#include "surface/topology/atom.h"

namespace {

using fc_io_de::mesh_fc::writeMeshFacet2;
using fc_io_de::mesh_fc::writeMeshFacet3;
using iotest::point;

class MeditWriteTest : public ::testing::Test {
 protected:
  // Each call rewrites the same out.mesh in the log folder and returns its whole text, so a test
  // only ever sees its latest write. A failed write is recorded as a test failure, but the test
  // carries on.
  std::string write(Facet<R3>* facet, fc_io_de::SaveFlags flags) {
    const std::string file = log.folder() + "/out.mesh";
    EXPECT_TRUE(writeMeshFacet3(1, flags, facet, file));
    return iotest::readAll(file);
  }
  // Finds the first line equal to the keyword and reads the next line as a count. It then returns
  // that many following lines: "Edges", "1", "1 2 0" gives {"1 2 0"}. When the keyword is absent
  // it returns an empty vector, which the tests use to show that a section was not written.
  static std::vector<std::string> section(const std::string& text, const std::string& keyword) {
    const std::vector<std::string> lines = iotest::lines(text);
    const auto at = std::find(lines.begin(), lines.end(), keyword);
    if (at == lines.end()) return {};
    const std::size_t count = std::stoul(*(at + 1));
    return std::vector<std::string>(at + 2, at + 2 + count);
  }
  // Its folder() holds every file these tests write.
  ScopedLog log;
};

// Places a new atom on the face at the given point and hands it to the face. With withFrame the
// atom gets a full surface frame whose first axis is +z. Without it the frame keeps its default,
// which the glyph test below expects to be written at the origin.
void addAtom(Face<R3>* face, const R3& at, bool withFrame) {
  auto* a = new atom<R3>;
  a->position.setOnFace(at, face, 3, 0);
  if (withFrame) {
    a->frame.type = TRIPOLE_SURFACE;
    a->frame.flags = TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET;
    a->frame.axes[0] = R3{0, 0, 1};
    a->frame.axes[1] = R3{1, 0, 0};
    a->frame.axes[2] = R3{0, 1, 0};
  }
  face->addAtom(a);
}

TEST_F(MeditWriteTest, FlagsZeroGiveTheBareSections) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  // With no flags the square gives its four vertices and two triangles, numbered from 1, and each
  // line ends in reference 0.
  EXPECT_EQ(write(m.facet.get(), 0),
            "MeshVersionFormatted 1\nDimension\n3\nVertices\n4\n" + point("0.0", "0.0", "0.0") + " 0\n" +
                point("1.0", "0.0", "0.0") + " 0\n" + point("1.0", "1.0", "0.0") + " 0\n" +
                point("0.0", "1.0", "0.0") + " 0\nTriangles\n2\n1 2 3 0\n1 3 4 0\nEnd\n");
  // Without faces there is no Triangles section.
  Facet<R3> bare;
  fixtures::addNode(*bare.nodes, R3{1, 2, 3}, 2);
  EXPECT_EQ(write(&bare, 0),
            "MeshVersionFormatted 1\nDimension\n3\nVertices\n1\n" + point("1.0", "2.0", "3.0") + " 0\nEnd\n");
}

TEST_F(MeditWriteTest, RequiredEdgesAndNormals) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  EXPECT_TRUE(section(write(m.facet.get(), fc_io_de::SAVE_TOPOLOGY_AND_MARKS), "Edges").empty());
  // Face 0 is nodes 1 2 3, so its edge 0 joins nodes 1 and 2. That gives the Edges line "1 2 0",
  // and the same edge is expected again under Ridges by its number 1.
  m.faces[0]->edgeMarks[0] |= MARK_REQUIRED;
  const std::string text = write(m.facet.get(), fc_io_de::SAVE_TOPOLOGY_AND_MARKS | fc_io_de::SAVE_NORMALS);
  EXPECT_EQ(section(text, "Edges"), std::vector<std::string>{"1 2 0"});
  EXPECT_EQ(section(text, "Ridges"), std::vector<std::string>{"1"});
  // The square lies flat in z = 0, so each of its four nodes gets the normal +z, and
  // NormalAtVertices pairs vertex i with normal i.
  EXPECT_EQ(section(text, "Normals"), std::vector<std::string>(4, point("0.0", "0.0", "1.0")));
  EXPECT_EQ(section(text, "NormalAtVertices"), (std::vector<std::string>{"1 1", "2 2", "3 3", "4 4"}));
  // Sections follow in a fixed order and the file always ends with End.
  const std::vector<std::string> lines = iotest::lines(text);
  // Gives the index of the first line equal to k, or lines.size() when k is missing, so a missing
  // section also fails the order checks.
  const auto pos = [&](const char* k) { return std::find(lines.begin(), lines.end(), k) - lines.begin(); };
  EXPECT_LT(pos("Triangles"), pos("Normals"));
  EXPECT_LT(pos("NormalAtVertices"), pos("Edges"));
  EXPECT_EQ(lines.back(), "End");
}

TEST_F(MeditWriteTest, GlyphsAndAtomBoxesCountAndNumbering) {
  fixtures::SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0, 1, 0}})
    m.nodes.push_back(fixtures::addNode(*m.facet->nodes, p, 2));
  Face<R3>* face = m.facet->addFace(m.nodes[0], m.nodes[1], m.nodes[2]);
  addAtom(face, R3{0.2, 0.2, 0}, true);
  addAtom(face, R3{0.5, 0.2, 0}, false);
  // One node with a full frame, all weights 0: no division by zero.
  tripole<R3>& frame = m.nodes[0]->frame;
  frame.type = TRIPOLE_SURFACE;
  frame.flags = TRIPOLE_FULL_FRAME | TRIPOLE_NORMAL_SET;
  frame.axes[0] = R3{0, 0, 1};
  frame.axes[1] = R3{1, 0, 0};
  frame.axes[2] = R3{0, 1, 0};

  const std::string text = write(m.facet.get(), fc_io_de::SAVE_TRIPOLES | fc_io_de::SAVE_ATOMS);
  const std::vector<std::string> vertices = section(text, "Vertices");
  // The indexing below reads these as the three nodes, then eight box corners per node, then eight
  // per atom: 3 + 3·8 + 2·8 = 43.
  ASSERT_EQ(vertices.size(), 43u);
  EXPECT_EQ(text.find("nan"), std::string::npos);
  // The node without a frame and the atom without one sit at the origin.
  EXPECT_EQ(vertices[3 + 8], point("0.0", "0.0", "0.0") + " 0");
  EXPECT_EQ(vertices[3 + 24 + 8], point("0.0", "0.0", "0.0") + " 0");
  // Node 0 has a frame, so its first box corner lies away from the origin.
  EXPECT_NE(vertices[3], point("0.0", "0.0", "0.0") + " 0");
  const std::vector<std::string> quads = section(text, "Quadrilaterals");
  ASSERT_EQ(quads.size(), 18u);
  // Quadrilaterals name box corners by 1-based vertex number, and the last number changes between
  // boxes. Quads 6 and 7 share corners 32 and 35 under reference 3.
  EXPECT_EQ(quads[0], "4 5 6 7 0");
  EXPECT_EQ(quads[1], "8 9 10 11 1");
  EXPECT_EQ(quads[6], "32 33 34 35 3");
  EXPECT_EQ(quads[7], "32 35 31 28 3");

  // Atoms alone and none on the faces: no boxes and no Quadrilaterals.
  Facet<R3> plain;
  fixtures::addNode(*plain.nodes, R3{0, 0, 0}, 2);
  EXPECT_TRUE(section(write(&plain, fc_io_de::SAVE_ATOMS), "Quadrilaterals").empty());
}

TEST_F(MeditWriteTest, PlanarSurfaceHasDimensionTwo) {
  fixtures::PlanarMesh m = fixtures::planarSquare();
  const std::string file = log.folder() + "/p.mesh";
  ASSERT_TRUE(writeMeshFacet2(1, fc_io_de::SAVE_NORMALS | fc_io_de::SAVE_TRIPOLES, m.facet.get(), file));
  const std::vector<std::string> lines = iotest::lines(iotest::readAll(file));
  // lines[2] follows Dimension, and lines[4] is the vertex count, five for the planar square. Each
  // vertex line carries two coordinates and a reference, and no Normals section appears even
  // though SAVE_NORMALS was requested.
  EXPECT_EQ(lines[2], "2");
  EXPECT_EQ(lines[4], "5");
  EXPECT_EQ(lines[5], iotest::dbl("0.0") + " " + iotest::dbl("0.0") + " 0");
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Normals"), lines.end());
  EXPECT_EQ(lines.back(), "End");
}

}  // namespace

// Wavefront .obj and STL writers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/mark_bits.h"
#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/fixtures.h"
#include "support/scoped_config.h"

namespace {

using fc_io_de::mesh_fc::writeObj;
using fc_io_de::mesh_fc::writeStl;

// This banner line sits above and below the header title and is matched verbatim.
const std::string kRule = "#  = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = ";

class ObjStlWriteTest : public ::testing::Test {
 protected:
  // Writes the facet to out.obj, overwriting any earlier output, and returns the file's lines.
  std::vector<std::string> obj(Facet<R3>* facet) {
    const std::string file = log.folder() + "/out.obj";
    EXPECT_TRUE(writeObj(1, facet, file));
    return iotest::lines(iotest::readAll(file));
  }
  // Returns the lines that begin with the prefix, in file order. The space in "v " keeps vn lines
  // out of the vertex lines.
  static std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
  }
  ScopedLog log;
};

// Sets the bits on edge i and, when the edge has a neighbour, on the neighbour's matching edge, so
// both sides carry the mark. A border edge is marked on one side only.
void markEdgeBothSides(Face<R3>* face, int i, std::uint64_t bits) {
  face->edgeMarks[i] |= bits;
  const FaceEdge twin = face->neighbours[i];
  if (twin.face) twin.face->edgeMarks[twin.edge] |= bits;
}

TEST_F(ObjStlWriteTest, PlainSurfaceHeaderVerticesNormalsFaces) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  fixtures::addNode(*m.facet->nodes, R3{5, 5, 5}, 2);  // attached to nothing
  const std::vector<std::string> lines = obj(m.facet.get());
  // The header counts five nodes, the unattached one included, while only four v lines follow.
  const std::vector<std::string> head(lines.begin(), lines.begin() + 8);
  const std::string zero = "0.0" + std::string(16, ' ');  // a double coordinate, padded to 19
  EXPECT_EQ(head, (std::vector<std::string>{kRule, "#  Wavefront *.obj file", kRule, "", "# Vertices: 5",
                                            "# Facets:   2", "", "v " + zero + " " + zero + " " + zero}));
  EXPECT_EQ(starting(lines, "v ").size(), 4u);
  EXPECT_EQ(starting(lines, "vn ").size(), 4u);
  // Normals are written as floats in padded columns.
  EXPECT_EQ(starting(lines, "vn ")[0], "vn 0.0          0.0          1.0         ");
  // With one normal per node, each corner pairs vertex k with normal k.
  EXPECT_EQ(starting(lines, "f "), (std::vector<std::string>{"f 1//1 2//2 3//3", "f 1//1 3//3 4//4"}));
  EXPECT_TRUE(starting(lines, "o ").empty() && starting(lines, "g ").empty() && starting(lines, "usemtl").empty());
}

// The coordinates follow io_mesh_write_dbl as every mesh file's do: by
// default the doubles, which read back exactly (far from the origin, floats
// would move the nodes by up to 6e-5 and can put a thin part's two sides
// through each other); with 4 the floats. Normals stay floats.
TEST_F(ObjStlWriteTest, CoordinatesFollowTheConfiguration) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  const R3 far[4] = {{1000.0000001234567, -2000.1234567890123, 500.0 / 3.0},
                     {1000.1, -2000.1234567890123, 0.1},
                     {1000.1, -1999.9, 1e-17},
                     {1000.0000001234567, -1999.9, -123456.78901234567}};
  for (int i = 0; i < 4; ++i) m.nodes[i]->point = far[i];
  const std::string file = log.folder() + "/far.obj";
  ASSERT_TRUE(writeObj(1, m.facet.get(), file));
  const std::vector<std::string> lines = iotest::lines(iotest::readAll(file));
  // Coordinates get 17 significant digits. -2000.1234567890123 prints as ...0124, yet the loop
  // below checks that every coordinate reads back equal to the double that was written.
  EXPECT_EQ(starting(lines, "v ")[0], "v 1000.0000001234567  -2000.1234567890124 166.66666666666666 ");
  std::list<DE*> objects{nullptr};
  ASSERT_TRUE(fc_io_de::mesh_fc::readObj(file, objects));
  std::unique_ptr<Facet<R3>> back(de::toFacetR3(objects.front()));
  ASSERT_NE(back, nullptr);
  std::vector<R3> points;
  for (DE* child : *back->nodes->children()) points.push_back(static_cast<Node<R3>*>(child)->point);
  ASSERT_EQ(points.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(points[i].x, far[i].x) << i;
    EXPECT_EQ(points[i].y, far[i].y) << i;
    EXPECT_EQ(points[i].z, far[i].z) << i;
  }

  // Within this scope the key is 4, so coordinates come out as floats, for example 1000.1 as
  // 1000.099976. The vn lines stay as they were.
  const ScopedIntKey floats("io_mesh_write_dbl", 4);
  const std::vector<std::string> asFloats = obj(m.facet.get());
  EXPECT_EQ(starting(asFloats, "v ")[1], "v 1000.099976  -2000.123413 0.1000000015");
  EXPECT_EQ(starting(asFloats, "vn ")[0], starting(lines, "vn ")[0]);
}

TEST_F(ObjStlWriteTest, RidgeSectorsGiveOneNormalPerSide) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  // Fold the square along its diagonal 0-2 and mark the fold as a ridge.
  m.nodes[3]->point.z = 1.0;
  // Lifting node 4 folds the square along the diagonal between nodes 1 and 3, which is edge 2 of
  // face 0. Both faces get the ridge mark.
  markEdgeBothSides(m.faces[0], 2, MARK_RIDGE);
  const std::vector<std::string> lines = obj(m.facet.get());
  // Nodes 1 and 3 lie on the ridge and get one normal per side, while nodes 2 and 4 get one each:
  // 2·2 + 2 = 6.
  EXPECT_EQ(starting(lines, "vn ").size(), 6u);
  const std::vector<std::string> faces = starting(lines, "f ");
  ASSERT_EQ(faces.size(), 2u);
  // Nodes 1 and 3 (of the diagonal) take the normal of their own face's side.
  EXPECT_EQ(faces[0], "f 1//1 2//3 3//4");
  EXPECT_EQ(faces[1], "f 1//2 3//5 4//6");

  // A ridge edge that ends at a node without cutting its fan: one normal a node.
  fixtures::SurfaceMesh closed = fixtures::octahedron();
  markEdgeBothSides(closed.faces[0], 0, MARK_RIDGE);
  // The octahedron has six nodes, so six vn lines show that the single ridge edge split no node's
  // normal.
  EXPECT_EQ(starting(obj(closed.facet.get()), "vn ").size(), 6u);
}

// Collinear corners give no normal, so no vn line is written and each corner is a bare vertex
// number.
TEST_F(ObjStlWriteTest, CornerWithoutNormalNamesItsVertexAlone) {
  fixtures::SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{2, 0, 0}})
    m.nodes.push_back(fixtures::addNode(*m.facet->nodes, p, 2));
  ASSERT_NE(m.facet->addFace(m.nodes[0], m.nodes[1], m.nodes[2]), nullptr);
  const std::vector<std::string> lines = obj(m.facet.get());
  EXPECT_TRUE(starting(lines, "vn ").empty());
  EXPECT_EQ(starting(lines, "f "), std::vector<std::string>{"f 1 2 3"});
}

TEST_F(ObjStlWriteTest, GroupsAndMaterialsInOrderWithQuadsResolved) {
  fixtures::SurfaceMesh m = fixtures::quadStrip(2);
  FacetAux& aux = m.facet->aux;
  aux.groups = {{"body", "left"}, {"body", "right"}};
  aux.materials = {"steel"};
  aux.materialLibraries = {"parts.mtl"};
  // Quad 0: both halves in group 2 and material 1; quad 1: halves disagree.
  for (int i : {0, 1}) {
    m.faces[i]->group = 2;
    m.faces[i]->material = 1;
  }
  m.faces[2]->group = 1;
  m.faces[3]->group = 2;
  const std::vector<std::string> lines = obj(m.facet.get());
  const auto at = std::find(lines.begin(), lines.end(), "mtllib parts.mtl");
  ASSERT_NE(at, lines.end());
  // Takes the lines after the facet count, where normals, naming lines and faces follow.
  const std::vector<std::string> tail(std::find(lines.begin(), lines.end(), "# Facets:   4") + 1, lines.end());
  const auto faceLines = starting(tail, "f ");
  ASSERT_EQ(faceLines.size(), 2u);
  // Group 0 comes first (the disagreeing quad), then group 2 with its
  // material; with naming data there is no empty line before the faces.
  const std::vector<std::string> expectedTail = {"vn 0.0          0.0          1.0         ",
                                                 "f 2//2 3//3 6//6 5//5", "", "o body", "g right",
                                                 "usemtl steel", "f 1//1 2//2 5//5 4//4"};
  // Each quad is written as one face line with four corners. The quad whose halves disagree comes
  // first with no naming lines. Then o, g and usemtl lines for group 2 (body, right) and material
  // 1 (steel) come just before its quad.
  EXPECT_EQ(std::vector<std::string>(tail.end() - expectedTail.size(), tail.end()), expectedTail);
}

TEST_F(ObjStlWriteTest, BinaryStlLayoutAndFormChoice) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  const std::string file = log.folder() + "/out.stl";
  // Flag values 0, 0x400 and 0x600 all give the same binary file. It has an 80-byte header, a
  // 4-byte count and two 50-byte records: 84 + 2·50 = 184 bytes.
  for (fc_io_de::SaveFlags flags : {0x0u, 0x400u, 0x600u}) {
    ASSERT_TRUE(writeStl(1, flags, m.facet.get(), file));
    const std::string bytes = iotest::readAll(file);
    ASSERT_EQ(bytes.size(), 184u) << flags;
    EXPECT_EQ(bytes.substr(0, 80), "Binary STL File" + std::string(65, ' '));
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    EXPECT_EQ(count, 2u);
    float record[12];
    // The second record starts at 84 + 50. It holds the normal (0,0,1), then the corners of
    // triangle 1 3 4: (0,0,0), (1,1,0) and (0,1,0).
    std::memcpy(record, bytes.data() + 84 + 50, sizeof record);
    const float expected[12] = {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0};
    EXPECT_TRUE(std::equal(record, record + 12, expected));
    // Byte 182 = 134 + 48 is the first attribute byte after the second record's twelve floats.
    EXPECT_EQ(bytes[182], 0);
  }
  // 0x200 gives the text form instead.
  ASSERT_TRUE(writeStl(1, 0x200, m.facet.get(), file));
  EXPECT_EQ(iotest::readAll(file).substr(0, 67),
            "solid ascii\nfacet normal 0.0 0.0 1.0\nouter loop\nvertex 0.0 0.0 0.0\n");
}

TEST_F(ObjStlWriteTest, DegenerateTriangleHasAZeroNormalInBothForms) {
  fixtures::SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (const R3& p : {R3{0, 0, 0}, R3{1, 1, 1}, R3{2, 2, 2}})
    m.nodes.push_back(fixtures::addNode(*m.facet->nodes, p, 2));
  ASSERT_NE(m.facet->addFace(m.nodes[0], m.nodes[1], m.nodes[2]), nullptr);
  const std::string file = log.folder() + "/d.stl";
  ASSERT_TRUE(writeStl(1, 0x200, m.facet.get(), file));
  // A degenerate triangle's normal is written as 0.0 0.0 0.0 in text.
  EXPECT_EQ(iotest::readAll(file),
            "solid ascii\nfacet normal 0.0 0.0 0.0\nouter loop\nvertex 0.0 0.0 0.0\nvertex 1.0 1.0 1.0\n"
            "vertex 2.0 2.0 2.0\nendloop\nendfacet\nendsolid ascii\n");
  ASSERT_TRUE(writeStl(1, 0x400, m.facet.get(), file));
  const std::string bytes = iotest::readAll(file);
  // In binary, the first record's normal, the twelve bytes after the count, is all zero bytes.
  EXPECT_EQ(bytes.substr(84, 12), std::string(12, '\0'));
}

}  // namespace

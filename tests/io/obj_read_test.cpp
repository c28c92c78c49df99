// Wavefront .obj reader.

#include <gtest/gtest.h>

#include <memory>

#include "core/mark_bits.h"
#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/consistency.h"
#include "support/fixtures.h"

namespace {

using fc_io_de::mesh_fc::readObj;
using fc_io_de::mesh_fc::writeObj;

const std::string kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

class ObjReadTest : public ::testing::Test {
 protected:
  // Writes the text to in.obj and clears the log so that warnings belong to this read alone. It
  // then takes ownership of whatever object the reader leaves. The expectations tie the returned
  // flag to whether a facet came out.
  bool read(const std::string& text) {
    const std::string file = log.folder() + "/in.obj";
    iotest::writeAll(file, text);
    std::list<DE*> objects{nullptr};
    log.clear();
    const bool ok = readObj(file, objects);
    EXPECT_LE(objects.size(), 1u);
    facet.reset(objects.empty() ? nullptr : de::toFacetR3(objects.front()));
    EXPECT_EQ(ok, facet != nullptr);
    return ok;
  }
  // Returns the faces in container order, or an empty vector when the faces container has no
  // children. facet must already be set.
  std::vector<Face<R3>*> faces() const {
    std::vector<Face<R3>*> all;
    if (facet->faces->children())
      for (DE* child : *facet->faces->children()) all.push_back(static_cast<Face<R3>*>(child));
    return all;
  }
  ScopedLog log;
  std::unique_ptr<Facet<R3>> facet;
};

TEST_F(ObjReadTest, BrokenFilesTable) {
  struct Case {
    const char* what;
    std::string text;
    bool result;
    std::vector<std::string> messages;
  };
  const std::string syntax5 = "*.obj file reading: incorrect syntax (line 5)";
  // Two triangles on the edge 1-2 of the square, one on each side of it.
  const std::string kFins = kSquare + "v 0.5 -1 0\nv 0.5 -1 1\nf 1 2 5\nf 2 1 6\n";
  // Each case fixes the reader's result and its exact warnings. Bad syntax or bad indices stop the
  // read and cite the 1-based file line. Faces that cannot be built are skipped with a warning,
  // and the read still succeeds while some other face was made. A face of five corners yields no
  // face at all.
  const std::vector<Case> cases = {
      {"vertex with one number", "v 1\n", false, {"*.obj file reading: incorrect syntax (line 1)"}},
      {"vertex with a word", "# c\nv 1 a 2\n", false, {"*.obj file reading: incorrect syntax (line 2)"}},
      {"vertex not finite", "# c\nv 1 nan 2\n", false,
       {"*.obj file reading: a coordinate is not a finite number (line 2)"}},
      {"vertex beyond the doubles", "v 1e400 0 2\n", false,
       {"*.obj file reading: a coordinate is not a finite number (line 1)"}},
      {"a word before the infinity", "v a -inf 2\n", false, {"*.obj file reading: incorrect syntax (line 1)"}},
      {"normal not finite", kSquare + "vn 0 INF 1\n", false,
       {"*.obj file reading: a coordinate is not a finite number (line 5)"}},
      {"normal with two numbers", kSquare + "vn 1 2\n", false, {syntax5}},
      {"face of two corners", kSquare + "f 1 2\n", false, {syntax5}},
      {"corner of four parts", kSquare + "f 1/1/1/1 2 3\n", false, {syntax5}},
      {"corner not a number", kSquare + "f 1 2 x\n", false, {syntax5}},
      {"vertex index 0", kSquare + "f 0 1 2\n", false, {"*.obj file reading: incorrect number of vertex (ln. 5)"}},
      {"vertex past the file", kSquare + "f 1 2 5\n", false,
       {"*.obj file reading: incorrect number of vertex (ln. 5)"}},
      {"negative past the start", kSquare + "f -5 1 2\n", false,
       {"*.obj file reading: incorrect number of vertex (ln. 5)"}},
      {"normal past the file", kSquare + "vn 0 0 1\nf 1//1 2//2 3//1\n", false,
       {"*.obj file reading: incorrect number of vertex normal (ln. 6)"}},
      {"no face line", kSquare, false, {"*.obj file holds no face"}},
      {"same triangle twice", kSquare + "f 1 2 3\nf 1 2 3\n", true,
       {"*.obj file reading: unable to create triangle face (line 6)"}},
      {"quad over a taken edge", kFins + "f 1 2 3 4\n", true,
       {"*.obj file reading: unable to create quadrilateral face (line 9)"}},
      {"repeated corner", kSquare + "f 1 1 2\nf 1 2 3\n", true,
       {"*.obj file reading: 1 faces skipped, their corners are not distinct vertices"}},
      {"pentagons only", kSquare + "v 2 2 2\nf 1 2 3 4 5\n", false, {"*.obj file holds no face"}},
  };
  // The fixture is reused across cases, and read clears the log each time, so every case sees only
  // its own warnings.
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.text), c.result) << c.what;
    EXPECT_EQ(iotest::warnings(log), c.messages) << c.what;
  }
  // The refused quad leaves no face and no node of its own.
  ASSERT_TRUE(read(kFins + "f 1 2 3 4\n"));
  EXPECT_EQ(faces().size(), 2u);
  // The file has six v lines but only four nodes: vertices 3 and 4, used only by the refused quad,
  // do not become nodes.
  EXPECT_EQ(facet->nodes->childCount(), 4u);
}

TEST_F(ObjReadTest, CornerFormsNegativeAndForwardIndices) {
  // The first face names vertices and a normal that come later in the file.
  ASSERT_TRUE(read("f 1//1 2/5/1 3/7\nvn 0 0 1\n" + kSquare + "f -4 -2 -1\n"));
  const std::vector<Face<R3>*> all = faces();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->cornerNode(2)->point, (R3{1, 1, 0}));
  EXPECT_EQ(all[1]->cornerNode(0)->point, (R3{0, 0, 0}));
  EXPECT_EQ(all[1]->cornerNode(1)->point, (R3{1, 1, 0}));
  EXPECT_EQ(all[1]->cornerNode(2)->point, (R3{0, 1, 0}));

  // The same point on two "v" lines is two nodes: the faces are not neighbours.
  ASSERT_TRUE(read("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nf 4 5 3\n"));
  EXPECT_EQ(facet->nodes->childCount(), 5u);
  for (Face<R3>* f : faces())
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f->neighbours[i].face, nullptr);
}

TEST_F(ObjReadTest, NormalBreaksAndMaterialBorders) {
  const std::string normals = "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n";
  // The four normals are equal vectors with different numbers. Along the shared edge between nodes
  // 1 and 3, the first face uses normals 1 and 2 and the second uses 3 and 4, so that edge gets a
  // user ridge mark. In the next file both faces use 1 and 2 there and no ridge appears. Breaks
  // therefore follow normal numbers, not directions.
  ASSERT_TRUE(read(kSquare + normals + "f 1//1 2//1 3//2\nf 1//3 3//4 4//3\n"));
  EXPECT_NE(faces()[0]->edgeMarks[2] & MARK_RIDGE_USER, 0u);
  EXPECT_NE(faces()[1]->edgeMarks[0] & MARK_RIDGE_USER, 0u);
  ASSERT_TRUE(read(kSquare + normals + "f 1//1 2//1 3//2\nf 1//1 3//2 4//3\n"));
  EXPECT_EQ(faces()[0]->edgeMarks[2] & MARK_RIDGE_USER, 0u);

  // Materials are numbered from 1 in order of first use and matched by exact name, so "steel"
  // returns as 1 while "Steel" becomes 3. The edge between the steel and glass faces gets a user
  // feature mark. The whole text after g, inner space included, becomes the group name.
  ASSERT_TRUE(read(kSquare + "v 2 0 0\nv 2 1 0\nusemtl steel\nf 1 2 3\nusemtl glass\nf 1 3 4\n"
                             "usemtl steel\nf 2 5 6\nusemtl Steel\nf 2 6 3\ng wheel left\nf 1 4 3\n"));
  const std::vector<Face<R3>*> all = faces();
  ASSERT_EQ(all.size(), 4u);  // the last face runs along a taken edge
  EXPECT_EQ(facet->aux.materials, (std::vector<std::string>{"steel", "glass", "Steel"}));
  EXPECT_EQ(all[0]->material, 1);
  EXPECT_EQ(all[1]->material, 2);
  EXPECT_EQ(all[2]->material, 1);
  EXPECT_EQ(all[3]->material, 3);
  EXPECT_NE(all[0]->edgeMarks[2] & MARK_FEATURE_USER, 0u);
  EXPECT_NE(all[1]->edgeMarks[0] & MARK_FEATURE_USER, 0u);
  EXPECT_EQ(facet->aux.groups.front().second, "wheel left");
}

TEST_F(ObjReadTest, QuadsAndNamesRoundTrip) {
  fixtures::SurfaceMesh m = fixtures::quadStrip(2);
  m.facet->aux.groups = {{"body", "left"}};
  m.facet->aux.materials = {"steel"};
  for (Face<R3>* f : m.faces) f->group = 1;
  m.faces[0]->material = m.faces[1]->material = 1;
  const std::string file = log.folder() + "/strip.obj";
  ASSERT_TRUE(writeObj(1, m.facet.get(), file));
  std::string crlf;
  // Turns every line end into CR LF, so the read below shows the reader accepts them.
  for (char c : iotest::readAll(file)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(read(crlf));
  EXPECT_TRUE(iotest::warnings(log).empty());
  EXPECT_TRUE(consistency::isConsistent(*facet));
  const std::vector<Face<R3>*> all = faces();
  ASSERT_EQ(all.size(), 4u);
  // A non-negative quadEdge on all four triangles shows each was read back as half of a quad.
  for (Face<R3>* f : all) EXPECT_GE(f->quadEdge, 0);
  // The "o" line registers (body, "") before "g" names the group.
  for (Face<R3>* f : all) EXPECT_EQ(facet->aux.groups.at(f->group - 1), m.facet->aux.groups[0]);
  EXPECT_EQ(facet->aux.materials, m.facet->aux.materials);
  int steel = 0;
  for (Face<R3>* f : all) steel += f->material == 1;
  EXPECT_EQ(steel, 2);
}

}  // namespace

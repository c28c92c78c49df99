// STL reader, text and binary.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/consistency.h"
#include "support/fixtures.h"

namespace {

using fc_io_de::mesh_fc::readStl;
using fc_io_de::mesh_fc::writeStl;

// A binary STL file: the header, the count and one record per triangle.
std::string binary(std::uint32_t count, const std::vector<std::array<float, 9>>& triangles,
                   const std::string& head = "binary") {
  // The header is padded with spaces to 80 bytes, so head must fit in 80. Next come the count's
  // four bytes as they sit in memory. Each triangle then adds a zero normal, its nine floats and
  // two zero attribute bytes. The count need not match the records, which the broken-file cases
  // rely on.
  std::string bytes = head + std::string(80 - head.size(), ' ');
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  for (const auto& t : triangles) {
    bytes.append(12, '\0');
    bytes.append(reinterpret_cast<const char*>(t.data()), 36);
    bytes.append(2, '\0');
  }
  return bytes;
}

// Builds one text facet with the fixed normal 0 0 1 and the three given vertex lines.
std::string facetText(const char* a, const char* b, const char* c) {
  return std::string("facet normal 0 0 1\nouter loop\nvertex ") + a + "\nvertex " + b + "\nvertex " + c +
         "\nendloop\nendfacet\n";
}

class StlReadTest : public ::testing::Test {
 protected:
  // Writes the bytes to in.stl and clears the log so that warnings belong to this read alone. It
  // then takes ownership of whatever object the reader leaves, and the flag must agree with
  // whether a facet came out.
  bool read(const std::string& bytes) {
    const std::string file = log.folder() + "/in.stl";
    iotest::writeAll(file, bytes);
    std::list<DE*> objects{nullptr};
    log.clear();
    const bool ok = readStl(file, objects);
    EXPECT_LE(objects.size(), 1u);
    facet.reset(objects.empty() ? nullptr : de::toFacetR3(objects.front()));
    EXPECT_EQ(ok, facet != nullptr);
    return ok;
  }
  // Returns node points in the facet's node order, which the tests compare against coordinate
  // order.
  std::vector<R3> nodePoints() const {
    std::vector<R3> points;
    for (DE* child : *facet->nodes->children()) points.push_back(static_cast<Node<R3>*>(child)->point);
    return points;
  }
  ScopedLog log;
  std::unique_ptr<Facet<R3>> facet;
};

TEST_F(StlReadTest, BrokenFilesTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // flat is the unit right triangle in z = 0. The cases reuse it so that only the count or a
  // single coordinate differs.
  const std::array<float, 9> flat{0, 0, 0, 1, 0, 0, 0, 1, 0};
  struct Case {
    const char* what;
    std::string bytes;
    bool result;
    std::vector<std::string> messages;
  };
  // Text errors cite the 1-based line, and binary errors the 0-based triangle, so the NaN in the
  // second record is triangle number 1. A "solid" header on a body one byte longer than 84 +
  // 50·count is read as text and finds no facet. A triangle with two equal corners is skipped with
  // a warning, and the read fails only when no triangle remains.
  const std::vector<Case> cases = {
      {"facet inside a block", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nfacet normal 0 0 1\n", false,
       {"*.stl file reading: new triangle data before previous data block was finished correctly (line 5)"}},
      {"vertex with two numbers", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n", false,
       {"*.stl file reading: incorrect syntax (line 4)"}},
      {"vertex with a word", "solid x\nfacet normal 0 0 1\nvertex 0 a 0\n", false,
       {"*.stl file reading: incorrect syntax (line 3)"}},
      {"vertex not finite", "solid x\nfacet normal 0 0 1\nvertex 0 -nan 0\n", false,
       {"*.stl file reading: a coordinate is not a finite number (line 3)"}},
      {"vertex beyond the doubles", "solid x\nfacet normal 0 0 1\nvertex 0 0 -1e999\n", false,
       {"*.stl file reading: a coordinate is not a finite number (line 3)"}},
      {"last block short", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nendloop\n", false,
       {"*.stl file reading: last triangle data block is incorrect"}},
      {"text without facets", "solid x\nendsolid x\n", false, {"*.stl file is empty"}},
      {"text header on a binary body of another size", binary(1, {flat}, "solid binary") + "x", false,
       {"*.stl file is empty"}},
      {"zero length", "", false, {"*.stl file has zero length"}},
      {"no room for the count", std::string(83, 'x'), false,
       {"*.stl binary file reading error (unable to read number of triangles)"}},
      {"count beyond the data", binary(3, {flat, flat}), false,
       {"*.stl binary file reading error, unable to read data (triangle number 2)"}},
      {"huge count", binary(0xffffffffu, {}), false,
       {"*.stl binary file reading error, unable to read data (triangle number 0)"}},
      {"count zero", binary(0, {}), false, {"*.stl file is empty"}},
      {"not a number", binary(2, {flat, {0, 0, 0, nan, 0, 0, 0, 1, 0}}), false,
       {"*.stl binary file reading error, a coordinate is not a finite number (triangle number 1)"}},
      {"infinite", binary(1, {{0, 0, 0, 1, 0, 0, 0, std::numeric_limits<float>::infinity(), 0}}), false,
       {"*.stl binary file reading error, a coordinate is not a finite number (triangle number 0)"}},
      {"same triangle twice", "solid\n" + facetText("0 0 0", "1 0 0", "0 1 0") + facetText("0 0 0", "1 0 0", "0 1 0"),
       true, {"*.stl file reading: unable to create triangular cell (triangle number 1 in file)"}},
      {"corners merging", binary(2, {flat, {0, 0, 0, 1, 0, 0, 1, 0, 0}}), true,
       {"*.stl file reading: 1 triangles skipped, their corners are not three distinct points"}},
      {"corners merging in every triangle", binary(1, {{0, 0, 0, 1, 0, 0, 1, 0, 0}}), false,
       {"*.stl file reading: 1 triangles skipped, their corners are not three distinct points", "*.stl file is empty"}},
  };
  // The fixture is reused, and read clears the log, so each case checks only its own warnings.
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.bytes), c.result) << c.what;
    EXPECT_EQ(iotest::warnings(log), c.messages) << c.what;
  }
}

// A file whose size is exactly 84 + 50·count is read as binary even when its header starts with
// "solid" in any case or holds text lines. For two triangles that size is 184 bytes.
TEST_F(StlReadTest, BinaryIsToldBySizeBeforeTheLeadingWord) {
  const std::array<float, 9> first{0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::array<float, 9> second{1, 0, 0, 1, 1, 0, 0, 1, 0};
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t faces;
  };
  const Case cases[] = {
      {"header saying solid", binary(1, {first}, "solid binary"), 1},
      {"header holding a whole text line", binary(2, {first, second}, "SOLID part\nfacet normal 0 0 1\n"), 2},
      {"header that is the word alone", binary(2, {first, second}, "solid"), 2},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(read(c.bytes)) << c.what;
    EXPECT_TRUE(iotest::warnings(log).empty()) << c.what;
    EXPECT_EQ(facet->faces->childCount(), c.faces) << c.what;
  }

  // As exporters write it: a binary file whose header says solid, its first
  // facet listed inward.
  const std::string file =
      std::string(ZENTRAV_SOURCE_DIR) + "/tests/io/regressions/stl/solid_header_binary_first_facet_inward.stl";
  // The reader turns the inward first facet around and warns once. It yields four faces with a
  // neighbour on every edge.
  ASSERT_TRUE(read(iotest::readAll(file)));
  EXPECT_EQ(iotest::warnings(log),
            std::vector<std::string>{"*.stl file reading: 1 faces were flipped to match their neighbours"});
  EXPECT_EQ(facet->faces->childCount(), 4u);
  EXPECT_TRUE(consistency::isConsistent(*facet));
  for (DE* child : *facet->faces->children())
    for (int i = 0; i < 3; ++i) EXPECT_NE(static_cast<Face<R3>*>(child)->neighbours[i].face, nullptr);
}

TEST_F(StlReadTest, EqualCornersMergeAndNodesComeInCoordinateOrder) {
  // Capital keywords, a fourth vertex line, a second solid and CR LF line ends.
  std::string text = "SOLID a\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 1 0 0\nVERTEX 1 1 0\nVERTEX 0 0 0\n"
                     "VERTEX 9 9 9\nENDLOOP\nENDFACET\nendsolid a\nsolid b\n" +
                     facetText("0 0 0", "1 1 0", "0 1 0") + facetText("1 1 0", "1 0 0", "1 0 1e-300") +
                     "endsolid b\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(read(crlf));
  EXPECT_TRUE(iotest::warnings(log).empty());
  // Corners equal in all three coordinates share one node, while 1e-300 keeps (1,0,1e-300) apart
  // from (1,0,0). The fourth VERTEX line, 9 9 9, adds no node, and nodes come sorted by x, then y,
  // then z.
  EXPECT_EQ(nodePoints(), (std::vector<R3>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 1e-300}, {1, 1, 0}}));
  // The three faces from two solids end up in one facet, and the first face has a neighbour across
  // its edge 1.
  EXPECT_EQ(facet->faces->childCount(), 3u);
  EXPECT_TRUE(consistency::isConsistent(*facet));
  Face<R3>* first = static_cast<Face<R3>*>(facet->faces->children()->first);
  EXPECT_NE(first->neighbours[1].face, nullptr);
}

TEST_F(StlReadTest, RoundTripInBothForms) {
  fixtures::SurfaceMesh m = fixtures::octahedron();
  const std::string file = log.folder() + "/o.stl";
  // Text (0x200) and binary (0x400) files both read back as six nodes and eight faces, each with
  // three neighbours. Bytes after the last binary record are ignored. The first node is (-1,0,0),
  // the one with the smallest x.
  for (fc_io_de::SaveFlags flags : {0x200u, 0x400u}) {
    ASSERT_TRUE(writeStl(1, flags, m.facet.get(), file));
    std::string bytes = iotest::readAll(file);
    if (flags == 0x400u) bytes += "trailing bytes are not read";
    ASSERT_TRUE(read(bytes)) << flags;
    EXPECT_EQ(facet->nodes->childCount(), 6u);
    EXPECT_EQ(facet->faces->childCount(), 8u);
    EXPECT_EQ(nodePoints().front(), (R3{-1, 0, 0}));
    for (DE* child : *facet->faces->children())
      for (int i = 0; i < 3; ++i) EXPECT_NE(static_cast<Face<R3>*>(child)->neighbours[i].face, nullptr);
  }
}

}  // namespace

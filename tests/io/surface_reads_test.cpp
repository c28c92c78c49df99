// What the surface readers share: polygons listed the other way round, and
// files that yield no face.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <map>
#include <memory>
#include <set>

#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/shape_fixtures.h"

namespace {

namespace mesh_fc = fc_io_de::mesh_fc;

// A surface as a file lists it: points, and polygons of three or four point
// indices.
struct Shape {
  std::vector<R3> points;
  std::vector<std::vector<int>> polygons;
};

// Each node's position in m.nodes becomes its point index, and each face gives one triangle from
// its three corners in stored order, so the face orientation carries over to the written file.
Shape shapeOf(const fixtures::SurfaceMesh& m) {
  Shape shape;
  std::map<const Node<R3>*, int> index;
  for (Node<R3>* node : m.nodes) {
    index[node] = static_cast<int>(shape.points.size());
    shape.points.push_back(node->point);
  }
  for (Face<R3>* face : m.faces)
    shape.polygons.push_back({index[face->cornerNode(0)], index[face->cornerNode(1)], index[face->cornerNode(2)]});
  return shape;
}

// The unit cube as six quads facing outward; corner i at (i & 1, (i >> 1) & 1, (i >> 2) & 1).
Shape cubeOfQuads() {
  Shape shape;
  // Bit 0 of i gives x, bit 1 gives y and bit 2 gives z; for example i = 6 lands at (0, 1, 1).
  for (int i = 0; i < 8; ++i) shape.points.push_back(R3{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  // For example, the bottom quad {0, 2, 3, 1} runs (0,0,0), (0,1,0), (1,1,0), (1,0,0), and (p2 -
  // p0) × (p3 - p0) = (0, 0, -1) points down, away from the cube.
  shape.polygons = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  return shape;
}

// The shape is taken by value, so the caller's copy stays as it was. Reversing a polygon's index
// list flips its orientation; for example {0, 2, 3, 1} becomes {1, 3, 2, 0}. Every index in turned
// must be below polygons.size().
Shape withTurned(Shape shape, const std::set<int>& turned) {
  for (int p : turned) std::reverse(shape.polygons[p].begin(), shape.polygons[p].end());
  return shape;
}

enum class Format { StlText, StlBinary, Obj, VtkPolydata, VtkGrid, Medit };

std::string text(double value) {
  std::ostringstream out;
  // 17 significant digits are enough for each double to read back as the same value, so the
  // readers see exactly the fixture's points.
  out.precision(17);
  out << value;
  return out.str();
}

std::string pointText(const R3& p) { return text(p.x) + " " + text(p.y) + " " + text(p.z); }

std::string fileOf(Format format, const Shape& shape) {
  std::string out;
  const std::size_t n = shape.polygons.size();
  std::size_t values = 0;
  // Each polygon counts its corners plus one leading count value, which is the size VTK expects
  // after CELLS or POLYGONS; the cube of quads gives 6 × 5 = 30.
  for (const auto& polygon : shape.polygons) values += polygon.size() + 1;
  // When base is nonzero, a trailing 0 field follows each point, as the Medit vertex lines need.
  const auto pointLines = [&](const char* head, int base) {
    for (const R3& p : shape.points) out += head + pointText(p) + (base ? " 0\n" : "\n");
  };
  // base is added to every index because OBJ and Medit count from 1; count puts the corner count
  // first, as VTK lines need; tail ends each line.
  const auto polygonLines = [&](const char* head, int base, const char* tail, bool count) {
    for (const auto& polygon : shape.polygons) {
      out += head;
      if (count) out += std::to_string(polygon.size()) + " ";
      for (std::size_t k = 0; k < polygon.size(); ++k) out += (k ? " " : "") + std::to_string(polygon[k] + base);
      out += tail;
    }
  };
  switch (format) {
    case Format::StlText:
      // The facet normal is written as zero, and each polygon's corners become vertex lines in
      // listed order, so the reader has only the corner order to go by.
      out = "solid s\n";
      for (const auto& t : shape.polygons) {
        out += "facet normal 0 0 0\nouter loop\n";
        for (int k : t) out += "vertex " + pointText(shape.points[k]) + "\n";
        out += "endloop\nendfacet\n";
      }
      out += "endsolid s\n";
      break;
    case Format::StlBinary: {
      // The binary layout is an 80-byte header, a 32-bit facet count, then per facet a 12-byte
      // zero normal, nine 4-byte floats and a 2-byte attribute field. The count and floats are in
      // the host's byte order.
      out = std::string(80, ' ');
      const auto count = static_cast<std::uint32_t>(n);
      out.append(reinterpret_cast<const char*>(&count), 4);
      for (const auto& t : shape.polygons) {
        out.append(12, '\0');
        for (int k : t)
          for (double v : {shape.points[k].x, shape.points[k].y, shape.points[k].z}) {
            const float f = static_cast<float>(v);
            out.append(reinterpret_cast<const char*>(&f), 4);
          }
        out.append(2, '\0');
      }
      break;
    }
    case Format::Obj:
      pointLines("v ", 0);
      polygonLines("f ", 1, "\n", false);
      break;
    case Format::VtkPolydata:
    case Format::VtkGrid:
      out = "# vtk DataFile Version 3.0\nflips\nASCII\nDATASET ";
      // Only the data set keyword differs between the two VTK forms up to the connectivity list.
      out += format == Format::VtkGrid ? "UNSTRUCTURED_GRID\n" : "POLYDATA\n";
      out += "POINTS " + std::to_string(shape.points.size()) + " double\n";
      pointLines("", 0);
      out += (format == Format::VtkGrid ? "CELLS " : "POLYGONS ") + std::to_string(n) + " " + std::to_string(values) +
             "\n";
      polygonLines("", 0, "\n", true);
      if (format == Format::VtkGrid) {
        out += "CELL_TYPES " + std::to_string(n) + "\n";
        // These are VTK cell type 5 for a triangle and 9 for a quad.
        for (const auto& polygon : shape.polygons) out += polygon.size() == 3 ? "5\n" : "9\n";
      }
      break;
    case Format::Medit:
      // The indices are written from 1, and each point and polygon line ends with a 0 reference
      // field.
      out = "MeshVersionFormatted 1\nDimension\n3\nVertices\n" + std::to_string(shape.points.size()) + "\n";
      pointLines("", 1);
      out += "Triangles\n" + std::to_string(n) + "\n";
      polygonLines("", 1, " 0\n", false);
      out += "End\n";
      break;
  }
  return out;
}

// There is one row per reader under test. extension picks the reader in SurfaceReadsTest::read,
// and prefix is the text that reader's warnings start with. Medit is not listed and is tested on
// its own.
struct Reader {
  const char* name;
  Format format;
  const char* extension;
  const char* prefix;  // of the readers' warnings
};

const Reader kReaders[] = {
    {"stl text", Format::StlText, "stl", "*.stl file reading: "},
    {"stl binary", Format::StlBinary, "stl", "*.stl file reading: "},
    {"obj", Format::Obj, "obj", "*.obj file reading: "},
    {"vtk polydata", Format::VtkPolydata, "vtk", "*.vtk file reading: "},
    {"vtk grid", Format::VtkGrid, "vtk", "*.vtk file reading: "},
};

class SurfaceReadsTest : public ::testing::Test {
 protected:
  // facet is reset first, so a failed read leaves it null. The log is cleared just before the
  // call, so warnings() reports only this read. Success must yield exactly one object, and failure
  // none.
  bool read(const std::string& extension, const std::string& bytes) {
    facet.reset();
    const std::string file = log.folder() + "/in." + extension;
    iotest::writeAll(file, bytes);
    std::list<DE*> objects;
    log.clear();
    bool ok = false;
    if (extension == "stl") ok = mesh_fc::readStl(file, objects);
    if (extension == "obj") ok = mesh_fc::readObj(file, objects);
    if (extension == "vtk") ok = mesh_fc::readVtk(file, objects);
    if (extension == "mesh") ok = mesh_fc::readMesh(file, objects, false);
    EXPECT_EQ(objects.size(), ok ? 1u : 0u);
    // facet takes ownership of the single result and frees it on the next read or at teardown.
    if (!objects.empty()) facet.reset(de::toFacetR3(objects.front()));
    return ok;
  }
  std::vector<Face<R3>*> faces() const {
    std::vector<Face<R3>*> all;
    for (DE* child : *facet->faces->children()) all.push_back(static_cast<Face<R3>*>(child));
    return all;
  }
  // Six times the volume the faces enclose: positive when they face outward.
  double signedVolume() const {
    // Summing p0 · (p1 × p2) over the triangles adds six times the signed volume of the
    // tetrahedron each triangle forms with the origin. For a closed surface, the total does not
    // depend on where the origin lies.
    double six = 0.0;
    for (Face<R3>* f : faces())
      six += fc_math::dot(f->cornerNode(0)->point, fc_math::cross(f->cornerNode(1)->point, f->cornerNode(2)->point));
    return six;
  }
  bool closed() const {
    // A face edge with no neighbour is a boundary edge, so any single one makes the surface not
    // closed.
    for (Face<R3>* f : faces())
      for (int i = 0; i < 3; ++i)
        if (f->neighbours[i].face == nullptr) return false;
    return true;
  }
  ScopedLog log;
  std::unique_ptr<Facet<R3>> facet;
};

TEST_F(SurfaceReadsTest, FlippedPolygonsAreTurnedToTheirNeighboursInAnyPosition) {
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 1);
  const Shape ball = shapeOf(sphere);
  const int last = static_cast<int>(ball.polygons.size()) - 1;
  // A neighbour of the first face, so that two flipped faces touch.
  const auto at = std::find(sphere.faces.begin(), sphere.faces.end(), sphere.faces[0]->neighbours[0].face);
  const int touching = static_cast<int>(at - sphere.faces.begin());
  const Shape cube = cubeOfQuads();
  struct Case {
    const char* what;
    // shape is a reference; ball and cube outlive the cases array.
    const Shape& shape;
    std::set<int> turned;
  };
  const Case cases[] = {
      {"none", ball, {}},
      {"first", ball, {0}},
      {"middle", ball, {40}},
      {"last", ball, {last}},
      {"several, two of them touching", ball, {0, touching, 40, last}},
      {"first quad", cube, {0}},
      {"middle quad", cube, {3}},
      {"last quad", cube, {5}},
  };
  for (const Case& c : cases) {
    // The first polygon's size tells the quad cases from the triangle ones, because each shape
    // uses one polygon size.
    const bool quads = c.shape.polygons[0].size() == 4;
    for (const Reader& reader : kReaders) {
      // STL facets hold only triangles, so the quad cube is skipped for both STL readers.
      if (quads && (reader.format == Format::StlText || reader.format == Format::StlBinary)) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + reader.name);
      ASSERT_TRUE(read(reader.extension, fileOf(reader.format, withTurned(c.shape, c.turned))));
      // The reader reports how many faces it turned, which must equal the number turned in the
      // file, i.e. the size of the turned set.
      const std::vector<std::string> flipped = {std::string(reader.prefix) + std::to_string(c.turned.size()) +
                                                " faces were flipped to match their neighbours"};
      EXPECT_EQ(iotest::warnings(log), c.turned.empty() ? std::vector<std::string>{} : flipped);
      // Each quad is read as two triangles, so the cube gives 12 faces.
      EXPECT_EQ(faces().size(), quads ? 2 * c.shape.polygons.size() : c.shape.polygons.size());
      EXPECT_TRUE(consistency::isConsistent(*facet));
      EXPECT_TRUE(closed());
      // The listed majority faces outward and stays so.
      EXPECT_GT(signedVolume(), 0.0);
      if (quads) {
        // A quadEdge of 0 or more marks each triangle as half of a quad, so the pairing survives
        // the flip.
        for (Face<R3>* f : faces()) EXPECT_GE(f->quadEdge, 0);
      }
    }
  }
}

TEST_F(SurfaceReadsTest, OrientationIsKeptOrDecidedWithoutAMajority) {
  // The written octahedron lists its upper faces first (0 to 3) and its
  // lower ones last (4 to 7).
  const Shape octahedron = shapeOf(fixtures::octahedron());
  const Shape square = shapeOf(fixtures::openSquare());
  struct Case {
    const char* what;
    Shape shape;
    // Only whether this is zero matters: it decides whether one flip warning is expected.
    std::uint64_t flips;
    // This is the expected sign of signedVolume. It is 0 for the flat pair because every point has
    // z = 0, so each p0 · (p1 × p2) vanishes.
    double volumeSign;
  };
  const Case cases[] = {
      // Listed all inward, consistently: kept as the file has it.
      {"all turned", withTurned(octahedron, {0, 1, 2, 3, 4, 5, 6, 7}), 0, -1},
      // Half and half: the closed surface faces outward, whichever half is turned.
      {"upper half turned", withTurned(octahedron, {0, 1, 2, 3}), 4, 1},
      {"lower half turned", withTurned(octahedron, {4, 5, 6, 7}), 4, 1},
      // Flat, one against one: the first listed keeps its order.
      {"flat pair", withTurned(square, {1}), 1, 0},
  };
  for (const Case& c : cases) {
    for (const Reader& reader : kReaders) {
      SCOPED_TRACE(std::string(c.what) + ", " + reader.name);
      ASSERT_TRUE(read(reader.extension, fileOf(reader.format, c.shape)));
      EXPECT_EQ(iotest::warnings(log).size(), c.flips > 0 ? 1u : 0u);
      EXPECT_TRUE(consistency::isConsistent(*facet));
      const double volume = signedVolume();
      // (volume > 0) - (volume < 0) gives -1, 0 or 1, which is compared with volumeSign.
      EXPECT_EQ((volume > 0) - (volume < 0), c.volumeSign);
      if (c.volumeSign == 0) {
        // Both faces point up, as the first one is listed.
        for (Face<R3>* f : faces()) {
          const R3 a = fc_math::sub(f->cornerNode(1)->point, f->cornerNode(0)->point);
          const R3 b = fc_math::sub(f->cornerNode(2)->point, f->cornerNode(0)->point);
          // A positive z in (p1 - p0) × (p2 - p0) means the corners run counterclockwise seen from
          // +z.
          EXPECT_GT(fc_math::cross(a, b).z, 0.0);
        }
      }
    }
  }
}

TEST_F(SurfaceReadsTest, SurfaceThatCantBeOrientedLosesOneFace) {
  // Five triangles in a ring, each sharing an edge with the next: a Moebius
  // strip, which no choice of turns makes agree everywhere.
  Shape strip;
  strip.points = {{0, 0, 0}, {1, 0, 0.2}, {1, 1, 0}, {0, 1, 0.3}, {0.5, 0.5, 1}};
  strip.polygons = {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 0}, {4, 0, 1}};
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    ASSERT_TRUE(read(reader.extension, fileOf(reader.format, strip)));
    // One refusal, and the summary of the turns that made the rest agree.
    const std::vector<std::string> warnings = iotest::warnings(log);
    // The warnings must come in order: first the refusal of one face, then the flip summary.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("unable to create"), std::string::npos);
    EXPECT_EQ(warnings[1], std::string(reader.prefix) + "2 faces were flipped to match their neighbours");
    // Five triangles are listed and one is refused, so four are left.
    EXPECT_EQ(faces().size(), 4u);
    EXPECT_TRUE(consistency::isConsistent(*facet));
  }
}

TEST_F(SurfaceReadsTest, MeditRefusesAFlippedTriangleWhereverItStands) {
  // Orientation is part of a .mesh file's meaning: a clash stays a failure
  // of the file, the same for every order.
  const Shape ball = shapeOf(fixtures::icosphere(1.0, 1));
  // Indices 0, 40 and 79 put the turned face at the start, middle and end of the list.
  for (int turned : {0, 40, 79}) {
    SCOPED_TRACE(turned);
    EXPECT_FALSE(read("mesh", fileOf(Format::Medit, withTurned(ball, {turned}))));
    const std::vector<std::string> warnings = iotest::warnings(log);
    ASSERT_EQ(warnings.size(), 1u);
    // rfind(…, 0) == 0 checks that the message starts with this text; the cell id that follows is
    // not checked.
    EXPECT_EQ(warnings[0].rfind("*.mesh file reading: incorrect cell data, one edge side for two cells (cell id=", 0),
              0u);
  }
}

TEST_F(SurfaceReadsTest, FileThatYieldsNoFaceIsNotRead) {
  const std::string vtkHead = "# vtk DataFile Version 3.0\ntitle\nASCII\nDATASET POLYDATA\n";
  const std::string vtkPoints = "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\n";
  const std::string vtkEmpty = "*.vtk file is empty";
  const std::string vtkEnd = "*.vtk file holds no surface cell";
  const std::string objEnd = "*.obj file holds no face";
  const std::string objPoints = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    const char* what;
    const char* extension;
    std::string bytes;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"empty", "vtk", "", {vtkEmpty}},
      {"header only", "vtk", vtkHead, {vtkEnd}},
      {"cut before the polygons", "vtk", vtkHead + vtkPoints, {vtkEnd}},
      {"no polygon in the list", "vtk", vtkHead + vtkPoints + "POLYGONS 0 0\n", {vtkEnd}},
      {"lines only", "vtk", vtkHead + vtkPoints + "LINES 1 3\n2 0 1\n", {vtkEnd}},
      {"vertex and line cells only", "vtk",
       "# vtk DataFile Version 3.0\nt\nASCII\nDATASET UNSTRUCTURED_GRID\n" + vtkPoints +
           "CELLS 2 5\n1 0\n2 0 1\nCELL_TYPES 2\n1\n3\n",
       {vtkEnd}},
      {"every polygon repeats a corner", "vtk", vtkHead + vtkPoints + "POLYGONS 1 4\n3 0 1 1\n",
       {"*.vtk file reading: 1 cells skipped, their corners are not distinct points", vtkEnd}},
      {"empty", "obj", "", {"*.obj file is empty"}},
      {"every face repeats a corner", "obj", objPoints + "f 1 2 2\n",
       {"*.obj file reading: 1 faces skipped, their corners are not distinct vertices", objEnd}},
      {"header only", "stl", "solid s\nendsolid s\n", {"*.stl file is empty"}},
      {"empty", "mesh", "", {"*.mesh file is empty"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + c.extension);
    // Every case must fail with exactly these warnings in this order. When polygons are skipped,
    // the skip summary comes before the no-surface message.
    EXPECT_FALSE(read(c.extension, c.bytes));
    EXPECT_EQ(iotest::warnings(log), c.messages);
  }
}

}  // namespace

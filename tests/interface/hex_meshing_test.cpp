// hex end to end through the library's exports: every generated fixture goes
// into the surface buffer and zentrav_Meshing turns it into a hex-dominant
// mesh. What the volume buffer gives is judged on its own terms: each
// hexahedron, prism and pyramid once (codes 6, 7, 8) beside the tetrahedra
// (5), as many of each as the statistics print; every element of positive
// volume; the elements filling exactly the volume their boundary encloses
// (inner faces matching), which on the flat-sided fixtures is the input's
// volume. Then one run through meshing_file into a .vtk whose cell types are
// those of the buffer, and an interrupt at every poll of a small hex run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "geometry/geom_measure.h"
#include "interface/caller_functions.h"
#include "interface/surface_buffer.h"
#include "io/io_de.h"
#include "io/mesh_fc.h"
#include "services/out_log.h"
#include "support/command_fixture.h"
#include "support/external_readers.h"
#include "support/return_ids.h"
#include "support/shape_fixtures.h"
#include "zentrav.h"

namespace {

namespace fs = std::filesystem;

// Corners of each face, outward, by buffer code 5 (tetrahedron), 6
// (hexahedron), 7 (prism), 8 (pyramid); -1 ends a triangle and the list.
constexpr int faceTable[4][6][4] = {
    {{1, 2, 3, -1}, {0, 3, 2, -1}, {0, 1, 3, -1}, {0, 2, 1, -1}, {-1}, {-1}},
    {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
    {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}, {-1}},
    {{0, 3, 2, 1}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}, {-1}},
};
constexpr int cornerCount[4] = {4, 8, 6, 5};

R3 sub(const R3& a, const R3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double det(const R3& a, const R3& b, const R3& c) {
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}

// Six times the volume a face (three or four corners, outward) adds around
// the origin: a quadrilateral is split into four triangles at its corners'
// mean, the same split from either side, so that faces shared by two
// elements cancel exactly.
double faceFlux6(const std::vector<R3>& p, const int* face) {
  if (face[3] < 0) return det(p[face[0]], p[face[1]], p[face[2]]);
  R3 m{0, 0, 0};
  for (int i = 0; i < 4; ++i) m = {m.x + p[face[i]].x / 4, m.y + p[face[i]].y / 4, m.z + p[face[i]].z / 4};
  double v = 0.0;
  for (int i = 0; i < 4; ++i) v += det(p[face[i]], p[face[(i + 1) % 4]], m);
  return v;
}

// The volume buffer read back: elements by kind, each element's volume
// (about its own corners' mean, so each is judged on its own), the total,
// and the volume enclosed by the faces that only one element has.
struct VolumeRead {
  int counts[4] = {};     // as zentrav_OutputCellsBegin answers them
  int byCode[4] = {};     // codes 5..8 as the cells came
  int otherCodes = 0;
  int total = 0;
  int nonPositive = 0;    // elements with a volume <= 0 or a negative corner tetrahedron about the centre
  double volume = 0.0;
  double boundaryVolume = 0.0;
  double volumeByKind[4] = {};
  int boundaryTriangles = 0, boundaryQuads = 0;  // faces only one element has
};

VolumeRead readVolumeBuffer() {
  VolumeRead r;
  unsigned n = 0;
  EXPECT_TRUE(zentrav_OutputBegin(4));
  EXPECT_TRUE(zentrav_OutputNodesBegin(4, &n));
  std::vector<R3> points(n);
  for (R3& p : points) EXPECT_TRUE(zentrav_OutputNodeGet(4, nullptr, &p.x));
  EXPECT_TRUE(zentrav_OutputCellsBegin(4, &r.total, r.counts));
  // Faces by their sorted corners: how many elements have it, and the
  // first one's flux.
  std::map<std::array<unsigned, 4>, std::pair<int, double>> faces;
  for (int c = 0; c < r.total; ++c) {
    int code = 0;
    unsigned nodes[8] = {};
    if (!zentrav_OutputCellGet(4, nullptr, &code, nodes)) {
      ADD_FAILURE() << "cell " << c << " of " << r.total;
      break;
    }
    if (code < 5 || code > 8) {
      ++r.otherCodes;
      continue;
    }
    const int kind = code - 5;
    ++r.byCode[kind];
    std::vector<R3> p(cornerCount[kind]);
    R3 centre{0, 0, 0};
    for (int i = 0; i < cornerCount[kind]; ++i) {
      if (nodes[i] >= n) {
        ADD_FAILURE() << "node " << nodes[i] << " of " << n;
        zentrav_OutputEnd(4);
        return r;
      }
      p[i] = points[nodes[i]];
      centre = {centre.x + p[i].x, centre.y + p[i].y, centre.z + p[i].z};
    }
    const double k = cornerCount[kind];
    centre = {centre.x / k, centre.y / k, centre.z / k};
    std::vector<R3> local(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) local[i] = sub(p[i], centre);
    double v6 = 0.0;
    bool positive = true;
    for (int f = 0; f < 6 && faceTable[kind][f][0] >= 0; ++f) {
      const int* face = faceTable[kind][f];
      const double part = faceFlux6(local, face);
      v6 += part;
      if (part <= 0.0) positive = false;
      std::array<unsigned, 4> key{nodes[face[0]], nodes[face[1]], nodes[face[2]],
                                  face[3] < 0 ? ~0u : nodes[face[3]]};
      std::sort(key.begin(), key.end());
      auto [at, fresh] = faces.try_emplace(key, 0, faceFlux6(p, face));
      ++at->second.first;
    }
    // A flat element (a tetrahedron on four coplanar nodes, say) has faces
    // whose fluxes about its centre are rounding noise of either sign.
    if (!positive || v6 <= 0.0) ++r.nonPositive;
    r.volume += v6 / 6.0;
    r.volumeByKind[kind] += v6 / 6.0;
  }
  zentrav_OutputEnd(4);
  for (const auto& [key, entry] : faces)
    if (entry.first == 1) {
      r.boundaryVolume += entry.second / 6.0;
      ++(key[3] == ~0u ? r.boundaryTriangles : r.boundaryQuads);
    }
  return r;
}

// The sample surface of examples/, as the STL reader gives it.
fixtures::SurfaceMesh sampleRoundedBox() {
  std::list<DE*> objects;
  if (!fc_io_de::mesh_fc::readStl(std::string(ZENTRAV_SOURCE_DIR) + "/examples/rounded_box.stl", objects) ||
      objects.size() != 1)
    throw std::runtime_error("examples/rounded_box.stl not read");
  fixtures::SurfaceMesh m;
  m.facet.reset(de::toFacetR3(objects.front()));
  return m;
}

// The integer after "= " on the first line that starts with the prefix, or
// -1 when no line does.
long long countAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) {
      const std::size_t at = line.find("= ", prefix.size());
      return at == std::string::npos ? -2 : std::stoll(line.substr(at + 2));
    }
  return -1;
}

const char* const kindLines[4] = {"[:   number of tetrahedral cells ", "[:   number of hexahedral cells  ",
                                  "[:   number of prismatic cells   ", "[:   number of pyramidal cells   "};

class HexTest : public SurfaceBufferFixture {
 protected:
  void SetUp() override {
    SurfaceBufferFixture::SetUp();
    zentrav_BufferClear(4);
  }
  void TearDown() override {
    zentrav_BufferClear(4);
    SurfaceBufferFixture::TearDown();
  }
  // zentrav_Meshing with hex on the surface at h, or on the input's own
  // nodes with skip_nodes 1 (no h); the lines printed.
  std::vector<std::string> mesh(const Facet<R3>& input, double h, int skipNodes = 0) {
    surface_buffer::fill(input);
    zentrav_ParsetSetClear();
    zentrav_ParsetSet_str("method", "hex");
    if (skipNodes != 0)
      zentrav_ParsetSet_int("skip_nodes", skipNodes);
    else
      zentrav_ParsetSet_dbl("h", h);
    return runMeshing();
  }
};

// Every fixture meshes to a conforming hex-dominant mesh: the statistics
// lines by kind agree with the buffer's counts and with the codes it gives,
// every element is positive, the surface triangles and quads printed are
// the faces only one element has, the elements fill their boundary's volume
// (which on the flat-sided fixtures is the input's), and the cube and the
// thin plate hold hexahedra.
TEST_F(HexTest, EveryFixtureMeshesToAPositiveHexDominantMesh) {
  struct Row {
    const char* name;
    fixtures::SurfaceMesh (*make)();
    double h;            // 0: skip_nodes 1, the input's nodes kept and no interior node
    const char* preset;  // empty: the built-in meshing_zol
    bool flat;           // flat sides: the meshed surface encloses the input's volume
    bool needsHexes;
  };
  const Row rows[] = {
      {"sphere", [] { return fixtures::icosphere(1.0, 3); }, 0.25, "", false, false},
      {"torus", [] { return fixtures::torus(1.0, 0.3, 24, 64); }, 0.15, "", false, false},
      {"cube (meshing_tech)", [] { return fixtures::cubeSurface(); }, 0.08, "meshing_tech", true, true},
      {"thin plate (meshing_tech)", [] { return fixtures::box(R3{1, 1, 0.02}, 10, 10, 1, false); }, 0.025,
       "meshing_tech", true, true},
      {"genus-2 block (meshing_tech)", [] { return fixtures::genus2Block(1); }, 0.25, "meshing_tech", true, false},
      {"genus-2 block", [] { return fixtures::genus2Block(1); }, 0.3, "", false, false},
      // On the boundary-only tetrahedra: only the surface's directive edges
      // lead the search (there is no frame grid). The quads joined on a
      // curved input are not flat, so their elements' volume is not quite
      // the input's.
      {"sphere, skip_nodes 1", [] { return fixtures::icosphere(1.0, 3); }, 0.0, "", false, false},
      {"torus, skip_nodes 1", [] { return fixtures::torus(1.0, 0.3, 24, 64); }, 0.0, "", false, false},
      {"cube, skip_nodes 1", [] { return fixtures::cubeSurface(); }, 0.0, "", true, false},
      {"thin plate, skip_nodes 1", [] { return fixtures::box(R3{1, 1, 0.02}, 10, 10, 1, false); }, 0.0, "", true,
       false},
      {"genus-2 block, skip_nodes 1", [] { return fixtures::genus2Block(1); }, 0.0, "", true, false},
      // Flat sides of coplanar nodes and rounded edges of cospherical ones.
      {"sample rounded box, skip_nodes 1", [] { return sampleRoundedBox(); }, 0.0, "", false, false},
  };
  for (const Row& f : rows) {
    SCOPED_TRACE(f.name);
    startFromPreset(f.preset);
    const fixtures::SurfaceMesh input = f.make();
    const double enclosed = fc_geom::facetVolume6(*input.facet) / 6.0;
    const std::vector<std::string> lines = mesh(*input.facet, f.h, f.h > 0.0 ? 0 : 1);
    ASSERT_TRUE(done_) << errorId() << ::testing::PrintToString(lines);
    EXPECT_EQ(errorId(), 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[: Volume meshing was performed successfully"), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[:   meshing method = hex"), lines.end());

    const VolumeRead r = readVolumeBuffer();
    EXPECT_EQ(r.otherCodes, 0);
    EXPECT_EQ(r.nonPositive, 0);
    EXPECT_EQ(r.counts[0] + r.counts[1] + r.counts[2] + r.counts[3], r.total);
    EXPECT_EQ(countAfter(lines, "[:   number of volume cells        "), r.total);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(kindLines[k]);
      EXPECT_EQ(r.byCode[k], r.counts[k]);
      // A kind without cells prints no line.
      EXPECT_EQ(countAfter(lines, kindLines[k]), r.counts[k] > 0 ? r.counts[k] : -1)
          << ::testing::PrintToString(lines);
    }
    EXPECT_NEAR(r.volume, r.boundaryVolume, 1e-9 * r.volume);
    EXPECT_EQ(countAfter(lines, "[:   number of surface triangles   "), r.boundaryTriangles);
    EXPECT_EQ(countAfter(lines, "[:   number of surface quads       "), r.boundaryQuads);
    if (f.flat) {
      EXPECT_NEAR(r.volume, enclosed, 1e-9 * enclosed);
    } else {
      EXPECT_NEAR(r.volume, enclosed, 0.05 * enclosed);
    }
    if (f.needsHexes) {
      EXPECT_GT(r.counts[1], 0);
    }
    std::cout << "[ hex ] " << f.name << " h " << f.h << ": " << r.total << " cells (tet " << r.counts[0]
              << ", hex " << r.counts[1] << ", prism " << r.counts[2] << ", pyramid " << r.counts[3]
              << "), volume in hexahedra " << 100.0 * r.volumeByKind[1] / r.volume << "%, prisms "
              << 100.0 * r.volumeByKind[2] / r.volume << "%, pyramids " << 100.0 * r.volumeByKind[3] / r.volume
              << "%\n";
  }
}

// Through the command: the .vtk holds one cell per element of the buffer,
// typed as VTK types 10 (tetrahedron), 12 (hexahedron), 13 (wedge), 14
// (pyramid) in the buffer's numbers. The sphere gives every kind.
TEST_F(HexTest, MeshingFileWritesTheElementKinds) {
  const fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 3);
  mesh(*sphere.facet, 0.25);
  ASSERT_TRUE(done_) << errorId();
  const VolumeRead r = readVolumeBuffer();
  for (int k = 0; k < 4; ++k) ASSERT_GT(r.counts[k], 0) << k;

  // The input in full precision, for the command to mesh the same surface.
  const int precision = config().getInt("io_mesh_write_dbl", 1);
  config().setInt(1, "io_mesh_write_dbl", 8, false);
  ASSERT_TRUE(fc_io_de::saveObject(1, fc_io_de::SaveFlags(0), sphere.facet.get(), "sphere.vtk", true));
  config().setInt(1, "io_mesh_write_dbl", precision, false);
  const Result result = run("meshing_file in=sphere.vtk out=sphere_hex.vtk method=hex h=0.25");
  ASSERT_EQ(result.status, 1) << result.echo;
  std::ifstream in("sphere_hex.vtk");
  const std::string vtk(std::istreambuf_iterator<char>(in), {});
  const std::size_t at = vtk.find("CELL_TYPES ");
  ASSERT_NE(at, std::string::npos);
  std::istringstream types(vtk.substr(at + 11));
  int total = 0;
  types >> total;
  EXPECT_EQ(total, r.total);
  std::map<int, int> byType;
  for (int i = 0, t = 0; i < total && types >> t; ++i) ++byType[t];
  EXPECT_EQ(byType[10], r.counts[0]);
  EXPECT_EQ(byType[12], r.counts[1]);
  EXPECT_EQ(byType[13], r.counts[2]);
  EXPECT_EQ(byType[14], r.counts[3]);
  EXPECT_EQ(byType[10] + byType[12] + byType[13] + byType[14], total);

  // VTK's reader and meshio read the same cells, each a positively oriented
  // solid of its kind with that kind in the CELL_TYPE array.
  const std::string manifest = fs::absolute("manifest.txt").string();
  std::ofstream(manifest) << fs::absolute("sphere_hex.vtk").string() << ' ' << total << " - solids\n";
  EXTERNAL_READERS_CHECK(external_readers::run(manifest));
}

// skip_nodes 1 on the cube of twelve triangles: no frame grid, so only the
// surface's quad edges are directive, carried to the volume through the
// nodes' twins; they are enough for the one hexahedron to be made in the
// strict first pass.
TEST_F(HexTest, WithoutAFrameGridTheSurfaceEdgesLeadTheFirstPass) {
  config().setInt(1, "message_level", 1, false);
  const fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  const std::vector<std::string> lines = mesh(*cube.facet, 0.0, 1);
  ASSERT_TRUE(done_) << errorId() << ::testing::PrintToString(lines);
  EXPECT_EQ(countAfter(lines, "[: Tet2Hex: number of created hexes  (pass 1) "), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(countAfter(lines, "[: Tet2Hex: number of created hexes  (pass 2) "), 0);
  const VolumeRead r = readVolumeBuffer();
  EXPECT_EQ(r.total, 1);
  EXPECT_EQ(r.counts[1], 1);
  EXPECT_EQ(r.nonPositive, 0);
}

// The interrupt key answers 1 at its k-th call.
int keyCalls = 0, keyAt = 0;
int key() { return ++keyCalls == keyAt ? 1 : 0; }

// A small hex run interrupted at its first poll, its second, and so on
// until a run ends before the poll: each interrupted run ends with 1100 and
// an empty volume buffer, the last one meshes with hexahedra.
TEST_F(HexTest, AnInterruptAtEveryPollEndsTheRunCleanly) {
  ASSERT_TRUE(config().applyPreset(true, 1, "meshing_tech", false));
  zentrav_SetCallerFunction_GetKey(&key);
  int interrupted = 0;
  for (keyAt = 1;; ++keyAt) {
    SCOPED_TRACE(keyAt);
    keyCalls = 0;
    const fixtures::SurfaceMesh cube = fixtures::cubeSurface();
    mesh(*cube.facet, 0.34);
    if (done_) break;
    ++interrupted;
    ASSERT_EQ(errorId(), 1100);
    ASSERT_TRUE(zentrav_BufferEmpty(4));
    ASSERT_LT(keyAt, 100000);
  }
  keyAt = 0;
  EXPECT_GT(interrupted, 5);
  ASSERT_FALSE(zentrav_BufferEmpty(4));
  const VolumeRead r = readVolumeBuffer();
  EXPECT_GT(r.counts[1], 0);
  EXPECT_EQ(r.nonPositive, 0);
  std::cout << "[ hex ] interrupted runs: " << interrupted << "\n";
}

}  // namespace

// Every writer's files read back by independent readers (VTK's own and
// meshio, through the system's Python) with the same cells and points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/mark_bits.h"
#include "io/io_de.h"
#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "services/daf.h"
#include "support/external_readers.h"
#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/run_control_double.h"
#include "support/shape_fixtures.h"
#include "volume/grid/orto_fill.h"
#include "volume/hex/supercell.h"
#include "volume/mesh_volume.h"

namespace {

namespace mf = fc_io_de::mesh_fc;

const char* const kPython = external_readers::python;

// Every node of a grid.
template <class Unit> std::vector<R3> gridNodes(const OrtoMesh<R3, Unit>& grid) {
  std::vector<R3> nodes;
  for (std::int32_t n = 0; n < grid.nodeCount; ++n) nodes.push_back(grid.gridPoint(grid.nodeIjk(n)));
  return nodes;
}

template <class P> std::vector<P> pointsOf(ContTyped<Node<P>>* pool) {
  std::vector<P> points;
  for (DE* child : *pool->children()) points.push_back(static_cast<Node<P>*>(child)->point);
  return points;
}

class ExternalReadersTest : public ::testing::Test {
 protected:
  // Adds a file to the manifest with its cell count and distinct points;
  // cellCheck names the script's check of every cell ("tet", "solids"), if any.
  template <class P>
  void expect(const std::string& name, int cells, const std::vector<P>& points, bool prism = false, int arrays = -1,
              bool vtkOnly = false, const std::string& cellCheck = "") {
    const std::string list = log.folder() + "/" + name + ".points";
    std::ofstream out(list);
    for (const P& p : points) {
      if constexpr (std::is_same_v<P, R3>)
        out << fc_daf::formatR3(p, 0, 3) << '\n';
      else
        out << fc_daf::formatR2(p, 3) << " 0\n";
    }
    manifest << log.folder() << '/' << name << ' ' << cells << ' ' << list << (prism ? " prism" : "");
    if (arrays >= 0) manifest << " arrays=" << arrays;
    if (vtkOnly) manifest << " vtk-only";
    if (!cellCheck.empty()) manifest << ' ' << cellCheck;
    manifest << '\n';
  }
  // Adds a file that the readers need only read (any cells, any points).
  void expectReadable(const std::string& path, bool vtkOnly) {
    manifest << path << " -1 -" << (vtkOnly ? " vtk-only" : "") << '\n';
  }
  // Runs the readers over the manifest; skips when Python lacks them.
  void readBack() {
    iotest::writeAll(file("manifest.txt"), manifest.str());
    EXTERNAL_READERS_CHECK(external_readers::run(file("manifest.txt")));
  }
  std::string file(const std::string& name) const { return log.folder() + "/" + name; }
  ScopedLog log;
  std::ostringstream manifest;
};

TEST_F(ExternalReadersTest, EveryWriterIsReadBack) {
  if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "no " << kPython;
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  octahedron.nodes[0]->mark |= MARK_FIXED;
  Facet<R3>* surface = octahedron.facet.get();
  surface->aux.groups = {{"solid", "top"}};
  octahedron.faces[0]->group = 1;
  const std::vector<R3> octaPoints = pointsOf(surface->nodes);
  ASSERT_TRUE(mf::writeVtkFacet3(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, surface, file("surface.vtk")));
  expect("surface.vtk", 8 + 12 + 6, octaPoints);
  ASSERT_TRUE(mf::writeObj(1, surface, file("surface.obj")));
  expect("surface.obj", 8, octaPoints);
  ASSERT_TRUE(mf::writeStl(1, fc_io_de::SAVE_STL_ASCII, surface, file("text.stl")));
  expect("text.stl", 8, octaPoints);
  ASSERT_TRUE(mf::writeStl(1, fc_io_de::SAVE_STL_BINARY, surface, file("binary.stl")));
  expect("binary.stl", 8, octaPoints);
  Face<R3>* first = octahedron.faces[0];
  first->edgeMarks[0] |= MARK_REQUIRED;
  first->neighbours[0].face->edgeMarks[first->neighbours[0].edge] |= MARK_REQUIRED;
  ASSERT_TRUE(mf::writeMeshFacet3(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS | fc_io_de::SAVE_NORMALS, surface,
                                  file("surface.mesh")));
  expect("surface.mesh", 8 + 1, octaPoints);

  fixtures::SurfaceMesh strip = fixtures::quadStrip(2);
  ASSERT_TRUE(mf::writeVtkFacet3Plain(1, strip.facet.get(), file("quads.vtk")));
  expect("quads.vtk", 2, pointsOf(strip.facet->nodes));
  ASSERT_TRUE(mf::writeObj(1, strip.facet.get(), file("quads.obj")));
  expect("quads.obj", 2, pointsOf(strip.facet->nodes));

  fixtures::PlanarMesh planar = fixtures::planarSquare();
  ASSERT_TRUE(mf::writeVtkFacet2(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, planar.facet.get(), file("planar.vtk")));
  expect("planar.vtk", 4 + 8 + 5, pointsOf(planar.facet->nodes));
  ASSERT_TRUE(mf::writeMeshFacet2(1, 0, planar.facet.get(), file("planar.mesh")));
  expect("planar.mesh", 4, pointsOf(planar.facet->nodes));

  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  block.nodes[0]->mark |= MARK_FIXED;
  ASSERT_TRUE(mf::writeVtkMeshElements(1, fc_io_de::SAVE_TOPOLOGY_AND_MARKS, block.mesh.get(), file("volume.vtk")));
  expect("volume.vtk", 48 + 27, pointsOf(block.mesh->nodes));
  ASSERT_TRUE(mf::writeVtkMeshBoundary(1, block.mesh.get(), file("boundary.vtk")));
  std::vector<R3> outer;
  for (const R3& p : pointsOf(block.mesh->nodes))
    if (!(p.x == 1 && p.y == 1 && p.z == 1)) outer.push_back(p);
  expect("boundary.vtk", 6 * 8, outer);

  // A prism of three of the six cells of a cube, beside three free cells.
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  auto* prism = new supercell;
  prism->kind = SUPERCELL_PRISM;
  const int corners[6] = {0, 1, 3, 4, 5, 7};
  for (int i = 0; i < 6; ++i) prism->nodes[i] = cube.nodes[corners[i]];
  for (Cell* cell : cube.cells) {
    bool inside = true;
    for (int i = 0; i < 4; ++i)
      inside = inside && std::find(prism->nodes, prism->nodes + 6, cell->node(i)) != prism->nodes + 6;
    if (inside) {
      prism->members[prism->count++] = cell;
      cell->supercell = prism;
    }
  }
  ASSERT_EQ(prism->count, 3);
  ASSERT_TRUE(mf::writeVtkMeshCellTypes(1, cube.mesh.get(), file("hex.vtk")));
  expect("hex.vtk", 4, pointsOf(cube.mesh->nodes), true, -1, false, "solids");

  readBack();
}

TEST_F(ExternalReadersTest, GridDumpsAreReadBack) {
  if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "no " << kPython;
  // The spatial hash of a cube: 8 x 8 x 8 cells, six cell arrays.
  fixtures::SurfaceMesh cubeSurface = fixtures::cubeSurface();
  std::unique_ptr<HashOrtoMesh<R3>> hash(fc_orto_mesh::createSpatialHash(cubeSurface.facet.get(), 0.25));
  ASSERT_TRUE(mf::dumpHashOrtoMesh(hash.get(), file("hash.vtk")));
  expect("hash.vtk", 512, gridNodes(*hash), false, 6);

  // A tripole grid of 4 x 4 x 4 cells, two with frames and atoms.
  std::unique_ptr<TripoleOrtoMesh<R3>> grid(TripoleOrtoMesh<R3>::create(rect<R3>(R3{0, 0, 0}, R3{0, 0, 0}), 1.0));
  fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
  std::vector<R3> centres, atomPoints, linkPoints;
  std::vector<atom<R3>*> atoms;
  for (int k : {5, 6}) {
    tripoleocell<R3>& cell = grid->cellStore[k];
    cell.unit.frame.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
    cell.unit.frame.size = 1.0f;
    centres.push_back(TripoleOrtoMesh<R3>::unitCellCentre(cell));
    atom<R3>* a = fixtures::volumeAtom(cell, centres.back());  // six slots, one per volume direction
    a->flags = ATOM_NODE_PROTOTYPE_INTERNAL;
    atoms.push_back(a);
    atomPoints.push_back(a->position.point);
  }
  // The first's slot 0 (+z) linked with the second's slot 1 (-z).
  ASSERT_TRUE(atom<R3>::linkAtoms(atoms[0], 0, atoms[1], 1));
  for (atom<R3>* a : atoms) {
    linkPoints.push_back(a->position.point);
    for (int i = 0; i < 6; ++i)
      if (a->slots[i].atom == nullptr)
        linkPoints.push_back(fc_math::add(a->position.point, fc_math::scale(0.35, a->frame.volumeDirection(i))));
  }
  ASSERT_TRUE(mf::dumpTripoleOrtoMesh(0x38, grid.get(), file("frames.vtk")));
  expect("frames.vtk", 64, gridNodes(*grid), false, 5);
  // Point sets without cells: meshio wants a CELLS section.
  expect("frames_t.vtk", 0, centres, false, 3, true);
  expect("frames_a_scalars.vtk", 0, atomPoints, false, 6, true);
  expect("frames_a_vectors.vtk", 0, atomPoints, false, 3, true);
  expect("frames_a_links.vtk", 1 + 2 * 5, linkPoints, false, 4);
  readBack();
}

TEST_F(ExternalReadersTest, TheConstrainedTetMeshOfASphereIsReadBack) {
  if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "no " << kPython;
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  SizingResult sizing;
  sizing.h = 0.3;
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, sphere.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(mesh);
  ASSERT_TRUE(fc_io_de::saveObject(1, fc_io_de::SaveFlags(0), mesh.get(), file("sphere_tet.vtk").c_str(), true));
  expect("sphere_tet.vtk", int(mesh->cells->childCount()), pointsOf(mesh->nodes), false, -1, false, "tet");
  readBack();
}

// A level-2 trace run of the constrained mesh: the traces of the driver and
// of the constrained passes, their "ff" boundary views, their companions and
// the dumps of the spatial hash. The box mesh and the final mesh are checked
// for their cells and points, the rest for being read at all.
struct TraceExpectation {
  std::string path;
  int cells;
  std::vector<R3> points;
};
std::vector<TraceExpectation> traceExpectations;

bool saveTrace(std::uint32_t flags, DE* object, const char* path) {
  const bool saved = fc_io_de::saveObject(1, static_cast<fc_io_de::SaveFlags>(flags), object, path, true);
  if (auto* mesh = dynamic_cast<Mesh*>(object); mesh && flags == 0)
    traceExpectations.push_back({path, int(mesh->cells->childCount()), pointsOf(mesh->nodes)});
  return saved;
}

bool saveGridTrace(std::uint32_t, GridBase* grid, const char* path) {
  auto* hash = dynamic_cast<HashOrtoMesh<R3>*>(grid);
  if (!hash) return false;
  traceExpectations.push_back({path, hash->cellCount, gridNodes(*hash)});
  return mf::dumpHashOrtoMesh(hash, path);
}

TEST_F(ExternalReadersTest, TheTracesOfALevelTwoVolumeRunAreReadBack) {
  if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "no " << kPython;
  ScopedRunControl control;
  control.hooks.saveTrace = &saveTrace;
  control.hooks.saveGridTrace = &saveGridTrace;
  control.apply();
  traceExpectations.clear();
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 1);
  SizingResult sizing;
  sizing.h = 0.5;
  const std::string base = file("out.vtk");
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, sphere.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 2, &base));
  ASSERT_TRUE(mesh);
  // The trace names hold blanks, which the manifest can't: each is read under a copy's name.
  std::vector<std::filesystem::path> traces;
  for (const auto& entry : std::filesystem::directory_iterator(log.folder()))
    if (entry.path().filename().string().rfind("out-tet-trace_", 0) == 0) traces.push_back(entry.path());
  std::sort(traces.begin(), traces.end());
  int files = 0;
  for (const std::filesystem::path& trace : traces) {
    const std::string name = "trace" + std::to_string(files++) + ".vtk";
    std::filesystem::copy_file(trace, file(name));
    const auto known = std::find_if(traceExpectations.begin(), traceExpectations.end(),
                                    [&](const TraceExpectation& e) { return e.path == trace.string(); });
    if (known != traceExpectations.end()) {
      const bool tets = trace.filename().string().find("om.vtk") == std::string::npos;
      expect(name, known->cells, known->points, false, -1, false, tets ? "tet" : "");
    } else {
      // Point sets without cells (the frames beside a surface) are for VTK alone.
      expectReadable(file(name), iotest::readAll(file(name)).find("\nCELLS ") == std::string::npos);
    }
  }
  // 00 twice with the frames beside the first, 01, 02 and its view, 03, four
  // pairs of pass traces, 04.02 with its view and surface, 10 and 11.
  EXPECT_EQ(files, 20);
  EXPECT_EQ(traceExpectations.size(), 4u) << "the box mesh, the final mesh and the two hash dumps";
  readBack();
}

}  // namespace

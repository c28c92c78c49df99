// Save and load by file name: format choice, refusals, companions, check-only
// mode and the ownership of loaded objects.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "io/io_de.h"
#include "io_test_util.h"
#include "support/fixtures.h"

namespace {

using fc_io_de::loadFile;
using fc_io_de::saveObject;
using fc_io_de::takeFirstFacet;

// Every test gets its own log and folder, and path() names files inside that folder.
class IoDeTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return log.folder() + "/" + name; }
  static bool exists(const std::string& file) { return std::filesystem::exists(file); }
  ScopedLog log;
};

TEST_F(IoDeTest, RefusalTableOfTypesAndFormats) {
  fixtures::VolumeMesh volume = fixtures::singleTet();
  fixtures::PlanarMesh planar = fixtures::planarSquare();
  fixtures::SurfaceMesh surface = fixtures::octahedron();
  fixtures::WireMesh wire = fixtures::smallWire();
  const std::string onlySurface = "\" format (only surface mesh can be saved in this format).";
  const std::string onlyFacet = "\" format (only triangulated \"facet\" can be saved in this format).";
  struct Case {
    DE* object;
    const char* type;
    // The expected result of saving to each extension, in the order of extensions.
    bool saved[4];  // mesh, vtk, obj, stl
  };
  const Case cases[] = {{volume.mesh.get(), "r3::mesh", {false, true, false, false}},
                        {planar.facet.get(), "r2::mesh", {true, true, false, false}},
                        {surface.facet.get(), "facet", {true, true, true, true}},
                        {wire.wire.get(), "r3::wire", {false, false, false, false}}};
  const char* extensions[4] = {"mesh", "vtk", "obj", "stl"};
  for (const Case& c : cases)
    for (int f = 0; f < 4; ++f) {
      const std::string file = path(std::string("out.") + extensions[f]);
      // Removing the file first means the existence check reflects this call alone.
      std::filesystem::remove(file);
      log.clear();
      // With first argument 1 and last argument true, the call writes and warns. It should succeed
      // exactly where saved is true.
      EXPECT_EQ(saveObject(1, 0, c.object, file.c_str(), true), c.saved[f]) << c.type << " " << extensions[f];
      EXPECT_EQ(exists(file), c.saved[f]) << c.type << " " << extensions[f];
      std::vector<std::string> expected;
      if (!c.saved[f]) {
        const std::string head = std::string("object \"") + c.type + "\" can't be saved to file in \"*.";
        // The refusal message ends per format: vtk names its legacy form, stl asks for a
        // triangulated facet, and mesh and obj ask for a surface mesh.
        expected.push_back(f == 1   ? head + "vtk\" (legacy) format."
                           : f == 3 ? head + "stl" + onlyFacet
                                    : head + extensions[f] + onlySurface);
      }
      EXPECT_EQ(iotest::warnings(log), expected) << c.type << " " << extensions[f];
      // Without report the same answer comes silently, in check-only mode too.
      log.clear();
      // With both arguments off, the same answers come without any warning.
      EXPECT_EQ(saveObject(0, 0, c.object, file.c_str(), false), c.saved[f]);
      EXPECT_TRUE(iotest::warnings(log).empty());
    }
  // A null object is refused.
  EXPECT_FALSE(saveObject(1, 0, nullptr, path("null.vtk").c_str(), true));
}

TEST_F(IoDeTest, ExtensionsPathsAndCheckOnlyMode) {
  fixtures::SurfaceMesh m = fixtures::octahedron();
  // The upper-case extension is accepted for both save and load.
  ASSERT_TRUE(saveObject(1, 0, m.facet.get(), path("MODEL.VTK").c_str(), true));
  std::list<DE*> loaded;
  ASSERT_TRUE(loadFile("to_list", 1, &loaded, path("MODEL.VTK").c_str(), true));
  ASSERT_EQ(loaded.size(), 1u);
  // to_list hands the loaded object to the caller, who must delete it.
  delete loaded.front();

  log.clear();
  EXPECT_FALSE(saveObject(1, 0, m.facet.get(), path("noext").c_str(), true));
  EXPECT_EQ(iotest::warnings(log), std::vector<std::string>{"unsupported filename extension (\"\")"});

  Facet<R3> empty;
  // First argument 0 only checks. Even an empty facet passes for stl, and no file is written.
  EXPECT_TRUE(saveObject(0, 0, &empty, path("check.stl").c_str(), true));
  EXPECT_FALSE(exists(path("check.stl")));
  EXPECT_FALSE(saveObject(0, 0, &empty, nullptr, true));
  // With no file name, check-only mode returns false, but a real save throws an int.
  EXPECT_THROW(saveObject(1, 0, &empty, nullptr, true), int);

  log.clear();
  // The target folder can't be created under /proc, so the save fails with this warning.
  EXPECT_FALSE(saveObject(1, 0, &empty, "/proc/zentrav/none/x.vtk", true));
  EXPECT_EQ(iotest::warnings(log),
            std::vector<std::string>{"file /proc/zentrav/none/x.vtk can't be found or opened for writing"});
}

TEST_F(IoDeTest, FlagPrecedenceAndCompanions) {
  fixtures::VolumeMesh volume = fixtures::singleTet();
  // Both flags are given, but the output holds the single tetrahedron's four boundary triangles,
  // each "3 a b c": 4 * 4 = 16 integers.
  ASSERT_TRUE(saveObject(1, fc_io_de::SAVE_BOUNDARY | fc_io_de::SAVE_ELEMENT_KINDS, volume.mesh.get(),
                         path("b.vtk").c_str(), true));
  EXPECT_NE(iotest::readAll(path("b.vtk")).find("CELLS 4 16"), std::string::npos);

  fixtures::SurfaceMesh strip = fixtures::quadStrip(1);
  ASSERT_TRUE(saveObject(1, fc_io_de::SAVE_PLAIN_SURFACE | fc_io_de::SAVE_TOPOLOGY_AND_MARKS, strip.facet.get(),
                         path("p.vtk").c_str(), true));
  // One cell of VTK type 9, a quadrilateral: the plain surface flag keeps the quad whole.
  EXPECT_NE(iotest::readAll(path("p.vtk")).find("CELL_TYPES 1\n9\n"), std::string::npos);

  // A facet's companions are named "_t" and "_a", not the grid's "_a_scalars" family.
  ASSERT_TRUE(saveObject(1, fc_io_de::SAVE_TRIPOLES | fc_io_de::SAVE_ATOMS, strip.facet.get(),
                         path("out.vtk").c_str(), true));
  EXPECT_TRUE(exists(path("out_t.vtk")));
  EXPECT_TRUE(exists(path("out_a.vtk")));

  // The main file can't be opened: no companion either.
  std::filesystem::create_directory(path("taken.vtk"));
  // A folder already holds the main file's name, so the save fails, and no companion is written
  // even though the flags ask for them.
  EXPECT_FALSE(saveObject(1, 0x28, strip.facet.get(), path("taken.vtk").c_str(), true));
  EXPECT_FALSE(exists(path("taken_t.vtk")));
  EXPECT_FALSE(exists(path("taken_a.vtk")));
}

TEST_F(IoDeTest, LoadOperationsAndOwnership) {
  fixtures::SurfaceMesh m = fixtures::openSquare();
  ASSERT_TRUE(saveObject(1, 0, m.facet.get(), path("s.mesh").c_str(), true));
  const std::string file = path("s.mesh");

  log.clear();
  // .mesh files can only be imported.
  EXPECT_FALSE(loadFile("import open", 1, nullptr, file.c_str(), true));
  EXPECT_EQ(iotest::warnings(log),
            std::vector<std::string>{"this format (\"*.mesh\") is supported only for file import operation"});
  // An unrecognised operation name throws an int.
  EXPECT_THROW(loadFile("read", 1, nullptr, file.c_str(), true), int);

  // An unknown extension is refused in every mode.
  iotest::writeAll(path("x.ply"), "ply\n");
  // In both modes the "import" request warns about the ply extension.
  for (int mode : {0, 1}) {
    log.clear();
    EXPECT_FALSE(loadFile("import", mode, nullptr, path("x.ply").c_str(), false));
    EXPECT_EQ(iotest::warnings(log),
              std::vector<std::string>{"unsupported filename extension for file loading operation"});
  }
  log.clear();
  // With the last argument false and the to_list operation, the refusal is silent.
  EXPECT_FALSE(loadFile("to_list", 1, nullptr, path("x.ply").c_str(), false));
  EXPECT_TRUE(iotest::warnings(log).empty());

  // Mode 0 succeeds without a list to fill.
  EXPECT_TRUE(loadFile("to_list", 0, nullptr, file.c_str(), true));
  EXPECT_FALSE(loadFile("to_list", 0, nullptr, path("missing.mesh").c_str(), false));
  // Loaded but not handed over: destroyed (the sanitizer build sees a leak).
  EXPECT_TRUE(loadFile("import", 1, nullptr, file.c_str(), true));
  EXPECT_TRUE(loadFile("to_list", 1, nullptr, file.c_str(), true));

  // The caller's previous entries are dropped, not destroyed.
  Facet<R3> kept;
  // kept lives on the stack, so loadFile must drop this entry without deleting it. Afterwards the
  // list holds only the loaded object.
  std::list<DE*> objects{&kept};
  ASSERT_TRUE(loadFile("to_list inv", 1, &objects, file.c_str(), true));
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<Facet<R3>> inverted(de::toFacetR3(objects.front()));
  ASSERT_NE(inverted, nullptr);
  const Face<R3>* first = static_cast<Face<R3>*>(inverted->faces->children()->first);
  // The corners are checked after loading with "inv".
  EXPECT_EQ(first->cornerNode(1)->point, (R3{1, 1, 0}));
  EXPECT_EQ(first->cornerNode(2)->point, (R3{1, 0, 0}));
}

TEST_F(IoDeTest, TakeFirstFacetKeepsOneAndDestroysTheRest) {
  std::list<DE*> objects{new Facet<R2>, new Facet<R3>, new Wire<R3>, new Facet<R3>};
  DE* second = *std::next(objects.begin());
  // The Facet<R2> is skipped, so the first Facet<R3> is the second entry. Every other object is
  // destroyed and the list ends empty.
  std::unique_ptr<DE> kept(takeFirstFacet(objects));
  EXPECT_EQ(kept.get(), second);
  EXPECT_TRUE(objects.empty());
  std::list<DE*> none{new Wire<R2>};
  // With no Facet<R3> the result is null, the wire is destroyed and the list is still emptied.
  EXPECT_EQ(takeFirstFacet(none), nullptr);
  EXPECT_TRUE(none.empty());
}

}  // namespace

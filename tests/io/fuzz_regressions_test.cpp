// Inputs found by fuzzing the mesh-file readers, read again after the fix:
// tests/io/regressions/<format>/ holds them, one folder per reader. Each
// folder must exist (a README keeps an empty one), so a renamed or lost
// folder fails here instead of passing on nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <list>
#include <string>

#include "core/type_id.h"
#include "io/mesh_fc.h"
#include "support/consistency.h"
#include "support/scoped_log.h"

namespace {

namespace mesh_fc = fc_io_de::mesh_fc;

struct Format {
  const char* name;  // folder and extension
  std::function<bool(const std::string&, std::list<DE*>&)> read;
};

const Format kFormats[] = {
    {"vtk", mesh_fc::readVtk},
    {"stl", mesh_fc::readStl},
    {"obj", mesh_fc::readObj},
    {"mesh", [](const std::string& path, std::list<DE*>& objects) { return mesh_fc::readMesh(path, objects, false); }},
};

TEST(FuzzRegressions, EveryFileOfEachFormatReadsWithoutFault) {
  ScopedLog log;  // the readers warn about most of these files
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::filesystem::path folder =
        std::filesystem::path(ZENTRAV_SOURCE_DIR) / "tests/io/regressions" / format.name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::filesystem::path& file = entry.path();
      if (file.filename() == "README") continue;
      // A file of another format would never reach its own reader here.
      EXPECT_EQ(file.extension(), std::string(".") + format.name) << file << " is in the wrong folder";
      if (file.extension() != std::string(".") + format.name) continue;
      SCOPED_TRACE(file.filename().string());
      std::list<DE*> objects;
      format.read(file.string(), objects);
      for (DE* object : objects) {
        if (Facet<R3>* facet = de::toFacetR3(object)) {
          EXPECT_TRUE(consistency::isConsistent(*facet));
        }
        if (Facet<R2>* facet = de::toFacetR2(object)) {
          EXPECT_TRUE(consistency::isConsistent(*facet));
        }
        delete object;
      }
    }
  }
}

}  // namespace

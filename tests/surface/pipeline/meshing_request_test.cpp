// The meshing and subdivide requests while no meshing method is built: every
// call, check or run, ends as an internal failure that says why and leaves
// the caller's outputs alone.

#include "surface/pipeline/meshing_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/mesh.h"
#include "services/parset.h"
#include "support/scoped_log.h"

namespace {

TEST(MeshingRequest, EveryRequestFailsAndSaysNoMethodIsBuilt) {
  Parset params;
  params.setString("method", "tri_orto");
  Facet<R3> facet;
  Facet<R3>* surface = &facet;
  Mesh* volume = nullptr;
  int status = -1;
  struct Row {
    const char* what;
    std::function<bool()> call;
  };
  const Row rows[] = {
      {"meshing, check", [&] { return fc_mesh::meshingRequest(0, 0, params, false, &surface, &volume, &status, "t"); }},
      {"meshing, run", [&] { return fc_mesh::meshingRequest(1, 1, params, false, &surface, &volume, &status, "t"); }},
      {"subdivide, check", [&] { return fc_mesh::subdivideRequest(0, 0, params, nullptr, &status); }},
      {"subdivide, run", [&] { return fc_mesh::subdivideRequest(1, 0, params, &facet, &status); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScopedLog log;
    EXPECT_THROW(r.call(), int);
    const auto lines = log.captured();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[RUNTIME PROGRAM ERROR: meshing methods are not built in this version"),
              lines.end());
    EXPECT_EQ(status, -1);
    EXPECT_EQ(surface, &facet);
    EXPECT_EQ(volume, nullptr);
  }
}

}  // namespace

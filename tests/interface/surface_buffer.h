#pragma once
// The surface exchange buffer as the meshing tests fill and read it: a
// generated surface goes in through the input exports, node by node and
// triangle by triangle; the meshed surface is read where the buffer holds it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mesh.h"
#include "interface/caller_functions.h"
#include "interface/exchange_buffers.h"
#include "interface/runners.h"
#include "support/command_fixture.h"
#include "services/out_log.h"
#include "support/mesh_report.h"
#include "support/shape_fixtures.h"
#include "zentrav.h"

namespace surface_buffer {

// Clears the surface buffer and gives it the surface's nodes (in container
// order) and triangles.
inline void fill(const Facet<R3>& surface) {
  zentrav_BufferClear(3);
  zentrav_InputBegin(3);
  std::unordered_map<const DE*, std::uint32_t> index;
  ASSERT_TRUE(zentrav_InputNodesBegin(3, static_cast<unsigned>(surface.nodes->childCount())));
  for (DE* child : *surface.nodes->children()) {
    const R3 p = static_cast<const Node<R3>*>(child)->point;
    const double xyz[3] = {p.x, p.y, p.z};
    index.emplace(child, static_cast<std::uint32_t>(index.size()));
    ASSERT_TRUE(zentrav_InputNodeSet(3, nullptr, xyz));
  }
  ASSERT_TRUE(zentrav_InputCellsBegin(3, static_cast<unsigned>(surface.faces->childCount())));
  for (DE* child : *surface.faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    const unsigned corners[3] = {index.at(f->cornerNode(0)), index.at(f->cornerNode(1)), index.at(f->cornerNode(2))};
    ASSERT_TRUE(zentrav_InputCellSet(3, nullptr, 3, corners));
  }
  zentrav_InputEnd(3);
}

// The surface the buffer holds, or null.
inline const Facet<R3>* held() {
  return static_cast<const Facet<R3>*>(fc_dll2::exchangeContext().surfaceBuffer.object);
}

// A meshed surface has the input's topology: closed or bordered as it was,
// manifold, consistently oriented, the same Euler characteristic, and a
// closed one faces the same way.
inline void expectSameTopology(const mesh_report::MeshReport& in, const mesh_report::MeshReport& out) {
  EXPECT_EQ(out.closed(), in.closed());
  EXPECT_TRUE(out.manifold() && out.oriented());
  EXPECT_EQ(out.euler, in.euler);
  if (in.closed()) {
    EXPECT_GT(out.signedVolume * in.signedVolume, 0.0);
  }
}

// The border of a meshed open cylinder (radius 1, height 2, rims of the
// given number of chords) stays on its two rims: at z = 0 or 2, between a
// chord's middle and the circle.
inline void expectBorderOnCylinderRims(const Facet<R3>& surface, int chords) {
  const double chordMiddle = std::pow(std::cos(3.141592653589793 / chords), 2);
  for (DE* child : *surface.faces->children()) {
    const Face<R3>* face = static_cast<const Face<R3>*>(child);
    for (int e = 0; e < 3; ++e) {
      if (face->neighbours[e].face != nullptr) continue;
      const R3 p = face->cornerPoint(e);
      EXPECT_TRUE(std::fabs(p.z) < 1e-9 || std::fabs(p.z - 2.0) < 1e-9) << p.z;
      const double r2 = p.x * p.x + p.y * p.y;
      EXPECT_GE(r2, chordMiddle - 1e-9);
      EXPECT_LE(r2, 1.0 + 1e-9);
    }
  }
}

}  // namespace surface_buffer

// The meshing tests' fixture: a fresh folder and configuration, an empty
// surface buffer and no caller functions before and after each test.
class SurfaceBufferFixture : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    zentrav_BufferClear(3);
    fc_dll2::callerFunctions = fc_dll2::CallerFunctions{};
  }
  void TearDown() override {
    fc_dll2::callerFunctions = fc_dll2::CallerFunctions{};
    zentrav_BufferClear(3);
    CommandFixture::TearDown();
  }

  // The configuration the test started with, under a preset when one is
  // named (empty: none), logging to the test's own file.
  void startFromPreset(const char* preset) {
    config() = savedConfig;
    config().setString(1, "logfile", logPath, true);
    if (preset[0] != '\0') {
      ASSERT_TRUE(config().applyPreset(true, 1, preset, false));
    }
  }

  // zentrav_Meshing on the buffer and the request parameters as they are
  // set; done_ holds its answer. The lines printed.
  std::vector<std::string> runMeshing() {
    fc_out_log::captureLines.clear();
    fc_out_log::captureOn = true;
    done_ = zentrav_Meshing();
    fc_out_log::captureOn = false;
    return {fc_out_log::captureLines.begin(), fc_out_log::captureLines.end()};
  }

  bool done_ = false;
};

// A row of the meshing tests' tables of generated surfaces.
struct FixtureRow {
  const char* name;
  fixtures::SurfaceMesh (*make)();
  double h;
  const char* preset;  // empty: the built-in meshing_zol
};

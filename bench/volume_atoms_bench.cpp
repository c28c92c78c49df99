// tet_orto with the cartesian placement, end to end through the volume
// mesher (fc_mesh3::meshVolume, mode 2): the constrained mesh of the surface,
// the frame grid, the boundary and cartesian atoms, their insertion and the
// sliver removal.
//
// Input: an icosphere of radius 1 (its nodes moved off the sphere by up to
// 0.1 per cent, as the constrained mesh of five nodes on one sphere is slow)
// whose node frames stand on the normals, h its mean edge length (levels 4
// and 5: about 100k and 800k tetrahedra).
//
// Reported: the stage timers 1 to 5 (wall milliseconds), cold (the first run
// in the process) and warm (the second); tetrahedra, nodes, the smallest
// dihedral angle and the cells under 10 and 12 degrees.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/elements.h"
#include "core/mesh.h"
#include "services/config.h"
#include "services/sys.h"
#include "services/time.h"
#include "support/frame_fixtures.h"
#include "support/shape_fixtures.h"
#include "volume/mesh_volume.h"

namespace {

struct Run {
  int stageMs[6] = {};
  double tets = 0.0, nodes = 0.0, minDegrees = 180.0;
  int under10 = 0, under12 = 0;
};

Run run(int level) {
  fixtures::SurfaceMesh surface = fixtures::icosphere(1.0, level);
  for (std::size_t k = 0; k < surface.nodes.size(); ++k)
    surface.nodes[k]->point = fc_math::scale(1.0 + 1e-3 * std::sin(1.7 * double(k)), surface.nodes[k]->point);
  double sum = 0.0;
  int n = 0;
  for (DE* child : *surface.facet->faces->children())
    for (int k = 0; k < 3; ++k, ++n) sum += static_cast<Face<R3>*>(child)->edgeLength(k);
  const double h = sum / n;
  for (Node<R3>* node : surface.nodes) {
    const R3 nrm = fc_math::scale(1.0 / fc_math::length(node->point), node->point);
    const R3 t = fc_math::cross(nrm, std::abs(nrm.z) < 0.9 ? R3{0, 0, 1} : R3{1, 0, 0});
    node->frame = fixtures::surfaceFrame(nrm, fc_math::scale(1.0 / fc_math::length(t), t), float(h));
    node->frame.weight = 1.0;
  }
  SizingResult sizing;
  sizing.h = h;
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, surface.facet.get(), 0, 0, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
  if (!mesh) throw std::runtime_error("no volume mesh");
  Run r;
  for (int i = 1; i <= 5; ++i) r.stageMs[i] = meshingTimers[i].elapsedMs();
  r.tets = double(mesh->cells->childCount());
  r.nodes = double(mesh->nodes->childCount());
  for (DE* child : *mesh->cells->children()) {
    const double c = std::clamp(static_cast<Cell*>(child)->minDihedralCosine(), -1.0, 1.0);
    const double degrees = std::acos(c) * 180.0 / 3.141592653589793;
    r.minDegrees = std::min(r.minDegrees, degrees);
    r.under10 += degrees < 10.0;
    r.under12 += degrees < 12.0;
  }
  return r;
}

void BM_CartesianSphere(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);
  fc_sys::sysEnv().configuration.setInt(1, "message_level", 0, true);
  Run cold, warm;
  for (auto _ : state) {
    cold = run(int(state.range(0)));
    warm = run(int(state.range(0)));
  }
  state.SetLabel("icosphere level " + std::to_string(state.range(0)) + ", cartesian");
  for (int i = 1; i <= 5; ++i) {
    state.counters["ms_stage" + std::to_string(i) + "_cold"] = cold.stageMs[i];
    state.counters["ms_stage" + std::to_string(i) + "_warm"] = warm.stageMs[i];
  }
  state.counters["tets"] = warm.tets;
  state.counters["nodes"] = warm.nodes;
  state.counters["min_deg"] = warm.minDegrees;
  state.counters["u10"] = warm.under10;
  state.counters["u12"] = warm.under12;
}
BENCHMARK(BM_CartesianSphere)->Arg(4)->Arg(5)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

#pragma once
// What the volume-method benchmarks share: the generated closed surfaces
// they mesh, one timed meshing request on such a surface with the volume
// stage timers read after it, and the process's peak resident memory.
//
//   bench_volume::ScopedShapeConfig config(shape);   // quiet; meshing_tech for the box
//   fixtures::SurfaceMesh input = bench_volume::shapeOf(shape, 1.0);
//   bench_volume::Request r = bench_volume::request("hex", "hex_adaptive", h, input);
//   ... r.volume, r.seconds, r.stages[1..6] ...; delete r.volume;

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/mesh.h"
#include "services/config.h"
#include "services/parset.h"
#include "services/sys.h"
#include "services/time.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/meshing_request.h"

namespace bench_volume {

// The peak resident memory of the process in bytes. It only grows: run one
// case alone for its own figure.
inline double peakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
}

// Shape 0 the unit sphere, 1 the torus (R 1, r 0.3), 2 the unit box with its
// sharp edges (mesh it under meshing_tech); every point scaled.
inline fixtures::SurfaceMesh shapeOf(int shape, double scale) {
  fixtures::SurfaceMesh m = shape == 0   ? fixtures::icosphere(1.0, 5)
                            : shape == 1 ? fixtures::torus(1.0, 0.3, 64, 192)
                                         : fixtures::box(R3{1, 1, 1}, 8, 8, 8, false);
  if (scale != 1.0)
    for (Node<R3>* n : m.nodes) n->point = R3{n->point.x * scale, n->point.y * scale, n->point.z * scale};
  return m;
}

// The configuration of a run on the shape, restored on leaving: messages
// off unless BENCH_MESSAGES is set, the meshing_tech preset for the box.
class ScopedShapeConfig {
 public:
  explicit ScopedShapeConfig(int shape) : saved_(config()) {
    config().setInt(1, "message_level", std::getenv("BENCH_MESSAGES") ? 1 : 0, false);
    if (shape == 2) config().applyPreset(true, 1, "meshing_tech", false);
  }
  ~ScopedShapeConfig() { config() = saved_; }
  ScopedShapeConfig(const ScopedShapeConfig&) = delete;
  ScopedShapeConfig& operator=(const ScopedShapeConfig&) = delete;

 private:
  static Config& config() { return fc_sys::sysEnv().configuration; }
  Config saved_;
};

// One request's answer: the volume mesh (the caller deletes it), the request
// status, the wall seconds of the whole request and of the volume stage
// timers 1 to 6 (index 0 unused).
struct Request {
  bool done = false;
  int status = 0;
  Mesh* volume = nullptr;
  Facet<R3>* surface = nullptr;
  double seconds = 0.0;
  double stages[7] = {};
};

// Meshes the input's surface with the method, the nodes placement (empty:
// not given, as for the surface methods, which refuse the key) and h,
// through the same request as the library's exports.
inline Request request(const char* method, const char* placement, double h, fixtures::SurfaceMesh& input) {
  Parset params;
  params.setString("method", method);
  if (placement[0] != '\0') params.setString("nodes_placement", placement);
  params.setDouble("h", h);
  Request r;
  r.surface = input.facet.get();
  const auto start = std::chrono::steady_clock::now();
  r.done = fc_mesh::meshingRequest(1, 0, params, false, &r.surface, &r.volume, &r.status, "");
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int i = 1; i <= 6; ++i) r.stages[i] = meshingTimers[i].elapsedMs() / 1000.0;
  return r;
}

}  // namespace bench_volume

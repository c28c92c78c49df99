// The meshing request end to end (input checks, sizing, every stage of the
// surface pipeline, statistics) on generated closed surfaces.
// tri_orto:
//  - Sphere: the unit icosphere of 81,920 faces at h = 0.035, 0.011, 0.007
//    and 0.0049 (predicted about 19.5k, 198k, 490k and 997k triangles). The
//    input's edges (about 0.0164) are split in 2 at h = 0.007 and in 3 at
//    0.0049 before the atoms are sown, so the working surface grows faster
//    than the output: 82k, 328k and 578k faces against 196k, 488k and 937k
//    triangles; the stages that walk it (frames, sowing, triangulation)
//    follow the working surface more than the output.
//  - Torus (R 1, r 0.3), the unit cube under the meshing_tech preset (its
//    edges and corners kept), the thin plate 1 x 1 x 0.02 and the genus-2
//    block, each at one size.
//  - The torus of the console's parametric scenario 3 (radii 1 and 0.3) at
//    h = 0.015 (about 100k triangles predicted): the patch gridded alone,
//    then gridded and meshed by one request; counters add the caller's
//    point callbacks and the grid's faces.
// quad (the same up to the atom triangulation, then the tri-to-quad
// conversion: joins, valence clean-up, smoothing):
//  - Sphere at h = 0.011 (about 99k cells predicted) and the growth run at
//    h = 0.0035 (about 977k).
//  - Torus (R 1, r 0.3) at h = 0.01 (about 113k) and the genus-2 block.
// Building the input surface is not timed. Counters: seconds, output
// triangles, triangles per second, the process's peak resident memory (MB;
// it only grows, so within a method the runs go from small to large; a
// method's own figures come from running it alone, e.g.
// --benchmark_filter=BM_Quad), the seconds of the stages that take the
// time (shredding, node frames, sowing, atom triangulation), and
// the result's quality: minimum triangle angle, share of triangles with an
// angle under 30 degrees, edge lengths over h (min, mean, max). A quad run
// adds the seconds of the tri-to-quad stage alone, the quads, quads per
// second, the share of the area in quads, the smallest and largest quad
// corner angle and the largest fold between a quad's two triangles
// (degrees); its triangles are the lone ones.
//
// Subdivision:
//  - subdivide_file's flat subdivision (the subdivide request) of the unit
//    icosphere of 81,920 triangles, one and two levels: seconds, faces made
//    and faces per second.
//  - use_subdivide 1 with tri_orto and quad on the unit sphere at the h of
//    the runs above: seconds, minimum triangle angle, the share of the area
//    in quads and the quads' corner angles, to set beside the runs without
//    subdivision.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/mesh.h"
#include "services/config.h"
#include "services/parset.h"
#include "services/sys.h"
#include "services/time.h"
#include "support/mesh_report.h"
#include "support/parametric_caller.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/meshing_request.h"
#include "surface/pipeline/parametric_surface.h"

namespace {

using Clock = std::chrono::steady_clock;

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// One request of the method on the surface that make builds, with the
// preset (empty: the configuration as it is) and use_subdivide as given; the
// quality of its result.
void meshOnce(benchmark::State& state, const std::function<fixtures::SurfaceMesh()>& make, double h,
              const char* preset, const char* method = "tri_orto", bool subdivide = false) {
  Config& config = fc_sys::sysEnv().configuration;
  const Config saved = config;
  config.setInt(1, "message_level", std::getenv("BENCH_MESSAGES") ? 1 : 0, false);
  if (preset[0] != '\0') config.applyPreset(true, 1, preset, false);
  double seconds = 0.0, triToQuadSeconds = 0.0;
  double stageSeconds[10] = {};
  mesh_report::MeshReport r;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh input = make();
    Parset params;
    params.setString("method", method);
    params.setDouble("h", h);
    if (subdivide) params.setInt("use_subdivide", 1);
    Facet<R3>* surface = input.facet.get();
    Mesh* volume = nullptr;
    int status = 0;
    state.ResumeTiming();
    const auto start = Clock::now();
    const bool done = fc_mesh::meshingRequest(1, 0, params, false, &surface, &volume, &status, "");
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    triToQuadSeconds += meshingTimers[8].elapsedMs() / 1000.0;
    for (int i = 1; i <= 9; ++i) stageSeconds[i] += meshingTimers[i].elapsedMs() / 1000.0;
    state.PauseTiming();
    if (!done) state.SkipWithError(("request ended with status " + std::to_string(status)).c_str());
    r = mesh_report::report(*surface, h);
    state.ResumeTiming();
  }
  config = saved;
  const double runs = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / runs;
  state.counters["triangles"] = static_cast<double>(r.triangles);
  state.counters["triangles_per_s"] = static_cast<double>(r.triangles) * runs / seconds;
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["min_angle"] = r.minAngle;
  state.counters["share_under_30"] = r.shareUnder30;
  state.counters["edge_min_h"] = r.edgeMin;
  state.counters["edge_mean_h"] = r.edgeMean;
  state.counters["edge_max_h"] = r.edgeMax;
  state.counters["closed_manifold_oriented"] = (r.closed() && r.manifold() && r.oriented()) ? 1.0 : 0.0;
  state.counters["euler"] = r.euler;
  // The stages that take time on these inputs (the other timers stay near 0).
  state.counters["shred_s"] = stageSeconds[2] / runs;
  state.counters["frames_s"] = (stageSeconds[4] + stageSeconds[5]) / runs;
  state.counters["sow_s"] = stageSeconds[6] / runs;
  state.counters["triangulate_s"] = stageSeconds[7] / runs;
  if (r.quads == 0) return;
  state.counters["triToQuad_s"] = triToQuadSeconds / runs;
  state.counters["quads"] = static_cast<double>(r.quads);
  state.counters["quads_per_s"] = static_cast<double>(r.quads) * runs / seconds;
  state.counters["quad_area_share"] = r.quadAreaShare;
  state.counters["quad_angle_min"] = r.quadMinAngle;
  state.counters["quad_angle_max"] = r.quadMaxAngle;
  state.counters["quad_fold_max"] = r.quadMaxFold;
}

// h in ten-thousandths.
double hOf(const benchmark::State& state) { return static_cast<double>(state.range(0)) / 10000.0; }

void BM_Sphere(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::icosphere(1.0, 6); }, hOf(state), "");
}
BENCHMARK(BM_Sphere)->Arg(350)->Arg(110)->Arg(70)->Arg(49)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Torus(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::torus(1.0, 0.3, 64, 192); }, hOf(state), "");
}
BENCHMARK(BM_Torus)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CubeTech(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::box(R3{1, 1, 1}, 8, 8, 8, false); }, hOf(state), "meshing_tech");
}
BENCHMARK(BM_CubeTech)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThinPlate(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::box(R3{1, 1, 0.02}, 20, 20, 1, false); }, hOf(state), "");
}
BENCHMARK(BM_ThinPlate)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Genus2(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::genus2Block(4); }, hOf(state), "");
}
BENCHMARK(BM_Genus2)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

// The subdivide request on the sphere, state.range(0) levels.
void BM_SubdivideSphere(benchmark::State& state) {
  double seconds = 0.0;
  std::uint64_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::SurfaceMesh input = fixtures::icosphere(1.0, 6);
    Parset params;
    params.setInt("level", static_cast<int>(state.range(0)));
    int status = 0;
    state.ResumeTiming();
    const auto start = Clock::now();
    const bool done = fc_mesh::subdivideRequest(1, 0, params, input.facet.get(), &status);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    if (!done) state.SkipWithError(("request ended with status " + std::to_string(status)).c_str());
    faces = input.facet->faces->childCount();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / runs;
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["faces_per_s"] = static_cast<double>(faces) * runs / seconds;
  state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_SubdivideSphere)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// A request with use_subdivide 1 on the sphere: state.range(0) 0 tri_orto,
// 1 quad; state.range(1) h in ten-thousandths.
void BM_SphereSubdivided(benchmark::State& state) {
  const double h = static_cast<double>(state.range(1)) / 10000.0;
  meshOnce(state, [] { return fixtures::icosphere(1.0, 6); }, h, "", state.range(0) == 0 ? "tri_orto" : "quad", true);
}
BENCHMARK(BM_SphereSubdivided)
    ->Args({0, 350})->Args({1, 350})->Args({0, 110})->Args({1, 110})->Args({0, 49})->Args({1, 49})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParametricTorusGrid(benchmark::State& state) {
  ParametricCaller caller(3);
  double seconds = 0.0;
  std::uint64_t faces = 0;
  for (auto _ : state) {
    caller.resetCalls();
    const auto start = Clock::now();
    const std::unique_ptr<Facet<R3>> facet = fc_parsurface::discretiseParametricSurface(hOf(state));
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!facet) state.SkipWithError("no facet");
    else faces = facet->faces->childCount();
  }
  state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
  state.counters["grid_faces"] = static_cast<double>(faces);
  state.counters["point_callbacks"] = static_cast<double>(caller.pointCalls());
}
BENCHMARK(BM_ParametricTorusGrid)->Arg(150)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParametricTorusMeshed(benchmark::State& state) {
  Config& config = fc_sys::sysEnv().configuration;
  const Config saved = config;
  config.setInt(1, "message_level", std::getenv("BENCH_MESSAGES") ? 1 : 0, false);
  ParametricCaller caller(3);
  const double h = hOf(state);
  double seconds = 0.0;
  mesh_report::MeshReport r;
  for (auto _ : state) {
    caller.resetCalls();
    Parset params;
    params.setString("method", "tri_orto");
    params.setDouble("h", h);
    Facet<R3>* surface = nullptr;
    Mesh* volume = nullptr;
    int status = 0;
    const auto start = Clock::now();
    const bool done = fc_mesh::meshingRequest(1, 0, params, true, &surface, &volume, &status, "");
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    const std::unique_ptr<Facet<R3>> result(surface);
    if (!done) state.SkipWithError(("request ended with status " + std::to_string(status)).c_str());
    else r = mesh_report::report(*result, h);
    state.ResumeTiming();
  }
  config = saved;
  const double runs = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / runs;
  state.counters["triangles"] = static_cast<double>(r.triangles);
  state.counters["triangles_per_s"] = static_cast<double>(r.triangles) * runs / seconds;
  state.counters["point_callbacks"] = static_cast<double>(caller.pointCalls());
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["min_angle"] = r.minAngle;
  state.counters["share_under_30"] = r.shareUnder30;
  state.counters["edge_mean_h"] = r.edgeMean;
  state.counters["manifold_oriented"] = (r.manifold() && r.oriented()) ? 1.0 : 0.0;
}
BENCHMARK(BM_ParametricTorusMeshed)->Arg(150)->Iterations(1)->Unit(benchmark::kMillisecond);

// Quads: the sphere's 99k run, then its growth run at about ten times the
// cells; the torus and the genus-2 block.
void BM_QuadSphere(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::icosphere(1.0, 6); }, hOf(state), "", "quad");
}
BENCHMARK(BM_QuadSphere)->Arg(110)->Arg(35)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QuadTorus(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::torus(1.0, 0.3, 64, 192); }, hOf(state), "", "quad");
}
BENCHMARK(BM_QuadTorus)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QuadGenus2(benchmark::State& state) {
  meshOnce(state, [] { return fixtures::genus2Block(4); }, hOf(state), "", "quad");
}
BENCHMARK(BM_QuadGenus2)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

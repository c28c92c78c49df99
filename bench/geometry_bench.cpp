// The orientation determinant and the two predicates built on it that the
// tetrahedral mesher calls most: point in cell and segment through triangle.
// The determinant is timed on well-conditioned points (one evaluation) and on
// points where it must re-examine all twelve orderings: nearly coplanar ones,
// and any tetrahedron of size 1e-3 (its value is below the threshold).

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "support/fixtures.h"

namespace {

using Tet = std::array<R3, 4>;
constexpr std::size_t kSamples = 4096;  // a power of two

// Random tetrahedra of the given size; nearly coplanar ones put the fourth
// point 1e-12 x size off the plane of the other three.
std::vector<Tet> tetrahedra(double size, bool nearlyCoplanar) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Tet> out(kSamples);
  for (Tet& t : out) {
    for (R3& p : t) p = R3{size * u(rng), size * u(rng), size * u(rng)};
    if (nearlyCoplanar) {
      const double s = u(rng), r = u(rng);
      t[3] = R3{t[0].x + s * (t[1].x - t[0].x) + r * (t[2].x - t[0].x),
                t[0].y + s * (t[1].y - t[0].y) + r * (t[2].y - t[0].y),
                t[0].z + s * (t[1].z - t[0].z) + r * (t[2].z - t[0].z) + 1e-12 * size};
    }
  }
  return out;
}

void determinant(benchmark::State& state, double size, bool nearlyCoplanar) {
  const std::vector<Tet> tets = tetrahedra(size, nearlyCoplanar);
  std::size_t i = 0;
  for (auto _ : state) {
    const Tet& t = tets[i];
    benchmark::DoNotOptimize(fc_geom::tetraDeterminant(t[0], t[1], t[2], t[3]));
    i = (i + 1) & (kSamples - 1);
  }
}

void BM_TetraDeterminant_Random(benchmark::State& state) { determinant(state, 1.0, false); }
void BM_TetraDeterminant_NearlyCoplanar(benchmark::State& state) { determinant(state, 1.0, true); }
void BM_TetraDeterminant_Random_1e3(benchmark::State& state) { determinant(state, 1e-3, false); }
void BM_TetraDeterminant_NearlyCoplanar_1e3(benchmark::State& state) { determinant(state, 1e-3, true); }

// Points in and around the unit cell, about half of them inside; without
// outputs (the mesher's point location) and with every output.
std::vector<R3> pointsAroundUnitCell() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-0.1, 0.6);
  std::vector<R3> out(kSamples);
  for (R3& p : out) p = R3{u(rng), u(rng), u(rng)};
  return out;
}

void BM_ClassifyPointTet(benchmark::State& state) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  const Cell& cell = *m.cells[0];
  const std::vector<R3> points = pointsAroundUnitCell();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fc_geom_classify::classifyPointTet(cell, points[i]));
    i = (i + 1) & (kSamples - 1);
  }
}

void BM_ClassifyPointTet_AllOutputs(benchmark::State& state) {
  fixtures::VolumeMesh m = fixtures::singleTet();
  const Cell& cell = *m.cells[0];
  const std::vector<R3> points = pointsAroundUnitCell();
  std::size_t i = 0;
  for (auto _ : state) {
    bool on;
    int node, edge, face;
    benchmark::DoNotOptimize(fc_geom_classify::classifyPointTet(cell, points[i], &on, &node, &edge, &face));
    i = (i + 1) & (kSamples - 1);
  }
}

// Vertical segments through and beside the triangle (0,0,0), (1,0,0), (0,1,0).
void BM_SegmentCrossesTriangle(benchmark::State& state) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(-0.2, 1.0);
  std::vector<std::array<R3, 2>> segments(kSamples);
  for (auto& s : segments) {
    const double x = u(rng), y = u(rng);
    s = {R3{x, y, -1.0 + 0.1 * u(rng)}, R3{x + 0.1 * u(rng), y, 1.0}};
  }
  const R3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  const int mode = static_cast<int>(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    R3 x;
    benchmark::DoNotOptimize(fc_geom_classify::segmentCrossesTriangle(segments[i][0], segments[i][1], a, b, c, 1,
                                                                      mode ? &x : nullptr));
    i = (i + 1) & (kSamples - 1);
  }
}

}  // namespace

BENCHMARK(BM_TetraDeterminant_Random);
BENCHMARK(BM_TetraDeterminant_NearlyCoplanar);
BENCHMARK(BM_TetraDeterminant_Random_1e3);
BENCHMARK(BM_TetraDeterminant_NearlyCoplanar_1e3);
BENCHMARK(BM_ClassifyPointTet);
BENCHMARK(BM_ClassifyPointTet_AllOutputs);
BENCHMARK(BM_SegmentCrossesTriangle)->Arg(0)->Arg(1);

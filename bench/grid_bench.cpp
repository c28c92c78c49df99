// The ortho grids at a million elements: the self-intersection count of
// clean closed surfaces (the icosphere of 1,310,720 faces and a torus of
// 1,000,000) and of the sphere with one crossing pair planted inside it; the
// spatial-hash fill over the sphere; the hash's upkeep while a block of
// 998,250 tetrahedra (55^3 cubes) is built into a mesh that carries a filled
// hash, with forwarding open; and a million point queries in that hash.
//
// Seconds are wall time. Cold is the first run in the process (fresh
// memory for the hash and, for the queries, points in random order); warm
// the second (the hash's memory reused; queries in the order of the block's
// nodes). The timer share is the part of the hash's time spent reading the
// clock for timerHash: the same work with the timer disabled, compared.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "services/time.h"
#include "support/fixtures.h"
#include "support/shape_fixtures.h"
#include "volume/grid/orto_fill.h"
#include "volume/grid/orto_mesh.h"
#include "volume/tet/self_intersections.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double meanEdge(const fixtures::SurfaceMesh& s) {
  double area = 0.0;
  for (const Face<R3>* f : s.faces) area += 0.5 * f->doubledArea();
  return std::sqrt(area / double(s.faces.size())) * 1.51967137130318;
}

fixtures::SurfaceMesh& sphere() {
  static fixtures::SurfaceMesh s = fixtures::icosphere(100.0, 8);
  return s;
}

fixtures::SurfaceMesh& torus() {
  static fixtures::SurfaceMesh s = fixtures::torus(100.0, 30.0, 500, 1000);
  return s;
}

// The sphere with two crossing triangles (their own nodes) near its centre.
fixtures::SurfaceMesh& plantedSphere() {
  static fixtures::SurfaceMesh s = [] {
    fixtures::SurfaceMesh m = fixtures::icosphere(100.0, 8);
    Node<R3>* n[6];
    const R3 corners[6] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1}, {6, 1, 0}};
    for (int i = 0; i < 6; ++i) n[i] = fixtures::addNode(*m.facet->nodes, corners[i], 2);
    m.faces.push_back(m.facet->addFace(n[0], n[1], n[2]));
    m.faces.push_back(m.facet->addFace(n[3], n[4], n[5]));
    return m;
  }();
  return s;
}

fixtures::SurfaceMesh& countSurface(int which) {
  return which == 0 ? sphere() : (which == 1 ? torus() : plantedSphere());
}

const char* countName(int which) { return which == 0 ? "icosphere" : (which == 1 ? "torus" : "icosphere + crossing"); }

void BM_CountSurfaceSelfIntersections(benchmark::State& state) {
  fixtures::SurfaceMesh& s = countSurface(int(state.range(0)));
  state.SetLabel(countName(int(state.range(0))));
  const double size = meanEdge(s);
  double cold = 0.0, warm = 1e300, fill = 1e300;
  std::uint32_t count = 0;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      const auto start = Clock::now();
      count = fc_mesh3::countSurfaceSelfIntersections(s.facet.get(), size);
      const double seconds = secondsSince(start);
      if (round == 0)
        cold = seconds;
      else
        warm = std::min(warm, seconds);
    }
    const auto start = Clock::now();
    delete fc_orto_mesh::createIntersectionHash(s.facet.get(), 4 * size);
    fill = secondsSince(start);
  }
  const double millions = double(s.faces.size()) / 1e6;
  state.counters["count"] = count;
  state.counters["faces"] = double(s.faces.size());
  state.counters["s_cold"] = cold;
  state.counters["s_warm"] = warm;
  state.counters["s_per_Mface_cold"] = cold / millions;
  state.counters["s_per_Mface_warm"] = warm / millions;
  state.counters["fill_share"] = fill / warm;
}
BENCHMARK(BM_CountSurfaceSelfIntersections)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1);

// The volume run's thin-sheet check on the same surfaces: the faces filed
// in a grid once, and a query a node.
void BM_CountThinSheetFaces(benchmark::State& state) {
  fixtures::SurfaceMesh& s = countSurface(int(state.range(0)));
  state.SetLabel(countName(int(state.range(0))));
  const double size = meanEdge(s);
  const double opening = 1.7453292431e-4;  // sin(0.01 degree)
  double cold = 0.0, warm = 1e300;
  std::uint64_t count = 0;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      const auto start = Clock::now();
      count = fc_mesh3::countThinSheetFaces(s.facet.get(), size, opening);
      const double seconds = secondsSince(start);
      if (round == 0)
        cold = seconds;
      else
        warm = std::min(warm, seconds);
    }
  }
  const double millions = double(s.faces.size()) / 1e6;
  state.counters["count"] = double(count);
  state.counters["faces"] = double(s.faces.size());
  state.counters["s_cold"] = cold;
  state.counters["s_warm"] = warm;
  state.counters["s_per_Mface_warm"] = warm / millions;
}
BENCHMARK(BM_CountThinSheetFaces)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SpatialHashFill(benchmark::State& state) {
  fixtures::SurfaceMesh& s = sphere();
  const double h = 4 * meanEdge(s);
  double cold = 0.0, warm = 1e300;
  std::int32_t records = 0, cells = 0;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      const auto start = Clock::now();
      std::unique_ptr<HashOrtoMesh<R3>> hash(fc_orto_mesh::createSpatialHash(s.facet.get(), h));
      const double seconds = secondsSince(start);
      records = hash->storedCellCount;
      cells = hash->cellCount;
      if (round == 0)
        cold = seconds;
      else
        warm = std::min(warm, seconds);
    }
  }
  state.SetLabel("icosphere, cells of 4 x the mean edge");
  state.counters["records"] = records;
  state.counters["grid_cells"] = cells;
  state.counters["s_cold"] = cold;
  state.counters["s_warm"] = warm;
  state.counters["us_per_face_warm"] = 1e6 * warm / double(s.faces.size());
}
BENCHMARK(BM_SpatialHashFill)->Unit(benchmark::kSecond)->Iterations(1);

constexpr int kBlock = 55;  // 55^3 cubes of 6 cells: 998,250 tetrahedra

// The closed surface of the block, for the hash the block is built in.
fixtures::SurfaceMesh& blockSurface() {
  static fixtures::SurfaceMesh s = fixtures::box(R3{kBlock, kBlock, kBlock}, kBlock, kBlock, kBlock, false);
  return s;
}

// A mesh carrying the spatial hash of the block's surface (cells of 4, as
// for a target size of 1), taking cells and nodes.
std::unique_ptr<Mesh> hashedMesh() {
  auto mesh = std::make_unique<Mesh>();
  HashOrtoMesh<R3>* hash = fc_orto_mesh::createSpatialHash(blockSurface().facet.get(), 4.0);
  hash->acceptedTypes = de::typeMaskOf(IDT_R3_CELL) | de::typeMaskOf(IDT_R3_NODE);
  mesh->grid = hash;
  return mesh;
}

struct Built {
  fixtures::VolumeMesh block;
  double seconds;
};

Built buildBlock(std::unique_ptr<Mesh> mesh) {
  de::notifyForwardingBlocked = false;
  const auto start = Clock::now();
  fixtures::VolumeMesh block = fixtures::tetBlock(kBlock, std::move(mesh));
  const double seconds = secondsSince(start);
  de::notifyForwardingBlocked = true;
  return Built{std::move(block), seconds};
}

// Feeds the hash the insertion events of every node, edge and cell of the
// block, as building it with forwarding open does (edges are refused by
// type); the seconds.
double replayInsertions(HashOrtoMesh<R3>& hash, Mesh& mesh) {
  const auto start = Clock::now();
  for (de_pool* pool : {static_cast<de_pool*>(mesh.nodes), static_cast<de_pool*>(mesh.edges),
                        static_cast<de_pool*>(mesh.cells)})
    for (DE* child : *pool->children()) hash.onNotify(DEEvent{2, pool, 1, child});
  return secondsSince(start);
}

void BM_HashUpkeep(benchmark::State& state) {
  double bare = 1e300, built = 1e300, builtUntimed = 1e300;
  double replayCold = 0.0, replayWarm = 1e300, replayUntimed = 1e300;
  double handles = 0, bytes = 0, tets = 0, elements = 0;
  for (auto _ : state) {
    // In place: the block built into a mesh with and without the hash.
    for (int round = 0; round < 2; ++round) {
      bare = std::min(bare, buildBlock(nullptr).seconds);
      built = std::min(built, buildBlock(hashedMesh()).seconds);
    }
    timerHash.enabled = false;
    builtUntimed = buildBlock(hashedMesh()).seconds;
    timerHash.enabled = true;
    // The hash's own part: the insertion events replayed into a fresh hash
    // over a built block (cold), then again after clearCells (warm, its
    // memory reused), with and without the timer.
    Built block = buildBlock(nullptr);
    std::unique_ptr<Mesh> carrier = hashedMesh();
    auto* hash = static_cast<HashOrtoMesh<R3>*>(carrier->grid);
    replayCold = replayInsertions(*hash, *block.block.mesh);
    handles = double(hash->handleCount());
    bytes = double(hash->byteCount());
    tets = double(block.block.cells.size());
    elements = tets + double(block.block.nodes.size());
    for (int round = 0; round < 2; ++round) {
      hash->clearCells();
      replayWarm = std::min(replayWarm, replayInsertions(*hash, *block.block.mesh));
    }
    timerHash.enabled = false;
    hash->clearCells();
    replayUntimed = replayInsertions(*hash, *block.block.mesh);
    timerHash.enabled = true;
  }
  state.SetLabel("55^3 cubes of 6 tetrahedra, nodes and cells filed");
  state.counters["tets"] = tets;
  state.counters["s_build_bare"] = bare;
  state.counters["s_build_hashed"] = built;
  state.counters["ns_per_element_in_build"] = 1e9 * (built - bare) / elements;
  state.counters["ns_per_element_cold"] = 1e9 * replayCold / elements;
  state.counters["ns_per_element_warm"] = 1e9 * replayWarm / elements;
  state.counters["timer_share"] = (replayWarm - replayUntimed) / replayWarm;
  state.counters["timer_share_in_build"] = (built - builtUntimed) / (built - bare);
  state.counters["handles_per_tet"] = handles / tets;
  state.counters["bytes_per_handle"] = bytes / handles;
  state.counters["hash_bytes_per_tet"] = bytes / tets;
}
BENCHMARK(BM_HashUpkeep)->Unit(benchmark::kSecond)->Iterations(1);

void BM_PointQueries(benchmark::State& state) {
  Built built = buildBlock(hashedMesh());
  auto* hash = static_cast<HashOrtoMesh<R3>*>(built.block.mesh->grid);
  constexpr int kQueries = 1000000;
  // Cold: points spread over the block in random order. Warm: the same
  // number of points walked along the block's node order, each a little off
  // a node, so that neighbouring queries meet neighbouring cells.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> coordinate(0.0, kBlock);
  std::vector<R3> scattered(kQueries), walked(kQueries);
  for (R3& p : scattered) p = R3{coordinate(random), coordinate(random), coordinate(random)};
  for (int i = 0; i < kQueries; ++i) {
    const R3 node = built.block.nodes[std::size_t(i) % built.block.nodes.size()]->point;
    walked[std::size_t(i)] = R3{node.x + 0.3, node.y + 0.2, node.z + 0.1};
  }
  const std::uint64_t types = de::typeMaskOf(IDT_R3_CELL) | de::typeMaskOf(IDT_R3_NODE);
  HandleSet found;
  const auto run = [&](const std::vector<R3>& points) {
    std::uint64_t answers = 0;
    const auto start = Clock::now();
    for (const R3& p : points) answers += std::uint64_t(hash->findElementsInBox(rect<R3>(p, p), types, found));
    benchmark::DoNotOptimize(answers);
    return std::pair{secondsSince(start), double(answers) / double(points.size())};
  };
  double cold = 0.0, warm = 0.0, untimed = 0.0, perQuery = 0.0;
  for (auto _ : state) {
    cold = run(scattered).first;
    warm = run(walked).first;
    timerHash.enabled = false;
    untimed = run(walked).first;
    timerHash.enabled = true;
    perQuery = run(scattered).second;
  }
  state.SetLabel("point boxes, cells and nodes");
  state.counters["us_per_query_cold"] = 1e6 * cold / kQueries;
  state.counters["us_per_query_warm"] = 1e6 * warm / kQueries;
  state.counters["answers_per_query"] = perQuery;
  state.counters["timer_share_warm"] = (warm - untimed) / warm;
}
BENCHMARK(BM_PointQueries)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

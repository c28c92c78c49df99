// Building, walking and destroying million-element meshes through the core's
// own creation operations. Counters give nanoseconds and bytes per element;
// bytes come from the pools' capacities, so they include slack in the last block.
//
// Argument "warm" 0: every run gets fresh memory from the system, so the time
// includes the first touch of every page of the pools. Warm 1: the allocator
// keeps freed blocks and one untimed run goes first, so the time is the core's
// own work on memory that is already mapped.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/elements.h"
#include "core/mark.h"
#include "core/mesh.h"

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Lets the allocator keep the pools' blocks after they are freed.
void keepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// A closed torus of rows x cols quads, each split into two triangles.
void BM_TorusTriangles(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const bool warm = state.range(1) != 0;
  const int cols = 2 * rows;
  const double triangles = 2.0 * rows * cols;
  double build = 0, walk = 0, destroy = 0, bytes = 0;
  std::vector<Node<R3>*> nodes(static_cast<std::size_t>(rows) * cols);
  if (warm) keepFreedMemory();
  bool warmedUp = !warm;
  for (auto _ : state) {
  again:
    auto start = Clock::now();
    auto facet = std::make_unique<Facet<R3>>();
    for (int i = 0; i < rows; ++i) {
      const double u = 2 * M_PI * i / rows;
      for (int j = 0; j < cols; ++j) {
        const double v = 2 * M_PI * j / cols;
        const double r = 3 + std::cos(u);
        nodes[i * cols + j] = facet->nodes->addNode(R3{r * std::cos(v), r * std::sin(v), std::sin(u)}, 2);
      }
    }
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        Node<R3>* a = nodes[i * cols + j];
        Node<R3>* b = nodes[((i + 1) % rows) * cols + j];
        Node<R3>* c = nodes[((i + 1) % rows) * cols + (j + 1) % cols];
        Node<R3>* d = nodes[i * cols + (j + 1) % cols];
        if (!facet->addFace(a, b, c) || !facet->addFace(a, c, d)) state.SkipWithError("face refused");
      }
    build += nanosecondsSince(start);

    start = Clock::now();
    std::uint64_t visited = 0;
    for (DE* child : *facet->nodes->children()) {
      const circular_connector& hub = static_cast<Node<R3>*>(child)->hub;
      for (const circular_connector* link = hub.next; link != &hub; link = link->next) visited += link->slot + 1;
    }
    benchmark::DoNotOptimize(visited);
    walk += nanosecondsSince(start);

    bytes = double(facet->nodes->capacity) * sizeof(Node<R3>) + double(facet->faces->capacity) * sizeof(Face<R3>);
    start = Clock::now();
    facet.reset();
    destroy += nanosecondsSince(start);
    if (!warmedUp) {
      warmedUp = true;
      build = walk = destroy = 0;
      goto again;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["triangles"] = triangles;
  state.counters["build_ns_per_triangle"] = build / runs / triangles;
  state.counters["ring_walk_ns_per_node"] = walk / runs / (rows * cols);
  state.counters["destroy_ns_per_triangle"] = destroy / runs / triangles;
  state.counters["bytes_per_triangle"] = bytes / triangles;
}
BENCHMARK(BM_TorusTriangles)->ArgNames({"rows", "warm"})->Args({500, 0})->Args({500, 1})->Iterations(3)->Unit(benchmark::kMillisecond);

// Fills the mesh with a structured block of n^3 cubes, six tetrahedra each,
// around the cube diagonal; nodes indexes the (n+1)^3 grid nodes and is sized
// here, so a caller that sizes it first keeps its allocation out of the work.
// False when the mesh refused a cell.
bool fillTetBlock(Mesh& mesh, int n, std::vector<Node<R3>*>& nodes) {
  const int side = n + 1;
  const int ring[6] = {1, 3, 2, 6, 4, 5};
  nodes.resize(static_cast<std::size_t>(side) * side * side);
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        nodes[(z * side + y) * side + x] = mesh.nodes->addNode(R3{double(x), double(y), double(z)}, 4);
  bool allTaken = true;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        Node<R3>* corner[8];
        for (int i = 0; i < 8; ++i)
          corner[i] = nodes[((z + (i >> 2 & 1)) * side + y + (i >> 1 & 1)) * side + x + (i & 1)];
        for (int k = 0; k < 6; ++k)
          if (!mesh.createCell(corner[0], corner[ring[k]], corner[ring[(k + 1) % 6]], corner[7], true))
            allTaken = false;
      }
  return allTaken;
}

void BM_BlockTetrahedra(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool warm = state.range(1) != 0;
  if (warm) keepFreedMemory();
  bool warmedUp = !warm;
  const int side = n + 1;
  const double tets = 6.0 * n * n * n;
  double build = 0, destroy = 0, nodeBytes = 0, edgeBytes = 0, cellBytes = 0;
  std::vector<Node<R3>*> nodes(static_cast<std::size_t>(side) * side * side);
  for (auto _ : state) {
  again:
    auto start = Clock::now();
    auto mesh = std::make_unique<Mesh>();
    if (!fillTetBlock(*mesh, n, nodes)) state.SkipWithError("cell refused");
    build += nanosecondsSince(start);

    nodeBytes = double(mesh->nodes->capacity) * sizeof(Node<R3>);
    edgeBytes = double(mesh->edges->capacity) * sizeof(Edge);
    cellBytes = double(mesh->cells->capacity) * sizeof(Cell);
    state.counters["edges"] = double(mesh->edges->childCount());
    start = Clock::now();
    mesh.reset();
    destroy += nanosecondsSince(start);
    if (!warmedUp) {
      warmedUp = true;
      build = destroy = 0;
      goto again;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["tets"] = tets;
  state.counters["build_ns_per_tet"] = build / runs / tets;
  state.counters["destroy_ns_per_tet"] = destroy / runs / tets;
  state.counters["bytes_per_tet"] = (nodeBytes + edgeBytes + cellBytes) / tets;
  state.counters["cell_bytes"] = double(sizeof(Cell));
  state.counters["edge_share_bytes_per_tet"] = edgeBytes / tets;
  state.counters["node_share_bytes_per_tet"] = nodeBytes / tets;
}
BENCHMARK(BM_BlockTetrahedra)->ArgNames({"n", "warm"})->Args({55, 0})->Args({55, 1})->Iterations(2)->Unit(benchmark::kMillisecond);

// A node of very high valence: the cells around the edge from a = (0, 0, -1)
// to b = (0, 0, 1), their ring nodes on the unit circle, so that a and b
// are in every cell. Each step takes one cell out and creates it again;
// creating it asks, among others, for the face opposite b, which has no
// cell on its other side: the answer "none" must come from a ring that is
// short (a ring node's), not from a's. The time per cell stays flat as the
// valence grows.
void BM_CellAtHubNode(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto mesh = std::make_unique<Mesh>();
  Node<R3>* const a = mesh->nodes->addNode(R3{0, 0, -1}, 4);
  Node<R3>* const b = mesh->nodes->addNode(R3{0, 0, 1}, 4);
  std::vector<Node<R3>*> ring(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double t = 2 * M_PI * k / n;
    ring[k] = mesh->nodes->addNode(R3{std::cos(t), std::sin(t), 0}, 4);
  }
  std::vector<Cell*> cells(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    if (!(cells[k] = mesh->createCell(a, b, ring[k], ring[(k + 1) % n], true))) state.SkipWithError("cell refused");
  constexpr int kSteps = 1000;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int step = 0; step < kSteps; ++step) {
      const int k = static_cast<int>((static_cast<long long>(step) * 7919) % n);
      cells[k]->disconnect(false, false);
      delete cells[k];
      cells[k] = mesh->createCell(a, b, ring[k], ring[(k + 1) % n], true);
      if (!cells[k]) state.SkipWithError("cell refused");
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["ns_per_cell"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * kSteps);
  state.counters["valence"] = n;
}
BENCHMARK(BM_CellAtHubNode)->ArgNames({"cells"})->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A block of n^3 cubes of six tetrahedra each, for the mark passes.
std::unique_ptr<Mesh> tetBlock(int n) {
  auto mesh = std::make_unique<Mesh>();
  std::vector<Node<R3>*> nodes;
  fillTetBlock(*mesh, n, nodes);
  return mesh;
}

// Whether the cell's centroid lies in the middle third of a block of side n.
bool inMiddleThird(const Cell* cell, int n) {
  R3 c{};
  for (int i = 0; i < 4; ++i) c = fc_math::add(c, cell->node(i)->point);
  const double lo = 4.0 * n / 3, hi = 8.0 * n / 3;
  return c.x > lo && c.x < hi && c.y > lo && c.y < hi && c.z > lo && c.z < hi;
}

// The flood fill over a block of about a million cells, with a closed barrier
// of MARK_REQUIRED faces around its middle third, seeded as the tetrahedral
// mesher seeds it (cells around boundary nodes); and a full markChildren pass.
void BM_MarkPasses(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<Mesh> mesh = tetBlock(n);
  DE* cells = mesh->cells;
  const double count = double(cells->childCount());
  for (DE* child : *cells->children()) {
    Cell* cell = static_cast<Cell*>(child);
    if (!inMiddleThird(cell, n)) continue;
    for (int f = 0; f < 4; ++f)
      if (cell->neighbours[f].cell && !inMiddleThird(cell->neighbours[f].cell, n))
        cell->setFaceMark(f, MARK_REQUIRED, true, true);
  }
  double seed = 0, fill = 0, pass = 0;
  int marked = 0;
  for (auto _ : state) {
    cells->clearMarkOnChildren(MARK_TO_DELETE);
    auto start = Clock::now();
    fc_mark::markCellsAroundBoundaryNodes(*mesh);
    seed += nanosecondsSince(start);
    start = Clock::now();
    marked = fc_mark::markCellsCloudsBoundedByMarkedFaces(*mesh, MARK_REQUIRED);
    fill += nanosecondsSince(start);
    start = Clock::now();
    const int acted = fc_mark::markChildren(cells, MarkFilter{0, false}, MarkAction{MARK_LOCAL1, true});
    pass += nanosecondsSince(start);
    benchmark::DoNotOptimize(acted);
    if (marked <= 0 || marked >= count) state.SkipWithError("flood fill missed the barrier");
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["cells"] = count;
  state.counters["cells_marked"] = marked;
  state.counters["seed_ns_per_cell"] = seed / runs / count;
  state.counters["flood_fill_ns_per_cell"] = fill / runs / count;
  state.counters["markChildren_ns_per_cell"] = pass / runs / count;
}
BENCHMARK(BM_MarkPasses)->ArgNames({"n"})->Arg(55)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

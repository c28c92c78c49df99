// Supercell creation and dissolving over a structured block of n^3 unit
// cubes of six tetrahedra each (n 26 and 55: about 105k and 1M tetrahedra):
// every cube proposed once as a hexahedron candidate, in cube order, so
// that every quadrilateral face after the first cube meets a supercell or a
// free cube across it. Then every record dissolved and freed, and the next
// iteration starts again from free cells.
//
// Reported: processor nanoseconds per candidate for creation (cold: the
// first pass in the process; warm: the mean of the later ones) and per
// record for dissolving, the hexahedra made, and heap bytes per record.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <ctime>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"
#include "support/shape_fixtures.h"
#include "volume/hex/supercell.h"

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_SupercellCreateDissolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fixtures::VolumeMesh block = fixtures::tetBlock(n);
  const int side = n + 1;
  std::vector<SupercellCandidate> candidates;
  candidates.reserve(static_cast<std::size_t>(n) * n * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const std::size_t cube = static_cast<std::size_t>(x + n * (y + n * z));
        std::vector<Node<R3>*> corners;
        for (int i : {0, 1, 3, 2, 4, 5, 7, 6})
          corners.push_back(block.nodes[static_cast<std::size_t>((x + (i & 1)) +
                                                                 side * ((y + ((i >> 1) & 1)) + side * (z + (i >> 2))))]);
        const std::vector<Cell*> cells(block.cells.begin() + 6 * cube, block.cells.begin() + 6 * cube + 6);
        candidates.push_back(fixtures::candidateOf(SUPERCELL_HEX, corners, cells));
      }
  std::vector<supercell*> made;
  made.reserve(candidates.size());
  double cold = 0.0, warm = 0.0, dissolveTime = 0.0;
  int passes = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    const double t0 = cpuSeconds();
    for (const SupercellCandidate& c : candidates)
      if (supercell* s = supercell::createFromCandidate(c)) made.push_back(s);
    const double t1 = cpuSeconds();
    bytes = heapInUse() - before;
    if (passes == 0)
      cold = t1 - t0;
    else
      warm += t1 - t0;
    ++passes;
    state.counters["hexahedra"] = double(made.size());
    const double t2 = cpuSeconds();
    for (supercell* s : made) {
      s->dissolve();
      delete s;
    }
    dissolveTime += cpuSeconds() - t2;
    made.clear();
  }
  const double k = double(candidates.size());
  state.counters["tetrahedra"] = double(block.cells.size());
  state.counters["create_ns_cold"] = 1e9 * cold / k;
  state.counters["create_ns_warm"] = passes > 1 ? 1e9 * warm / (k * (passes - 1)) : 0.0;
  state.counters["dissolve_ns"] = 1e9 * dissolveTime / (k * passes);
  state.counters["bytes_per_record"] = double(bytes) / k;
}

BENCHMARK(BM_SupercellCreateDissolve)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

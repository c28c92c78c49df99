// Cost of matching one data line of a mesh file, as the readers do for every
// line: the same record and the same few patterns, line after line.

#include <benchmark/benchmark.h>

#include <string>

#include "services/cmd_pattern.h"

namespace {

void runDataLine(benchmark::State& state, const std::string& line, const std::string& pattern) {
  ParsedCommand pc;
  for (auto _ : state) {
    const bool matched = fc_cmd::matchDataLine(pc, line, pattern);
    benchmark::DoNotOptimize(matched);
    benchmark::DoNotOptimize(pc.list_dbl.data());
  }
  if (!fc_cmd::matchDataLine(pc, line, pattern)) state.SkipWithError("the line does not match");
  state.SetItemsProcessed(state.iterations());
}

void BM_DataLineNumbers(benchmark::State& state) { runDataLine(state, "  1.0 2.5 -3 ", "<dbl>::min=2::max=4"); }
BENCHMARK(BM_DataLineNumbers);

// A coordinate line as the writers print it (17 significant digits).
void BM_DataLineLongNumbers(benchmark::State& state) {
  runDataLine(state, " 0.12345678901234566 -1.2345678901234567e+20  3.0", "<dbl>::min=2::max=4");
}
BENCHMARK(BM_DataLineLongNumbers);

void BM_DataLineCellsHeader(benchmark::State& state) { runDataLine(state, "CELLS 12 48", "<str> <uint> <uint>"); }
BENCHMARK(BM_DataLineCellsHeader);

void BM_DataLineIndices(benchmark::State& state) { runDataLine(state, "3 1024 2048 4096", "<uint>::min=3::max=5"); }
BENCHMARK(BM_DataLineIndices);

}  // namespace

// Number conversion as the mesh writers and readers use it: coordinates
// printed in the round-trip mode with the writers' width, and read back.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "services/daf.h"

namespace {

// Fixed seed 12345, so every run and each benchmark here sees the same 4096 values; every fourth
// is then cut to its integer part and halved (e.g. 837.6 becomes 837, then 418.5), giving short
// decimals among the long ones.
std::vector<double> sampleCoordinates() {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> spread(-1000.0, 1000.0);
  std::vector<double> values(4096);
  for (double& v : values) v = spread(random);
  // Some short values as well, such as grid points.
  for (size_t i = 0; i < values.size(); i += 4) values[i] = static_cast<double>(static_cast<int>(values[i])) * 0.5;
  return values;
}

void BM_FormatDoubleCoordinate(benchmark::State& state) {
  const std::vector<double> values = sampleCoordinates();
  size_t i = 0;
  for (auto _ : state) {
    std::string text = fc_daf::formatDouble(values[i], 1, 3, 19);
    benchmark::DoNotOptimize(text);
    // The index wraps at the sample's size, so any iteration count cycles through the same values.
    i = (i + 1) % values.size();
  }
  // One conversion per iteration, so the items rate is conversions per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDoubleCoordinate);

void BM_FormatDoubleSingle(benchmark::State& state) {
  const std::vector<double> values = sampleCoordinates();
  size_t i = 0;
  for (auto _ : state) {
    // Same loop as the coordinate run; only the formatting arguments differ.
    std::string text = fc_daf::formatDouble(values[i], 1, 5, 12);
    benchmark::DoNotOptimize(text);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDoubleSingle);

void BM_ParseDouble(benchmark::State& state) {
  std::vector<std::string> texts;
  // The texts are formatted once, before the timed loop, so only parsing is measured.
  for (double v : sampleCoordinates()) texts.push_back(fc_daf::formatDouble(v, 0, 3));
  size_t i = 0;
  for (auto _ : state) {
    double value = 0;
    // Both the result and the parsed value are kept observable, so the parse cannot be optimised
    // away.
    benchmark::DoNotOptimize(fc_daf::parseDouble(texts[i], value));
    benchmark::DoNotOptimize(value);
    i = (i + 1) % texts.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDouble);

}  // namespace

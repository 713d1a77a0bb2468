#pragma once
// Set-up shared by the terrain build benchmarks: the seeded noise field of a
// size, and the skip of the large sizes unless QOR_BENCH_LARGE=1 is set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "terraingen/height_noise.h"

namespace qorbench {

// True (the run marked skipped with message) when samples is above 513 and
// QOR_BENCH_LARGE is not set.
inline bool SkipLargeField(benchmark::State& state, int samples, const char* message) {
  if (samples <= 513 || std::getenv("QOR_BENCH_LARGE")) return false;
  state.SkipWithError(message);
  for (auto _ : state) {
  }
  return true;
}

// The seeded noise field of samples² with detail down to four samples.
inline std::vector<uint16_t> NoiseFieldOf(int samples) {
  int octaves = 0;
  while ((4 << octaves) < samples - 1) ++octaves;
  return terraingen::NoiseField(11, samples, octaves);
}

}  // namespace qorbench

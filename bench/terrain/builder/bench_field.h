#pragma once
// Set-up shared by the terrain build benchmarks: the seeded noise field of a
// size, the skip of the large sizes unless QOR_BENCH_LARGE=1 is set, and the
// terrain definition over a field.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qor/terrain/builder.h"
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

// Begins the terrain "bench" over field (samples², 2 units apart, cells of
// 64 x 64 sample spans) with detail texture and water; the caller adds what
// else it needs and ends it.
inline void BeginFieldTerrain(const std::vector<uint16_t>& field, int samples) {
  const int cells = (samples - 1) / 64;
  const float size = float(samples - 1) * 2.0f;
  qorTerrain_BeginTerrain("bench");
  // Relief grows with the extent, so that the slopes stay alike at every size.
  qorTerrain_HeightFieldSize(size, size, -0.03f * size, 0.07f * size);
  qorTerrain_HeightFieldBitmap(samples, samples, 0, 16, field.data());
  qorTerrain_Cells(cells, cells);
  qorTerrain_Tolerance(0.0f, 32.0f, 0.75f);
  qorTerrain_Frustrum(60.0f, 1.0f, 600.0f, 20.0f);
  qorTerrain_DetailTexture("detail.dds", 8.0f, 1);
  qorTerrain_SetupWater(0x3060A0, "water.dds", 16.0f, 160, 0, 0, 0, 0);
}

}  // namespace qorbench

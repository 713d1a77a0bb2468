#pragma once
// The demo world's terrain as demoworld describes it: its height field (the
// noise field of seed 2026 flattened to a dry plateau about the origin), its
// ring road's control points and the description up to the road (the light
// bake and the trees change no ground and no road).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qor/platform/types.h"
#include "qor/terrain/builder.h"
#include "qor/utils/memory.h"
#include "terraingen/height_noise.h"

namespace terraintest {

constexpr int kDemoSamples = 513, kDemoCells = 16;
constexpr float kDemoSize = 2048.0f;
constexpr float kDemoMin = -30.0f, kDemoMax = 70.0f, kDemoPlateau = 6.0f;

inline float DemoSmooth(float t) {
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return t * t * (3 - 2 * t);
}

// The noise field of seed 2026, flattened to a dry plateau within 90 units of
// the origin and blended back by 260 units, as 16-bit samples.
inline std::vector<uint16_t> DemoSamples(int n, float size) {
  const std::vector<uint16_t> noise = terraingen::NoiseField(2026, n);
  std::vector<uint16_t> s(noise.size());
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      const float wx = (float(x) / float(n - 1) - 0.5f) * size, wz = (float(z) / float(n - 1) - 0.5f) * size;
      const float h0 = noise[size_t(z) * size_t(n) + size_t(x)] * (kDemoMax - kDemoMin) / 65535.0f + kDemoMin;
      const float w = DemoSmooth((std::sqrt(wx * wx + wz * wz) - 90.0f) / 170.0f);
      const float h = kDemoPlateau + (h0 - kDemoPlateau) * w;
      s[size_t(z) * size_t(n) + size_t(x)] = uint16_t(std::lround((h - kDemoMin) / (kDemoMax - kDemoMin) * 65535.0f));
    }
  return s;
}

// The demo world's ring road: 16 points on a circle of 44 units about the
// origin, the first repeated as the last.
inline std::vector<POINT> DemoRing(int n, float size) {
  const float radius = 44.0f / (size / float(n - 1));
  const int centre = (n - 1) / 2;
  std::vector<POINT> points;
  for (int i = 0; i <= 16; ++i) {
    const float a = float(i % 16) * 6.2831853f / 16.0f;
    points.push_back(POINT{LONG(std::lround(float(centre) + radius * std::cos(a))),
                           LONG(std::lround(float(centre) + radius * std::sin(a)))});
  }
  return points;
}

// Begins the demo terrain's definition over the samples (kept alive by the
// caller until the end) and describes everything up to its road.
inline void DescribeDemoGround(const std::vector<uint16_t>& samples, int n, float size, int cells) {
  ASSERT_EQ(qorTerrain_BeginTerrain("demo"), S_OK);
  ASSERT_EQ(qorTerrain_HeightFieldSize(size, size, kDemoMin, kDemoMax), S_OK);
  ASSERT_EQ(qorTerrain_HeightFieldBitmap(n, n, 0, 16, samples.data()), S_OK);
  ASSERT_EQ(qorTerrain_Cells(cells, cells), S_OK);
  ASSERT_EQ(qorTerrain_Tolerance(0.0f, 32.0f, 0.75f), S_OK);
  ASSERT_EQ(qorTerrain_Frustrum(60.0f, 2.0f, 900.0f, 25.0f), S_OK);
  std::vector<void*> bitmaps;
  for (int i = 0; i < cells * cells; ++i) {
    void* b = AllocBlock(4 * 4 * 3);
    std::memset(b, 0x50, 4 * 4 * 3);
    bitmaps.push_back(b);
  }
  ASSERT_EQ(qorTerrain_TextureCells(cells, cells, 4, 4, 0, bitmaps.data()), S_OK);
  ASSERT_EQ(qorTerrain_DetailTexture("textures\\detail.bmp", 24.0f, 1), S_OK);
  ASSERT_EQ(qorTerrain_SetupWater(0x3068A8, "textures\\water.bmp", 24.0f, 150, 0.02f, 0.01f, -0.01f, 0.015f), S_OK);
  ASSERT_EQ(qorTerrain_EnableWaterSubdivision(1), S_OK);
  ASSERT_EQ(qorTerrain_EnableSkyDome(1), S_OK);
}

}  // namespace terraintest

#include <gtest/gtest.h>

#include <cmath>

#include "qor/utils/noise.h"
#include "qor/utils/random.h"

namespace {

void Seed(uint32_t seed) {
  qorSRand(seed);
  NoiseInit();
}

TEST(Noise, ZeroAtLatticePoints) {
  Seed(7);
  for (int i = -300; i <= 300; i += 7) {
    const float x = float(i);
    EXPECT_EQ(Noise1(x), 0.0f) << i;
    const float v2[2] = {x, float(i / 3)};
    EXPECT_EQ(Noise2(v2), 0.0f) << i;
    const float v3[3] = {float(i / 5), x, float(-i)};
    EXPECT_EQ(Noise3(v3), 0.0f) << i;
  }
}

TEST(Noise, StaysInRangeAndVaries) {
  Seed(1);
  // With offsets in 0..1 each corner term is at most sqrt(dimensions).
  // (Below zero the offsets leave 0..1 and the ease curve extrapolates, so the
  // bound holds for non-negative coordinates only.)
  float lo = 0, hi = 0;
  for (int i = 0; i < 4000; ++i) {
    const float x = i * 0.173f, y = i * 0.0917f, z = i * 0.311f;
    const float n1 = Noise1(x);
    const float v2[2] = {x, y};
    const float v3[3] = {x, y, z};
    const float n2 = Noise2(v2), n3 = Noise3(v3);
    ASSERT_LE(std::fabs(n1), 1.0f) << x;
    ASSERT_LE(std::fabs(n2), std::sqrt(2.0f)) << x << "," << y;
    ASSERT_LE(std::fabs(n3), std::sqrt(3.0f)) << x << "," << y << "," << z;
    lo = std::min(lo, n3);
    hi = std::max(hi, n3);
  }
  EXPECT_LT(lo, -0.1f);
  EXPECT_GT(hi, 0.1f);
}

TEST(Noise, RepeatsEvery256AndIsContinuous) {
  Seed(3);
  for (float x = 0.1f; x < 40.0f; x += 0.77f) {
    EXPECT_NEAR(Noise1(x), Noise1(x + 256.0f), 1e-4f);
    const float a[3] = {x, x * 0.5f, 3.3f}, b[3] = {x + 256.0f, x * 0.5f + 512.0f, 3.3f + 256.0f};
    EXPECT_NEAR(Noise3(a), Noise3(b), 1e-3f);
    const float c[2] = {x, 1.25f}, d[2] = {x + 0.001f, 1.25f};
    EXPECT_NEAR(Noise2(c), Noise2(d), 0.01f);
  }
}

TEST(Noise, NegativeCoordinatesTruncateTowardsZero) {
  Seed(11);
  // In cell 0, Noise1(t) = lerp(s(t), t g0, (t - 1) g1) for gradients g0, g1.
  // Two samples give g0 and g1; x = -0.25 uses the same cell with r0 = -0.25.
  auto s = [](float t) { return t * t * (3 - 2 * t); };
  const float t1 = 0.5f, t2 = 0.25f;
  const float n1 = Noise1(t1), n2 = Noise1(t2);
  // n = (1 - s) t g0 + s (t - 1) g1
  const float a1 = (1 - s(t1)) * t1, b1 = s(t1) * (t1 - 1);
  const float a2 = (1 - s(t2)) * t2, b2 = s(t2) * (t2 - 1);
  const float det = a1 * b2 - a2 * b1;
  const float g0 = (n1 * b2 - n2 * b1) / det, g1 = (a1 * n2 - a2 * n1) / det;
  const float t = -0.25f;
  const float want = (1 - s(t)) * t * g0 + s(t) * (t - 1) * g1;
  EXPECT_NEAR(Noise1(t), want, 1e-5f);
}

TEST(Noise, SameSeedSameNoise) {
  Seed(5);
  const float v[3] = {1.5f, 2.25f, 3.125f};
  const float a = Noise3(v), b = Noise1(4.4f);
  Seed(6);
  const float c = Noise3(v);
  Seed(5);
  EXPECT_EQ(Noise3(v), a);
  EXPECT_EQ(Noise1(4.4f), b);
  EXPECT_NE(c, a);
}

}  // namespace

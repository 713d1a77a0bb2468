/*
 * Compares the fast roots with exact floats, at zero and over a wide range, then holds the vector
 * helpers to the same results on the squared length.
 */
#include "qor/utils/fastmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FastMath, ExactValues) {
  struct Case {
    // A NaN in rsqrt means the reciprocal isn't checked for that input.
    float in, sqrt, rsqrt;
  };
  const Case cases[] = {
      {4.0f, 2.0f, 0.499755859375f},
      {100.0f, 10.0f, std::nanf("")},
      {2.0f, 1.4140625f, std::nanf("")},
      {1.0f, 1.0f, 0.99951171875f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FastSqrt(c.in), c.sqrt) << c.in;
    EXPECT_EQ(FastSqrt(-c.in), c.sqrt) << "negative " << c.in;  // the sign is ignored
    if (!std::isnan(c.rsqrt)) {
      EXPECT_EQ(FastRSqrt(c.in), c.rsqrt) << c.in;
      EXPECT_EQ(FastRSqrt(-c.in), c.rsqrt) << "negative " << c.in;
    }
  }
}

TEST(FastMath, ZeroGivesTinyRootAndHugeReciprocal) {
  const float root = FastSqrt(0.0f);
  EXPECT_GT(root, 0.0f);
  EXPECT_NEAR(root, 7.7e-20f, 0.1e-20f);
  const float reciprocal = FastRSqrt(0.0f);
  EXPECT_TRUE(std::isfinite(reciprocal));
  // The reciprocal of zero stays finite, which VectorNormalize relies on for a zero vector: a huge
  // scale times 0 is 0, while infinity times 0 would be NaN.
  EXPECT_NEAR(reciprocal, 1.3e19f, 0.1e19f);
  EXPECT_EQ(FastSqrtRefined(0.0f), 0.0f);
}

TEST(FastMath, RelativeErrorAcrossRange) {
  // Multiplying the step spreads some 2200 inputs evenly over the magnitudes.
  for (float x = 1e-6f; x < 1e7f; x *= 1.0137f) {
    const double root = std::sqrt(static_cast<double>(x));
    EXPECT_LT(std::fabs(FastSqrt(x) / root - 1.0), 0.002) << x;
    EXPECT_LT(std::fabs(FastRSqrt(x) * root - 1.0), 0.001) << x;
    EXPECT_LT(std::fabs(FastSqrtRefined(x) / root - 1.0), 1e-5) << x;
  }
}

TEST(FastMath, VectorLengthsAndNormalize) {
  const D3DVECTOR v{3.0f, 4.0f, 12.0f};  // length 13
  EXPECT_NEAR(VectorLength(&v), 13.0f, 13.0f * 0.002f);
  // 9 + 16 + 144 is 169, exact in a float, so equality holds.
  EXPECT_EQ(VectorLength(&v), FastSqrt(169.0f));
  EXPECT_NEAR(VectorLengthRefined(&v), 13.0f, 1e-4f);
  EXPECT_EQ(VectorReciprocalLength(&v), FastRSqrt(169.0f));
  D3DVECTOR n = v;
  VectorNormalize(&n);
  const float scale = FastRSqrt(169.0f);
  EXPECT_EQ(n.x, 3.0f * scale);
  EXPECT_EQ(n.y, 4.0f * scale);
  EXPECT_EQ(n.z, 12.0f * scale);
  EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 0.001f);
  D3DVECTOR zero{0.0f, 0.0f, 0.0f};
  VectorNormalize(&zero);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
}

}  // namespace

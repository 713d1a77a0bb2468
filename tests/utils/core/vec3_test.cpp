#include "qor/utils/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "qor/platform/d3dtypes.h"

namespace {

using namespace qorutils;

// A record with the components in another order and more beside them: the
// operations go by the names alone.
struct Backwards {
  float z, extra, y, x;
};

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// The correctly rounded float of a double result (exact for a quotient or a
// product of two floats, whose doubles carry enough bits).
float Rounded(double v) { return float(v); }

TEST(Vec3, SumsRunLeftToRight) {
  // (1e8 - 1e8) + 1 = 1, while 1e8 + (-1e8 + 1) rounds to 0 in floats.
  const D3DVECTOR a{1e8f, -1e8f, 1.0f}, ones{1, 1, 1};
  EXPECT_EQ(Dot(a, ones), 1.0f);
  EXPECT_EQ(LengthSq(D3DVECTOR{1e4f, 1e4f, 1.0f}), 2e8f);  // 1 is lost after the first two
  const float p[3] = {1e8f, -1e8f, 1.0f}, q[3] = {1, 1, 1};
  EXPECT_EQ(Dot(p, q), 1.0f);
}

TEST(Vec3, ExactCasesOnAnyRecord) {
  const D3DVECTOR a{1, 2, 3}, b{4, -5, 6};
  const D3DVECTOR c = Cross(a, b);
  EXPECT_EQ(c.x, 27.0f);
  EXPECT_EQ(c.y, 6.0f);
  EXPECT_EQ(c.z, -13.0f);
  EXPECT_EQ(Dot(a, b), 12.0f);
  EXPECT_EQ(Length(D3DVECTOR{2, 3, 6}), 7.0f);
  EXPECT_EQ(Distance(D3DVECTOR{1, 1, 1}, D3DVECTOR{3, 4, 7}), 7.0f);
  const Backwards u{3, 99, 2, 1}, v{6, -1, -5, 4};  // (1, 2, 3) and (4, -5, 6)
  const Backwards w = Cross(u, v);
  EXPECT_EQ(w.x, 27.0f);
  EXPECT_EQ(w.y, 6.0f);
  EXPECT_EQ(w.z, -13.0f);
  EXPECT_EQ(Dot(u, v), 12.0f);
  const Backwards s = Sub(Add(u, Scale(v, 2.0f)), Neg(u));
  EXPECT_EQ(s.x, 10.0f);
  EXPECT_EQ(s.y, -6.0f);
  EXPECT_EQ(s.z, 18.0f);
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  float z[3];
  Cross(x, y, z);
  EXPECT_EQ(z[0], 0.0f);
  EXPECT_EQ(z[1], 0.0f);
  EXPECT_EQ(z[2], 1.0f);
}

TEST(Vec3, CrossIntoOneOfItsInputs) {
  float a[3] = {1, 2, 3};
  const float b[3] = {4, -5, 6};
  Cross(a, b, a);
  EXPECT_EQ(a[0], 27.0f);
  EXPECT_EQ(a[1], 6.0f);
  EXPECT_EQ(a[2], -13.0f);
}

// Times 1 / |a| and each component over |a| are two operations: both stay,
// each rounded as its own form says.
TEST(Vec3, TheTwoUnitVectorsEachRoundAsTheirForm) {
  int differing = 0;
  for (int i = 1; i < 400; ++i) {
    const D3DVECTOR a{float(i) * 0.37f, float(i % 17) - 8.5f, 1.0f / float(i)};
    const double l = double(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z));
    const float reciprocal = Rounded(1.0 / l);
    const D3DVECTOR r = UnitByReciprocal(a, D3DVECTOR{});
    const D3DVECTOR d = UnitByDivision(a, D3DVECTOR{});
    const float* ra = &r.x;
    const float* da = &d.x;
    const float* aa = &a.x;
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(SameBits(ra[k], Rounded(double(aa[k]) * double(reciprocal)))) << i << " " << k;
      ASSERT_TRUE(SameBits(da[k], Rounded(double(aa[k]) / l))) << i << " " << k;
      if (!SameBits(ra[k], da[k])) ++differing;
    }
    float inPlace[3] = {a.x, a.y, a.z};
    EXPECT_EQ(NormalizeByDivision(inPlace), float(l)) << i;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(SameBits(inPlace[k], da[k])) << i << " " << k;
  }
  EXPECT_GT(differing, 0) << "the two forms never differed: the cases show nothing";
}

TEST(Vec3, NoLengthGivesTheFallback) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const D3DVECTOR fallback{7, 8, 9};
  for (const D3DVECTOR& a : {D3DVECTOR{0, 0, 0}, D3DVECTOR{-0.0f, 0, 0}, D3DVECTOR{nan, 1, 1}}) {
    for (const D3DVECTOR& u : {UnitByReciprocal(a, fallback), UnitByDivision(a, fallback)}) {
      EXPECT_EQ(u.x, 7.0f);
      EXPECT_EQ(u.y, 8.0f);
      EXPECT_EQ(u.z, 9.0f);
    }
  }
  float zero[3] = {0, 0, 0};
  EXPECT_EQ(NormalizeByDivision(zero), 0.0f);
  EXPECT_EQ(zero[0], 0.0f);
  EXPECT_EQ(zero[1], 0.0f);
  EXPECT_EQ(zero[2], 0.0f);
}

}  // namespace

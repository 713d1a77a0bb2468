/*
 * Checks the global random generator against an independent computation of its sequence, then the
 * vector, matrix and path helpers. The generator keeps its state between calls, so the random
 * tests seed it first and then draw in a fixed order; one extra draw would shift the values after
 * it. The helper tests work on local data only.
 */
#include "qor/utils/helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/utils/random.h"

namespace {

// The generator's sequence worked out here from its definition.
std::vector<int> Expected(uint32_t seed, int n) {
  std::vector<int> values;
  uint64_t state = seed;
  for (int i = 0; i < n; ++i) {
    // The 64-bit state keeps the product exact, since a value below 2^32 times 214013 stays under
    // 2^50; the remainder then does the 32-bit wrap. Seed 1 gives 2745024, and 2745024 / 65536 =
    // 41, the first value of the sequence.
    state = (state * 214013 + 2531011) % (uint64_t{1} << 32);
    values.push_back(static_cast<int>(state / 65536 % 32768));
  }
  return values;
}

std::vector<int> Drawn(int n) {
  std::vector<int> values;
  for (int i = 0; i < n; ++i) values.push_back(qorRand());
  return values;
}

TEST(Random, SequenceForSeeds) {
  qorSRand(1);
  const std::vector<int> first = Drawn(5);
  EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  EXPECT_EQ(first, Expected(1, 5));
  for (uint32_t seed : {0u, 12345u, 0xFFFFFFFFu}) {
    qorSRand(seed);
    EXPECT_EQ(Drawn(200), Expected(seed, 200)) << seed;
  }
}

TEST(Random, UpToAndVectorOrder) {
  qorSRand(777);
  // Four values are needed: RandomUpTo takes one draw and RandomVector three, in the order x, y,
  // z.
  const std::vector<int> r = Expected(777, 4);
  EXPECT_EQ(RandomUpTo(10.0f), static_cast<float>(r[0]) * 10.0f / 32767.0f);
  D3DVECTOR v;
  RandomVector(&v);
  // A draw of 0 maps to 1 and a draw of 32767 to -1, so a component falls as its draw rises.
  EXPECT_EQ(v.x, 1.0f - static_cast<float>(r[1]) * 2.0f / 32767.0f);
  EXPECT_EQ(v.y, 1.0f - static_cast<float>(r[2]) * 2.0f / 32767.0f);
  EXPECT_EQ(v.z, 1.0f - static_cast<float>(r[3]) * 2.0f / 32767.0f);
  qorSRand(9);
  for (int i = 0; i < 1000; ++i) {
    const float u = RandomUpTo(3.0f);
    EXPECT_GE(u, 0.0f);
    EXPECT_LE(u, 3.0f);
  }
}

TEST(Helpers, MinMaxAndAxes) {
  const D3DVECTOR a{1.0f, -2.0f, 5.0f}, b{3.0f, -2.0f, -4.0f};
  D3DVECTOR lo, hi;
  VectorMin(&lo, &a, &b);
  VectorMax(&hi, &a, &b);
  EXPECT_EQ(lo.x, 1.0f);
  EXPECT_EQ(lo.y, -2.0f);
  EXPECT_EQ(lo.z, -4.0f);
  EXPECT_EQ(hi.x, 3.0f);
  EXPECT_EQ(hi.y, -2.0f);
  EXPECT_EQ(hi.z, 5.0f);

  D3DMATRIX m;
  // Fills the matrix as 16 consecutive floats, each holding its own index. Row 2 then yields (8,
  // 9, 10), while the 11 in its fourth column reaches no output.
  float* e = &m._11;
  for (int i = 0; i < 16; ++i) e[i] = static_cast<float>(i);
  D3DVECTOR x, y, z, p;
  MatrixToAxes(&m, &x, &y, &z, &p);
  const D3DVECTOR* outs[] = {&x, &y, &z, &p};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(outs[row]->x, static_cast<float>(row * 4)) << row;
    EXPECT_EQ(outs[row]->y, static_cast<float>(row * 4 + 1)) << row;
    EXPECT_EQ(outs[row]->z, static_cast<float>(row * 4 + 2)) << row;
  }
}

TEST(Helpers, StripBaseFolder) {
  struct Case {
    const char* in;
    const char* result;
    const char* whole;  // the given text afterwards
  };
  const Case cases[] = {
      {"C:\\Games\\Qor\\BaSe\\Textures\\Rock.DDS", "base\\textures\\rock.dds",
       "c:\\games\\qor\\base\\textures\\rock.dds"},
      {"Textures\\Sky.JPG", "textures\\sky.jpg", "textures\\sky.jpg"},
      {"BASE\\a\\base\\b", "base\\a\\base\\b", "base\\a\\base\\b"},  // the first one
      {"base", "base", "base"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Each case needs a writable copy, because the text is lowercased in place and the result
    // points into that same buffer.
    std::string text = c.in;
    char* result = StripBaseFolder(text.data());
    EXPECT_STREQ(result, c.result) << c.in;
    EXPECT_EQ(text, c.whole) << c.in;
    // The end is included because the result for an empty text points at its terminator.
    EXPECT_TRUE(result >= text.data() && result <= text.data() + text.size());
  }
  EXPECT_EQ(StripBaseFolder(nullptr), nullptr);
}

}  // namespace

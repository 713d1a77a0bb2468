// Wild arguments from a lighting tool: sizes of 0, negative, huge, infinite or
// not a number, in every field, light, layer and caster. Each call either
// succeeds or is refused; nothing crashes, hangs or leaks (the suite also runs
// under the sanitizers).
#include <limits>
#include <random>

#include "terrashader/terrashader_fixture.h"

using namespace tstest;

namespace {

// Ordinary sizes sit beside tiny, huge, infinite and NaN ones, so a single draw can land on a
// plain or an extreme value.
const float kValues[] = {0.0f, 1.0f, -1.0f, 0.5f, 10.0f, 64.0f, -64.0f, 300.0f, 1e-30f, 1e30f, -1e30f,
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};

// Everything is drawn from one engine, so a value depends on the seed and on the number of draws
// before it. An added or removed draw shifts all later arguments of that seed.
class Wild {
 public:
  explicit Wild(uint32_t seed) : random_(seed) {}
  float Any() { return kValues[Below(sizeof kValues / sizeof kValues[0])]; }
  // Mostly ordinary values, sometimes wild ones.
  float Mostly(float lo, float hi) {
    // One draw in four goes to the table; the rest fall in lo..hi. Many calls therefore carry only
    // one or two wild fields among plausible ones.
    return Below(4) == 0 ? Any() : std::uniform_real_distribution<float>(lo, hi)(random_);
  }
  // The remainder is taken unsigned, so the result is 0..n-1 and never negative. n must be above
  // zero.
  int Below(int n) { return int(random_() % uint32_t(n)); }
  uint32_t Bits() { return uint32_t(random_()); }

 private:
  std::mt19937 random_;
};

// Stricter than SUCCEEDED or FAILED: any other code, even another success code, fails the test.
bool Status(HRESULT hr) { return hr == S_OK || hr == E_FAIL; }

float g_lastProgress;
bool g_progressInRange;
void Watch(float p) {
  // Written as a negated range test so that NaN, which fails both comparisons, also counts as out
  // of range.
  if (!(p >= 0.0f && p <= 1.0f)) g_progressInRange = false;
  g_lastProgress = p;
}

TEST(TerraShaderBadInput, WildArgumentsAreLitOrRefused) {
  // Each seed runs the module from Initialize to Finalize, so no state carries over between seeds.
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    Wild w(seed);
    ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
    HeightField field(1 + w.Below(24), 1 + w.Below(24), w.Mostly(1, 100), w.Mostly(1, 100), w.Mostly(-50, 50),
                      w.Mostly(50, 150));
    for (auto& s : field.samples) s = uint16_t(w.Bits());
    EXPECT_TRUE(Status(field.Set()));
    ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
    EXPECT_EQ(qorTerraShader_SetAmbient(w.Bits()), S_OK);
    // The count is drawn once, in the initialiser, giving 0 to 3 lights; rounds without any are
    // covered too.
    for (int i = w.Below(4); i > 0; --i) {
      const float d[3] = {w.Mostly(-1, 1), w.Mostly(-1, 0), w.Mostly(-1, 1)};
      EXPECT_TRUE(Status(qorTerraShader_SetDirectional(d, w.Bits(), w.Below(2), w.Mostly(0, 2))));
    }
    for (int i = w.Below(4); i > 0; --i) {
      const float p[3] = {w.Mostly(-60, 60), w.Mostly(0, 40), w.Mostly(-60, 60)};
      EXPECT_TRUE(Status(
          qorTerraShader_SetOmni(p, w.Mostly(0, 20), w.Mostly(0, 60), w.Bits(), w.Below(2), w.Mostly(0, 2))));
    }
    for (int i = w.Below(4); i > 0; --i) {
      const float p[3] = {w.Mostly(-60, 60), w.Mostly(0, 40), w.Mostly(-60, 60)};
      const float d[3] = {w.Mostly(-1, 1), w.Mostly(-1, 1), w.Mostly(-1, 1)};
      EXPECT_TRUE(Status(qorTerraShader_SetSpot(p, d, w.Mostly(0, 90), w.Mostly(0, 180), w.Mostly(0, 4),
                                                w.Mostly(0, 20), w.Mostly(0, 60), w.Bits(), w.Below(2),
                                                w.Mostly(0, 2))));
    }
    for (int i = w.Below(3); i > 0; --i)
      EXPECT_TRUE(Status(qorTerraShader_SetFogLayer(w.Mostly(-20, 20), w.Mostly(0, 80), w.Mostly(0, 1),
                                                    w.Mostly(0, 1), w.Bits(), w.Below(3) - 1)));
    ASSERT_EQ(qorTerraShader_EndLights(), S_OK);
    for (int i = w.Below(3); i > 0; --i) {
      D3DMATRIX m = Translation(w.Mostly(-40, 40), w.Mostly(0, 20), w.Mostly(-40, 40));
      float* e = &m._11;
      // The index stays in 0..11, the first three rows of the matrix; the translation in the
      // fourth keeps the values drawn above.
      for (int k = w.Below(4); k > 0; --k) e[w.Below(12)] = w.Any();
      float box[6];
      // The six bounds are drawn independently and not sorted, so inverted boxes occur.
      for (float& b : box) b = w.Mostly(-8, 8);
      EXPECT_TRUE(Status(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER(w.Below(4)), &m, box)));
    }
    ASSERT_EQ(qorTerraShader_SetPower(w.Mostly(0, 4)), S_OK);

    Cells cells(1 + w.Below(3), 1 + w.Below(3), 1 + w.Below(9), 1 + w.Below(9));
    EXPECT_TRUE(Status(cells.Set()));
    g_progressInRange = true;
    // A value no valid report can have: a bake that succeeds without ever reporting 1 fails the
    // check below.
    g_lastProgress = -1;
    const HRESULT baked = qorTerraShader_RenderCells(w.Below(2), Watch);
    EXPECT_TRUE(Status(baked));
    if (baked == S_OK) {
      EXPECT_EQ(g_lastProgress, 1.0f);
    }
    EXPECT_TRUE(g_progressInRange);
    for (int i = 0; i < 8; ++i) {
      // The top byte marks the variable as unwritten: success must clear it, a refusal must leave
      // 0xFF there.
      uint32_t colour = 0xFF000000u;
      const HRESULT hr = qorTerraShader_RenderVetrex(w.Mostly(-2, 26), w.Mostly(-2, 26), &colour);
      EXPECT_TRUE(Status(hr));
      EXPECT_EQ(colour & 0xFF000000u, hr == S_OK ? 0u : 0xFF000000u) << "0x00RRGGBB, or untouched";
    }
    float positions[6][3], normals[6][3];
    uint32_t colours[6];
    for (int v = 0; v < 6; ++v)
      for (int k = 0; k < 3; ++k) positions[v][k] = w.Mostly(-60, 60), normals[v][k] = w.Mostly(-1, 1);
    // The strides are in bytes: 12 for three floats, 4 for one packed colour.
    EXPECT_TRUE(Status(qorTerraShader_LitVertices(6, w.Bits(), w.Bits(), w.Bits(), positions, 12, normals, 12, colours,
                                                  4, w.Below(2))));
    ASSERT_EQ(qorTerraShader_Finalize(), S_OK);
    // Checked after Finalize for every seed, so a leak is pinned to the seed in the trace.
    ASSERT_EQ(qorTerraShaderTest_BytesHeld(), 0u);
  }
}

// Shadow maps of absurd windows are not made (the light then casts none).
TEST(TerraShaderBadInput, HugeFieldWindowsAreNotMade) {
  ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  // 70,000 x 70,000 samples, every row the same one (pitch 0): the map would
  // be past the largest block.
  std::vector<uint16_t> row(70000, 0);
  // 70,000 squared is 4.9 billion samples, more than a 32-bit count holds, yet pitch 0 needs just
  // one row of memory.
  ASSERT_EQ(qorTerraShader_SetHeightField(70000, 70000, 0, 100, 100, 0, 1, row.data()), S_OK);
  ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
  Directional(1, -1, 0, 0xFFFFFF, 1, 1);
  ASSERT_EQ(qorTerraShader_EndLights(), S_OK);
  uint32_t colour = 0;
  // Lighting must still succeed although the light has no map.
  ASSERT_EQ(qorTerraShader_RenderVetrex(5, 5, &colour), S_OK);
  // Starting at -1 proves that the 0 expected below was written by the call.
  int32_t shadow = -1, width = 0, height = 0;
  const uint8_t* bytes = nullptr;
  ASSERT_EQ(qorTerraShaderTest_GetShadowMap(QORTERRASHADER_TESTLIGHT_DIRECTIONAL, 0, &shadow, &width, &height, &bytes),
            S_OK);
  EXPECT_EQ(shadow, 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(qorTerraShader_Finalize(), S_OK);
}

}  // namespace

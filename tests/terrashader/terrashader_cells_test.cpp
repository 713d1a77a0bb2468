// qorTerraShader_RenderCells and qorTerraShader_RenderVetrex: baked colour maps
// on small analytic fields against values worked out by hand, shadow maps,
// progress, and the degenerate inputs that must not divide by zero.
#include <algorithm>
#include <ostream>
#include <string>

#include "terrashader/terrashader_fixture.h"

using namespace tstest;

namespace {

constexpr int kCellSlack = 3;  // table square roots and the maps' smoothing

// A 64 x 64 field of 64 x 64 world units (one sample per unit, world x =
// column - 32) baked into 2 x 2 cells of 32 x 32 white texels: texel (X, Z)
// covers grid point (X, Z).
class Baked : public ShaderTest {
 protected:
  HeightField field{64, 64, 64, 64, 0, 100};
  Cells cells{2, 2, 32, 32};
  void Bake(int belowZero = 0) {
    ASSERT_EQ(field.Set(), S_OK);
    ASSERT_EQ(cells.Set(), S_OK);
    ASSERT_EQ(qorTerraShader_RenderCells(belowZero, nullptr), S_OK);
  }
  // Texel of world point (x, z).
  int Green(int x, int z) const { return cells.Green(x + 32, z + 32); }
};

// ---- texels and progress ----

// Power 0 turns every positive term into exactly 1, so the point colour is the
// light colours times their intensities: red 0.5, green 2.0 (or 3.0), blue 1.0.
TEST_F(Baked, TexelIsMultipliedAndClampedPerChannel) {
  for (const float green : {2.0f, 3.0f}) {
    Lights(0x0000FF, [&] {
      Directional(0, -1, 0, 0xFF0000, 0, 0.5f);
      Directional(0, -1, 0, 0x00FF00, 0, green);
    });
    ASSERT_EQ(qorTerraShader_SetPower(0.0f), S_OK);
    cells = Cells(2, 2, 32, 32, 50, 100, 200);  // blue 50, green 100, red 200
    Bake();
    for (const auto& at : {std::pair{0, 0}, std::pair{63, 63}, std::pair{17, 40}}) {
      EXPECT_EQ(cells.Red(at.first, at.second), 100);
      EXPECT_EQ(cells.Green(at.first, at.second), green == 2.0f ? 200 : 255);
      EXPECT_EQ(cells.Blue(at.first, at.second), 50);
    }
  }
}

std::vector<float> g_reports;
void Record(float p) { g_reports.push_back(p); }

// Rising from 0, a report each time the fraction passes the next 0.05 step.
void ExpectSeries(const std::vector<float>& series, const char* which) {
  ASSERT_FALSE(series.empty()) << which;
  EXPECT_EQ(series.front(), 0.0f) << which;
  for (size_t i = 1; i < series.size(); ++i) {
    EXPECT_GT(series[i], series[i - 1]) << which << " " << i;
    EXPECT_GE(series[i], 0.05f * float(i) - 1e-4f) << which << " " << i;
  }
  EXPECT_LT(series.back(), 1.0f) << which;
  EXPECT_GE(series.size(), 15u) << which;
}

TEST_F(Baked, ProgressIsTwoSeriesWithALocalShadowThenOne) {
  Lights(0x202020, [] {
    Directional(1, -1, 0.5f, 0xFFFFFF, 1, 1);
    Omni(0, 5, 0, 5, 30, 0xFFFFFF, 1, 1);
  });
  g_reports.clear();
  ASSERT_EQ(field.Set(), S_OK);
  ASSERT_EQ(cells.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_RenderCells(0, Record), S_OK);
  ASSERT_GE(g_reports.size(), 3u);
  EXPECT_EQ(g_reports.back(), 1.0f);
  const auto restart = std::find(g_reports.begin() + 1, g_reports.end(), 0.0f);
  ASSERT_NE(restart, g_reports.end()) << "the baking starts a second series";
  ExpectSeries(std::vector<float>(g_reports.begin(), restart), "shadow pass");
  ExpectSeries(std::vector<float>(restart, g_reports.end() - 1), "baking");

  // Without a shadow-casting omni or spot light there is no shadow pass.
  ASSERT_EQ(qorTerraShader_Finalize(), S_OK);
  ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  Lights(0x202020, [] {
    Directional(1, -1, 0.5f, 0xFFFFFF, 1, 1);
    Omni(0, 5, 0, 5, 30, 0xFFFFFF, 0, 1);
  });
  g_reports.clear();
  ASSERT_EQ(field.Set(), S_OK);
  ASSERT_EQ(cells.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_RenderCells(0, Record), S_OK);
  EXPECT_EQ(g_reports.back(), 1.0f);
  ExpectSeries(std::vector<float>(g_reports.begin(), g_reports.end() - 1), "baking only");
  // And silently without a callback.
  EXPECT_EQ(qorTerraShader_RenderCells(0, nullptr), S_OK);
}

// ---- shadow maps ----

TEST_F(Baked, OnlyShadowFlaggedLightsHaveMaps) {
  Lights(0, [] {
    Directional(1, -1, 0, 0xFFFFFF, 1, 1);
    Directional(1, -1, 0, 0xFFFFFF, 0, 1);
    Directional(0, -1, 0, 0xFFFFFF, 1, 1);  // vertical
    Omni(0, 5, 0, 5, 10, 0xFFFFFF, 1, 1);
    Omni(0, 5, 0, 5, 10, 0xFFFFFF, 0, 1);
    Spot(0, 5, 0, 0, -1, 0, 20, 40, 1, 5, 10, 0xFFFFFF, 1, 1);
  });
  Bake();
  struct Expect {
    QORTERRASHADER_TESTLIGHT kind;
    int index, shadow, width, height;
  } expected[] = {{QORTERRASHADER_TESTLIGHT_DIRECTIONAL, 0, 1, 65, 65},
                  {QORTERRASHADER_TESTLIGHT_DIRECTIONAL, 1, 0, 65, 65},
                  {QORTERRASHADER_TESTLIGHT_DIRECTIONAL, 2, 0, 65, 65},
                  // grid 22 to 42 + 0.999999, which single precision rounds to 43
                  {QORTERRASHADER_TESTLIGHT_OMNI, 0, 1, 22, 22},
                  {QORTERRASHADER_TESTLIGHT_OMNI, 1, 0, 22, 22},
                  {QORTERRASHADER_TESTLIGHT_SPOT, 0, 1, 22, 22}};
  for (const Expect& e : expected) {
    int32_t shadow = -1, width = 0, height = 0;
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(qorTerraShaderTest_GetShadowMap(e.kind, e.index, &shadow, &width, &height, &bytes), S_OK);
    const std::string which = std::to_string(int(e.kind)) + "/" + std::to_string(e.index);
    EXPECT_EQ(shadow, e.shadow) << which;
    EXPECT_EQ(bytes != nullptr, e.shadow == 1) << which;
    EXPECT_EQ(width, e.width) << which;
    EXPECT_EQ(height, e.height) << which;
  }
}

// On flat ground the sweep lights every grid point; the map's last column and
// row (one past the samples) stay dark, and the smoothing spreads them: each
// byte is the truncated mean of the 4 x 4 window from two before to one after.
TEST_F(Baked, SmoothingAveragesTheWindowInsideTheMap) {
  Lights(0, [] { Directional(1, -1, 0, 0xFFFFFF, 1, 1); });
  Bake();
  int32_t shadow = 0, width = 0, height = 0;
  const uint8_t* map = nullptr;
  ASSERT_EQ(qorTerraShaderTest_GetShadowMap(QORTERRASHADER_TESTLIGHT_DIRECTIONAL, 0, &shadow, &width, &height, &map),
            S_OK);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(width, 65);
  auto at = [&](int x, int z) { return int(map[x + z * width]); };
  EXPECT_EQ(at(0, 0), 255);           // 2 x 2 window, all lit
  EXPECT_EQ(at(10, 10), 255);
  EXPECT_EQ(at(63, 10), 255 * 12 / 16);  // columns 61..64, the last one dark
  EXPECT_EQ(at(64, 10), 255 * 8 / 12);   // columns 62..64
  EXPECT_EQ(at(63, 63), 255 * 9 / 16);
  EXPECT_EQ(at(64, 64), 255 * 4 / 9);
  EXPECT_EQ(at(10, 64), 255 * 8 / 12);
}

// A 6 x 6 tower 20 high in the middle of flat ground under a light coming
// down steeply (a rise of 1.4142 for each unit along a diagonal, or for one
// unit along an axis): its shadow reaches 14 to 20 units past its lee side.
// Covers the four sweep orders and the lights along the axes.
struct Diagonal {
  const char* name;
  int dx, dz;  // the light travels towards +dx, +dz
  bool wide;   // a 96 x 64 field (96 x 64 world units) in place of 64 x 64
};
void PrintTo(const Diagonal& c, std::ostream* os) { *os << c.name; }

class TowerShadow : public Baked, public ::testing::WithParamInterface<Diagonal> {};

TEST_P(TowerShadow, DarkensTheLeeOnly) {
  const Diagonal d = GetParam();
  const int cx = d.wide ? 48 : 32, cz = 32;  // the tower's middle
  auto freshCells = [&] { return d.wide ? Cells(3, 2, 32, 32) : Cells(2, 2, 32, 32); };
  if (d.wide) field = HeightField(96, 64, 96, 64, 0, 100);
  cells = freshCells();
  for (int z = cz - 3; z <= cz + 2; ++z)
    for (int x = cx - 3; x <= cx + 2; ++x) field.At(x, z) = field.Units(20);
  Lights(0, [&] { Directional(float(d.dx), -1.4142136f, float(d.dz), 0xFFFFFF, 1, 1); });
  Bake();
  // Flat ground: N . L = 1.4142 / |direction|.
  const double lit = 255 * 1.4142136 / std::sqrt(d.dx * d.dx + d.dz * d.dz + 2.0);
  auto texel = [&](int along, int side) {
    return cells.Green(cx + along * d.dx + side * d.dz, cz + along * d.dz - side * d.dx);
  };
  EXPECT_NEAR(texel(-10, 0), lit, kCellSlack) << "windward";
  EXPECT_NEAR(texel(0, 12), lit, kCellSlack) << "beside";
  EXPECT_NEAR(texel(0, -12), lit, kCellSlack) << "other side";
  EXPECT_LE(texel(8, 0), 10) << "lee";
  EXPECT_LE(texel(12, 0), 10) << "lee, further";
  EXPECT_NEAR(texel(26, 0), lit, kCellSlack) << "past the shadow's end";
  // The same field without the shadow flag is lit everywhere on the ground.
  Lights(0, [&] { Directional(float(d.dx), -1.4142136f, float(d.dz), 0xFFFFFF, 0, 1); });
  cells = freshCells();
  Bake();
  EXPECT_NEAR(texel(8, 0), lit, kCellSlack);
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, TowerShadow,
    ::testing::Values(Diagonal{"TowardsPlusXPlusZ", 1, 1, false}, Diagonal{"TowardsMinusXMinusZ", -1, -1, false},
                      Diagonal{"TowardsMinusXPlusZ", -1, 1, false}, Diagonal{"TowardsPlusXMinusZ", 1, -1, false},
                      Diagonal{"TowardsPlusX", 1, 0, false}, Diagonal{"TowardsMinusX", -1, 0, false},
                      Diagonal{"TowardsPlusZ", 0, 1, false}, Diagonal{"TowardsMinusZ", 0, -1, false},
                      Diagonal{"WideTowardsPlusXPlusZ", 1, 1, true}, Diagonal{"WideTowardsMinusXMinusZ", -1, -1, true},
                      Diagonal{"WideTowardsMinusXPlusZ", -1, 1, true}, Diagonal{"WideTowardsPlusXMinusZ", 1, -1, true}),
    [](const ::testing::TestParamInfo<Diagonal>& info) { return std::string(info.param.name); });

TEST_F(Baked, VerticalLightCastsNoShadow) {
  for (int z = 29; z <= 34; ++z)
    for (int x = 29; x <= 34; ++x) field.At(x, z) = field.Units(20);
  Lights(0, [] { Directional(0, -1, 0, 0xFFFFFF, 1, 1); });
  Bake();
  const std::vector<uint8_t> flagged = cells.All();
  int32_t shadow = -1, w, h;
  const uint8_t* bytes = nullptr;
  ASSERT_EQ(qorTerraShaderTest_GetShadowMap(QORTERRASHADER_TESTLIGHT_DIRECTIONAL, 0, &shadow, &w, &h, &bytes), S_OK);
  EXPECT_EQ(shadow, 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_GE(cells.Green(40, 40), 254);
  Lights(0, [] { Directional(0, -1, 0, 0xFFFFFF, 0, 1); });
  cells = Cells(2, 2, 32, 32);
  Bake();
  EXPECT_EQ(cells.All(), flagged);
}

// An omni light 3 units above the ground on one side of a wall 6 samples thick
// (the march tests every fourth sample): the ground behind the wall is dark,
// the ground on the light's side lit.
TEST_F(Baked, OmniShadowStopsAtAWall) {
  for (int z = 0; z < 64; ++z)
    for (int x = 34; x <= 39; ++x) field.At(x, z) = field.Units(15);
  Lights(0, [] { Omni(-4, 3, 0, 1, 30, 0xFFFFFF, 1, 1); });
  Bake();
  // Ground 6 units before the light: distance sqrt(36 + 9), cosine 3 / dist.
  const double dist = std::sqrt(45.0), a = (dist - 30) / (1 - 30);
  EXPECT_NEAR(Green(-10, 0), 255 * 3 / dist * a, kCellSlack);
  EXPECT_LE(Green(12, 0), 2) << "behind the wall";
}

// ---- analytic fields ----

// A ridge along z: height 30 - 0.5 |x|. Light from +x at 45 degrees.
TEST_F(Baked, SlopeFacingTheLightIsBrighter) {
  for (int z = 0; z < 64; ++z)
    for (int x = 0; x < 64; ++x) field.At(x, z) = field.Units(30.0f - 0.5f * float(std::abs(x - 32)));
  Lights(0, [] { Directional(-1, -1, 0, 0xFFFFFF, 0, 1); });
  Bake();
  const double slope = std::sqrt(1.25);
  EXPECT_NEAR(Green(12, 0), 255 * (0.5 + 1) * 0.70710678 / slope, kCellSlack) << "facing";
  EXPECT_NEAR(Green(-12, 0), 255 * (1 - 0.5) * 0.70710678 / slope, kCellSlack) << "away";
}

TEST_F(Baked, OmniLightFallsOffWithDistance) {
  Lights(0, [] { Omni(0, 10, 0, 5, 40, 0xFFFFFF, 0, 1); });
  Bake();
  for (int dx : {0, -10, -20, -30}) {
    const double dist = std::sqrt(double(dx * dx) + 100);
    const double a = (dist - 40) / (5 - 40);
    EXPECT_NEAR(Green(dx, 0), 255 * (10 / dist) * a, kCellSlack) << dx;
  }
  EXPECT_EQ(Green(-31, -31), 0) << "past the outer range";
}

// A spot 20 above the ground pointing down, cones 20 and 40 degrees (full
// angles), exponent 1. Between the cones the band factor magnifies the table
// roots' error in the cosine (about 1 part in 2,000) 22 times.
TEST_F(Baked, SpotLightConeEdge) {
  Lights(0, [] { Spot(0, 20, 0, 0, -1, 0, 20, 40, 1, 100, 200, 0xFFFFFF, 0, 1); });
  Bake();
  auto expected = [](int r) {
    const double t = std::atan(r / 20.0), cosine = std::cos(t);
    double cone = 1;
    if (cosine < std::cos(Radians(10)))
      cone = (cosine - std::cos(Radians(20))) / (std::cos(Radians(10)) - std::cos(Radians(20)));
    return 255 * cosine * std::max(cone, 0.0);
  };
  EXPECT_NEAR(Green(3, 0), expected(3), kCellSlack) << "inner cone";
  EXPECT_NEAR(Green(0, -5), expected(5), 5) << "between the cones";
  EXPECT_NEAR(Green(-6, 0), expected(6), 5) << "between the cones";
  EXPECT_EQ(Green(8, 0), 0) << "outside the outer cone";
}

// Ground at world height 10 under white ambient light, a blue fog layer from 0
// to 30 with density 0.5 and falloff 0.1.
struct FogCase {
  const char* name;
  float bottom;
  int mode;
  double depth;  // -1: the point lies outside the layer
};
void PrintTo(const FogCase& c, std::ostream* os) { *os << c.name; }

class FogLayers : public Baked, public ::testing::WithParamInterface<FogCase> {};

TEST_P(FogLayers, BlendByDepth) {
  const FogCase c = GetParam();
  field = HeightField(64, 64, 64, 64, 10, 20);
  Lights(0xFFFFFF, [&] { ASSERT_EQ(qorTerraShader_SetFogLayer(c.bottom, 30, 0.5f, 0.1f, 0x0000FF, c.mode), S_OK); });
  Bake();
  const double k = c.depth < 0 ? 0 : std::exp(-0.1 * c.depth) * 0.5;
  EXPECT_NEAR(Green(5, 5), 255 * (1 - k), 1);
  EXPECT_NEAR(cells.Red(20, 40), 255 * (1 - k), 1);
  EXPECT_GE(cells.Blue(20, 40), 254);
}

INSTANTIATE_TEST_SUITE_P(Modes, FogLayers,
                         ::testing::Values(FogCase{"FromBottom", 0, -1, 10}, FogCase{"FromTop", 0, 1, 20},
                                           FogCase{"FromMiddle", 0, 0, 5}, FogCase{"Outside", 12, -1, -1}),
                         [](const ::testing::TestParamInfo<FogCase>& info) { return std::string(info.param.name); });

// A box of half size 4 hanging 10 above flat ground under a light straight
// down: black within 2 units of the axis, 2 |q| - 1 out to 4, full beyond.
TEST_F(Baked, BoxCasterDarkensACylinderBehindIt) {
  Lights(0, [] { Directional(0, -1, 0, 0xFFFFFF, 0, 1); });
  const D3DMATRIX m = Translation(0, 10, 0);
  const float box[6] = {-4, -4, -4, 4, 4, 4};
  ASSERT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box), S_OK);
  Bake();
  EXPECT_EQ(Green(0, 0), 0);
  EXPECT_EQ(Green(1, 1), 0) << "inside half the box's size";
  EXPECT_NEAR(Green(3, 0), 255 * (2 * 0.75 - 1), kCellSlack);
  EXPECT_NEAR(Green(0, -3), 255 * (2 * 0.75 - 1), kCellSlack);
  EXPECT_NEAR(Green(2, 2), 255 * (2 * std::sqrt(8.0) / 4 - 1), kCellSlack);
  EXPECT_GE(Green(10, 10), 254);
}

TEST_F(Baked, BoxCasterDarkensTheGroundUnderAnOmniLight) {
  Lights(0, [] { Omni(0, 30, 0, 1, 60, 0xFFFFFF, 0, 1); });
  const D3DMATRIX m = Translation(0, 10, 0);
  const float box[6] = {-4, -4, -4, 4, 4, 4};
  ASSERT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box), S_OK);
  Bake();
  EXPECT_EQ(Green(0, 0), 0);
  // Far off, the line to the light passes the box by: only the light's term.
  const double dist = std::sqrt(400.0 + 900.0), a = (dist - 60) / (1 - 60);
  EXPECT_NEAR(Green(20, 0), 255 * (30 / dist) * a, kCellSlack);
}

TEST_F(Baked, BelowZeroFlagDecidesWhetherLowGroundIsLit) {
  field = HeightField(64, 64, 64, 64, -10, 10);  // every point at -10
  Lights(0x404040, [] { Directional(0, -1, 0, 0xFFFFFF, 0, 1); });
  uint32_t colour = 0;
  ASSERT_EQ(field.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_RenderVetrex(20, 20, &colour), S_OK);
  EXPECT_EQ(colour, 0x404040u) << "flag 0 before any render";
  Bake(0);
  EXPECT_EQ(cells.Green(20, 20), 64);
  ASSERT_EQ(qorTerraShader_RenderVetrex(20, 20, &colour), S_OK);
  EXPECT_EQ(colour, 0x404040u);
  cells = Cells(2, 2, 32, 32);
  Bake(1);
  EXPECT_EQ(cells.Green(20, 20), 255);
  ASSERT_EQ(qorTerraShader_RenderVetrex(20, 20, &colour), S_OK);
  EXPECT_EQ(colour, 0xFFFFFFu) << "1.25 on every channel, clamped before packing";
}

TEST_F(Baked, VertexColourChannelsAreClampedBeforePacking) {
  Lights(0x000000, [] {
    Directional(0, -1, 0, 0xFF0000, 0, 3.0f);
    Directional(0, -1, 0, 0x0000FF, 0, 0.5f);
  });
  ASSERT_EQ(field.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_SetPower(0.0f), S_OK);
  uint32_t colour = 0;
  ASSERT_EQ(qorTerraShader_RenderVetrex(10, 10, &colour), S_OK);
  EXPECT_EQ(colour, 0xFF007Fu);
  EXPECT_EQ(qorTerraShader_RenderVetrex(10, 10, nullptr), E_FAIL);
}

// ---- repeatability ----

// A busy scene: uneven ground, four lights (three casting shadows), a caster, fog.
void BusyScene(HeightField& field) {
  for (int z = 0; z < field.height; ++z)
    for (int x = 0; x < field.width; ++x)
      field.At(x, z) = uint16_t(20000 + 12000 * std::sin(x * 0.21) * std::cos(z * 0.17) + 97 * ((x * 7 + z * 3) % 11));
  ASSERT_EQ(field.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
  ASSERT_EQ(qorTerraShader_SetAmbient(0x202830), S_OK);
  Directional(0.7f, -0.6f, 0.3f, 0xFFF0E0, 1, 0.9f);
  Directional(-0.2f, -1.0f, -0.4f, 0x405060, 0, 0.5f);
  Omni(-10, 8, 5, 4, 30, 0xFF8040, 1, 1.2f);
  Spot(12, 15, -8, -0.3f, -1, 0.2f, 30, 60, 2, 10, 40, 0x80FF80, 1, 1);
  ASSERT_EQ(qorTerraShader_SetFogLayer(0, 40, 0.4f, 0.05f, 0xC0C0D0, -1), S_OK);
  ASSERT_EQ(qorTerraShader_EndLights(), S_OK);
  const D3DMATRIX m = Translation(5, 6, 5);
  const float box[6] = {-3, -2, -3, 3, 2, 3};
  ASSERT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box), S_OK);
}

TEST_F(Baked, RowsSplitOverThreadsBakeTheSameBytes) {
  field = HeightField(64, 64, 64, 64, 0, 40);
  BusyScene(field);
  cells = Cells(3, 2, 20, 24, 90, 160, 220);  // rows that do not fall evenly on the threads
  ASSERT_EQ(cells.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_RenderCells(0, nullptr), S_OK);
  const std::vector<uint8_t> serial = cells.All();
  for (int threads : {1, 3, 4, 7}) {
    cells = Cells(3, 2, 20, 24, 90, 160, 220);
    ASSERT_EQ(cells.Set(), S_OK);
    ASSERT_EQ(qorTerraShaderTest_RenderCellsSplit(0, threads), S_OK);
    EXPECT_EQ(cells.All(), serial) << threads << " threads";
  }
}

// The maps start clear on every render, so a second render bakes what the first did.
TEST_F(Baked, SecondRenderBakesWhatTheFirstDid) {
  field = HeightField(64, 64, 64, 64, 0, 40);
  BusyScene(field);
  Bake();
  const std::vector<uint8_t> first = cells.All();
  cells = Cells(2, 2, 32, 32);
  ASSERT_EQ(cells.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_RenderCells(0, nullptr), S_OK);
  EXPECT_EQ(cells.All(), first);
}

// The module stops and starts again in the same process (its power changed
// before): the same field, lights and cells bake the same maps.
TEST_F(Baked, AfterARestartTheSameSceneBakesTheSameMaps) {
  field = HeightField(64, 64, 64, 64, 0, 40);
  BusyScene(field);
  Bake();
  const std::vector<uint8_t> first = cells.All();
  ASSERT_EQ(qorTerraShader_SetPower(0.0f), S_OK);
  TearDown();
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  BusyScene(field);
  cells = Cells(2, 2, 32, 32);
  Bake();
  EXPECT_EQ(cells.All(), first);
}

// The point at the field's far edge is lit from a block inside the field, the
// same whichever point was lit before it.
TEST_F(Baked, FarEdgePointDoesNotDependOnThePreviousPoint) {
  for (int z = 0; z < 64; ++z)
    for (int x = 0; x < 64; ++x) field.At(x, z) = uint16_t(x * 700 + z * 300);
  ASSERT_EQ(field.Set(), S_OK);
  Lights(0x101010, [] {
    Directional(-0.5f, -1, 0.2f, 0xFFFFFF, 0, 1);
    ASSERT_EQ(qorTerraShader_SetFogLayer(0, 100, 0.8f, 0.04f, 0x0000FF, -1), S_OK);
  });
  uint32_t afterNear = 0, afterFar = 0, direct = 0, inside = 0;
  ASSERT_EQ(qorTerraShader_RenderVetrex(0, 0, &afterNear), S_OK);
  ASSERT_EQ(qorTerraShader_RenderVetrex(63, 63, &afterNear), S_OK);
  ASSERT_EQ(qorTerraShader_RenderVetrex(60, 61, &afterFar), S_OK);
  ASSERT_EQ(qorTerraShader_RenderVetrex(63, 63, &afterFar), S_OK);
  ASSERT_EQ(qorTerraShader_RenderVetrex(63, 63, &direct), S_OK);
  ASSERT_EQ(qorTerraShader_RenderVetrex(62, 62, &inside), S_OK);
  EXPECT_EQ(afterNear, afterFar);
  EXPECT_EQ(afterNear, direct);
  EXPECT_EQ(direct, inside) << "past the last full cell the block's edge is used";
}

// ---- degenerate inputs ----

// Each case sets up a scene whose reciprocals would be of zero; the bake must
// give the values worked out by hand (a NaN would bake as 0 or garbage).
struct DegenerateCase {
  const char* name;
  std::function<void(HeightField&)> setUp;
  int x, z;         // texel
  double expected;  // green
};
void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

class Degenerate : public Baked, public ::testing::WithParamInterface<DegenerateCase> {};

TEST_P(Degenerate, BakesFiniteHandValues) {
  const DegenerateCase& c = GetParam();
  c.setUp(field);
  ASSERT_EQ(field.Set(), S_OK);
  ASSERT_EQ(cells.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_RenderCells(1, nullptr), S_OK);
  EXPECT_NEAR(cells.Green(c.x, c.z), c.expected, kCellSlack);
  uint32_t colour = 0;
  ASSERT_EQ(qorTerraShader_RenderVetrex(float(c.x), float(c.z), &colour), S_OK);
  EXPECT_NEAR(double((colour >> 8) & 0xFF), c.expected, kCellSlack);
}

void Down() { Directional(0, -1, 0, 0xFFFFFF, 1, 1); }

const DegenerateCase kDegenerate[] = {
    {"EqualRangesInside", [](HeightField&) { qorTerraShader_BeginLights(); Omni(0, 10, 0, 20, 20, 0xFFFFFF, 1, 1); qorTerraShader_EndLights(); }, 32, 32, 255},
    {"EqualRangesOutside", [](HeightField&) { qorTerraShader_BeginLights(); Omni(0, 10, 0, 20, 20, 0xFFFFFF, 1, 1); qorTerraShader_EndLights(); }, 52, 32, 0},
    {"EqualAnglesInside", [](HeightField&) { qorTerraShader_BeginLights(); Spot(0, 20, 0, 0, -1, 0, 30, 30, 1, 100, 200, 0xFFFFFF, 1, 1); qorTerraShader_EndLights(); }, 32, 32, 255},
    {"EqualAnglesOutside", [](HeightField&) { qorTerraShader_BeginLights(); Spot(0, 20, 0, 0, -1, 0, 30, 30, 1, 100, 200, 0xFFFFFF, 1, 1); qorTerraShader_EndLights(); }, 42, 32, 0},
    {"MinimumEqualsMaximum", [](HeightField& f) { f = HeightField(64, 64, 64, 64, 5, 5, 1234); qorTerraShader_BeginLights(); Down(); qorTerraShader_EndLights(); }, 20, 20, 255},
    {"SingularCaster", [](HeightField&) {
       qorTerraShader_BeginLights(); Down(); qorTerraShader_EndLights();
       D3DMATRIX m = Translation(0, 10, 0); m._22 = 0;  // flattens y
       const float box[6] = {-4, -4, -4, 4, 4, 4};
       qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box); }, 32, 32, 255},
    {"FlatBox", [](HeightField&) {
       qorTerraShader_BeginLights(); Down(); qorTerraShader_EndLights();
       const D3DMATRIX m = Translation(0, 10, 0);
       const float box[6] = {-4, 0, -4, 4, 0, 4};
       qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box); }, 32, 32, 255},
    {"OneSample", [](HeightField& f) { f = HeightField(1, 1, 64, 64, 0, 10, 500); qorTerraShader_BeginLights(); Down(); Omni(0, 3, 0, 1, 5, 0xFFFFFF, 1, 1); qorTerraShader_EndLights(); }, 40, 40, 255},
    {"TwoByTwo", [](HeightField& f) { f = HeightField(2, 2, 64, 64, 0, 10, 500); qorTerraShader_BeginLights(); Down(); qorTerraShader_EndLights(); }, 63, 63, 255},
    {"TwoByFive", [](HeightField& f) { f = HeightField(2, 5, 64, 64, 0, 10, 500); qorTerraShader_BeginLights(); Down(); qorTerraShader_EndLights(); }, 10, 50, 255},
};

INSTANTIATE_TEST_SUITE_P(Reciprocals, Degenerate, ::testing::ValuesIn(kDegenerate),
                         [](const ::testing::TestParamInfo<DegenerateCase>& info) { return std::string(info.param.name); });

}  // namespace

// qorTerraShader_LitVertices: the lighting of vertex arrays, against values
// worked out by hand from the lighting model.
#include <ostream>
#include <string>

#include "terrashader/terrashader_fixture.h"

using namespace tstest;

namespace {

// The shader's square roots come from tables good to about 1 part in 1,000,
// so a channel may land one step off the exact value.
constexpr int kSlack = 2;

struct Vertex {
  float position[3];
  float normal[3];
};

uint32_t LightOne(const float position[3], const float normal[3], int twoSided, uint32_t ambient = 0xFF000000,
                  uint32_t diffuse = 0x80FFFFFF, uint32_t emissive = 0) {
  uint32_t colour = 0;
  EXPECT_EQ(qorTerraShader_LitVertices(1, ambient, diffuse, emissive, const_cast<float*>(position), 12,
                                       const_cast<float*>(normal), 12, &colour, 4, twoSided),
            S_OK);
  return colour;
}

int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
int Blue(uint32_t c) { return int(c & 0xFF); }

// A flat field at height 0, 64 x 64 world units, one sample per unit.
class FlatField : public ShaderTest {
 protected:
  HeightField field{64, 64, 64, 64, 0, 100};
  void SetUp() override {
    ShaderTest::SetUp();
    ASSERT_EQ(field.Set(), S_OK);
  }
};

// One white directional light straight down: the term is N . (0, 1, 0) with
// N as given.
struct DirCase {
  const char* name;
  Vertex v;
  int twoSided;
  double expected;  // 0..255
};
void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }

class DirectionalVertices : public FlatField, public ::testing::WithParamInterface<DirCase> {};

TEST_P(DirectionalVertices, TermIsNormalDotTowardsLight) {
  Lights(0, [] { Directional(0, -1, 0, 0xFFFFFF, 0, 1); });
  const DirCase& c = GetParam();
  const uint32_t colour = LightOne(c.v.position, c.v.normal, c.twoSided);
  EXPECT_EQ(colour >> 24, 0x80u) << "the diffuse material's alpha";
  for (int channel : {Red(colour), Green(colour), Blue(colour)}) EXPECT_NEAR(channel, c.expected, kSlack);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectionalVertices,
    ::testing::Values(DirCase{"Up", {{0, 10, 0}, {0, 1, 0}}, 0, 255},
                      DirCase{"Tilted60", {{5, 3, -7}, {0, 0.5f, 0.8660254f}}, 0, 127.5},
                      DirCase{"ShortNormalUsedAsGiven", {{0, 10, 0}, {0, 0.25f, 0}}, 0, 63.75},
                      DirCase{"DownOneSided", {{0, 10, 0}, {0, -1, 0}}, 0, 0},
                      DirCase{"DownTwoSided", {{0, 10, 0}, {0, -1, 0}}, 1, 255},
                      DirCase{"AwayTilted60TwoSided", {{0, 10, 0}, {0.8660254f, -0.5f, 0}}, 1, 127.5},
                      DirCase{"SidewaysTwoSided", {{0, 10, 0}, {1, 0, 0}}, 1, 0},
                      DirCase{"UpOutsideField", {{500, 10, -900}, {0, 1, 0}}, 0, 255}),
    [](const ::testing::TestParamInfo<DirCase>& info) { return std::string(info.param.name); });

TEST_F(FlatField, PowerRaisesEveryTerm) {
  Lights(0, [] { Directional(0, -1, 0, 0xFFFFFF, 0, 1); });
  ASSERT_EQ(qorTerraShader_SetPower(2.0f), S_OK);
  const float p[3] = {0, 10, 0}, n[3] = {0, 0.5f, 0.8660254f};
  EXPECT_NEAR(Green(LightOne(p, n, 0)), 255 * 0.25, kSlack);
}

TEST_F(FlatField, NoLightsGiveAmbientAndEmissiveOnly) {
  Lights(0x808080, [] {});
  const float p[3] = {0, 10, 0}, n[3] = {0, 1, 0};
  const uint32_t colour = LightOne(p, n, 0, 0x00C86432, 0x7F0000FF, 0x00010203);
  // 200, 100, 50 times 128 / 255, plus 1, 2, 3; the diffuse alpha.
  EXPECT_EQ(colour, 0x7F000000u | (101u << 16) | (52u << 8) | 28u);
}

TEST_F(FlatField, FaceTurnedAwayFromEveryLightGetsAmbientAndEmissive) {
  Lights(0x404040, [] {
    Directional(0, -1, 0, 0xFFFFFF, 0, 1);
    Omni(0, 20, 0, 5, 50, 0xFFFFFF, 0, 1);
    Spot(0, 20, 0, 0, -1, 0, 60, 90, 1, 5, 50, 0xFFFFFF, 0, 1);
  });
  const float p[3] = {0, 10, 0}, down[3] = {0, -1, 0};
  const uint32_t one = LightOne(p, down, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0x00101010);
  // 255 x 64 / 255 + 16 = 80 on every channel.
  EXPECT_EQ(one, 0xFF505050u);
  const uint32_t both = LightOne(p, down, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0x00101010);
  EXPECT_EQ(Red(both), 255) << "lit through the reversed normal: 80 plus three lights";
}

// Omni light of inner range 10 and outer range 50, straight above the vertex.
TEST_F(FlatField, OmniLightFallsOffBetweenItsRanges) {
  Lights(0, [] { Omni(0, 60, 0, 10, 50, 0xFFFFFF, 0, 1); });
  const float n[3] = {0, 1, 0};
  const struct {
    float y;
    double expected;
  } cases[] = {{55, 255},        // 5 units away: inside the inner range
               {30, 127.5},      // 30 away: (30 - 50) / (10 - 50) = 0.5
               {20, 255 * 0.25},  // 40 away: 0.25
               {10, 0},          // 50 away: nothing
               {5, 0}};          // beyond
  for (const auto& c : cases) {
    const float p[3] = {0, c.y, 0};
    EXPECT_NEAR(Green(LightOne(p, n, 0)), c.expected, kSlack) << "vertex at y " << c.y;
  }
  // Off to the side the term is the cosine: at 30 units, 18 across and 24 down,
  // (24 / 30) x 0.5.
  const float p[3] = {18, 36, 0};
  EXPECT_NEAR(Green(LightOne(p, n, 0)), 255 * 0.8 * 0.5, kSlack);
}

// Spot light with inner angle 20 and outer angle 40 (full angles), exponent 2,
// pointing down from 40 units up; the normal faces the light.
TEST_F(FlatField, SpotLightConeEdge) {
  Lights(0, [] { Spot(0, 40, 0, 0, -1, 0, 20, 40, 2, 100, 200, 0xFFFFFF, 0, 1); });
  auto lightAt = [&](double degrees) {
    const float t = float(Radians(degrees));
    const float p[3] = {40 * std::tan(t), 0, 0}, n[3] = {-std::sin(t), std::cos(t), 0};
    return Green(LightOne(p, n, 0));
  };
  EXPECT_NEAR(lightAt(5), 255, kSlack) << "inside the inner cone";
  const double band = (std::cos(Radians(15)) - std::cos(Radians(20))) / (std::cos(Radians(10)) - std::cos(Radians(20)));
  // The spot's axis is normalised through the table roots (about 1 part in
  // 2,000 short), and the band factor magnifies the cosine's error 22 times.
  EXPECT_NEAR(lightAt(15), 255 * band * band, 5);
  EXPECT_EQ(lightAt(25), 0) << "outside the outer cone";
}

// A vertex under the ground is lit where the ground is: 10 height units below
// it gives what ground + 1 unit gives.
TEST_F(ShaderTest, VertexBelowTheGroundIsLitOnIt) {
  HeightField field(32, 32, 32, 32, 0, 65.535f, 20000);  // one height unit = 0.001 world units, ground 20
  ASSERT_EQ(field.Set(), S_OK);
  Lights(0, [] { Omni(0, 0.5f, 0, 0.1f, 0.6f, 0xFFFFFF, 0, 1); });  // 0.5 above the ground at 20.5
  const float n[3] = {0, 1, 0};
  const float below[3] = {0.25f, 20.0f - 0.010f, 0}, onGround[3] = {0.25f, 20.0f + 0.001f, 0};
  const float above[3] = {0.25f, 20.3f, 0};
  const uint32_t b = LightOne(below, n, 0), g = LightOne(onGround, n, 0), a = LightOne(above, n, 0);
  EXPECT_EQ(b, g);
  EXPECT_NE(a, g) << "the height does matter";
  // The lighting point is 0.5 below the light and 0.25 to the side.
  const double dist = std::sqrt(0.5 * 0.5 + 0.25 * 0.25);
  EXPECT_NEAR(Green(g), 255 * (0.5 / dist) * (dist - 0.6) / (0.1 - 0.6), 3);
}

// A vertex above the field's highest point stays where it is.
TEST_F(ShaderTest, VertexAboveTheHighestGroundIsNotPulledDown) {
  HeightField field(16, 16, 16, 16, 0, 10, 65535);
  ASSERT_EQ(field.Set(), S_OK);
  Lights(0, [] { Omni(0, 20, 0, 1, 10, 0xFFFFFF, 0, 1); });  // y 30 above the ground's 10
  const float n[3] = {0, 1, 0}, high[3] = {0, 25, 0};
  EXPECT_NEAR(Green(LightOne(high, n, 0)), 255 * (5.0 - 10) / (1 - 10), kSlack);
}

TEST_F(FlatField, ZeroNormalStrideLightsEveryVertexWithOneNormal) {
  Lights(0, [] { Directional(-1, -1, 0, 0xFFFFFF, 0, 1); });
  struct Record {
    float position[3];
    uint32_t colour;
    float pad;
  } records[3] = {{{-10, 5, 3}, 0, 0}, {{0, 1, 0}, 0, 0}, {{12, 9, -20}, 0, 0}};
  float normal[3] = {0.6f, 0.8f, 0};
  ASSERT_EQ(qorTerraShader_LitVertices(3, 0, 0xFFFFFFFF, 0, records, sizeof(Record), normal, 0, &records[0].colour,
                                       sizeof(Record), 0),
            S_OK);
  // Towards the light (0.7071, 0.7071, 0): 0.6 x 0.7071 + 0.8 x 0.7071.
  for (const Record& r : records) EXPECT_NEAR(Red(r.colour), 255 * 1.4 * 0.70710678, kSlack);
  EXPECT_EQ(records[0].pad, 0.0f) << "only the colour field is written";
}

// A shadow-flagged light is blocked by a wall between the vertex and the light.
TEST_F(ShaderTest, ShadowedLightsStopAtTheGround) {
  HeightField field(64, 64, 64, 64, 0, 100);
  for (int z = 0; z < 64; ++z)
    for (int x = 30; x < 33; ++x) field.At(x, z) = field.Units(40);  // a wall 40 high across x = -2..0
  ASSERT_EQ(field.Set(), S_OK);
  Lights(0, [] {
    Directional(1, -1, 0, 0xFF0000, 1, 1);  // from -x, 45 degrees
    Omni(-10, 5, 0, 1, 60, 0x00FF00, 1, 1);  // on the -x side, 5 above the ground
  });
  const float n[3] = {0, 1, 0};
  const float lee[3] = {8, 0.5f, 0}, open[3] = {-20, 0.5f, 0};
  EXPECT_EQ(Red(LightOne(lee, n, 0)), 0);
  EXPECT_NEAR(Red(LightOne(open, n, 0)), 255 * 0.70710678, kSlack);
  EXPECT_EQ(Green(LightOne(lee, n, 0)), 0);
  EXPECT_GT(Green(LightOne(open, n, 0)), 0);
}

}  // namespace

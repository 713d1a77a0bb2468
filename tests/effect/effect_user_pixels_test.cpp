// User effects on screen (Mesa, offscreen): smoke rising from a moving point,
// and flares that shine through geometry and answer the view angle.
#include <cmath>
#include <cstdlib>
#include <string>

#include "kernel/api3d/image_files.h"
#include "kernel/api3d/texture_folder.h"
#include "support/reference_image.h"
#include "effect/pixel_fixture.h"
#include "user_fixture.h"

namespace effecttest {
namespace {

constexpr int kSize = kPixelSize;

class UserPixels : public PixelFixture<UserEffectTest> {
 protected:
  void TearDown() override {
    PixelFixture::TearDown();
    folder_.Remove();
  }
  qortest::TextureFolder folder_;
};

// ---------------------------------------------------------------- smoke

TEST_F(UserPixels, ReferenceSmokeRisesFromAMovingPoint) {
  ASSERT_NO_FATAL_FAILURE(folder_.Create());
  folder_.Put("puff.bmp", qortest::Bmp24(qortest::Flat(16, 16, 0xFFFFFFFFu)));
  ASSERT_EQ(qorEffect_SetSpritesTexture("puff.bmp", 1, 1), S_OK);
  PSArgs a;
  a.spray[1] = 10;  // within 10 degrees of straight up
  a.spray[3] = 180;
  a.speed = 2.0f, a.speedVariance = 10;
  a.interval = 30, a.life = 1500, a.size = 0.2f, a.colour = 0xC0C0C0C0u;
  a.fadeIn = 100, a.fadeOut = 600, a.startPercent = 50, a.endPercent = 150;
  ASSERT_EQ(a.Create(), S_OK);
  ASSERT_EQ(MakeUserBlock("exhaust", {"smoke"}), S_OK);
  TestObject chimney;
  chimney.position[1] = -3.0f;
  UBInstance* ub = Instance("exhaust", &chimney, 1);
  // Left to right along y = -3 at 2.5 units per second for two seconds.
  for (int frame = 0; frame <= 60; ++frame) {
    chimney.position[0] = -3.0f + 5.0f * float(frame) / 60.0f;
    DrawFrame(33);
  }
  // Smoke stands over the point where it is now and trails up behind it.
  EXPECT_GT(Lit(PixelX(2.4f), PixelY(-2.0f), PixelX(1.6f), PixelY(-3.0f)), 4);
  EXPECT_GT(Lit(PixelX(0.5f), PixelY(0.2f), PixelX(-1.0f), PixelY(-1.5f)), 20);
  // Nothing below the point, nothing ahead of it, nothing far above the start.
  EXPECT_EQ(Lit(0, PixelY(-3.6f), kSize - 1, kSize - 1), 0);
  EXPECT_EQ(Lit(0, 0, PixelX(2.8f), kSize - 1), 0);
  EXPECT_EQ(Lit(0, 0, kSize - 1, PixelY(1.5f)), 0);
  folder_.Remove();  // back in the test's own folder, where a mismatch is written
  EXPECT_TRUE(qortest::MatchesReference("effect_smoke_rising", kSize, kSize, qortest::ReadFrame(kSize, kSize)));
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

// ---------------------------------------------------------------- restart

// Smoke from a user block and a splash from a hit block over twenty frames; then
// the effects module, the 3D stream and the 3D API stop and start again in the
// same process, and the same work draws the same picture.
TEST_F(UserPixels, AfterARestartTheSameEffectsDrawTheSamePicture) {
  ASSERT_NO_FATAL_FAILURE(folder_.Create());
  folder_.Put("puff.bmp", qortest::Bmp24(qortest::Flat(16, 16, 0xFFFFFFFFu)));
  auto play = [&](std::vector<uint32_t>* out) {
    ASSERT_EQ(qorEffect_SetSpritesTexture("puff.bmp", 1, 1), S_OK);
    PSArgs a;
    a.spray[1] = 20, a.spray[3] = 180;
    a.speed = 2.0f, a.speedVariance = 30, a.interval = 30, a.life = 800, a.size = 0.4f, a.colour = 0xC0C08080u;
    ASSERT_EQ(a.Create(), S_OK);
    ASSERT_EQ(MakeUserBlock("exhaust", {"smoke"}), S_OK);
    ASSERT_EQ(qorEffect_CreateGroundHitEffect("splash", nullptr, 1000, 3.0f, 0, 0xFFFF0000u, 4, 100), S_OK);
    ASSERT_EQ(qorEffect_BeginHitBlock("splash"), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectHit("splash"), S_OK);
    ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
    TestObject chimney;
    chimney.position[1] = -3.0f;
    UBInstance* ub = Instance("exhaust", &chimney, 1);
    const float ground[3] = {2, -2, 0};
    for (int frame = 0; frame < 20; ++frame) {
      if (frame == 5) {
        ASSERT_EQ(qorEffect_PlayHitBlock("splash", ground, nullptr, kUp), S_OK);
      }
      DrawFrame(33);
    }
    *out = qortest::ReadFrame(kSize, kSize);
    EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
  };
  std::vector<uint32_t> first, second;
  ASSERT_NO_FATAL_FAILURE(play(&first));
  ASSERT_EQ(qorEffect_Finalize(), S_OK);
  qor3DStream_Finalize();
  qor3DAPI_Finalize();
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  ASSERT_EQ(qor3DStream_Initialize(), S_OK);
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
  qorEffectTest_SeedRandom(1);
  g_tick = 100000;
  ASSERT_EQ(Frame(0), S_OK);
  ASSERT_NO_FATAL_FAILURE(play(&second));
  ASSERT_EQ(first.size(), second.size());
  size_t lit = 0, differ = 0;
  for (size_t i = 0; i < first.size(); ++i) lit += (first[i] & 0xFFFFFFu) != 0, differ += first[i] != second[i];
  EXPECT_GT(lit, 100u);
  EXPECT_EQ(differ, 0u) << "pixels differ";
}

// ---------------------------------------------------------------- still sheets

// A 2 x 2 sheet of four colours: frame 0 is the red top-left cell.
constexpr uint32_t kSheet[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

struct StillSheetCase {
  const char* label;
  int32_t particles;
  int rows, columns;  // the sheet's frames, with a frame rate of 0
};

class StillSheetPixels : public UserPixels, public ::testing::WithParamInterface<StillSheetCase> {
 protected:
  // Pixels of the frame within 40 of the colour in each channel.
  static int CountNear(const std::vector<uint32_t>& frame, uint32_t argb) {
    int n = 0;
    for (uint32_t p : frame) {
      bool near = true;
      for (int shift : {0, 8, 16}) near &= std::abs(int((p >> shift) & 0xFFu) - int((argb >> shift) & 0xFFu)) <= 40;
      n += near;
    }
    return n;
  }
};

// An unanimated system draws frame 0 of its sheet (the first cell), never the
// whole cell of the sprite table or the whole texture.
TEST_P(StillSheetPixels, AParticleShowsOnlyTheFirstFrame) {
  const StillSheetCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(folder_.Create());
  folder_.Put("sheet.bmp", qortest::Bmp24(qortest::Quadrants(32, 32, kSheet[0], kSheet[1], kSheet[2], kSheet[3])));
  ASSERT_EQ(qorEffect_SetSpritesTexture("sheet.bmp", 1, 1), S_OK);
  PSArgs a;
  a.particles = c.particles;
  if (c.particles == QOREFFECT_PS_PARTICLES_TEXTURED) a.particleData = "sheet.bmp";
  a.rows = c.rows, a.columns = c.columns, a.frameRate = 0;
  ASSERT_EQ(a.Create(), S_OK);
  ASSERT_FALSE(System("smoke").animated);
  const float still[3] = {0, 0, 0};
  ASSERT_EQ(qorEffectUserTest_SpawnParticle("smoke", kOrigin, still, nullptr, 10000, 4.0f), S_OK);
  DrawFrame(16);
  const std::vector<uint32_t> frame = qortest::ReadFrame(kSize, kSize);
  EXPECT_GT(CountNear(frame, kSheet[0]), 400) << "frame 0";
  for (int i = 1; i < 4; ++i) EXPECT_EQ(CountNear(frame, kSheet[i]), 0) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StillSheetPixels,
    ::testing::Values(StillSheetCase{"SpriteParticles", QOREFFECT_PS_PARTICLES_SPRITE, 2, 2},
                      StillSheetCase{"TexturedParticles", QOREFFECT_PS_PARTICLES_TEXTURED, 2, 2}),
    [](const ::testing::TestParamInfo<StillSheetCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- flares

struct FlareCase {
  const char* label;
  float axis[3];   // the flare's axis A
  uint32_t flags;  // besides the blend code
  uint32_t centre;  // red at the middle of the screen
  bool wide;        // lit 10 pixels from the middle
};

class FlarePixels : public UserPixels, public ::testing::WithParamInterface<FlareCase> {};

// A white flare of half-size 1 at the origin; the depth buffer is cleared to
// the near plane, so only a sprite drawn without depth testing shows.
TEST_P(FlarePixels, FlaresShineThroughAndAnswerTheViewAngle) {
  const FlareCase& c = GetParam();
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, 1.0f, 2.0f, 0xFFFFFFFFu, 0, 0, 0, 100, 1 | c.flags),
            S_OK);
  ASSERT_EQ(MakeUserBlock("lamp", {"glow"}), S_OK);
  TestObject lamp;
  for (int i = 0; i < 3; ++i) lamp.axisA[i] = c.axis[i];
  lamp.axisB[0] = 0, lamp.axisB[1] = 1, lamp.axisB[2] = 0;
  UBInstance* ub = Instance("lamp", &lamp, 1);
  DrawFrame(16, 0.0f);
  EXPECT_NEAR(double(Red(kSize / 2, kSize / 2)), double(c.centre), 2.0);
  EXPECT_EQ(Red(kSize / 2 + 6, kSize / 2) > 24, c.wide);
  EXPECT_EQ(Red(kSize / 2 + 14, kSize / 2), 0u);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

const float kSin60 = 0.8660254f;
INSTANTIATE_TEST_SUITE_P(
    Angles, FlarePixels,
    ::testing::Values(FlareCase{"FacingIsFull", {0, 0, 1}, QOREFFECT_FLARE_FADE_BY_ANGLE, 255, true},
                      FlareCase{"SixtyDegreesFadesToAQuarter", {kSin60, 0, 0.5f}, QOREFFECT_FLARE_FADE_BY_ANGLE, 63,
                                true},
                      FlareCase{"SixtyDegreesShrinksToAQuarter", {kSin60, 0, 0.5f}, QOREFFECT_FLARE_SIZE_BY_ANGLE,
                                255, false},
                      FlareCase{"WithoutFlagsTheAngleOnlyHides", {kSin60, 0, 0.5f}, 0, 255, true},
                      FlareCase{"FromBehindNothing", {0, 0, -1}, QOREFFECT_FLARE_FADE_BY_ANGLE, 0, false}),
    [](const ::testing::TestParamInfo<FlareCase>& info) { return std::string(info.param.label); });

TEST_F(UserPixels, AfterFlaresDepthTestingIsOnAgain) {
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, 1.0f, 0.0f, 0xFFFFFFFFu, 0, 0, 0, 100, 1), S_OK);
  ASSERT_EQ(MakeUserBlock("lamp", {"glow"}), S_OK);
  TestObject lamp;
  UBInstance* ub = Instance("lamp", &lamp, 1);
  DrawFrame(16, 0.0f);
  EXPECT_EQ(Red(kSize / 2, kSize / 2), 255u);
  DWORD z = 0;
  ASSERT_EQ(g_pD3DDev->GetRenderState(D3DRENDERSTATE_ZENABLE, &z), S_OK);
  EXPECT_NE(z, 0u);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

}  // namespace
}  // namespace effecttest

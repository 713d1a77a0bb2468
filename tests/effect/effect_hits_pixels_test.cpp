// Point effects on screen (Mesa, offscreen): a splash standing on its hit
// point, a sphere grown across its hit, and a light spot laid over the
// triangles an area pick hands in.
#include "effect/pixel_fixture.h"

namespace effecttest {
namespace {

constexpr int kSize = kPixelSize;

class HitPixels : public PixelFixture<EffectTest> {
 protected:
  static void Block(const char* name) {
    ASSERT_EQ(qorEffect_BeginHitBlock(name), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectHit(name), S_OK);
    ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  }
};

// Half way through its life a splash of size 4 is 4 units high and 4 wide,
// standing on the hit point in full colour.
TEST_F(HitPixels, SplashStandsOnTheGround) {
  ASSERT_EQ(qorEffect_CreateGroundHitEffect("splash", nullptr, 1000, 4.0f, 0, 0xFFFF0000u, 4, 100), S_OK);
  Block("splash");
  DrawFrame(10);
  const float ground[3] = {0, -2, 0};
  ASSERT_EQ(qorEffect_PlayHitBlock("splash", ground, nullptr, kUp), S_OK);
  DrawFrame(500);
  EXPECT_GT(Red(PixelX(0), PixelY(-1.0f)), 200u);
  EXPECT_GT(Lit(PixelX(1.5f), PixelY(1.7f), PixelX(-1.5f), PixelY(-1.7f)), 800);
  // Nothing below the ground, beside the splash or above its top.
  EXPECT_EQ(Lit(0, PixelY(-2.3f), kSize - 1, kSize - 1), 0);
  EXPECT_EQ(Lit(0, 0, PixelX(2.3f), kSize - 1), 0);
  EXPECT_EQ(Lit(0, 0, kSize - 1, PixelY(2.3f)), 0);
  DrawFrame(600);  // past its life: gone
  EXPECT_EQ(Lit(0, 0, kSize - 1, kSize - 1), 0);
}

// A sphere from size 1 to 4: half way it is 2.5 across.
TEST_F(HitPixels, SphereGrowsAcrossTheHit) {
  ASSERT_EQ(qorEffect_CreateSphereHitEffect("ball", nullptr, 1000, 1.0f, 4.0f, 16, 1, 1, 0xFFFF0000u, 1, 100), S_OK);
  Block("ball");
  DrawFrame(10);
  ASSERT_EQ(qorEffect_PlayHitBlock("ball", kOrigin, nullptr, kUp), S_OK);
  DrawFrame(500);
  EXPECT_GT(Red(PixelX(0), PixelY(0)), 100u);  // additive, half faded, two faces
  EXPECT_GT(Red(PixelX(1.0f), PixelY(0)), 24u);
  EXPECT_EQ(Lit(0, 0, PixelX(1.5f), kSize - 1), 0);
  EXPECT_EQ(Lit(PixelX(-1.5f), 0, kSize - 1, kSize - 1), 0);
}

// Two triangles facing the camera, 2 units square around the centre.
HRESULT SquarePick(const float* centre, float, void* vertices, uint32_t stride, uint32_t, uint32_t* count, int,
                   int) {
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 6; ++i) {
    float* p = reinterpret_cast<float*>(static_cast<char*>(vertices) + i * stride);
    p[0] = centre[0] + corners[i][0], p[1] = centre[1] + corners[i][1], p[2] = centre[2];
  }
  *count = 6;
  return S_OK;
}

TEST_F(HitPixels, LightSpotCoversThePickedTriangles) {
  qorEffect_SetupTerrainCallbacks(nullptr, SquarePick, nullptr, nullptr);
  ASSERT_EQ(qorEffect_CreateTLightHitEffect("glow", nullptr, 1000, 1.0f, 0xFFFF0000u, 1, 100), S_OK);
  Block("glow");
  DrawFrame(10);
  const float at[3] = {2, 0, 0};
  ASSERT_EQ(qorEffect_PlayHitBlock("glow", at, nullptr, kUp), S_OK);
  DrawFrame(100);
  EXPECT_GT(Red(PixelX(2.0f), PixelY(0)), 240u);  // full strength before its last quarter
  EXPECT_EQ(Lit(PixelX(0.7f), 0, kSize - 1, kSize - 1), 0);
  DrawFrame(775);  // 875 ms: half way through the fade
  EXPECT_NEAR(double(Red(PixelX(2.0f), PixelY(0))), 127.0, 3.0);
}

}  // namespace
}  // namespace effecttest

// Fly effects on screen (Mesa, offscreen): a flare on its projectile and a
// stretched face cut at the launch point, read back from the frame.
#include "effect/flight_fixture.h"
#include "effect/pixel_fixture.h"

namespace effecttest {
namespace {

class FlyPixels : public PixelFixture<FlightTest> {
 protected:
  static void Shoot(float speed, std::initializer_list<const char*> fly) {
    ASSERT_EQ(qorEffect_CreateConstTFlyControl("const", 10000, speed, 0, 0, 0, 0, 100), S_OK);
    MakeBlock("shot", "const", fly);
  }
};

TEST_F(FlyPixels, FlareFollowsItsProjectileAndGoesWithIt) {
  ASSERT_EQ(qorEffect_CreateFlareFlyEffect("flare", nullptr, 2.0f, 0, 0.0f, 0.0f, 0xFFFF0000u, 1, 100), S_OK);
  Shoot(10.0f, {"flare"});
  DrawFrame(10);
  const float start[3] = {-3, 2, 0}, east[3] = {1, 0, 0};
  ASSERT_EQ(Fire("shot", start, east), S_OK);
  DrawFrame(300);  // at (0, 2)
  EXPECT_GT(Red(PixelX(0), PixelY(2)), 200u);
  EXPECT_EQ(Lit(0, PixelY(0.5f), kPixelSize - 1, kPixelSize - 1), 0);  // nothing below it
  EXPECT_EQ(Lit(0, 0, PixelX(1.5f), kPixelSize - 1), 0);             // nothing ahead of it
  EXPECT_EQ(Lit(PixelX(-1.5f), 0, kPixelSize - 1, kPixelSize - 1), 0);  // nor behind
  // A recycled flight: 100 more shots far away take every node; the flare
  // follows only the live projectiles.
  const float far[3] = {100, 100, 0};
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Fire("shot", far, east), S_OK);
  DrawFrame(10);
  EXPECT_EQ(Lit(0, 0, kPixelSize - 1, kPixelSize - 1), 0);
}

// A face 6 long, half of it behind the projectile: 0.2 s after a launch at
// x = -4 along +x at 10 units a second, it reaches 2 units back (to the
// launch point) and 3 ahead.
TEST_F(FlyPixels, TailSegmentIsCutAtTheLaunchPoint) {
  ASSERT_EQ(qorEffect_CreateTailSegFlyEffect("seg", nullptr, 1.0f, 6.0f, 1.0f, 50, 0.0f, 0xFFFF0000u, 1, 100), S_OK);
  Shoot(10.0f, {"seg"});
  DrawFrame(10);
  const float start[3] = {-4, 0, 0}, east[3] = {1, 0, 0};
  ASSERT_EQ(Fire("shot", start, east), S_OK);
  DrawFrame(200);
  EXPECT_GT(Red(PixelX(-3.5f), PixelY(0)), 200u);
  EXPECT_GT(Red(PixelX(0.5f), PixelY(0)), 200u);
  EXPECT_EQ(Lit(PixelX(-4.3f), 0, kPixelSize - 1, kPixelSize - 1), 0);  // not behind the launch point
  EXPECT_EQ(Lit(0, 0, PixelX(1.3f), kPixelSize - 1), 0);               // 3 ahead of x = -2
  EXPECT_EQ(Lit(0, 0, kPixelSize - 1, PixelY(0.8f)), 0);               // 1 wide
  DrawFrame(200);  // at x = 0: the full 3 behind now
  EXPECT_GT(Red(PixelX(-2.7f), PixelY(0)), 200u);
  EXPECT_EQ(Lit(PixelX(-3.3f), 0, kPixelSize - 1, kPixelSize - 1), 0);
}

// A ribbon 1 wide from the launch point to the projectile, facing the camera.
TEST_F(FlyPixels, TailRibbonRunsFromTheLaunchPointToTheProjectile) {
  ASSERT_EQ(qorEffect_CreateTailFlyEffect("tail", nullptr, 0.5f, 10, 1.0f, 1.0f, 0xFFFF0000u, 0xFFFF0000u,
                                          0xFFFF0000u, 50, 0.0f, 1, 100),
            S_OK);
  Shoot(10.0f, {"tail"});
  DrawFrame(10);
  const float start[3] = {-4, 0, 0}, east[3] = {1, 0, 0};
  ASSERT_EQ(Fire("shot", start, east), S_OK);
  for (int i = 0; i < 6; ++i) DrawFrame(50);  // at x = -1
  EXPECT_GT(Red(PixelX(-3.5f), PixelY(0)), 200u);
  EXPECT_GT(Red(PixelX(-1.5f), PixelY(0.3f)), 200u);
  EXPECT_EQ(Lit(0, 0, PixelX(-0.7f), kPixelSize - 1), 0);              // nothing ahead
  EXPECT_EQ(Lit(PixelX(-4.3f), 0, kPixelSize - 1, kPixelSize - 1), 0);  // nor behind the launch
  EXPECT_EQ(Lit(0, 0, kPixelSize - 1, PixelY(0.8f)), 0);                // 1 wide
}

// A cross of faces 1 across, 2 ahead and up to 3 behind: just after launch
// its long faces reach back no further than the distance flown.
TEST_F(FlyPixels, SpecFacesReachBackOnlyAsFarAsTheFlight) {
  ASSERT_EQ(qorEffect_CreateSpecFlyEffect("spec", nullptr, 1.0f, 2.0f, 3.0f, 0.0f, 0xFFFF0000u, 1, 100), S_OK);
  Shoot(10.0f, {"spec"});
  DrawFrame(10);
  const float start[3] = {-4, 0, 0}, east[3] = {1, 0, 0};
  ASSERT_EQ(Fire("shot", start, east), S_OK);
  DrawFrame(100);  // at x = -3, 1 unit flown
  EXPECT_GT(Red(PixelX(-3.5f), PixelY(0)), 200u);
  EXPECT_GT(Red(PixelX(-1.5f), PixelY(0)), 200u);
  EXPECT_EQ(Lit(PixelX(-4.3f), 0, kPixelSize - 1, kPixelSize - 1), 0);
  EXPECT_EQ(Lit(0, 0, PixelX(-0.7f), kPixelSize - 1), 0);
  DrawFrame(400);  // at x = 1: 3 behind
  EXPECT_GT(Red(PixelX(-1.7f), PixelY(0)), 200u);
  EXPECT_EQ(Lit(PixelX(-2.3f), 0, kPixelSize - 1, kPixelSize - 1), 0);
}

}  // namespace
}  // namespace effecttest

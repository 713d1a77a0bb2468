// The demo's fight as a player fights it, played in this process (the shell
// on the demo world, Space held through the window's input): a racer is never
// hit by its own shells, whatever the frame times and however it moves; the
// chased racer's gun destroys the other racer within a minute of play on the
// fixed 20 ms clock; and the race goes on after a destruction, the fallen
// racer back after 1.5 s of the race whatever pause came between.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qor/effect/effect_test.h"
#include "qor/kernel/console.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vehicle_test.h"
#include "qor/world/world.h"
#include "shell/demo_run.h"
#include "support/case_name.h"
#include "world/demo_look.h"

namespace {

using namespace demolook;

// How racer2 moves while it fires.
enum class Motion { kRacing, kStandingStill, kTurning };
struct OwnFire {
  const char* what;
  Motion motion;
  unsigned seed;
};

class DemoOwnFire : public demorun::DemoRun, public ::testing::WithParamInterface<OwnFire> {};

TEST_P(DemoOwnFire, NoRacerIsHitByItsOwnShellsWhateverTheFrameTimes) {
  // 15 ms frames with one frame in ten of 100 to 600 ms, Space held for 1,500
  // frames. racer1 is kept far out of the way, so that every shell lands on
  // the ground or, were it to, on racer2 itself.
  constexpr int kFrames = 1500;
  std::mt19937 random(GetParam().seed);
  const Motion motion = GetParam().motion;
  int inFlight = 0;
  const std::vector<Seen> seen = PlayWith(
      kFrames,
      [&](int i) {
        if (i == 0) TakeOverTheClock();
        if (i == 2) demorun::Space(true);
        // racer1 far out of the way, every frame.
        VehicleInstance racer = nullptr, rival = nullptr;
        if (SUCCEEDED(qorVehicle_FindInstance(kNames[0], &rival)) && rival) qorVehicle_SetPosition(rival, 1e5f, 0, 1e5f);
        if (i >= 2 && SUCCEEDED(qorVehicle_FindInstance(kNames[1], &racer)) && racer) {
          if (motion != Motion::kRacing) qorVehiclePhysic_Behaviour(racer, QORVEHICLE_BHV_NONE, nullptr, 0);
          if (motion == Motion::kStandingStill) qorVehicle_Cruise(racer, 0);
          if (motion == Motion::kTurning) qorVehicle_Cruise(racer, 1), qorVehicle_Yaw(racer, 1);
        }
        g_now += random() % 10 == 0 ? DWORD(100 + random() % 501) : 15;
      },
      [&](const demorun::Picture&) {
        QorEffectTestEffect shell{};
        if (SUCCEEDED(qorEffectTest_GetEffect(QOREFFECTTEST_CONTROLLER, "MortCtrl", &shell)) && shell.live > 0)
          ++inFlight;
        return Look();
      });
  ASSERT_EQ(seen.size(), size_t(kFrames));
  EXPECT_GT(inFlight, 150) << "frames with a shell of racer2's in flight";
  float moved = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    const Racer& r = seen[i].racer[1];
    ASSERT_TRUE(r.there) << "frame " << i;
    EXPECT_EQ(r.damage, 0.0f) << "frame " << i << ": racer2 hit by its own shell";
    moved += Apart(r.at, seen[i - 1].racer[1].at);
  }
  if (motion == Motion::kStandingStill) EXPECT_LT(moved, 5.0f) << "racer2 stands still";
  else EXPECT_GT(moved, 100.0f) << "racer2 drives";
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoOwnFire,
    ::testing::Values(OwnFire{"racing seed 1", Motion::kRacing, 1}, OwnFire{"racing seed 2", Motion::kRacing, 2},
                      OwnFire{"racing seed 3", Motion::kRacing, 3},
                      OwnFire{"standing still seed 1", Motion::kStandingStill, 1},
                      OwnFire{"standing still seed 2", Motion::kStandingStill, 2},
                      OwnFire{"turning seed 1", Motion::kTurning, 1}, OwnFire{"turning seed 2", Motion::kTurning, 2}),
    qortest::NameFromWhat());

// Space released while the world is paused is released: the gun that fired
// while it was held fires no more after the resume.
class DemoPausedSpace : public demorun::DemoRun {};

TEST_F(DemoPausedSpace, SpaceReleasedWhilePausedStopsTheGunAfterTheResume) {
  constexpr int kPress = 2, kPause = 100, kRelease = 110, kResume = 125, kFrames = 200;
  // Whether racer2's primary weapons fire, each frame (-1: racer2 is not there).
  const std::vector<int> firing = PlayWith(
      kFrames,
      [](int i) {
        if (i == kPress) demorun::Space(true);
        if (i == kPause) qorConsole_ExecuteString("Shell:PauseWorld");
        if (i == kRelease) demorun::Space(false);
        if (i == kResume) qorConsole_ExecuteString("Shell:ResumeWorld");
      },
      [](const demorun::Picture&) {
        VehicleInstance racer = nullptr;
        QorVehicleTestWeapons w{};
        if (FAILED(qorVehicle_FindInstance(kNames[1], &racer)) || !racer ||
            FAILED(qorVehicleTest_GetWeapons(racer, &w)))
          return -1;
        return int(w.firing[QORVEHICLE_WEAPON_PRIMARY]);
      });
  ASSERT_EQ(firing.size(), size_t(kFrames));
  EXPECT_EQ(firing[kPause - 1], 1) << "Space held fires";
  for (int i = kResume; i < kFrames; ++i) EXPECT_EQ(firing[size_t(i)], 0) << "frame " << i << " after the resume";
}

class DemoFightByPlay : public demorun::DemoRun {};

TEST_F(DemoFightByPlay, HoldingSpaceDestroysTheOtherRacerWithinAMinuteAndTheRaceGoesOn) {
  // Space held from the start for 60 s of play on the fixed 20 ms clock, no
  // other input and no console line.
  constexpr int kFrames = 3000, kAway = 75;
  const std::vector<Seen> seen = Play(kFrames, 0, kFrames, [](const demorun::Picture&) { return Look(); });
  ASSERT_EQ(seen.size(), size_t(kFrames));

  // racer1 is hit and destroyed; racer2, which fires, never takes damage.
  int gone = -1, hits = 0;
  for (int i = 1; i < kFrames && gone < 0; ++i) {
    const Seen& f = seen[size_t(i)];
    EXPECT_EQ(f.racer[1].damage, 0.0f) << "frame " << i;
    if (!f.racer[0].there) gone = i;
    else hits += f.racer[0].damage > seen[size_t(i - 1)].racer[0].damage;
  }
  ASSERT_GE(gone, 0) << "racer1 is not destroyed within 60 s; hits: " << hits;
  EXPECT_EQ(hits, 8) << "eight hits before the ninth destroys it";

  // While it is away racer2 races on along the ring road (radius 44, 8 wide),
  // chased; then racer1 is back on the road ahead of it, racing, and racer2 is
  // after it again: hit again within the minute.
  int back = -1;
  for (int i = gone; i < kFrames && back < 0; ++i) {
    const Seen& f = seen[size_t(i)];
    if (f.racer[0].there) {
      back = i;
      break;
    }
    EXPECT_TRUE(f.racer[1].racing && f.chased) << "frame " << i;
    EXPECT_NEAR(std::hypot(f.racer[1].at[0], f.racer[1].at[2]), 44.0f, 4.0f) << "frame " << i;
  }
  ASSERT_GE(back, 0) << "racer1 comes back";
  EXPECT_NEAR(back - gone, kAway, 2);
  const Seen& returned = seen[size_t(back)];
  EXPECT_TRUE(returned.racer[0].racing);
  EXPECT_EQ(returned.racer[0].damage, 0.0f);
  EXPECT_NEAR(std::hypot(returned.racer[0].at[0], returned.racer[0].at[2]), 44.0f, 4.0f) << "back on the road";
  EXPECT_GT(Apart(returned.racer[0].at, returned.racer[1].at), 20.0f) << "ahead of racer2, not on it";
  bool hitAgain = false;
  for (int i = back + 1; i < kFrames && !hitAgain; ++i) hitAgain = seen[size_t(i)].racer[0].damage > 0;
  EXPECT_TRUE(hitAgain) << "racer2 catches up with racer1 and hits it again";
}

// The mission's time is the world's: a racer destroyed just before a pause
// returns 1.5 s of the race later, however long the pause (on the fixed 20 ms
// clock: 75 frames of the world after its destruction, the paused frames not
// counted).
TEST_F(DemoFightByPlay, AFallenRacerReturnsAfterItsTimeAwayOfTheRaceNotOfAPause) {
  constexpr int kDestroy = 300, kPause = 310, kResume = 335, kFrames = 420, kAway = 75;
  for (const DWORD pausedMs : {DWORD(500), DWORD(60000)}) {
    const std::vector<Seen> seen = PlayWith(
        kFrames,
        [&](int i) {
          if (i == kDestroy) qorConsole_ExecuteString("World:DestroyVehicle racer1");
          PauseBetween(i, kPause, kResume, pausedMs);
        },
        [](const demorun::Picture&) { return Look(); });
    ASSERT_EQ(seen.size(), size_t(kFrames));
    ASSERT_TRUE(seen[kDestroy - 1].racer[0].there);
    int back = -1;
    for (int i = kDestroy; i < kFrames && back < 0; ++i)
      if (seen[size_t(i)].racer[0].there) back = i;
    ASSERT_GE(back, 0) << "racer1 comes back; paused for " << pausedMs << " ms";
    EXPECT_NEAR(back - kDestroy - (kResume - kPause), kAway, 2) << "frames of the race away; paused for " << pausedMs << " ms";
  }
}

// The player's racer destroyed while it is the current vehicle, followed in
// a view of its own (the chase camera, its own eye point, or the free camera
// flown beside it), from the console (World:DestroyVehicle, which takes it
// from the cameras first) or by damage (as the other racer's shells do): the
// destruction shows where it happens (a vehicle's view leaves the free camera
// with the chase camera's view of the wreck, not wherever it was left; a free
// camera stays where it is), the other racer races on, and the racer back on
// the road 1.5 s later is the current vehicle again, in the same view.
struct FallenView {
  const char* what;
  int32_t view;  // the camera mode from kView on
  bool console;  // destroyed from the console, else by damage
};

class DemoFallenView : public demorun::DemoRun, public ::testing::WithParamInterface<FallenView> {};

TEST_P(DemoFallenView, ARacerFollowedInItsViewIsShownAndFollowedAgainWhenItIsBack) {
  constexpr int kView = 250, kDestroy = 300, kFrames = 420;
  const FallenView& run = GetParam();
  const std::vector<Seen> seen = PlayWith(
      kFrames,
      [&](int i) {
        if (i == kView) qorWorld_SetCameraMode(run.view);
        if (i != kDestroy) return;
        VehicleInstance racer = nullptr;
        if (run.console) qorConsole_ExecuteString("World:DestroyVehicle racer2");
        else if (SUCCEEDED(qorVehicle_FindInstance(kNames[1], &racer)) && racer) qorVehicle_AddDamage(racer, 1000000);
      },
      [](const demorun::Picture&) { return Look(); });
  ASSERT_EQ(seen.size(), size_t(kFrames));
  const Seen& before = seen[kDestroy - 1];
  ASSERT_TRUE(before.chased && before.camera == run.view);
  const Seen& after = seen[kDestroy];
  ASSERT_FALSE(after.racer[1].there);
  EXPECT_EQ(after.camera, QORWORLD_CAMERA_FREE);
  if (run.view == QORWORLD_CAMERA_FREE) {
    EXPECT_LT(Apart(after.eye, before.eye), 0.01f) << "the free camera stays where it was flown";
  } else {
    EXPECT_LT(Apart(after.eye, before.racer[1].at), 15.0f) << "the free camera stays by the wreck";
  }
  int back = -1;
  for (int i = kDestroy; i < kFrames && back < 0; ++i) {
    if (seen[size_t(i)].racer[1].there) back = i;
    else EXPECT_TRUE(seen[size_t(i)].racer[0].racing) << "frame " << i;
  }
  ASSERT_GE(back, 0);
  const Seen& later = seen[kFrames - 1];
  EXPECT_TRUE(later.chased) << "the current vehicle again";
  EXPECT_EQ(later.camera, run.view);
  EXPECT_TRUE(later.racer[1].racing);
  EXPECT_NEAR(std::hypot(later.racer[1].at[0], later.racer[1].at[2]), 44.0f, 4.0f);
  if (run.view != QORWORLD_CAMERA_FREE) {
    EXPECT_LT(Apart(later.eye, later.racer[1].at), 15.0f) << "seen from its view again";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoFallenView,
    ::testing::Values(FallenView{"chase camera from the console", QORWORLD_CAMERA_CHASE, true},
                      FallenView{"chase camera by damage", QORWORLD_CAMERA_CHASE, false},
                      FallenView{"own view from the console", QORWORLD_CAMERA_EYEPOINT, true},
                      FallenView{"own view by damage", QORWORLD_CAMERA_EYEPOINT, false},
                      FallenView{"free camera from the console", QORWORLD_CAMERA_FREE, true},
                      FallenView{"free camera by damage", QORWORLD_CAMERA_FREE, false}),
    qortest::NameFromWhat());

}  // namespace

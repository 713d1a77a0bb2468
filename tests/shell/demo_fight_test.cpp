// The demo world's fight, played in this process on the fixed 20 ms clock: the
// database's mortar fires shells that strike the chased racer from just above
// it (each one shot of the weapon, as its gun fires it). Each hit plays the
// mortar's vehicle hit, drawn in the frame, and takes 250 of the racer's hit
// points; the racer's pointer, drawn over it, turns from green to red as its
// damage rises; the ninth hit destroys it with its type's destruction effect,
// and the sample mission puts it back on the road behind the other racer,
// which races on meanwhile, chased and racing again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo_run.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vobject.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"
#include "text_count.h"

namespace {

constexpr const char* kRacer = "racer2";  // the chased racer
// The database's records: the mortar, its flash on a vehicle and its burst of
// fire, its muzzle flash, and the racers' destruction flash.
constexpr const char* kMortar = "TestMortar";
constexpr const char* kStrike = "MortVBng";
constexpr const char* kBurst = "MortBrst";
constexpr const char* kMuzzle = "MortFlsh";
constexpr const char* kBoom = "RacrBang";

// What one frame left.
struct FightFrame {
  bool racer = false;    // the chased racer exists
  bool chased = false;   // and is the current vehicle
  bool racing = false;   // and follows the road
  float damage = 0;      // its damage, percent
  float at[3] = {};      // its position
  float rival[3] = {};   // racer1's position
  bool rivalRacing = false;  // and racer1 follows the road
  uint32_t strikes = 0, bursts = 0, muzzles = 0, booms = 0;
  size_t glowing = 0, green = 0, red = 0;  // pixels of the picture (below)
};

// Pixels that glow warm, as the weapon's flashes and fires add their light:
// the demo's sky, grass, road, trees and racers have none so bright.
bool Glowing(const uint8_t* p) { return p[0] > 200 && p[1] > 150 && p[2] + 60 < p[0]; }
// The pointers' pure colours: nothing else in the demo is so green or so red.
bool PureGreen(const uint8_t* p) { return p[1] > 180 && p[0] < 70 && p[2] < 70; }
bool PureRed(const uint8_t* p) { return p[0] > 180 && p[1] < 70 && p[2] < 70; }

// One shell of the mortar fired straight down at the racer from 3 units above it.
void Strike(VehicleInstance racer) {
  float direction[3], at[3];
  qorVehicle_GetInstanceCoords(racer, nullptr, nullptr, direction, at);
  const float from[3] = {at[0], at[1] + 3.0f, at[2]}, down[3] = {0, -1, 0};
  EXPECT_EQ(qorVObject_FireIndirect(kMortar, from, down, direction), S_OK);
}

class DemoFight : public demorun::DemoRun {};

TEST_F(DemoFight, HitsShowDamageRisesTheNinthDestroysTheRacerAndItRacesAgain) {
  // Shells from frame 50 on, one every 10 frames, the ninth at frame 170;
  // the racer returns 1.5 s (75 frames) after its destruction; the pointers
  // are switched off for the last frames.
  constexpr int kFirst = 50, kEvery = 10, kNinth = 170, kAway = 75, kOff = 312, kFrames = 315;
  std::vector<int> shots;
  for (int i = 0; i < 8; ++i) shots.push_back(kFirst + i * kEvery);
  shots.push_back(kNinth);
  int frame = 0;
  std::string console;  // the console's text at the last frame
  const std::vector<FightFrame> seen = Play(kFrames, -1, 0, [&](const demorun::Picture& picture) {
    FightFrame s;
    VehicleInstance racer = nullptr, current = nullptr;
    VehicleInstPhysicData* record = nullptr;
    s.racer = SUCCEEDED(qorVehicle_FindInstance(kRacer, &racer)) && racer;
    if (s.racer) {
      qorVehicle_GetDamage(racer, &s.damage);
      qorVehicle_GetInstanceCoords(racer, nullptr, nullptr, nullptr, s.at);
      s.chased = SUCCEEDED(qorWorld_GetCurrentVehicle(&current)) && current == racer;
      s.racing = SUCCEEDED(qorVehicle_GetVehicleInstPhysicData(racer, &record)) && record &&
                 record->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING];
    }
    VehicleInstance rival = nullptr;
    VehicleInstPhysicData* rivalRecord = nullptr;
    if (SUCCEEDED(qorVehicle_FindInstance("racer1", &rival)) && rival) {
      qorVehicle_GetInstanceCoords(rival, nullptr, nullptr, nullptr, s.rival);
      s.rivalRacing = SUCCEEDED(qorVehicle_GetVehicleInstPhysicData(rival, &rivalRecord)) && rivalRecord &&
                      rivalRecord->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING];
    }
    s.strikes = demorun::Live(QOREFFECTTEST_HIT, kStrike);
    s.bursts = demorun::Live(QOREFFECTTEST_HIT, kBurst);
    s.muzzles = demorun::Live(QOREFFECTTEST_FIRE, kMuzzle);
    s.booms = demorun::Live(QOREFFECTTEST_HIT, kBoom);
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
      const uint8_t* p = &picture.rgb[i];
      s.glowing += Glowing(p), s.green += PureGreen(p), s.red += PureRed(p);
    }
    // For the next frame.
    if (s.racer && std::find(shots.begin(), shots.end(), frame) != shots.end()) Strike(racer);
    if (frame == kOff) qorConsole_ExecuteString("Vehicle:Pointers 0");
    if (frame == kFrames - 1) console = qorConsoleTest_Text();
    ++frame;
    return s;
  });
  ASSERT_EQ(seen.size(), size_t(kFrames));
  const size_t picture = size_t(demorun::LastPicture().width) * size_t(demorun::LastPicture().height);

  // Before the first shell: the racer chased and racing, undamaged, nothing
  // glows, and its pointer (and its rival's) shows pure green, no red.
  const FightFrame& before = seen[kFirst];
  ASSERT_TRUE(before.racer && before.chased && before.racing);
  EXPECT_EQ(before.damage, 0.0f);
  EXPECT_EQ(before.glowing, 0u);
  EXPECT_GE(before.green, 20u) << "pixels of the undamaged racers' pointers";
  EXPECT_EQ(before.red, 0u);

  // Each of the first eight shells hits within a few frames: the vehicle hit
  // plays and the damage rises by 250 of 2,000 hit points, 12.5 %.
  for (int i = 0; i < 8; ++i) {
    const int shot = shots[size_t(i)];
    const FightFrame& after = seen[size_t(shot + 8)];
    ASSERT_TRUE(after.racer) << "shell " << i + 1;
    EXPECT_FLOAT_EQ(after.damage, 12.5f * float(i + 1)) << "shell " << i + 1;
  }
  // The first hit is drawn: the shell and the muzzle flash above the hull
  // light a few pixels; the flash on the hull, once the shell strikes,
  // lights a good part of the chase view.
  size_t shotLight = 0, hitLight = 0;
  for (int i = kFirst + 1; i < kFirst + kEvery; ++i) {
    const FightFrame& f = seen[size_t(i)];
    size_t& light = f.strikes > 0 ? hitLight : shotLight;
    light = std::max(light, f.glowing);
  }
  EXPECT_LT(shotLight, picture / 100) << "pixels the shot alone lights";
  EXPECT_GE(hitLight, picture / 25) << "pixels the hit on the hull lights";

  // At 100 % damage, with the hits' flashes and fires out, the racer's pointer
  // shows pure red over it.
  const FightFrame& wrecked = seen[kNinth];
  ASSERT_TRUE(wrecked.racer);
  EXPECT_EQ(wrecked.damage, 100.0f) << "eight hits leave the racer at full damage, not destroyed";
  EXPECT_EQ(wrecked.strikes + wrecked.bursts, 0u);
  EXPECT_GE(wrecked.red, 20u) << "pixels of the wrecked racer's pointer";

  // The ninth hit destroys it: the mission says so, the destruction's flash
  // plays and is drawn where it happens (the view stays there while the
  // racer is away) once the hit's own flash and fire are out.
  int gone = -1;
  for (int i = kNinth; i < kNinth + 10 && gone < 0; ++i)
    if (!seen[size_t(i)].racer) gone = i;
  ASSERT_GE(gone, 0) << "the ninth hit destroys the racer";
  EXPECT_EQ(CountOf(console, "Sample mission: racer2 destroyed"), 1u) << console;
  size_t boomLight = 0;
  bool boomed = false;
  int back = -1;
  for (int i = gone; i < kFrames && back < 0; ++i) {
    const FightFrame& f = seen[size_t(i)];
    if (f.racer) back = i;
    boomed = boomed || f.booms > 0;
    if (f.booms > 0 && f.strikes + f.bursts == 0) boomLight = std::max(boomLight, f.glowing);
  }
  EXPECT_TRUE(boomed) << "the racers' destruction effect plays";
  EXPECT_GE(boomLight, picture / 25) << "pixels the destruction's flash lights after the hit's own";

  // Meanwhile racer1 races on along the ring road (radius 44, 8 wide).
  for (int i = gone; i < back; ++i) {
    const FightFrame& f = seen[size_t(i)];
    EXPECT_TRUE(f.rivalRacing) << "frame " << i;
    EXPECT_NEAR(std::hypot(f.rival[0], f.rival[2]), 44.0f, 4.0f) << "frame " << i;
  }
  // 1.5 s later it is back on the road, at its place in the race behind
  // racer1, whole, chased, and racing on.
  ASSERT_GE(back, 0) << "the racer comes back";
  EXPECT_NEAR(back - gone, kAway, 2) << "frames it stays away";
  EXPECT_EQ(CountOf(console, "Sample mission: racer2 back on the road"), 1u) << console;
  const FightFrame& returned = seen[size_t(back)];
  EXPECT_TRUE(returned.chased);
  EXPECT_EQ(returned.damage, 0.0f);
  EXPECT_NEAR(std::hypot(returned.at[0], returned.at[2]), 44.0f, 4.0f) << "it returns to the road";
  const float apart = std::hypot(returned.at[0] - returned.rival[0], returned.at[2] - returned.rival[2]);
  EXPECT_GT(apart, 30.0f) << "it returns some way behind racer1";
  EXPECT_LT(apart, 80.0f) << "it returns some way behind racer1";
  const FightFrame& later = seen[kOff];
  ASSERT_TRUE(later.racer && later.chased);
  EXPECT_TRUE(later.racing);
  EXPECT_GT(std::hypot(later.at[0] - returned.at[0], later.at[2] - returned.at[2]), 5.0f) << "it drives on";
  EXPECT_GE(later.green, 20u) << "its pointer is green again";

  // "Vehicle:Pointers 0" takes the pointers away.
  EXPECT_EQ(seen[kFrames - 1].green, 0u);
  EXPECT_EQ(seen[kFrames - 1].red, 0u);
}

}  // namespace

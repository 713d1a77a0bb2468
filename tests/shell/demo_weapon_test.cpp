// The demo world as its user plays it: the shell started in this process on the
// demo world, on the fixed 20 ms clock, and the Space key (which the demo's start
// script binds to World:FirePrimary) pressed through the window's input while
// the chased racer drives. The racer's gun fires: a shell flies from it, lands
// ahead with a flash and leaves a glowing mark on the ground, all drawn in the
// frame, and large enough in the chase view for a user to notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "demo_run.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/console.h"
#include "qor/vehicle/vehicle.h"

namespace {

// The demo mortar's effects in the vehicle database (its shell's flight
// controller is demorun::kMortarShell): the muzzle flash, and the hit's flash
// and scorch mark.
constexpr const char* kFlash = "MortFlsh";
constexpr const char* kSpark = "MortBang";  // the hit's flash
constexpr const char* kMark = "MortMark";

// What one frame of the world showed, and what lived in it.
struct Seen {
  std::vector<uint8_t> rgb;
  uint32_t shells = 0, flashes = 0, sparks = 0, marks = 0;
  float shell[3] = {};  // the newest shell's position, when one flies
  float racer[3] = {};  // the chased racer's position
};

int g_width = 0, g_height = 0;  // the picture's size

class DemoWeapon : public demorun::DemoRun {
 protected:
  // A run of the demo from its start: Space is held from frame pressAt for
  // holdFrames frames (never when pressAt is negative); what each frame showed.
  // The chase camera is on racer1, the leader (the V key's command), from
  // frame 200 on, so that its shells land on the open road ahead (racer2's
  // strike racer1, close ahead of it).
  static std::vector<Seen> Run(int frames, int pressAt, int holdFrames) {
    const auto before = [=](int i) {
      if (i == 200) qorConsole_ExecuteString("World:SelectVehicle racer1");
      if (pressAt >= 0 && i == pressAt) demorun::Space(true);
      if (pressAt >= 0 && i == pressAt + holdFrames) demorun::Space(false);
    };
    return PlayWith(frames, before, [](const demorun::Picture& picture) {
      g_width = picture.width, g_height = picture.height;
      Seen s;
      s.rgb = picture.rgb;
      s.shells = demorun::Live(QOREFFECTTEST_CONTROLLER, demorun::kMortarShell);
      s.flashes = demorun::Live(QOREFFECTTEST_FIRE, kFlash);
      s.sparks = demorun::Live(QOREFFECTTEST_HIT, kSpark);
      s.marks = demorun::Live(QOREFFECTTEST_HIT, kMark);
      float direction[3], up[3];
      qorEffectTest_Flight(demorun::kMortarShell, 1, s.shell, direction, up);
      VehicleInstance racer = nullptr;
      if (SUCCEEDED(qorVehicle_FindInstance("racer1", &racer)) && racer)
        qorVehicle_GetInstanceCoords(racer, nullptr, nullptr, nullptr, s.racer);
      return s;
    });
  }
  // Pixels that glow warm: the weapon's flashes, shell and marks add
  // the warm colours of their texture onto the scene; the demo's sky, grass,
  // road, trees and racers have none so bright.
  static size_t Glowing(const std::vector<uint8_t>& rgb) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] > 200 && rgb[i + 1] > 150 && rgb[i + 2] + 60 < rgb[i];
    return n;
  }
  // Pixels the weapon lights, against the same frame of a run without the
  // key (the fixed clock drives both runs alike): noticeably brighter, and
  // brighter in red than in blue, as the warm light the weapon adds; counted
  // in the rows from fromRow up (rows from the bottom), with where they lie
  // across on average (x from the left).
  struct Lit {
    size_t pixels = 0;
    float x = 0;
  };
  static Lit LitBy(const std::vector<uint8_t>& fired, const std::vector<uint8_t>& quiet, int fromRow = 0) {
    Lit lit;
    double sx = 0;
    const size_t first = size_t(fromRow) * size_t(g_width) * 3;
    for (size_t i = first; i + 2 < fired.size() && i + 2 < quiet.size(); i += 3) {
      const int r = fired[i] - quiet[i], b = fired[i + 2] - quiet[i + 2];
      if (r < 48 || r < b + 24) continue;
      ++lit.pixels;
      sx += double((i / 3) % size_t(g_width));
    }
    if (lit.pixels) lit.x = float(sx / double(lit.pixels));
    return lit;
  }
};

TEST_F(DemoWeapon, SpaceFiresTheChasedRacersGunAndItsShellsLeaveMarksAhead) {
  // The racers are under way on the ring road by frame 300; Space is held
  // for 30 frames (0.6 s): the gun fires at once and again 0.5 s later.
  constexpr int kFrames = 430, kPress = 300, kHold = 30;
  const std::vector<Seen> quiet = Run(kFrames, -1, 0);
  const std::vector<Seen> fired = Run(kFrames, kPress, kHold);
  ASSERT_EQ(quiet.size(), size_t(kFrames));
  ASSERT_EQ(fired.size(), size_t(kFrames));

  // Without the key nothing of the weapon lives, and nothing in the demo's
  // frames glows as the weapon's effects do.
  for (const Seen& s : quiet) {
    EXPECT_EQ(s.shells + s.flashes + s.sparks + s.marks, 0u);
    EXPECT_EQ(Glowing(s.rgb), 0u);
  }
  for (int i = 0; i < kPress; ++i) EXPECT_EQ(fired[size_t(i)].shells, 0u) << "frame " << i;

  // The shot: the muzzle flash and a shell that leaves the chased racer's gun, drawn.
  int shot = -1;
  for (int i = kPress; i < kPress + 5 && shot < 0; ++i)
    if (fired[size_t(i)].shells > 0 && fired[size_t(i)].flashes > 0) shot = i;
  ASSERT_GE(shot, 0) << "no shell flies within 5 frames of the key";
  const Seen& s = fired[size_t(shot)];
  EXPECT_LT(std::hypot(s.shell[0] - s.racer[0], s.shell[2] - s.racer[2]), 8.0f) << "the shell leaves the racer";
  size_t flight = 0;
  for (int i = shot; i < shot + 10; ++i) flight = std::max(flight, Glowing(fired[size_t(i)].rgb));
  EXPECT_GT(flight, 4u) << "the flash and the shell are drawn";

  // The hits and the marks they leave: frames after the shells have landed,
  // where nothing of the weapon lives but the hits' flashes and marks, and
  // then the marks alone; both are drawn.
  int hits = 0, hitsDrawn = 0, marks = 0, marksDrawn = 0;
  uint32_t mostMarks = 0;
  for (int i = shot; i < kFrames; ++i) {
    const Seen& f = fired[size_t(i)];
    mostMarks = std::max(mostMarks, f.marks);
    if (f.marks == 0 || f.shells != 0 || f.flashes != 0) continue;
    const bool drawn = Glowing(f.rgb) > 0;
    if (f.sparks > 0) {
      ++hits;
      hitsDrawn += drawn;
    } else {
      ++marks;
      marksDrawn += drawn;
    }
  }
  EXPECT_GE(hits, 10) << "frames with the shells landed";
  EXPECT_GE(hitsDrawn, hits * 3 / 4) << "frames where the hits are drawn";
  // The marks stay where the shells landed while the chase camera drives on
  // and turns with the road: they show until it has left them behind.
  EXPECT_GE(marks, 20) << "frames with the marks alone";
  EXPECT_GE(marksDrawn, 10) << "frames where the marks are drawn";
  // Two shots fired while the key was held, and both left a mark.
  EXPECT_EQ(mostMarks, 2u);

  // What a user notices in the chase view. The hit, a flash and a burst of
  // fire, lights a good part of the picture (a twenty-fifth of it) beyond the
  // chased hull, in the picture's upper half where the road ahead lies, and
  // not at its edge; the marks alone, left on the road ahead, light a plain
  // spot (a two-hundredth of the picture) for some 0.3 s and more as the
  // racer drives up to them and over them.
  const size_t picture = size_t(g_width) * size_t(g_height);
  Lit brightest;
  int markFramesLit = 0;
  for (int i = shot; i < kFrames; ++i) {
    const Seen& f = fired[size_t(i)];
    const Lit ahead = LitBy(f.rgb, quiet[size_t(i)].rgb, g_height / 2);
    const Lit all = LitBy(f.rgb, quiet[size_t(i)].rgb);
    if (f.marks == 0 || f.shells != 0 || f.flashes != 0) continue;
    if (f.sparks > 0) {
      if (ahead.pixels > brightest.pixels) brightest = ahead;
    } else {
      markFramesLit += all.pixels >= picture / 200;
    }
  }
  EXPECT_GE(brightest.pixels, picture / 25) << "pixels the hit lights beyond the hull at its brightest";
  EXPECT_GT(brightest.x, float(g_width) / 5) << "the hit lies within the view, not at its edge";
  EXPECT_LT(brightest.x, float(g_width) * 4 / 5) << "the hit lies within the view, not at its edge";
  EXPECT_GE(markFramesLit, 15) << "frames where the marks alone light a plain spot";
}

}  // namespace

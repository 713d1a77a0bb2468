// The demo world run twice in this process, as a user who closes the shell and
// starts it again: the shell's modules are finalised and started anew, and on
// the fixed 20 ms clock the second race must be the first one again, tick for
// tick: the racers stand where they stood, the chased racer's mortar, fired at
// the same frame, sends its shells where it sent them, and the pictures (the
// chase camera's view, the muzzle flash and the hits) are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "demo_run.h"
#include "qor/effect/effect_test.h"
#include "qor/vehicle/vehicle.h"

namespace {


// What one tick left: each racer's position and heading, the newest shell and
// the picture.
struct Tick {
  std::array<float, 12> racers{};  // position, then direction, of each racer
  uint32_t shells = 0;
  float shell[3] = {};
  std::vector<uint8_t> rgb;  // the world's picture
};

class DemoRestart : public demorun::DemoRun {
 protected:
  // The demo from its start for the given frames, Space (the fire key) held
  // over [pressAt, releaseAt).
  static std::vector<Tick> Run(int frames, int pressAt, int releaseAt) {
    return Play(frames, pressAt, releaseAt, [](const demorun::Picture& picture) {
      Tick t;
      for (int r = 0; r < 2; ++r) {
        VehicleInstance v = nullptr;
        if (SUCCEEDED(qorVehicle_FindInstance(demorun::kRacers[r], &v)) && v)
          qorVehicle_GetInstanceCoords(v, nullptr, nullptr, &t.racers[size_t(r) * 6 + 3], &t.racers[size_t(r) * 6]);
      }
      QorEffectTestEffect e{};
      if (SUCCEEDED(qorEffectTest_GetEffect(QOREFFECTTEST_CONTROLLER, demorun::kMortarShell, &e))) t.shells = e.live;
      float direction[3], up[3];
      if (t.shells) qorEffectTest_Flight(demorun::kMortarShell, 1, t.shell, direction, up);
      t.rgb = picture.rgb;
      return t;
    });
  }
};

TEST_F(DemoRestart, ASecondRunInTheSameProcessIsTheFirstOneAgain) {
  // 8 s of race; the chased racer fires twice from frame 300 on.
  constexpr int kFrames = 400, kPress = 300, kRelease = 330;
  const std::vector<Tick> first = Run(kFrames, kPress, kRelease);
  const std::vector<Tick> second = Run(kFrames, kPress, kRelease);
  ASSERT_EQ(first.size(), size_t(kFrames));
  ASSERT_EQ(second.size(), size_t(kFrames));

  // The race is under way: both racers have left their start.
  for (int r = 0; r < 2; ++r) {
    const float* a = &first.front().racers[size_t(r) * 6];
    const float* b = &first.back().racers[size_t(r) * 6];
    EXPECT_GT(std::abs(b[0] - a[0]) + std::abs(b[2] - a[2]), 20.0f) << demorun::kRacers[r] << " stayed at its start";
  }
  uint32_t shells = 0;
  for (const Tick& t : first) shells = std::max(shells, t.shells);
  EXPECT_GT(shells, 0u) << "the mortar fired";

  // Tick for tick the same, bit for bit: the first differing tick is reported.
  for (int i = 0; i < kFrames; ++i) {
    const Tick& a = first[size_t(i)];
    const Tick& b = second[size_t(i)];
    for (int r = 0; r < 2; ++r) {
      const float* p = &a.racers[size_t(r) * 6];
      const float* q = &b.racers[size_t(r) * 6];
      ASSERT_EQ(std::memcmp(p, q, 6 * sizeof(float)), 0)
          << demorun::kRacers[r] << " on tick " << i << ": first run at (" << p[0] << ", " << p[1] << ", " << p[2]
          << ") heading (" << p[3] << ", " << p[4] << ", " << p[5] << "), second run at (" << q[0] << ", " << q[1]
          << ", " << q[2] << ") heading (" << q[3] << ", " << q[4] << ", " << q[5] << ")";
    }
    ASSERT_EQ(a.shells, b.shells) << "shells in flight on tick " << i;
    ASSERT_EQ(std::memcmp(a.shell, b.shell, sizeof a.shell), 0)
        << "the newest shell on tick " << i << ": first run at (" << a.shell[0] << ", " << a.shell[1] << ", "
        << a.shell[2] << "), second run at (" << b.shell[0] << ", " << b.shell[1] << ", " << b.shell[2] << ")";
    ASSERT_FALSE(a.rgb.empty()) << "no picture read on tick " << i;
    ASSERT_EQ(a.rgb.size(), b.rgb.size());
    size_t differ = 0;
    for (size_t k = 0; k < a.rgb.size(); ++k) differ += a.rgb[k] != b.rgb[k];
    ASSERT_EQ(differ, 0u) << "colour values that differ in the picture of tick " << i;
  }
}

}  // namespace

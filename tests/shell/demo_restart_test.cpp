// The demo world run twice in this process, as a user who closes the shell and
// starts it again: the shell's modules are finalised and started anew, and on
// the fixed 20 ms clock the second race must be the first one again, tick for
// tick: the racers stand where they stood, the chased racer's mortar, fired at
// the same frame, sends its shells where it sent them, and the pictures (the
// chase camera's view, the muzzle flash and the hits) are the same.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "qor/effect/effect_test.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "qor/shell/shell.h"
#include "qor/vehicle/vehicle.h"

namespace {

constexpr const char* kRacers[2] = {"racer1", "racer2"};
constexpr const char* kShell = "MortCtrl";  // the mortar shell's flight controller

// What one tick left: each racer's position and heading, the newest shell and
// the picture.
struct Tick {
  std::array<float, 12> racers{};  // position, then direction, of each racer
  uint32_t shells = 0;
  float shell[3] = {};
  std::vector<uint8_t> rgb;  // the world's picture
};

RenderRoutine g_world = nullptr;
std::vector<uint8_t> g_rgb;
// The world's frame, then its picture, read before the kernel draws its
// console and debug text (which show the frame rate).
void WorldThenRead(int paused) {
  g_world(paused);
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  g_rgb.assign(size_t(vp[2]) * size_t(vp[3]) * 3, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp[0], vp[1], vp[2], vp[3], GL_RGB, GL_UNSIGNED_BYTE, g_rgb.data());
}

class DemoRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    qorSystemTest_SetMessageBoxHook([](const char*, const char*, UINT) { return 1; });
  }
  void TearDown() override {
    qorSystemTest_SetFixedFrameTime(0);
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorSystemTest_ResetInput();
  }

  // The demo from its start for the given frames, Space (the fire key) held
  // over [pressAt, releaseAt).
  static std::vector<Tick> Run(int frames, int pressAt, int releaseAt) {
    std::vector<Tick> ticks;
    qorSystemTest_SetFixedFrameTime(20);
    if (ShellStartUp(GetModuleHandleA(nullptr), "-windowed 1 -width 320 -height 240 -autoexec 0 -world demo") != 0) {
      ADD_FAILURE() << "the shell did not start";
      return ticks;
    }
    qorKernel_GetRenderRoutine(&g_world);
    qorKernel_SetRenderRoutine(WorldThenRead);
    for (int i = 0; i < frames; ++i) {
      if (i == pressAt) Space(true);
      if (i == releaseAt) Space(false);
      Pump();
      EXPECT_EQ(qorKernel_Render(), S_OK);
      Tick t;
      for (int r = 0; r < 2; ++r) {
        VehicleInstance v = nullptr;
        if (SUCCEEDED(qorVehicle_FindInstance(kRacers[r], &v)) && v)
          qorVehicle_GetInstanceCoords(v, nullptr, nullptr, &t.racers[size_t(r) * 6 + 3], &t.racers[size_t(r) * 6]);
      }
      QorEffectTestEffect e{};
      if (SUCCEEDED(qorEffectTest_GetEffect(QOREFFECTTEST_CONTROLLER, kShell, &e))) t.shells = e.live;
      float direction[3], up[3];
      if (t.shells) qorEffectTest_Flight(kShell, 1, t.shell, direction, up);
      t.rgb = g_rgb;
      ticks.push_back(t);
    }
    qorKernel_SetRenderRoutine(g_world);
    ShellShutDown();
    return ticks;
  }
  static void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  static void Space(bool down) {
    SDL_Event k{};
    k.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    k.key.windowID = SDL_GetWindowID(qorSystem_GetSDLWindow(qorKernel_GetWindow()));
    k.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    k.key.keysym.scancode = SDL_SCANCODE_SPACE;
    k.key.keysym.sym = SDLK_SPACE;
    SDL_PushEvent(&k);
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
    EXPECT_GT(std::abs(b[0] - a[0]) + std::abs(b[2] - a[2]), 20.0f) << kRacers[r] << " stayed at its start";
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
          << kRacers[r] << " on tick " << i << ": first run at (" << p[0] << ", " << p[1] << ", " << p[2]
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

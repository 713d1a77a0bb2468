// The demo world played in this process as its user plays it: the shell started
// on the demo world at 320 × 240 on the fixed 20 ms clock, the Space key (which
// the demo's start script binds to World:FirePrimary) pressed and released
// through the window's input, and each frame's picture of the world read back
// before the kernel draws its console and debug text (which show the frame
// rate). Shared by the tests that play the demo.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qor/effect/effect_test.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "qor/shell/shell.h"

namespace demorun {

// The demo's two racers, by their vehicle names.
constexpr const char* kRacers[2] = {"racer1", "racer2"};

// The demo mortar's shell: the name of its flight controller.
constexpr const char* kMortarShell = "MortCtrl";

// How many of the effect's instances live in the list (0 for an effect unknown).
inline uint32_t Live(int32_t list, const char* name) {
  QorEffectTestEffect e{};
  return SUCCEEDED(qorEffectTest_GetEffect(list, name, &e)) ? e.live : 0;
}

// The world's picture of the last frame, and its size in pixels.
struct Picture {
  std::vector<uint8_t> rgb;  // rows from the bottom, 3 bytes a pixel
  int width = 0, height = 0;
};

inline RenderRoutine& WorldRoutine() {
  static RenderRoutine world = nullptr;
  return world;
}
inline Picture& LastPicture() {
  static Picture picture;
  return picture;
}

// The world's frame, then its picture.
inline void WorldThenRead(int paused) {
  WorldRoutine()(paused);
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  Picture& p = LastPicture();
  p.width = vp[2], p.height = vp[3];
  p.rgb.assign(size_t(vp[2]) * size_t(vp[3]) * 3, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp[0], vp[1], vp[2], vp[3], GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
}

inline void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The Space key as the window's input delivers it.
inline void Space(bool down) {
  SDL_Event k{};
  k.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  k.key.windowID = SDL_GetWindowID(qorSystem_GetSDLWindow(qorKernel_GetWindow()));
  k.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  k.key.keysym.scancode = SDL_SCANCODE_SPACE;
  k.key.keysym.sym = SDLK_SPACE;
  SDL_PushEvent(&k);
}

// Message boxes answered unseen, the clock and the input put back after.
class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    qorSystemTest_SetMessageBoxHook([](const char*, const char*, UINT) { return 1; });
  }
  void TearDown() override {
    qorSystemTest_SetFixedFrameTime(0);
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorSystemTest_ResetInput();
  }

  // The demo from its start for the given frames, Space held over
  // [pressAt, releaseAt) (never when pressAt is negative); record(picture)
  // says what each frame left, after the frame.
  template <typename Record>
  static auto Play(int frames, int pressAt, int releaseAt, Record record) {
    return PlayWith(
        frames,
        [&](int i) {
          if (pressAt >= 0 && i == pressAt) Space(true);
          if (pressAt >= 0 && i == releaseAt) Space(false);
        },
        record);
  }

  // The demo from its start for the given frames: before(i) acts before frame
  // i (presses keys, runs console lines), record(picture) after it.
  template <typename Before, typename Record>
  static auto PlayWith(int frames, Before before, Record record) {
    std::vector<decltype(record(LastPicture()))> frameLog;
    // Every run starts the fixed clock at the same reading, as a new process does.
    qorSystemTest_SetFixedFrameTime(20);
    if (ShellStartUp(GetModuleHandleA(nullptr), "-windowed 1 -width 320 -height 240 -autoexec 0 -world demo") != 0) {
      ADD_FAILURE() << "the shell did not start";
      return frameLog;
    }
    qorKernel_GetRenderRoutine(&WorldRoutine());
    qorKernel_SetRenderRoutine(WorldThenRead);
    for (int i = 0; i < frames; ++i) {
      before(i);
      Pump();
      EXPECT_EQ(qorKernel_Render(), S_OK);
      frameLog.push_back(record(LastPicture()));
    }
    qorKernel_SetRenderRoutine(WorldRoutine());
    ShellShutDown();
    return frameLog;
  }
};

}  // namespace demorun

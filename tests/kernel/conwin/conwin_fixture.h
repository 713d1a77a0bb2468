#pragma once
// The kernel on an offscreen window with a fake clock, for the console window:
// messages through the window's procedure, frames of the console alone read
// back from GL.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_window.h"
#include "qor/kernel/console_window_test.h"
#include "qor/kernel/globals.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"

namespace conwintest {

inline uint32_t g_now = 1000;
inline DWORD FakeTick() { return g_now; }

inline int g_boxes = 0;
inline int CountBox(const char*, const char*, UINT) {
  ++g_boxes;
  return IDOK;
}

// A box of lit pixels; empty when max < min.
struct Extent {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  int count = 0;
  bool Empty() const { return count == 0; }
};

class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    g_boxes = 0;
    qorSystemTest_SetTickSource(FakeTick);
    qorSystemTest_SetMessageBoxHook(CountBox);
    ASSERT_EQ(qorKernel_Initialize("qorConsoleWindowTest", GetModuleHandleA(nullptr), 1, (DWORD)-1, outerWidth_,
                                   outerHeight_, 32, 24, 0, 0),
              S_OK);
    window_ = qorKernel_GetWindow();
    ASSERT_NE(window_, nullptr);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window_, &client));
    width_ = client.right - client.left;
    height_ = client.bottom - client.top;
    ASSERT_GT(width_, 100);
    ASSERT_GT(height_, 100);
    qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
    qorKernel_EnableDisplayGrid(0);
    qorKernel_EnableDebugOutput(0);
    Drain();
  }

  void TearDown() override {
    qorConsoleWinTest_WaitWhenHeadless(0);
    qorKernel_Finalize();
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorSystemTest_SetTickSource(nullptr);
    qorSystemTest_ResetInput();
  }

  // Dispatches everything queued (through the window's current procedure).
  void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  void Post(UINT message, WPARAM wParam, LPARAM lParam = 0) { PostMessageA(window_, message, wParam, lParam); }
  // A key as the window layer delivers it: down, its character (if any), up.
  void Key(int vk, int ch = 0) {
    Post(WM_KEYDOWN, WPARAM(vk));
    if (ch) Post(WM_CHAR, WPARAM(ch));
    Post(WM_KEYUP, WPARAM(vk));
    Drain();
  }
  void ConsoleKey() { Key(VK_OEM_3, '`'); }
  void Type(const std::string& text) {
    for (unsigned char c : text) Post(WM_CHAR, WPARAM(c));
    Drain();
  }
  // Shows the console and lets the slide in run out.
  void OpenConsole() {
    ConsoleKey();
    ASSERT_EQ(qorConsole_IsVisible(), 1);
    g_now += 1000;
  }
  WNDPROC CurrentProc() { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window_, GWLP_WNDPROC)); }

  // One frame with the kernel's per-frame states; draw() runs inside the scene
  // (by default the console's own drawing). The frame is read back, not presented.
  template <typename F>
  void FrameWith(F draw) {
    g_pD3DX->SetClearColor(0xFF000000u);
    g_pD3DX->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetTexture(0, nullptr);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    draw();
    g_pD3DDev->EndScene();
    glFinish();
    pixels_.assign(size_t(width_) * size_t(height_) * 4, 0);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  }
  void Frame() {
    FrameWith([] { EXPECT_EQ(qorConsole_Render(), S_OK); });
  }

  // RGB of the last frame at client x, y (y down), as 0xRRGGBB.
  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = pixels_.data() + (size_t(height_ - 1 - y) * size_t(width_) + size_t(x)) * 4;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  // Pixels of the last frame in rows [y0, y1) that are not black.
  int NonBlackRows(int y0, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < width_; ++x) n += Pixel(x, y) != 0;
    return n;
  }
  // Box of pixels whose red, green and blue all exceed the threshold.
  Extent Lit(int threshold = 100, int y0 = 0, int y1 = -1) const {
    Extent e;
    for (int y = y0; y < (y1 < 0 ? height_ : y1); ++y)
      for (int x = 0; x < width_; ++x) {
        uint32_t p = Pixel(x, y);
        if (int((p >> 16) & 0xFF) > threshold && int((p >> 8) & 0xFF) > threshold && int(p & 0xFF) > threshold) {
          e.minX = std::min(e.minX, x);
          e.maxX = std::max(e.maxX, x);
          e.minY = std::min(e.minY, y);
          e.maxY = std::max(e.maxY, y);
          ++e.count;
        }
      }
    return e;
  }

  int outerWidth_ = 320, outerHeight_ = 240;  // the window's outer size, set before SetUp
  HWND window_ = nullptr;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace conwintest

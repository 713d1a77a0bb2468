#pragma once
// A drawing device over a hidden window for tests that read pixels back: the
// shared test device (tests/support/test_device.h), published as the kernel's.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "support/test_device.h"

namespace qortest {

class RenderTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  void SetUp() override { ASSERT_TRUE(device_.Open(kWidth, kHeight, "render")); }
  void TearDown() override { device_.Close(); }

  // Clears to the colour and opens a scene with the states the kernel's frame
  // sets: no texture, no lighting, alpha blending factors, depth writes.
  void BeginFrame(uint32_t clear = 0xFF000000) {
    device_.Context()->SetClearColor(clear);
    device_.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetTexture(0, nullptr);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    qorDevice_ResetCounters(g_pD3DDev);
  }
  void EndFrame() { g_pD3DDev->EndScene(); }

  QorDeviceCounters Counters() { return FrameCounters(); }

  // ARGB of the pixel at client x, y (y down), alpha forced to 0xFF.
  uint32_t Pixel(int x, int y) {
    glFinish();
    return 0xFF000000u | device_.ReadPixel(x, y);
  }

  // Pixels in the frame whose colour is close to the given one.
  int CountNear(uint32_t argb, int tolerance = 24) {
    glFinish();
    static uint8_t buffer[kWidth * kHeight * 4];
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    int count = 0;
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t* p = buffer + 4 * i;
      if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
        ++count;
    }
    return count;
  }

  WindowDevice device_;
};

}  // namespace qortest

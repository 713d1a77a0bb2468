#pragma once
// A drawing device over a hidden SDL window for tests that read pixels back:
// sets the kernel's device globals the way kernel start-up does.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "qor/kernel/globals.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"

namespace qortest {

inline LRESULT RenderTestProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

class RenderTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RenderTestProc;
    wc.lpszClassName = "QorRenderTest";
    RegisterClassA(&wc);
    RECT r{0, 0, kWidth, kHeight};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    window_ = CreateWindowExA(0, "QorRenderTest", "render", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    D3DXInitialize();
    ASSERT_EQ(D3DXCreateContext(D3DX_DEFAULT, 0, window_, kWidth, kHeight, &context_), S_OK);
    g_pD3DX = context_;
    g_pD3DDev = context_->GetD3DDevice();
    g_pD3D = context_->GetD3D();
    g_pDD = context_->GetDD();
    ASSERT_NE(g_pD3DDev, nullptr);
    D3DVIEWPORT7 vp{0, 0, kWidth, kHeight, 0, 1};
    g_pD3DDev->SetViewport(&vp);
  }

  void TearDown() override {
    if (g_pD3DDev) g_pD3DDev->Release();
    if (g_pD3D) g_pD3D->Release();
    if (g_pDD) g_pDD->Release();
    if (context_) context_->Release();
    g_pD3DDev = nullptr;
    g_pD3D = nullptr;
    g_pDD = nullptr;
    g_pD3DX = nullptr;
    context_ = nullptr;
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
  }

  // Clears to the colour and opens a scene with the states the kernel's frame
  // sets: no texture, no lighting, alpha blending factors, depth writes.
  void BeginFrame(uint32_t clear = 0xFF000000) {
    context_->SetClearColor(clear);
    context_->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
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

  QorDeviceCounters Counters() {
    QorDeviceCounters current{}, last{};
    qorDevice_GetCounters(g_pD3DDev, &current, &last);
    return current;
  }

  // ARGB of the pixel at client x, y (y down), alpha forced to 0xFF.
  uint32_t Pixel(int x, int y) {
    glFinish();
    uint8_t p[4] = {};
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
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

  HWND window_ = nullptr;
  ID3DXContext* context_ = nullptr;
};

}  // namespace qortest

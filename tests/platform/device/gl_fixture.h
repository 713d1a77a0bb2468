#pragma once
// A device over a hidden 64×64 SDL window (offscreen driver in tests), with
// helpers to draw pre-transformed quads and read pixels back.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qor/platform/d3dx.h"
#include "qor/platform/sdlwindow.h"

namespace qortest {

constexpr int kSize = 64;

struct TLVertex {
  float x, y, z, rhw;
  DWORD color;
  float u, v;
};
constexpr DWORD kTLFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline int channel(uint32_t argb, int shift) { return int((argb >> shift) & 255); }
inline int red(uint32_t c) { return channel(c, 16); }
inline int green(uint32_t c) { return channel(c, 8); }
inline int blue(uint32_t c) { return channel(c, 0); }

// True when every colour channel is within tolerance.
inline ::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance) {
  for (int s : {16, 8, 0})
    if (std::abs(channel(actual, s) - channel(expected, s)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "colour 0x" << (actual & 0xFFFFFF) << " expected 0x"
                                           << (expected & 0xFFFFFF) << std::dec << " within " << tolerance;
  return ::testing::AssertionSuccess();
}

class GLDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    window_ = SDL_CreateWindow("device test", 0, 0, windowSize_, windowSize_, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    hwnd_ = qorSystem_WrapSDLWindow(window_);
    ASSERT_EQ(D3DXCreateContextEx(D3DX_DEFAULT, 0, hwnd_, nullptr, 32, 0, 24, 8, 1, D3DX_DEFAULT, D3DX_DEFAULT,
                                  D3DX_DEFAULT, &ctx_),
              S_OK);
    dev_ = ctx_->GetD3DDevice();
    dd_ = ctx_->GetDD();
    ASSERT_NE(dev_, nullptr);
    ASSERT_EQ(qorDevice_IsNull(dev_), 0);
    // A plain starting point: no lighting, no culling, no depth.
    dev_->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev_->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  }
  void TearDown() override {
    // Every GL call the device made was valid.
    if (ctx_) {
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    if (dev_)
      for (DWORD stage = 0; stage < QOR_D3D_MAX_STAGES; ++stage) dev_->SetTexture(stage, nullptr);
    for (IDirectDrawSurface7* t : owned_) t->Release();
    if (dd_) dd_->Release();
    if (dev_) dev_->Release();
    if (ctx_) ctx_->Release();
    if (hwnd_) qorSystem_ReleaseWrappedWindow(hwnd_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void clear(D3DCOLOR color) {
    ASSERT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0), D3D_OK);
  }

  // ARGB of the pixel at x, y (top-left origin, as D3D).
  uint32_t pixel(int x, int y) {
    uint32_t c = 0;
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &c);
    return c;
  }
  std::vector<uint32_t> frame() {
    std::vector<uint32_t> f(size_t(kSize) * kSize);
    glReadPixels(0, 0, kSize, kSize, GL_BGRA, GL_UNSIGNED_BYTE, f.data());
    return f;
  }

  // A pre-transformed quad from (x0, y0) to (x1, y1) in pixels, texture 0..1.
  HRESULT drawQuad(float x0, float y0, float x1, float y1, DWORD color, float z = 0.5f, float u0 = 0, float v0 = 0,
                   float u1 = 1, float v1 = 1) {
    TLVertex q[4] = {{x0, y0, z, 1, color, u0, v0},
                     {x1, y0, z, 1, color, u1, v0},
                     {x0, y1, z, 1, color, u0, v1},
                     {x1, y1, z, 1, color, u1, v1}};
    return dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLFVF, q, 4, 0);
  }
  HRESULT fullQuad(DWORD color) { return drawQuad(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, color); }

  // A texture of w×h from ARGB texels (one level, A8R8G8B8 unless told).
  IDirectDrawSurface7* makeTexture(DWORD w, DWORD h, const std::vector<uint32_t>& texels,
                                   D3DX_SURFACEFORMAT format = D3DX_SF_A8R8G8B8) {
    DWORD flags = D3DX_TEXTURE_NOMIPMAP, tw = w, th = h;
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(dev_, &flags, &tw, &th, &format, nullptr, &t, nullptr), S_OK);
    if (!t) return nullptr;
    EXPECT_EQ(D3DXLoadTextureFromMemory(dev_, t, 0, const_cast<uint32_t*>(texels.data()), nullptr, D3DX_SF_A8R8G8B8,
                                        w * 4, nullptr, D3DX_FT_POINT),
              S_OK);
    return t;
  }

  // A texture bound on stage 0 and released when the test ends.
  IDirectDrawSurface7* useTexture(DWORD w, DWORD h, const std::vector<uint32_t>& texels) {
    IDirectDrawSurface7* t = makeTexture(w, h, texels);
    if (t) {
      owned_.push_back(t);
      dev_->SetTexture(0, t);
    }
    return t;
  }

  std::vector<IDirectDrawSurface7*> owned_;
  SDL_Window* window_ = nullptr;
  HWND hwnd_ = nullptr;
  int windowSize_ = kSize;  // the window's width and height (the helpers draw and read kSize × kSize)
  ID3DXContext* ctx_ = nullptr;
  IDirect3DDevice7* dev_ = nullptr;
  IDirectDraw7* dd_ = nullptr;
};

}  // namespace qortest

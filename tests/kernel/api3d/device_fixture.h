#pragma once
// A drawing device over a hidden SDL window for the 3D API tests: the device
// globals are set as the kernel's start-up would set them, and pixels are read
// back from the frame with glReadPixels.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "qor/kernel/globals.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/sdlwindow.h"

namespace qortest {

constexpr int kViewSize = 64;

class DeviceEnvironment {
 public:
  // Creates the window, context and globals once per test program.
  static bool Start() {
    if (context_) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    window_ = SDL_CreateWindow("qor api3d test", 0, 0, kViewSize, kViewSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) return false;
    hwnd_ = qorSystem_WrapSDLWindow(window_);
    if (FAILED(D3DXInitialize())) return false;
    if (FAILED(D3DXCreateContext(D3DX_DEFAULT, 0, hwnd_, kViewSize, kViewSize, &context_)) || !context_) return false;
    g_pD3DX = context_;
    g_pD3DDev = context_->GetD3DDevice();
    g_pD3D = context_->GetD3D();
    g_pDD = context_->GetDD();
    return g_pD3DDev && g_pDD;
  }
  static ID3DXContext* Context() { return context_; }

 private:
  static inline SDL_Window* window_ = nullptr;
  static inline HWND hwnd_ = nullptr;
  static inline ID3DXContext* context_ = nullptr;
};

// 0xAARRGGBB of the pixel at x, y (origin top-left, as the device counts).
inline uint32_t ReadPixel(int x, int y) {
  uint8_t rgba[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, kViewSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return ((uint32_t)rgba[3] << 24) | ((uint32_t)rgba[0] << 16) | ((uint32_t)rgba[1] << 8) | rgba[2];
}

// True when every colour channel of a and b differs by at most tolerance.
inline bool ColorNear(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    if (ca - cb > tolerance || cb - ca > tolerance) return false;
  }
  return true;
}

inline ::testing::AssertionResult PixelNear(int x, int y, uint32_t expected, int tolerance = 2) {
  const uint32_t got = ReadPixel(x, y);
  if (ColorNear(got, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << "pixel " << std::dec << x << "," << y << " is 0x" << std::hex
                                       << (got & 0xFFFFFF) << ", expected 0x" << (expected & 0xFFFFFF);
}

// A pre-transformed quad from (x0, y0) to (x1, y1) in pixels at depth z, in
// one diffuse colour, texture coordinates 0..1.
inline void DrawQuad(float x0, float y0, float x1, float y1, float z, D3DCOLOR diffuse) {
  D3DTLVERTEX v[4] = {
      {x0, y0, z, 1.0f, diffuse, 0, 0.0f, 0.0f},
      {x1, y0, z, 1.0f, diffuse, 0, 1.0f, 0.0f},
      {x0, y1, z, 1.0f, diffuse, 0, 0.0f, 1.0f},
      {x1, y1, z, 1.0f, diffuse, 0, 1.0f, 1.0f},
  };
  g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v, 4, 0);
}

inline void FullQuad(D3DCOLOR diffuse, float z = 0.5f) { DrawQuad(0, 0, kViewSize, kViewSize, z, diffuse); }

}  // namespace qortest

#pragma once
// A drawing device over a hidden window for the 3D API tests: the shared test
// device (tests/support/test_device.h), published as the kernel's, kept for
// the whole test program; pixels are read back from its frame.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "support/test_device.h"

namespace qortest {

constexpr int kViewSize = 64;

// The device lives from the first Start to the end of the test run, when the
// run's tear-down closes it (before any library's own clean-up at exit).
class DeviceEnvironment : public ::testing::Environment {
 public:
  // Opens the window and device once per test program.
  static bool Start() {
    if (Device().IsOpen()) return true;
    static const bool registered = (::testing::AddGlobalTestEnvironment(new DeviceEnvironment), true);
    (void)registered;
    return Device().Open(kViewSize, kViewSize, "qor api3d test");
  }
  static ID3DXContext* Context() { return Device().Context(); }
  static WindowDevice& Device() {
    static WindowDevice device;
    return device;
  }
  void TearDown() override { Device().Close(); }
};

// 0xAARRGGBB of the pixel at x, y (origin top-left, as the device counts).
inline uint32_t ReadPixel(int x, int y) { return DeviceEnvironment::Device().ReadPixel(x, y); }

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

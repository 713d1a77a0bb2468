#pragma once
// Effects on screen (Mesa, offscreen): a 96 x 96 window looking down -z at the
// origin from 5 units, so the plane z = 0 shows x and y in -5..5, with the
// 3D API and stream started over whichever effect fixture Base is.
#include <utility>

#include "effect/effect_fixture.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/stream3d.h"
#include "support/test_device.h"

namespace effecttest {

constexpr int kPixelSize = 96;
constexpr float kPixelEye = 5.0f;

// Looking down -z in the left-handed view, +x runs to the left of the screen.
inline int PixelX(float x) { return int((1.0f - x / kPixelEye) * 0.5f * kPixelSize); }
inline int PixelY(float y) { return int((1.0f - y / kPixelEye) * 0.5f * kPixelSize); }

template <class Base>
class PixelFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ASSERT_TRUE(window_.Open(kPixelSize, kPixelSize, "effects"));
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    qortest::LookAtOrigin(kPixelEye);
  }
  void TearDown() override {
    this->EffectTest::TearDown();  // the effects release their textures first
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
    window_.Close();
  }
  // One frame of ms; depth cleared to clearZ.
  void DrawFrame(DWORD ms, float clearZ = 1.0f) {
    IDirect3DDevice7* device = g_pD3DDev;
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, clearZ, 0);
    EXPECT_EQ(this->Frame(ms), S_OK);
    ASSERT_EQ(device->EndScene(), S_OK);
  }
  uint32_t Red(int x, int y) const { return (window_.ReadPixel(x, y) >> 16) & 0xFFu; }
  // Pixels of a rectangle (inclusive, any corner order) brighter than 24 in red.
  int Lit(int x0, int y0, int x1, int y1) const {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += Red(x, y) > 24;
    return n;
  }
  qortest::WindowDevice window_;
};

}  // namespace effecttest

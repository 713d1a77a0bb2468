// The sky's passes read back as pixels on Mesa: the luminaries' glare and
// dazzle probe, the mirrored pass, the sky box faces and the quarters of a
// non-tiled sky layer. Window-mode tests answer a luminary's visibility through
// the sky dome's door; the dazzle tests run in full screen, with the window's depth
// and back buffer standing in for the full-screen surfaces.
// Mutated sky data that still reads is drawn as well.
#include <cmath>
#include <random>

#include "skydome/skydome_render_fixture.h"

#include "qor/utils/degrees.h"
#include "support/mutation.h"

using namespace skytest;

namespace {

// Channels within tolerance of an expected 0xRRGGBB.
::testing::AssertionResult Near(uint32_t pixel, uint32_t expected, int tolerance = 3) {
  if (std::abs(R(pixel) - R(expected)) <= tolerance && std::abs(Gc(pixel) - Gc(expected)) <= tolerance &&
      std::abs(B(pixel) - B(expected)) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << "pixel " << pixel << " expected about " << expected;
}

// 0xRRGGBB of colour scaled by alpha / 255.
uint32_t Scaled(uint32_t colour, int alpha) {
  auto ch = [&](int shift) { return uint32_t(std::lround(double((colour >> shift) & 0xFF) * alpha / 255.0)) << shift; };
  return ch(16) | ch(8) | ch(0);
}

// --- glare --------------------------------------------------------------------------

class SkyDomeGlare : public SkyDomeRender {
 protected:
  void SetUp() override {
    SkyDomeRender::SetUp();
    if (HasFatalFailure()) return;
    door_ = {FakeIntersection};
    qorSkyDome_ConnectModules(&door_);
  }
  // Far from the sprite and any flare: only the glare reaches it.
  uint32_t Corner() { return Pixel(3, kH - 4) & 0x00FFFFFFu; }
  qorSkyDomeDoor door_{};
};

// The glare covers the viewport with the luminary's colour at an alpha of
// (direction . forward)^exponent x dazzle x intensity.
TEST_F(SkyDomeGlare, CoversTheViewportByAngleIntensityAndVisibility) {
  const uint32_t colour = 0xC86432;  // 200, 100, 50
  struct Case {
    const char* name;
    float lookElevation, intensity, exponent;
    int hidden;
    uint32_t expected;
  };
  // The luminary stands 9.85 degrees up (azimuth 0, elevation 10 on the sky's
  // 100-unit box); looking 30 degrees down turns the camera 39.85 degrees away.
  const float away = std::pow(std::cos(39.85f * kDegreesToRadians), 4.0f);
  const Case cases[] = {
      {"facing it at half intensity", 9.85f, 50, 1, 0, Scaled(colour, 127)},
      {"turned away, exponent 4", -30, 100, 4, 0, Scaled(colour, int(away * 255.0f))},
      {"hidden by the terrain", 9.85f, 100, 1, 1, 0},
      {"intensity over 100 % is full, not wrapped", 9.85f, 250, 1, 0, colour},
      {"120 % turned away glares a fifth more", -30, 120, 4, 0, Scaled(colour, int(away * 1.2f * 255.0f))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(qorSkyDome_Reset(), S_OK);
    ASSERT_EQ(qorSkyDome_CreateLuminary("", 0, 10, 10, 200, 100, 50, c.intensity, c.exponent, 0), S_OK);
    gTerrainHit = c.hidden;
    Look(c.lookElevation, 0);
    Frame();
    EXPECT_TRUE(Near(Corner(), c.expected));
  }
}

// The engine's own cameras look along -z of camera space (their views hold
// minus the forward direction in the third column, the projection has -1 at
// (3,4)). Facing the luminary through such a camera still brings the glare at
// the strength of a camera that looks along +z.
TEST_F(SkyDomeGlare, FollowsWhereTheCameraLooksUnderAProjectionAlongMinusZ) {
  ASSERT_EQ(qorSkyDome_CreateLuminary("", 0, 10, 10, 200, 100, 50, 50, 1, 0), S_OK);
  Look(9.85f, 0);
  Frame();
  const uint32_t alongPlusZ = Corner();
  ASSERT_TRUE(Near(alongPlusZ, Scaled(0xC86432, 127)));

  D3DMATRIX view{}, projection{};
  g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  view._13 = -view._13, view._23 = -view._23, view._33 = -view._33, view._43 = -view._43;
  D3DXMATRIX rh;
  D3DXMatrixPerspectiveFovRH(&rh, 3.1415927f / 2, float(kW) / kH, 1.0f, 1000.0f);
  projection = rh;
  ASSERT_LT(projection._34, 0);
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  Frame();
  EXPECT_TRUE(Near(Corner(), alongPlusZ));
}

// A textured luminary behind the camera binds its texture and draws nothing;
// models without maps drawn next must not pick the texture up.
TEST_F(SkyDomeGlare, LeavesNoTextureBoundAfterTheLuminaries) {
  UseTextures({{"glare_white_sun.bmp", [](int, int) { return 0xFFFFFFu; }}});
  ASSERT_EQ(qorSkyDome_CreateLuminary("glare_white_sun.bmp", 0, 10, 10, 200, 100, 50, 50, 1, 0), S_OK);
  for (float azimuth : {0.0f, 180.0f}) {
    SCOPED_TRACE(azimuth);
    LookAt(azimuth, 9.85f);
    Frame();
    IDirectDrawSurface7* bound = reinterpret_cast<IDirectDrawSurface7*>(1);
    ASSERT_EQ(g_pD3DDev->GetTexture(0, &bound), S_OK);
    EXPECT_EQ(bound, nullptr) << "the sprite's texture stays bound";
    if (bound) bound->Release();
  }
  qorSkyDome_ReleaseTextures();
}

// The glare and a luminary without textures are drawn untextured, whatever
// texture the flares (or anything before) left bound.
TEST_F(SkyDomeGlare, IsNotTintedByTheFlareTexture) {
  UseTextures({{"glare_black_flares.bmp", [](int, int) { return 0x000000u; }}});
  ASSERT_EQ(qorSkyDome_CreateLuminary("", 0, 10, 10, 200, 100, 50, 50, 1, 0), S_OK);
  ASSERT_EQ(qorSkyDome_SetFlaresTexture("glare_black_flares.bmp", 1, 1), S_OK);
  ASSERT_EQ(qorSkyDome_BeginFlares(), S_OK);
  ASSERT_EQ(qorSkyDome_AddFlare(1, 1, -100, 5, 255, 255, 255), S_OK);
  ASSERT_EQ(qorSkyDome_EndFlares(), S_OK);
  Look(9.85f, 0);
  Frame();
  const uint32_t sprite = Pixel(kW / 2, kH / 2);
  EXPECT_TRUE(Near(Corner(), Scaled(0xC86432, 127)));
  Frame();  // the flare texture is still bound from the frame before
  EXPECT_TRUE(Near(Corner(), Scaled(0xC86432, 127)));
  EXPECT_EQ(Pixel(kW / 2, kH / 2), sprite);
  // The sprite's red at full strength under the half glare: 200 / 2 + 100.
  EXPECT_NEAR(R(sprite), 200, 4);
  qorSkyDome_ReleaseTextures();
}

// --- dazzle probe (full screen) -------------------------------------------------------

class SkyDomeDazzle : public SkyDomeRender {
 protected:
  void SetUp() override {
    SkyDomeRender::SetUp();
    if (HasFatalFailure()) return;
    depth_ = device.Context()->GetZBuffer();
    back_ = device.Context()->GetBackBuffer(0);
    ASSERT_NE(depth_, nullptr);
    ASSERT_NE(back_, nullptr);
    // A small white body right under the luminary; the rest of the sky black.
    ASSERT_EQ(qorSkyDome_CreateBody("", 0, 10, 10, 100), S_OK);
    Look(0, 0);
  }
  void TearDown() override {
    qorSkyDomeTest_ForceFullscreen(nullptr, nullptr);
    if (back_) back_->Release();
    if (depth_) depth_->Release();
    SkyDomeRender::TearDown();
  }
  float Dazzle() {
    QorSkyPartView v{};
    EXPECT_TRUE(qorSkyDomeTest_Part(kSkyLuminary, 0, &v));
    return v.dazzle;
  }
  IDirectDrawSurface7* depth_ = nullptr;
  IDirectDrawSurface7* back_ = nullptr;
};

// A bright pixel under the luminary (white: brightness 765, sensitivity 2) sets
// the dazzle's target to 0; it moves there by 0.005 a frame, and back up as
// soon as the pixel is dark. The probe reads the pixel under the luminary, not
// its mirror image: the rows below the horizon are black.
TEST_F(SkyDomeDazzle, MovesTowardsTheBrightnessUnderTheLuminaryByAtMostAStepAFrame) {
  ASSERT_EQ(qorSkyDome_CreateLuminary("", 0, 10, 5, 255, 255, 0, 0, 1, 1), S_OK);
  qorSkyDomeTest_ForceFullscreen(depth_, back_);
  for (int frame = 1; frame <= 4; ++frame) {
    Frame();
    EXPECT_NEAR(Dazzle(), 1.0f - 0.005f * float(frame), 1e-5f) << frame;
  }
  ASSERT_EQ(qorConsole_ExecuteString("SkyDome:Enable 0"), S_OK);  // no sky: black under the luminary
  Frame();
  Frame();
  EXPECT_NEAR(Dazzle(), 0.99f, 1e-5f);
}

// The dazzle stays as it is without the probe flag, and in a window.
TEST_F(SkyDomeDazzle, StaysWithoutTheProbeOrOutsideFullScreen) {
  qorSkyDomeDoor door{FakeIntersection};
  qorSkyDome_ConnectModules(&door);
  struct Case {
    const char* name;
    int probe;
    bool fullScreen;
  } cases[] = {{"no probe, full screen", 0, true}, {"probe in a window", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(qorSkyDome_Reset(), S_OK);
    ASSERT_EQ(qorSkyDome_CreateBody("", 0, 10, 10, 100), S_OK);
    ASSERT_EQ(qorSkyDome_CreateLuminary("", 0, 10, 5, 255, 255, 0, 100, 1, c.probe), S_OK);
    qorSkyDomeTest_ForceFullscreen(c.fullScreen ? depth_ : nullptr, c.fullScreen ? back_ : nullptr);
    Frame();
    Frame();
    EXPECT_EQ(Dazzle(), 1.0f);
    // The luminary was drawn: its full glare (cos 10 degrees off the forward
    // direction) over the black corner.
    EXPECT_TRUE(Near(Pixel(3, kH - 4), Scaled(0xFFFF00, int(std::cos(9.85f * kDegreesToRadians) * 255.0f)), 4));
  }
}

// --- mirrored pass ------------------------------------------------------------------------

// Above the horizon the sky as drawn; below it only what the mirrored pass
// adds (no ground): a blue sky layer and a white half box at half alpha, a
// white body and green clouds as they are. The red luminary keeps its place.
TEST_F(SkyDomeRender, MirroredPassReflectsWhatItsFlagsName) {
  UseTextures({{"mp_sky.bmp", [](int, int) { return 0x0000FFu; }},
               {"mp_cloud.bmp", [](int, int) { return 0x00FF00u; }}});
  qorSkyDomeDoor door{FakeIntersection};
  qorSkyDome_ConnectModules(&door);
  enum Extra { kNone, kGradient, kBody, kClouds, kHalfBox };
  constexpr uint32_t kNotSky = 1;  // above: the gradient, anything but the sky layer's blue
  struct Case {
    const char* name;
    int sky, clouds, bodies;
    const char* console;
    Extra extra;
    uint32_t below, above;  // 0xRRGGBB
  };
  const Case cases[] = {
      {"no reflections", 0, 0, 0, nullptr, kNone, 0x000000, 0x0000FF},
      {"the sky layer at half alpha", 1, 0, 0, nullptr, kNone, 0x000080, 0x0000FF},
      {"reflections switched off", 1, 0, 0, "SkyDome:Reflections 0", kNone, 0x000000, 0x0000FF},
      {"gradient above, sky layer only mirrored", 1, 0, 0, nullptr, kGradient, 0x000080, kNotSky},
      {"bodies", 0, 0, 1, nullptr, kBody, 0x000000, 0x0000FF},
      {"bodies not named", 1, 1, 0, nullptr, kBody, 0x000080, 0x0000FF},
      {"clouds at full alpha", 0, 1, 0, nullptr, kClouds, 0x00FF00, 0x00FF00},
      {"half box at half alpha", 1, 0, 0, nullptr, kHalfBox, 0x808080, 0xFFFFFF},
  };
  // The pixel of the body (10 degrees up) and of its mirror image.
  const int bodyY = kH / 2 - int(std::lround(std::tan(10 * kDegreesToRadians) * kH / 2));
  const int mirrorY = kH - bodyY;
  // The luminary at (-50, 25.9, 86.6) on the sky's box.
  const int lx = kW / 2 - int(std::lround(50.0 / 86.6 * 60)), ly = kH / 2 - int(std::lround(25.9 / 86.6 * 60));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(qorSkyDome_Reset(), S_OK);
    ASSERT_EQ(qorSkyDome_SetupDomeGeometry(32, 90, 0), S_OK);
    if (c.extra == kClouds) {
      ASSERT_EQ(qorSkyDome_CreateClouds("mp_cloud.bmp", 0, 1, 1, 0, 0, 3), S_OK);
    } else if (c.extra == kHalfBox) {
      ASSERT_EQ(qorSkyDome_CreateBox("", 1), S_OK);
    } else {
      ASSERT_EQ(qorSkyDome_CreateSky("mp_sky.bmp", 1, 1, 1), S_OK);
    }
    if (c.extra == kGradient) {
      ASSERT_EQ(qorSkyDome_BeginDomeGradient(), S_OK);
      ASSERT_EQ(qorSkyDome_AddDomeColor(0, 0, 0, 255), S_OK);
      ASSERT_EQ(qorSkyDome_AddDomeColor(100, 255, 0, 0), S_OK);
      ASSERT_EQ(qorSkyDome_EndDomeGradient(), S_OK);
    }
    if (c.extra == kBody) {
      ASSERT_EQ(qorSkyDome_CreateBody("", 0, 10, 10, 100), S_OK);
    }
    ASSERT_EQ(qorSkyDome_CreateLuminary("", -30, 15, 3, 255, 0, 0, 0, 1, 0), S_OK);
    ASSERT_EQ(qorSkyDome_EnableReflections(c.sky, c.clouds, c.bodies, 0), S_OK);
    ASSERT_EQ(qorConsole_ExecuteString(c.console ? c.console : "SkyDome:Reflections 1"), S_OK);
    Look(0, 0);
    Frame();
    Frame();  // the blend factors a box finds are those the frame before left
    const int x = 20;  // away from the body, the luminary and the horizon
    EXPECT_TRUE(Near(Pixel(x, kH - 20), c.below, 4)) << "below";
    if (c.above == kNotSky) {
      EXPECT_GT(R(Pixel(x, 20)), 60) << std::hex << Pixel(x, 20);
    } else {
      EXPECT_TRUE(Near(Pixel(x, 20), c.above, 4)) << "above";
    }
    if (c.extra == kBody) {
      EXPECT_TRUE(Near(Pixel(kW / 2, bodyY), 0xFFFFFF, 4)) << "body";
      EXPECT_TRUE(Near(Pixel(kW / 2, mirrorY), c.bodies ? 0xFFFFFF : c.below, 4)) << "mirror image";
    }
    EXPECT_GT(R(Pixel(lx, ly)), 250) << "luminary";
    EXPECT_LT(R(Pixel(lx, kH - ly)), 250) << "no mirrored luminary";
    qorSkyDome_ReleaseTextures();
  }
  qorConsole_ExecuteString("SkyDome:Reflections 1");
}

// --- sky box --------------------------------------------------------------------------------

// Each face shows the texture its name's suffix gives it, upright on the four
// sides: a face's top half in its bright shade, its bottom half in its dark one.
TEST_F(SkyDomeRender, BoxFacesShowTheirTexturesByNameSuffix) {
  struct Face {
    const char* name;
    uint32_t bright, dark;
    float azimuth, elevation;
  };
  const Face faces[] = {
      {"bx_ft.bmp", 0xFF0000, 0x800000, 0, 0},   {"bx_rt.bmp", 0x00FF00, 0x008000, 90, 0},
      {"bx_bk.bmp", 0x0000FF, 0x000080, 180, 0}, {"bx_lf.bmp", 0xFFFF00, 0x808000, 270, 0},
      {"bx_up.bmp", 0x00FFFF, 0x008080, 0, 90},  {"bx_dn.bmp", 0xFF00FF, 0x800080, 0, -90},
  };
  std::vector<Texture> textures;
  for (const Face& f : faces) {
    const uint32_t bright = f.bright, dark = f.dark;
    textures.push_back({f.name, [bright, dark](int, int y) { return y < 4 ? bright : dark; }});
  }
  UseTextures(textures);
  // Listed out of order: the suffix, not the place in the list, picks the face.
  ASSERT_EQ(qorSkyDome_CreateBox("bx_up.bmp;bx_ft.bmp;bx_dn.bmp;bx_lf.bmp;bx_bk.bmp;bx_rt.bmp", 0), S_OK);
  for (const Face& f : faces) {
    SCOPED_TRACE(f.name);
    LookAt(f.azimuth, f.elevation);
    Frame();
    if (f.elevation == 0) {
      EXPECT_TRUE(Near(Pixel(kW / 2, kH / 4), f.bright, 6)) << "top";
      EXPECT_TRUE(Near(Pixel(kW / 2, kH * 3 / 4), f.dark, 6)) << "bottom";
    } else {
      // Up and down: one side bright, the other dark.
      const uint32_t left = Pixel(kW / 4, kH / 2) & 0xFFFFFFu, right = Pixel(kW * 3 / 4, kH / 2) & 0xFFFFFFu;
      EXPECT_TRUE((Near(left, f.bright, 6) && Near(right, f.dark, 6)) ||
                  (Near(left, f.dark, 6) && Near(right, f.bright, 6)))
          << std::hex << left << " " << right;
    }
  }
  qorSkyDome_ReleaseTextures();
}

// A half box has no down face and its sides end at the horizon: their lower half
// of the texture lies just above it.
TEST_F(SkyDomeRender, HalfBoxEndsAtTheHorizon) {
  UseTextures({{"hb_ft.bmp", [](int, int y) { return y < 4 ? 0xFF0000u : 0x800000u; }},
               {"hb_dn.bmp", [](int, int) { return 0xFF00FFu; }}});
  ASSERT_EQ(qorSkyDome_CreateBox("hb_ft.bmp;hb_dn.bmp", 1), S_OK);
  Look(0, 0);
  Frame();
  EXPECT_TRUE(Near(Pixel(kW / 2, 10), 0xFF0000, 6));           // high up: the top half
  EXPECT_TRUE(Near(Pixel(kW / 2, kH / 2 - 6), 0x800000, 6));   // just above the horizon
  EXPECT_TRUE(Near(Pixel(kW / 2, kH - 10) & 0xFFFFFFu, 0));     // below: nothing
  LookAt(0, -89.9f);
  Frame();
  EXPECT_TRUE(Near(Pixel(kW / 2, kH / 2) & 0xFFFFFFu, 0));      // no down face
  qorSkyDome_ReleaseTextures();
}

// --- large sky ---------------------------------------------------------------------------

// A dome of 256 segments and 64 rings holds more triangles than the port's
// buffer takes in one draw: every one is still drawn, in the gradient and in a
// layer, with no gap anywhere above the horizon.
TEST_F(SkyDomeRender, DomeLargerThanThePortsBufferIsDrawnWhole) {
  struct Case {
    const char* name;
    bool gradient;
  } cases[] = {{"gradient", true}, {"sky layer", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(qorSkyDome_SetupDomeGeometry(256, 90, 0), S_OK);
    if (c.gradient) {
      ASSERT_EQ(qorSkyDome_BeginDomeGradient(), S_OK);
      ASSERT_EQ(qorSkyDome_AddDomeColor(0, 0, 0, 255), S_OK);
      ASSERT_EQ(qorSkyDome_AddDomeColor(100, 255, 0, 0), S_OK);
      ASSERT_EQ(qorSkyDome_EndDomeGradient(), S_OK);
    } else {
      ASSERT_EQ(qorSkyDome_CreateSky("", 1, 1, 1), S_OK);
    }
    for (float azimuth : {0.0f, 120.0f, 240.0f}) {
      LookAt(azimuth, 50);
      Frame();
      int black = 0;
      for (int y = 0; y < kH; y += 2)
        for (int x = 0; x < kW; x += 2) black += (Pixel(x, y) & 0xFFFFFFu) == 0;
      EXPECT_EQ(black, 0) << azimuth;
    }
    ASSERT_EQ(qorSkyDome_Reset(), S_OK);
  }
}

// --- non-tiled sky layer ------------------------------------------------------------------

// The azimuth (degrees, 0 along +z, 90 along +x) of the dome's angle psi, at
// which a dome vertex of segment s of n stands: psi = (s + 0.5) x 360 / n.
float AzimuthOfPsi(float psiDegrees) {
  const float psi = psiDegrees * kDegreesToRadians;
  return std::atan2(-std::cos(psi), std::sin(psi)) / kDegreesToRadians;
}

class SkyDomeQuarters : public SkyDomeRender {
 protected:
  // Quarter k's texture: its left half (u < 0.5) in the bright shade, its right half dark.
  static constexpr uint32_t kBright[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  static constexpr uint32_t kDark[4] = {0x800000, 0x008000, 0x000080, 0x808000};
  void SetUp() override {
    SkyDomeRender::SetUp();
    if (HasFatalFailure()) return;
    std::vector<Texture> textures;
    for (int k = 0; k < 4; ++k) {
      const uint32_t bright = kBright[k], dark = kDark[k];
      textures.push_back({kNames[k], [bright, dark](int x, int) { return x < 4 ? bright : dark; }});
    }
    UseTextures(textures);
  }
  void TearDown() override {
    qorSkyDome_ReleaseTextures();
    SkyDomeRender::TearDown();
  }
  static constexpr const char* kNames[4] = {"sq_0.bmp", "sq_1.bmp", "sq_2.bmp", "sq_3.bmp"};
};

// With 16 segments each quarter spans 4 segments with its own texture once,
// from u 0 at its first segment (on the left as seen from inside) to u 1.
TEST_F(SkyDomeQuarters, EachQuarterSpansItsOwnTextureOnce) {
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(16, 90, 0), S_OK);
  ASSERT_EQ(qorSkyDome_CreateSky("sq_0.bmp;sq_1.bmp;sq_2.bmp;sq_3.bmp", 1, 1, 0), S_OK);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const float middle = (float(k * 4) + 2.5f) * 22.5f;  // psi halfway across the quarter
    for (float elevation : {30.0f, 80.0f}) {             // the strips, and the cap round the apex
      LookAt(AzimuthOfPsi(middle), elevation);
      Frame();
      const int off = elevation > 60 ? 5 : 20;  // near the apex a pixel spans more azimuth
      EXPECT_TRUE(Near(Pixel(kW / 2 - off, kH / 2), kBright[k], 8)) << elevation;
      EXPECT_TRUE(Near(Pixel(kW / 2 + off, kH / 2), kDark[k], 8)) << elevation;
    }
  }
}

// With 18 segments a quarter is 4 segments: segments 16 and 17 are left out and
// the last quarter closes on segment 0, its texture stretched over the gap.
TEST_F(SkyDomeQuarters, SegmentsPastFourQuartersAreLeftOutAndTheLastQuarterCloses) {
  ASSERT_EQ(qorSkyDome_SetupDomeGeometry(18, 90, 0), S_OK);
  ASSERT_EQ(qorSkyDome_CreateSky("sq_0.bmp;sq_1.bmp;sq_2.bmp;sq_3.bmp", 1, 1, 0), S_OK);
  // psi 340 lies between segment 15 (psi 310) and segment 0 (psi 10), where
  // segments 16 and 17 would be: the last quarter's u runs from 0.75 to 1 there.
  for (float elevation : {30.0f, 75.0f}) {
    SCOPED_TRACE(elevation);
    LookAt(AzimuthOfPsi(340), elevation);
    Frame();
    EXPECT_TRUE(Near(Pixel(kW / 2, kH / 2), kDark[3], 8));
    // The first quarter starts at segment 0 (psi 10): u below 0.5 just after it.
    LookAt(AzimuthOfPsi(30), elevation);
    Frame();
    EXPECT_TRUE(Near(Pixel(kW / 2, kH / 2), kBright[0], 8));
  }
}

// --- damaged data --------------------------------------------------------------------

// Seeded mutations of a sky with every kind of part (bit flips, edge words,
// byte runs, cuts, chunks removed or repeated): a mutant that reads is selected
// and drawn, towards the horizon and overhead, as the data gives it (positions,
// colours, sizes and counts). The sanitizer build sees any overflow or read
// past an array on the way. QOR_FUZZ_ITERATIONS and QOR_FUZZ_SEED run it longer
// or with other mutants.
TEST_F(SkyDomeRender, SeededMutantsThatReadAreDrawn) {
  BuildFullSky();
  const std::vector<uint8_t> good = WriteCurrent(scratch, "good.sky");
  const std::string path = scratch.Path("mutant.sky");
  const qortest::FuzzRun run = qortest::FuzzSettings(300, 20261215);
  SCOPED_TRACE(run.Trace());
  std::mt19937 random(run.seed);
  unsigned long read = 0;
  for (unsigned long n = 0; n < run.iterations; ++n) {
    std::vector<uint8_t> bytes = good;
    qortest::MutateAny(bytes, random);
    WriteBytes(path, bytes);
    void* h = nullptr;
    if (FAILED(ReadHandle(path, &h))) continue;
    ++read;
    ASSERT_EQ(qorSkyDome_SelectSkyDome(h), S_OK) << "mutant " << n;
    Look(n % 2 ? 80.0f : 5.0f, 0);
    Frame();
    qorSkyDome_CloseHandle(h);
  }
  if (run.Tallied()) {
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, run.iterations);
  }
}

}  // namespace

// The sky drawn on Mesa and read back as pixels. Window-mode tests answer the
// luminary's visibility through the sky dome's door; full-screen tests read the
// depth buffer, with the window's depth and back buffer standing in for the
// full-screen surfaces.
#include "qor/platform/system_test.h"
#include "skydome/skydome_render_fixture.h"
#include "support/case_name.h"
#include "support/reference_image.h"

using namespace skytest;

namespace {

TEST_F(SkyDomeRender, GradientShowsItsZenithAndHorizonColours) {
  GradientDome();
  Look(89.9f, 0);
  Frame();
  const uint32_t zenith = Pixel(kW / 2, kH / 2);
  EXPECT_LT(R(zenith), 40) << std::hex << zenith;
  EXPECT_GT(B(zenith), 215) << std::hex << zenith;
  Look(0, 0);
  Frame();
  const uint32_t horizon = Pixel(kW / 2, kH / 2 - 2);
  EXPECT_GT(R(horizon), 200) << std::hex << horizon;
  EXPECT_LT(B(horizon), 60) << std::hex << horizon;
  // Further up the colour turns towards blue.
  const uint32_t higher = Pixel(kW / 2, 2);
  EXPECT_GT(B(higher), B(horizon) + 40) << std::hex << higher;
}

TEST_F(SkyDomeRender, BodyIsDrawnInFrontOfTheDome) {
  GradientDome();
  ASSERT_EQ(qorSkyDome_CreateBody("", 0, 10, 40, 100), S_OK);
  Frame();
  int lx, ly, fx, fy;
  LuminaryPixels(&lx, &ly, &fx, &fy);
  EXPECT_EQ(Pixel(lx, ly) & 0x00FFFFFFu, 0x00FFFFFFu) << std::hex << Pixel(lx, ly);
  const uint32_t sky = Pixel(4, 4);
  EXPECT_NE(sky & 0x00FFFFFFu, 0x00FFFFFFu);
  EXPECT_GT(R(sky) + B(sky), 150);
}

TEST_F(SkyDomeRender, LuminaryAndFlareInAWindowFollowTheDoor) {
  GradientDome();
  LuminaryWithFlare();
  int lx, ly, fx, fy;
  LuminaryPixels(&lx, &ly, &fx, &fy);
  // Without the terrain runtime the luminary counts as hidden.
  Frame();
  const uint32_t skyAtSun = Pixel(lx, ly), skyAtFlare = Pixel(fx, fy);
  EXPECT_LT(Gc(skyAtFlare), 30);

  qorSkyDomeDoor door{FakeIntersection};
  ASSERT_EQ(qorSkyDome_ConnectModules(&door), S_OK);
  Frame();
  EXPECT_GT(gTerrainCalls, 0);
  EXPECT_GE(R(Pixel(lx, ly)), 250) << std::hex << Pixel(lx, ly);
  EXPECT_GT(Gc(Pixel(fx, fy)), 150) << std::hex << Pixel(fx, fy);

  gTerrainHit = 1;  // the terrain stands between camera and luminary
  Frame();
  EXPECT_EQ(Pixel(lx, ly), skyAtSun);
  EXPECT_EQ(Pixel(fx, fy), skyAtFlare);
}

TEST_F(SkyDomeRender, LuminaryInFullScreenIsHiddenByABoxInTheDepthBuffer) {
  GradientDome();
  LuminaryWithFlare();
  IDirectDrawSurface7* depth = device.Context()->GetZBuffer();
  IDirectDrawSurface7* back = device.Context()->GetBackBuffer(0);
  ASSERT_NE(depth, nullptr);
  qorSkyDomeTest_ForceFullscreen(depth, back);
  int lx, ly, fx, fy;
  LuminaryPixels(&lx, &ly, &fx, &fy);
  Frame();
  EXPECT_GE(R(Pixel(lx, ly)), 250) << std::hex << Pixel(lx, ly);
  EXPECT_GT(Gc(Pixel(fx, fy)), 150) << std::hex << Pixel(fx, fy);
  Frame(true);
  EXPECT_EQ(Pixel(lx, ly), 0xFF404040u);   // the box, no sprite over it
  EXPECT_LT(Gc(Pixel(fx, fy)), 100);       // no flare (the box's grey shows)
  qorSkyDomeTest_ForceFullscreen(nullptr, nullptr);
  if (back) back->Release();
  depth->Release();
}

TEST_F(SkyDomeRender, EnableZeroStopsTheSkyWhileLuminariesStillDraw) {
  GradientDome();
  LuminaryWithFlare();
  qorSkyDomeDoor door{FakeIntersection};
  qorSkyDome_ConnectModules(&door);
  int lx, ly, fx, fy;
  LuminaryPixels(&lx, &ly, &fx, &fy);
  Frame();
  EXPECT_NE(Pixel(4, 4), 0xFF000000u);
  ASSERT_EQ(qorConsole_ExecuteString("SkyDome:Enable 0"), S_OK);
  Frame();
  EXPECT_EQ(Pixel(4, 4), 0xFF000000u);  // the clear colour: no sky
  EXPECT_GE(R(Pixel(lx, ly)), 250);
  EXPECT_GT(Gc(Pixel(fx, fy)), 150);
  ASSERT_EQ(qorConsole_ExecuteString("SkyDome:Enable 1"), S_OK);
  Frame();
  EXPECT_NE(Pixel(4, 4), 0xFF000000u);
}

TEST_F(SkyDomeRender, FirstFrameTimeIsZero) {
  GradientDome();
  qorSkyDomeTest_ResetFrameClock();
  Frame();
  EXPECT_EQ(qorSkyDomeTest_FrameTime(), 0.0f);
  Frame();
  EXPECT_LT(qorSkyDomeTest_FrameTime(), 1.0f);
}

// The module finalised and started again: the first frame of the new start
// steps nothing, as the first frame of the first one did, however soon after
// the last frame of the first start it comes.
DWORD g_skyTick = 0;
DWORD SkyTick() { return g_skyTick; }

struct StartAgainCase {
  const char* what;
  DWORD gap;  // from the last frame of the first start to the first of the second
};
class SkyDomeStartAgain : public SkyDomeRender, public ::testing::WithParamInterface<StartAgainCase> {
 protected:
  void TearDown() override {
    qorSystemTest_SetTickSource(nullptr);
    SkyDomeRender::TearDown();
  }
};

TEST_P(SkyDomeStartAgain, TheFirstFrameAfterARestartOfTheModuleStepsNothing) {
  g_skyTick = 5000;
  qorSystemTest_SetTickSource(SkyTick);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the first start" : "the second start");
    GradientDome();
    Frame();
    EXPECT_EQ(qorSkyDomeTest_FrameTime(), 0.0f) << "its first frame";
    g_skyTick += 40;
    Frame();
    EXPECT_FLOAT_EQ(qorSkyDomeTest_FrameTime(), 0.04f) << "its second frame";
    ASSERT_EQ(qorSkyDome_Finalize(), S_OK);
    ASSERT_EQ(qorSkyDome_Initialize(), S_OK);
    g_skyTick += GetParam().gap;
  }
}

INSTANTIATE_TEST_SUITE_P(SkyDome, SkyDomeStartAgain,
                         ::testing::Values(StartAgainCase{"at once", 0}, StartAgainCase{"40 ms later", 40},
                                           StartAgainCase{"half a second later", 500},
                                           StartAgainCase{"a second later", 1000}),
                         qortest::NameFromWhat());

TEST_F(SkyDomeRender, FullSkyWithEveryPartDrawsWithoutMissingTextures) {
  BuildFullSky();
  qorSkyDomeDoor door{FakeIntersection};
  qorSkyDome_ConnectModules(&door);
  Frame();
  // The gradient dome fills the top of the screen; the ground and horizon the bottom.
  EXPECT_NE(Pixel(kW / 2, 2), 0xFF000000u);
}

// An 8 x 8 24-bit BMP checkered in two colours (0xRRGGBB).
std::vector<uint8_t> CheckerBmp(uint32_t a, uint32_t b) {
  return Bmp([a, b](int x, int y) { return ((x / 2 + (7 - y) / 2) % 2) ? a : b; });
}

// The full textured sky of the reference picture: every part class, flares
// and the sky dome's door, with the textures written into the scratch folder.
void BuildTexturedSky(Scratch& scratch) {
  const struct {
    const char* name;
    uint32_t a, b;
  } textures[] = {{"day.bmp", 0x3060C0, 0x4070D0},   {"cloud.bmp", 0x808080, 0x202020}, {"earth.bmp", 0x306020, 0x508030},
                  {"fog.bmp", 0x404040, 0x101010},   {"moon.bmp", 0xE0E0D0, 0xA0A090}, {"hill.bmp", 0x204010, 0x306018},
                  {"sun.bmp", 0xFFFFFF, 0xFFFF80},   {"flares.bmp", 0xFFFFFF, 0x808080}};
  std::string folder;
  for (const auto& t : textures) {
    const std::string path = scratch.Path(t.name);
    WriteBytes(path, CheckerBmp(t.a, t.b));
    folder = path.substr(0, path.rfind('/') + 1);
  }
  ASSERT_EQ(qor3DAPI_AddTexturePath(folder.c_str()), S_OK);
  ASSERT_EQ(qorSkyDome_SetupGeometry(32, 90, 8, 2, 7), S_OK);
  ASSERT_EQ(qorSkyDome_EnableFading(255, 200, 150, 3, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateSky("day.bmp", 4, 4, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateClouds("cloud.bmp", 10, 3, 3, 0, 0, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateEarth("earth.bmp", 6, 6), S_OK);
  ASSERT_EQ(qorSkyDome_CreateFog("fog.bmp", 0, 2, 2, 0, 0, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateBody("moon.bmp", -30, 25, 15, 100), S_OK);
  ASSERT_EQ(qorSkyDome_SetupHorizontGeometry(16, 8, 2), S_OK);
  ASSERT_EQ(qorSkyDome_CreateHorizont("hill.bmp", 100), S_OK);
  ASSERT_EQ(qorSkyDome_CreateLuminary("sun.bmp", 20, 15, 8, 255, 240, 200, 20, 4, 0), S_OK);
  ASSERT_EQ(qorSkyDome_SetFlaresTexture("flares.bmp", 2, 2), S_OK);
  ASSERT_EQ(qorSkyDome_BeginFlares(), S_OK);
  ASSERT_EQ(qorSkyDome_AddFlare(1, 1, 50, 4, 255, 200, 100), S_OK);
  ASSERT_EQ(qorSkyDome_AddFlare(2, 2, -40, 6, 100, 200, 255), S_OK);
  ASSERT_EQ(qorSkyDome_EndFlares(), S_OK);
}

TEST_F(SkyDomeRender, ReferenceFullSkyInAWindow) {
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  ASSERT_NO_FATAL_FAILURE(BuildTexturedSky(scratch));
  qorSkyDomeDoor door{FakeIntersection};
  qorSkyDome_ConnectModules(&door);
  Look(5, 0);
  textured_ = true;
  qorSkyDomeTest_ResetFrameClock();  // a first frame: no scrolling
  Frame();
  EXPECT_TRUE(qortest::MatchesReference("skydome_full_sky", kW, kH, qortest::ReadFrame(kW, kH)));
  qorSkyDome_ReleaseTextures();
}

// Stopping the sky dome and the 3D API (which frees every texture) and starting
// both again draws the same sky: the sky dome kept no texture of the first start.
TEST_F(SkyDomeRender, AfterARestartWithTheTexturesFreedTheSameSkyIsDrawn) {
  qorSkyDomeDoor door{FakeIntersection};
  auto draw = [&](std::vector<uint32_t>* out) {
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_NO_FATAL_FAILURE(BuildTexturedSky(scratch));
    qorSkyDome_ConnectModules(&door);
    Look(5, 0);
    textured_ = true;
    qorSkyDomeTest_ResetFrameClock();
    Frame();
    *out = qortest::ReadFrame(kW, kH);
  };
  std::vector<uint32_t> first, second;
  ASSERT_NO_FATAL_FAILURE(draw(&first));
  ASSERT_EQ(qorSkyDome_Finalize(), S_OK);  // textures are not released here ...
  qor3DAPI_Finalize();                     // ... the 3D API frees them all
  ASSERT_EQ(qorSkyDome_Initialize(), S_OK);
  ASSERT_NO_FATAL_FAILURE(draw(&second));
  ASSERT_EQ(first.size(), second.size());
  size_t differ = 0;
  for (size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
  EXPECT_EQ(differ, 0u) << "pixels differ";
  qorSkyDome_ReleaseTextures();
}

}  // namespace

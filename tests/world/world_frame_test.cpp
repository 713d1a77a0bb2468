// The demo world drawn by the kernel's own frame on a Mesa window, from the
// free camera's start (the sky above the horizon, the lit ground below it),
// from above the lake's shore (the water, the mirrored shore), from high over
// the hills (the far ground fading into the sky, the fogged cells), and from
// cameras that look below the sky's rim: high up in every direction, past the
// terrain's edges and down onto the lake (no pixel of the cleared frame).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "qor/skydome/skydome.h"
#include "qor/terrain/terrain.h"
#include "qor/terrashader/terrashader.h"
#include "qor/world/world.h"
#include "support/case_name.h"
#include "support/reference_image.h"

namespace {

struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  // Distance ahead of the camera of what each pixel shows, from the depth
  // buffer through the projection in force; 0 where nothing was drawn with depth.
  std::vector<float> ahead;
  float projection[16] = {};  // the projection in force when the world had drawn
  // The mean of each channel over rows [top, bottom) of the middle half of the columns.
  void Mean(int top, int bottom, int out[3]) const {
    long sum[3] = {}, n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = width / 4; x < width * 3 / 4; ++x, ++n) {
        const uint32_t c = argb[size_t(y) * size_t(width) + size_t(x)];
        sum[0] += (c >> 16) & 0xFF, sum[1] += (c >> 8) & 0xFF, sum[2] += c & 0xFF;
      }
    for (int i = 0; i < 3; ++i) out[i] = n ? int(sum[i] / n) : 0;
  }
};
Frame g_frame;

// The frame routine the world installed (its own, or its mission's wrapping
// it), drawn by WorldThenRead.
RenderRoutine g_installed = nullptr;

// The world's routine as installed, then the back buffer read before the
// kernel draws its console and presents.
void WorldThenRead(int paused) {
  g_installed(paused);
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  g_frame.width = vp[2], g_frame.height = vp[3];
  g_frame.argb = qortest::ReadFrame(vp[2], vp[3]);
  std::vector<float> depth(size_t(vp[2]) * size_t(vp[3]));
  glReadPixels(0, 0, vp[2], vp[3], GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  float* p = g_frame.projection;
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  g_frame.ahead.assign(depth.size(), 0.0f);
  for (int y = 0; y < vp[3]; ++y)
    for (int x = 0; x < vp[2]; ++x) {
      const float d = depth[size_t(vp[3] - 1 - y) * size_t(vp[2]) + size_t(x)];
      if (d >= 1.0f) continue;
      // Eye-space z from the window depth: ndc = (p10 z + p14) / (p11 z).
      const float ndc = 2 * d - 1, z = p[14] / (ndc * p[11] - p[10]);
      g_frame.ahead[size_t(y) * size_t(vp[2]) + size_t(x)] = -z;
    }
}

class DemoWorldFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    qorSystemTest_SetMessageBoxHook([](const char*, const char*, UINT) { return 1; });
    // Every frame of these tests sees fixed 20 ms frame times (the water
    // scrolls with them), so that no frame time comes from the machine or from
    // a test before.
    qorSystemTest_SetFixedFrameTime(20);
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(std::filesystem::exists(bin / "base" / "__worlds" / "demo.qorWorld")) << "the build writes it";
    ASSERT_EQ(qorKernel_Initialize("qorWorldFrameTest", GetModuleHandleA(nullptr), 1, (DWORD)-1, width_, height_, 32,
                                   24, 0, 0),
              S_OK);
    kernel_ = true;
    qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
    qorKernel_EnableDisplayGrid(0);
    qorOpenFolder((bin / "base").c_str());
    ASSERT_EQ(qorSkyDome_Initialize(), S_OK);
    ASSERT_EQ(qorTerrain_Initialize(), S_OK);
    // The doors as the shell makes them.
    const qorTerrainDoor door{qorSkyDome_Render, qorSkyDome_RenderLuminaries, qorTerraShader_LitDoorVertices};
    qorTerrain_ConnectModules(&door);
    const qorSkyDomeDoor toTerrain{qorTerrain_FindIntersection};
    qorSkyDome_ConnectModules(&toTerrain);
    ASSERT_EQ(qorWorld_Initialize(nullptr), S_OK);
    ASSERT_EQ(qorWorld_Load("demo", &world_), S_OK);
    ASSERT_EQ(qorWorld_SelectWorld(world_), S_OK);
    ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  }
  void TearDown() override {
    if (world_) {
      qorWorld_StopSimulation();
      qorWorld_CloseHandle(world_);
    }
    qorWorld_Finalize();
    qorSkyDome_ConnectModules(nullptr);
    qorTerrain_ConnectModules(nullptr);
    qorTerrain_Finalize();
    qorSkyDome_Finalize();
    qorCloseFolder();
    if (kernel_) qorKernel_Finalize();
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorSystemTest_SetFixedFrameTime(0);
  }
  // Frames through the kernel with the routine the world installed (the
  // world's own, or the mission's frame hook around it), wrapped to read the
  // frame back.
  void Render(int frames) {
    g_installed = nullptr;
    qorKernel_GetRenderRoutine(&g_installed);
    ASSERT_NE(g_installed, nullptr);
    qorKernel_SetRenderRoutine(WorldThenRead);
    for (int i = 0; i < frames; ++i) ASSERT_EQ(qorKernel_Render(), S_OK);
    qorKernel_SetRenderRoutine(g_installed);
    ASSERT_GT(g_frame.width, 0);
  }
  WorldRecord world_ = nullptr;
  bool kernel_ = false;
  int width_ = 320, height_ = 240;  // the window
};

TEST_F(DemoWorldFrame, TheSkyShowsAboveAndTheLitGroundBelowTheHorizon) {
  Render(3);
  const int h = g_frame.height;
  int sky[3], ground[3];
  g_frame.Mean(0, h / 5, sky);
  g_frame.Mean(h * 3 / 5, h * 4 / 5, ground);
  // The dome's gradient: a light blue.
  EXPECT_GT(sky[2], 150) << sky[0] << " " << sky[1] << " " << sky[2];
  EXPECT_GT(sky[2], sky[0] + 30) << sky[0] << " " << sky[1] << " " << sky[2];
  // The baked grass of the plateau, lit by its texture cells.
  EXPECT_GT(ground[1], 45) << ground[0] << " " << ground[1] << " " << ground[2];
  EXPECT_GT(ground[1], ground[0] + 15) << ground[0] << " " << ground[1] << " " << ground[2];
  EXPECT_GT(ground[1], ground[2] + 15) << ground[0] << " " << ground[1] << " " << ground[2];
}

TEST_F(DemoWorldFrame, TheGroundStaysLitWhenTheSkyDomeLeavesLightingOn) {
  // The sky dome is drawn inside the terrain's frame and puts the device's
  // lighting back on; a frame that begins with lighting on must look the same.
  Render(2);
  int before[3];
  g_frame.Mean(g_frame.height * 3 / 5, g_frame.height * 4 / 5, before);
  qorSkyDome_Render();
  Render(1);
  int after[3];
  g_frame.Mean(g_frame.height * 3 / 5, g_frame.height * 4 / 5, after);
  EXPECT_NEAR(after[1], before[1], 6);
  EXPECT_GT(after[1], 45);
}

TEST_F(DemoWorldFrame, TheSeaShowsFromItsShoreReference) {
  // The lake east of the plateau, seen from above its western shore.
  const float eye[3] = {440, 30, 40}, at[3] = {700, 0, 0};
  ASSERT_EQ(qorWorld_SetCameraPosition(eye, at), S_OK);
  Render(3);
  // Below the far shore the frame is the lake's dark blue water, not the
  // (black) clear colour.
  size_t sea = 0, cleared = 0, below = 0;
  for (size_t i = size_t(g_frame.width) * size_t(g_frame.height * 2 / 3); i < g_frame.argb.size(); ++i, ++below) {
    const uint32_t c = g_frame.argb[i];
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    sea += b >= 35 && b < 150 && b > r + 30 && b > g + 25;
    cleared += (c & 0xFFFFFFu) == 0;
  }
  EXPECT_GT(sea, below * 9 / 10) << "water pixels in the lower third of the frame";
  EXPECT_EQ(cleared, 0u) << "clear-colour pixels in the lower third of the frame";
  // The near water (the lower 40 % of the frame, below the mirrored shore) is
  // one surface: down every column its brightness changes by little from one
  // pixel to the next, with no edge where the sky behind it would end.
  size_t edges = 0;
  for (int x = 0; x < g_frame.width; ++x) {
    int largest = 0;
    for (int y = g_frame.height * 6 / 10; y + 1 < g_frame.height; ++y) {
      const uint32_t a = g_frame.argb[size_t(y) * size_t(g_frame.width) + size_t(x)];
      const uint32_t b = g_frame.argb[size_t(y + 1) * size_t(g_frame.width) + size_t(x)];
      const int step = std::abs(int(a & 0xFF) + int((a >> 8) & 0xFF) + int((a >> 16) & 0xFF) - int(b & 0xFF) -
                                int((b >> 8) & 0xFF) - int((b >> 16) & 0xFF));
      largest = std::max(largest, step);
    }
    edges += largest > 60;
  }
  EXPECT_EQ(edges, 0u) << "columns of the near water crossed by an edge";
  EXPECT_TRUE(qortest::MatchesReference("world_demo_sea", g_frame.width, g_frame.height, g_frame.argb));
  // The far shore is mirrored in the water: without the cells' reflection
  // triangles a band of the water below the shore changes.
  const std::vector<uint32_t> mirrored = g_frame.argb;
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:Reflections 0"), S_OK);
  Render(1);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:Reflections 1"), S_OK);
  size_t changed = 0;
  for (size_t i = 0; i < mirrored.size(); ++i) {
    const uint32_t a = mirrored[i], b = g_frame.argb[i];
    changed += std::abs(int(a & 0xFF) - int(b & 0xFF)) + std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)) +
                   std::abs(int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF)) >
               30;
  }
  EXPECT_GT(changed, size_t(g_frame.width) * 2) << "pixels of the mirrored shore";
}

int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
int Blue(uint32_t c) { return int(c & 0xFF); }

TEST_F(DemoWorldFrame, FromAboveTheHillsTheFarGroundFadesIntoTheSkyReference) {
  // The free camera raised 120 units over the plateau, looking south over
  // the hills to the far plane, which lies below the horizon from there.
  const float eye[3] = {0, 120, 100}, at[3] = {0, 60, -500};
  ASSERT_EQ(qorWorld_SetCameraPosition(eye, at), S_OK);
  Render(3);
  float fov = 0, nearPlane = 0, farPlane = 0;
  ASSERT_EQ(qorTerrain_GetFrustrum(qorWorld_GetTerrain(world_), &fov, &nearPlane, &farPlane), S_OK);
  const int w = g_frame.width, h = g_frame.height;
  size_t black = 0, far = 0, faded = 0, drawn = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const uint32_t c = g_frame.argb[i];
      const float ahead = g_frame.ahead[i];
      if (ahead <= 0) continue;
      ++drawn;
      black += Red(c) + Green(c) + Blue(c) < 24;
      if (ahead < farPlane * 0.93f) continue;
      // Drawn within the last 7 % before the far plane: the ramp leaves at
      // most 7 % of the ground, so the pixel is close to the sky above it.
      int above = y - 1;
      while (above >= 0 && g_frame.ahead[size_t(above) * size_t(w) + size_t(x)] > 0) --above;
      if (above < 0) continue;
      const uint32_t sky = g_frame.argb[size_t(above) * size_t(w) + size_t(x)];
      ++far;
      faded += std::abs(Red(c) - Red(sky)) <= 32 && std::abs(Green(c) - Green(sky)) <= 32 &&
               std::abs(Blue(c) - Blue(sky)) <= 32;
    }
  EXPECT_GT(drawn, size_t(w * h / 3)) << "ground in view";
  EXPECT_EQ(black, 0u) << "black pixels of " << drawn << " drawn";
  EXPECT_GT(far, size_t(w / 2)) << "ground drawn next to the far plane";
  EXPECT_GT(faded, far * 95 / 100) << "of " << far << " pixels next to the far plane, faded into the sky";
  EXPECT_TRUE(qortest::MatchesReference("world_demo_far_hills", w, h, g_frame.argb));
}

// A clock that moves only when the test moves it, so two runs see the same frame times.
DWORD g_now = 1000;
DWORD TestTick() { return g_now; }

// Everything the fixture starts is stopped and started again in the same
// process: the second start loads the same world and draws the same frames,
// with the same textures (the sky dome's flare among them) and commands.
TEST_F(DemoWorldFrame, ASecondStartInTheProcessDrawsTheSameFrames) {
  qorSystemTest_SetTickSource(TestTick);
  auto run = [&](std::vector<uint32_t>* out) {
    for (int i = 0; i < 4; ++i) {
      g_now += 40;
      ASSERT_NO_FATAL_FAILURE(Render(1));
    }
    *out = g_frame.argb;
    const char* const commands[][2] = {{"World", "CreateVehicle"}, {"SkyDome", "Enable"}, {"Terrain", "Fragments"}};
    for (const auto& c : commands) {
      uint32_t id = 0xFFFFFFFFu;
      qorConsole_GetCommandID(c[0], c[1], &id);
      EXPECT_NE(id, 0xFFFFFFFFu) << c[0] << ":" << c[1];
    }
  };
  std::vector<uint32_t> first, second;
  run(&first);
  TearDown();
  world_ = nullptr, kernel_ = false;
  g_now = 1000;
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  run(&second);
  qorSystemTest_SetTickSource(nullptr);
  ASSERT_EQ(first.size(), second.size());
  size_t differ = 0;
  for (size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
  EXPECT_EQ(differ, 0u) << "of " << first.size() << " pixels";
}

TEST_F(DemoWorldFrame, TheVehiclesDefaultShadowShipsAsASoftDisc) {
  // The vehicle module loads it as A4R4G4B4 for every type without a shadow of its own.
  TextureHandle shadow = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTexture("models\\defshadow.dds", &shadow, 1, D3DX_SF_A4R4G4B4, 1), S_OK);
  DWORD width = 0, height = 0;
  EXPECT_EQ(qor3DAPI_GetTextureSize(shadow, &width, &height), S_OK);
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 64u);
  qor3DAPI_DestroyTexture(&shadow);
  // Black, opaque at the centre and clear at the corners.
  const std::filesystem::path file =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "base" / "models" / "defshadow.dds";
  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_TRUE(f);
  std::vector<uint8_t> bytes(4 + 124 + 64 * 64 * 4);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  ASSERT_EQ(got, bytes.size());
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &bytes[128 + size_t(y * 64 + x) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  EXPECT_GT(pixel(32, 32) >> 24, 0xE0u);
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(pixel(32, 32) & 0xFFFFFFu, 0u);
}

// A camera of the free camera's reach, for the pictures below.
struct View {
  const char* what;
  float eye[3], at[3];
  const char* reference;  // tests/data/<reference>.png, or null
};

// Where the camera looks through pixel (x, y): the elevation of that ray
// above the horizon in degrees, from the camera's eye and target (the world's
// cameras keep the world's up) and the projection the world drew with.
class Rays {
 public:
  Rays(const View& v, const Frame& frame) : width_(frame.width), height_(frame.height) {
    float f[3] = {v.at[0] - v.eye[0], v.at[1] - v.eye[1], v.at[2] - v.eye[2]};
    Normalise(f);
    float r[3] = {-f[2], 0, f[0]};  // forward x up
    Normalise(r);
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    for (int i = 0; i < 3; ++i) forward_[i] = f[i], right_[i] = r[i], up_[i] = u[i];
    for (int i = 0; i < 16; ++i) projection_[i] = frame.projection[i];
  }
  float Elevation(int x, int y) const {
    const float sx = (2.0f * (float(x) + 0.5f) / float(width_) - 1.0f) / projection_[0];
    const float sy = (1.0f - 2.0f * (float(y) + 0.5f) / float(height_)) / projection_[5];
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = forward_[i] + sx * right_[i] + sy * up_[i];
    Normalise(d);
    return std::asin(d[1]) * 57.29578f;
  }

 private:
  static void Normalise(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= l;
  }
  int width_, height_;
  float forward_[3] = {}, right_[3] = {}, up_[3] = {}, projection_[16] = {};
};

// The demo's sky dome is a half sphere of radius 100 whose rim hangs 35 units
// below the camera: its rim is 19.3 degrees below the horizon. Above the rim
// the dome's gradient is added onto the cleared frame, as it is drawn; below
// it nothing but what the world draws may show.
const float kBelowTheRim = -std::atan(35.0f / 100.0f) * 57.29578f - 1.0f;

void PrintTo(const View& v, std::ostream* os) { *os << v.what; }

class DemoWorldViews : public DemoWorldFrame, public ::testing::WithParamInterface<View> {};

// The view is drawn with the frame cleared to black, then once more cleared
// to magenta: a pixel below the dome's rim that changes shows the cleared
// frame, through nothing, through the fading far ground or through the water.
TEST_P(DemoWorldViews, NoPixelBelowTheSkysRimShowsTheClearedFrameReference) {
  const View& v = GetParam();
  ASSERT_EQ(qorWorld_SetCameraPosition(v.eye, v.at), S_OK);
  ASSERT_EQ(qorKernel_SetBackgroundColor(0xFF000000u), S_OK);
  Render(3);
  const Frame black = g_frame;
  ASSERT_EQ(qorKernel_SetBackgroundColor(0xFFFF00FFu), S_OK);
  Render(1);
  const Frame magenta = g_frame;
  ASSERT_EQ(qorKernel_SetBackgroundColor(0xFF000000u), S_OK);
  const Rays rays(v, black);
  size_t below = 0, cleared = 0;
  for (int y = 0; y < black.height; ++y)
    for (int x = 0; x < black.width; ++x) {
      if (rays.Elevation(x, y) > kBelowTheRim) continue;
      ++below;
      const size_t i = size_t(y) * size_t(black.width) + size_t(x);
      const uint32_t a = black.argb[i], b = magenta.argb[i];
      cleared += std::abs(Red(b) - Red(a)) > 24 || std::abs(Blue(b) - Blue(a)) > 24;
    }
  EXPECT_GT(below, size_t(black.width) * 8) << "the view reaches below the sky's rim";
  EXPECT_EQ(cleared, 0u) << "of " << below << " pixels below the rim, showing the cleared frame";
  if (v.reference) {
    // The picture as the frame clears it (black).
    EXPECT_TRUE(qortest::MatchesReference(v.reference, black.width, black.height, black.argb));
  }
}

// A camera at the chase camera's height; the free camera from high over the
// hills, looking 10 degrees down to the horizon in each direction; out past each edge of the 2048-unit terrain;
// over the lake east of the plateau.
const View kViews[] = {
    {"at the chase camera's height on the plateau", {0, 10, 40}, {0, 4, -40}, nullptr},
    {"500 up looking north", {0, 500, 0}, {0, 400, 567}, "world_demo_high_hills"},
    {"500 up looking east", {0, 500, 0}, {567, 400, 0}, nullptr},
    {"500 up looking south", {0, 500, 0}, {0, 400, -567}, nullptr},
    {"500 up looking west", {0, 500, 0}, {-567, 400, 0}, nullptr},
    {"300 up looking south", {0, 300, 0}, {0, 200, -567}, nullptr},
    {"past the east edge", {700, 300, 0}, {1500, 0, 0}, "world_demo_past_the_edge"},
    {"past the west edge", {-700, 300, 0}, {-1500, 0, 0}, nullptr},
    {"past the north edge", {0, 300, 700}, {0, 0, 1500}, nullptr},
    {"past the south edge", {0, 300, -700}, {0, 0, -1500}, nullptr},
    {"over the lake from its shore", {440, 30, 40}, {700, 0, 0}, nullptr},
    {"over the lake from above", {600, 200, 0}, {620, 0, -60}, "world_demo_lake_above"},
};
INSTANTIATE_TEST_SUITE_P(Demo, DemoWorldViews, ::testing::ValuesIn(kViews), qortest::NameFromWhat());

// The demo's ground seen from 300 units up in a window of 1024 x 768, where
// the border between the cells drawn with the detail texture and the fogged
// cells lies in its middle.
class DemoWorldLargeFrame : public DemoWorldFrame {
 protected:
  DemoWorldLargeFrame() { width_ = 1024, height_ = 768; }
};

// A fogged cell takes the ramp's colour where the cells before it take the
// detail texture's level at that distance: the frame is drawn with the fog
// on and again with it off (every cell with the detail), and a fogged pixel
// where the ramp is still opaque keeps its brightness within 7 %, at every
// distance. There the two kinds of cells meet without a step.
TEST_F(DemoWorldLargeFrame, FromHighUpTheFoggedCellsMeetTheGroundBeforeThem) {
  const float eye[3] = {0, 300, 300}, at[3] = {0, 0, -400};
  ASSERT_EQ(qorWorld_SetCameraPosition(eye, at), S_OK);
  Render(3);
  const Frame fogged = g_frame;
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:AlphaFog 0"), S_OK);
  Render(1);
  const Frame plain = g_frame;
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:AlphaFog 1"), S_OK);
  float fov = 0, nearPlane = 0, farPlane = 0;
  ASSERT_EQ(qorTerrain_GetFrustrum(qorWorld_GetTerrain(world_), &fov, &nearPlane, &farPlane), S_OK);
  // The ramp is opaque up to 0.75 of the far plane, measured in the camera's
  // horizontal plane (x and z of the camera space).
  const float opaque = 0.75f * farPlane - 5.0f;
  constexpr int kBand = 25, kBands = 40;
  double sum[kBands] = {};
  size_t count[kBands] = {}, total = 0;
  for (int y = 0; y < fogged.height; ++y)
    for (int x = 0; x < fogged.width; ++x) {
      const size_t i = size_t(y) * size_t(fogged.width) + size_t(x);
      const float ahead = fogged.ahead[i];
      if (ahead <= 0 || fogged.argb[i] == plain.argb[i]) continue;
      const float side = (2.0f * (float(x) + 0.5f) / float(fogged.width) - 1.0f) * ahead / fogged.projection[0];
      const float distance = std::sqrt(side * side + ahead * ahead);
      if (distance >= opaque) continue;
      const uint32_t a = fogged.argb[i], b = plain.argb[i];
      const int with = Red(a) + Green(a) + Blue(a), without = Red(b) + Green(b) + Blue(b);
      if (without == 0) continue;
      const int band = std::min(int(distance) / kBand, kBands - 1);
      sum[band] += double(with) / double(without);
      ++count[band], ++total;
    }
  EXPECT_GT(total, size_t(20000)) << "fogged pixels where the ramp is opaque";
  for (int band = 0; band < kBands; ++band) {
    if (count[band] < 200) continue;
    const double ratio = sum[band] / double(count[band]);
    EXPECT_NEAR(ratio, 1.0, 0.07) << "fogged against detailed, " << band * kBand << " to " << (band + 1) * kBand
                                  << " units away (" << count[band] << " pixels)";
  }
}

// The detail texture's levels as drawn: the plateau (flat, without a road
// within 35 units of the origin) seen straight down from heights that double
// from 3 to 96 units, so that each frame samples the detail one mip level
// above the frame before (from level 0 to the levels drawn at mid distance).
// The detail's share of the ground's brightness (the middle of the frame
// drawn with the detail over the same drawn without it) changes by no more
// than 4 % from one height to the next: ground that meets at different slopes
// to the view, drawn from neighbouring levels, is lit alike.
TEST_F(DemoWorldFrame, TheDetailTexturesNeighbouringLevelsDrawWithinAFewPercentOfEachOther) {
  auto middle = [] {
    const int w = g_frame.width, h = g_frame.height;
    double sum = 0;
    for (int y = h * 2 / 5; y < h * 3 / 5; ++y)
      for (int x = w * 2 / 5; x < w * 3 / 5; ++x) {
        const uint32_t c = g_frame.argb[size_t(y) * size_t(w) + size_t(x)];
        sum += Red(c) + Green(c) + Blue(c);
      }
    return sum;
  };
  std::vector<double> share;
  std::string shares;
  for (float height = 3; height <= 100; height *= 2) {
    const float eye[3] = {0, 6 + height, 0}, at[3] = {0, 0, 0.05f * height};
    ASSERT_EQ(qorWorld_SetCameraPosition(eye, at), S_OK);
    ASSERT_NO_FATAL_FAILURE(Render(share.empty() ? 3 : 1));
    const double with = middle();
    ASSERT_EQ(qorConsole_ExecuteString("Terrain:DetailTexture 0"), S_OK);
    ASSERT_NO_FATAL_FAILURE(Render(1));
    ASSERT_EQ(qorConsole_ExecuteString("Terrain:DetailTexture 1"), S_OK);
    const double without = middle();
    ASSERT_GT(without, 0);
    share.push_back(with / without);
    shares += " " + std::to_string(share.back());
  }
  for (size_t i = 1; i < share.size(); ++i)
    EXPECT_NEAR(share[i] / share[i - 1], 1.0, 0.04) << "from " << 3 << " x 2^" << i - 1 << " units up to twice that;"
                                                    << " the detail's shares:" << shares;
}

// The demo's ground at mid distance from every side: at a grass and at a rock
// place, 20, 50 and 100 units above the ground, looking 300 units ahead in
// eight headings, and from the chase camera placed 60 units behind and 30
// above its racer (World:icPos -60 30). Ground whose triangles sample the
// detail texture at mip levels of unequal brightness (each triangle at the
// level of its own slope to the view) shows patches of dark triangles and
// dashes along the triangles' edges, in any orientation.
//
// A line pixel is darker than both its neighbours across the line, one and
// two pixels away on either side, by 10 (red, green and blue summed) each,
// and so are the pixels before and after it along the line (two each way in
// a window of 1280 pixels across); the line runs along a row, a column or a
// diagonal. It is counted on grass (green over red
// and blue) or rock (grey) whose neighbours within three pixels are the same
// ground (green's share of their brightness within 0.04 of its own), with no
// silhouette (a step in depth) among them, between 40 (in a window of 640
// pixels across, 80 in one of 1280) and 800 units ahead: the near ground
// shows the detail's level 0 as it is, the far ground the fog. A block of
// 16 x 16 pixels with 6 or more line pixels is a patch (in a window
// of 640 pixels across; both grow with the window). A patch counts when the
// frame drawn without the detail texture does not have it too.
struct Window {
  std::string what;
  int width, height;
};
void PrintTo(const Window& w, std::ostream* os) { *os << w.what; }

class DemoWorldMidDistance : public DemoWorldFrame, public ::testing::WithParamInterface<Window> {
 protected:
  DemoWorldMidDistance() { width_ = GetParam().width, height_ = GetParam().height; }
};

// Ground kinds of a pixel: 1 grass, 2 rock, 0 anything else.
int GroundKind(uint32_t c) {
  const int r = Red(c), g = Green(c), b = Blue(c);
  if (g > r + 16 && g > b + 16) return 1;
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  return hi - lo < 24 && r + g + b > 90 ? 2 : 0;
}

// Green's share of a colour's brightness: the same for one ground drawn
// darker or brighter, different where two grounds (grass and sand) meet.
float GreenShare(uint32_t c) { return float(Green(c)) / float(std::max(1, Red(c) + Green(c) + Blue(c))); }

// The blocks of f holding patches of dark lines: each block's top left corner
// (y times the width plus x) and its count of line pixels; the count of
// ground pixels at mid distance into counted.
std::vector<std::pair<int, int>> DarkLinePatches(const Frame& f, size_t* counted) {
  const int w = f.width, h = f.height;
  auto at = [&](int x, int y) { return size_t(y) * size_t(w) + size_t(x); };
  // Each pixel's brightness, ground kind and green share, once.
  std::vector<int> brightness(f.argb.size());
  std::vector<uint8_t> kinds(f.argb.size());
  std::vector<float> shares(f.argb.size());
  for (size_t i = 0; i < f.argb.size(); ++i) {
    const uint32_t c = f.argb[i];
    brightness[i] = Red(c) + Green(c) + Blue(c);
    kinds[i] = uint8_t(GroundKind(c));
    shares[i] = GreenShare(c);
  }
  auto sum = [&](int x, int y) { return brightness[at(x, y)]; };
  // Across (dx, dy); along the line (the perpendicular) for the neighbours before and after.
  constexpr int kAcross[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
  constexpr int kMargin = 3;
  const int scale = std::max(1, int(std::lround(float(w) / 640.0f)));  // 1 or 2 in the windows below
  // The detail's level 0 shows its grain out to a distance that grows with the window.
  const float near = 40.0f * float(scale);
  // Whether the pixel at i is one kind of ground with its neighbours, with no silhouette among them.
  auto plain = [&](int x, int y, size_t i) {
    const float here = f.ahead[i], share = shares[i];
    const uint8_t kind = kinds[i];
    for (int dy = -kMargin; dy <= kMargin; ++dy) {
      const size_t row = at(x, y + dy);
      const uint8_t* kind0 = kinds.data() + row;
      const float* share0 = shares.data() + row;
      const float* ahead0 = f.ahead.data() + row;
      for (int dx = -kMargin; dx <= kMargin; ++dx) {
        const float d = ahead0[dx];
        if (kind0[dx] != kind || std::abs(share0[dx] - share) > 0.04f || d <= 0 ||
            std::abs(d - here) > 0.02f * here * float(std::max(std::abs(dx), std::abs(dy))))
          return false;
      }
    }
    return true;
  };
  std::vector<uint8_t> dark(f.argb.size(), 0);  // bit k: darker across direction k
  for (int y = kMargin; y + kMargin < h; ++y)
    for (int x = kMargin; x + kMargin < w; ++x) {
      const size_t i = at(x, y);
      if (f.ahead[i] < near || f.ahead[i] > 800 || kinds[i] == 0) continue;
      ++*counted;
      const int s = brightness[i];
      uint8_t bits = 0;
      for (int k = 0; k < 4; ++k) {
        const int dx = kAcross[k][0], dy = kAcross[k][1];
        bool d = true;
        for (int r = 1; r <= 2 && d; ++r)
          d = 2 * s <= sum(x + r * dx, y + r * dy) + sum(x - r * dx, y - r * dy) - 2 * 10;
        if (d) bits |= uint8_t(1 << k);
      }
      if (bits && plain(x, y, i)) dark[i] = bits;
    }
  // Blocks, their threshold and the length of a line grow with the window: a
  // line of the ground twice as wide is drawn with twice as many pixels.
  const int block = 16 * scale, enough = 6 * scale, reach = scale;
  std::vector<std::pair<int, int>> where;  // block corner, line pixels
  for (int by = 0; by + block <= h; by += block)
    for (int bx = 0; bx + block <= w; bx += block) {
      int lines = 0;
      for (int y = std::max(by, reach); y < std::min(by + block, h - reach); ++y)
        for (int x = std::max(bx, reach); x < std::min(bx + block, w - reach); ++x) {
          if (!dark[at(x, y)]) continue;
          for (int k = 0; k < 4; ++k) {
            // Along the line: the perpendicular of the direction across.
            const int ax = -kAcross[k][1], ay = kAcross[k][0];
            const uint8_t bit = uint8_t(1 << k);
            bool line = true;
            for (int t = -reach; t <= reach && line; ++t) line = dark[at(x + t * ax, y + t * ay)] & bit;
            lines += line;
          }
        }
      if (lines >= enough) where.push_back({by * w + bx, lines});
    }
  return where;
}

TEST_P(DemoWorldMidDistance, TheGroundShowsNoPatchOfDarkLinesFromAnyView) {
  struct Place {
    const char* what;
    float x, z, ground;  // the ground's height there
  };
  const Place places[] = {{"grass", -400, 400, 15.5f}, {"rock", -120, -440, 48.8f}};
  size_t views = 0, counted = 0;
  auto look = [&](const std::string& what) {
    ASSERT_NO_FATAL_FAILURE(Render(views == 0 ? 3 : 1));
    ++views;
    size_t here = 0;
    std::vector<std::pair<int, int>> patches = DarkLinePatches(g_frame, &here);
    counted += here;
    if (patches.empty()) return;
    // A patch that the ground shows without the detail texture too is the
    // ground's own (its baked light, a crease of the hillside): drawn again
    // without the detail, only the patches that the detail adds remain.
    ASSERT_EQ(qorConsole_ExecuteString("Terrain:DetailTexture 0"), S_OK);
    ASSERT_NO_FATAL_FAILURE(Render(1));
    ASSERT_EQ(qorConsole_ExecuteString("Terrain:DetailTexture 1"), S_OK);
    size_t ignored = 0;
    const std::vector<std::pair<int, int>> plain = DarkLinePatches(g_frame, &ignored);
    std::string where;
    for (const auto& [corner, lines] : patches) {
      if (std::any_of(plain.begin(), plain.end(), [&](const auto& b) { return b.first == corner; })) continue;
      where += " (" + std::to_string(corner % g_frame.width) + ", " + std::to_string(corner / g_frame.width) +
               "): " + std::to_string(lines);
    }
    EXPECT_EQ(where, "") << what << ": blocks of dark lines (at their top left corners) that the detail texture adds";
  };
  for (const Place& p : places)
    for (float height : {20.0f, 50.0f, 100.0f})
      for (int heading = 0; heading < 8; ++heading) {
        const float a = float(heading) * 3.14159265f / 4;
        const float eye[3] = {p.x, p.ground + height, p.z};
        const float ahead[3] = {p.x + 300 * std::cos(a), p.ground, p.z + 300 * std::sin(a)};
        ASSERT_EQ(qorWorld_SetCameraPosition(eye, ahead), S_OK);
        ASSERT_NO_FATAL_FAILURE(look(std::string(p.what) + ", " + std::to_string(int(height)) + " up, heading " +
                                     std::to_string(heading * 45)));
      }
  // The chase camera behind the sample mission's racer.
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("World:icPos -60 30"), S_OK);
  ASSERT_NO_FATAL_FAILURE(Render(20));
  ASSERT_NO_FATAL_FAILURE(look("the chase camera at World:icPos -60 30"));
  EXPECT_GT(counted, size_t(GetParam().width) * 40 * views) << "ground pixels at mid distance";
}

const Window kMidDistanceWindows[] = {{"640 x 480", 640, 480}, {"1280 x 1024", 1280, 1024}};
INSTANTIATE_TEST_SUITE_P(Demo, DemoWorldMidDistance, ::testing::ValuesIn(kMidDistanceWindows), qortest::NameFromWhat());

}  // namespace

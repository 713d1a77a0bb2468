// The render path drawn on Mesa through right-handed views, as the world's
// cameras are, and read back: a cell texture's colour at the cell's centre,
// the alpha fade with distance ahead of fogged cells and of what is drawn
// through the white fog ramp (road pieces, merged models, model objects),
// wireframe, the coordinates of a projection decal, a shadow darkening the
// ground, a cell's merged model standing on it, and a fixed camera path over
// a builder-made terrain compared with reference pictures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "model/model_test_util.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/glport.h"
#include "qor/kernel/stream3d.h"
#include "qor/model/model.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/system_test.h"
#include "support/reference_image.h"
#include "support/test_device.h"
#include "terrain/builder_terrain.h"
#include "terrain/terrain_test_util.h"

using namespace terraintest;

namespace {

constexpr int kW = 160, kH = 120;

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

// Colour of texture cell (row, column) as red, green, blue.
void CellColour(int row, int column, uint8_t* rgb) {
  rgb[0] = uint8_t(40 + 50 * column), rgb[1] = uint8_t(40 + 50 * row), rgb[2] = 200;
}

class RenderPixels : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(device.Open(kW, kH));
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  }
  void TearDown() override {
    TerrainTest::TearDown();
    qor3DAPI_Finalize();
    device.Close();
  }

  // The terrains closed, then the terrain module and the 3D API (with every
  // texture) stopped and started again in the same process.
  void Restart() {
    for (TerrainHandle t : open_) qorTerrain_CloseHandle(t);
    open_.clear();
    ASSERT_EQ(qorTerrain_Finalize(), S_OK);
    qor3DAPI_Finalize();
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qorTerrain_Initialize(), S_OK);
  }

  // A 4 x 4 grid of 64-unit cells on the plane y = 10, one texture cell per
  // cell in its own colour, white ground vertices (and plankton when asked).
  TerrainHandle Open(Field field = Field::kPlane, int cells = 4, bool plankton = false) {
    MakerOptions o;
    o.plankton = plankton;
    o.cellsX = o.cellsZ = cells;
    o.field = field;
    o.roads = false, o.objects = false, o.pvsDatabase = false;
    o.texCells = cells;
    o.texSize = 8;
    o.lattice = 3, o.depth = 6;
    TerrainHandle t = Make(o);
    if (!t) return nullptr;
    EXPECT_EQ(qorTerrainTest_PaintPlain(0, 0, 0, 0xFFFFFFFFu), S_OK);
    for (int i = 0; i < cells * cells; ++i) {
      uint8_t rgb[3];
      CellColour(i / cells, i % cells, rgb);
      EXPECT_EQ(qorTerrainTest_PaintTextureCell(i, rgb[0], rgb[1], rgb[2]), S_OK) << "texture cell " << i;
    }
    EXPECT_EQ(qorTerrainTest_SetCellFogDistance(1e6f), S_OK);
    return t;
  }

  static D3DVECTOR Centre(int cell) {
    D3DVECTOR c{};
    EXPECT_EQ(qorTerrainTest_CellCentre(cell, &c), S_OK);
    return c;
  }

  // The current terrain's fog: its distance, its ramp's start fraction (< 0: kept) and colour.
  static void Fog(float cellDistance, float startFraction, int red, int green, int blue) {
    qorTerrainTestFrameSettings s{};
    ASSERT_EQ(qorTerrainTest_GetFrameSettings(&s), S_OK);
    s.cellFogDistance = cellDistance;
    if (startFraction >= 0) s.fogStartFraction = startFraction;
    s.fogColour[0] = red, s.fogColour[1] = green, s.fogColour[2] = blue;
    ASSERT_EQ(qorTerrainTest_SetFrameSettings(&s), S_OK);
  }

  // A right-handed view and projection, as the world's cameras and the
  // kernel's projection are (camera space looks along -z). The terrain culls
  // in its own left-handed convention, so it is handed the view with
  // camera-space z mirrored, as the world hands it.
  void Look(D3DXVECTOR3 eye, D3DXVECTOR3 at, D3DXVECTOR3 up = {0, 1, 0}) {
    D3DXMatrixLookAtRH(&view_, &eye, &at, &up);
    D3DXMatrixPerspectiveFovRH(&projection_, 1.0f, float(kW) / kH, 1.0f, 1000.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view_);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection_);
    D3DXMATRIX culling = view_;
    culling._13 = -view_._13, culling._23 = -view_._23, culling._33 = -view_._33, culling._43 = -view_._43;
    ASSERT_EQ(qorTerrain_LoadViewMatrix(&culling), S_OK);
  }
  // Straight down onto (x, y, z) from height above it.
  void LookDown(float x, float y, float z, float height) { Look({x, y + height, z}, {x, y - 1, z}, {0, 0, 1}); }
  // Straight down onto (x, z) from height above the plane y = 10.
  void LookDown(float x, float z, float height) { LookDown(x, 10, z, height); }

  // Pixel position of a world point.
  void Screen(float x, float y, float z, int* px, int* py) const {
    D3DXVECTOR3 p(x, y, z), out;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view_, &projection_);
    D3DXVec3TransformCoord(&out, &p, &m);
    *px = int((out.x + 1) * 0.5f * kW);
    *py = int((1 - out.y) * 0.5f * kH);
  }

  void Begin() {
    device.Context()->SetClearColor(0xFF000000);
    device.Context()->SetClearDepth(1.0f);
    device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    // The kernel's base states of a frame.
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
  }
  void End() { g_pD3DDev->EndScene(); }

  uint32_t Frame() {
    Begin();
    EXPECT_EQ(qorTerrain_Render(), S_OK);
    End();
    return device.ReadPixel(kW / 2, kH / 2);
  }

  int LitPixels() const {
    int lit = 0;
    for (uint32_t c : qortest::ReadFrame(kW, kH)) lit += (R(c) + G(c) + B(c)) > 30;
    return lit;
  }

  qortest::WindowDevice device;
  D3DXMATRIX view_, projection_;
};

TEST_F(RenderPixels, ACellShowsItsTextureColourAtItsCentre) {
  ASSERT_NE(Open(), nullptr);
  for (int cell : {5, 6, 9}) {
    int row = cell / 4, column = cell % 4;
    LookDown(Centre(cell).x, Centre(cell).z, 60);
    uint32_t c = Frame();
    uint8_t rgb[3];
    CellColour(row, column, rgb);
    EXPECT_NEAR(R(c), rgb[0], 10) << "cell " << cell << " pixel " << std::hex << c;
    EXPECT_NEAR(G(c), rgb[1], 10) << "cell " << cell << " pixel " << std::hex << c;
    EXPECT_NEAR(B(c), rgb[2], 10) << "cell " << cell << " pixel " << std::hex << c;
  }
}

TEST_F(RenderPixels, FoggedCellsFadeWithTheirDistance) {
  ASSERT_NE(Open(), nullptr);
  // Every cell fogged, the ramp fading from the camera itself; a near-white fog colour.
  Fog(0.0f, 0.0f, 255, 255, 255);
  const float cx = Centre(5).x, cz = Centre(5).z;
  uint8_t rgb[3];
  CellColour(1, 1, rgb);
  for (float height : {100.0f, 250.0f, 400.0f}) {
    LookDown(cx, cz, height);
    uint32_t c = Frame();
    // Alpha 1 - distance / far over black, times the ramp's 0.945 of white.
    float alpha = float(255 - int(255 * height / 500)) / 255.0f;
    float scale = alpha * 240.0f / 255.0f;
    EXPECT_NEAR(B(c), rgb[2] * scale, 12) << "height " << height << " pixel " << std::hex << c;
    EXPECT_NEAR(G(c), rgb[1] * scale, 12) << "height " << height << " pixel " << std::hex << c;
  }
}

TEST_F(RenderPixels, WireframeDrawsUntexturedEdgesOnly) {
  ASSERT_NE(Open(), nullptr);
  LookDown(Centre(5).x, Centre(5).z, 60);
  Frame();
  int solid = LitPixels();
  ASSERT_EQ(qorTerrain_ForceWireframe(1), S_OK);
  Frame();
  int wire = LitPixels();
  bool white = false;
  for (uint32_t c : qortest::ReadFrame(kW, kH)) white = white || (R(c) > 240 && G(c) > 240 && B(c) > 240);
  qorTerrain_ForceWireframe(0);
  EXPECT_EQ(solid, kW * kH);
  EXPECT_GT(wire, 0);
  EXPECT_LT(wire, solid / 2);
  EXPECT_TRUE(white) << "edges show the white vertex colour, not a cell texture";
}

TEST_F(RenderPixels, AProjectionMapsItsTextureAroundItsCentre) {
  ASSERT_NE(Open(), nullptr);
  // Quadrants of the decal texture: top-left red, top-right green, bottom-left blue, bottom-right white.
  const uint8_t pixels[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
  TextureHandle decal = nullptr;
  ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(pixels, &decal, 2, 2, D3DX_SF_A8R8G8B8, D3DX_SF_R8G8B8, 6, 0), S_OK);
  const float cx = 10, cz = 10, size = 24;
  LookDown(cx, cz, 80);
  Begin();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  qor3DAPI_SetTexture(0, decal);
  D3DVECTOR centre{cx, 10, cz};
  ASSERT_EQ(qorTerrain_RenderProjection(&centre, nullptr, size, 0xFFFFFFFFu, 0), S_OK);
  qor3DAPI_SetTexture(0, nullptr);
  End();
  qor3DAPI_DestroyTexture(&decal);
  struct Probe {
    float dx, dz;
    int r, g, b;
  } probes[] = {{-0.5f, 0.5f, 255, 0, 0}, {0.5f, 0.5f, 0, 255, 0}, {-0.5f, -0.5f, 0, 0, 255}, {0.5f, -0.5f, 255, 255, 255}};
  for (const Probe& p : probes) {
    int px = 0, py = 0;
    Screen(cx + p.dx * size, 10, cz + p.dz * size, &px, &py);
    uint32_t c = device.ReadPixel(px, py);
    EXPECT_NEAR(R(c), p.r, 24) << p.dx << "," << p.dz << " " << std::hex << c;
    EXPECT_NEAR(G(c), p.g, 24) << p.dx << "," << p.dz << " " << std::hex << c;
    EXPECT_NEAR(B(c), p.b, 24) << p.dx << "," << p.dz << " " << std::hex << c;
  }
}

TEST_F(RenderPixels, AShadowDarkensTheGroundUnderABox) {
  ASSERT_NE(Open(), nullptr);
  const float bx = -20, bz = 12;
  LookDown(bx, bz, 80);
  int px = 0, py = 0, fx = 0, fy = 0;
  Screen(bx, 10, bz, &px, &py);
  Screen(bx + 30, 10, bz + 20, &fx, &fy);
  Frame();
  uint32_t before = device.ReadPixel(px, py), farBefore = device.ReadPixel(fx, fy);
  Begin();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  qor3DAPI_SetTexture(0, nullptr);
  // A box of size 12 floating 20 above the ground, lit from straight above.
  D3DVECTOR position{bx, 30, bz}, direction{0, 0, 1}, light{0, -1, 0};
  ASSERT_EQ(qorTerrain_RenderShadow(&position, &direction, &light, 12, 0x99000000u), S_OK);
  End();
  uint32_t after = device.ReadPixel(px, py), farAfter = device.ReadPixel(fx, fy);
  EXPECT_LT(R(after) + G(after) + B(after), (R(before) + G(before) + B(before)) / 2) << std::hex << before << " " << after;
  EXPECT_GT(R(after) + G(after) + B(after), 0);
  EXPECT_EQ(farAfter, farBefore);
}

// A fixed camera path over the builder-made terrain (hills, water and a road)
// with fog, compared with references.
TEST_F(RenderPixels, ReferenceCameraPath) {
  ASSERT_TRUE(GenerateBuilderTerrain(Path("built.qorTerrain")));
  HRESULT hr = E_FAIL;
  TerrainHandle t = ReadTerrain(ReadBytesOf(Path("built.qorTerrain")), &hr);
  ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
  ASSERT_EQ(qorTerrain_SelectTerrain(t), S_OK);
  D3DVECTOR* road = nullptr;
  int roadPoints = 0;
  ASSERT_EQ(qorTerrain_GetRoadCurve3D(0, &road, &roadPoints, nullptr), S_OK) << "the terrain has its road";
  Fog(300.0f, -1, 180, 200, 230);
  struct Step {
    D3DXVECTOR3 eye, at;
  } path[] = {{{0, 300, -450}, {0, 0, 0}}, {{-350, 160, -100}, {100, 0, 50}}, {{250, 120, 250}, {-50, 0, -50}}};
  for (size_t i = 0; i < sizeof(path) / sizeof(path[0]); ++i) {
    Look(path[i].eye, path[i].at);
    Frame();
    std::vector<uint32_t> frame = qortest::ReadFrame(kW, kH);
    EXPECT_TRUE(qortest::MatchesReference("terrain/camera_path_" + std::to_string(i), kW, kH, frame)) << "step " << i;
  }
}

// ---- bubbles under the water ----------------------------------------------------------------

DWORD g_ticks = 0;
DWORD FakeTicks() { return g_ticks; }

// The camera under the water of a terrain with its bubble flag set (the
// texture is a white square), the underwater effects switched on; the clock
// is the test's own.
class BubblePixels : public RenderPixels {
 protected:
  void SetUp() override {
    RenderPixels::SetUp();
    if (HasFatalFailure()) return;
    g_ticks = 100000;
    qorSystemTest_SetTickSource(FakeTicks);
    ASSERT_EQ(qorConsole_ExecuteString("Terrain:UWEffects 1"), S_OK);
  }
  void TearDown() override {
    qorSystemTest_SetTickSource(nullptr);
    RenderPixels::TearDown();
  }

  // The bubble flag of the current terrain.
  static void Bubbles(int on) {
    qorTerrainTestFrameSettings s{};
    ASSERT_EQ(qorTerrainTest_GetFrameSettings(&s), S_OK);
    s.bubbles = on;
    ASSERT_EQ(qorTerrainTest_SetFrameSettings(&s), S_OK);
  }

  TerrainHandle OpenWater(Field field, bool plankton = false) {
    TerrainHandle t = Open(field, 4, plankton);
    if (!t) return nullptr;
    Bubbles(1);
    qorKernel_ResetMatrices();
    qorKernel_EnableAutoPlane(0);
    // From 3 below the surface towards the middle of the basin.
    qorKernel_SetConfiguration(60.0f, 0.5f, 300.0f, 0, -3, -12, 0, -10, 6, 0, 1, 0);
    D3DMATRIX view;
    qorKernel_GetViewMatrix(&view, nullptr);
    EXPECT_EQ(qorTerrain_LoadViewMatrix(&view), S_OK);
    Frame();  // creates the terrain's textures; the bubble texture's file does not exist
    const uint8_t white[] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    TextureHandle bubble = nullptr;
    EXPECT_EQ(qor3DAPI_CreateTextureFromMemory(white, &bubble, 2, 2, D3DX_SF_A8R8G8B8, D3DX_SF_R8G8B8, 6, 0), S_OK);
    EXPECT_EQ(qorTerrainTest_SetTexture(QORTERRAIN_TEST_TEX_BUBBLE, bubble), S_OK);  // the terrain releases it
    return t;
  }

  // Pixels of a frame clearly brighter than the same view without bubbles.
  int BrighterPixels(const std::vector<uint32_t>& without) {
    Bubbles(1);
    Frame();
    std::vector<uint32_t> with = qortest::ReadFrame(kW, kH);
    int brighter = 0;
    for (size_t i = 0; i < with.size(); ++i)
      brighter += R(with[i]) + G(with[i]) + B(with[i]) > R(without[i]) + G(without[i]) + B(without[i]) + 60;
    return brighter;
  }

  // The view without bubbles (the effect is not updated for it).
  std::vector<uint32_t> WithoutBubbles() {
    Bubbles(0);
    Frame();
    return qortest::ReadFrame(kW, kH);
  }
};

// Over ground 15 below the surface, frames 60 ms apart (each one an update
// step) show bubbles rising; frames 20 ms after a step show the same bubbles.
TEST_F(BubblePixels, DeepWaterShowsRisingBubbles) {
  ASSERT_NE(OpenWater(Field::kBowl), nullptr);
  const std::vector<uint32_t> without = WithoutBubbles();
  int most = 0;
  for (int step = 0; step < 40; ++step) {
    g_ticks += 60;
    most = std::max(most, BrighterPixels(without));
  }
  EXPECT_GT(most, 20);
  g_ticks += 60;
  const int stepped = BrighterPixels(without);
  std::vector<uint32_t> first = qortest::ReadFrame(kW, kH);
  g_ticks += 20;
  EXPECT_EQ(BrighterPixels(without), stepped);
  EXPECT_EQ(qortest::ReadFrame(kW, kH), first);
}

// Over a basin never 5 deep no emitter finds its ground: no bubble, and every
// update step ends (the emitters give up after their tries).
TEST_F(BubblePixels, ShallowWaterShowsNoBubbles) {
  ASSERT_NE(OpenWater(Field::kShallow), nullptr);
  // Bubbles of an earlier terrain rise on (the state is the module's): long
  // enough for the emitters to die and the last bubble to reach the surface.
  Bubbles(1);
  g_ticks += 10000;
  for (int step = 0; step < 200; ++step) {
    g_ticks += 60;
    ASSERT_EQ(qorTerrainTest_RenderBubbles(), S_OK);
  }
  const std::vector<uint32_t> without = WithoutBubbles();
  for (int step = 0; step < 40; ++step) {
    g_ticks += 60;
    ASSERT_EQ(BrighterPixels(without), 0) << "step " << step;
  }
}

// An underwater view with plankton and rising bubbles drawn over a few steps
// of the clock; then the terrain module and the 3D API stop and start again in
// the same process, and the same terrain, view and steps draw the same pixels:
// the numbers the effects draw start again as at the first start.
TEST_F(BubblePixels, AfterARestartTheSameStepsDrawTheSameUnderwaterView) {
  auto draw = [&](std::vector<uint32_t>* out, int* brighter) {
    g_ticks = 100000;
    ASSERT_NE(OpenWater(Field::kBowl, true), nullptr);
    const std::vector<uint32_t> without = WithoutBubbles();
    for (int step = 0; step < 12; ++step) {
      g_ticks += 60;
      *brighter = BrighterPixels(without);
    }
    *out = qortest::ReadFrame(kW, kH);
  };
  std::vector<uint32_t> first, second;
  int brighter = 0;
  ASSERT_NO_FATAL_FAILURE(draw(&first, &brighter));
  EXPECT_GT(brighter, 0) << "no plankton or bubble in view";
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:UWEffects 1"), S_OK);
  ASSERT_NO_FATAL_FAILURE(draw(&second, &brighter));
  ASSERT_EQ(first.size(), second.size());
  size_t differ = 0;
  for (size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
  EXPECT_EQ(differ, 0u) << "pixels differ";
}

// The built terrain (road, water, fog) drawn from one view; then the terrain
// module and the 3D API (with every texture) stop and start again in the same
// process, the same file is read again and the same view draws the same pixels.
TEST_F(RenderPixels, AfterARestartTheSameTerrainDrawsTheSamePixels) {
  ASSERT_TRUE(GenerateBuilderTerrain(Path("built.qorTerrain")));
  const std::vector<uint8_t> bytes = ReadBytesOf(Path("built.qorTerrain"));
  auto draw = [&](std::vector<uint32_t>* out) {
    HRESULT hr = E_FAIL;
    TerrainHandle t = ReadTerrain(bytes, &hr);
    ASSERT_NE(t, nullptr) << qorTerrain_LastReadError();
    ASSERT_EQ(qorTerrain_SelectTerrain(t), S_OK);
    Fog(300.0f, -1, 180, 200, 230);
    Look({-350, 160, -100}, {100, 0, 50});
    Frame();
    Frame();
    *out = qortest::ReadFrame(kW, kH);
  };
  std::vector<uint32_t> first, second;
  ASSERT_NO_FATAL_FAILURE(draw(&first));
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(draw(&second));
  ASSERT_EQ(first.size(), second.size());
  size_t differ = 0;
  for (size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
  EXPECT_GT(LitPixels(), kW * kH / 2);
  EXPECT_EQ(differ, 0u) << "pixels differ";
}

// A cell's merged model is drawn over its ground: looking down on the cell,
// an unlit box (white vertices) standing at its centre shows white there,
// and the ground beside it keeps the cell's texture colour.
class MergedModelPixels : public RenderPixels {
 protected:
  void SetUp() override {
    RenderPixels::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    ASSERT_EQ(qorModel_Initialize(), S_OK);
    ASSERT_EQ(qorModel_EnableLighting(0), S_OK);
  }
  // A white box 2 x half wide and 6 high standing on its origin, as model file bytes.
  static std::vector<uint8_t> BoxModel(float half) {
    modeltest::Model m;
    m.name = "crate";
    modeltest::Material paint;
    paint.name = "paint";
    m.materials.push_back(paint);
    m.renderables.push_back(modeltest::MeshOf("Box", {modeltest::Box(-half, 0, -half, half, 6, half, 0)}));
    return modeltest::WriteModel(m).b;
  }
  void TearDown() override {
    RenderPixels::TearDown();  // the terrain closes its cells' models
    qorModel_Finalize();
    qor3DStream_Finalize();
  }
};

TEST_F(MergedModelPixels, AModelStandsOnItsCellInView) {
  ASSERT_NE(Open(), nullptr);
  ModelData* model = modeltest::ReadModelBytes(Path("crate.qorModel"), BoxModel(8));
  ASSERT_NE(model, nullptr);
  const D3DVECTOR centre = Centre(5);
  D3DXMATRIX at;
  D3DXMatrixTranslation(&at, centre.x, 10, centre.z);
  ASSERT_EQ(qorModel_SetTransform(model, &at), S_OK);
  ASSERT_EQ(qorTerrainTest_AddType1Model(5, model), S_OK);  // the cell closes it with the terrain

  LookDown(centre.x, centre.z, 60);
  const uint32_t c = Frame();
  EXPECT_GT(R(c), 245) << std::hex << c;
  EXPECT_GT(G(c), 245) << std::hex << c;
  EXPECT_GT(B(c), 245) << std::hex << c;
  uint8_t rgb[3];
  CellColour(1, 1, rgb);
  // Beside the box the ground keeps its texture colour.
  int px = 0, py = 0;
  Screen(centre.x + 20, 10, centre.z + 20, &px, &py);
  const uint32_t g = device.ReadPixel(px, py);
  EXPECT_NEAR(R(g), rgb[0], 10) << std::hex << g;
  EXPECT_NEAR(G(g), rgb[1], 10) << std::hex << g;
  EXPECT_NEAR(B(g), rgb[2], 10) << std::hex << g;
}

// ---- what is drawn through the white fog ramp ------------------------------------------------------

// A road piece of a fogged cell, a cell's merged model and a model object (as
// the demo's trees are) are drawn with the white fog ramp on stage 1: seen
// straight down from a right-handed camera, each keeps its own colour times
// the ramp's alpha for its distance ahead. Every cell is fogged over a black
// fog colour, so the ground around draws black; each height is drawn once
// with the ramp opaque to the far plane (its start fraction 1) and once with
// the ramp fading from the camera itself (start fraction 0).
enum class FogThing { kRoadPiece, kMergedModel, kModelObject };
struct FogThingCase {
  const char* name;
  FogThing thing;
};
void PrintTo(const FogThingCase& c, std::ostream* os) { *os << c.name; }

class FogRampPixels : public MergedModelPixels, public ::testing::WithParamInterface<FogThingCase> {
 protected:
  // A white box 24 wide and 6 high, as model file bytes.
  static std::vector<uint8_t> Box() { return BoxModel(12); }

  // Opens the case's terrain with its thing; the point looked down on.
  D3DVECTOR Place(FogThing thing) {
    if (thing == FogThing::kRoadPiece) {
      EXPECT_TRUE(GenerateBuilderTerrain(Path("built.qorTerrain")));
      terrain_ = ReadTerrain(ReadBytesOf(Path("built.qorTerrain")));
      EXPECT_NE(terrain_, nullptr) << qorTerrain_LastReadError();
      if (!terrain_) return {};
      EXPECT_EQ(qorTerrain_SelectTerrain(terrain_), S_OK);
      D3DVECTOR* road = nullptr;
      int points = 0;
      EXPECT_EQ(qorTerrain_GetRoadCurve3D(0, &road, &points, nullptr), S_OK);
      if (!road || points < 8) return {};
      return road[points / 4];
    }
    terrain_ = Open();
    if (!terrain_) return {};
    const D3DVECTOR centre = Centre(5);
    if (thing == FogThing::kMergedModel) {
      ModelData* model = modeltest::ReadModelBytes(Path("crate.qorModel"), Box());
      EXPECT_NE(model, nullptr);
      D3DXMATRIX at;
      D3DXMatrixTranslation(&at, centre.x, 10, centre.z);
      EXPECT_EQ(qorModel_SetTransform(model, &at), S_OK);
      EXPECT_EQ(qorTerrainTest_AddType1Model(5, model), S_OK);  // the cell closes it with the terrain
    } else {
      EXPECT_EQ(qorTerrain_BeginModelObject("crates"), S_OK);
      EXPECT_EQ(qorTerrain_ModelObjectBeginLODs(), S_OK);
      WriteBytes(Path("crate.qorModel"), Box());
      EXPECT_EQ(qorTerrain_ModelObjectLOD(0.0f, Path("crate.qorModel").c_str()), S_OK);
      EXPECT_EQ(qorTerrain_ModelObjectEndLODs(), S_OK);
      EXPECT_EQ(qorTerrain_ModelObjectShading(0, 0, 0x00FFFFFF), S_OK);
      D3DMATRIX m{};
      m._11 = m._22 = m._33 = m._44 = 1;
      m._41 = centre.x, m._43 = centre.z;  // on the ground
      EXPECT_EQ(qorTerrain_ModelObjectInstances(1, &m, nullptr, nullptr, nullptr), S_OK);
      EXPECT_EQ(qorTerrain_EndModelObject(), S_OK);
    }
    return {centre.x, 16, centre.z};  // the box's top
  }

  // The centre pixel of a frame of the cells and the terrain objects, the
  // terrain's textures made again with the ramp's start fraction.
  uint32_t CentreWithRamp(float startFraction) {
    EXPECT_EQ(qorTerrain_ReleaseTextures(terrain_), S_OK);
    Fog(0.0f, startFraction, 0, 0, 0);
    Begin();
    EXPECT_EQ(qorTerrain_Render(), S_OK);
    EXPECT_EQ(qorTerrain_RenderTObjects(), S_OK);
    End();
    return device.ReadPixel(kW / 2, kH / 2);
  }

  TerrainHandle terrain_ = nullptr;
};

TEST_P(FogRampPixels, FadesWithItsDistanceAheadOfTheCamera) {
  const D3DVECTOR target = Place(GetParam().thing);
  ASSERT_NE(terrain_, nullptr);
  float fov = 0, nearPlane = 0, farPlane = 0;
  ASSERT_EQ(qorTerrain_GetFrustrum(terrain_, &fov, &nearPlane, &farPlane), S_OK);
  for (float height : {60.0f, 200.0f, 320.0f}) {
    LookDown(target.x, target.y, target.z, height);
    const uint32_t opaque = CentreWithRamp(1.0f), faded = CentreWithRamp(0.0f);
    ASSERT_GT(R(opaque) + G(opaque) + B(opaque), 150) << "height " << height << " pixel " << std::hex << opaque;
    const float alpha = float(255 - int(255 * height / farPlane)) / 255.0f;
    EXPECT_NEAR(R(faded), R(opaque) * alpha, 12) << "height " << height << ": " << std::hex << opaque << " " << faded;
    EXPECT_NEAR(G(faded), G(opaque) * alpha, 12) << "height " << height << ": " << std::hex << opaque << " " << faded;
    EXPECT_NEAR(B(faded), B(opaque) * alpha, 12) << "height " << height << ": " << std::hex << opaque << " " << faded;
  }
}

INSTANTIATE_TEST_SUITE_P(Things, FogRampPixels,
                         ::testing::Values(FogThingCase{"RoadPiece", FogThing::kRoadPiece},
                                           FogThingCase{"MergedModel", FogThing::kMergedModel},
                                           FogThingCase{"ModelObject", FogThing::kModelObject}),
                         [](const ::testing::TestParamInfo<FogThingCase>& info) { return std::string(info.param.name); });

// ---- the debug path ---------------------------------------------------------------------------

// The terrain's debug path: a line strip through its points laid on y = 0
// and a square marker at each point, its side shrinking with the point's
// number, all in the path's colour. It is drawn alone, seen from above
// through the kernel camera (the markers are placed by the camera's
// projection, the line by the device's); the expected pixels come from the
// camera's view and a projection made here with the camera's settings.
class DebugPathPixels : public RenderPixels {
 protected:
  static constexpr float kHeight = 25, kFov = 60, kNear = 1, kFar = 500;
  static constexpr uint32_t kColour = 0xFFFFA020u, kClear = 0xFF000000u;

  void SetUp() override {
    RenderPixels::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(GLPort_Initialize(), S_OK);
    qorKernel_ResetMatrices();
    qorKernel_EnableAutoPlane(0);
    // Straight down onto the origin of y = 0, +z up on the screen.
    qorKernel_SetConfiguration(kFov, kNear, kFar, 0, kHeight, 0, 0, 0, 0, 0, 0, 1);
    ASSERT_EQ(qorKernel_GetViewMatrix(&view_, nullptr), S_OK);
    // The camera's projection: right-handed, its field of view vertical.
    D3DXMatrixPerspectiveFovRH(&projection_, kFov * float(M_PI) / 180.0f, float(kW) / kH, kNear, kFar);
  }
  void TearDown() override {
    GLPort_Finalize();
    qorKernel_ResetMatrices();
    RenderPixels::TearDown();
  }

  // The pixel position (not rounded) of the world point (x, 0, z).
  void OnScreen(float x, float z, float* px, float* py) const {
    D3DXVECTOR3 p(x, 0, z), out;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view_, &projection_);
    D3DXVec3TransformCoord(&out, &p, &m);
    *px = (out.x + 1) * 0.5f * kW;
    *py = (1 - out.y) * 0.5f * kH;
  }
  // Half the side on screen of point i's marker: its world side 2 (1.2 - min(i, 9) / 9)
  // seen from kHeight, scaled as the projection scales x.
  float MarkerHalf(int i) const {
    const float side = 2.0f * (1.2f - float(std::min(i, 9)) / 9.0f);
    return projection_._11 * (kW * 0.5f) * side / kHeight;
  }
  static bool Coloured(uint32_t c) {
    return std::abs(R(c) - R(kColour)) <= 8 && std::abs(G(c) - G(kColour)) <= 8 && std::abs(B(c) - B(kColour)) <= 8;
  }
};

// Distance from (x, y) to the segment a -> b, all in pixels.
float ToSegment(float x, float y, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Looking down on a path of three points, its colour shows along the line
// between their projections on y = 0 (their own heights do not count) and
// fills a square of the marker's size around each of them; every other
// pixel keeps the clear colour.
TEST_F(DebugPathPixels, ThePathShowsAlongItsLineAndAtItsPointsOnly) {
  const D3DVECTOR points[] = {{-14, 3, -8}, {2, 3, 9}, {13, 3, -6}};
  constexpr int kCount = 3;
  float sx[kCount], sy[kCount];
  for (int i = 0; i < kCount; ++i) OnScreen(points[i].x, points[i].z, &sx[i], &sy[i]);
  Begin();
  qor3DAPI_SetTexture(0, nullptr);
  ASSERT_EQ(qorTerrainTest_DrawDebugPath(kCount, points, kColour), S_OK);
  End();
  const std::vector<uint32_t> frame = qortest::ReadFrame(kW, kH);
  auto pixel = [&](int x, int y) { return x < 0 || y < 0 || x >= kW || y >= kH ? kClear : frame[y * kW + x]; };
  auto colouredNear = [&](float x, float y) {  // within a pixel of (x, y)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (Coloured(pixel(int(x) + dx, int(y) + dy))) return true;
    return false;
  };
  // Along each piece of the line, between the markers.
  for (int i = 0; i + 1 < kCount; ++i)
    for (float f = 0.2f; f < 0.85f; f += 0.05f) {
      const float x = sx[i] + f * (sx[i + 1] - sx[i]), y = sy[i] + f * (sy[i + 1] - sy[i]);
      EXPECT_TRUE(colouredNear(x, y)) << "piece " << i << " at " << f << ": pixel " << x << ", " << y;
    }
  // Each marker filled (its inner part: the rest of the square may round either way).
  for (int i = 0; i < kCount; ++i) {
    const float w = MarkerHalf(i);
    for (float ox : {-0.7f * w, 0.0f, 0.7f * w})
      for (float oy : {-0.7f * w, 0.0f, 0.7f * w})
        EXPECT_TRUE(Coloured(pixel(int(sx[i] + ox), int(sy[i] + oy))))
            << "marker " << i << " (half side " << w << ") at " << ox << ", " << oy;
  }
  // Nothing else: a pixel more than 2 from the line and 1.5 outside every marker is clear.
  int coloured = 0, stray = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = pixel(x, y);
      const float cx = x + 0.5f, cy = y + 0.5f;
      bool near = false;
      for (int i = 0; i < kCount; ++i) {
        const float reach = MarkerHalf(i) + 1.5f;
        near = near || (std::fabs(cx - sx[i]) <= reach && std::fabs(cy - sy[i]) <= reach);
        if (i + 1 < kCount) near = near || ToSegment(cx, cy, sx[i], sy[i], sx[i + 1], sy[i + 1]) <= 2.0f;
      }
      coloured += Coloured(c);
      if (!near && c != kClear) {
        if (++stray <= 5) ADD_FAILURE() << "pixel " << x << ", " << y << " is " << std::hex << c;
      }
    }
  EXPECT_EQ(stray, 0);
  EXPECT_GT(coloured, 0);
}

}  // namespace

// Models drawn by the GL device, read back as pixels.
#include <cmath>
#include <cstring>

#include "qor/platform/system_test.h"
#include "kernel/camera/render_fixture.h"
#include "model/model_test_util.h"
#include "qor/kernel/api3d.h"
#include "qor/platform/d3dxmath.h"

using namespace modeltest;

namespace {

class ModelRender : public qortest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    qorModel_SetOpacity(1.0f);
    qorModel_EnableLighting(1);
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 4, float(kWidth) / kHeight, 1.0f, 100.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    D3DMATRIX identity = Matrix(Identity());
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
    // White light travelling down and into the screen at 45 degrees.
    D3DLIGHT7 light{};
    light.dltType = D3DLIGHT_DIRECTIONAL;
    light.dcvDiffuse = {1, 1, 1, 1};
    light.dvDirection = {0, -std::sqrt(0.5f), std::sqrt(0.5f)};
    g_pD3DDev->SetLight(0, &light);
    g_pD3DDev->LightEnable(0, TRUE);
  }
  void TearDown() override {
    // What a test starts stops with it: its clock, and the 3D API whose
    // texture finds would otherwise search this test's removed folders.
    qorSystemTest_SetTickSource(nullptr);
    qor3DAPI_Finalize();
    RenderTest::TearDown();
  }

  void Frame(ModelData* model) {
    BeginFrame();
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0);
    ASSERT_EQ(qorModel_RenderModel(model, QORMODEL_CLASS_ALL, 1), S_OK);
    EndFrame();
  }

  std::vector<uint8_t> Pixels() {
    glFinish();
    std::vector<uint8_t> p(kWidth * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }

  ModelData* Load(const Model& m) {
    ModelData* model = ReadModelBytes(folder.Path("m.qorModel"), WriteModel(m).b);
    EXPECT_NE(model, nullptr) << qorModel_LastReadError();
    return model;
  }

  ScratchFolder folder;
};

Model LitCube(float alpha = 1.0f, bool blend = false) {
  Model m;
  Material mat;
  mat.diffuse = {0.5f, 0.25f, 1.0f, alpha};
  mat.ambient = {0, 0, 0, 1};
  if (blend) mat.renderStates = {{D3DRENDERSTATE_ALPHABLENDENABLE, 1, 0}, {19, 5, 0}, {20, 6, 0}};
  m.materials.push_back(mat);
  m.renderables.push_back(MeshOf("Cube", {Box(-1, -1, -1, 1, 1, 1)}));
  return m;
}

void ExpectNear(uint32_t argb, int r, int g, int b, int tolerance = 3) {
  EXPECT_NEAR(int((argb >> 16) & 0xFF), r, tolerance) << std::hex << argb;
  EXPECT_NEAR(int((argb >> 8) & 0xFF), g, tolerance) << std::hex << argb;
  EXPECT_NEAR(int(argb & 0xFF), b, tolerance) << std::hex << argb;
}

TEST_F(ModelRender, LitCubeShowsTheDirectionalShadeAtItsCentre) {
  ModelHolder model(Load(LitCube()));
  ASSERT_NE(model.get(), nullptr);
  Frame(model.get());
  // The front face turns its normal (0, 0, -1) 45 degrees from the light: cos 45 of the diffuse colour.
  const float c = std::sqrt(0.5f);
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), int(0.5f * c * 255 + 0.5f), int(0.25f * c * 255 + 0.5f),
             int(1.0f * c * 255 + 0.5f));
  ExpectNear(Pixel(2, 2), 0, 0, 0);  // outside the cube: the clear colour
  // The same with lighting switched off through the module: the subset draws unlit (white vertices).
  qorModel_EnableLighting(0);
  Frame(model.get());
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), 255, 255, 255);
  qorModel_EnableLighting(1);
  // Drawing leaves the world transform as it found it.
  D3DMATRIX world{};
  g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  EXPECT_TRUE(SameMatrix(world, Matrix(Identity())));
}

// The model module draws a lit, half transparent cube; settings change through
// the module; then it stops and starts again in the same process (its settings
// back at their start values) and the same file draws the same pixels.
TEST_F(ModelRender, AfterARestartTheSameModelDrawsTheSamePixels) {
  auto draw = [&](std::vector<uint8_t>* out) {
    ASSERT_EQ(qorModel_Initialize(), S_OK);
    ModelHolder model(Load(LitCube(1.0f, true)));
    ASSERT_NE(model.get(), nullptr);
    ASSERT_EQ(qorModel_SetOpacity(model.get(), 0.5f), S_OK);
    Frame(model.get());
    *out = Pixels();
    qorModel_EnableLighting(0);
    qorModel_EnableMaterials(0);
    qorModel_SetMaxStages(1);
  };
  std::vector<uint8_t> first, second;
  ASSERT_NO_FATAL_FAILURE(draw(&first));
  ASSERT_EQ(qorModel_Finalize(), S_OK);
  ASSERT_NO_FATAL_FAILURE(draw(&second));
  ASSERT_EQ(qorModel_Finalize(), S_OK);
  qorModel_EnableLighting(1);
  qorModel_EnableMaterials(1);
  qorModel_SetMaxStages(8);
  size_t lit = 0;
  for (size_t i = 0; i < first.size(); i += 4) lit += first[i + 2] > 40;
  EXPECT_GT(lit, 500u);
  EXPECT_TRUE(first == second) << "pixels differ";
}

TEST_F(ModelRender, OpacityHalvesTheAlphaOfTheDraw) {
  ModelHolder model(Load(LitCube(1.0f, true)));
  ASSERT_NE(model.get(), nullptr);
  const float c = std::sqrt(0.5f);
  const int r = int(0.5f * c * 255 + 0.5f), g = int(0.25f * c * 255 + 0.5f), b = int(c * 255 + 0.5f);
  Frame(model.get());
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), r, g, b);
  // Half opacity over the black clear colour: half of every channel.
  ASSERT_EQ(qorModel_SetOpacity(model.get(), 0.5f), S_OK);
  Frame(model.get());
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), r / 2, g / 2, b / 2);
  // The model's opacity replaced the global one only for its own draw.
  qorModel_SetOpacity(model.get(), -1.0f);
  Frame(model.get());
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), r, g, b);
  qorModel_SetOpacity(0.5f);
  Frame(model.get());
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), r / 2, g / 2, b / 2);
  qorModel_SetOpacity(1.0f);
}

TEST_F(ModelRender, VertexBuffersDrawTheSamePixelsAsClientMemory) {
  ModelHolder model(Load(LitCube()));
  ASSERT_NE(model.get(), nullptr);
  D3DMATRIX turned = Matrix({std::cos(0.5f), 0, -std::sin(0.5f), 0, 0, 1, 0, 0, std::sin(0.5f), 0, std::cos(0.5f), 0,
                             0, 0, 0, 1});
  qorModel_SetTransform(model.get(), &turned);
  Frame(model.get());
  const std::vector<uint8_t> memory = Pixels();
  ASSERT_EQ(qorModel_SupportTL(model.get()), S_OK);
  ASSERT_EQ(qorModel_Optimize(model.get()), S_OK);
  Frame(model.get());
  EXPECT_EQ(Counters().drawCalls, 1u);
  EXPECT_EQ(Pixels(), memory);
  // The buffers are recorded in the file and rebuilt when it is read with a device.
  ModelHolder again(ReadModelBytes(folder.Path("tl.qorModel"), WrittenBytes(folder.Path("w.qorModel"), model.get())));
  ASSERT_NE(again.get(), nullptr);
  qorModel_SetTransform(again.get(), &turned);
  Frame(again.get());
  EXPECT_EQ(Pixels(), memory);
}

// Many instances of one model: each instance changes only the world (set and
// given back) and its material's render state (set and reset); the lighting
// switch and the device material, already in force, are not set again.
TEST_F(ModelRender, InstancesChangeOnlyTheStatesThatDiffer) {
  Model m = LitCube();
  m.materials[0].renderStates = {{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE, 0}};
  ModelHolder model(Load(m));
  ASSERT_NE(model.get(), nullptr);
  BeginFrame();
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
  D3DMATRIX world = Matrix(Identity());
  world._41 = 0.25f;
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  // The first instance sets the device material.
  ASSERT_EQ(qorModel_RenderModel(model.get(), QORMODEL_CLASS_ALL, 1), S_OK);
  qorDevice_ResetCounters(g_pD3DDev);
  constexpr int kInstances = 10;
  for (int i = 0; i < kInstances; ++i) {
    D3DMATRIX at = Matrix(Identity());
    at._41 = float(i % 5) - 2.0f, at._42 = float(i / 5) - 0.5f, at._43 = 4.0f;
    ASSERT_EQ(qorModel_SetTransform(model.get(), &at), S_OK);
    ASSERT_EQ(qorModel_RenderModel(model.get(), QORMODEL_CLASS_ALL, 1), S_OK);
    // The walk leaves the device as it found it.
    D3DMATRIX after;
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &after);
    EXPECT_EQ(std::memcmp(&after, &world, sizeof after), 0) << "instance " << i;
    DWORD cull = 0, lighting = 0;
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_CULLMODE, &cull);
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_LIGHTING, &lighting);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
    EXPECT_EQ(lighting, DWORD(TRUE));
  }
  const QorDeviceCounters n = Counters();
  EndFrame();
  EXPECT_EQ(n.drawCalls, uint32_t(kInstances));
  // World to the instance and back, cull mode to the material's and back.
  EXPECT_EQ(n.stateChanges, uint32_t(4 * kInstances));
}

TEST_F(ModelRender, CollapsedModelDrawsAsTheHierarchy) {
  Model m;
  Material mat;
  mat.diffuse = {0.9f, 0.6f, 0.3f, 1.0f};
  m.materials.push_back(mat);
  const float s = std::sin(0.4f), c = std::cos(0.4f);
  m.renderables.push_back(MeshOf("Body", {Box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)}, 0,
                                 {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1}));
  m.renderables.push_back(MeshOf("Arm", {Box(0, 0, 0, 1, 0.25f, 0.25f)}, 1, Translation(0.5f, 0.5f, 0)));
  m.renderables.push_back(MeshOf("Finger", {Box(0, 0, 0, 0.2f, 0.6f, 0.2f)}, 2, Translation(1, 0, 0)));
  m.renderables.push_back(MeshOf("Leg", {Box(0, -1, 0, 0.3f, 0, 0.3f)}, 1, Translation(0, -0.5f, 0)));
  ModelHolder model(Load(m));
  ASSERT_NE(model.get(), nullptr);
  Frame(model.get());
  const std::vector<uint8_t> hierarchy = Pixels();
  int lit = 0;
  for (size_t i = 0; i < hierarchy.size(); i += 4) lit += hierarchy[i] > 16;
  EXPECT_GT(lit, 500);
  ASSERT_EQ(qorModel_Collapse(model.get()), S_OK);
  Frame(model.get());
  const std::vector<uint8_t> collapsed = Pixels();
  int different = 0;
  for (size_t i = 0; i < hierarchy.size(); ++i) different += std::abs(int(hierarchy[i]) - int(collapsed[i])) > 2;
  EXPECT_LE(different, 8);  // rounding of baked vertices may move an edge pixel
}

TEST_F(ModelRender, DummiesShowTheirBoxOrTheirAttachedModel) {
  Model m;
  m.materials.push_back(Material{});
  m.renderables.push_back(NodeOf(16, "Hook", 0, Translation(0, 0, 0)));
  ModelHolder model(Load(m));
  ModelHolder cube(ReadModelBytes(folder.Path("cube.qorModel"), WriteModel(LitCube()).b));
  ASSERT_NE(model.get(), nullptr);
  ASSERT_NE(cube.get(), nullptr);
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  ASSERT_EQ(qorModel_SetDummyBox(model.get(), "Hook", box), S_OK);
  Frame(model.get());
  EXPECT_EQ(CountNear(0xFF808080, 8), 0);  // dummies hidden
  qorModel_EnableRenderDummies(1);
  Frame(model.get());
  EXPECT_GT(CountNear(0xFF808080, 8), 40);  // the grey box
  EXPECT_GT(CountNear(0xFFFF0000, 110), 5);  // and its x axis, white at the centre fading to red
  ASSERT_EQ(qorModel_SetDummyModel(model.get(), "hook", cube.get()), S_OK);
  qorModel_LoadModelToMemory(cube.get());
  Frame(model.get());
  EXPECT_EQ(CountNear(0xFF808080, 8), 0);  // the attached model hides the box
  const float c = std::sqrt(0.5f);
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), int(0.5f * c * 255 + 0.5f), int(0.25f * c * 255 + 0.5f),
             int(c * 255 + 0.5f));
  ASSERT_EQ(qorModel_SetDummyHighlight(model.get(), "Hook", 1), S_OK);
  Frame(model.get());
  EXPECT_GT(CountNear(0xFFFFFFFF, 8), 40);  // highlighted: a white box around the model
  qorModel_EnableRenderDummies(0);
}

// A 4 × 4 BMP of one colour (24 bits a pixel, rows of 12 bytes).
std::vector<uint8_t> Bmp(uint8_t r, uint8_t g, uint8_t b) {
  Bytes o;
  o.b = {'B', 'M'};
  o.u32(54 + 48), o.u32(0), o.u32(54);
  o.u32(40), o.u32(4), o.u32(4), o.u16(1), o.u16(24), o.u32(0), o.u32(48), o.u32(2835), o.u32(2835), o.u32(0),
      o.u32(0);
  for (int i = 0; i < 16; ++i) o.b.push_back(b), o.b.push_back(g), o.b.push_back(r);
  return o.b;
}

TEST_F(ModelRender, MapTexturesAreFoundBesideTheModelAndAnimate) {
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  std::filesystem::create_directories(folder.Path("ships"));
  WriteFile(folder.Path("ships/red.bmp"), Bmp(255, 0, 0));
  WriteFile(folder.Path("ships/blue.bmp"), Bmp(0, 0, 255));
  Model m;
  Material mat;
  Map map;
  map.frames = {"red.bmp", "blue.bmp"};
  map.frameRate = 2;
  map.format = 2;  // A8R8G8B8
  map.stageStates = {{D3DTSS_COLOROP, D3DTOP_SELECTARG1, 0}, {D3DTSS_COLORARG1, D3DTA_TEXTURE, 0}};
  mat.maps.push_back(map);
  m.materials.push_back(mat);
  m.renderables.push_back(MeshOf("Cube", {Box(-1, -1, -1, 1, 1, 1)}));
  WriteFile(folder.Path("ships/Painted.qorModel"), WriteModel(m).b);
  qor3DAPI_AddTexturePath(folder.Path("ships/").c_str());
  g_tick = 100;
  qorSystemTest_SetTickSource(FakeTick);
  ModelData* loaded = nullptr;
  ASSERT_EQ(qorModel_LoadModel("Painted", &loaded), S_OK);
  ModelHolder model(loaded);
  EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(loaded), 1);
  Frame(loaded);
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), 255, 0, 0);
  g_tick = 700;  // more than the 500 ms of a frame at 2 frames per second
  Frame(loaded);
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), 0, 0, 255);
  // Unloaded, the next render loads the textures again.
  qorModel_UnloadModelFromMemory(loaded);
  g_tick = 800;
  Frame(loaded);
  ExpectNear(Pixel(kWidth / 2, kHeight / 2), 0, 0, 255);
  qorSystemTest_SetTickSource(nullptr);
  // The device holds no texture of the model after the draws.
  IDirectDrawSurface7* bound = nullptr;
  g_pD3DDev->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  if (bound) bound->Release();
}

}  // namespace

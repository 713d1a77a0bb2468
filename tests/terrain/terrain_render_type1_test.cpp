// The merged (type-1) models of the cells, drawn by the terrain frame after
// the ground: a model on a cell in view is drawn once with alpha blending on,
// stage 0 texture x diffuse and stage 1 off; on a fogged cell the model is
// limited to one stage so that stage 1 keeps the white fog ramp, and the
// model library gets all its stages back afterwards; a model on a cell behind
// the camera is not drawn. Traced on the null device.
#include <cmath>
#include <vector>

#include "model/model_test_util.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/stream3d.h"
#include "qor/model/model.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/d3dxmath.h"
#include "support/case_name.h"
#include "support/test_device.h"
#include "terrain/recording_device.h"
#include "terrain/terrain_test_util.h"

using namespace terraintest;

namespace {

// What the device held when a draw was made.
struct DrawState {
  float worldX = 0, worldZ = 0;  // the world transform's translation
  DWORD alphaBlend = 0;
  DWORD stage0[6] = {};  // colour op, arg1, arg2; alpha op, arg1, arg2
  DWORD stage1ColorOp = 0, stage1AlphaOp = 0;
  const void* stage1Texture = nullptr;
  size_t event = 0;  // index of the draw among the recorded events
};

// The recorder, also keeping the device's states at every draw.
class StateAtDrawDevice : public RecordingDevice {
 public:
  explicit StateAtDrawDevice(IDirect3DDevice7* inner) : RecordingDevice(inner), inner_(inner) {}
  std::vector<DrawState> draws;

  // A small texture of the null device behind this one (D3DX makes textures
  // only for the platform's own devices).
  IDirectDrawSurface7* MakeTexture() {
    DWORD flags = D3DX_TEXTURE_NOMIPMAP, w = 4, h = 4, mips = 0;
    D3DX_SURFACEFORMAT format = D3DX_SF_A8R8G8B8;
    IDirectDrawSurface7* surface = nullptr;
    if (FAILED(D3DXCreateTexture(inner_, &flags, &w, &h, &format, nullptr, &surface, &mips))) return nullptr;
    return surface;
  }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, DWORD f) override {
    Snapshot();
    return RecordingDevice::DrawPrimitive(t, fvf, v, n, f);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, WORD* i, DWORD ni,
                               DWORD f) override {
    Snapshot();
    return RecordingDevice::DrawIndexedPrimitive(t, fvf, v, n, i, ni, f);
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, DWORD f) override {
    Snapshot();
    return RecordingDevice::DrawPrimitiveVB(t, b, s, n, f);
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, WORD* i,
                                 DWORD ni, DWORD f) override {
    Snapshot();
    return RecordingDevice::DrawIndexedPrimitiveVB(t, b, s, n, i, ni, f);
  }

 private:
  void Snapshot() {
    DrawState d;
    D3DMATRIX world{};
    GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    d.worldX = world._41, d.worldZ = world._43;
    GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &d.alphaBlend);
    const D3DTEXTURESTAGESTATETYPE ops[6] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                             D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    for (int k = 0; k < 6; ++k) GetTextureStageState(0, ops[k], &d.stage0[k]);
    GetTextureStageState(1, D3DTSS_COLOROP, &d.stage1ColorOp);
    GetTextureStageState(1, D3DTSS_ALPHAOP, &d.stage1AlphaOp);
    IDirectDrawSurface7* texture = nullptr;
    GetTexture(1, &texture);
    d.stage1Texture = texture;
    if (texture) texture->Release();
    d.event = events.size();
    draws.push_back(d);
  }
  IDirect3DDevice7* inner_;
};

struct Type1Case {
  const char* what;
  float along;        // the model's cell centre along the view (negative: behind the camera)
  int fog;            // 0: no fog; 1: fogged (well inside the fog); 2: exactly at the fog distance
  int force;          // "ForceInvisible": every cell of the PVS list counts as in view
  bool drawn, fogged;  // expected: the model drawn; drawn with the fog ramp on stage 1
};

class Type1Models : public TerrainTest, public ::testing::WithParamInterface<Type1Case> {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    ASSERT_NE(dev.get(), nullptr);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    ASSERT_EQ(qorModel_Initialize(), S_OK);
    ASSERT_EQ(qorConsole_ExecuteString("3DStream:UseVertexBuffers 0"), S_OK);
    D3DXMATRIX projection, identity;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    D3DXMatrixIdentity(&identity);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
  }
  void TearDown() override {
    TerrainTest::TearDown();  // closes the terrain and with it the cells' models
    qorModel_CloseHandle(loose_);
    qorModel_Finalize();
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
  }

  // A box model with two texture maps (their files missing: the stages are
  // bound to nothing), read through the model library.
  ModelData* BoxModel(const std::string& name) {
    modeltest::Model m;
    m.name = name;
    modeltest::Material mat;
    mat.name = "bark";
    mat.diffuse = {0.4f, 0.3f, 0.2f, 1.0f};
    for (const char* file : {"bark.tga", "moss.tga"}) {
      modeltest::Map map;
      map.frames = {file};
      mat.maps.push_back(map);
    }
    m.materials.push_back(mat);
    m.renderables.push_back(modeltest::MeshOf("Box", {modeltest::Box(-2, 0, -2, 2, 6, 2, 0)}));
    return modeltest::ReadModelBytes(Path(name + ".qorModel"), modeltest::WriteModel(m).b);
  }

  // Hands model to cell index as its merged model, standing at the cell's centre.
  static void PlaceOn(int index, const qorTerrainTestCell& cell, ModelData* model) {
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, cell.centre[0], cell.centre[1], cell.centre[2]);
    ASSERT_EQ(qorModel_SetTransform(model, &at), S_OK);
    ASSERT_EQ(cell.type1Models, 0);
    ASSERT_EQ(qorTerrainTest_AddType1Model(index, model), S_OK);  // the cell owns it from here
  }

  static void Look(D3DXVECTOR3 eye, D3DXVECTOR3 at) {
    D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    ASSERT_EQ(qorTerrain_LoadViewMatrix(&view), S_OK);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  }

  static DWORD Block(int block) { return qorTerrainTest_StateBlock(block); }

  qortest::ForwardedNullDevice<StateAtDrawDevice> dev;
  ModelData* loose_ = nullptr;  // a model of the test's own, outside the terrain
};

TEST_P(Type1Models, AModelIsDrawnWithThePassStatesOnlyWhenItsCellIsInView) {
  const Type1Case& c = GetParam();
  MakerOptions o;
  o.cellsX = o.cellsZ = 6;  // 64-unit cells over -192..192
  o.roads = o.objects = o.pvsDatabase = false;
  o.texCells = 0;
  ASSERT_NE(Make(o), nullptr);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:AlphaFog 1"), S_OK);
  ASSERT_EQ(qorTerrain_ForceInvisible(c.force), S_OK);

  // The eye at the grid's centre looking north; the model's cell one column aside.
  const D3DXVECTOR3 eye(0, 80, 0);
  const int row = int((c.along + 192) / 64), column = int((32 + 192) / 64);
  const int index = row * 6 + column;
  qorTerrainTestCell cell{};
  ASSERT_EQ(qorTerrainTest_CellState(index, &cell), S_OK);
  ModelData* model = BoxModel("tree");
  ASSERT_NE(model, nullptr);
  PlaceOn(index, cell, model);
  // The distance the pass measures, from the eye to the cell's centre.
  const float dx = eye.x - cell.centre[0], dy = eye.y - cell.centre[1], dz = eye.z - cell.centre[2];
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  ASSERT_EQ(qorTerrainTest_SetCellFogDistance(c.fog == 0 ? 1e6f : c.fog == 1 ? distance * 0.5f : distance), S_OK);

  Look(eye, {eye.x, eye.y, eye.z + 100});
  // The first frame makes the terrain's textures; the ramps cannot be made on
  // the recorder, so the white ramp is one of the test's (the terrain frees it).
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  ASSERT_EQ(qorTerrainTest_HoldsTexture(QORTERRAIN_TEST_TEX_FOG_WHITE, nullptr), 1);
  IDirectDrawSurface7* whiteRamp = dev->MakeTexture();
  ASSERT_NE(whiteRamp, nullptr);
  ASSERT_EQ(qorTerrainTest_SetTexture(QORTERRAIN_TEST_TEX_FOG_WHITE, whiteRamp), S_OK);
  dev->Clear();
  dev->draws.clear();
  ASSERT_EQ(qorTerrain_Render(), S_OK);
  qorTerrain_ForceInvisible(0);
  ASSERT_EQ(qorTerrainTest_CellState(index, &cell), S_OK);
  EXPECT_EQ(cell.frustumVisible != 0, c.along > 0) << "the cell's culling";

  std::vector<DrawState> modelDraws;
  for (const DrawState& d : dev->draws)
    if (std::fabs(d.worldX - cell.centre[0]) < 1e-3f && std::fabs(d.worldZ - cell.centre[2]) < 1e-3f)
      modelDraws.push_back(d);
  if (!c.drawn) {
    EXPECT_TRUE(modelDraws.empty()) << "a model on a culled cell drawn";
    return;
  }
  ASSERT_EQ(modelDraws.size(), 1u) << "the box is one draw";
  const DrawState& d = modelDraws[0];
  EXPECT_EQ(d.alphaBlend, 1u);
  const DWORD stage0[6] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                           D3DTA_DIFFUSE};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(d.stage0[k], stage0[k]) << "stage 0 state " << k;

  // The blocks applied between the cell's ground and the model draw, and after it.
  std::vector<DWORD> before, after;
  for (size_t i = 0; i < dev->events.size(); ++i) {
    const TraceEvent& e = dev->events[i];
    if (e.kind != TraceEvent::kApply) continue;
    (i < d.event ? before : after).push_back(e.a);
  }
  ASSERT_FALSE(after.empty());
  if (c.fogged) {
    // One stage for the model's maps: stage 1 keeps blending in the white ramp.
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), Block(QORTERRAIN_TEST_BLOCK_FOG));
    EXPECT_EQ(d.stage1ColorOp, DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(d.stage1Texture, static_cast<const void*>(whiteRamp));
  } else {
    EXPECT_EQ(d.stage1ColorOp, DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(d.stage1AlphaOp, DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(d.stage1Texture, nullptr);
  }
  // The base block puts the ground's states back after the pass.
  EXPECT_EQ(after.front(), Block(QORTERRAIN_TEST_BLOCK_BASE));
  DWORD v = 0;
  g_pD3DDev->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_DISABLE));
  g_pD3DDev->GetTextureStageState(0, D3DTSS_ADDRESS, &v);
  EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));

  // Outside the pass the model library binds every map again: stage 1 is
  // bound during a draw of a model of the test's own.
  loose_ = BoxModel("loose");
  ASSERT_NE(loose_, nullptr);
  g_pD3DDev->SetTexture(1, whiteRamp);
  dev->Clear();
  dev->draws.clear();
  ASSERT_EQ(qorModel_RenderModel(loose_, 0xFFFFFFFFu, 0), S_OK);
  ASSERT_EQ(dev->draws.size(), 1u);
  EXPECT_EQ(dev->draws[0].stage1Texture, nullptr) << "the model library left with one stage";
}

const Type1Case kType1Cases[] = {
    {"cell ahead", 160, 0, 0, true, false},
    {"cell ahead fogged", 160, 1, 0, true, true},
    {"cell ahead at the fog distance", 160, 2, 0, true, false},
    {"cell behind", -160, 0, 0, false, false},
    {"cell behind forced into view", -160, 0, 1, true, false},
};
INSTANTIATE_TEST_SUITE_P(Cells, Type1Models, ::testing::ValuesIn(kType1Cases), qortest::NameFromWhat());

}  // namespace

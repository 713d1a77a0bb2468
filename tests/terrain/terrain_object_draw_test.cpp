// Culling and drawing of terrain objects on the null device: what each kind
// hands the device (vertex colours, counts, the states in force at each draw)
// and what the per-instance choices leave (levels of detail, sprites, fades,
// line of sight, animation clocks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effect/trace_device.h"
#include "model/model_file_writer.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/kernel/stream3d.h"
#include "qor/model/model.h"
#include "qor/platform/d3dxmath.h"
#include "qor/terrain/terrain_object_test.h"
#include "support/case_name.h"
#include "support/test_device.h"
#include "terrain/terrain_test_util.h"

namespace terraintest {
namespace {

// One draw with the states in force when it was made.
struct DrawRecord {
  uint32_t primitive = 0, fvf = 0, vertexCount = 0, indexCount = 0;
  std::vector<uint8_t> vertices;
  DWORD zWrite = 0, srcBlend = 0, destBlend = 0, cull = 0, alphaTest = 0, alphaFunc = 0, alphaRef = 0;
  DWORD lighting = 0, address0 = 0;
  IDirectDrawSurface7* texture0 = nullptr;  // identity only; the reference is dropped
  D3DMATRIX world{};

  // Diffuse alpha of every vertex (vertex formats with a diffuse colour).
  std::vector<uint32_t> Alphas() const {
    std::vector<uint32_t> out;
    if (!(fvf & D3DFVF_DIFFUSE)) return out;
    uint32_t size = qorDevice_FVFVertexSize(fvf);
    uint32_t offset = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW ? 16 : 12;
    if (fvf & D3DFVF_NORMAL) offset += 12;
    if (fvf & D3DFVF_RESERVED1) offset += 4;
    for (uint32_t v = 0; size && v < vertexCount && (v + 1) * size <= vertices.size(); ++v) {
      uint32_t c;
      std::memcpy(&c, vertices.data() + v * size + offset, 4);
      out.push_back(c >> 24);
    }
    return out;
  }
};

class ObjectTraceDevice : public effecttest::TraceDevice {
 public:
  using TraceDevice::TraceDevice;
  std::vector<DrawRecord> draws;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, DWORD f) override {
    Record(t, fvf, v, n, 0);
    return TraceDevice::DrawPrimitive(t, fvf, v, n, f);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, WORD* i, DWORD ni,
                               DWORD f) override {
    Record(t, fvf, v, n, ni);
    return TraceDevice::DrawIndexedPrimitive(t, fvf, v, n, i, ni, f);
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, DWORD f) override {
    Record(t, 0, nullptr, n, 0);
    return TraceDevice::DrawPrimitiveVB(t, b, s, n, f);
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE t, IDirect3DVertexBuffer7* b, DWORD s, DWORD n, WORD* i,
                                 DWORD ni, DWORD f) override {
    Record(t, 0, nullptr, n, ni);
    return TraceDevice::DrawIndexedPrimitiveVB(t, b, s, n, i, ni, f);
  }

  // The last value a render state was set to since the trace was cleared; -1 when never.
  int64_t LastRenderState(D3DRENDERSTATETYPE s) const {
    int64_t v = -1;
    for (const auto& e : events)
      if (e.kind == effecttest::TraceEvent::kRenderState && e.a == uint32_t(s)) v = e.b;
    return v;
  }
  std::vector<DWORD> StageStateValues(DWORD stage, D3DTEXTURESTAGESTATETYPE s) const {
    std::vector<DWORD> out;
    for (const auto& e : events)
      if (e.kind == effecttest::TraceEvent::kStageState && e.a == stage && e.b == uint32_t(s)) out.push_back(e.c);
    return out;
  }
  void Clear() {
    events.clear();
    draws.clear();
  }

 private:
  DWORD State(D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    GetRenderState(s, &v);
    return v;
  }
  void Record(D3DPRIMITIVETYPE t, DWORD fvf, void* v, DWORD n, DWORD ni) {
    DrawRecord d;
    d.primitive = uint32_t(t), d.fvf = fvf, d.vertexCount = n, d.indexCount = ni;
    if (v && fvf) {
      const uint8_t* bytes = static_cast<const uint8_t*>(v);
      d.vertices.assign(bytes, bytes + size_t(n) * qorDevice_FVFVertexSize(fvf));
    }
    d.zWrite = State(D3DRENDERSTATE_ZWRITEENABLE), d.srcBlend = State(D3DRENDERSTATE_SRCBLEND);
    d.destBlend = State(D3DRENDERSTATE_DESTBLEND), d.cull = State(D3DRENDERSTATE_CULLMODE);
    d.alphaTest = State(D3DRENDERSTATE_ALPHATESTENABLE), d.alphaFunc = State(D3DRENDERSTATE_ALPHAFUNC);
    d.alphaRef = State(D3DRENDERSTATE_ALPHAREF), d.lighting = State(D3DRENDERSTATE_LIGHTING);
    GetTextureStageState(0, D3DTSS_ADDRESS, &d.address0);
    GetTexture(0, &d.texture0);
    if (d.texture0) d.texture0->Release();
    GetTransform(D3DTRANSFORMSTATE_WORLD, &d.world);
    draws.push_back(std::move(d));
  }
};

D3DMATRIX At(float x, float y, float z, float scale = 1.0f) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = scale;
  m._44 = 1;
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}

// The ground of the test terrain is the plane y = 10 over x, z in -256..256.
constexpr float kGround = 10.0f;

// User objects report through these.
struct UserLog {
  int begins = 0, ends = 0;
  std::vector<void*> drawn;
  DWORD srcBlend = 0, destBlend = 0;
};
UserLog g_user;
void UserBegin() { ++g_user.begins; }
void UserEnd() { ++g_user.ends; }
void UserDraw(TerrainObjectInstance instance) {
  g_user.drawn.push_back(instance);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_SRCBLEND, &g_user.srcBlend);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_DESTBLEND, &g_user.destBlend);
}
class ObjectDraw : public TerrainTest {
 protected:
  // Drawing with GL into a 64 x 64 window instead of the tracing null device.
  virtual bool Pixels() const { return false; }

  void SetUp() override {
    if (Pixels()) {
      ASSERT_TRUE(window_.Open(64, 64, "terrain objects"));
    } else {
      IDirectDraw7* dd = nullptr;
      IDirect3D7* d3d = nullptr;
      IDirect3DDevice7* device = nullptr;
      ASSERT_EQ(qorDevice_CreateNull(&dd, &d3d, &device), S_OK);
      trace_ = new ObjectTraceDevice(device);
      qorKernelTest_PublishDevices(dd, d3d, trace_);
      device->Release(), d3d->Release(), dd->Release();
    }
    TerrainTest::SetUp();
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    ASSERT_EQ(qorModel_Initialize(), S_OK);
    ASSERT_EQ(qorConsole_ExecuteString("3DStream:UseVertexBuffers 0"), S_OK);
    g_user = {};
    if (!Pixels()) {
      D3DVIEWPORT7 viewport{0, 0, 256, 256, 0, 1};
      g_pD3DDev->SetViewport(&viewport);
    }
    options_.field = Field::kPlane, options_.cellsX = options_.cellsZ = 4, options_.cellSize = 128;
    options_.lattice = 2, options_.depth = 4, options_.trackDensity = 64;
    options_.roads = false, options_.objects = false, options_.pvsDatabase = false;
    terrain_ = Make(options_);
    ASSERT_NE(terrain_, nullptr);
  }
  void TearDown() override {
    TerrainTest::TearDown();
    qorModel_Finalize();
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
    if (trace_) {
      qorKernelTest_PublishDevices(nullptr, nullptr, nullptr);
      trace_->Release();
    }
    window_.Close();
  }

  // The camera at eye looking along +z with a 90-degree view out to 1,000
  // units: the device's view and projection, and the view the objects are
  // culled with (the device adds its projection).
  void LookFrom(float x, float y, float z) {
    // The kernel's camera places the screen sprites.
    qorKernel_ResetMatrices();
    qorKernel_EnableAutoPlane(0);
    qorKernel_SetConfiguration(90, 0.5f, 1000, x, y, z, x, y, z + 1, 0, 1, 0);
    D3DXVECTOR3 eye(x, y, z), at(x, y, z + 1), up(0, 1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, 0.5f, 1000.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    D3DVECTOR e{x, y, z};
    ASSERT_EQ(qorTerrainObjTest_SetCamera(&e, &view), S_OK);
  }

  // A model file of one box (x and z in -1..1, y in 0..height) with one material.
  std::string BoxModel(const std::string& name, float height = 2.0f) {
    modeltest::Model m;
    m.name = name;
    modeltest::Material mat;
    mat.name = "paint";
    mat.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    m.materials.push_back(mat);
    m.renderables.push_back(modeltest::MeshOf("Box", {modeltest::Box(-1, 0, -1, 1, height, 1, 0)}));
    std::string path = Path(name + ".qorModel");
    WriteBytes(path, modeltest::WriteModel(m).b);
    return path;
  }

  // A model object "trees" with levels at the given distances (a file name of
  // "" is a level whose file does not exist), shading mode and limit, placed at
  // the given points on the ground.
  void BuildModelObject(const std::vector<float>& distances, const std::vector<std::string>& files, int mode,
                        int limit, const std::vector<D3DMATRIX>& places, bool degrade = false,
                        const int* phases = nullptr, const int* speeds = nullptr) {
    ASSERT_EQ(qorTerrain_BeginModelObject("trees"), S_OK);
    ASSERT_EQ(qorTerrain_ModelObjectBeginLODs(), S_OK);
    for (size_t i = 0; i < distances.size(); ++i)
      ASSERT_EQ(qorTerrain_ModelObjectLOD(distances[i], files[i].empty() ? Path("missing.qorModel").c_str()
                                                                          : files[i].c_str()),
                S_OK);
    ASSERT_EQ(qorTerrain_ModelObjectEndLODs(), S_OK);
    ASSERT_EQ(qorTerrain_ModelObjectShading(mode, limit, 0x00FF8040), S_OK);
    ASSERT_EQ(qorTerrain_ModelObjectSpriteDegrade(degrade ? 1 : 0, 1, 1, 100.0f, 20.0f), S_OK);
    std::vector<D3DMATRIX> at = places;  // placing raises the copies onto the ground
    ASSERT_EQ(qorTerrain_ModelObjectInstances(DWORD(at.size()), at.data(), nullptr, phases, speeds), S_OK);
    ASSERT_EQ(qorTerrain_EndModelObject(), S_OK);
  }

  // User objects named name (their class too) drawn through the logging
  // callbacks, begin and end included when bracket is set.
  void PlaceUsers(const char* name, int count, const D3DMATRIX* m, bool bracket) {
    std::vector<D3DMATRIX> at(m, m + count);  // placing raises the copies onto the ground
    ASSERT_EQ(qorTerrain_CreateUsers(name, name, nullptr, count, at.data(), nullptr), S_OK);
    TerrainUserObject o = qorTerrainTest_FindObject(name);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(qorTerrain_SetupUserObjectRenderer(o, bracket ? UserBegin : nullptr, UserDraw,
                                                 bracket ? UserEnd : nullptr),
              S_OK);
  }

  // Two instances of every kind at m, with texts: specials "grass", spot light
  // "lamp", omni light "bulb", user object "sign" and model object "trees"
  // (two levels, per-instance lighting for the first, sprite degrade).
  void PlaceEveryKind(const D3DMATRIX* m, const char** texts) {
    // Each kind gets its own copies: placing raises them onto the ground.
    D3DMATRIX a[2] = {m[0], m[1]}, b[2] = {m[0], m[1]}, c[2] = {m[0], m[1]};
    ASSERT_EQ(qorTerrain_CreateSpecials("grass", 0, 0, 1, 1, 0, 0, 1.0f, 2.0f, 0x00FFFFFF, 100.0f, 20.0f, 2, a,
                                        texts),
              S_OK);
    ASSERT_EQ(qorTerrain_CreateSpotLightSource("lamp", 0xFFFFFFFF, 0, 50, 10, 20, 0, 0, 1, 0.5f, 2.0f, 10.0f, 4, 1,
                                               200, 0, "", 2, b, texts),
              S_OK);
    ASSERT_EQ(qorTerrain_CreateOmniLightSource("bulb", 0x00FF0000, 0, 40, 0, 0, 3, 2.0f, 0, 0, 2, c, texts), S_OK);
    PlaceUsers("sign", 2, m, true);
    BuildModelObject({0, 40}, {BoxModel("a"), BoxModel("b")}, 2, 0, {m[0], m[1]}, true);
  }

  // The diffuse alphas of every vertex the stream batch drew for one object
  // pass (sorted faces, or screen sprites when sprites is set).
  std::vector<uint32_t> BatchAlphas(int type, int pass, bool sprites = false) {
    trace_->Clear();
    EXPECT_EQ(sprites ? qor3DStream_SBegin(0) : qor3DStream_SFBegin(0), S_OK);
    EXPECT_EQ(qorTerrainObjTest_Pass(type, pass), S_OK);
    EXPECT_EQ(sprites ? qor3DStream_SEnd() : qor3DStream_SFEnd(), S_OK);
    std::vector<uint32_t> alphas;
    for (const DrawRecord& d : trace_->draws)
      for (uint32_t a : d.Alphas()) alphas.push_back(a);
    return alphas;
  }

  qorTerrainObjTestInstance Instance(const char* name, int index = 0) {
    qorTerrainObjTestInstance s{};
    EXPECT_EQ(qorTerrainObjTest_Instance(name, index, &s), S_OK);
    return s;
  }

  MakerOptions options_;
  ObjectTraceDevice* trace_ = nullptr;
  qortest::WindowDevice window_;
  TerrainHandle terrain_ = nullptr;
};

// ---- specials --------------------------------------------------------------------------------

struct FadeCase {
  std::string what;
  float distance;
  int crossFaces, crossAlpha, billboardFaces, billboardAlpha;
};

class SpecialsFade : public ObjectDraw, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(SpecialsFade, CrossAndBillboardFacesCarryTheirAlphas) {
  const FadeCase& c = GetParam();
  // W 1, H 2, fade centred on 100 over 20; one instance whose middle is at (0, 11, 50).
  D3DMATRIX m = At(0, 0, 50);
  ASSERT_EQ(qorTerrain_CreateSpecials("grass", 0, 0, 1, 1, 0, 0, 1.0f, 2.0f, 0x0000FF00, 100.0f, 20.0f, 1, &m,
                                      nullptr),
            S_OK);
  LookFrom(0, kGround + 1.0f, 50.0f - c.distance);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  std::vector<uint32_t> alphas = BatchAlphas(1, -1);
  // Four corners a face.
  const int faces = c.crossFaces + c.billboardFaces;
  ASSERT_EQ(int(alphas.size()), 4 * faces);
  int cross = 0, billboard = 0;
  for (uint32_t a : alphas) {
    if (int(a) == c.crossAlpha && c.crossFaces) ++cross;
    else if (int(a) == c.billboardAlpha && c.billboardFaces) ++billboard;
    else ADD_FAILURE() << "alpha " << a;
  }
  EXPECT_EQ(cross, 4 * c.crossFaces);
  EXPECT_EQ(billboard, 4 * c.billboardFaces);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, SpecialsFade,
    ::testing::Values(FadeCase{"at 90 the cross only", 90.0f, 4, 255, 0, 0},
                      FadeCase{"at 100 the cross at 128 and billboard halves at 127", 100.0f, 4, 128, 2, 127},
                      FadeCase{"at 110 the whole billboard", 110.0f, 0, 0, 1, 255}),
    qortest::NameFromWhat());

TEST_F(ObjectDraw, SpecialsWithoutFadeDrawTheCrossAtEveryDistance) {
  D3DMATRIX m = At(0, 0, 0);
  ASSERT_EQ(qorTerrain_CreateSpecials("still", 0, 0, 1, 1, 0, 0, 1.0f, 2.0f, 0x00FFFFFF, 0.0f, 20.0f, 1, &m,
                                      nullptr),
            S_OK);
  for (float d : {1.0f, 100.0f, 10000.0f}) {
    int cross = -1, billboard = -1;
    ASSERT_EQ(qorTerrainObjTest_SpecialsAlphas("still", d, &cross, &billboard), S_OK);
    EXPECT_EQ(cross, 255) << d;
    EXPECT_EQ(billboard, 0) << d;
  }
  // A width of 0 leaves no fade band: past the start only the billboard.
  ASSERT_EQ(qorTerrain_CreateSpecials("edge", 0, 0, 1, 1, 0, 0, 1.0f, 2.0f, 0x00FFFFFF, 50.0f, 0.0f, 1, &m,
                                      nullptr),
            S_OK);
  int cross = -1, billboard = -1;
  ASSERT_EQ(qorTerrainObjTest_SpecialsAlphas("edge", 50.01f, &cross, &billboard), S_OK);
  EXPECT_EQ(cross, 0);
  EXPECT_EQ(billboard, 255);
  ASSERT_EQ(qorTerrainObjTest_SpecialsAlphas("edge", 49.99f, &cross, &billboard), S_OK);
  EXPECT_EQ(cross, 255);
}

// ---- lights ----------------------------------------------------------------------------------

TEST_F(ObjectDraw, BeamOfFourSegmentsDrawsTenVerticesAndTwentyFourIndices) {
  D3DMATRIX m = At(0, 0, 20);
  ASSERT_EQ(qorTerrain_CreateSpotLightSource("lamp", 0x80FF0000, 0, 50, 10, 20, 0, 0, 1, 0.5f, 2.0f, 10.0f, 4, 1,
                                             200, 0, "", 1, &m, nullptr),
            S_OK);
  int vertices = 0, indices = 0, arrays = 0;
  float v[6 * 10];
  WORD ix[24];
  ASSERT_EQ(qorTerrainObjTest_Beam("lamp", &vertices, &indices, &arrays, v, ix, 24), S_OK);
  EXPECT_EQ(vertices, 10);
  EXPECT_EQ(indices, 24);
  EXPECT_EQ(arrays, 3);
  EXPECT_FLOAT_EQ(v[0], 0.5f);
  EXPECT_FLOAT_EQ(v[1], 0);
  EXPECT_FLOAT_EQ(v[2], 0);
  EXPECT_FLOAT_EQ(v[4], 0);
  EXPECT_FLOAT_EQ(v[5], 0);
  EXPECT_NEAR(v[54], 2.0f, 1e-5f);
  EXPECT_NEAR(v[55], 10.0f, 1e-5f);
  EXPECT_NEAR(v[56], 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(v[58], 1.0f);
  EXPECT_FLOAT_EQ(v[59], 1.0f);
  // Light colours: every byte over 256.
  float diffuse[4];
  ASSERT_EQ(qorTerrainObjTest_LightDiffuse("lamp", diffuse), S_OK);
  EXPECT_FLOAT_EQ(diffuse[0], 255.0f / 256);
  EXPECT_FLOAT_EQ(diffuse[1], 0);
  EXPECT_FLOAT_EQ(diffuse[2], 0);
  EXPECT_FLOAT_EQ(diffuse[3], 128.0f / 256);

  LookFrom(0, kGround + 5, -10);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(4, -1), S_OK);
  ASSERT_EQ(trace_->draws.size(), 1u);
  const DrawRecord& d = trace_->draws[0];
  EXPECT_EQ(d.primitive, uint32_t(D3DPT_TRIANGLELIST));
  EXPECT_EQ(d.fvf, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  EXPECT_EQ(d.vertexCount, 10u);
  EXPECT_EQ(d.indexCount, 24u);
  // The near ring carries the near alpha, the far ring the far alpha; placed in world space.
  std::vector<uint32_t> alphas = d.Alphas();
  ASSERT_EQ(alphas.size(), 10u);
  for (size_t i = 0; i < alphas.size(); ++i) EXPECT_EQ(alphas[i], i % 2 ? 0u : 200u) << i;
  float y;
  std::memcpy(&y, d.vertices.data() + 4, 4);
  EXPECT_FLOAT_EQ(y, kGround);
}

TEST_F(ObjectDraw, BeamSwitchedOffKeepsItsCountsButNeverReadsArrays) {
  D3DMATRIX m = At(0, 0, 20);
  ASSERT_EQ(qorTerrain_CreateSpotLightSource("dark", 0xFFFFFFFF, 0, 50, 10, 20, 0, 0, 0, 0.5f, 2.0f, 10.0f, 4, 1,
                                             200, 0, "", 1, &m, nullptr),
            S_OK);
  int vertices = 0, indices = 0, arrays = -1;
  ASSERT_EQ(qorTerrainObjTest_Beam("dark", &vertices, &indices, &arrays, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(vertices, 10);
  EXPECT_EQ(indices, 24);
  EXPECT_EQ(arrays, 0);
  LookFrom(0, kGround + 5, -10);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(4, -1), S_OK);
  EXPECT_TRUE(trace_->draws.empty());
  // Written and read back: still no arrays, and it still draws nothing.
  std::vector<uint8_t> bytes = Written(terrain_);
  TerrainHandle again = ReadTerrain(bytes, nullptr, "again.qorTerrain");
  ASSERT_NE(again, nullptr) << qorTerrain_LastReadError();
  ASSERT_EQ(qorTerrain_SelectTerrain(again), S_OK);
  LookFrom(0, kGround + 5, -10);
  ASSERT_EQ(qorTerrainObjTest_Beam("dark", nullptr, nullptr, &arrays, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(arrays, 0);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(4, -1), S_OK);
  EXPECT_TRUE(trace_->draws.empty());
}

TEST_F(ObjectDraw, OmniLightDrawsOneFlareOfHalfItsSizeArgument) {
  D3DMATRIX m[2] = {At(-5, 2, 30), At(5, 2, 30)};
  ASSERT_EQ(qorTerrain_CreateOmniLightSource("bulbs", 0x00FF0000, 0, 40, 0, 0, 3, 8.0f, 0, 0, 2, m, nullptr),
            S_OK);
  LookFrom(0, kGround + 2, 0);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  std::vector<uint32_t> alphas = BatchAlphas(3, -1, true);
  EXPECT_EQ(alphas.size(), 8u);  // two sprites, the colour's alpha forced to 0xFF
  for (uint32_t a : alphas) EXPECT_EQ(a, 255u);
}

// ---- the pass sequence -----------------------------------------------------------------------

TEST_F(ObjectDraw, PassesRunInOrderWithTheirStates) {
  std::string box = BoxModel("box");
  D3DMATRIX here = At(0, 0, 30);
  BuildModelObject({0}, {box}, 0, 1000, {here});
  D3DMATRIX grass = At(4, 0, 30);
  ASSERT_EQ(qorTerrain_CreateSpecials("grass", 0, 0, 1, 1, 0, 0, 1.0f, 2.0f, 0x0000FF00, 0.0f, 0.0f, 1, &grass,
                                      nullptr),
            S_OK);
  D3DMATRIX lamp = At(-4, 0, 30);
  ASSERT_EQ(qorTerrain_CreateSpotLightSource("lamp", 0xFFFFFFFF, 0, 50, 10, 20, 0, 0, 1, 0.5f, 2.0f, 10.0f, 4, 1,
                                             200, 0, "", 1, &lamp, nullptr),
            S_OK);
  D3DMATRIX bulb = At(0, 6, 30);
  ASSERT_EQ(qorTerrain_CreateOmniLightSource("bulb", 0x00FF0000, 0, 40, 0, 0, 3, 2.0f, 0, 0, 1, &bulb, nullptr),
            S_OK);
  D3DMATRIX sign = At(2, 0, 30);
  PlaceUsers("sign", 1, &sign, true);

  // The null device makes no textures: the sprite and flare slots stay empty here.
  TextureHandle sprite = nullptr, flare = nullptr;

  LookFrom(0, kGround + 3, 0);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  trace_->Clear();
  int baseCalls = 0, fogCalls = 0;
  ASSERT_EQ(qorTerrainObjTest_RenderPasses(sprite, flare, &baseCalls, &fogCalls), S_OK);
  EXPECT_EQ(fogCalls, 2);   // before the models and before the specials
  EXPECT_EQ(baseCalls, 2);  // before the specials and before the beams

  // b: the model (its flat copy: position, colour, texture pair) in its placement, unlit, stage 0 wrapped.
  // c, d: the sorted faces: no culling, alpha test greater than 0, stage 0 clamped, the sprite texture.
  // e: the beam: source alpha + one, no z-write.  f: the flares: one + one, z-write, the flare texture.
  ASSERT_EQ(trace_->draws.size(), 4u);
  const DrawRecord& model = trace_->draws[0];
  EXPECT_EQ(model.fvf, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  EXPECT_EQ(model.indexCount, 36u);
  EXPECT_FLOAT_EQ(model.world._43, 30.0f);
  EXPECT_FLOAT_EQ(model.world._42, kGround);
  EXPECT_EQ(model.lighting, 0u);
  EXPECT_EQ(model.address0, 1u);
  const DrawRecord& faces = trace_->draws[1];
  EXPECT_EQ(faces.vertexCount, 16u);  // the four cross faces
  EXPECT_EQ(faces.cull, 1u);
  EXPECT_EQ(faces.alphaTest, 1u);
  EXPECT_EQ(faces.alphaFunc, 5u);
  EXPECT_EQ(faces.alphaRef, 0u);
  EXPECT_EQ(faces.address0, 3u);
  EXPECT_EQ(faces.texture0, static_cast<IDirectDrawSurface7*>(sprite));
  const DrawRecord& beam = trace_->draws[2];
  EXPECT_EQ(beam.indexCount, 24u);
  EXPECT_EQ(beam.zWrite, 0u);
  EXPECT_EQ(beam.srcBlend, uint32_t(D3DBLEND_SRCALPHA));
  EXPECT_EQ(beam.destBlend, uint32_t(D3DBLEND_ONE));
  EXPECT_EQ(beam.texture0, nullptr);  // no beam texture named
  const DrawRecord& flares = trace_->draws[3];
  EXPECT_EQ(flares.vertexCount, 4u);
  EXPECT_EQ(flares.zWrite, 1u);
  EXPECT_EQ(flares.srcBlend, uint32_t(D3DBLEND_ONE));
  EXPECT_EQ(flares.destBlend, uint32_t(D3DBLEND_ONE));
  EXPECT_EQ(flares.texture0, static_cast<IDirectDrawSurface7*>(flare));
  // g: the user object through its three callbacks, blending source alpha over inverse.
  EXPECT_EQ(g_user.begins, 1);
  EXPECT_EQ(g_user.ends, 1);
  ASSERT_EQ(g_user.drawn.size(), 1u);
  EXPECT_EQ(g_user.srcBlend, uint32_t(D3DBLEND_SRCALPHA));
  EXPECT_EQ(g_user.destBlend, uint32_t(D3DBLEND_INVSRCALPHA));
  // Restored at the end.
  DWORD v = 0;
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CULLMODE, &v);
  EXPECT_EQ(v, 3u);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, &v);
  EXPECT_EQ(v, 0u);
  g_pD3DDev->GetTextureStageState(0, D3DTSS_ADDRESS, &v);
  EXPECT_EQ(v, 1u);

  // The chains were emptied: a second sequence without registering draws nothing.
  trace_->Clear();
  g_user = {};
  ASSERT_EQ(qorTerrainObjTest_RenderPasses(sprite, flare, nullptr, nullptr), S_OK);
  EXPECT_TRUE(trace_->draws.empty());
  EXPECT_EQ(g_user.begins, 0);
}

TEST_F(ObjectDraw, InstancesOfACellOutOfViewAreNeitherCulledNorDrawn) {
  D3DMATRIX sign = At(2, 0, 30);
  PlaceUsers("sign", 1, &sign, true);
  LookFrom(0, kGround + 3, 0);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  // The cell under the sign (row 2, column 2) leaves the view after its list was handed over.
  ASSERT_EQ(qorTerrainTest_SetFrustumVisible(2, 2, 0), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(5, -1), S_OK);
  EXPECT_EQ(g_user.begins, 1);  // the chain holds a list, so the object's bracket runs
  EXPECT_EQ(g_user.ends, 1);
  EXPECT_TRUE(g_user.drawn.empty());
  qorTerrainObjTestInstance s = Instance("sign");
  EXPECT_EQ(s.inView, 0);
  EXPECT_EQ(s.visible, 0);
  // No lists handed over (all cells out of view): the bracket does not run at all.
  g_user = {};
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(0), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(5, -1), S_OK);
  EXPECT_EQ(g_user.begins, 0);
  EXPECT_EQ(g_user.ends, 0);
}

// ---- line of sight ---------------------------------------------------------------------------

TEST_F(ObjectDraw, RefreshFlagRisesMoreThan500MsAfterTheLastRefresh) {
  EXPECT_EQ(qorTerrainObjTest_UpdateRefresh(10000), 1);
  EXPECT_EQ(qorTerrainObjTest_UpdateRefresh(10400), 0);
  EXPECT_EQ(qorTerrainObjTest_UpdateRefresh(10500), 0);
  EXPECT_EQ(qorTerrainObjTest_UpdateRefresh(10501), 1);
  EXPECT_EQ(qorTerrainObjTest_UpdateRefresh(10502), 0);
}

TEST_F(ObjectDraw, VisibleInstancesKeepTheirMarkUntilRefreshHiddenOnesAreTestedEveryFrame) {
  // Instance 0 stands on the ground in view; instance 1 lies 20 units under the
  // ground of the next cell along the view.
  D3DMATRIX m[2] = {At(-3, 0, 30), At(3, -20, 150)};
  PlaceUsers("posts", 2, m, false);
  LookFrom(0, kGround + 3, 0);
  // Marks the opposite of the truth: the open one hidden, the buried one visible.
  ASSERT_EQ(qorTerrainObjTest_SetVisible("posts", 0, 0), S_OK);
  ASSERT_EQ(qorTerrainObjTest_SetVisible("posts", 1, 1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_SetRefresh(0), S_OK);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(5, -1), S_OK);
  // The hidden one was tested again and found; the visible one kept its mark untested.
  EXPECT_EQ(Instance("posts", 0).visible, 1);
  EXPECT_EQ(Instance("posts", 1).visible, 1);
  EXPECT_EQ(Instance("posts", 1).inView, 1);
  EXPECT_EQ(g_user.drawn.size(), 2u);
  ASSERT_EQ(qorTerrainObjTest_SetRefresh(1), S_OK);
  g_user = {};
  ASSERT_EQ(qorTerrainObjTest_Pass(5, -1), S_OK);
  EXPECT_EQ(Instance("posts", 0).visible, 1);
  EXPECT_EQ(Instance("posts", 1).visible, 0);
  ASSERT_EQ(g_user.drawn.size(), 1u);
  ASSERT_EQ(qorTerrainObjTest_SetRefresh(0), S_OK);
}

TEST_F(ObjectDraw, ADeletedInstanceLeavesItsCellListBetweenFrames) {
  // Three in one cell, so one list draws them in placement order.
  D3DMATRIX m[3] = {At(4, 0, 30), At(8, 0, 30), At(12, 0, 30)};
  PlaceUsers("posts", 3, m, false);
  LookFrom(8, kGround + 3, 0);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(5, -1), S_OK);
  ASSERT_EQ(g_user.drawn.size(), 3u);
  void* first = g_user.drawn[0];
  void* last = g_user.drawn[2];
  // The middle one goes; the next frame culls and draws the two left, in order.
  ASSERT_EQ(qorTerrainObjTest_DeleteInstance("posts", 1), S_OK);
  g_user = {};
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(5, -1), S_OK);
  ASSERT_EQ(g_user.drawn.size(), 2u);
  EXPECT_EQ(g_user.drawn[0], first);
  EXPECT_EQ(g_user.drawn[1], last);
  EXPECT_EQ(qorTerrainObjTest_DeleteInstance("posts", 2), E_FAIL);
}

TEST_F(ObjectDraw, SpecialVisTestOffDrawsSpecialsHiddenByTheGround) {
  // A special 20 units under the ground of the next cell along the view.
  D3DMATRIX m = At(0, -20, 150);
  ASSERT_EQ(qorTerrain_CreateSpecials("roots", 0, 0, 1, 1, 0, 0, 1.0f, 2.0f, 0x00FFFFFF, 0.0f, 0.0f, 1, &m,
                                      nullptr),
            S_OK);
  LookFrom(0, kGround + 3, 0);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  EXPECT_TRUE(BatchAlphas(1, -1).empty());
  EXPECT_EQ(Instance("roots").inView, 1);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:SpecialVisTest 0"), S_OK);
  EXPECT_EQ(BatchAlphas(1, -1).size(), 16u);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:SpecialVisTest 1"), S_OK);
  ASSERT_EQ(qorTerrainObjTest_SetRefresh(1), S_OK);
  EXPECT_TRUE(BatchAlphas(1, -1).empty());
  ASSERT_EQ(qorTerrainObjTest_SetRefresh(0), S_OK);
}

// Objects of every kind, placed by the exports and read back from a file, give
// back every block when their terrains close.
TEST_F(ObjectDraw, ObjectsPlacedAndReadAreFreedWithTheirTerrain) {
  // The blocks the module holds without any terrain.
  EXPECT_EQ(qorTerrain_CloseHandle(terrain_), S_OK);
  Forget(terrain_);
  const DWORD before = qorTerrainTest_BlockBytes();
  terrain_ = Make(options_);
  ASSERT_NE(terrain_, nullptr);
  const char* texts[2] = {"first", "second"};
  D3DMATRIX m[2] = {At(0, 0, 10), At(200, 0, 200)};
  ASSERT_NO_FATAL_FAILURE(PlaceEveryKind(m, texts));
  EXPECT_GT(qorTerrainTest_BlockBytes(), before);
  std::vector<uint8_t> bytes = Written(terrain_);
  TerrainHandle again = ReadTerrain(bytes, nullptr, "again.qorTerrain");
  ASSERT_NE(again, nullptr) << qorTerrain_LastReadError();
  ASSERT_EQ(qorTerrain_SelectTerrain(again), S_OK);
  LookFrom(0, kGround + 3, 0);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(0), S_OK);
  EXPECT_EQ(qorTerrain_CloseHandle(again), S_OK);
  Forget(again);
  EXPECT_EQ(qorTerrain_CloseHandle(terrain_), S_OK);
  Forget(terrain_);
  EXPECT_EQ(qorTerrainTest_BlockBytes(), before);
}

TEST_F(ObjectDraw, CullingBuffersGrowToTheLongestList) {
  EXPECT_EQ(qorTerrainObjTest_CullCapacity(), 300u);
  std::vector<D3DMATRIX> m;
  for (int i = 0; i < 420; ++i) m.push_back(At(4.0f + float(i % 20) * 4, 0, 90.0f + float(i / 20) * 1.7f));
  PlaceUsers("crowd", int(m.size()), m.data(), false);
  LookFrom(0, kGround + 3, 0);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(5, -1), S_OK);
  // All in one cell's list (x in 4..80, z in 90..124 lie in one 128-unit cell).
  EXPECT_EQ(qorTerrainObjTest_CullCapacity(), 420u);
  EXPECT_EQ(g_user.drawn.size(), 420u);
}

// ---- model objects ---------------------------------------------------------------------------

struct LodCase {
  std::string what;
  float distance;
  int lod;
};

class ModelLod : public ObjectDraw, public ::testing::WithParamInterface<LodCase> {};

TEST_P(ModelLod, DistanceChoosesTheLevel) {
  const LodCase& c = GetParam();
  BuildModelObject({0, 50, 200}, {BoxModel("near"), BoxModel("mid"), BoxModel("far")}, 0, 1000, {At(0, 0, 0)});
  // The instance's centre is the box centre (0, 1, 0) on the ground. Distances
  // beyond the view go through the bias, which multiplies them.
  float bias = c.distance > 300 ? 4.0f : 1.0f;
  ASSERT_EQ(qorConsole_ExecuteString(bias > 1 ? "Terrain:ModelLODBias 4" : "Terrain:ModelLODBias 1"), S_OK);
  LookFrom(0, kGround + 1, -c.distance / bias);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  qorTerrainObjTestInstance s = Instance("trees");
  ASSERT_EQ(s.inView, 1);
  EXPECT_EQ(s.lod, c.lod);
  EXPECT_EQ(s.modelIsFlat, 1);
  EXPECT_EQ(s.modelOn, 1);
}

INSTANTIATE_TEST_SUITE_P(Distances, ModelLod,
                         ::testing::Values(LodCase{"50 the first", 50.0f, 0}, LodCase{"50 1 the second", 50.1f, 1},
                                           LodCase{"500 the third", 500.0f, 2}),
                         qortest::NameFromWhat());

struct DegradeCase {
  std::string what;
  float distance;
  int modelOn, spriteOn;
  float opacity;
  uint32_t spriteAlpha;
};

class SpriteDegrade : public ObjectDraw, public ::testing::WithParamInterface<DegradeCase> {};

TEST_P(SpriteDegrade, FadesFromModelToSprite) {
  const DegradeCase& c = GetParam();
  BuildModelObject({0}, {BoxModel("tree")}, 0, 1000, {At(0, 0, 0)}, true);
  LookFrom(0, kGround + 1, -c.distance);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  qorTerrainObjTestInstance s = Instance("trees");
  EXPECT_EQ(s.modelOn, c.modelOn);
  EXPECT_EQ(s.spriteOn, c.spriteOn);
  EXPECT_FLOAT_EQ(s.opacity, c.opacity);
  EXPECT_EQ(s.spriteColour >> 24, c.spriteAlpha);
  EXPECT_EQ(s.spriteColour & 0xFFFFFF, 0xFF8040u);

  // Pass 1: the model (only its flares when beyond the fade: none here, so no draw).
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  EXPECT_EQ(trace_->draws.size(), c.modelOn ? 1u : 0u);
  if (c.opacity < 1.0f) {
    EXPECT_EQ(trace_->LastRenderState(D3DRENDERSTATE_TEXTUREFACTOR), int64_t(0x7FFFFFFF));
    EXPECT_EQ(trace_->StageStateValues(1, D3DTSS_ALPHAARG2), (std::vector<DWORD>{D3DTA_TFACTOR, D3DTA_CURRENT}));
  } else {
    EXPECT_TRUE(trace_->StageStateValues(1, D3DTSS_ALPHAARG2).empty());
  }
  // Pass 2: the sprite, one face with the sprite colour.
  std::vector<uint32_t> alphas = BatchAlphas(6, 2);
  EXPECT_EQ(alphas, c.spriteOn ? std::vector<uint32_t>(4, c.spriteAlpha) : std::vector<uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Distances, SpriteDegrade,
                         ::testing::Values(DegradeCase{"99 model only", 99.0f, 1, 0, 1.0f, 255},
                                           DegradeCase{"110 model at half and sprite at 127", 110.0f, 1, 1, 0.5f, 127},
                                           DegradeCase{"120 sprite and flares", 120.0f, 0, 1, 1.0f, 255}),
                         qortest::NameFromWhat());

TEST_F(ObjectDraw, DeviceLightingUpToTheLimitFlatCopiesBeyond) {
  BuildModelObject({0, 50, 200}, {BoxModel("a"), BoxModel("b"), BoxModel("c")}, 3, 1, {At(0, 0, 0)});
  for (float d : {10.0f, 100.0f, 300.0f}) {
    LookFrom(0, kGround + 1, -d);
    ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
    ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
    qorTerrainObjTestInstance s = Instance("trees");
    const int lod = d < 50 ? 0 : d < 200 ? 1 : 2;
    EXPECT_EQ(s.lod, lod) << d;
    EXPECT_EQ(s.lit, lod <= 1 ? 1 : 0) << d;
    EXPECT_EQ(s.modelIsFlat, lod <= 1 ? 0 : 1) << d;
    trace_->Clear();
    ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
    ASSERT_EQ(trace_->draws.size(), 1u) << d;
    EXPECT_EQ(trace_->draws[0].lighting, lod <= 1 ? 1u : 0u) << d;
    // The lit levels draw the model's own vertices (position, normal, texture pair).
    EXPECT_EQ(trace_->draws[0].fvf, lod <= 1 ? 0x112u : 0x142u) << d;
  }
}

TEST_F(ObjectDraw, PerInstanceCopiesUpToTheLimitAndEmptyEntriesForLevelsThatDidNotLoad) {
  BuildModelObject({0, 50, 200}, {BoxModel("a"), "", BoxModel("c")}, 2, 1, {At(0, 0, 0), At(10, 0, 0)});
  for (int i = 0; i < 2; ++i) {
    qorTerrainObjTestInstance s = Instance("trees", i);
    EXPECT_EQ(s.copyCount, 2) << i;
  }
  LookFrom(0, kGround + 1, -10);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  qorTerrainObjTestInstance s = Instance("trees");
  EXPECT_EQ(s.lod, 0);
  EXPECT_EQ(s.modelIsOwnCopy, 1);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  ASSERT_EQ(trace_->draws.size(), 2u);
  // Own copies carry their placement: drawn once in place, not placed twice.
  EXPECT_FLOAT_EQ(trace_->draws[0].world._42, kGround);
  EXPECT_FLOAT_EQ(trace_->draws[0].world._41, 0.0f);
  // Level 1 did not load: while it is chosen the instance draws nothing.
  LookFrom(0, kGround + 1, -100);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  EXPECT_EQ(Instance("trees").lod, -1);
  EXPECT_EQ(Instance("trees").modelOn, 0);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  EXPECT_TRUE(trace_->draws.empty());
}

// What the terrain shader was asked for, and the colour it answers.
struct ShaderCall {
  int calls = 0;
  DWORD count = 0, ambient = 0, diffuse = 0, emissive = 0, positionStride = 0, normalStride = 0, colourStride = 0;
  int twoSided = -1;
};
ShaderCall g_shader;
HRESULT FakeLitVertices(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive, const float*, DWORD positionStride,
                        const float*, DWORD normalStride, DWORD* colours, DWORD colourStride, int twoSided) {
  g_shader = {g_shader.calls + 1, count, ambient, diffuse, emissive, positionStride, normalStride, colourStride,
              twoSided};
  for (DWORD v = 0; v < count; ++v)
    *reinterpret_cast<DWORD*>(reinterpret_cast<uint8_t*>(colours) + v * colourStride) = 0xFF102030;
  return S_OK;
}

// The vertex colours of the first draw of one models pass.
std::vector<uint32_t> ModelColours(ObjectTraceDevice* trace) {
  std::vector<uint32_t> out;
  if (trace->draws.empty() || trace->draws[0].fvf != (D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)) return out;
  const DrawRecord& d = trace->draws[0];
  for (uint32_t v = 0; v < d.vertexCount; ++v) {
    uint32_t c;
    std::memcpy(&c, d.vertices.data() + 24 * v + 12, 4);
    out.push_back(c);
  }
  return out;
}

TEST_F(ObjectDraw, FlatCopiesCarryTheMaterialTimesTheShadingColourLitCopiesTheShadersColours) {
  qorTerrainDoor door{};
  door.litVertices = FakeLitVertices;
  ASSERT_EQ(qorTerrain_ConnectModules(&door), S_OK);
  g_shader = {};
  // Mode 2 for level 0: one baked copy per instance, coloured by the terrain shader.
  BuildModelObject({0, 50}, {BoxModel("a"), BoxModel("b")}, 2, 0, {At(0, 0, 0)});
  EXPECT_EQ(g_shader.calls, 1);  // one subset of one copy
  EXPECT_EQ(g_shader.count, 24u);
  EXPECT_EQ(g_shader.diffuse, 0xFFFF7F3Fu);  // the material (1, 0.5, 0.25, 1) as ARGB
  EXPECT_EQ(g_shader.positionStride, 32u);
  EXPECT_EQ(g_shader.normalStride, 32u);
  EXPECT_EQ(g_shader.colourStride, 24u);
  EXPECT_EQ(g_shader.twoSided, 0);
  ASSERT_EQ(qorTerrain_ConnectModules(nullptr), S_OK);
  LookFrom(0, kGround + 1, -10);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  EXPECT_EQ(ModelColours(trace_), std::vector<uint32_t>(24, 0xFF102030u));
  // Level 1 is beyond the limit: its flat copy, material times the shading
  // colour 0xFF8040: (255, 127, 63) x (255, 128, 64) / 255.
  LookFrom(0, kGround + 1, -100);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  EXPECT_EQ(ModelColours(trace_), std::vector<uint32_t>(24, 0xFFFF3F0Fu));
}

TEST_F(ObjectDraw, AnimationClockStartsAtThePhaseHoldsAtSpeedZeroAndNeverSpinsOnAnEmptyRange) {
  const int phases[3] = {50, 0, 0}, speeds[3] = {100, 0, 100};
  ASSERT_EQ(qorTerrain_BeginModelObject("trees"), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectLOD(0, BoxModel("tree").c_str()), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectEndLODs(), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectShading(0, 0, 0xFFFFFF), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectAnimation(1), S_OK);
  D3DMATRIX m[3] = {At(-4, 0, 0), At(0, 0, 0), At(4, 0, 0)};
  ASSERT_EQ(qorTerrain_ModelObjectInstances(3, m, nullptr, phases, speeds), S_OK);
  ASSERT_EQ(qorTerrain_EndModelObject(), S_OK);
  float start = 1.0f, end = 3.0f, length = 2.0f;
  ASSERT_EQ(qorTerrainObjTest_AnimRange("trees", &start, &end, &length, 1), S_OK);
  LookFrom(0, kGround + 1, -20);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  ASSERT_EQ(qorTerrainObjTest_SetFrameStamp(1000), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  EXPECT_FLOAT_EQ(Instance("trees", 0).animationTime, 2.0f);  // half-way through 1..3
  EXPECT_FLOAT_EQ(Instance("trees", 1).animationTime, 1.0f);
  ASSERT_EQ(qorTerrainObjTest_SetFrameStamp(2500), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  EXPECT_FLOAT_EQ(Instance("trees", 0).animationTime, 1.5f);  // 2 + 1.5 wraps back by the length
  EXPECT_FLOAT_EQ(Instance("trees", 1).animationTime, 1.0f);  // speed 0 holds
  EXPECT_FLOAT_EQ(Instance("trees", 2).animationTime, 2.5f);
  // A huge step wraps in one go, and an empty range holds its start.
  ASSERT_EQ(qorTerrainObjTest_SetFrameStamp(2500 + 2000000001u), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  float t = Instance("trees", 2).animationTime;
  EXPECT_GT(t, 1.0f - 1e-3f);
  EXPECT_LE(t, 3.0f);
  start = end = 2.0f, length = 0.0f;
  ASSERT_EQ(qorTerrainObjTest_AnimRange("trees", &start, &end, &length, 1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_SetFrameStamp(2500 + 2000005001u), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  EXPECT_FLOAT_EQ(Instance("trees", 2).animationTime, 2.0f);
}

TEST_F(ObjectDraw, BuildingBracketRefusesOutOfOrderCalls) {
  EXPECT_EQ(qorTerrain_ModelObjectLOD(0, "x"), E_FAIL);
  EXPECT_EQ(qorTerrain_ModelObjectShading(0, 0, 0), E_FAIL);
  EXPECT_EQ(qorTerrain_EndModelObject(), E_FAIL);
  ASSERT_EQ(qorTerrain_BeginModelObject("one"), S_OK);
  EXPECT_EQ(qorTerrain_BeginModelObject("two"), E_FAIL);
  ASSERT_EQ(qorTerrain_ModelObjectLOD(0, BoxModel("m").c_str()), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectEndLODs(), S_OK);
  D3DMATRIX m = At(0, 0, 0);
  ASSERT_EQ(qorTerrain_ModelObjectInstances(1, &m, nullptr, nullptr, nullptr), S_OK);
  // A second placement would list the object in the terrain twice.
  EXPECT_EQ(qorTerrain_ModelObjectInstances(1, &m, nullptr, nullptr, nullptr), E_FAIL);
  ASSERT_EQ(qorTerrain_EndModelObject(), S_OK);
  EXPECT_NE(qorTerrainTest_FindObject("one"), nullptr);
  // An object never placed is dropped by the closing call.
  ASSERT_EQ(qorTerrain_BeginModelObject("unplaced"), S_OK);
  ASSERT_EQ(qorTerrain_EndModelObject(), S_OK);
  EXPECT_EQ(qorTerrainTest_FindObject("unplaced"), nullptr);
}

TEST_F(ObjectDraw, ModelObjectReadBackDrawsWithoutItsModelFiles) {
  std::string a = BoxModel("a"), b = BoxModel("b");
  BuildModelObject({0, 50}, {a, b}, 0, 1000, {At(0, 0, 0)});
  std::vector<uint8_t> bytes = Written(terrain_);
  std::filesystem::remove(a), std::filesystem::remove(b);
  TerrainHandle again = ReadTerrain(bytes, nullptr, "again.qorTerrain");
  ASSERT_NE(again, nullptr) << qorTerrain_LastReadError();
  ASSERT_EQ(qorTerrain_SelectTerrain(again), S_OK);
  LookFrom(0, kGround + 1, -100);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 0), S_OK);
  EXPECT_EQ(Instance("trees").lod, 1);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_Pass(6, 1), S_OK);
  EXPECT_EQ(trace_->draws.size(), 1u);
}

// Writing a loaded level without its flat copy is refused before any byte is
// written, with a message, so a file written earlier is left as it was.
TEST_F(ObjectDraw, WritingALevelWithoutItsFlatCopyFailsAndKeepsThePreviousFile) {
  BuildModelObject({0}, {BoxModel("a")}, 0, 1000, {At(0, 0, 0)});
  std::vector<uint8_t> previous = Written(terrain_, "kept.qorTerrain");
  ASSERT_FALSE(previous.empty());
  ASSERT_EQ(qorTerrainObjTest_DropFlatCopy("trees", 0), S_OK);
  HANDLE h = qorCreateFile(Path("kept.qorTerrain").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qorTerrain_Write(terrain_, h), E_FAIL);
  qorCloseHandle(h);
  EXPECT_EQ(ReadBytesOf(Path("kept.qorTerrain")), previous);
  EXPECT_NE(qorConsoleTest_Text().find("level of detail 0 has no flat copy"), std::string::npos);
}

}  // namespace
}  // namespace terraintest

namespace terraintest {
namespace {

// Seeded mutations of the object records of a terrain holding every kind (bit
// flips, large counts, byte runs, truncations): a mutant is refused with E_FAIL
// or reads into objects that cull and draw every pass.
class ObjectDrawBadInput : public ObjectDraw {};

TEST_F(ObjectDrawBadInput, SeededMutationLoopOverTheObjectRecords) {
  const std::vector<uint8_t> plain = Written(terrain_, "plain.qorTerrain");
  const char* texts[2] = {"first", nullptr};
  D3DMATRIX m[2] = {At(0, 0, 20), At(30, 0, 60)};
  ASSERT_NO_FATAL_FAILURE(PlaceEveryKind(m, texts));
  const std::vector<uint8_t> golden = Written(terrain_, "golden.qorTerrain");
  // The object records: where the two files part after the header (which
  // differs in its object count) and where they meet again.
  size_t from = kHeaderSize, tail = 0;
  while (from < plain.size() && plain[from] == golden[from]) ++from;
  while (tail < plain.size() - from && plain[plain.size() - 1 - tail] == golden[golden.size() - 1 - tail]) ++tail;
  const size_t to = golden.size() - tail;
  ASSERT_LT(from + 64, to);
  int refused = 0, read = 0;
  bool tallied = false;
  ReadMutants(
      golden, from, to, 240,
      [this] {
        LookFrom(0, kGround + 3, 0);
        ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
        EXPECT_EQ(qorTerrainObjTest_RenderPasses(nullptr, nullptr, nullptr, nullptr), S_OK);
      },
      &refused, &read, &tallied);
  if (tallied) {
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
  }
  // The terrain the mutants were made from still draws.
  ASSERT_EQ(qorTerrain_SelectTerrain(terrain_), S_OK);
  ASSERT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
  trace_->Clear();
  ASSERT_EQ(qorTerrainObjTest_RenderPasses(nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_FALSE(trace_->draws.empty());
}

}  // namespace
}  // namespace terraintest

namespace terraintest {
namespace {

// The object passes drawn with GL: pixels read back.
class ObjectPixels : public ObjectDraw {
 protected:
  bool Pixels() const override { return true; }

  // One frame of the whole pass sequence over black; the pixel at the centre.
  uint32_t CentreAfterPasses() {
    window_.Context()->SetClearColor(0xFF000000);
    window_.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    EXPECT_EQ(qorTerrainObjTest_RegisterAll(1), S_OK);
    EXPECT_EQ(qorTerrainObjTest_RenderPasses(nullptr, nullptr, nullptr, nullptr), S_OK);
    g_pD3DDev->EndScene();
    glFinish();
    return window_.ReadPixel(32, 32) & 0xFFFFFF;
  }
};

// Material diffuse (1, 0.5, 0.25) shaded flat with white: near, the box in its
// flat colour; beyond the sprite fade, the sprite in the shading colour.
TEST_F(ObjectPixels, NearTheFlatModelFarTheSprite) {
  ASSERT_EQ(qorTerrain_BeginModelObject("trees"), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectLOD(0, BoxModel("tree").c_str()), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectEndLODs(), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectShading(0, 0, 0x0000FF00), S_OK);
  ASSERT_EQ(qorTerrain_ModelObjectSpriteDegrade(1, 0, 0, 6.0f, 1.0f), S_OK);
  D3DMATRIX m = At(0, 0, 0);
  ASSERT_EQ(qorTerrain_ModelObjectInstances(1, &m, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(qorTerrain_EndModelObject(), S_OK);
  // The flat colour: material (255, 127, 63) times the shading colour (0, 255, 0).
  LookFrom(0, kGround + 1, -4);
  uint32_t near = CentreAfterPasses();
  EXPECT_NEAR(int((near >> 16) & 0xFF), 0, 8) << std::hex << near;
  EXPECT_NEAR(int((near >> 8) & 0xFF), 127, 8) << std::hex << near;
  EXPECT_NEAR(int(near & 0xFF), 0, 8) << std::hex << near;
  // At 9, past start 6 and fade 1: the sprite alone, in the shading colour.
  LookFrom(0, kGround + 1, -9);
  uint32_t far = CentreAfterPasses();
  EXPECT_NEAR(int((far >> 16) & 0xFF), 0, 8) << std::hex << far;
  EXPECT_NEAR(int((far >> 8) & 0xFF), 255, 8) << std::hex << far;
  EXPECT_NEAR(int(far & 0xFF), 0, 8) << std::hex << far;
}

}  // namespace
}  // namespace terraintest

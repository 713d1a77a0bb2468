// Model operations over a null device: vertex sizes, level of detail, the
// world transform around reads and walks, material apply and reset, clone,
// merge, super models, collapse, enumeration, boxes and the API's edges.
#include <cmath>
#include <map>

#include "qor/platform/system_test.h"
#include "model/model_samples.h"
#include "model/model_test_util.h"
#include "qor/kernel/console.h"
#include "qor/model/model_test.h"
#include "qor/platform/assert.h"
#include "qor/platform/d3dx.h"
#include "qor/utils/memory.h"

using namespace modeltest;

namespace {

// Fixture for the tests that need a model. Opacity belongs to the library rather than to a model,
// and a tick source outlives the test that sets it, so each test starts from full opacity and the
// same fake tick of 500000. The other library switches are not reset here; a test that changes one
// has to put it back itself.
class ModelOps : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tick = 500000;
    qorSystemTest_SetTickSource(FakeTick);
    qorModel_SetOpacity(1.0f);
  }
  // The fake source is removed even when a test stops at a failed assertion, because TearDown
  // still runs then.
  void TearDown() override { qorSystemTest_SetTickSource(nullptr); }
  // Turns a description into file bytes and reads those back, so the tested model has always been
  // through the real reader. The result belongs to the caller, and the tests hand it to a
  // ModelHolder. ASSERT macros need a void function, so a failed read is only recorded here and
  // the caller must check for null before using the result.
  ModelData* Load(const Model& m, const char* file = "m.qorModel") {
    ModelData* model = ReadModelBytes(folder.Path(file), WriteModel(m).b);
    EXPECT_NE(model, nullptr) << qorModel_LastReadError();
    return model;
  }
  ScratchFolder folder;
};

// The size is the sum of the parts the format bits select: the position kind, the normal, the
// colours, then the texture coordinate sets. A set is a pair of floats unless its two bits, from
// bit 16 upwards, say otherwise. For 0x202 with 2 at bit 18 that gives 12 for the position, 8 for
// the first set and 16 for the second, 36 in all.
TEST(ModelVertexSize, FlexibleVertexFormats) {
  struct Case {
    DWORD fvf;
    int size;
  };
  const Case cases[] = {
      {0x112, 32},  // position, normal, one pair
      {0x142, 24},  // position, diffuse, one pair
      {0x1C4, 32},  // screen position, diffuse, specular, one pair
      {0x002, 12}, {0x004, 16}, {0x006, 16}, {0x008, 20}, {0x00A, 24}, {0x00C, 28}, {0x00E, 32},
      {0x032, 28},                      // position, normal, reserved
      {0x0C2, 20},                      // position, diffuse, specular
      {0x102 | (1u << 16), 24},         // one set of three floats
      {0x202 | (2u << 18), 36},         // a pair, then four floats
      {0x102 | (3u << 16), 16},         // one float
      {0x802, 12 + 8 * 8},              // eight pairs
      {0x902, 0},                       // nine sets do not exist
  };
  for (const Case& c : cases) EXPECT_EQ(qorModel_VertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

// Each of the four bytes is blended by itself, rounded by adding 0.5 and truncating, and held to
// 0..255. In the third case alpha goes from 255 to 0 at 0.25: 191.25 + 0.5 truncates to 191, 0xBF.
// Red goes from 0 to 255: 63.75 + 0.5 truncates to 64, 0x40. Without the clamp, a factor past 1
// would leave the byte's range.
TEST(ModelHelpers, LerpArgbPerChannel) {
  struct Case {
    DWORD a, b;
    float t;
    DWORD out;
  };
  const Case cases[] = {
      {0x00000000, 0xFFFFFFFF, 0.5f, 0x80808080},  // 127.5 + 0.5 truncated
      {0x00000000, 0xFF80FF40, 0.5f, 0x80408020},
      {0xFF000000, 0x00FF0000, 0.25f, 0xBF400000},
      {0x10203040, 0x10203040, 0.7f, 0x10203040},
      {0x00000000, 0xFFFFFFFF, 1.5f, 0xFFFFFFFF},  // past 1: 255
      {0xFFFFFFFF, 0x00000000, 1.5f, 0x00000000},  // below 0: 0
  };
  for (const Case& c : cases) EXPECT_EQ(qorModel_LerpArgb(c.a, c.b, c.t), c.out) << std::hex << c.a << " " << c.b;
}

// The box is replaced in place by the upright box around its turned corners. Turning only the
// minimum and maximum corners is not enough: here they would land at x = 10 and x = 10 + c, while
// the true range runs from 10 - c to 10 + 2c.
TEST(ModelHelpers, TransformBoxBoundsTheTurnedCorners) {
  D3DVECTOR mn = {0, 0, 0}, mx = {2, 1, 1};
  const float c = std::sqrt(0.5f);
  // 45 degrees about z, then moved by (10, 0, 0).
  D3DMATRIX m = {c, c, 0, 0, -c, c, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  qorModel_TransformBox(&mn, &mx, &m);
  // Vectors are rows, so x' = c * (x - y) + 10 and y' = c * (x + y). The smallest x' comes from
  // corner (0, 1), the largest from (2, 0), and the largest y' from (2, 1), which gives 3c.
  EXPECT_NEAR(mn.x, 10 - c, 1e-5);
  EXPECT_NEAR(mx.x, 10 + 2 * c, 1e-5);
  EXPECT_NEAR(mn.y, 0, 1e-5);
  EXPECT_NEAR(mx.y, 3 * c, 1e-5);
  EXPECT_NEAR(mx.z, 1, 1e-6);
}

// Four corners shared by two triangles along the 0-2 diagonal, so it draws 6 indices from 4
// vertices.
Subset Quad() {
  Subset s;
  AddVertex(s, 0, 0, 0, 0, 0, -1);
  AddVertex(s, 0, 1, 0, 0, 0, -1);
  AddVertex(s, 1, 1, 0, 0, 0, -1);
  AddVertex(s, 1, 0, 0, 0, 0, -1);
  s.indices = {0, 1, 2, 0, 2, 3};
  return s;
}

Subset Triangle() {
  Subset s;
  AddVertex(s, 0, 0, 0, 0, 0, -1);
  AddVertex(s, 0, 1, 0, 0, 0, -1);
  AddVertex(s, 1, 1, 0, 0, 0, -1);
  s.indices = {0, 1, 2};
  return s;
}

// A chain of three levels. The links count renderables from 1, with 0 for no link, so nextLod = 2
// on Near means Mid. Neighbouring ranges share their end distance, and the three meshes have
// different index counts, so the sum drawn tells which levels were picked.
Model LodChain() {
  Model m;
  m.materials.push_back(Material{});
  Node near = MeshOf("Near", {Box(0, 0, 0, 1, 1, 1)});  // draws 36 indices
  near.lodNear = 0, near.lodFar = 10, near.nextLod = 2;
  Node mid = MeshOf("Mid", {Quad()});  // 6
  mid.lodNear = 10, mid.lodFar = 100, mid.previousLod = 1, mid.nextLod = 3;
  Node far = MeshOf("Far", {Triangle()});  // 3
  far.lodNear = 100, far.lodFar = 1000, far.previousLod = 2;
  m.renderables = {near, mid, far};
  return m;
}

// Both ends of a range belong to it. At exactly 10, Near and Mid both draw, 36 + 6 = 42 indices;
// at exactly 100, Mid and Far give 6 + 3 = 9. Past the last range nothing is drawn at all.
TEST_F(ModelOps, LevelOfDetailSwitchesAtTheChainDistances) {
  NullDevice device;
  ModelHolder model(Load(LodChain()));
  ASSERT_NE(model.get(), nullptr);
  D3DMATRIX identity = Matrix(Identity());
  g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &identity);
  struct Case {
    float depth;
    uint32_t draws, indices;
  };
  const Case cases[] = {{5, 1, 36},    {9.9f, 1, 36}, {10, 2, 42},     {10.1f, 1, 6},
                        {100, 2, 9},   {100.1f, 1, 3}, {1000, 1, 3},   {1000.1f, 0, 0}};
  for (const Case& c : cases) {
    // The view is the identity, so the model's own offset along z is all that sets its distance: a
    // depth of 5 places it at z = -5.
    D3DMATRIX at = Matrix(Translation(0, 0, -c.depth));
    qorModel_SetTransform(model.get(), &at);
    // The counters start from zero for every distance, so the sums below belong to this one scene.
    qorDevice_ResetCounters(g_pD3DDev);
    g_pD3DDev->BeginScene();
    ASSERT_EQ(qorModel_RenderModel(model.get(), QORMODEL_CLASS_ALL, 0), S_OK);
    g_pD3DDev->EndScene();
    QorDeviceCounters n{}, last{};
    qorDevice_GetCounters(g_pD3DDev, &n, &last);
    EXPECT_EQ(n.drawCalls, c.draws) << "depth " << c.depth;
    // The device counts a vertex each time an index uses it. A box has 24 stored vertices but
    // counts as 36.
    EXPECT_EQ(n.vertices, c.indices) << "depth " << c.depth;
  }
}

TEST_F(ModelOps, ClassMaskAndHiddenSubsetsDecideWhatDraws) {
  NullDevice device;
  Model m = LodChain();
  // The distance ranges stay in place, but without links they no longer choose between the meshes.
  for (auto& r : m.renderables) r.nextLod = r.previousLod = 0;  // no chain: all draw
  ModelHolder model(Load(m));
  ASSERT_NE(model.get(), nullptr);
  // Draws one scene and returns its draw calls. The count must be that of the latest scene alone:
  // no reset is made between the calls, yet a result of 3 is followed by 0.
  auto draws = [&](DWORD mask) {
    g_pD3DDev->BeginScene();
    qorModel_RenderModel(model.get(), mask, 0);
    g_pD3DDev->EndScene();
    QorDeviceCounters n{}, last{};
    qorDevice_GetCounters(g_pD3DDev, &n, &last);
    return n.drawCalls;
  };
  EXPECT_EQ(draws(QORMODEL_CLASS_ALL), 3u);
  EXPECT_EQ(draws(0), 0u);
  EXPECT_EQ(draws(QORMODEL_CLASS_FLARE | QORMODEL_CLASS_DUMMY), 0u);
  EXPECT_EQ(draws(QORMODEL_CLASS_MESH), 3u);
  // The arguments are the renderable, its subset and the wanted visibility. Mid has a single
  // subset, so hiding it takes one draw away from the three.
  ASSERT_EQ(qorModel_ShowPrimitive(model.get(), 1, 0, 0), S_OK);
  EXPECT_EQ(draws(QORMODEL_CLASS_ALL), 2u);
  // Indices out of range are refused: renderable 1 has no subset 1, and the model has no
  // renderable 3.
  EXPECT_EQ(qorModel_ShowPrimitive(model.get(), 1, 1, 0), E_FAIL);
  EXPECT_EQ(qorModel_ShowPrimitive(model.get(), 3, 0, 0), E_FAIL);
}

// Reading, rendering and enumerating must each leave the device's world matrix as the caller set
// it. The first pass has no device and only checks that reading works without one; the second
// checks the matrix after every step.
TEST_F(ModelOps, WorldTransformIsTheCallersAfterReadingAndWalking) {
  for (bool withDevice : {false, true}) {
    NullDevice* device = withDevice ? new NullDevice : nullptr;
    // A quarter turn with an offset, so that neither an identity nor a plain translation left on
    // the device could pass for it.
    D3DMATRIX world = Matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1});
    D3DMATRIX now{};
    if (device) g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    ModelHolder model(Load(RichModel()));
    ASSERT_NE(model.get(), nullptr);
    // With a device present, reading also loads the model into memory. Without one it stays
    // unloaded.
    EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(model.get()), withDevice ? 1 : 0);
    if (!device) continue;
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &now);
    EXPECT_TRUE(SameMatrix(now, world)) << "after reading";
    qorModel_RenderModel(model.get(), QORMODEL_CLASS_ALL, 0);
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &now);
    EXPECT_TRUE(SameMatrix(now, world)) << "after rendering";
    // A model matrix of its own gives rendering one more matrix to put on the device, and so one
    // more to undo.
    D3DMATRIX placed = Matrix(Translation(7, 0, 0));
    qorModel_SetTransform(model.get(), &placed);
    qorModel_RenderModel(model.get(), QORMODEL_CLASS_ALL, 0);
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &now);
    EXPECT_TRUE(SameMatrix(now, world)) << "after rendering with a model matrix";
    qorModel_EnumerateRenderablesH(model.get(), QORMODEL_CLASS_ALL, [](Renderable*, D3DMATRIX*, void*) {}, nullptr);
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &now);
    EXPECT_TRUE(SameMatrix(now, world)) << "after enumerating";
    delete device;
  }
}

// A model read before any device exists loads itself when it is first rendered. Unloading keeps
// the handle valid and only takes the model back to the unloaded state.
TEST_F(ModelOps, UnloadedModelLoadsOnFirstRender) {
  ModelHolder model(Load(RichModel()));  // no device: nothing in memory
  ASSERT_NE(model.get(), nullptr);
  EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(model.get()), 0);
  NullDevice device;
  qorModel_RenderModel(model.get(), QORMODEL_CLASS_ALL, 0);
  EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(model.get()), 1);
  qorModel_UnloadModelFromMemory(model.get());
  EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(model.get()), 0);
}

// Every render state, stage state, texture transform and stage texture of the device.
struct DeviceStates {
  DWORD render[QOR_D3D_RENDERSTATE_COUNT];
  DWORD stage[8][QOR_D3D_STAGESTATE_COUNT];
  D3DMATRIX transforms[8];
  IDirectDrawSurface7* textures[8];
  // Copies the current device state for a later comparison. It changes nothing on the device, so
  // it can be called between applying and resetting a material.
  static DeviceStates Take() {
    // Zeroed first, so that an entry a getter leaves unwritten is equal in every snapshot rather
    // than random.
    DeviceStates s{};
    for (DWORD i = 0; i < QOR_D3D_RENDERSTATE_COUNT; ++i)
      g_pD3DDev->GetRenderState(D3DRENDERSTATETYPE(i), &s.render[i]);
    for (DWORD st = 0; st < 8; ++st) {
      for (DWORD i = 0; i < QOR_D3D_STAGESTATE_COUNT; ++i)
        g_pD3DDev->GetTextureStageState(st, D3DTEXTURESTAGESTATETYPE(i), &s.stage[st][i]);
      // The transform states of the eight texture stages follow each other from 16.
      g_pD3DDev->GetTransform(D3DTRANSFORMSTATETYPE(16 + st), &s.transforms[st]);
      g_pD3DDev->GetTexture(st, &s.textures[st]);
      // GetTexture adds a reference. It is given back at once, so a snapshot does not disturb the
      // reference counts tested below; the pointer is kept only to compare identity.
      if (s.textures[st]) s.textures[st]->Release();
    }
    return s;
  }
  // Matrices are compared with a tolerance of 0: a reset has to bring back the exact values, not
  // close ones.
  bool operator==(const DeviceStates& o) const {
    if (std::memcmp(render, o.render, sizeof(render)) || std::memcmp(stage, o.stage, sizeof(stage))) return false;
    for (int i = 0; i < 8; ++i)
      if (!SameMatrix(transforms[i], o.transforms[i], 0) || textures[i] != o.textures[i]) return false;
    return true;
  }
};

// Applies and resets one material three times and compares the whole device state around each
// round, so a state the material touched without saving shows up, wherever it is. The texture's
// reference count is followed as well, since saving and restoring a bound texture can leak a
// reference.
TEST_F(ModelOps, MaterialResetPutsBackEveryStateAndTextureItChanged) {
  NullDevice device;
  Model m;
  Material mat;
  // Alpha blending on, then its factors, then blending set again: reset must end
  // with the value that stood before, not the one between.
  mat.renderStates = {{27, 1, 0}, {19, 5, 0}, {27, 0, 0}, {143, 1, 0}};
  Map first;
  first.stageStates = {{1, 4, 0}, {2, 2, 0}, {24, 2, 0}};
  // The two maps change their stages by different means: the first brings a fixed matrix, the
  // second scrolls with the clock.
  first.matrixFlag = 1;
  first.matrix = Translation(0.5f, 0.25f, 0);
  Map second;
  second.scrolling = 1;
  second.uSpeed = 1;
  second.stageStates = {{11, 1, 0}};
  mat.maps = {first, second};
  m.materials.push_back(mat);
  m.renderables.push_back(MeshOf("Mesh", {Box(0, 0, 0, 1, 1, 1)}));
  ModelHolder model(Load(m));
  ASSERT_NE(model.get(), nullptr);

  // Stage 0 holds a texture of the caller's and the texture transform flags are set.
  IDirectDrawSurface7* texture = nullptr;
  DWORD flags = 0, width = 8, height = 8, mips = 1;
  D3DX_SURFACEFORMAT format = D3DX_SF_A8R8G8B8;
  ASSERT_EQ(D3DXCreateTexture(g_pD3DDev, &flags, &width, &height, &format, nullptr, &texture, &mips), S_OK);
  g_pD3DDev->SetTexture(0, texture);
  g_pD3DDev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, 2);
  g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  // AddRef returns the new count, so one less is the count before the call; the Release that
  // follows undoes it. The figure includes the reference the device holds for stage 0.
  const ULONG references = texture->AddRef() - 1;
  texture->Release();
  // Taken after the caller's texture and flags are in place, because those are what a reset must
  // bring back, not the device's defaults.
  const DeviceStates before = DeviceStates::Take();

  for (int round = 0; round < 3; ++round) {
    // The clock moves on between rounds, so the scrolling map is not applied at the same moment
    // twice.
    g_tick += 700;
    ASSERT_EQ(qorModelTest_ApplyMaterial(model.get(), 0, 1), S_OK);
    DeviceStates during = DeviceStates::Take();
    EXPECT_FALSE(during == before);
    EXPECT_EQ(during.render[19], 5u);
    EXPECT_EQ(during.stage[0][24], 2u);
    EXPECT_EQ(during.stage[1][11], 1u);
    EXPECT_FLOAT_EQ(during.transforms[0]._41, 0.5f);
    EXPECT_EQ(during.textures[0], nullptr);  // the map has no frame
    // State 27 is written twice by the material: the first write finds 0 on the device and the
    // second finds 1. Putting saved values back in the order they were written would end on 1; the
    // reset has to end on 0.
    ASSERT_EQ(qorModelTest_ResetMaterial(model.get(), 0), S_OK);
    EXPECT_TRUE(DeviceStates::Take() == before) << "round " << round;
    EXPECT_EQ(texture->AddRef() - 1, references) << "round " << round;
    texture->Release();
  }
  // Unbinding drops the device's reference before the test gives up its own.
  g_pD3DDev->SetTexture(0, nullptr);
  texture->Release();
}

// The material and its maps have separate switches, and opacity is worked in only when the
// material is applied. Every combination is seen through the same probe.
TEST_F(ModelOps, MaterialSwitchesAndOpacityDecideWhatIsSet) {
  NullDevice device;
  Model m;
  Material mat;
  mat.diffuse = {1, 1, 1, 0.8f};
  mat.renderStates = {{19, 5, 0}};
  Map map;
  map.stageStates = {{1, 2, 0}};
  mat.maps = {map, map};
  m.materials.push_back(mat);
  m.renderables.push_back(MeshOf("Mesh", {Box(0, 0, 0, 1, 1, 1)}));
  ModelHolder model(Load(m));
  ASSERT_NE(model.get(), nullptr);
  // Puts known values on the device, applies the material and reports what is there afterwards.
  // The starting values (blend 2, operations 4, alpha 0) differ from the material's (5, 2 and
  // 0.8), so a value that was skipped can be told from one that was set. The material is reset
  // before returning, so calls do not affect each other.
  auto applied = [&]() {
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_SRCBLEND, 2);
    for (DWORD s = 0; s < 2; ++s) g_pD3DDev->SetTextureStageState(s, D3DTSS_COLOROP, 4);
    D3DMATERIAL7 none{};
    g_pD3DDev->SetMaterial(&none);
    qorModelTest_ApplyMaterial(model.get(), 0, 1);
    struct Seen {
      DWORD blend, op0, op1;
      float alpha;
    } seen{};
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_SRCBLEND, &seen.blend);
    g_pD3DDev->GetTextureStageState(0, D3DTSS_COLOROP, &seen.op0);
    g_pD3DDev->GetTextureStageState(1, D3DTSS_COLOROP, &seen.op1);
    D3DMATERIAL7 set{};
    g_pD3DDev->GetMaterial(&set);
    seen.alpha = set.diffuse.a;
    qorModelTest_ResetMaterial(model.get(), 0);
    return seen;
  };
  auto s = applied();
  EXPECT_EQ(s.blend, 5u);
  EXPECT_EQ(s.op0, 2u);
  EXPECT_EQ(s.op1, 2u);
  EXPECT_FLOAT_EQ(s.alpha, 0.8f);
  // Opacity multiplies the diffuse alpha: 0.8 * 0.5 = 0.4. The stored colour must stay at 0.8, or
  // repeated applies would fade the material further each time.
  qorModel_SetOpacity(0.5f);
  EXPECT_FLOAT_EQ(applied().alpha, 0.4f);
  D3DMATERIAL7 stored{};
  qorModelTest_MaterialColors(model.get(), 0, &stored);
  EXPECT_FLOAT_EQ(stored.diffuse.a, 0.8f);
  qorModel_SetOpacity(7.0f);  // clamped to 1
  EXPECT_FLOAT_EQ(applied().alpha, 0.8f);
  // With one stage allowed, the first map is still set and stage 1 keeps the probe's 4.
  qorModel_SetMaxStages(1);
  s = applied();
  EXPECT_EQ(s.op0, 2u);
  EXPECT_EQ(s.op1, 4u);
  qorModel_SetMaxStages(8);
  // Switching maps off leaves the stages alone but not the material's own render states.
  qorModel_EnableMaps(0);
  s = applied();
  EXPECT_EQ(s.op0, 4u);
  EXPECT_EQ(s.blend, 5u);
  qorModel_EnableMaps(1);
  // The reverse case: blend and colour keep the probe's values, while the maps are still set.
  qorModel_EnableMaterials(0);
  s = applied();
  EXPECT_EQ(s.blend, 2u);
  EXPECT_FLOAT_EQ(s.alpha, 0.0f);
  EXPECT_EQ(s.op0, 2u);
  // These switches outlast the test and SetUp does not restore them, so each one goes back to its
  // usual value here.
  qorModel_EnableMaterials(1);
}

// World matrices of the hierarchy, by renderable name.
std::map<std::string, D3DMATRIX> WorldMatrices(ModelData* model) {
  std::map<std::string, D3DMATRIX> out;
  qorModel_EnumerateRenderablesH(
      model, QORMODEL_CLASS_ALL,
      [](Renderable* r, D3DMATRIX* m, void* context) {
        // One byte more than the 100 that may be written, so the text ends in a zero even when the
        // name fills them all.
        char name[101] = {};
        qorModel_GetRenderableName(r, name, 100);
        (*static_cast<std::map<std::string, D3DMATRIX>*>(context))[name] = *m;
      },
      &out);
  return out;
}

// Five renderables in file order, with their level as the number after the name or the subsets.
// Arm and Tail hang under Body, Hand under Arm, and Other is a second root. Tests address meshes
// by index, 1 for Arm and 4 for Other, so the order matters.
Model Hierarchy() {
  Model m;
  m.materials.push_back(Material{});
  m.renderables.push_back(MeshOf("Body", {Box(-1, -1, -1, 1, 1, 1)}, 0, Translation(1, 0, 0)));
  m.renderables.push_back(MeshOf("Arm", {Box(0, 0, 0, 1, 1, 1)}, 1, Translation(0, 2, 0)));
  m.renderables.push_back(NodeOf(16, "Hand", 2, Translation(0, 0, 3)));
  m.renderables.push_back(NodeOf(16, "Tail", 1, Translation(-4, 0, 0)));
  m.renderables.push_back(MeshOf("Other", {Box(5, 0, 0, 6, 1, 1)}, 0));
  return m;
}

// A world matrix is the renderable's own matrix times those of all its parents. Hand gets 1 from
// Body, 2 from Arm and 3 from itself. Tail comes after Hand but one level higher, so it must drop
// Arm's 2 and keep only Body: 1 - 4 = -3.
TEST_F(ModelOps, HierarchicalEnumerationCarriesParentsDown) {
  ModelHolder model(Load(Hierarchy()));
  ASSERT_NE(model.get(), nullptr);
  auto worlds = WorldMatrices(model.get());
  const struct {
    const char* name;
    float x, y, z;
  } expected[] = {{"Body", 1, 0, 0}, {"Arm", 1, 2, 0}, {"Hand", 1, 2, 3}, {"Tail", -3, 0, 0}, {"Other", 0, 0, 0}};
  for (auto& e : expected) {
    EXPECT_FLOAT_EQ(worlds[e.name]._41, e.x) << e.name;
    EXPECT_FLOAT_EQ(worlds[e.name]._42, e.y) << e.name;
    EXPECT_FLOAT_EQ(worlds[e.name]._43, e.z) << e.name;
  }
  D3DVECTOR position{}, forward{}, up{};
  // Hand's own matrix moves only along z, so a y of 2 shows that the parents are included. Forward
  // is the frame's z axis and up its y axis.
  ASSERT_EQ(qorModel_GetDummyCoords(Find(model.get(), "Hand"), &position, &forward, &up), S_OK);
  EXPECT_FLOAT_EQ(position.y, 2.0f);
  EXPECT_FLOAT_EQ(forward.z, 1.0f);
  EXPECT_FLOAT_EQ(up.y, 1.0f);
  // The box starts at the origin, whatever the meshes span; parents are not applied.
  float box[6] = {};
  ASSERT_EQ(qorModel_ModelBoundingBox(model.get(), box), S_OK);
  EXPECT_FLOAT_EQ(box[0], 0.0f);  // Body spans x 0..2 and Other 5..6
  EXPECT_FLOAT_EQ(box[1], -1.0f);
  EXPECT_FLOAT_EQ(box[3], 6.0f);
  EXPECT_FLOAT_EQ(box[4], 3.0f);  // Arm moved by its own matrix only
}

// Levels that go back up several at once: a particle holder stores no level
// and reads back as a root with an identity frame, so what was saved under it
// follows level 0 (a level deeper by one for each holder in a row is still in
// order; a file that skips a level otherwise is refused). A renderable's parent
// is the nearest earlier one of a lower level, and every walk stays balanced.
Model SkippedLevels() {
  Model m;
  m.materials.push_back(Material{});
  m.renderables.push_back(MeshOf("Body", {Box(-1, -1, -1, 1, 1, 1)}, 0, Translation(1, 0, 0)));
  m.renderables.push_back(NodeOf(16, "Skip", 1, Translation(0, 0, 3)));     // under Body
  m.renderables.push_back(NodeOf(8, "", 0));                                // particle holder
  // Stored at level 2 although the holder before it reads as level 0. The holder is its parent, so
  // its place is (0, 0, 3), without Body's 1 in x.
  m.renderables.push_back(NodeOf(16, "Hand", 2, Translation(0, 0, 3)));     // under the holder
  m.renderables.push_back(NodeOf(16, "Finger", 3, Translation(0, 1, 0)));   // under Hand
  m.renderables.push_back(NodeOf(16, "Thumb", 3, Translation(0, 2, 0)));    // Finger's sibling
  // The nearest earlier renderable of a lower level is the holder, not Body, so x is -4 here,
  // where the plain hierarchy gives -3.
  m.renderables.push_back(NodeOf(16, "Tail", 1, Translation(-4, 0, 0)));    // under the holder
  m.renderables.push_back(MeshOf("Other", {Box(5, 0, 0, 6, 1, 1)}, 0, Translation(0, 5, 0)));
  m.renderables.push_back(NodeOf(16, "Deep", 1, Translation(0, 0, 1)));     // under Other
  m.renderables.push_back(NodeOf(16, "Last", 0, Translation(7, 0, 0)));
  return m;
}

TEST_F(ModelOps, LevelsGoingDownSeveralAtOnceReadAndWalk) {
  // A matrix stack that runs over or under is reported as an assertion, so the count starts at
  // zero and is checked after the walks and again after collapsing.
  qorAssertResetCount();
  ModelHolder model(Load(SkippedLevels()));
  ASSERT_NE(model.get(), nullptr);
  const struct {
    const char* name;
    float x, y, z;
  } expected[] = {{"Body", 1, 0, 0},   {"Skip", 1, 0, 3},  {"Hand", 0, 0, 3},  {"Finger", 0, 1, 3},
                  {"Thumb", 0, 2, 3},  {"Tail", -4, 0, 0}, {"Other", 0, 5, 0}, {"Deep", 0, 5, 1},
                  {"Last", 7, 0, 0}};
  for (int pass = 0; pass < 2; ++pass) {  // the walk leaves nothing behind for the next one
    auto worlds = WorldMatrices(model.get());
    for (auto& e : expected) {
      EXPECT_FLOAT_EQ(worlds[e.name]._41, e.x) << e.name;
      EXPECT_FLOAT_EQ(worlds[e.name]._42, e.y) << e.name;
      EXPECT_FLOAT_EQ(worlds[e.name]._43, e.z) << e.name;
    }
  }
  EXPECT_EQ(qorAssertCount(), 0u);  // no matrix stack under- or overflow
  // The file comes back out as it went in.
  EXPECT_EQ(WrittenBytes(folder.Path("again.qorModel"), model.get()), WriteModel(SkippedLevels()).b);
  // Collapsing follows the same parents.
  ASSERT_EQ(qorModel_Collapse(model.get()), S_OK);
  auto flat = WorldMatrices(model.get());
  for (auto& e : expected) {
    if (std::string(e.name) == "Body" || std::string(e.name) == "Other") continue;  // meshes are baked
    EXPECT_FLOAT_EQ(flat[e.name]._41, e.x) << e.name;
    EXPECT_FLOAT_EQ(flat[e.name]._42, e.y) << e.name;
    EXPECT_FLOAT_EQ(flat[e.name]._43, e.z) << e.name;
  }
  EXPECT_EQ(qorAssertCount(), 0u);
}

// Collapsing may change both a mesh's matrix and its vertices, so neither can be compared alone.
// The test compares their product, the place of one vertex in the world, before and after.
TEST_F(ModelOps, CollapseFlattensTheHierarchyAndKeepsThePose) {
  ModelHolder model(Load(Hierarchy()));
  ASSERT_NE(model.get(), nullptr);
  auto before = WorldMatrices(model.get());
  // World position of the Arm's first vertex before.
  void* data = nullptr;
  DWORD count = 0, fvf = 0;
  qorModel_GetVertices(model.get(), 1, 0, &data, &count, &fvf);
  // A vertex is 8 floats here and its position comes first. The pointer leads into the model's
  // data and is fetched again after collapsing.
  float* v = static_cast<float*>(data);
  const D3DMATRIX& arm = before["Arm"];
  const float wx = v[0] * arm._11 + v[1] * arm._21 + v[2] * arm._31 + arm._41;
  const float wy = v[0] * arm._12 + v[1] * arm._22 + v[2] * arm._32 + arm._42;

  ASSERT_EQ(qorModel_Collapse(model.get()), S_OK);
  auto after = WorldMatrices(model.get());
  // Dummies keep their frames as roots; meshes carry their pose in their vertices.
  EXPECT_TRUE(SameMatrix(after["Hand"], before["Hand"]));
  EXPECT_TRUE(SameMatrix(after["Tail"], before["Tail"]));
  // As a root, Hand has no parents left to add, so its local matrix must now equal what used to be
  // its world matrix.
  EXPECT_TRUE(SameMatrix(LocalOf(Find(model.get(), "Hand")), before["Hand"]));
  qorModel_GetVertices(model.get(), 1, 0, &data, &count, &fvf);
  v = static_cast<float*>(data);
  const D3DMATRIX& baked = after["Arm"];
  EXPECT_FLOAT_EQ(v[0] * baked._11 + v[1] * baked._21 + v[2] * baked._31 + baked._41, wx);
  EXPECT_FLOAT_EQ(v[0] * baked._12 + v[1] * baked._22 + v[2] * baked._32 + baked._42, wy);
  // Starting at -1 tells a count of 0 that was written from one that was never filled in.
  int sequences = -1;
  qorModel_GetAnimationsCount(model.get(), sequences);
  EXPECT_EQ(sequences, 0);
}

// The calls have a fixed order: begin, add the clones, end. Beginning twice, ending twice and
// adding outside the pair are all refused. The merged result is a model of its own that the caller
// closes.
TEST_F(ModelOps, SuperModelMergesPlacedClonesIntoOne) {
  ModelHolder original(Load(Hierarchy()));
  ASSERT_NE(original.get(), nullptr);
  ASSERT_EQ(qorModel_BeginSuperModel("scenery"), S_OK);
  EXPECT_EQ(qorModel_BeginSuperModel("again"), E_FAIL);
  ModelHolder first;  // the first collected model stays the caller's to close
  for (int i = 0; i < 3; ++i) {
    ModelData* copy = nullptr;
    ASSERT_EQ(qorModel_Clone(original.get(), &copy), S_OK);
    if (i == 0) first.model = copy;
    ASSERT_EQ(qorModel_Collapse(copy), S_OK);
    D3DMATRIX at = Matrix(Translation(float(10 * i), 0, 0));
    qorModel_SetTransform(copy, &at);
    // Moves the placement into the model itself before it is added. Merged meshes share one vertex
    // array, so a separate matrix for each copy could no longer apply.
    qorModel_ApplyTransform(copy);
    ASSERT_EQ(qorModel_AddSuperModelClone(copy), S_OK);
  }
  ModelData* merged = nullptr;
  ASSERT_EQ(qorModel_EndSuperModel(&merged), S_OK);
  ModelHolder holder(merged);
  // The refused call must leave merged as it was, because the checks below still use it.
  EXPECT_EQ(qorModel_EndSuperModel(&merged), E_FAIL);
  EXPECT_EQ(qorModel_AddSuperModelClone(original.get()), E_FAIL);
  DWORD faces = 0, vertices = 0;
  qorModel_GetFacesVerticesCount(merged, faces, vertices);
  // Three copies of three boxes, with 24 vertices and 12 triangles each. The dummies add nothing.
  EXPECT_EQ(vertices, 3u * 3u * 24u);
  EXPECT_EQ(faces, 3u * 3u * 12u);
  // The Body mesh's vertices: the first copy at its place, the third 20 units on.
  void* data = nullptr;
  DWORD count = 0, fvf = 0;
  ASSERT_EQ(qorModel_GetVertices(merged, 0, 0, &data, &count, &fvf), S_OK);
  // Like meshes are joined across the copies: renderable 0 now holds the Body of all three, 3 * 24
  // vertices. The third copy starts at vertex 48, whose x is -1 + 1 + 20 = 20.
  ASSERT_EQ(count, 72u);
  const float* v = static_cast<const float*>(data);
  EXPECT_FLOAT_EQ(v[0], 0.0f);               // -1 + 1
  EXPECT_FLOAT_EQ(v[48 * 8], 20.0f);         // the third copy
}

TEST_F(ModelOps, MergingNeedsTheSameStampAndLikeMeshes) {
  ModelHolder a(Load(Hierarchy(), "a.qorModel"));
  // The stamp follows the tick at which a model is read, so one tick is enough to make two
  // otherwise equal models unlike. Clones of a and b carry the difference on.
  g_tick += 1;
  ModelHolder b(Load(Hierarchy(), "b.qorModel"));
  ASSERT_NE(a.get(), nullptr);
  ASSERT_NE(b.get(), nullptr);
  // Different stamps: End merges nothing, so the one clone keeps its vertices.
  qorModel_BeginSuperModel(nullptr);
  ModelData* ca = nullptr;
  ModelData* cb = nullptr;
  qorModel_Clone(a.get(), &ca);
  qorModel_Clone(b.get(), &cb);
  qorModel_AddSuperModelClone(ca);
  qorModel_AddSuperModelClone(cb);
  ModelData* merged = nullptr;
  ASSERT_EQ(qorModel_EndSuperModel(&merged), S_OK);
  ModelHolder holder(merged);
  DWORD faces = 0, vertices = 0;
  qorModel_GetFacesVerticesCount(merged, faces, vertices);
  // A merge would have given 6 * 24 vertices.
  EXPECT_EQ(vertices, 3u * 24u);
  // One collected model: a clone of it, nothing closed.
  qorModel_BeginSuperModel(nullptr);
  qorModel_AddSuperModelClone(ca);
  ModelData* single = nullptr;
  ASSERT_EQ(qorModel_EndSuperModel(&single), S_OK);
  ModelHolder singleHolder(single);
  EXPECT_NE(single, ca);
  qorModel_GetFacesVerticesCount(ca, faces, vertices);  // ca is still alive
  EXPECT_EQ(vertices, 3u * 24u);
  // This clone was never put in a holder, and it is still the caller's after both super models.
  qorModel_CloseHandle(ca);
}

// Between two morph times, positions and normals are blended linearly, and the normal is then
// brought back to unit length. Going to a time sets only the clock; the vertices change at the
// next render.
TEST_F(ModelOps, MorphingMeshBlendsItsTargetsAtTheMeshClock) {
  NullDevice device;
  Model m;
  m.materials.push_back(Material{});
  Node morph = MeshOf("Blob", {Box(0, 0, 0, 1, 1, 1)});
  morph.sequences.push_back(Sequence{});  // a sequence to carry the mesh's clock
  morph.morphTimes = {0, 1, 3};
  Subset& s = morph.subsets[0];
  for (int k = 0; k < 3; ++k) {
    std::vector<float> p, n;
    for (uint32_t v = 0; v < s.vertexCount; ++v)
      for (int c = 0; c < 3; ++c) {
        // Target k is the box scaled by k + 1, so the blended scale can be read straight from a
        // corner at 1.
        p.push_back(s.vertices[v * 8 + c] * float(k + 1));
        n.push_back(c == 0 ? float(k) : 1.0f);  // normals (k, 1, 1): not of unit length
      }
    s.morphPositions.push_back(p);
    s.morphNormals.push_back(n);
  }
  m.renderables.push_back(morph);
  ModelHolder model(Load(m));
  ASSERT_NE(model.get(), nullptr);
  void* data = nullptr;
  DWORD count = 0, fvf = 0;
  ASSERT_EQ(qorModel_GetVertices(model.get(), 0, 0, &data, &count, &fvf), S_OK);
  // Rendering writes the blended vertices into this same array, so one pointer serves for all the
  // checks.
  const float* v = static_cast<const float*>(data);
  // Vertex 2 of the box is (1, 1, 0); its normal starts as (0, 0, -1).
  struct Case {
    float t, scale;
    float nx;  // normal before normalising, x; y and z are 1 between stages
  };
  // The times 0, 1 and 3 are unevenly spaced. At 2.0 the blend is halfway from target 1 to target
  // 2, so the scale is 2.5 and the normal's x is 1.5. At 2.9 it is 1.9 / 2 = 0.95 of the way,
  // which gives 2.95 and 1.95.
  const Case cases[] = {{0.5f, 1.5f, 0.5f}, {2.0f, 2.5f, 1.5f}, {2.9f, 2.95f, 1.95f}};
  for (const Case& c : cases) {
    qorModel_AnimGoToTime(model.get(), c.t);
    qorModel_RenderModel(model.get(), QORMODEL_CLASS_ALL, 1);
    EXPECT_NEAR(v[2 * 8 + 0], c.scale, 1e-4) << "t=" << c.t;
    EXPECT_NEAR(v[2 * 8 + 1], c.scale, 1e-4) << "t=" << c.t;
    // At 0.5 the blended normal is (0.5, 1, 1) with length 1.5, so x becomes 1/3 and y 2/3.
    const float length = std::sqrt(c.nx * c.nx + 2.0f);
    EXPECT_NEAR(v[2 * 8 + 3], c.nx / length, 2e-3) << "t=" << c.t;
    EXPECT_NEAR(v[2 * 8 + 4], 1.0f / length, 2e-3) << "t=" << c.t;
  }
  // At 3 s the loop starts again: target 0's positions, the normals left as they were.
  const float nx = v[2 * 8 + 3];
  qorModel_AnimGoToTime(model.get(), 3.0f);
  qorModel_RenderModel(model.get(), QORMODEL_CLASS_ALL, 1);
  EXPECT_NEAR(v[2 * 8 + 0], 1.0f, 1e-5);
  EXPECT_FLOAT_EQ(v[2 * 8 + 3], nx);
}

// The first number of a key is its time. The model reports two animations although B has only one,
// and its start and end span the keys of all its renderables, visibility keys included.
TEST_F(ModelOps, AnimationQueries) {
  Model m;
  m.materials.push_back(Material{});
  Node a = NodeOf(16, "A");
  Sequence s1, s2;
  s1.name = "run";
  s1.positions = {{0.5f, 0, 0, 0, 0}, {4, 0, 1, 0, 0}};
  s2.name = "jump";
  s2.rotations = {{1, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 1}};
  a.sequences = {s1, s2};
  Node b = NodeOf(16, "B");
  b.sequences = {s1};
  b.visibility = {{0.25f, 1}, {6, 1}};
  m.renderables = {a, b};
  ModelHolder model(Load(m));
  ASSERT_NE(model.get(), nullptr);
  int count = 0;
  qorModel_GetAnimationsCount(model.get(), count);
  EXPECT_EQ(count, 2);
  char name[33] = {};
  EXPECT_EQ(qorModel_GetAnimationName(model.get(), name, 1), S_OK);
  EXPECT_STREQ(name, "jump");
  EXPECT_EQ(qorModel_GetAnimationName(model.get(), name, 2), E_FAIL);
  EXPECT_EQ(qorModel_GetAnimationName(model.get(), name, -1), E_FAIL);
  float start = -1, end = -1;
  qorModel_GetCurrentAnimStart(model.get(), start);
  qorModel_GetCurrentAnimEnd(model.get(), end);
  // B's visibility keys run from 0.25 to 6 and reach past the position keys of "run", 0.5 to 4, at
  // both ends.
  EXPECT_FLOAT_EQ(start, 0.25f);
  EXPECT_FLOAT_EQ(end, 6.0f);
  // Only A has a second sequence.
  ASSERT_EQ(qorModel_SetCurrentAnimation(model.get(), 1), S_OK);
  int current = -1;
  qorModel_GetCurrentAnimation(model.get(), current);
  EXPECT_EQ(current, 1);
  qorModel_AnimGoToTime(model.get(), 1.5f);
  float t = 0;
  qorModel_GetCurrentAnimTime(model.get(), t);
  EXPECT_FLOAT_EQ(t, 1.5f);
  qorModel_GetCurrentAnimStart(model.get(), start);
  EXPECT_FLOAT_EQ(start, 0.25f);  // B still plays "run" and has its visibility keys
  ASSERT_EQ(qorModel_DestroyAnimation(model.get()), S_OK);
  qorModel_GetAnimationsCount(model.get(), count);
  EXPECT_EQ(count, 0);
}

// The lookups by name do not agree on letter case: finding a renderable and attaching a model
// ignore it, while setting a box or a highlight does not. Calls meant for dummies refuse a mesh.
TEST_F(ModelOps, RenderablesAndDummiesByName) {
  ModelHolder model(Load(Hierarchy()));
  ModelHolder attached(Load(LodChain(), "attached.qorModel"));
  ASSERT_NE(model.get(), nullptr);
  Renderable* r = nullptr;
  EXPECT_EQ(qorModel_GetRenderable(model.get(), "hAND", &r), S_OK);
  EXPECT_EQ(qorModel_GetRenderable(model.get(), "Foot", &r), E_FAIL);
  char buffer[200];
  // Filled with a marker so that the end of the written part can be seen. The buffer is said to
  // hold 200, but the name is padded only up to 100.
  std::memset(buffer, 'x', sizeof(buffer));
  ASSERT_EQ(qorModel_GetRenderableName(r, buffer, 200), S_OK);
  EXPECT_STREQ(buffer, "Hand");
  EXPECT_EQ(buffer[99], 0);      // zero-padded to 100
  EXPECT_EQ(buffer[100], 'x');   // and no further
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  EXPECT_EQ(qorModel_SetDummyBox(model.get(), "hand", box), E_FAIL);  // letter case matters here
  EXPECT_EQ(qorModel_SetDummyBox(model.get(), "Hand", box), S_OK);
  EXPECT_EQ(qorModel_SetDummyBox(model.get(), "Body", box), E_FAIL);  // a mesh, not a dummy
  EXPECT_EQ(qorModel_SetDummyModel(model.get(), "hand", attached.get()), S_OK);  // but not here
  EXPECT_EQ(qorModel_SetDummyModel(model.get(), "Arm", attached.get()), E_FAIL);
  EXPECT_EQ(qorModel_SetDummyHighlight(model.get(), "Tail", 1), S_OK);
  EXPECT_EQ(qorModel_SetDummyHighlight(model.get(), "tail", 1), E_FAIL);
  EXPECT_EQ(qorModel_SetDummiesHighlightToOff(model.get()), S_OK);
  // This overload takes the renderable found above. A null model is accepted, a null renderable is
  // not.
  EXPECT_EQ(qorModel_SetDummyModel(model.get(), r, nullptr), S_OK);
  // The cast picks the overload, since a bare nullptr would fit the name version as well.
  EXPECT_EQ(qorModel_SetDummyModel(model.get(), static_cast<Renderable*>(nullptr), nullptr), E_FAIL);
  DWORD faces = 0, vertices = 0;
  qorModel_GetFacesVerticesCount(model.get(), faces, vertices);
  EXPECT_EQ(faces, 36u);  // three boxes of 36 indices
  EXPECT_EQ(vertices, 72u);
}

TEST_F(ModelOps, NullHandlesAreRefused) {
  ModelData* none = nullptr;
  Renderable* nr = nullptr;
  DWORD d = 0;
  int i = 0;
  float f = 0;
  D3DMATRIX m{};
  D3DVECTOR v{};
  float box[6];
  char text[8];
  // The entries run from first to last, and two of the null handles are also passed as outputs, nr
  // to GetRenderable and none to Clone. A refused call has to leave them null, or the entries
  // after it would no longer test null.
  const HRESULT results[] = {
      qorModel_RenderModel(none, 0, 0),        qorModel_RenderModelSimulate(none, 0, 0),
      qorModel_RenderModelRenderable(none, nr), qorModel_EnumerateRenderables(none, 0, nullptr, nullptr),
      qorModel_EnumerateRenderablesH(none, 0, nullptr, nullptr), qorModel_ModelBoundingBox(none, box),
      qorModel_ProcessVertices(none, nullptr),  qorModel_GetAABB(none, &v, &v),
      qorModel_GetFacesVerticesCount(none, d, d), qorModel_GetVertices(none, 0, 0, nullptr, nullptr, nullptr),
      qorModel_GetRenderable(none, "x", &nr),   qorModel_GetRenderableName(nr, text, 8),
      qorModel_GetRenderableClass(nr, &d),      qorModel_GetRenderableMatrix(nr, &m),
      qorModel_GetDummyCoords(nr, &v, &v, &v),  qorModel_SetDummyModel(none, "x", none),
      qorModel_SetDummyBox(none, "x", box),     qorModel_SetDummyHighlight(none, "x", 1),
      qorModel_SetDummiesHighlightToOff(none),  qorModel_SetOpacity(none, 0.5f),
      qorModel_GetAnimationsCount(none, i),     qorModel_GetAnimationName(none, text, 0),
      qorModel_GetCurrentAnimation(none, i),    qorModel_SetCurrentAnimation(none, 0),
      qorModel_GetCurrentAnimTime(none, f),     qorModel_AnimGoToTime(none, 0),
      qorModel_GetCurrentAnimStart(none, f),    qorModel_GetCurrentAnimEnd(none, f),
      qorModel_DestroyAnimation(none),          qorModel_SetAnimationPhase(none, 0),
      qorModel_GetFileName(none, text, 8),      qorModel_Clone(none, &none),
      qorModel_SupportTL(none),                 qorModel_Optimize(none),
      qorModel_SetTransform(none, nullptr),     qorModel_GetTransform(none, &m),
      qorModel_ApplyTransform(none),            qorModel_Collapse(none),
      qorModel_WriteModel(nullptr, none),       qorModel_SaveModel(none, "x"),
  };
  for (size_t k = 0; k < sizeof(results) / sizeof(results[0]); ++k) EXPECT_EQ(results[k], E_FAIL) << k;
  // Closing null succeeds and does nothing, and the two queries that return no result code answer
  // zero.
  EXPECT_EQ(qorModel_CloseHandle(nullptr), S_OK);
  EXPECT_EQ(qorModel_IsModelLoadedIntoMemory(nullptr), 0);
  EXPECT_EQ(qorModel_GetModelRadius(nullptr), 0.0f);
}

// The callback gets each mesh's vertices and may return a new array in another format. The model
// keeps that array, so it is taken from AllocBlock and not freed here.
TEST_F(ModelOps, ProcessVerticesAdoptsTheNewArray) {
  ModelHolder model(Load(Hierarchy()));
  ASSERT_NE(model.get(), nullptr);
  ASSERT_EQ(qorModel_ProcessVertices(model.get(),
                                     [](DWORD count, D3DMATERIAL7* material, DWORD fvf, void* vertices, DWORD* outFvf,
                                        void** outVertices) {
                                       ASSERT_NE(material, nullptr);
                                       ASSERT_EQ(fvf, 0x112u);
                                       // Position and diffuse colour: 16 bytes, white.
                                       float* out = static_cast<float*>(AllocBlock(count * 16));
                                       const float* in = static_cast<const float*>(vertices);
                                       for (DWORD v = 0; v < count; ++v) {
                                         // The source steps by 8 floats and the target by 4. Only
                                         // the 12 bytes of position are carried over; the normal
                                         // and the texture coordinates are dropped.
                                         std::memcpy(out + v * 4, in + v * 8, 12);
                                         const uint32_t white = 0xFFFFFFFF;
                                         // The colour is copied as raw bits, since assigning it to
                                         // a float would convert the number.
                                         std::memcpy(out + v * 4 + 3, &white, 4);
                                       }
                                       *outFvf = 0x42;
                                       *outVertices = out;
                                     }),
            S_OK);
  void* data = nullptr;
  DWORD count = 0, fvf = 0;
  ASSERT_EQ(qorModel_GetVertices(model.get(), 4, 0, &data, &count, &fvf), S_OK);
  EXPECT_EQ(fvf, 0x42u);
  // With the old 32-byte vertices, float 4 would be part of the first normal. Reading 5 there
  // shows that the new array and its stride are in use.
  EXPECT_FLOAT_EQ(static_cast<float*>(data)[4], 5.0f);  // the second vertex, 16 bytes on
}

// The console commands must reach the same settings as the direct calls, with the same limits: 2
// becomes 1 and -1 becomes 0. The console is set up before the model group and closed after it.
// Initialising the group twice is allowed, finalising it twice is not.
TEST_F(ModelOps, ConsoleGroupSetsTheSettings) {
  ASSERT_EQ(qorConsole_Initialize(), S_OK);
  ASSERT_EQ(qorModel_Initialize(), S_OK);
  EXPECT_EQ(qorModel_Initialize(), S_OK);
  NullDevice device;
  Model m;
  Material mat;
  mat.diffuse = {1, 1, 1, 1};
  m.materials.push_back(mat);
  m.renderables.push_back(MeshOf("Mesh", {Box(0, 0, 0, 1, 1, 1)}));
  ModelHolder model(Load(m));
  // Opacity is read back through its effect, the diffuse alpha on the device once the material is
  // applied. The material's own alpha is 1, so the result is the opacity itself.
  auto alpha = [&]() {
    qorModelTest_ApplyMaterial(model.get(), 0, 1);
    D3DMATERIAL7 set{};
    g_pD3DDev->GetMaterial(&set);
    qorModelTest_ResetMaterial(model.get(), 0);
    return set.diffuse.a;
  };
  EXPECT_EQ(qorConsole_ExecuteString("Model:Opacity 0.25"), S_OK);
  EXPECT_FLOAT_EQ(alpha(), 0.25f);
  qorConsole_ExecuteString("Model:Opacity 2");
  EXPECT_FLOAT_EQ(alpha(), 1.0f);
  qorConsole_ExecuteString("Model:Opacity -1");
  EXPECT_FLOAT_EQ(alpha(), 0.0f);
  qorConsole_ExecuteString("Model:Opacity 1");
  qorConsole_ExecuteString("Model:Materials 0");
  EXPECT_FLOAT_EQ(alpha(), 1.0f);  // the default material is set instead
  // Switched on again before the group goes away, since the setting would carry over into later
  // tests.
  qorConsole_ExecuteString("Model:Materials 1");
  EXPECT_EQ(qorModel_Finalize(), S_OK);
  EXPECT_EQ(qorModel_Finalize(), E_FAIL);
  qorConsole_Finalize();
}

}  // namespace

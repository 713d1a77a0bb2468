// Key tracks of renderables and materials, texture-map frames and scrolling,
// driven by a settable clock.
#include <cmath>

#include "qor/platform/system_test.h"
#include "model/model_test_util.h"
#include "qor/model/model_test.h"

using namespace modeltest;

namespace {

class ModelKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tick = 500000;  // far from 0, so a first update counts as a long pause
    qorSystemTest_SetTickSource(FakeTick);
  }
  void TearDown() override { qorSystemTest_SetTickSource(nullptr); }

  ModelData* Load(const Model& m) {
    ModelData* model = ReadModelBytes(folder.Path("m.qorModel"), WriteModel(m).b);
    EXPECT_NE(model, nullptr) << qorModel_LastReadError();
    return model;
  }
  // Evaluates the animation at clock t without advancing it.
  static void At(ModelData* model, float t) {
    ASSERT_EQ(qorModel_AnimGoToTime(model, t), S_OK);
    ASSERT_EQ(qorModel_RenderModelSimulate(model, QORMODEL_CLASS_ALL, 1), S_OK);
  }

  ScratchFolder folder;
};

Model AnimatedNode() {
  Model m;
  m.materials.push_back(Material{});
  Node n = NodeOf(16, "Node");
  Sequence s;
  // Position from (0, 0, 0) to (4, 2, 0) over 2 s; rotation about y by 90 degrees;
  // scale from 1 to 3 along x.
  s.positions = {{0, 0, 0, 0, 0}, {2, 0, 4, 2, 0}};
  const float h = std::sqrt(0.5f);
  s.rotations = {{0, 0, 0, 0, 0, 1}, {2, 0, 0, h, 0, h}};
  s.scales = {{0, 0, 1, 1, 1}, {2, 0, 3, 1, 1}};
  n.sequences.push_back(s);
  n.visibility = {{0, 1}, {1, 0}, {2, 1}};
  m.renderables.push_back(n);
  return m;
}

TEST_F(ModelKeys, TracksInterpolateAtAndBetweenKeysAndLoopPastTheEnd) {
  ModelHolder model(Load(AnimatedNode()));
  ASSERT_NE(model.get(), nullptr);
  Renderable* node = Find(model.get(), "Node");
  struct Case {
    float t;
    float x, y;   // translation
    float angle;  // rotation about y, degrees
    float sx;     // scale along x
    int visible;
  };
  const Case cases[] = {
      {0.0f, 0, 0, 0, 1, 1},     // first key
      {0.5f, 1, 0.5f, 22.5f, 1.5f, 1},
      {1.0f, 2, 1, 45, 2, 0},    // on the visibility key that hides
      {1.5f, 3, 1.5f, 67.5f, 2.5f, 0},
      {1.999f, 3.998f, 1.999f, 89.955f, 2.999f, 0},
      {2.0f, 0, 0, 0, 1, 1},     // the loop starts again from the first key
      {3.0f, 2, 1, 45, 2, 0},    // past the end: one loop later
      {-0.5f, -1, -0.5f, 0, 1, 1},  // before the start: looped time below the first key
  };
  for (const Case& c : cases) {
    At(model.get(), c.t);
    D3DMATRIX m = LocalOf(node);
    if (c.t >= 0) {
      EXPECT_NEAR(m._41, c.x, 1e-4) << "t=" << c.t;
      EXPECT_NEAR(m._42, c.y, 1e-4) << "t=" << c.t;
      const float a = c.angle * 3.14159265f / 180.0f;
      // Row 1 is the rotated x axis (cos a, 0, -sin a) scaled by sx.
      EXPECT_NEAR(m._11, std::cos(a) * c.sx, 1e-3) << "t=" << c.t;
      EXPECT_NEAR(m._13, -std::sin(a) * c.sx, 1e-3) << "t=" << c.t;
      EXPECT_NEAR(m._22, 1.0f, 1e-4);
      EXPECT_NEAR(m._33, std::cos(a), 1e-3) << "t=" << c.t;
    } else {
      // At or before the first key every track holds its first value.
      EXPECT_NEAR(m._41, 0.0f, 1e-6);
      EXPECT_NEAR(m._11, 1.0f, 1e-6);
    }
    EXPECT_EQ(qorModelTest_IsVisible(node), c.visible) << "t=" << c.t;
  }
}

TEST_F(ModelKeys, ClockAdvancesByTheTickUnlessPausedOrAfterALongPause) {
  ModelHolder model(Load(AnimatedNode()));
  ASSERT_NE(model.get(), nullptr);
  Renderable* node = Find(model.get(), "Node");
  qorModel_AnimGoToTime(model.get(), 0.0f);
  float t = -1;
  // The first update after reading comes more than 100 s after tick 0: no step.
  qorModel_RenderModelSimulate(model.get(), QORMODEL_CLASS_ALL, 0);
  qorModel_GetCurrentAnimTime(model.get(), t);
  EXPECT_FLOAT_EQ(t, 0.0f);
  g_tick += 500;
  qorModel_RenderModelSimulate(model.get(), QORMODEL_CLASS_ALL, 0);
  qorModel_GetCurrentAnimTime(model.get(), t);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_NEAR(LocalOf(node)._41, 1.0f, 1e-4);
  g_tick += 250;
  qorModel_RenderModelSimulate(model.get(), QORMODEL_CLASS_ALL, 1);  // paused
  qorModel_GetCurrentAnimTime(model.get(), t);
  EXPECT_FLOAT_EQ(t, 0.5f);
  g_tick += 100001;  // a pause of more than 100 s
  qorModel_RenderModelSimulate(model.get(), QORMODEL_CLASS_ALL, 0);
  qorModel_GetCurrentAnimTime(model.get(), t);
  EXPECT_FLOAT_EQ(t, 0.5f);
  g_tick = 0xFFFFFF00u;  // the tick wraps: differences are unsigned
  qorModel_RenderModelSimulate(model.get(), QORMODEL_CLASS_ALL, 0);
  g_tick += 0x200;
  qorModel_RenderModelSimulate(model.get(), QORMODEL_CLASS_ALL, 0);
  qorModel_GetCurrentAnimTime(model.get(), t);
  EXPECT_NEAR(t, 0.5f + 0.512f, 1e-5);
}

TEST_F(ModelKeys, OneKeyHoldsItsValueAndADisabledSequenceDoesNotMove) {
  Model m;
  m.materials.push_back(Material{});
  Node n = NodeOf(16, "Node", 0, Translation(9, 9, 9));
  Sequence one;
  one.positions = {{1.0f, 0, 5, 6, 7}};
  n.sequences.push_back(one);
  Sequence off;
  off.enabled = 0;
  off.positions = {{0, 0, 1, 1, 1}, {1, 0, 2, 2, 2}};
  n.sequences.push_back(off);
  m.renderables.push_back(n);
  ModelHolder model(Load(m));
  ASSERT_NE(model.get(), nullptr);
  Renderable* node = Find(model.get(), "Node");
  for (float t : {0.0f, 1.0f, 37.0f}) {
    At(model.get(), t);
    EXPECT_FLOAT_EQ(LocalOf(node)._41, 5.0f);
    EXPECT_FLOAT_EQ(LocalOf(node)._43, 7.0f);
  }
  ASSERT_EQ(qorModel_SetCurrentAnimation(model.get(), 1), S_OK);
  At(model.get(), 0.5f);
  EXPECT_FLOAT_EQ(LocalOf(node)._41, 5.0f);  // left as the last enabled update put it
}

Model MappedMaterial() {
  Model m;
  Material mat;
  Map frames;
  frames.frames = {"f0.tga", "f1.tga", "f2.tga", "f3.tga"};
  frames.frameRate = 4;
  mat.maps.push_back(frames);
  Map scroll;
  scroll.frames = {"s.tga"};
  scroll.scrolling = 1;
  scroll.uSpeed = 0.5f;
  scroll.vSpeed = -0.5f;
  scroll.uOffset = 0.75f;
  scroll.vOffset = -0.75f;
  mat.maps.push_back(scroll);
  mat.keyTracks = 1;
  mat.colorKeys[0] = {{0, 1, 0, 0, 1}, {2, 0, 0, 1, 1}};
  mat.opacityKeys = {{0, 1}, {2, 0}};
  mat.selfIllumKeys = {{0, 0.5f}};
  m.materials.push_back(mat);
  m.renderables.push_back(MeshOf("Mesh", {Box(0, 0, 0, 1, 1, 1)}));
  return m;
}

TEST_F(ModelKeys, TextureMapAtFourFramesPerSecondStepsWithTheClock) {
  ModelHolder model(Load(MappedMaterial()));
  ASSERT_NE(model.get(), nullptr);
  g_tick = 100;
  struct Step {
    DWORD tick, frame;
  };
  // The first change comes once more than 250 ms passed since tick 0.
  const Step steps[] = {{100, 0}, {250, 0}, {251, 1}, {400, 1}, {501, 1}, {502, 2}, {753, 3}, {1003, 3}, {1004, 0}};
  for (const Step& s : steps) {
    g_tick = s.tick;
    ASSERT_EQ(qorModelTest_ApplyMaterial(model.get(), 0, 1), S_OK);
    ASSERT_EQ(qorModelTest_ResetMaterial(model.get(), 0), S_OK);
    DWORD frame = 99;
    ASSERT_EQ(qorModelTest_MapState(model.get(), 0, 0, &frame, nullptr, nullptr), S_OK);
    EXPECT_EQ(frame, s.frame) << "tick " << s.tick;
  }
}

TEST_F(ModelKeys, ScrollOffsetsLoseTheirWholePart) {
  ModelHolder model(Load(MappedMaterial()));
  ASSERT_NE(model.get(), nullptr);
  qorModelTest_ApplyMaterial(model.get(), 0, 1);  // first step: a long pause, no movement
  qorModelTest_ResetMaterial(model.get(), 0);
  float u = 0, v = 0;
  qorModelTest_MapState(model.get(), 0, 1, nullptr, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.75f);
  g_tick += 1000;
  qorModelTest_ApplyMaterial(model.get(), 0, 1);
  qorModelTest_ResetMaterial(model.get(), 0);
  qorModelTest_MapState(model.get(), 0, 1, nullptr, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.25f);   // 1.25 wraps to 0.25
  EXPECT_FLOAT_EQ(v, -0.25f);  // -1.25 wraps to -0.25
}

TEST_F(ModelKeys, MaterialTracksSetColoursOpacityAndSelfIllumination) {
  ModelHolder model(Load(MappedMaterial()));
  ASSERT_NE(model.get(), nullptr);
  // Material clocks advance while the last render was not paused.
  qorModel_RenderModelSimulate(model.get(), QORMODEL_CLASS_ALL, 0);
  qorModelTest_ApplyMaterial(model.get(), 0, 1);
  qorModelTest_ResetMaterial(model.get(), 0);
  g_tick += 1000;  // one second: halfway along both tracks
  qorModelTest_ApplyMaterial(model.get(), 0, 1);
  qorModelTest_ResetMaterial(model.get(), 0);
  D3DMATERIAL7 c{};
  ASSERT_EQ(qorModelTest_MaterialColors(model.get(), 0, &c), S_OK);
  EXPECT_FLOAT_EQ(c.diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(c.diffuse.b, 0.5f);
  EXPECT_FLOAT_EQ(c.diffuse.a, 0.5f);  // the opacity track
  // Self-illumination: emissive is the diffuse colour (before the opacity track) times 0.5.
  EXPECT_FLOAT_EQ(c.emissive.r, 0.25f);
  EXPECT_FLOAT_EQ(c.emissive.a, 0.5f);
  // An unlit use leaves the clock alone.
  g_tick += 500;
  qorModelTest_ApplyMaterial(model.get(), 0, 0);
  qorModelTest_ResetMaterial(model.get(), 0);
  qorModelTest_ApplyMaterial(model.get(), 0, 1);
  qorModelTest_ResetMaterial(model.get(), 0);
  qorModelTest_MaterialColors(model.get(), 0, &c);
  EXPECT_FLOAT_EQ(c.diffuse.r, 0.25f);  // 1.5 s: the 0.5 s of the unlit use counts once
}

}  // namespace

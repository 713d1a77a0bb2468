// One frame of the effects recorded on the device: the lists take their turns
// in their fixed order, every batch leaves blend mode 3, z-writes on, the
// stage-0 colour operation at modulate and no stage-0 texture, and lighting
// is back as it was.
#include <algorithm>
#include <cstring>
#include <map>

#include "effect_fixture.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/stream3d.h"
#include "support/test_device.h"
#include "trace_device.h"

namespace effecttest {
namespace {

// Placement callback handed to qorEffect_QueryUBInstance in SetUp. It writes the same point and
// axes on each call and ignores its last argument; (0, 0, 5) lies midway between the eye at z = 10
// and the origin it looks at.
int FixedPlacement(float* position, float* axisA, float* axisB, void*) {
  position[0] = 0, position[1] = 0, position[2] = 5;
  axisA[0] = 0, axisA[1] = 0, axisA[2] = 1;
  axisB[0] = 0, axisB[1] = 1, axisB[2] = 0;
  return 1;
}

// Gives each list a live instance before a frame is recorded, so a turn missing from the trace
// can't be put down to an empty list. Derived tests change one switch or state and then call
// RecordFrame.
class EffectFrame : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    ASSERT_NE(device_.trace(), nullptr);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    // Eye at (0, 0, 10) looking at the origin, where the effects play.
    qorKernel_ResetMatrices();
    qorKernel_EnableAutoPlane(0);
    qorKernel_SetConfiguration(90, 1, 100, 0, 0, 10, 0, 0, 0, 0, 1, 0);
    ASSERT_EQ(qorConsole_ExecuteString("3DStream:UseVertexBuffers 0"), S_OK);
    // One effect in every list, each with its own blend and colour codes.
    ASSERT_EQ(Make(QOREFFECTTEST_COLOUR, "flash", 100, 0, 1000, 1), S_OK);
    // The low bits are the blend code and 0x100 or 0x200 the colour code; the batch tests below
    // show what each one sets on the device.
    ASSERT_EQ(Make(QOREFFECTTEST_HIT, "spark", 100, 0, 1000, 2 | 0x100), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_SUPER, "super", 100, 0, 1000, 4), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_CONTROLLER, "ctrl", 100, 0, 1000, 0, 10.0f), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_FLY, "tracer", 100, 0, 1000, 8 | 0x200), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_SYNC, "trail", 100, 0, 1000, 16), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_ASYNC, "smoke", 100, 0, 1000, 4), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_OVERLAY, "debris", 100, 0, 1000, 1), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_FIRE, "muzzle", 100, 0, 1000, 2), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_USER, "glow", 100, 0, 1000, 8 | 0x100), S_OK);
    ASSERT_EQ(qorEffect_BeginTFlyBlock("shot"), S_OK);
    ASSERT_EQ(qorEffect_SetTFlyBlockController("ctrl"), S_OK);
    ASSERT_EQ(qorEffect_AddTFlyEffect("tracer"), S_OK);
    ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_BeginUserBlock("engine"), S_OK);
    ASSERT_EQ(qorEffect_AddUserEffectUser("glow"), S_OK);
    ASSERT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_EndEffectsCreation(), S_OK);

    // The first render runs with nothing played yet. The recorded frame then comes at tick 5016,
    // 16 ms into lives of 1000 ms, so nothing has expired.
    g_tick = 5000;
    ASSERT_EQ(qorEffect_Render(), S_OK);
    const float at[3] = {0, 0, 5};
    const char* names[] = {"flash", "spark", "super", "trail", "smoke", "debris", "muzzle"};
    const int lists[] = {QOREFFECTTEST_COLOUR, QOREFFECTTEST_HIT,     QOREFFECTTEST_SUPER, QOREFFECTTEST_SYNC,
                         QOREFFECTTEST_ASYNC,  QOREFFECTTEST_OVERLAY, QOREFFECTTEST_FIRE};
    // Seven lists are filled directly; the controller and fly effects come to life through the
    // "shot" block, and the user effect through the "engine" instance.
    for (int i = 0; i < 7; ++i) qorEffectTest_Spawn(lists[i], names[i]);
    ASSERT_EQ(qorEffect_PlayTFlyBlock("shot", at, kForward, kUp, nullptr, nullptr), S_OK);
    ASSERT_EQ(qorEffect_QueryUBInstance("engine", FixedPlacement, nullptr, &ub_), S_OK);
    // Lighting is on before the frame, so a test can see it switched off and then restored.
    ASSERT_EQ(qor3DAPI_SetLightingEnabled(1), S_OK);
  }
  void TearDown() override {
    // The instance goes back while the effects library is still initialised.
    qorEffect_FreeUBInstance(ub_);
    EffectTest::TearDown();
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
  }

  // One frame, recorded.
  std::vector<TraceEvent> RecordFrame() {
    // Drops what setup recorded, so the returned copy holds this frame alone.
    device_.trace()->events.clear();
    EXPECT_EQ(Frame(16), S_OK);
    return device_.trace()->events;
  }

  // The list marks of the frame (the alpha reference each test kind sets on its turn).
  static std::vector<uint32_t> Turns(const std::vector<TraceEvent>& events) {
    std::vector<uint32_t> turns;
    for (const TraceEvent& e : events)
      if (e.kind == TraceEvent::kRenderState && e.a == D3DRENDERSTATE_ALPHAREF) turns.push_back(e.b);
    return turns;
  }

  TracedNullDevice device_;
  UBInstance* ub_ = nullptr;
};

// The frame is checked twice over: first the order of the list marks, then a replay of the
// recorded states that checks them where each batch ends and at each draw. Mark 3, the super list,
// must be absent although SetUp spawned an instance there.
TEST_F(EffectFrame, ListsTakeTheirTurnsInOrderAndEveryBatchRestoresTheStates) {
  const std::vector<TraceEvent> events = RecordFrame();
  // colour, hit, controllers, fly, sync, async, overlay, fire, user; never the super list.
  EXPECT_EQ(Turns(events), (std::vector<uint32_t>{1, 2, 4, 5, 6, 7, 8, 9, 10}));

  // Replay the states; check them at each batch end (z-writes on, then the
  // stage-0 texture cleared) and at each draw.
  std::map<uint32_t, uint32_t> rs, stage0;
  // Starts as true so that the final check passes only if a texture clear was really recorded.
  bool texture0 = true;
  int batchEnds = 0, draws = 0, firstTurn = -1;
  for (size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& e = events[i];
    switch (e.kind) {
      case TraceEvent::kRenderState:
        rs[e.a] = e.b;
        // Remembers the index of the first list mark; the events before it are the frame's common
        // setup, checked further down.
        if (e.a == D3DRENDERSTATE_ALPHAREF && firstTurn < 0) firstTurn = int(i);
        break;
      case TraceEvent::kStageState:
        if (e.a == 0) stage0[e.b] = e.c;
        break;
      case TraceEvent::kTexture:
        if (e.a == 0) texture0 = e.b != 0;
        // A batch end is recognised by two neighbouring events: z-writes set to 1, then the
        // stage-0 texture set to null. A texture clear after any other event isn't counted; i > 0
        // keeps events[i - 1] in range.
        if (e.a == 0 && !texture0 && i > 0 && events[i - 1].kind == TraceEvent::kRenderState &&
            events[i - 1].a == D3DRENDERSTATE_ZWRITEENABLE && events[i - 1].b == 1) {
          ++batchEnds;
          SCOPED_TRACE("batch end " + std::to_string(batchEnds));
          EXPECT_EQ(rs[D3DRENDERSTATE_SRCBLEND], uint32_t(D3DBLEND_SRCALPHA));
          EXPECT_EQ(rs[D3DRENDERSTATE_DESTBLEND], uint32_t(D3DBLEND_INVSRCALPHA));
          EXPECT_EQ(rs[D3DRENDERSTATE_ZWRITEENABLE], 1u);
          EXPECT_EQ(stage0[D3DTSS_COLOROP], uint32_t(D3DTOP_MODULATE));
        }
        break;
      case TraceEvent::kDraw:
        ++draws;
        EXPECT_EQ(rs[D3DRENDERSTATE_ZWRITEENABLE], 0u) << "draws happen inside a batch";
        EXPECT_EQ(rs[D3DRENDERSTATE_LIGHTING], 0u);
        break;
    }
  }
  // colour, hit, fly, sync, async, the shared sprites, overlay, fire, user.
  EXPECT_EQ(batchEnds, 9);
  EXPECT_GE(draws, 7);
  EXPECT_FALSE(texture0);

  // Lighting off with blending and texture x diffuse on stage 0 before the
  // first turn; back on at the end.
  std::vector<uint32_t> lighting;
  for (const TraceEvent& e : events)
    if (e.kind == TraceEvent::kRenderState && e.a == D3DRENDERSTATE_LIGHTING) lighting.push_back(e.b);
  // Exactly two writes: off for the whole frame, then the earlier value back. A batch that touched
  // lighting itself would add a third.
  EXPECT_EQ(lighting, (std::vector<uint32_t>{0, 1}));
  ASSERT_GT(firstTurn, 0);
  std::map<uint32_t, uint32_t> before;
  // Later writes replace earlier ones in the map, so it ends up holding stage 0 as the first list
  // finds it.
  for (int i = 0; i < firstTurn; ++i)
    if (events[size_t(i)].kind == TraceEvent::kStageState && events[size_t(i)].a == 0)
      before[events[size_t(i)].b] = events[size_t(i)].c;
  EXPECT_EQ(before[D3DTSS_COLORARG1], D3DTA_TEXTURE);
  EXPECT_EQ(before[D3DTSS_COLORARG2], D3DTA_DIFFUSE);
  EXPECT_EQ(before[D3DTSS_ALPHAOP], uint32_t(D3DTOP_MODULATE));
  DWORD blending = 0;
  // Asks the device itself, so this is the value left after the whole frame.
  device_.trace()->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &blending);
  EXPECT_EQ(blending, 1u);
}

TEST_F(EffectFrame, LightingThatWasOffStaysOff) {
  ASSERT_EQ(qor3DAPI_SetLightingEnabled(0), S_OK);
  const std::vector<TraceEvent> events = RecordFrame();
  std::vector<uint32_t> lighting;
  for (const TraceEvent& e : events)
    if (e.kind == TraceEvent::kRenderState && e.a == D3DRENDERSTATE_LIGHTING) lighting.push_back(e.b);
  // The second 0 is the restored value, not a missing restore. The test's own switch-off isn't in
  // the list, because RecordFrame clears the events first.
  EXPECT_EQ(lighting, (std::vector<uint32_t>{0, 0}));
}

// A console line, the list marks that should remain after it, and a label that becomes part of the
// test's name.
struct SwitchCase {
  const char* line;
  std::vector<uint32_t> turns;
  const char* label;
};

class EffectFrameSwitches : public EffectFrame, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(EffectFrameSwitches, LeaveTheirListsOut) {
  const SwitchCase& c = GetParam();
  // The instances are already alive when the switch is thrown, so a list that loses its turn does
  // so because of the switch.
  ASSERT_EQ(qorConsole_ExecuteString(c.line), S_OK);
  EXPECT_EQ(Turns(RecordFrame()), c.turns);
}

// Most switches remove a single mark. Switching off the asynchronous ones removes both 7 and 8, so
// the overlay list goes with them; switching off fly leaves the controllers' mark 4 in place. The
// last case leaves no marks, yet the render must still return S_OK.
INSTANTIATE_TEST_SUITE_P(
    Console, EffectFrameSwitches,
    ::testing::Values(SwitchCase{"Effect:EnableGamma 0", {2, 4, 5, 6, 7, 8, 9, 10}, "Gamma"},
                      SwitchCase{"Effect:EnableHit 0", {1, 4, 5, 6, 7, 8, 9, 10}, "Hit"},
                      SwitchCase{"Effect:EnableFly 0", {1, 2, 4, 6, 7, 8, 9, 10}, "Fly"},
                      SwitchCase{"Effect:EnableSyncPS 0", {1, 2, 4, 5, 7, 8, 9, 10}, "SyncPS"},
                      SwitchCase{"Effect:EnableAsyncPS 0", {1, 2, 4, 5, 6, 9, 10}, "AsyncPS"},
                      SwitchCase{"Effect:EnableFire 0", {1, 2, 4, 5, 6, 7, 8, 10}, "Fire"},
                      SwitchCase{"Effect:EnableUser 0", {1, 2, 4, 5, 6, 7, 8, 9}, "User"},
                      SwitchCase{"Effect:Enable 0", {}, "Everything"}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- pixels

class EffectPixels : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    ASSERT_TRUE(window_.Open(64, 64, "effect pixels"));
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    qorKernel_ResetMatrices();
    qorKernel_EnableAutoPlane(0);
    // Eye at (0, 0, 2) looking at the origin; 90 degrees: a sprite of half-size
    // 0.5 at the origin covers the middle 16 x 16 pixels.
    qorKernel_SetConfiguration(90, 1, 100, 0, 0, 2, 0, 0, 0, 0, 1, 0);
    ASSERT_EQ(Make(QOREFFECTTEST_HIT, "spark", 100, 0, 1000, 1), S_OK);  // additive
    ASSERT_EQ(qorEffect_BeginHitBlock("impact"), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectHit("spark"), S_OK);
    ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  }
  void TearDown() override {
    EffectTest::TearDown();
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
    window_.Close();
  }
  // Clears to black, so whatever an additive sprite adds is the pixel's final colour.
  void DrawFrame() {
    IDirect3DDevice7* device = g_pD3DDev;
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(Frame(16), S_OK);
    ASSERT_EQ(device->EndScene(), S_OK);
  }
  qortest::WindowDevice window_;
};

// At distance 2 and 90 degrees, 64 pixels span 4 units, or 16 pixels a unit. The sprite thus
// reaches 8 pixels either side of the centre, about 24 to 40: (32, 32) is inside, while (4, 4) and
// (32, 12) are outside. The mask drops the alpha byte.
TEST_F(EffectPixels, LiveInstancesAreDrawnWhereTheyPlayed) {
  ASSERT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, kUp), S_OK);
  DrawFrame();
  EXPECT_EQ(window_.ReadPixel(32, 32) & 0x00FFFFFFu, 0x00FFFFFFu);
  EXPECT_EQ(window_.ReadPixel(4, 4) & 0x00FFFFFFu, 0u);
  EXPECT_EQ(window_.ReadPixel(32, 12) & 0x00FFFFFFu, 0u);
}

// The hit is played before the switch is thrown, so a black centre, white in the test above, means
// a live instance was skipped in drawing.
TEST_F(EffectPixels, ASwitchedOffListDrawsNothing) {
  ASSERT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, kUp), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Effect:EnableHit 0"), S_OK);
  DrawFrame();
  EXPECT_EQ(window_.ReadPixel(32, 32) & 0x00FFFFFFu, 0u);
}

// ---------------------------------------------------------------- batches

class EffectBatches : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    ASSERT_NE(device_.trace(), nullptr);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
  }
  void TearDown() override {
    EffectTest::TearDown();
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
  }
  DWORD RS(D3DRENDERSTATETYPE state) const {
    DWORD v = 0;
    device_.trace()->GetRenderState(state, &v);
    return v;
  }
  DWORD ColourOp() const {
    DWORD v = 0;
    device_.trace()->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    return v;
  }
  bool Texture0() const {
    IDirectDrawSurface7* t = nullptr;
    device_.trace()->GetTexture(0, &t);
    // GetTexture adds a reference that must be given back; afterwards the pointer is only compared
    // with null.
    if (t) t->Release();
    return t != nullptr;
  }
  // Puts an odd state on the device so a batch's own setting shows.
  void Scramble() {
    // Picks values that the batches neither set nor restore: ONE/ZERO blending, an ADD colour
    // operation and clockwise culling. Any of them still found later proves that the batch left
    // that state alone.
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_OPAQUE);
    qor3DAPI_SetColorOp(0, D3DTOP_ADD);
    qor3DAPI_SetCullMode(D3DCULL_CW);
  }
  TracedNullDevice device_;
};

// Zero can mark "left alone" because no D3DBLEND value is 0.
struct BlendCase {
  uint32_t code;
  DWORD source, dest;  // 0: left as it was
  const char* label;
};

class EffectBatchBlend : public EffectBatches, public ::testing::WithParamInterface<BlendCase> {};

// Runs each code through batch kinds 0 to 3; the second argument is 0 to begin a batch and 1 to
// end it. With source 0 the expected values fall back to the ONE/ZERO that Scramble set.
TEST_P(EffectBatchBlend, TheBlendCodeChoosesTheBlendModeAndTheEndRestoresModeThree) {
  const BlendCase& c = GetParam();
  for (int batch = 0; batch < 4; ++batch) {
    SCOPED_TRACE(batch);
    Scramble();
    qorEffectTest_Batch(batch, 0, c.code, 0);
    EXPECT_EQ(RS(D3DRENDERSTATE_SRCBLEND), c.source ? c.source : DWORD(D3DBLEND_ONE));
    EXPECT_EQ(RS(D3DRENDERSTATE_DESTBLEND), c.dest ? c.dest : DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(RS(D3DRENDERSTATE_ZWRITEENABLE), 0u);
    // The end gets the same code as the beginning, since whether it restores mode 3 depends on
    // that code.
    qorEffectTest_Batch(batch, 1, c.code, 0);
    EXPECT_EQ(RS(D3DRENDERSTATE_ZWRITEENABLE), 1u);
    EXPECT_FALSE(Texture0());
    if (c.source) {  // a batch that set a mode leaves mode 3
      EXPECT_EQ(RS(D3DRENDERSTATE_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
      EXPECT_EQ(RS(D3DRENDERSTATE_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    } else {  // other codes leave blending alone
      EXPECT_EQ(RS(D3DRENDERSTATE_SRCBLEND), DWORD(D3DBLEND_ONE));
      EXPECT_EQ(RS(D3DRENDERSTATE_DESTBLEND), DWORD(D3DBLEND_ZERO));
    }
  }
}

// Codes are matched whole, not bit by bit: 3 is 1 | 2 yet sets neither mode, just like 0 and the
// unknown 32.
INSTANTIATE_TEST_SUITE_P(
    Codes, EffectBatchBlend,
    ::testing::Values(BlendCase{1, D3DBLEND_ONE, D3DBLEND_ONE, "Add"},
                      BlendCase{2, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, "SourceColour"},
                      BlendCase{4, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, "SourceAlpha"},
                      BlendCase{8, D3DBLEND_SRCALPHA, D3DBLEND_ONE, "AlphaAdd"},
                      BlendCase{16, D3DBLEND_DESTCOLOR, D3DBLEND_ONE, "DestColourAdd"},
                      BlendCase{0, 0, 0, "NoCode"}, BlendCase{3, 0, 0, "TwoBits"},
                      BlendCase{32, 0, 0, "UnknownBit"}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.label); });

// The blend code stays at 4, so only the colour code varies. With no code, or with both bits as
// 0x300, Scramble's ADD survives the beginning and the end; only a batch that changed the
// operation puts MODULATE back.
TEST_F(EffectBatches, ColourCodesModulateTwiceOrFourTimesUntilTheEnd) {
  const struct {
    uint32_t code;
    DWORD during, after;
  } cases[] = {{0x100, D3DTOP_MODULATE2X, D3DTOP_MODULATE},
               {0x200, D3DTOP_MODULATE4X, D3DTOP_MODULATE},
               {0x000, D3DTOP_ADD, D3DTOP_ADD},
               {0x300, D3DTOP_ADD, D3DTOP_ADD}};
  for (const auto& c : cases) {
    Scramble();
    qorEffectTest_Batch(1, 0, 4, c.code);
    EXPECT_EQ(ColourOp(), c.during) << c.code;
    qorEffectTest_Batch(1, 1, 4, c.code);
    EXPECT_EQ(ColourOp(), c.after) << c.code;
  }
}

// The end sets counter-clockwise culling as a fixed value: Scramble had left clockwise, and that
// doesn't come back.
TEST_F(EffectBatches, FaceStreamsDrawBothSidesAndRestoreCounterClockwiseCulling) {
  Scramble();
  qorEffectTest_Batch(2, 0, 1, 0);
  EXPECT_EQ(RS(D3DRENDERSTATE_CULLMODE), DWORD(D3DCULL_NONE));
  qorEffectTest_Batch(2, 1, 1, 0);
  EXPECT_EQ(RS(D3DRENDERSTATE_CULLMODE), DWORD(D3DCULL_CCW));
  Scramble();
  qorEffectTest_Batch(1, 0, 1, 0);  // sprite streams leave culling alone
  qorEffectTest_Batch(1, 1, 1, 0);
  EXPECT_EQ(RS(D3DRENDERSTATE_CULLMODE), DWORD(D3DCULL_CW));
}

// Both codes are 0, which leaves blending alone in batch kinds 0 to 3, but kind 4 sets alpha
// blending regardless.
TEST_F(EffectBatches, SharedSpritesUseTheSpriteTextureWithAlphaBlending) {
  Scramble();
  qorEffectTest_Batch(4, 0, 0, 0);
  EXPECT_EQ(RS(D3DRENDERSTATE_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
  EXPECT_EQ(RS(D3DRENDERSTATE_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
  EXPECT_EQ(RS(D3DRENDERSTATE_ZWRITEENABLE), 0u);
  qorEffectTest_Batch(4, 1, 0, 0);
  EXPECT_EQ(RS(D3DRENDERSTATE_ZWRITEENABLE), 1u);
  EXPECT_FALSE(Texture0());
}

struct KeyColourCase {
  float t, middle;
  uint32_t expected;
  const char* label;
};

class EffectThreeKeys : public ::testing::TestWithParam<KeyColourCase> {};

// Keys are red, green, blue, alpha floats, while the result is packed with alpha on top. At t =
// 0.25 with the middle at 0.5, red and green mix half and half: alpha 0.75 gives BF and each
// colour 0.5 gives 80, so 0xBF808000.
TEST_P(EffectThreeKeys, BlendTheFirstPairBeforeTheMiddleAndTheSecondAfter) {
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 0.5f}, blue[4] = {0, 0, 1, 0};
  const KeyColourCase& c = GetParam();
  EXPECT_EQ(qorEffectTest_ThreeKeyColor(c.t, red, green, blue, c.middle), c.expected);
}

// With the middle at 0 only the second pair is left: t = 0.2 takes 0.8 of green and 0.2 of blue,
// giving alpha 0.4 (66), green CC and blue 33. Past 1 the last key holds, so t = 2 equals t = 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, EffectThreeKeys,
    ::testing::Values(KeyColourCase{0.0f, 0.5f, 0xFFFF0000u, "Start"},
                      KeyColourCase{0.25f, 0.5f, 0xBF808000u, "HalfwayToTheMiddle"},
                      KeyColourCase{0.5f, 0.5f, 0x8000FF00u, "Middle"},
                      KeyColourCase{0.75f, 0.5f, 0x40008080u, "HalfwayToTheEnd"},
                      KeyColourCase{1.0f, 0.5f, 0x000000FFu, "End"},
                      KeyColourCase{2.0f, 0.5f, 0x000000FFu, "PastTheEndClamps"},
                      KeyColourCase{0.2f, 0.0f, 0x6600CC33u, "MiddleAtTheStart"}),
    [](const ::testing::TestParamInfo<KeyColourCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace effecttest

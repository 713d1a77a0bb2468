// The shader's set-up: lifecycle, lights and their limits, ground heights,
// refusals, ownership of the objects it makes.
#include <string>

#include "terrashader/terrashader_fixture.h"

using namespace tstest;

namespace {

// Drives the shader through its public calls and checks the returned codes, a snapshot of its
// counts taken by State(), the bytes it holds and the colours it writes. The calls take no handle,
// so one shader state is shared by the whole process and each test must leave it finalised for the
// next. The lifecycle tests initialise and finalise by themselves; the others rely on their
// fixture for that. Shading needs a height field first, and lights and fog layers are accepted
// only between BeginLights and EndLights, while shadow casters need no open list.
QorTerraShaderTestState State() {
  QorTerraShaderTestState s{};
  qorTerraShaderTest_GetState(&s);
  return s;
}

TEST(TerraShaderLifecycle, OrderOfCallsIsEnforced) {
  // These refusals assume a shader that is not initialised, so the test also fails if an earlier
  // one left it running.
  EXPECT_EQ(qorTerraShader_Finalize(), E_FAIL);
  EXPECT_EQ(qorTerraShader_BeginLights(), E_FAIL);
  EXPECT_EQ(qorTerraShader_EndLights(), E_FAIL);
  const D3DMATRIX m = Translation(0, 0, 0);
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  EXPECT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box), E_FAIL);
  ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  EXPECT_EQ(qorTerraShader_Initialize(), E_FAIL) << "a second initialisation without finalising";
  EXPECT_EQ(qorTerraShader_SetAmbient(0xFFFFFF), E_FAIL) << "lights are not open";
  const float down[3] = {0, -1, 0};
  EXPECT_EQ(qorTerraShader_SetDirectional(down, 0xFFFFFF, 0, 1), E_FAIL);
  EXPECT_EQ(qorTerraShader_SetFogLayer(0, 1, 1, 1, 0, 0), E_FAIL);
  ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
  EXPECT_EQ(qorTerraShader_BeginLights(), E_FAIL) << "lights already open";
  EXPECT_EQ(qorTerraShader_EndLights(), S_OK);
  EXPECT_EQ(qorTerraShader_EndLights(), E_FAIL);
  // Nothing here has set the power, so this is the value Initialize gives: an exponent of 1 leaves
  // each lighting term as it is.
  EXPECT_EQ(State().power, 1.0f);
  ASSERT_EQ(qorTerraShader_Finalize(), S_OK);
  EXPECT_EQ(qorTerraShader_Finalize(), E_FAIL);
  // Finalising with the lights open leaves nothing open for the next run.
  ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
  ASSERT_EQ(qorTerraShader_Finalize(), S_OK);
  ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  // If the open state had survived Finalize, this would fail just as the second BeginLights above
  // does.
  EXPECT_EQ(qorTerraShader_BeginLights(), S_OK);
  EXPECT_EQ(qorTerraShader_Finalize(), S_OK);
  EXPECT_EQ(qorTerraShaderTest_BytesHeld(), 0u);
}

// Finalising forgets the caller's samples, which may be gone by the next run.
TEST(TerraShaderLifecycle, FinalisingForgetsTheHeightField) {
  HeightField field(8, 8, 8, 8, 0, 10);
  ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  ASSERT_EQ(field.Set(), S_OK);
  uint32_t colour = 0;
  // The success here shows that vertex (2, 2) is valid, so the same call failing after the restart
  // can only be due to the forgotten field.
  EXPECT_EQ(qorTerraShader_RenderVetrex(2, 2, &colour), S_OK);
  ASSERT_EQ(qorTerraShader_Finalize(), S_OK);
  ASSERT_EQ(qorTerraShader_Initialize(), S_OK);
  EXPECT_EQ(qorTerraShader_RenderVetrex(2, 2, &colour), E_FAIL);
  EXPECT_EQ(qorTerraShader_Finalize(), S_OK);
}

TEST_F(ShaderTest, AmbientIsEachChannelOver255) {
  Lights(0xFF8000, [] {});
  const QorTerraShaderTestState s = State();
  EXPECT_FLOAT_EQ(s.ambient[0], 1.0f);
  // Green is 0x80 = 128, and 128 / 255 = 0.50196. Dividing by 256 would give 0.5 and miss the
  // tolerance.
  EXPECT_NEAR(s.ambient[1], 128.0 / 255.0, 1e-6);
  EXPECT_EQ(s.ambient[2], 0.0f);
  EXPECT_NEAR(s.ambient[1], 0.50196, 1e-5);
}

TEST_F(ShaderTest, DirectionalLightFromBelowOrTheSideIsIgnored) {
  Lights(0, [] {
    // The vector is the way the light travels, so y >= 0 means it comes from the side or from
    // below. Such a light still returns S_OK, and a caller can tell that it was dropped only from
    // the count. The first element names its type so that the braced ones after it convert to it.
    for (const auto& d : {std::vector<float>{0, 1, 0}, {1, 0, 0}, {0.3f, 0.0f, -1.0f}, {0, 0.001f, 0}}) {
      EXPECT_EQ(qorTerraShader_SetDirectional(d.data(), 0xFFFFFF, 1, 1), S_OK);
    }
    EXPECT_EQ(State().dirCount, 0);
    Directional(0, -1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(State().dirCount, 1);
  });
}

TEST_F(ShaderTest, KindOtherThanBoxAddsNoCaster) {
  const D3DMATRIX m = Translation(0, 0, 0);
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  // An unknown kind is skipped but reported as S_OK, unlike a full list, which gives E_FAIL.
  EXPECT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER(1), &m, box), S_OK);
  EXPECT_EQ(State().casterCount, 0);
  EXPECT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box), S_OK);
  EXPECT_EQ(State().casterCount, 1);
}

// Each list refuses the object past its capacity and keeps its count.
struct LimitCase {
  const char* name;
  int limit;
  // Adds one more object with the same arguments each time; equal objects are not merged, so
  // repeated calls fill the list.
  std::function<HRESULT()> add;
  std::function<int(const QorTerraShaderTestState&)> count;
};

// The parameter is an index into LimitCases(), not the case itself.
class ShaderLimits : public ShaderTest, public ::testing::WithParamInterface<int> {};

const std::vector<LimitCase>& LimitCases() {
  // Static storage lets the lambdas below use these without capturing them, and keeps them alive
  // for as long as the cases.
  static const float down[3] = {0.2f, -1, 0}, at[3] = {0, 5, 0};
  static const D3DMATRIX m = Translation(0, 0, 0);
  static const float box[6] = {-1, -1, -1, 1, 1, 1};
  static const std::vector<LimitCase> cases = {
      {"Directional", QORTERRASHADER_MAX_DIRLIGHTS, [] { return qorTerraShader_SetDirectional(down, 0xFF, 0, 1); },
       [](const QorTerraShaderTestState& s) { return s.dirCount; }},
      {"Omni", QORTERRASHADER_MAX_OMNILIGHTS, [] { return qorTerraShader_SetOmni(at, 1, 5, 0xFF, 0, 1); },
       [](const QorTerraShaderTestState& s) { return s.omniCount; }},
      {"Spot", QORTERRASHADER_MAX_SPOTLIGHTS,
       [] { return qorTerraShader_SetSpot(at, down, 10, 20, 1, 1, 5, 0xFF, 0, 1); },
       [](const QorTerraShaderTestState& s) { return s.spotCount; }},
      {"FogLayer", QORTERRASHADER_MAX_FOGLAYERS, [] { return qorTerraShader_SetFogLayer(0, 1, 1, 1, 0, 0); },
       [](const QorTerraShaderTestState& s) { return s.fogCount; }},
      {"Caster", QORTERRASHADER_MAX_CASTERS,
       [] { return qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box); },
       [](const QorTerraShaderTestState& s) { return s.casterCount; }},
  };
  return cases;
}

TEST_P(ShaderLimits, OnePastTheCapacityFails) {
  const LimitCase& c = LimitCases()[size_t(GetParam())];
  // The lights stay open for the whole test because the light and fog cases need it; the caster
  // case works either way.
  ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
  for (int i = 0; i < c.limit; ++i) ASSERT_EQ(c.add(), S_OK) << i;
  EXPECT_EQ(c.add(), E_FAIL);
  EXPECT_EQ(c.count(State()), c.limit);
}

// A failed allocation leaves no counted empty slot behind: the count stays,
// and shading with the list afterwards works.
TEST_P(ShaderLimits, FailedAllocationKeepsNoEmptySlot) {
  const LimitCase& c = LimitCases()[size_t(GetParam())];
  HeightField field(8, 8, 8, 8, 0, 10);
  ASSERT_EQ(field.Set(), S_OK);
  ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
  // One object goes in first, so the count to be kept is 1 rather than 0. The steps are 1, a
  // failure that leaves 1, then 2, which needs a capacity of at least two.
  ASSERT_EQ(c.add(), S_OK);
  // Makes just the next allocation fail; the add after the failed one succeeds again.
  qorTerraShaderTest_FailAllocations(1);
  EXPECT_EQ(c.add(), E_FAIL);
  EXPECT_EQ(c.count(State()), 1);
  ASSERT_EQ(c.add(), S_OK);
  EXPECT_EQ(c.count(State()), 2);
  ASSERT_EQ(qorTerraShader_EndLights(), S_OK);
  uint32_t colour = 0;
  EXPECT_EQ(qorTerraShader_RenderVetrex(3, 3, &colour), S_OK);
  const float p[3] = {0, 1, 0}, n[3] = {0, 1, 0};
  // The second shading path also has to walk the lists. Strides are in bytes: 12 for three floats,
  // 4 for one colour, and 0 for a single shared normal.
  EXPECT_EQ(qorTerraShader_LitVertices(1, 0xFFFFFFFF, 0xFFFFFFFF, 0, const_cast<float*>(p), 12,
                                       const_cast<float*>(n), 0, &colour, 4, 1),
            S_OK);
}

// The upper bound is excluded, giving indices 0 to 4 for the five cases. A case added to the table
// runs only if this range grows too.
INSTANTIATE_TEST_SUITE_P(Lists, ShaderLimits, ::testing::Range(0, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // or underscores.
                           return std::string(LimitCases()[size_t(info.param)].name);
                         });

TEST_F(ShaderTest, OmniLightAndCasterStandAboveTheGround) {
  HeightField field(16, 16, 32, 32, 20, 40);  // every sample 0: ground at 20
  ASSERT_EQ(field.Set(), S_OK);
  Lights(0, [] {
    Omni(10, 5, 10, 1, 5, 0xFFFFFF, 0, 1);
    Spot(-3, 7, 2, 0, -1, 0, 10, 20, 1, 1, 5, 0xFFFFFF, 0, 1);
  });
  float v[3];
  // No shading call has run yet, so the ground height is already part of the stored position: 20 +
  // 5 = 25 for the omni light and 20 + 7 = 27 for the spot.
  ASSERT_EQ(qorTerraShaderTest_GetLightVector(QORTERRASHADER_TESTLIGHT_OMNI, 0, v), S_OK);
  EXPECT_EQ(v[0], 10.0f);
  EXPECT_EQ(v[1], 25.0f);
  EXPECT_EQ(v[2], 10.0f);
  ASSERT_EQ(qorTerraShaderTest_GetLightVector(QORTERRASHADER_TESTLIGHT_SPOT, 0, v), S_OK);
  EXPECT_EQ(v[1], 27.0f);
  const D3DMATRIX m = Translation(4, 3, -4);
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  ASSERT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box), S_OK);
  ASSERT_EQ(qorTerraShaderTest_GetCasterTranslation(0, v), S_OK);
  // The ground's 20 is added to the matrix's own height of 3.
  EXPECT_EQ(v[1], 23.0f);
}

// Outside the field a light keeps its given height; on the far edge (both ends
// belong to the field) it reads the last column and row, never past them.
TEST_F(ShaderTest, GroundHeightAtAndBeyondTheEdges) {
  // A height range of 65535 makes one sample unit one world unit, so samples can be compared
  // directly with heights.
  HeightField field(4, 4, 8, 8, 0, 65535);
  // Hundreds tell the column and thousands the row, so a wrong sample shows which axis went wrong.
  // No sample is 0, which keeps a missed lookup apart from a low one.
  for (int z = 0; z < 4; ++z)
    for (int x = 0; x < 4; ++x) field.At(x, z) = uint16_t(100 * (x + 1) + 1000 * (z + 1));
  ASSERT_EQ(field.Set(), S_OK);
  Lights(0, [] {
    // The field runs from -4 to 4 with 2 units per sample, so x = 4 gives index (4 + 4) / 2 = 4,
    // one past the last column, and has to be held at 3.
    Omni(4, 1, 4, 1, 5, 0xFFFFFF, 0, 1);       // far corner: column 3, row 3
    Omni(-4, 1, -4, 1, 5, 0xFFFFFF, 0, 1);     // near corner: column 0, row 0
    // This one leaves the field along x only and the next along z only, so each axis is tested by
    // itself.
    Omni(4.01f, 1, 0, 1, 5, 0xFFFFFF, 0, 1);   // just outside
    Omni(0, 1, -9, 1, 5, 0xFFFFFF, 0, 1);      // outside
  });
  const float expected[4] = {1 + 400 + 4000, 1 + 100 + 1000, 1, 1};
  for (int i = 0; i < 4; ++i) {
    float v[3];
    ASSERT_EQ(qorTerraShaderTest_GetLightVector(QORTERRASHADER_TESTLIGHT_OMNI, i, v), S_OK);
    EXPECT_NEAR(v[1], expected[i], 0.01) << "light " << i;
  }
}

TEST_F(ShaderTest, DroppedLightsAreFreed) {
  HeightField field(8, 8, 8, 8, 0, 10);
  ASSERT_EQ(field.Set(), S_OK);
  const D3DMATRIX m = Translation(0, 0, 0);
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  ASSERT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box), S_OK);
  Lights(0, [] { ASSERT_EQ(qorTerraShader_SetFogLayer(0, 1, 1, 1, 0, 0), S_OK); });
  // Measured with the caster and the fog layer in place, since both must outlive the next
  // BeginLights.
  const uint32_t kept = qorTerraShaderTest_BytesHeld();
  Lights(0x101010, [] {
    Directional(1, -1, 0, 0xFFFFFF, 1, 1);
    Omni(0, 2, 0, 1, 3, 0xFFFFFF, 1, 1);
    Spot(0, 2, 0, 0, -1, 0, 10, 20, 1, 1, 3, 0xFFFFFF, 1, 1);
  });
  uint32_t colour;
  ASSERT_EQ(qorTerraShader_RenderVetrex(2, 2, &colour), S_OK);  // makes the maps and caster terms
  // Without this growth the equality below would hold even if nothing had ever been allocated.
  EXPECT_GT(qorTerraShaderTest_BytesHeld(), kept);
  ASSERT_EQ(qorTerraShader_BeginLights(), S_OK);
  EXPECT_EQ(qorTerraShaderTest_BytesHeld(), kept) << "the dropped lights, maps and terms are released";
  const QorTerraShaderTestState s = State();
  EXPECT_EQ(s.dirCount + s.omniCount + s.spotCount, 0);
  EXPECT_EQ(s.fogCount, 1);
  EXPECT_EQ(s.casterCount, 1);
}

// Lights and casters added after the first shading call are prepared before
// the next one uses them.
TEST_F(ShaderTest, ObjectsAddedAfterShadingArePrepared) {
  HeightField field(16, 16, 16, 16, 0, 10);
  ASSERT_EQ(field.Set(), S_OK);
  Lights(0, [] {});
  // Starts at 1 so that the expected 0 must have been written by the call.
  uint32_t colour = 1;
  ASSERT_EQ(qorTerraShader_RenderVetrex(8, 8, &colour), S_OK);
  EXPECT_EQ(colour, 0u);
  Lights(0, [] { Directional(0, -2, 0, 0xFFFFFF, 0, 1); });  // not unit length: needs preparing
  ASSERT_EQ(qorTerraShader_RenderVetrex(8, 8, &colour), S_OK);
  EXPECT_GE(colour & 0xFF, 254u) << "a straight-down light on flat ground";
  // A box right above the point darkens it once added.
  const D3DMATRIX m = Translation(0, 5, 0);
  // Vertex (8, 8) of this field lies at the world's origin. The box spans -2 to 2 across and 3 to
  // 7 in height, so it covers the straight-down light there, and with no ambient the result is
  // black.
  const float box[6] = {-2, -2, -2, 2, 2, 2};
  ASSERT_EQ(qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER_BOX, &m, box), S_OK);
  ASSERT_EQ(qorTerraShader_RenderVetrex(8, 8, &colour), S_OK);
  EXPECT_EQ(colour, 0u);
}

TEST_F(ShaderTest, BadHeightFieldsAndCellsAreRefused) {
  uint16_t samples[16] = {};
  // Each call spoils one argument and keeps the rest valid, so each refusal has a single cause.
  // The 8 is the row pitch in bytes: four 16-bit samples.
  EXPECT_EQ(qorTerraShader_SetHeightField(0, 4, 8, 4, 4, 0, 1, samples), E_FAIL);
  EXPECT_EQ(qorTerraShader_SetHeightField(4, 0, 8, 4, 4, 0, 1, samples), E_FAIL);
  EXPECT_EQ(qorTerraShader_SetHeightField(4, 4, 8, 0, 4, 0, 1, samples), E_FAIL);
  EXPECT_EQ(qorTerraShader_SetHeightField(4, 4, 8, 4, -1, 0, 1, samples), E_FAIL);
  EXPECT_EQ(qorTerraShader_SetHeightField(4, 4, 8, 4, 4, 0, 1, nullptr), E_FAIL);
  void* buffers[1] = {samples};
  EXPECT_EQ(qorTerraShader_SetCells(0, 1, 2, 2, 6, buffers), E_FAIL);
  // A row of two pixels at three bytes each needs a pitch of 6, so 5 is one short.
  EXPECT_EQ(qorTerraShader_SetCells(1, 1, 2, 2, 5, buffers), E_FAIL) << "rows would overlap past the buffer";
  EXPECT_EQ(qorTerraShader_SetCells(1, 1, 2, 2, 6, nullptr), E_FAIL);
  // None of them took: shading still has no height field.
  uint32_t colour = 0x12345678;
  EXPECT_EQ(qorTerraShader_RenderVetrex(1, 1, &colour), E_FAIL);
  EXPECT_EQ(colour, 0x12345678u);
}

// Shading before any height field is refused without touching anything.
TEST_F(ShaderTest, ShadingWithoutHeightFieldIsRefused) {
  // Lights can be set without a field, so the refusals below come from the missing field and not
  // from missing lights.
  Lights(0xFFFFFF, [] { Directional(0, -1, 0, 0xFFFFFF, 1, 1); });
  float p[3] = {0, 0, 0}, n[3] = {0, 1, 0};
  uint32_t colour = 0xDEADBEEF;
  EXPECT_EQ(qorTerraShader_LitVertices(1, 0xFFFFFFFF, 0xFFFFFFFF, 0, p, 12, n, 0, &colour, 4, 0), E_FAIL);
  EXPECT_EQ(colour, 0xDEADBEEFu);
  EXPECT_EQ(qorTerraShader_RenderVetrex(1, 1, &colour), E_FAIL);
  EXPECT_EQ(colour, 0xDEADBEEFu);
  Cells cells(1, 1, 2, 2, 10, 20, 30);
  ASSERT_EQ(cells.Set(), S_OK);
  // A static needs no capture, so the lambda can be passed as a plain callback. It is reset
  // because it keeps its value if the test is repeated in one process.
  static int calls;
  calls = 0;
  EXPECT_EQ(qorTerraShader_RenderCells(1, [](float) { ++calls; }), E_FAIL);
  EXPECT_EQ(calls, 0);
  // The cell was filled with 10, 20, 30 and red is the third value, so 30 means the pixel was left
  // alone.
  EXPECT_EQ(cells.Red(1, 1), 30);
}

}  // namespace

// The module's life cycle, handles, the "Terrain" console group and the
// settings of a terrain definition.
#include "qor/kernel/console_test.h"
#include "qor/terrain/builder.h"
#include "terrain/terrain_test_util.h"

using namespace terraintest;

namespace {

// Drives the terrain library through its public calls and uses the qorTerrainTest hooks to see
// what those calls leave behind, such as the current terrain, the encoded header or the cells
// marked visible. The tests share module-wide state: one started module, one current terrain, the
// console settings and the connected door. Order therefore matters inside a test, where a step
// often relies on the terrain or setting that the step before left. Handles that a test closes
// itself go through Forget first, and the one taken from the hook is added to open_.
class TerrainModule : public TerrainTest {};

TEST_F(TerrainModule, LifeCycle) {
  // The module is already started when the test body begins, so the first start to be tested is a
  // second one.
  EXPECT_EQ(qorTerrain_InitializedOK(), 1);
  EXPECT_EQ(qorTerrain_Initialize(), E_FAIL);  // a second start is refused
  ASSERT_EQ(qorTerrain_Finalize(), S_OK);
  EXPECT_EQ(qorTerrain_InitializedOK(), 0);
  // With the module stopped, the calls below must fail, a second stop included, rather than work
  // on state that is gone.
  TerrainHandle t = nullptr;
  float f = 0;
  EXPECT_EQ(qorTerrain_Read(nullptr, &t), E_FAIL);
  EXPECT_EQ(qorTerrain_SelectTerrain(&f), E_FAIL);
  EXPECT_EQ(qorTerrain_BeginTerrain("x"), E_FAIL);
  EXPECT_EQ(qorTerrain_ForceWireframe(1), E_FAIL);
  EXPECT_EQ(qorTerrain_RegisterCommands(), E_FAIL);
  EXPECT_EQ(qorTerrain_Finalize(), E_FAIL);
  // Starts the module again, so the test ends with it initialized, as it began.
  ASSERT_EQ(qorTerrain_Initialize(), S_OK);
}

TEST_F(TerrainModule, CloseHandleKeepsOrClearsTheCurrentTerrain) {
  // Closing a null handle succeeds and does nothing that the test has to undo.
  EXPECT_EQ(qorTerrain_CloseHandle(nullptr), S_OK);
  TerrainHandle a = Make(), b = Make();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Selects b explicitly, so the checks do not depend on which terrain Make left current.
  ASSERT_EQ(qorTerrain_SelectTerrain(b), S_OK);
  Forget(a);
  EXPECT_EQ(qorTerrain_CloseHandle(a), S_OK);
  EXPECT_EQ(qorTerrainTest_Current(), b);  // closing another terrain keeps the current one
  Forget(b);
  EXPECT_EQ(qorTerrain_CloseHandle(b), S_OK);
  EXPECT_EQ(qorTerrainTest_Current(), nullptr);
  D3DVECTOR p, n;
  EXPECT_EQ(qorTerrain_Pick(0, 0, &p, &n, nullptr), E_FAIL);  // no current terrain
}

// A read makes its terrain current; closing it while it still is takes the
// read back (the terrain current before is current again, as after a refused
// read). Making another terrain current, or closing the one from before,
// ends that.
TEST_F(TerrainModule, ClosingATerrainJustReadPutsBackTheOneCurrentBefore) {
  Maker maker;
  maker.Build();
  TerrainHandle a = Make();
  ASSERT_NE(a, nullptr);
  auto close = [this](TerrainHandle t) {
    Forget(t);
    EXPECT_EQ(qorTerrain_CloseHandle(t), S_OK);
  };

  // First case: a is current, the read puts b in its place, and closing b at once brings a back.
  // The pick then shows that a still answers queries and is not merely the pointer reported as
  // current.
  TerrainHandle b = ReadTerrain(maker.bytes);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(qorTerrainTest_Current(), b);
  close(b);
  EXPECT_EQ(qorTerrainTest_Current(), a) << "the read taken back";
  D3DVECTOR p, n;
  EXPECT_EQ(qorTerrain_Pick(3, 4, &p, &n, nullptr), S_OK);

  // Second case: b is already current after its read, yet selecting it still counts as a choice.
  // The close then leaves no current terrain instead of going back to a.
  b = ReadTerrain(maker.bytes);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(qorTerrain_SelectTerrain(b), S_OK);
  close(b);
  EXPECT_EQ(qorTerrainTest_Current(), nullptr) << "a terrain selected after its read is closed as any other";

  // Third case: a is open but no longer current, so it is selected to be the terrain before the
  // next read. Closing a must leave b current, and closing b afterwards must not bring back the
  // closed a.
  ASSERT_EQ(qorTerrain_SelectTerrain(a), S_OK);
  b = ReadTerrain(maker.bytes);
  ASSERT_NE(b, nullptr);
  close(a);
  EXPECT_EQ(qorTerrainTest_Current(), b);
  close(b);
  EXPECT_EQ(qorTerrainTest_Current(), nullptr) << "the terrain from before the read is closed already";
}

// A command's name in the console group and the id that looking it up must give.
struct CommandCase {
  const char* name;
  uint32_t id;
};

class TerrainCommands : public TerrainTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(TerrainCommands, RegisteredWithItsId) {
  uint32_t id = 0;
  ASSERT_EQ(qorConsole_GetCommandID("Terrain", GetParam().name, &id), S_OK);
  EXPECT_EQ(id, GetParam().id);
}

// The ids are fixed numbers with gaps: 6000 to 6010, 6014 to 6020, then 6050 and 6051. The command
// name becomes the test's suffix, so it has to be unique and made of characters that GoogleTest
// accepts.
INSTANTIATE_TEST_SUITE_P(
    Group, TerrainCommands,
    ::testing::Values(CommandCase{"AlphaFog", 6000}, CommandCase{"VolumeFog", 6001}, CommandCase{"UWEffects", 6002},
                      CommandCase{"Reflections", 6003}, CommandCase{"Memory", 6004},
                      CommandCase{"VertexBuffers", 6005}, CommandCase{"Fragments", 6006},
                      CommandCase{"TrackVisibility", 6007}, CommandCase{"MainTexture", 6008},
                      CommandCase{"DetailTexture", 6009}, CommandCase{"ShowStatistic", 6010},
                      CommandCase{"TrackVisibilityExt", 6014}, CommandCase{"TrackTolerance", 6015},
                      CommandCase{"FullProj", 6016}, CommandCase{"PVSDatabase", 6017},
                      CommandCase{"SpecialLODBias", 6018}, CommandCase{"SpecialVisTest", 6019},
                      CommandCase{"SpecialTexture", 6020}, CommandCase{"ModelLODBias", 6050},
                      CommandCase{"RenderTObjects", 6051}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(TerrainModule, MemoryCommandPrintsKilobytes) {
  TerrainHandle t = Make();
  ASSERT_NE(t, nullptr);
  qorConsoleTest_SetShown(0);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:Memory"), S_OK);
  char expected[64];
  // The division drops the remainder, so 2047 bytes would be expected as 1KB. The hook is read
  // after the command ran, so both must see the same number of allocated bytes.
  std::snprintf(expected, sizeof(expected), "Memory allocated: %ldKB", long(qorTerrainTest_BlockBytes() / 1024));
  // Both console outputs are joined, so the line is found whichever of them holds it.
  std::string text = qorConsoleTest_Text() + qorConsoleTest_UrgentLines();
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// Settings take a leading number; text that does not start with one stores 0.
TEST_F(TerrainModule, TrackToleranceCommandBlocksLowLines) {
  MakerOptions o;
  o.field = Field::kPlane;
  TerrainHandle t = Make(o);
  ASSERT_NE(t, nullptr);
  // Both ends are at height 12, so the line of sight is level and only the tolerance changes
  // between the three checks.
  D3DVECTOR eye = Vec(-60, 12, -60), target = Vec(60, 12, 60);
  int visible = 0;
  // The eye stands 2 above the lowest ground: a tolerance of exactly 2 passes, above it blocks.
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:TrackTolerance 2"), S_OK);
  ASSERT_EQ(qorTerrain_TestVisibility(&target, &eye, 0, &visible, 0), S_OK);
  EXPECT_EQ(visible, 1);
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:TrackTolerance 2.001"), S_OK);
  ASSERT_EQ(qorTerrain_TestVisibility(&target, &eye, 0, &visible, 0), S_OK);
  EXPECT_EQ(visible, 0);
  // The result was 0 under 2.001, so getting 1 here shows that the text replaced the old tolerance
  // with 0; a setting left unchanged would still block.
  ASSERT_EQ(qorConsole_ExecuteString("Terrain:TrackTolerance abc"), S_OK);
  ASSERT_EQ(qorTerrain_TestVisibility(&target, &eye, 0, &visible, 0), S_OK);
  EXPECT_EQ(visible, 1);
}

TEST_F(TerrainModule, DefinitionSettings) {
  ASSERT_EQ(qorTerrain_BeginTerrain("built"), S_OK);
  // BeginTerrain returns only a status, so the handle comes from the current terrain and is added
  // to the fixture's list by hand.
  TerrainHandle t = qorTerrainTest_Current();
  open_.push_back(t);
  EXPECT_EQ(qorTerrain_BeginTerrain("second"), E_FAIL);  // one definition at a time
  // Each row breaks one limit: a field of view of 0 or 180, a near plane of 0, and a near plane
  // equal to the far plane.
  struct FrustumCase {
    float fov, nearPlane, farPlane;
  } refused[] = {{0, 1, 100}, {180, 1, 100}, {60, 0, 100}, {60, 10, 10}};
  for (const FrustumCase& c : refused)
    EXPECT_EQ(qorTerrain_Frustrum(c.fov, c.nearPlane, c.farPlane, 25), E_FAIL) << c.fov << " " << c.nearPlane;
  EXPECT_EQ(qorTerrain_HeightFieldBitmap(4, 4, 0, 8, nullptr), E_FAIL);
  EXPECT_EQ(qorTerrain_Cells(0, 3), E_FAIL);
  // The header stores the product, 4 x 3 = 12 cells; the refused call before it leaves no trace.
  EXPECT_EQ(qorTerrain_Cells(4, 3), S_OK);
  // The separate 0x80 replaces the colour's top byte, so 0x12345678 is stored as 0x80345678. The
  // plankton colour below gets 0xFF there: 0x00102030 becomes 0xFF102030.
  EXPECT_EQ(qorTerrain_SetupWater(0x12345678u, "water.dds", 8, 0x80, 1, 2, 3, 4), S_OK);
  EXPECT_EQ(qorTerrain_EnablePlankton(1, 0x00102030u), S_OK);
  // The name is stored in lower case, which the mixed-case path here makes visible.
  EXPECT_EQ(qorTerrain_DetailTexture("BASE\\Textures\\Detail.dds", 4, 1), S_OK);
  EXPECT_EQ(qorTerrain_SpecialsTexture("base\\sprites.dds", 4, 2), S_OK);
  // The settings are checked by encoding the header to bytes and decoding it again, so the check
  // covers what would be written and not just what is held in memory.
  std::vector<uint8_t> b(kHeaderSize);
  ASSERT_EQ(qorTerrainTest_EncodeHeader(t, b.data()), S_OK);
  TerrainHeader h;
  DecodeRecord(h, b.data());
  EXPECT_EQ(h.cellCount, 12);
  EXPECT_EQ(h.waterColor, 0x80345678u);
  EXPECT_EQ(h.planktonColor, 0xFF102030u);
  EXPECT_EQ(h.vertexFormat, 706u);
  EXPECT_EQ(h.detailTextureSet, 1u);
  EXPECT_STREQ(h.detailTextureName, "base\\textures\\detail.dds");
  EXPECT_STREQ(h.specialsTextureName, "base\\sprites.dds");
  EXPECT_EQ(h.waterScroll[3], 4.0f);
  // A terrain without cells answers no query.
  D3DVECTOR p, n;
  EXPECT_EQ(qorTerrain_Pick(0, 0, &p, &n, nullptr), E_FAIL);
}

TEST_F(TerrainModule, UserObjectRendererAndEnumeration) {
  TerrainHandle t = Make();
  ASSERT_NE(t, nullptr);
  // The callbacks are lambdas without captures, so they can count only in statics. These keep
  // their values when the test is repeated in one process, hence the reset.
  static int calls;
  calls = 0;
  // An unknown class name is no error: the call succeeds without calling back.
  EXPECT_EQ(qorTerrain_EnumerateUserObjects("no_such_class", [](const char*, TerrainUserObject) { return ++calls; }),
            S_OK);
  EXPECT_EQ(calls, 0);
  void* signs = qorTerrainTest_FindObject("signs");
  ASSERT_NE(signs, nullptr);
  static int begins, draws, ends;
  begins = draws = ends = 0;
  // Begin and end alone leave the object disabled: nothing is called.
  ASSERT_EQ(qorTerrain_SetupUserObjectRenderer(signs, [] { ++begins; }, nullptr, [] { ++ends; }), S_OK);
  ASSERT_EQ(qorTerrainTest_DrawAllObjects(3), S_OK);
  EXPECT_EQ(begins + draws + ends, 0);
  ASSERT_EQ(qorTerrain_SetupUserObjectRenderer(signs, [] { ++begins; }, [](TerrainObjectInstance) { ++draws; },
                                               [] { ++ends; }),
            S_OK);
  ASSERT_EQ(qorTerrainTest_DrawAllObjects(3), S_OK);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(ends, 1);
  calls = 0;
  // The comma expression counts the instance and then returns 0.
  ASSERT_EQ(qorTerrain_EnumerateUserInstances(signs, [](TerrainObjectInstance) { return ++calls, 0; }), S_OK);
  EXPECT_EQ(calls, 1);
  // A plain object is no user object.
  EXPECT_EQ(qorTerrain_SetupUserObjectRenderer(qorTerrainTest_FindObject("stones"), nullptr, nullptr, nullptr), E_FAIL);
}

TEST_F(TerrainModule, ObjectFactory) {
  // Type 2 is a hole in the range; -1 and 7 lie just outside its ends.
  for (int type : {0, 1, 3, 4, 5, 6}) EXPECT_EQ(qorTerrainTest_FactoryMakes(type), 1) << type;
  for (int type : {-1, 2, 7}) EXPECT_EQ(qorTerrainTest_FactoryMakes(type), 0) << type;
}

TEST_F(TerrainModule, DoorAnswersMissingUntilConnected) {
  ASSERT_EQ(qorTerrain_ConnectModules(nullptr), S_OK);
  EXPECT_EQ(qorTerrainTest_CallSkyDome(), E_FAIL);
  static int renders;
  renders = 0;
  // The braces set every other entry to null, so only the sky dome is connected.
  qorTerrainDoor door{};
  door.skyDomeRender = [] { ++renders; };
  ASSERT_EQ(qorTerrain_ConnectModules(&door), S_OK);
  EXPECT_EQ(qorTerrainTest_CallSkyDome(), S_OK);
  EXPECT_EQ(renders, 1);
  // Connecting null disconnects again; the count staying at 1 shows that the earlier callback is
  // no longer reached.
  ASSERT_EQ(qorTerrain_ConnectModules(nullptr), S_OK);
  EXPECT_EQ(qorTerrainTest_CallSkyDome(), E_FAIL);
  EXPECT_EQ(renders, 1);
}

TEST_F(TerrainModule, CellInFrustumUsesTheClampedCell) {
  TerrainHandle t = Make();
  ASSERT_NE(t, nullptr);
  // Marks one cell only. The far point must clamp to it and answer 1, while the near point clamps
  // to the opposite corner and answers 0, so a test that ignored the position would fail.
  ASSERT_EQ(qorTerrainTest_SetFrustumVisible(1, 1, 1), S_OK);
  // Starts at -1, which is neither answer, so the call has to write its result.
  int visible = -1;
  D3DVECTOR far = Vec(5000, 0, 5000), near = Vec(-10, 0, -10);
  ASSERT_EQ(qorTerrain_TestCellInFrustrum(&far, &visible), S_OK);
  EXPECT_EQ(visible, 1);  // a point outside answers for the nearest edge cell
  ASSERT_EQ(qorTerrain_TestCellInFrustrum(&near, &visible), S_OK);
  EXPECT_EQ(visible, 0);
}

}  // namespace

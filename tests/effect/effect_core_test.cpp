// The effects module core: names and keys, list registration and sorting, the
// frame clock and camera, the "Effect" console group, the shared sprite
// texture, the terrain callbacks and the deflector, and the lifecycle.
#include <cctype>
#include <cmath>
#include <cstring>

#include "effect_fixture.h"
#include "kernel/api3d/image_files.h"
#include "kernel/api3d/texture_folder.h"
#include "qor/kernel/api3d.h"
#include "support/test_device.h"

namespace effecttest {
namespace {

// ---------------------------------------------------------------- keys

struct KeyCase {
  const char* a;
  const char* b;
  // True when both 32-bit words are expected to agree; one differing half is enough to make two
  // names distinct.
  bool same;
  const char* label;
};

// Has no module fixture behind it: key building is a plain function of the name and is called here
// without any setup in this class.
class EffectKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EffectKeys, CompareByTheFirstEightCharactersWithCase) {
  const KeyCase& c = GetParam();
  uint32_t al = 0, ah = 0, bl = 0, bh = 0;
  qorEffectTest_MakeEffectKey(c.a, &al, &ah);
  qorEffectTest_MakeEffectKey(c.b, &bl, &bh);
  EXPECT_EQ(al == bl && ah == bh, c.same) << c.a << " / " << c.b;
}

// "smoke_big" and "smoke_bigger" share "smoke_bi", so their keys are equal. "abcdefg" leaves the
// eighth byte zero where "abcdefgh" has an h, so those two differ in the high word alone.
INSTANTIATE_TEST_SUITE_P(
    Names, EffectKeys,
    ::testing::Values(KeyCase{"smoke_big", "smoke_bigger", true, "LongNamesCutAtEight"},
                      KeyCase{"exploded", "exploded", true, "EightCharactersExactly"},
                      KeyCase{"Flare", "flare", false, "CaseMatters"},
                      KeyCase{"abc", "abcd", false, "ShortNamesArePaddedWithZeros"},
                      KeyCase{"abcdefg", "abcdefgh", false, "TheEighthCharacterCounts"},
                      KeyCase{"", "", true, "EmptyNames"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

TEST(EffectKeyWords, AreTheNameBytesInOrder) {
  uint32_t low = 0, high = 0;
  qorEffectTest_MakeEffectKey("ABCDEFGHIJ", &low, &high);
  EXPECT_EQ(low, 0x44434241u);
  EXPECT_EQ(high, 0x48474645u);
  qorEffectTest_MakeEffectKey("AB", &low, &high);
  // Both words still hold the values of the long name, so the zeros expected here show that a
  // short name overwrites every byte of the key.
  EXPECT_EQ(low, 0x00004241u);
  EXPECT_EQ(high, 0u);
}

// ---------------------------------------------------------------- lists

using EffectLists = EffectTest;

TEST_F(EffectLists, ANameTakenInItsFirstEightCharactersIsRefusedInThatListOnly) {
  EXPECT_EQ(Make(QOREFFECTTEST_HIT, "smoke_big"), S_OK);
  EXPECT_EQ(Make(QOREFFECTTEST_HIT, "smoke_bigger"), E_FAIL);
  EXPECT_EQ(Make(QOREFFECTTEST_HIT, "SMOKE_BIG"), S_OK);      // case matters
  EXPECT_EQ(Make(QOREFFECTTEST_FIRE, "smoke_bigger"), S_OK);  // another list
  // Two, not three: "smoke_big" and "SMOKE_BIG" are in, and the refused "smoke_bigger" has added
  // nothing.
  EXPECT_EQ(Count(QOREFFECTTEST_HIT), 2);
  EXPECT_EQ(Count(QOREFFECTTEST_FIRE), 1);
  // The effect that was there stays.
  QorEffectTestEffect first = Info(QOREFFECTTEST_HIT, "smoke_big");
  EXPECT_EQ(first.capacity, 100u);
}

TEST_F(EffectLists, EndOfCreationSortsTheDrawnListsBySortKey) {
  // 0xFFFFFFFF would be -1 if the keys were compared as signed numbers and would then come first;
  // the expected order puts it last. The creation order is neither ascending nor descending, so an
  // unsorted or merely reversed list cannot pass as sorted.
  const uint32_t keys[] = {1100, 0, 0xFFFFFFFFu, 200};
  const char* names[] = {"k1100", "k0", "kmax", "k200"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Make(QOREFFECTTEST_HIT, names[i], 100, keys[i]), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_FIRE, names[i], 100, keys[i]), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_FLY, names[i], 100, keys[i]), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_COLOUR, names[i], 100, keys[i]), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_CONTROLLER, names[i], 100, keys[i]), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_SYNC, names[i], 100, keys[i]), S_OK);
  }
  ASSERT_EQ(qorEffect_EndEffectsCreation(), S_OK);
  // Uses EXPECT because a fatal ASSERT needs a function returning void, and this lambda returns
  // the keys.
  auto order = [](int list) {
    QorEffectTestEffect e[4];
    EXPECT_EQ(qorEffectTest_ListEffects(list, e, 4), 4);
    return std::vector<uint32_t>{e[0].sortKey, e[1].sortKey, e[2].sortKey, e[3].sortKey};
  };
  const std::vector<uint32_t> sorted = {0, 200, 1100, 0xFFFFFFFFu};
  const std::vector<uint32_t> created = {1100, 0, 0xFFFFFFFFu, 200};
  EXPECT_EQ(order(QOREFFECTTEST_HIT), sorted);
  EXPECT_EQ(order(QOREFFECTTEST_FIRE), sorted);
  EXPECT_EQ(order(QOREFFECTTEST_FLY), sorted);
  EXPECT_EQ(order(QOREFFECTTEST_COLOUR), sorted);
  EXPECT_EQ(order(QOREFFECTTEST_CONTROLLER), created);  // not sorted
  EXPECT_EQ(order(QOREFFECTTEST_SYNC), created);        // not sorted
}

// The order of effects with equal sort keys is not promised, so the sort may be unstable. Code
// that relies on creation order within one key would break this contract.
TEST_F(EffectLists, EqualSortKeysComeTogetherInEitherOrder) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "a5", 100, 5), S_OK);
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "b9", 100, 9), S_OK);
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "c5", 100, 5), S_OK);
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "d1", 100, 1), S_OK);
  ASSERT_EQ(qorEffect_EndEffectsCreation(), S_OK);
  QorEffectTestEffect e[4];
  ASSERT_EQ(qorEffectTest_ListEffects(QOREFFECTTEST_HIT, e, 4), 4);
  EXPECT_EQ(e[0].sortKey, 1u);
  EXPECT_EQ(e[1].sortKey, 5u);
  EXPECT_EQ(e[2].sortKey, 5u);
  EXPECT_EQ(e[3].sortKey, 9u);
  // Two-character names fit in the low word, so the high word goes to a throwaway variable and the
  // low word alone identifies the effect.
  uint32_t a5 = 0, c5 = 0, unused = 0;
  qorEffectTest_MakeEffectKey("a5", &a5, &unused);
  qorEffectTest_MakeEffectKey("c5", &c5, &unused);
  EXPECT_TRUE((e[1].keyLow == a5 && e[2].keyLow == c5) || (e[1].keyLow == c5 && e[2].keyLow == a5));
  // The list is whole: every effect is still found by name.
  for (const char* name : {"a5", "b9", "c5", "d1"}) Info(QOREFFECTTEST_HIT, name);
}

TEST_F(EffectLists, FlagsSplitIntoBlendAndColourCodes) {
  // 0x00010208 is 0x10000 + 0x200 + 0x08. The low part is expected as the blend code and 0x200 as
  // the colour code, while 0x10000 shows up in neither and survives in the full flags.
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "flags", 100, 0, 1000, 0x00010208u), S_OK);
  QorEffectTestEffect e = Info(QOREFFECTTEST_HIT, "flags");
  EXPECT_EQ(e.flags, 0x00010208u);
  EXPECT_EQ(e.blendCode, 0x08u);
  EXPECT_EQ(e.colourOpCode, 0x200u);
}

// ---------------------------------------------------------------- frame clock and camera

struct ClockCase {
  // Tick values fed to two successive frames; the first one sets the starting point for the
  // second.
  DWORD previous, now;
  uint32_t frameMs;
  const char* label;
};

// Takes the parameter through WithParamInterface because EffectTest already brings in the test
// base class; TestWithParam would add a second one.
class EffectClock : public EffectTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(EffectClock, MeasuresTheFrameAndDropsLongGaps) {
  const ClockCase& c = GetParam();
  g_tick = c.previous;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  g_tick = c.now;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  QorEffectTestFrame f = FrameState();
  // The last tick moves on even when the gap was too long and the frame counted as zero, so the
  // following frame is measured from here and not from before the gap.
  EXPECT_EQ(f.lastTick, c.now);
  EXPECT_EQ(f.frameMs, c.frameMs);
  EXPECT_FLOAT_EQ(f.frameSeconds, float(c.frameMs) / 1000.0f);
}

// The difference is taken in unsigned 32-bit arithmetic: 0x10 - 0xFFFFFFF0 wraps to 0x20, which is
// 32 ms. A clock going back from 5000 to 4000 gives 4294966296, far over the limit, and so falls
// to zero by the same rule as a long pause. The limit itself is inclusive: 1000 counts, 1001 does
// not.
INSTANTIATE_TEST_SUITE_P(Frames, EffectClock,
                         ::testing::Values(ClockCase{5000, 5016, 16, "Ordinary"},
                                           ClockCase{5000, 6000, 1000, "OneSecondCounts"},
                                           ClockCase{5000, 6001, 0, "LongerThanOneSecondIsZero"},
                                           ClockCase{5000, 5000, 0, "SameTick"},
                                           ClockCase{0xFFFFFFF0u, 0x10u, 32, "TickWrapsAround"},
                                           ClockCase{5000, 4000, 0, "ClockGoesBack"}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.label); });

TEST_F(EffectLists, TheFirstFrameMeasuresFromTickZero) {
  g_tick = 800;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  // 800 - 0 stays within one second and counts in full, so a first frame at a low tick is not
  // treated as a special case.
  EXPECT_EQ(FrameState().frameMs, 800u);
  ASSERT_EQ(qorEffect_Finalize(), S_OK);
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
  g_tick = 100000;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  // At tick 100000 the gap is far over one second, so the first frame after a restart has no
  // length.
  EXPECT_EQ(FrameState().frameMs, 0u);
}

TEST_F(EffectLists, DisabledFramesLeaveTheClockAlone) {
  g_tick = 5000;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Enable 0"), S_OK);
  g_tick = 5020;
  EXPECT_EQ(qorEffect_Render(), S_OK);
  // A disabled Render reports success but returns without taking the new tick, 5020.
  EXPECT_EQ(FrameState().lastTick, 5000u);
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Enable 1"), S_OK);
  g_tick = 5030;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  // 5030 - 5000: the time spent disabled is added to the first enabled frame, and is dropped only
  // if the whole gap exceeds one second.
  EXPECT_EQ(FrameState().frameMs, 30u);
}

TEST_F(EffectLists, TheCameraComesFromTheViewTransform) {
  qortest::NullDevice device;
  // A camera at (3, 4, 5) looking along +x: the view maps x to view z.
  D3DMATRIX view = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 5, -4, -3, 1};
  // The last row holds minus the camera position projected on each view axis: 5 for the x axis (0,
  // 0, -1), then -4 and -3. Reading that row directly, or just negating it, would not give (3, 4,
  // 5); the rotation has to be undone as well.
  ASSERT_EQ(qor3DAPI_SetTransform(D3DTRANSFORMSTATE_VIEW, &view), S_OK);
  ASSERT_EQ(qorEffect_Render(), S_OK);
  QorEffectTestFrame f = FrameState();
  EXPECT_NEAR(f.cameraPosition[0], 3, 1e-5);
  EXPECT_NEAR(f.cameraPosition[1], 4, 1e-5);
  EXPECT_NEAR(f.cameraPosition[2], 5, 1e-5);
  EXPECT_NEAR(f.towardCamera[0], -1, 1e-6);  // minus the view's third column: back along the line of sight
  EXPECT_NEAR(f.towardCamera[1], 0, 1e-6);
  EXPECT_NEAR(f.towardCamera[2], 0, 1e-6);
}

// ---------------------------------------------------------------- console

struct ConsoleCase {
  const char* line;
  int switchIndex;  // -1: the gap
  int expected;
};

class EffectConsole : public EffectTest, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(EffectConsole, SetsItsSwitchOrTheGap) {
  const ConsoleCase& c = GetParam();
  ASSERT_EQ(qorConsole_ExecuteString(c.line), S_OK) << c.line;
  QorEffectTestFrame f = FrameState();
  EXPECT_EQ(c.switchIndex < 0 ? f.gap : f.switches[c.switchIndex], c.expected) << c.line;
}

// The gap is held between 1 and 32, so 0 and -3 become 1 and 100 becomes 32. Switches are stored
// as 0 or 1: 5 becomes 1, and text that is no number, such as "abc", counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, EffectConsole,
    ::testing::Values(ConsoleCase{"Effect:Gap 0", -1, 1}, ConsoleCase{"Effect:Gap 100", -1, 32},
                      ConsoleCase{"Effect:Gap 7", -1, 7}, ConsoleCase{"Effect:Gap -3", -1, 1},
                      ConsoleCase{"Effect:Enable 0", 0, 0}, ConsoleCase{"Effect:EnableGamma 0", 1, 0},
                      ConsoleCase{"Effect:EnableHit abc", 2, 0}, ConsoleCase{"Effect:EnableFly 0", 3, 0},
                      ConsoleCase{"Effect:EnableSyncPS 0", 4, 0}, ConsoleCase{"Effect:EnableAsyncPS 0", 5, 0},
                      ConsoleCase{"Effect:EnableFire 0", 6, 0}, ConsoleCase{"Effect:EnableUser 0", 7, 0},
                      ConsoleCase{"Effect:EnableUser 5", 7, 1}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) {
      // Test names may hold only letters, digits and underscores and must be unique within the
      // suite, so "Gap -3" becomes "Gap__3". Each command line above must stay distinct after this
      // replacement.
      std::string name = info.param.line + 7;  // after "Effect:"
      for (char& ch : name)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return name;
    });

// Console settings do not outlive a restart: the switches return to 1 and the gap to 1, its lowest
// value.
TEST_F(EffectLists, InitializeSwitchesEverythingOnAgain) {
  ASSERT_EQ(qorConsole_ExecuteString("Effect:EnableFire 0"), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Gap 9"), S_OK);
  ASSERT_EQ(qorEffect_Finalize(), S_OK);
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
  QorEffectTestFrame f = FrameState();
  for (int s : f.switches) EXPECT_EQ(s, 1);
  EXPECT_EQ(f.gap, 1);
}

// ---------------------------------------------------------------- sprite texture

class EffectSprites : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    ASSERT_NE(device_.get(), nullptr);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    // A fatal failure inside Create only leaves Create; the wrapper makes it end SetUp too, so no
    // files are written to a folder that was not made.
    ASSERT_NO_FATAL_FAILURE(dir_.Create());
    dir_.Put("sprites.bmp", qortest::Bmp24(qortest::Flat(16, 16, 0xFFFF0000u)));
    dir_.Put("other.bmp", qortest::Bmp24(qortest::Flat(16, 16, 0xFF00FF00u)));
  }
  // Undoes SetUp in reverse. The sprite texture has to be released while the texture API is still
  // running, so the base class goes first and the API is finalized after it.
  void TearDown() override {
    EffectTest::TearDown();  // releases the sprite texture
    qor3DAPI_Finalize();
    dir_.Remove();
  }
  // The four values are left, top, right and bottom in texture coordinates, where 0 to 1 spans the
  // whole texture.
  static std::vector<float> Rect(int row, int column) {
    std::vector<float> r(4);
    qorEffectTest_GetSpriteRect(row, column, r.data());
    return r;
  }
  // Being a member, the device exists before SetUp runs and is still there when TearDown finalizes
  // the API.
  qortest::NullDevice device_;
  qortest::TextureFolder dir_;
};

TEST_F(EffectSprites, CountsClampToOneToFour) {
  // The first count is columns and the second rows: 0 is raised to 1 and 9 lowered to 4. This
  // leaves four cells, each of full width and a quarter of the height.
  ASSERT_EQ(qorEffect_SetSpritesTexture("sprites.bmp", 0, 9), S_OK);
  QorEffectTestFrame f = FrameState();
  EXPECT_NE(f.spriteTexture, nullptr);
  EXPECT_EQ(f.spriteColumns, 1);
  EXPECT_EQ(f.spriteRows, 4);
  EXPECT_EQ(f.spriteCount, 4);
  EXPECT_EQ(Rect(0, 0), (std::vector<float>{0, 0, 1, 0.25f}));
  EXPECT_EQ(Rect(3, 0), (std::vector<float>{0, 0.75f, 1, 1}));
}

TEST_F(EffectSprites, EqualCountsTileTheTextureByRowAndColumn) {
  ASSERT_EQ(qorEffect_SetSpritesTexture("sprites.bmp", 4, 4), S_OK);
  EXPECT_EQ(Rect(0, 0), (std::vector<float>{0, 0, 0.25f, 0.25f}));
  EXPECT_EQ(Rect(0, 3), (std::vector<float>{0.75f, 0, 1, 0.25f}));
  // Row 2, column 1: the left edge is 1/4 and the top edge 2/4, each cell being a quarter wide and
  // high.
  EXPECT_EQ(Rect(2, 1), (std::vector<float>{0.25f, 0.5f, 0.5f, 0.75f}));
  EXPECT_EQ(Rect(3, 3), (std::vector<float>{0.75f, 0.75f, 1, 1}));
}

// With equal counts, swapping rows and columns in the cell size or in the table index could go
// unnoticed. Here a cell is 1/4 wide and 1/2 high, and row 1, column 2 is entry 1 * 4 + 2 = 6.
TEST_F(EffectSprites, UnequalCountsStillTileCellByCell) {
  ASSERT_EQ(qorEffect_SetSpritesTexture("sprites.bmp", 4, 2), S_OK);  // four columns, two rows
  EXPECT_EQ(Rect(0, 3), (std::vector<float>{0.75f, 0, 1, 0.5f}));
  EXPECT_EQ(Rect(1, 2), (std::vector<float>{0.5f, 0.5f, 0.75f, 1}));
}

TEST_F(EffectSprites, AFailedTextureKeepsTheOldTextureAndCells) {
  ASSERT_EQ(qorEffect_SetSpritesTexture("sprites.bmp", 2, 2), S_OK);
  void* before = FrameState().spriteTexture;
  // The failing calls ask for 4 x 4 on purpose. Had they rebuilt the cells before loading the
  // texture, the cell at row 1, column 1 would start at 0.25 instead of 0.5.
  EXPECT_EQ(qorEffect_SetSpritesTexture("missing.bmp", 4, 4), E_FAIL);
  EXPECT_EQ(qorEffect_SetSpritesTexture(nullptr, 4, 4), E_FAIL);
  QorEffectTestFrame f = FrameState();
  EXPECT_EQ(f.spriteTexture, before);
  EXPECT_EQ(f.spriteColumns, 2);
  EXPECT_EQ(Rect(1, 1), (std::vector<float>{0.5f, 0.5f, 1, 1}));
  // A replacement takes over.
  ASSERT_EQ(qorEffect_SetSpritesTexture("other.bmp", 1, 1), S_OK);
  EXPECT_NE(FrameState().spriteTexture, before);
  EXPECT_EQ(Rect(0, 0), (std::vector<float>{0, 0, 1, 1}));
}

TEST_F(EffectSprites, CellsOutsideTheTableGiveTheWholeTexture) {
  ASSERT_EQ(qorEffect_SetSpritesTexture("sprites.bmp", 4, 4), S_OK);
  // Row 100 gives entry 400 and row -1, column 2 gives entry -2. Neither is in the table, and the
  // answer is the full rectangle instead of an error.
  EXPECT_EQ(Rect(100, 0), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(Rect(-1, 2), (std::vector<float>{0, 0, 1, 1}));
  // Past the columns but within the table: entry row * columns + column.
  EXPECT_EQ(Rect(0, 4), (std::vector<float>{0, 0.25f, 0.25f, 0.5f}));
}

// Setting a sheet rewrites only its own cells. The 2 x 2 sheet fills entries 0 to 3; row 2, column
// 1 is entry 2 * 2 + 1 = 5, last written by the 4 x 4 sheet as its row 1, column 1.
TEST_F(EffectSprites, EntriesPastTheSheetKeepTheValuesOfAnEarlierSheet) {
  ASSERT_EQ(qorEffect_SetSpritesTexture("sprites.bmp", 4, 4), S_OK);
  ASSERT_EQ(qorEffect_SetSpritesTexture("other.bmp", 2, 2), S_OK);
  EXPECT_EQ(Rect(1, 1), (std::vector<float>{0.5f, 0.5f, 1, 1}));          // entry 3 of the 2 x 2 sheet
  EXPECT_EQ(Rect(2, 1), (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));  // entry 5, still the 4 x 4 sheet's
}

// ---------------------------------------------------------------- terrain callbacks and deflector

struct PathAnswer {
  // Nonzero means the path is blocked; when it is zero, FakePath does not use the other fields.
  int hit;
  uint32_t surface;
  float contact[3];
  float normal[3];
};
// The answer FakePath gives on its next call. It is shared by the tests of this file, so each test
// sets it before expecting a particular result.
PathAnswer g_path;
float g_pathRadius = 0;

// Stands in for the terrain's path query. It ignores the start point and reports whatever g_path
// holds, keeping the radius for the test to check.
HRESULT FakePath(float*, float* to, float radius, int* hit, float* normal, uint32_t* surface) {
  g_pathRadius = radius;
  *hit = g_path.hit;
  // On a hit the end point is replaced by the contact point. On a miss the end point, normal and
  // surface are left as the caller had them.
  if (g_path.hit) {
    std::memcpy(to, g_path.contact, sizeof(g_path.contact));
    std::memcpy(normal, g_path.normal, sizeof(g_path.normal));
    // The surface pointer is optional for the caller, so it is checked before writing.
    if (surface) *surface = g_path.surface;
  }
  return S_OK;
}

using EffectDeflector = EffectTest;

TEST_F(EffectDeflector, KeepsBouncesOrKillsOnWaterWithASplash) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "splash"), S_OK);
  // Nothing in this test plays the block directly: the start counted further down has to come from
  // the deflector finding the block under this name.
  ASSERT_EQ(qorEffect_BeginHitBlock("ammo_wat"), S_OK);
  ASSERT_EQ(qorEffect_AddHitEffectHit("splash"), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);

  // A segment straight down through y = 0. The expected results depend on g_path, not on these
  // points, because FakePath never reads them.
  float from[3] = {0, 5, 0}, to[3] = {0, -5, 0}, normal[3] = {0, 0, 0};
  EXPECT_EQ(qorEffect_TerrainDeflector(from, to, normal, nullptr), QOREFFECT_DEFLRES_KEEP);  // no callback

  ASSERT_EQ(qorEffect_SetupTerrainCallbacks(FakePath, nullptr, nullptr, nullptr), S_OK);
  g_path = {0, 0, {0, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(qorEffect_TerrainDeflector(from, to, normal, nullptr), QOREFFECT_DEFLRES_KEEP);
  // The deflector chooses the radius itself; the caller has no argument for it.
  EXPECT_FLOAT_EQ(g_pathRadius, 0.1f);

  g_path = {1, QORTERRAIN_SURFACE_GROUND, {0, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(qorEffect_TerrainDeflector(from, to, normal, nullptr), QOREFFECT_DEFLRES_BOUNCE);
  // The callback's normal reaches the caller's array, which started as zeros, so the caller has
  // what it needs to bounce.
  EXPECT_FLOAT_EQ(normal[1], 1.0f);
  // A ground hit must not play the water block.
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "splash").starts, 0u);

  // The contact (7, 2, 9) lies away from the segment, so the position checked below can only have
  // come from the callback and not from the end points passed in.
  g_path = {1, QORTERRAIN_SURFACE_WATER, {7, 2, 9}, {0, 1, 0}};
  EXPECT_EQ(qorEffect_TerrainDeflector(from, to, normal, nullptr), QOREFFECT_DEFLRES_KILL);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "splash").starts, 1u);
  QorEffectTestPlay play{};
  qorEffectTest_GetPlayContext(&play);
  EXPECT_EQ(std::vector<float>(play.position, play.position + 3), (std::vector<float>{7, 2, 9}));
  // The splash is played along +z although the surface normal is +y, so the normal is not what is
  // used as its direction.
  EXPECT_EQ(std::vector<float>(play.direction, play.direction + 3), (std::vector<float>{0, 0, 1}));
}

// Setting callbacks needs no initialized module, but Initialize clears all of them. A program that
// wants terrain collisions therefore has to set them after Initialize.
TEST_F(EffectDeflector, CallbacksAreKeptBeforeInitializeAndClearedByIt) {
  ASSERT_EQ(qorEffect_Finalize(), S_OK);
  EXPECT_EQ(qorEffect_SetupTerrainCallbacks(FakePath, nullptr, nullptr, nullptr), S_OK);
  EXPECT_NE(FrameState().callbacks[0], nullptr);
  g_path = {1, QORTERRAIN_SURFACE_GROUND, {0, 0, 0}, {0, 1, 0}};
  float from[3] = {0, 1, 0}, to[3] = {0, -1, 0}, normal[3] = {};
  EXPECT_EQ(qorEffect_TerrainDeflector(from, to, normal, nullptr), QOREFFECT_DEFLRES_BOUNCE);  // works uninitialised
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
  for (void* callback : FrameState().callbacks) EXPECT_EQ(callback, nullptr);
  EXPECT_EQ(qorEffect_EnableTerrain(0), S_OK);
}

// ---------------------------------------------------------------- lifecycle

using EffectLifecycle = EffectTest;

TEST_F(EffectLifecycle, FinalizeFreesEverythingOnceAndInitializeStartsEmpty) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "hit"), S_OK);
  ASSERT_EQ(qorEffect_BeginHitBlock("block"), S_OK);
  ASSERT_EQ(qorEffect_AddHitEffectHit("hit"), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  ASSERT_EQ(qorEffect_BeginFireBlock("open"), S_OK);  // left open: freed too
  EXPECT_EQ(qorEffect_Initialize(), S_OK);             // a second call changes nothing
  // Still one: a repeated Initialize must not empty the lists or start the module afresh.
  EXPECT_EQ(Count(QOREFFECTTEST_HIT), 1);
  EXPECT_EQ(qorEffect_Finalize(), S_OK);
  // Finalize is not idempotent: the second call has nothing to free and reports failure.
  EXPECT_EQ(qorEffect_Finalize(), E_FAIL);
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
  EXPECT_EQ(Count(QOREFFECTTEST_HIT), 0);
  // -1 is the answer for a block that is not known, here because Finalize dropped it.
  EXPECT_EQ(qorEffectTest_BlockCount(0, "block"), -1);
  // The name of the block left open before Finalize can be opened again, so no half-built block is
  // carried over.
  EXPECT_EQ(qorEffect_BeginFireBlock("open"), S_OK);
}

TEST_F(EffectLifecycle, EveryExportButTheTerrainOnesRefusesBeforeInitialize) {
  // The fixture leaves the module running, so it is shut down first to reach the uninitialized
  // state.
  ASSERT_EQ(qorEffect_Finalize(), S_OK);
  const float p[3] = {0, 0, 0};
  // Starts as null so that the check after the calls shows the refused query handed out no
  // instance.
  UBInstance* ub = nullptr;
  EXPECT_EQ(qorEffect_BeginEffectsCreation(), E_FAIL);
  EXPECT_EQ(qorEffect_EndEffectsCreation(), E_FAIL);
  EXPECT_EQ(qorEffect_Render(), E_FAIL);
  EXPECT_EQ(qorEffect_SetSpritesTexture("x.bmp", 1, 1), E_FAIL);
  EXPECT_EQ(qorEffect_SetCustomParameters(nullptr, 0), E_FAIL);
  EXPECT_EQ(qorEffect_BeginHitBlock("b"), E_FAIL);
  EXPECT_EQ(qorEffect_BeginFireBlock("b"), E_FAIL);
  EXPECT_EQ(qorEffect_BeginUserBlock("b"), E_FAIL);
  EXPECT_EQ(qorEffect_BeginTFlyBlock("b"), E_FAIL);
  EXPECT_EQ(qorEffect_PlayHitBlock("b", p, nullptr, kUp), E_FAIL);
  EXPECT_EQ(qorEffect_PlayFireBlock("b", p, kForward, kUp, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_PlayTFlyBlock("b", p, kForward, kUp, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_ResetFireBlockAppData("b", nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_QueryUBInstance("b", nullptr, nullptr, &ub), E_FAIL);
  EXPECT_EQ(Make(QOREFFECTTEST_HIT, "hit"), E_FAIL);
  EXPECT_EQ(ub, nullptr);
  EXPECT_EQ(qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(qorEffect_EnableTerrain(1), S_OK);
}

TEST_F(EffectLifecycle, CustomParametersAreKeptAsGiven) {
  char line0[] = "a=1", line1[] = "b=2";
  char* lines[] = {line0, line1};
  ASSERT_EQ(qorEffect_SetCustomParameters(lines, 2), S_OK);
  QorEffectTestFrame f = FrameState();
  // Compares addresses, not text: the module holds the caller's own array. The array has to stay
  // alive for as long as the module may read the lines.
  EXPECT_EQ(f.customLines, lines);
  EXPECT_EQ(f.customCount, 2);
}

// Missing gamma support is not an error. A colour effect can still be created and a frame with it
// in the list still succeeds.
TEST_F(EffectLifecycle, WithoutAPrimarySurfaceScreenColourStaysOffAndTheRestWorks) {
  EXPECT_EQ(FrameState().gammaReady, 0);  // a window has no primary surface
  ASSERT_EQ(Make(QOREFFECTTEST_COLOUR, "flash"), S_OK);
  EXPECT_EQ(qorEffect_Render(), S_OK);
}

// ---------------------------------------------------------------- colour fades

struct FadeCase {
  // Alpha is the top byte, followed by three colour bytes: 0x80FF8040 has alpha 0x80 and colours
  // FF, 80 and 40.
  uint32_t colour;
  float factor;
  uint32_t flags;
  uint32_t expected;
  const char* label;
};

class EffectFade : public ::testing::TestWithParam<FadeCase> {};

// With codes 1, 2 and 16 the factor scales the three colour bytes and alpha comes out as zero.
// With codes 4 and 8 it scales alpha and leaves the colour untouched.
TEST_P(EffectFade, ScalesColourForAdditiveCodesAndAlphaOtherwise) {
  const FadeCase& c = GetParam();
  EXPECT_EQ(qorEffectTest_FadeColor(c.colour, c.factor, c.flags), c.expected);
}

// Results are cut, not rounded: 0xFF * 0.5 is 127.5 and becomes 0x7F. The factor is held to 0 to 1
// first; without that, 1.7 would turn alpha 0x80 into 217. Every ordered comparison with a NaN is
// false, so the clamp must be written in a way that sends NaN to zero.
INSTANTIATE_TEST_SUITE_P(
    Colours, EffectFade,
    ::testing::Values(FadeCase{0x80FF8040u, 0.5f, 1, 0x007F4020u, "AdditiveHalf"},
                      FadeCase{0x80FF8040u, 0.5f, 4, 0x40FF8040u, "AlphaHalf"},
                      FadeCase{0x80FF8040u, 1.7f, 4, 0x80FF8040u, "AboveOneCountsAsOne"},
                      FadeCase{0x80FF8040u, -0.2f, 4, 0x00FF8040u, "BelowZeroCountsAsZero"},
                      FadeCase{0x80FF8040u, 0.5f, 2, 0x007F4020u, "SourceColourScalesColour"},
                      FadeCase{0x80FF8040u, 0.5f, 16, 0x007F4020u, "DestColourScalesColour"},
                      FadeCase{0x80FF8040u, 0.5f, 8, 0x40FF8040u, "AlphaAddScalesAlpha"},
                      FadeCase{0x80FF8040u, std::nanf(""), 4, 0x00FF8040u, "NotANumberCountsAsZero"}),
    [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace effecttest

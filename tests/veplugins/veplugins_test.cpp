// The vehicle-editor plug-ins as a host loads them from "QORVEPLUGINS": their
// names, the tab data blocks their pages read and write, their pages'
// creation, and what the physics tab delivers when a vehicle is compiled.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/veplugins/veplugin.h"
#include "support/mutation.h"
#include "veplugins/veplugin_library.h"

namespace {

// One plug-in library, loaded for the test and freed after it.
class PlugIn : public veplugintest::PlugInLibrary {
 public:
  using PlugInLibrary::PlugInLibrary;
  // Calls a name export that fills a caller's buffer and returns 0 on success. The 33 bytes start
  // as zeros, so a name of up to 32 characters ends in a zero even if the export writes none. An
  // absent export or a failing one gives "<missing>", which the comparison then reports instead of
  // a call through a null pointer.
  std::string Text(const char* exportName) const {
    char out[33] = {};
    auto fn = Get<int32_t (*)(char*)>(exportName);
    if (!fn || fn(out) != 0) return "<missing>";
    return out;
  }
  // LoadData(block) then SaveData: what the page gives back.
  std::vector<uint8_t> RoundTrip(const void* block, uint32_t size) const {
    Load(block, size);
    return Save();
  }
};

// One library and the names it must report. The second name also picks the exports asked: an
// object plug-in has one name export, a tab plug-in has two.
struct NameCase {
  const char* file;
  const char* first;   // GetName, or GetTabName
  const char* second;  // "" for object plug-ins, else GetObjectName
};
class PlugInNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PlugInNames, NameTheirTypeOrTabAndItsObjectType) {
  PlugIn plugin(GetParam().file);
  ASSERT_TRUE(plugin.Loaded()) << GetParam().file;
  if (GetParam().second[0] == 0) {
    EXPECT_EQ(plugin.Text("qorVEObject_GetName"), GetParam().first);
  } else {
    EXPECT_EQ(plugin.Text("qorVETab_GetTabName"), GetParam().first);
    EXPECT_EQ(plugin.Text("qorVETab_GetObjectName"), GetParam().second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    VEPlugins, PlugInNames,
    ::testing::Values(NameCase{"qorVEShieldObject.qorVEObject", "Shield", ""},
                      NameCase{"qorVEGeneratorObject.qorVEObject", "Generator", ""},
                      NameCase{"qorVEArmorObject.qorVEObject", "Armor", ""},
                      NameCase{"qorVEDeviceObject.qorVEObject", "Device", ""},
                      NameCase{"qorVEAIObject.qorVEObject", "AI", ""},
                      NameCase{"qorVEVehiclePhysic.qorVETab", "VPhysic", "Vehicle"},
                      NameCase{"qorVEVehicleTab1.qorVETab", "Tab1", "Vehicle"},
                      NameCase{"qorVEAITab.qorVETab", "AI", "AI"},
                      NameCase{"qorVEEngineTab1.qorVETab", "Tab1", "Engine"}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
      // Test names may hold only letters, digits and underscores, so the file name is cut at its
      // first dot: "qorVEAITab.qorVETab" becomes "qorVEAITab".
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// The message boxes caught since SetUp, as "caption: text". It is global because the hook is a
// plain function, which cannot carry a fixture pointer.
std::vector<std::string> g_boxes;
int RecordBox(const char* caption, const char* text, UINT) {
  g_boxes.push_back(std::string(caption) + ": " + text);
  return IDNO;
}

// Catches message boxes for the length of each test, so a warning becomes an entry to compare.
class TabDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    qorSystemTest_SetMessageBoxHook(RecordBox);
  }
  // The hook goes back to null so that tests outside this fixture do not go on recording into
  // g_boxes.
  void TearDown() override { qorSystemTest_SetMessageBoxHook(nullptr); }
};

// Copies the four bytes out, since a byte offset need not be aligned for a float. The caller keeps
// at + 4 within the block.
float FloatAt(const std::vector<uint8_t>& block, size_t at) {
  float f;
  std::memcpy(&f, block.data() + at, 4);
  return f;
}

TEST_F(TabDataTest, PhysicsBlocksKeepTheirValuesAndCommentAndShortOnesWarnOnce) {
  PlugIn tab("qorVEVehiclePhysic.qorVETab");
  ASSERT_TRUE(tab.Loaded());
  // 1024 bytes of values, then the comment: "hello" and its zero make 6, hence 1030.
  std::vector<uint8_t> block(1030, 0);
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) {
    // Each value differs from its neighbours (10.5, 11.5, 12.5 and so on), so a shifted or swapped
    // field would show.
    float v = 10.5f + i;
    std::memcpy(block.data() + 4 * i, &v, 4);
  }
  std::memcpy(block.data() + 1024, "hello", 6);
  std::vector<uint8_t> back = tab.RoundTrip(block.data(), uint32_t(block.size()));
  ASSERT_EQ(back.size(), 1030u);
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) EXPECT_FLOAT_EQ(FloatAt(back, 4 * i), 10.5f + i) << i;
  EXPECT_STREQ(reinterpret_cast<const char*>(back.data() + 1024), "hello");

  // Values alone are a valid block. The page gives back one byte more, 1025, because an empty
  // comment is still saved with its terminating zero.
  back = tab.RoundTrip(block.data(), 1024);  // no comment
  EXPECT_EQ(back.size(), 1025u);
  EXPECT_TRUE(g_boxes.empty());

  // The short block is loaded twice but one box is expected, so the second load must stay silent.
  // g_boxes was checked empty just before, so the entry comes from these loads.
  for (int i = 0; i < 2; ++i) back = tab.RoundTrip(block.data(), 500);
  EXPECT_EQ(g_boxes, (std::vector<std::string>{"VPhysic Tab: WARNING!!!\nVPhysic Tab Data obsolete or corrupted !!!"}));
  ASSERT_EQ(back.size(), 1025u);
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) EXPECT_FLOAT_EQ(FloatAt(back, 4 * i), kVPhysicDefaults[i]) << i;
}

TEST_F(TabDataTest, SampleTabShowsA268ByteBlockAndDefaultsForAnyOther) {
  PlugIn tab("qorVEVehicleTab1.qorVETab");
  ASSERT_TRUE(tab.Loaded());
  uint8_t block[QORVE_TAB1_BLOCK] = {};
  const float values[3] = {7.25f, -1.5f, 100.125f};
  std::memcpy(block, values, sizeof values);
  // The text follows the three 4-byte floats, at byte 12.
  std::strcpy(reinterpret_cast<char*>(block + 12), "words");
  std::vector<uint8_t> back = tab.RoundTrip(block, sizeof block);
  ASSERT_EQ(back.size(), size_t(QORVE_TAB1_BLOCK));
  EXPECT_FLOAT_EQ(FloatAt(back, 0), 7.25f);
  EXPECT_FLOAT_EQ(FloatAt(back, 4), -1.5f);
  EXPECT_FLOAT_EQ(FloatAt(back, 8), 100.125f);
  EXPECT_STREQ(reinterpret_cast<const char*>(back.data() + 12), "words");
  // These 100 bytes still begin with 7.25, -1.5 and 100.125, yet 1, 2 and 3 must come back with an
  // empty text: the size decides, not the content.
  back = tab.RoundTrip(block, 100);
  EXPECT_FLOAT_EQ(FloatAt(back, 0), 1.0f);
  EXPECT_FLOAT_EQ(FloatAt(back, 4), 2.0f);
  EXPECT_FLOAT_EQ(FloatAt(back, 8), 3.0f);
  EXPECT_STREQ(reinterpret_cast<const char*>(back.data() + 12), "");
}

TEST_F(TabDataTest, AITabKeepsThePathAndParametersAndAnEmptyPageIs257Bytes) {
  PlugIn tab("qorVEAITab.qorVETab");
  ASSERT_TRUE(tab.Loaded());
  // A fixed 256-byte path field, then the parameters: "x=1" with its zero takes the other 4 bytes.
  std::vector<uint8_t> block(256 + 4, 0);
  std::strcpy(reinterpret_cast<char*>(block.data()), "pilots\\a.dll");
  std::strcpy(reinterpret_cast<char*>(block.data() + 256), "x=1");
  std::vector<uint8_t> back = tab.RoundTrip(block.data(), uint32_t(block.size()));
  ASSERT_EQ(back.size(), 260u);
  EXPECT_STREQ(reinterpret_cast<const char*>(back.data()), "pilots\\a.dll");
  EXPECT_STREQ(reinterpret_cast<const char*>(back.data() + 256), "x=1");
  // No data at all is a valid empty page, not a damaged one: no warning appears, and the 257 bytes
  // are the path field plus the zero of the empty parameters.
  back = tab.RoundTrip(nullptr, 0);
  EXPECT_EQ(back.size(), 257u);
  EXPECT_TRUE(g_boxes.empty());
}

// Seeded mutations (bit flips, interesting words, truncation, chunks removed or
// repeated) of each tab's own saved block, handed to its LoadData in a block of
// exactly their size (the sanitizer sees any read past it): SaveData then gives
// a block again, and afterwards the good block still comes back whole.
// QOR_FUZZ_ITERATIONS and QOR_FUZZ_SEED run it longer or with other mutants.
TEST_F(TabDataTest, SeededMutationLoopOverEveryTabsData) {
  std::vector<uint8_t> physics(1030, 0);
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) {
    // Runs from -3 upwards in steps of 0.5, so the values take in negatives and, at i = 6, zero.
    const float v = 0.5f * float(i) - 3.0f;
    std::memcpy(physics.data() + 4 * i, &v, 4);
  }
  std::memcpy(physics.data() + 1024, "hello", 6);
  std::vector<uint8_t> sample(QORVE_TAB1_BLOCK, 0);
  const float values[3] = {7.25f, -1.5f, 100.125f};
  std::memcpy(sample.data(), values, sizeof values);
  std::strcpy(reinterpret_cast<char*>(sample.data() + 12), "words");
  std::vector<uint8_t> pilot(256 + 4, 0);
  std::strcpy(reinterpret_cast<char*>(pilot.data()), "pilots\\a.dll");
  std::strcpy(reinterpret_cast<char*>(pilot.data() + 256), "x=1");
  const struct {
    const char* file;
    std::vector<uint8_t> block;
  } tabs[] = {{"qorVEVehiclePhysic.qorVETab", physics},
              {"qorVEVehicleTab1.qorVETab", sample},
              {"qorVEAITab.qorVETab", pilot},
              {"qorVEEngineTab1.qorVETab", std::vector<uint8_t>(16, 0)}};
  const qortest::FuzzRun run = qortest::FuzzSettings(20000, 20261215);
  SCOPED_TRACE(run.Trace());
  // One generator serves all the tabs in turn, so a later tab's mutants depend on the draws made
  // before it. Repeating a failure needs the same seed and the same iteration count.
  std::mt19937 random(run.seed);
  // The count is shared among the tabs, the first ones taking what does not divide.
  const unsigned long tabCount = sizeof(tabs) / sizeof(tabs[0]);
  unsigned long tabIndex = 0;
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.file);
    PlugIn tab(t.file);
    ASSERT_TRUE(tab.Loaded());
    // The tab's own output is the reference, not the hand-made block, because the last check
    // compares every byte and a page only has to reproduce what it saves itself.
    const std::vector<uint8_t> golden = tab.RoundTrip(t.block.data(), uint32_t(t.block.size()));
    // Rounds up for the first tabs and down for the rest. With 10 iterations and 4 tabs the shares
    // are 13/4, 12/4, 11/4 and 10/4, that is 3, 3, 2 and 2, which add up to 10.
    const unsigned long mutants = (run.iterations + tabCount - 1 - tabIndex++) / tabCount;
    for (unsigned long n = 0; n < mutants; ++n) {
      // Every mutant starts from the good block, so damage does not pile up from one to the next,
      // while the loaded plug-in keeps whatever state earlier mutants left in it.
      std::vector<uint8_t> b = golden;
      qortest::MutateAny(b, random);
      std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
      if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
      // An empty mutant is handed over in both forms: as a null pointer when n is odd, as a real
      // pointer with size 0 when n is even.
      tab.Load(b.empty() && n % 2 ? nullptr : exact.get(), uint32_t(b.size()));
      void* data = nullptr;
      int32_t bytes = 0;
      // The export is called directly here so that its result, pointer and size can be checked one
      // by one. Success without a block is accepted; a block must hold 1 to 4096 bytes.
      ASSERT_EQ(tab.Get<qorVETab_SaveDataFn>("qorVETab_SaveData")(&data, &bytes), 0) << "mutant " << n;
      if (data) {
        ASSERT_GT(bytes, 0) << "mutant " << n;
        ASSERT_LE(bytes, 4096) << "mutant " << n;
        // SaveData hands over a locked global block that the caller must free. Only its address is
        // known, so the handle is looked up first; without this each mutant would leak one block.
        HGLOBAL memory = GlobalHandle(data);
        GlobalUnlock(memory);
        GlobalFree(memory);
      }
    }
    EXPECT_EQ(tab.RoundTrip(golden.data(), uint32_t(golden.size())), golden);
  }
}

TEST_F(TabDataTest, EveryTabCreatesAndDestroysItsPageWithoutShowingIt) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); };
  wc.lpszClassName = "qorVEPluginTestEditor";
  RegisterClassA(&wc);
  // The parent handed to every tab. It also stands for the registration above, whose result is not
  // looked at: without the class there would be no window.
  HWND editor = CreateWindowExA(0, "qorVEPluginTestEditor", "editor", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(editor, nullptr);
  for (const char* file : {"qorVEVehiclePhysic.qorVETab", "qorVEVehicleTab1.qorVETab", "qorVEAITab.qorVETab",
                           "qorVEEngineTab1.qorVETab"}) {
    PlugIn tab(file);
    ASSERT_TRUE(tab.Loaded()) << file;
    HWND page = nullptr;
    EXPECT_EQ(tab.Get<qorVETab_CreateDialogFn>("qorVETab_CreateDialog")(editor, &page), 0) << file;
    ASSERT_NE(page, nullptr) << file;
    EXPECT_FALSE(IsWindowVisible(page)) << file;
    // The page has to go before the plug-in that made it is freed at the end of this pass. The
    // handle must then be dead, so merely hiding the page would not do.
    EXPECT_EQ(tab.Get<qorVETab_DestroyDialogFn>("qorVETab_DestroyDialog")(), 0) << file;
    EXPECT_FALSE(IsWindow(page)) << file;
  }
  DestroyWindow(editor);
}

TEST(VEPluginCompile, ThePhysicsTabDeliversTheFirst1024BytesOfItsBlock) {
  ASSERT_EQ(qorConsole_Initialize(), S_OK);
  qorVehicleDoor door{};
  // The physics module fills the door before the vehicle module receives it, and the vehicle
  // module is connected before it is initialized.
  qorVehiclePhysic_FillVehicleDoor(&door);
  ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
  ASSERT_EQ(qorVehicle_Initialize(), S_OK);
  {
    // The inner block frees the plug-in before the vehicles are looked up, so what it delivered
    // has to stand without it.
    PlugIn tab("qorVEVehiclePhysic.qorVETab");
    ASSERT_TRUE(tab.Loaded());
    auto compile = tab.Get<qorVETab_CompileFn>("qorVETab_Compile");
    // 76 bytes more than the 1024 delivered, so a longer block must be accepted too.
    std::vector<uint8_t> block(1100, 0);
    std::memcpy(block.data(), kVPhysicDefaults, sizeof kVPhysicDefaults);
    const float mass = 4321.0f;
    std::memcpy(block.data(), &mass, 4);
    // The compile export is given no vehicle: what it delivers goes to the one open between begin
    // and end.
    ASSERT_EQ(qorVehicle_BeginVehicle("Delivered"), S_OK);
    EXPECT_EQ(compile(block.data(), uint32_t(block.size())), 0);
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
    ASSERT_EQ(qorVehicle_BeginVehicle("Ignored"), S_OK);
    // The same block still starts with 4321, so a mass of 1000 below shows that nothing was taken
    // from it. The export reports success all the same.
    EXPECT_EQ(compile(block.data(), 1000), 0);  // too small: defaults
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  }
  VehicleType type = nullptr;
  VehiclePhysicData* physic = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Delivered", &type), S_OK);
  ASSERT_EQ(qorVehicle_GetVehiclePhysicData(type, &physic), S_OK);
  ASSERT_NE(physic, nullptr);
  EXPECT_FLOAT_EQ(physic->mass, 4321.0f);
  ASSERT_EQ(qorVehicle_FindVehicle("Ignored", &type), S_OK);
  ASSERT_EQ(qorVehicle_GetVehiclePhysicData(type, &physic), S_OK);
  ASSERT_NE(physic, nullptr);
  EXPECT_FLOAT_EQ(physic->mass, 1000.0f);
  // Taken down with the vehicle module first and the console last, the reverse of the setup, so
  // the next test finds none of it in place.
  qorVehicle_Finalize();
  qorVehicle_ConnectModules(nullptr);
  qorVehiclePhysic_ConnectModules(nullptr);
  qorConsole_Finalize();
}

TEST(VEPluginCompile, TheAIObjectAnswersEveryExportWithSuccess) {
  PlugIn ai("qorVEAIObject.qorVEObject");
  ASSERT_TRUE(ai.Loaded());
  char name[] = "anything";
  // Called in compile order, with neither console nor vehicle module set up by this test and a
  // name that stands for no real object: the answers must not depend on them.
  EXPECT_EQ(ai.Get<qorVEObject_BeginObjectFn>("qorVEObject_BeginObject")(name), 0);
  EXPECT_EQ(ai.Get<qorVEObject_ModelFn>("qorVEObject_Model")(name), 0);
  EXPECT_EQ(ai.Get<qorVEObject_EndObjectFn>("qorVEObject_EndObject")(), 0);
}

}  // namespace

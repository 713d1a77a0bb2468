// The tab plug-ins' pages on the platform's dialog model: the page each tab
// builds from its dialog 101, the texts LoadData shows and SaveData reads, the
// page commands (defaults, calculator, the AI library button with the
// open-file dialog and "Reset Content ?"), and the tab bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qor/platform/dialog.h"
#include "qor/platform/system_test.h"
#include "qor/veplugins/veplugin.h"
#include "veplugins/veplugin_library.h"

namespace {

// A tab plug-in with its page made (no parent: the pages stand alone here).
class Tab : public veplugintest::PlugInLibrary {
 public:
  // page_ stays null when the library doesn't load, lacks the export or answers anything but 0, so
  // a test that works on the page asserts Page() before it goes on.
  explicit Tab(const char* file) : PlugInLibrary(file) {
    if (!Loaded()) return;
    auto create = Get<qorVETab_CreateDialogFn>("qorVETab_CreateDialog");
    if (create && create(nullptr, &page_) != 0) page_ = nullptr;
  }
  // Runs before the base destructor frees the library, so the page is destroyed while the
  // plug-in's code is still loaded. The call takes no handle and is made even when page_ is null.
  ~Tab() {
    if (!Loaded()) return;
    if (auto destroy = Get<qorVETab_DestroyDialogFn>("qorVETab_DestroyDialog")) destroy();
  }
  HWND Page() const { return page_; }
  std::string Text(int id) const {
    char text[2048];
    GetDlgItemTextA(page_, id, text, sizeof text);
    return text;
  }
  // Sends the message a real button press would give its dialog. SendMessageA returns only when
  // the page has handled it, so message boxes and file choices the click causes are over by the
  // next line of the test.
  void Click(int id) { SendMessageA(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(page_, id)); }

 private:
  HWND page_ = nullptr;
};

std::vector<std::string> g_pageBoxes;
int g_answer = IDNO;
// Stands in for the user: each box is recorded as "caption: text". A yes/no box gets g_answer, any
// other gets OK.
int AnswerBox(const char* caption, const char* text, UINT type) {
  g_pageBoxes.push_back(std::string(caption) + ": " + text);
  // The mask drops icon and default-button bits, so a yes/no box with a question icon still counts
  // as one.
  return (type & MB_TYPEMASK) == MB_YESNO ? g_answer : IDOK;
}

class PageTest : public ::testing::Test {
 protected:
  // The globals outlive a test, so they are reset here. The hook must be in place before a test
  // makes its Tab and clicks.
  void SetUp() override {
    g_pageBoxes.clear();
    g_answer = IDNO;
    qorSystemTest_SetMessageBoxHook(AnswerBox);
  }
  void TearDown() override {
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorDialog_SetOpenFileNameHook(nullptr);
  }
};

// Fields in block order, and their labels' values as "%.4f" texts of the defaults.
const int kFields[QORVE_VPHYSIC_VALUES] = {1001, 1002, 1003, 1004, 1007, 1008, 1009, 1010, 1011, 1012, 1013,
                                           1014, 1015, 1017, 1018, 1019, 1021, 1020, 1022, 1023, 1024};

std::string Fixed4(float v) {
  char t[64];
  std::snprintf(t, sizeof t, "%.4f", v);
  return t;
}

// ---------------------------------------------------------------- VPhysic

TEST_F(PageTest, PhysicsPageShowsEachValueWithFourDecimalsAndTheComment) {
  Tab tab("qorVEVehiclePhysic.qorVETab");
  ASSERT_NE(tab.Page(), nullptr);
  // 1024 bytes for the values and their padding, then 6 for "hello" with its closing zero.
  std::vector<uint8_t> block(1030, 0);
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) {
    // Multiples of 100.125 are exact in a float and differ for every field, so a swapped pair or a
    // rounding error shows in the text.
    float v = 100.125f * (i + 1);
    std::memcpy(block.data() + 4 * i, &v, 4);
  }
  std::memcpy(block.data() + 1024, "hello", 6);
  tab.Load(block.data(), uint32_t(block.size()));
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) EXPECT_EQ(tab.Text(kFields[i]), Fixed4(100.125f * (i + 1))) << kFields[i];
  // Here the ids run against the block order: index 16 (byte 64) is 1021 with 17 x 100.125, index
  // 17 (byte 68) is 1020 with 18 x 100.125.
  EXPECT_EQ(tab.Text(1021), "1702.1250");  // offset 64 is "Angular Z"
  EXPECT_EQ(tab.Text(1020), "1802.2500");  // offset 68 is "Angular X"
  EXPECT_EQ(tab.Text(1005), "hello");
  // The same block cut off before its comment: the "hello" of the previous load must not stay on
  // the page.
  tab.Load(block.data(), 1024);
  EXPECT_EQ(tab.Text(1005), "");
  EXPECT_TRUE(g_pageBoxes.empty());
}

TEST_F(PageTest, PhysicsPageSavesWhatItsFieldsHold) {
  Tab tab("qorVEVehiclePhysic.qorVETab");
  ASSERT_NE(tab.Page(), nullptr);
  // An empty block fills the page with the defaults, which is where the mass of 1000 below comes
  // from.
  tab.Load(nullptr, 0);
  SetDlgItemTextA(tab.Page(), 1002, "12345.5");
  SetDlgItemTextA(tab.Page(), 1020, "not a number");
  SetDlgItemTextA(tab.Page(), 1005, "a new comment");
  std::vector<uint8_t> back = tab.Save();
  // The values' 1024 bytes, the 13 characters of the comment and its closing zero.
  ASSERT_EQ(back.size(), 1024u + 13 + 1);
  float force, angularX, mass;
  std::memcpy(&force, back.data() + 4, 4);
  std::memcpy(&angularX, back.data() + 68, 4);
  std::memcpy(&mass, back.data(), 4);
  EXPECT_EQ(force, 12345.5f);
  EXPECT_EQ(angularX, 0.0f);  // a field that holds no number stores 0
  EXPECT_EQ(mass, 1000.0f);
  EXPECT_STREQ(reinterpret_cast<const char*>(back.data() + 1024), "a new comment");
  // The 21 floats end at byte 84; the rest up to the comment must be zero.
  for (size_t i = 4 * QORVE_VPHYSIC_VALUES; i < 1024; ++i) ASSERT_EQ(back[i], 0) << i;
}

TEST_F(PageTest, DefaultsButtonRestoresEveryFieldAndEmptiesTheComment) {
  Tab tab("qorVEVehiclePhysic.qorVETab");
  ASSERT_NE(tab.Page(), nullptr);
  // A value that is no field's default, so a field the button misses would show.
  for (int id : kFields) SetDlgItemTextA(tab.Page(), id, "77");
  SetDlgItemTextA(tab.Page(), 1005, "old words");
  tab.Click(1006);
  for (int i = 0; i < QORVE_VPHYSIC_VALUES; ++i) EXPECT_EQ(tab.Text(kFields[i]), Fixed4(kVPhysicDefaults[i])) << kFields[i];
  EXPECT_EQ(tab.Text(1014), "0.0030");
  EXPECT_EQ(tab.Text(1005), "");
  EXPECT_TRUE(g_pageBoxes.empty());  // the defaults never warn
}

TEST_F(PageTest, CalculatorButtonWithoutADisplayLeavesThePageAsItWas) {
  Tab tab("qorVEVehiclePhysic.qorVETab");
  ASSERT_NE(tab.Page(), nullptr);
  tab.Load(nullptr, 0);
  // Differs from the default of 1000, so falling back to the defaults would show as well as a
  // calculated result would.
  SetDlgItemTextA(tab.Page(), 1001, "2500.0000");
  tab.Click(1016);  // the calculator answers 0 at once: nothing comes back
  EXPECT_EQ(tab.Text(1001), "2500.0000");
  EXPECT_EQ(tab.Text(1002), "10000.0000");
}

// ---------------------------------------------------------------- sample, AI, engine

TEST_F(PageTest, SampleTabShowsThreeDecimalsAndDefaultsForOtherSizes) {
  Tab tab("qorVEVehicleTab1.qorVETab");
  ASSERT_NE(tab.Page(), nullptr);
  uint8_t block[QORVE_TAB1_BLOCK] = {};
  const float values[3] = {7.25f, 1.5f, 100.125f};
  std::memcpy(block, values, sizeof values);
  std::strcpy(reinterpret_cast<char*>(block + 12), "words");
  tab.Load(block, sizeof block);
  EXPECT_EQ(tab.Text(1000), "7.250");
  EXPECT_EQ(tab.Text(1002), "100.125");
  EXPECT_EQ(tab.Text(1003), "words");
  // The contents are unchanged: the size alone makes the tab show its defaults.
  tab.Load(block, 100);
  EXPECT_EQ(tab.Text(1000), "1.000");
  EXPECT_EQ(tab.Text(1001), "2.000");
  EXPECT_EQ(tab.Text(1002), "3.000");
  EXPECT_EQ(tab.Text(1003), "");
}

std::string g_request;
const char* g_choice = nullptr;
OPENFILENAMEA g_seen;
// Copies the structure, but only its pointers. The path is copied as text because its buffer is
// also where a chosen file is returned. Answering null means the user cancelled.
const char* Choose(const OPENFILENAMEA* r) {
  g_seen = *r;
  g_request = r->lpstrFile;
  return g_choice;
}

TEST_F(PageTest, AILibraryButtonChoosesAFileOrAsksToResetWhenCancelled) {
  Tab tab("qorVEAITab.qorVETab");
  ASSERT_NE(tab.Page(), nullptr);
  std::vector<uint8_t> block(257, 0);
  std::strcpy(reinterpret_cast<char*>(block.data()), "pilots\\old.dll");
  tab.Load(block.data(), uint32_t(block.size()));
  // The button shows only the file name; the folder is kept out of sight, as the request and the
  // saved block below prove.
  EXPECT_EQ(tab.Text(1006), "old.dll");

  qorDialog_SetOpenFileNameHook(Choose);
  g_choice = "D:\\ai\\new.dll";
  tab.Click(1006);
  EXPECT_EQ(g_request, "pilots\\old.dll");  // the dialog starts from the current path
  EXPECT_EQ(g_seen.nFilterIndex, 2u);
  // The filter is a list of zero-separated strings, so this compares just the first one, a display
  // name.
  EXPECT_EQ(std::string(g_seen.lpstrFilter), "All Files (*.*)");
  EXPECT_EQ(g_seen.Flags & (OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY),
            OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
  EXPECT_EQ(tab.Text(1006), "new.dll");
  EXPECT_TRUE(g_pageBoxes.empty());

  g_choice = nullptr;  // cancelled; "No" keeps the path
  tab.Click(1006);
  // Exactly one box: the earlier click, which chose a file, asked nothing.
  EXPECT_EQ(g_pageBoxes, (std::vector<std::string>{"AI Tab: Reset Content ?"}));
  EXPECT_EQ(tab.Text(1006), "new.dll");
  std::vector<uint8_t> saved = tab.Save();
  ASSERT_EQ(saved.size(), 257u);  // an empty parameter field
  EXPECT_STREQ(reinterpret_cast<const char*>(saved.data()), "D:\\ai\\new.dll");

  g_answer = IDYES;  // cancelled again; "Yes" empties it
  tab.Click(1006);
  EXPECT_EQ(tab.Text(1006), "");
  saved = tab.Save();
  EXPECT_EQ(saved[0], 0);
}

TEST_F(PageTest, EnginePageHasItsOkAndCancelButtons) {
  Tab tab("qorVEEngineTab1.qorVETab");
  ASSERT_NE(tab.Page(), nullptr);
  EXPECT_EQ(tab.Text(IDOK), "OK");
  EXPECT_EQ(tab.Text(IDCANCEL), "Cancel");
  tab.Click(IDOK);  // the page handles no command
  EXPECT_TRUE(IsWindow(tab.Page()));
}

// ---------------------------------------------------------------- bitmaps and pages

class TabBitmap : public PageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TabBitmap, IsAnOpaqueBitmapOfThePlugIn) {
  Tab tab(GetParam());
  void* bitmap = nullptr;
  // The caller receives the bitmap and deletes it below, while the library is still loaded.
  ASSERT_EQ(tab.Get<qorVETab_GetBitmapFn>("qorVETab_GetBitmap")(&bitmap), 0);
  ASSERT_NE(bitmap, nullptr);
  int w = 0, h = 0;
  const DWORD* px = nullptr;
  ASSERT_TRUE(qorDialog_GetBitmap(static_cast<HBITMAP>(bitmap), &w, &h, &px));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  EXPECT_TRUE(DeleteObject(static_cast<HBITMAP>(bitmap)));
}

INSTANTIATE_TEST_SUITE_P(VEPlugins, TabBitmap,
                         ::testing::Values("qorVEVehiclePhysic.qorVETab", "qorVEVehicleTab1.qorVETab",
                                           "qorVEAITab.qorVETab", "qorVEEngineTab1.qorVETab"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Test names can't hold a dot, so the extension is cut:
                           // "qorVEAITab.qorVETab" becomes "qorVEAITab".
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST_F(PageTest, SecondPageReplacesTheFirstAndDestroyDialogTakesIt) {
  Tab tab("qorVEVehicleTab1.qorVETab");
  HWND first = tab.Page();
  ASSERT_NE(first, nullptr);
  HWND second = nullptr;
  ASSERT_EQ(tab.Get<qorVETab_CreateDialogFn>("qorVETab_CreateDialog")(nullptr, &second), 0);
  EXPECT_NE(second, first);
  // Tab's destructor calls this again at the end of the test, so it must also work with no page
  // left.
  tab.Get<qorVETab_DestroyDialogFn>("qorVETab_DestroyDialog")();
  EXPECT_FALSE(IsWindow(second));
}

}  // namespace

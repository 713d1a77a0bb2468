// MeridLib as the physics tab uses it: loaded by name from the program folder,
// SetData, RunMerid (at once without a display), GetData; and its window,
// drawn offscreen and read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qor/calculator/calculator_test.h"
#include "qor/platform/system.h"

namespace {

typedef void (*SetDataFn)(const void*);
typedef void (*GetDataFn)(void*);
typedef void (*RunMeridFn)(int*);

const int kOffsets[9] = {0, 4, 8, 12, 28, 36, 40, 44, 80};
const float kDefaults[9] = {1000, 10000, 200, 100, 2000, 1.5f, 1.5f, 0.003f, 10};

void Put(unsigned char* record, const float* values) {
  for (int i = 0; i < 9; ++i) std::memcpy(record + kOffsets[i], &values[i], 4);
}

// The library's form keeps what SetData gave it: every test starts from the defaults.
struct CalculatorLibraryTest : ::testing::Test {
  void SetUp() override {
    unsigned char record[1024] = {};
    Put(record, kDefaults);
    SetData(record);
  }
};

TEST_F(CalculatorLibraryTest, LoadsByNameFromTheProgramFolderWithItsThreeExports) {
  HMODULE lib = LoadLibraryA("MeridLibTest.dll");
  ASSERT_NE(lib, nullptr) << qorSystem_LibraryError();
  auto set = reinterpret_cast<SetDataFn>(GetProcAddress(lib, "SetData"));
  auto get = reinterpret_cast<GetDataFn>(GetProcAddress(lib, "GetData"));
  auto run = reinterpret_cast<RunMeridFn>(GetProcAddress(lib, "RunMerid"));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(LoadLibraryA("NoSuchCalculator.dll"), nullptr);

  // The tab's order: SetData, RunMerid, then GetData only when the result is positive.
  std::vector<unsigned char> record(1100, 0xAB);
  const float values[9] = {1500, 12000, 250, 300, 1800, 2, 1, 0.004f, 12};
  Put(record.data(), values);
  set(record.data());
  int result = 7;
  run(&result);
  EXPECT_EQ(result, 0);  // headless: nothing is shown, nothing is confirmed
  std::vector<unsigned char> back(1100, 0x11);
  get(back.data());
  for (int i = 0; i < 9; ++i) {
    float v;
    std::memcpy(&v, back.data() + kOffsets[i], 4);
    EXPECT_EQ(v, values[i]) << kOffsets[i];
  }
  EXPECT_EQ(back[16], 0x11);  // offset 16 (crash damp) is not the calculator's
  EXPECT_EQ(back[84], 0x11);
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST_F(CalculatorLibraryTest, NullArgumentsDoNothing) {
  SetData(nullptr);
  GetData(nullptr);
  RunMerid(nullptr);
  unsigned char record[1024] = {};
  GetData(record);
  float mass;
  std::memcpy(&mass, record, 4);
  EXPECT_EQ(mass, 1000.0f);
}

// ---------------------------------------------------------------- the window

struct Counts {
  int red = 0, green = 0;
};

Counts CountSeriesPixels(const std::vector<uint32_t>& px) {
  Counts c;
  for (uint32_t p : px) {
    int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    if (r > 200 && g < 70 && b < 70) ++c.red;
    if (g > 200 && r < 70 && b < 70) ++c.green;
  }
  return c;
}

const int kW = 800, kH = 560;

TEST_F(CalculatorLibraryTest, SpeedsPageDrawsTheRedAndGreenCurves) {
  std::vector<uint32_t> px((size_t)kW * kH);
  if (qorCalculatorTest_RenderForm(kW, kH, 1, 0, 3, px.data(), nullptr) != 0)
    GTEST_SKIP() << "no window or GL context in this run";
  Counts c = CountSeriesPixels(px);
  EXPECT_GT(c.red, 300);
  EXPECT_GT(c.green, 300);
  // The parameters page draws no series.
  ASSERT_EQ(qorCalculatorTest_RenderForm(kW, kH, 0, 0, 3, px.data(), nullptr), 0);
  c = CountSeriesPixels(px);
  EXPECT_LT(c.red + c.green, 20);
}

TEST_F(CalculatorLibraryTest, ControlRunAdvancesAcrossFramesAndDrawsItsTrace) {
  std::vector<uint32_t> px((size_t)kW * kH);
  if (qorCalculatorTest_RenderForm(kW, kH, 3, 3, 40, px.data(), nullptr) != 0)
    GTEST_SKIP() << "no window or GL context in this run";
  Counts c = CountSeriesPixels(px);
  EXPECT_GT(c.red, 200);    // the trace and the throttle
  EXPECT_GT(c.green, 100);  // the steer
}

// Screenshots for people: run under a virtual X server with QOR_SCREENSHOT_DIR
// set (see scripts/calculator-screenshots.sh); skipped otherwise.
TEST_F(CalculatorLibraryTest, ScreenshotsOfEveryPage) {
  const char* dir = std::getenv("QOR_SCREENSHOT_DIR");
  if (!dir || !dir[0]) GTEST_SKIP() << "QOR_SCREENSHOT_DIR is not set";
  struct Shot {
    const char* name;
    int page, button, frames;
  };
  const Shot shots[] = {{"calculator-parameters.png", 0, 0, 3},
                        {"calculator-speeds.png", 1, 0, 3},
                        {"calculator-traces.png", 2, 0, 3},
                        {"calculator-control.png", 3, 3, 60}};
  for (const Shot& s : shots) {
    std::string path = std::string(dir) + "/" + s.name;
    ASSERT_EQ(qorCalculatorTest_RenderForm(kW, kH, s.page, s.button, s.frames, nullptr, path.c_str()), 0) << path;
  }
}

}  // namespace

/*
 * Time moves only when a test moves it: the library reads its ticks from a shared variable, and a
 * frame adds its milliseconds there before rendering. Setup installs the clock and the message box
 * recorder before it initialises the console and then the effects, so both hooks are in place
 * during initialisation. Teardown finalises in the reverse order and drops the hooks last. The
 * static helpers wrap the library's test calls, so a derived fixture can add a device around this
 * setup.
 */
#pragma once
// A fixture for the effects library: a fake clock, the console, the module
// initialised, message boxes recorded, and short helpers over the test kinds
// of the library's test build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/effect/effect.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/console.h"
#include "qor/platform/system.h"

namespace effecttest {

// Inline, so every source file that includes this header shares one clock.
inline DWORD g_tick = 0;
inline DWORD FakeTick() { return g_tick; }

struct MessageBoxRecord {
  std::string caption, text;
  UINT type;
};
inline std::vector<MessageBoxRecord> g_boxes;
inline int RecordBox(const char* caption, const char* text, UINT type) {
  // A null string is stored as empty, because std::string must not be built from null.
  g_boxes.push_back({caption ? caption : "", text ? text : "", type});
  return 1;
}

class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tick = 100000;
    g_boxes.clear();
    qorSystem_SetTickSource(FakeTick);
    qorSystem_SetMessageBoxHook(RecordBox);
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    ASSERT_EQ(qorEffect_Initialize(), S_OK);
    // A fixed seed keeps random choices the same from run to run.
    qorEffectTest_SeedRandom(1);
  }
  void TearDown() override {
    qorEffect_Finalize();
    qorConsole_Finalize();
    qorSystem_SetMessageBoxHook(nullptr);
    qorSystem_SetTickSource(nullptr);
  }

  // A frame g_tick advances by ms before.
  static HRESULT Frame(DWORD ms) {
    g_tick += ms;
    return qorEffect_Render();
  }
  static QorEffectTestFrame FrameState() {
    QorEffectTestFrame f{};
    qorEffectTest_GetFrame(&f);
    return f;
  }
  static QorEffectTestEffect Info(int list, const char* name) {
    QorEffectTestEffect e{};
    EXPECT_EQ(qorEffectTest_GetEffect(list, name, &e), S_OK) << name;
    return e;
  }
  static std::vector<uint32_t> Serials(int list, const char* name) {
    std::vector<uint32_t> s(20000);
    int n = qorEffectTest_LiveSerials(list, name, s.data(), int(s.size()));
    // Cuts the buffer down to the number of serials reported.
    s.resize(size_t(n));
    return s;
  }
  static HRESULT Make(int list, const char* name, uint32_t pool = 100, uint32_t sortKey = 0, uint32_t lifeMs = 1000,
                      uint32_t flags = 4, float size = 1.0f, int freeList = 0) {
    return qorEffectTest_CreateEffect(list, name, size, lifeMs, flags, pool, sortKey, freeList);
  }
  static int Count(int list) { return qorEffectTest_ListEffects(list, nullptr, 0); }
};

inline const float kOrigin[3] = {0, 0, 0};
inline const float kUp[3] = {0, 1, 0};
inline const float kForward[3] = {0, 0, 1};

}  // namespace effecttest

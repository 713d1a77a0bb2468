// The kernel's lost-device path, with the display's conditions injected through
// the platform's test hooks: a frame whose surfaces are lost is restored when
// the device can be restored or made anew, and otherwise fails, after which the
// main loop reports the error, finalises the kernel and ends. Also the video
// memory figures the kernel reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/kernel/kernel.h"
#include "qor/kernel/kernel_test.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/platform_test.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"

namespace {

std::vector<std::string> g_lostBoxes;
int RecordLostBox(const char* caption, const char* text, UINT) {
  g_lostBoxes.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
  return IDOK;
}

int g_frames = 0;
void CountAndBreak(int) {
  ++g_frames;
  qorKernel_BreakMainLoop();
}

class KernelLostDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lostBoxes.clear();
    g_frames = 0;
    qorPlatformTest_ResetFaults();
    qorSystemTest_SetMessageBoxHook(RecordLostBox);
    ASSERT_EQ(qorKernel_Initialize("qorKernelTest", GetModuleHandleA(nullptr), 1, QORKERNEL_DEVICE_DEFAULT, 320, 240,
                                   32, 24, 0, 0),
              S_OK);
    window_ = qorKernel_GetWindow();
    ASSERT_EQ(qorKernel_Render(), S_OK);  // a healthy frame first
  }
  void TearDown() override {
    qorKernel_Finalize();
    qorPlatformTest_ResetFaults();
    qorSystemTest_SetMessageBoxHook(nullptr);
  }
  HWND window_ = nullptr;
};

struct LossCase {
  const char* name;
  HRESULT cooperativeLevel;   // what the display says once the surfaces are lost
  DWORD exclusiveTries;       // "exclusive mode already set" answers before that
  DWORD refusedContexts;      // new devices the display refuses
  bool restored;
};

// Printed by its name, so the listed test names stay the same from build to build.
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

const LossCase kLossCases[] = {
    {"SurfacesRestored", DD_OK, 0, 0, true},
    {"RestoredAfterAnotherProgramLetGo", DD_OK, 1, 0, true},
    {"ModeChangedAndDeviceMadeAnew", DDERR_WRONGMODE, 0, 0, true},
    {"ModeChangedAndNewDeviceRefused", DDERR_WRONGMODE, 0, 1, false},
    {"DeviceGoneForGood", DDERR_NOEXCLUSIVEMODE, 0, 0, false},
};

class KernelLostDeviceCases : public KernelLostDevice, public ::testing::WithParamInterface<LossCase> {};

TEST_P(KernelLostDeviceCases, FrameIsRestoredOrTheLoopEnds) {
  const LossCase& c = GetParam();
  qorPlatformTest_LoseSurfaces(c.cooperativeLevel, c.exclusiveTries);
  qorPlatformTest_FailContextCreation(c.refusedContexts, D3DXERR_NODIRECT3DDEVICEAVAILABLE);
  qorKernel_SetRenderRoutine(CountAndBreak);
  const HRESULT loop = qorKernel_MainLoop();

  if (c.restored) {
    EXPECT_EQ(loop, S_OK);
    EXPECT_TRUE(g_lostBoxes.empty()) << g_lostBoxes.front();
    // The kernel keeps running on its window and renders again.
    EXPECT_EQ(qorKernel_GetWindow(), window_);
    EXPECT_NE(g_pD3DDev, nullptr);
    EXPECT_EQ(qorKernel_Render(), S_OK);
    EXPECT_EQ(qorKernel_SetBackgroundColor(0xFF102030u), S_OK);
    EXPECT_EQ(qorKernel_Finalize(), S_OK);
  } else {
    EXPECT_TRUE(FAILED(loop));
    ASSERT_FALSE(g_lostBoxes.empty());
    EXPECT_EQ(g_lostBoxes.back().rfind("D3DX Error|", 0), 0u) << g_lostBoxes.back();
    // The loop has finalised the kernel: nothing is left to render with.
    EXPECT_EQ(qorKernel_Render(), E_FAIL);
    EXPECT_EQ(qorKernel_SetBackgroundColor(0xFF102030u), E_FAIL);
    EXPECT_EQ(qorKernel_Finalize(), E_FAIL);
    EXPECT_EQ(g_pD3DDev, nullptr);
    EXPECT_EQ(g_pD3DX, nullptr);
    // The failed frame also asked for a break (its routine ran): the loop still
    // took the quit it posted, so a kernel started again loops as the first time.
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    EXPECT_EQ(g_frames, 1);
    qorPlatformTest_ResetFaults();
    ASSERT_EQ(qorKernel_Initialize("qorKernelTest", GetModuleHandleA(nullptr), 1, QORKERNEL_DEVICE_DEFAULT, 320, 240,
                                   32, 24, 0, 0),
              S_OK);
    qorKernel_SetRenderRoutine(CountAndBreak);
    EXPECT_EQ(qorKernel_MainLoop(), S_OK);
    EXPECT_EQ(g_frames, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Losses, KernelLostDeviceCases, ::testing::ValuesIn(kLossCases),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

TEST_F(KernelLostDevice, DeviceThatCannotBeRestoredFailsEveryLaterFrame) {
  qorPlatformTest_LoseSurfaces(DDERR_NOEXCLUSIVEMODE, 0);
  EXPECT_EQ(qorKernel_Render(), DDERR_NOEXCLUSIVEMODE);
  // Not ready: frames, colours and figures are refused, a resize does nothing.
  EXPECT_EQ(qorKernel_Render(), E_FAIL);
  DWORD figures[4] = {};
  EXPECT_EQ(qorKernel_Memory(&figures[0], &figures[1], &figures[2], &figures[3]), E_FAIL);
  EXPECT_EQ(qorKernel_Resize(200, 100), S_OK);
  EXPECT_EQ(qorKernel_Render(), E_FAIL);
  EXPECT_TRUE(g_lostBoxes.empty());  // only the main loop reports
}

std::vector<std::string> g_lostTrace;
void RecordLostTrace(const char* event) { g_lostTrace.push_back(event); }

TEST_F(KernelLostDevice, ModeChangeStartsAgainOnTheSameWindow) {
  qorPlatformTest_LoseSurfaces(DDERR_WRONGMODE, 0);
  g_lostTrace.clear();
  qorKernelTest_SetTraceHook(RecordLostTrace);
  const HRESULT frame = qorKernel_Render();
  qorKernelTest_SetTraceHook(nullptr);
  ASSERT_EQ(frame, S_OK);
  // The kernel's services went down and came up again with a new device.
  ASSERT_FALSE(g_lostTrace.empty());
  EXPECT_EQ(g_lostTrace.front(), "-GLPort");
  EXPECT_EQ(g_lostTrace.back(), "+Commands");
  EXPECT_NE(g_pD3DDev, nullptr);
  EXPECT_EQ(qorKernel_GetWindow(), window_);
  EXPECT_EQ(g_bFullscreen, 0);
  // The console was started again and answers.
  EXPECT_EQ(qorConsole_ExecuteString("Kernel:DebugOutput 1"), S_OK);
}

// --- memory figures ----------------------------------------------------------------

TEST_F(KernelLostDevice, MemoryReportsTheFixedFiguresUnlessTheDisplayTellsOthers) {
  DWORD freeLocal = 0, totalLocal = 0, freeTexture = 0, totalTexture = 0;
  ASSERT_EQ(qorKernel_Memory(&freeLocal, &totalLocal, &freeTexture, &totalTexture), S_OK);
  EXPECT_EQ(totalLocal, 256u << 20);
  EXPECT_EQ(freeLocal, 192u << 20);
  EXPECT_EQ(totalTexture, 256u << 20);
  EXPECT_EQ(freeTexture, 192u << 20);

  // Local video memory for textures is asked first, texture memory of all kinds second.
  ASSERT_EQ(qorPlatformTest_SetVideoMemory(DDSCAPS_LOCALVIDMEM | DDSCAPS_TEXTURE, 64u << 20, 40u << 20), S_OK);
  ASSERT_EQ(qorPlatformTest_SetVideoMemory(DDSCAPS_TEXTURE, 512u << 20, 300u << 20), S_OK);
  ASSERT_EQ(qorKernel_Memory(&freeLocal, &totalLocal, &freeTexture, &totalTexture), S_OK);
  EXPECT_EQ(totalLocal, 64u << 20);
  EXPECT_EQ(freeLocal, 40u << 20);
  EXPECT_EQ(totalTexture, 512u << 20);
  EXPECT_EQ(freeTexture, 300u << 20);
  // Null outputs are skipped.
  EXPECT_EQ(qorKernel_Memory(nullptr, nullptr, nullptr, nullptr), S_OK);

  ASSERT_EQ(qorConsole_ExecuteString("Kernel:Memory"), S_OK);
  EXPECT_NE(qorConsoleTest_Text().find("Local: 40/64; AGP: 300/512"), std::string::npos) << qorConsoleTest_Text();
}

}  // namespace

// The kernel's window, device, frame loop, window procedure and commands, on a
// real window and device (SDL offscreen, Mesa).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/kernel/kernel.h"
#include "qor/kernel/kernel_test.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/assert.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"

namespace {

std::vector<std::string> g_trace;
void RecordTrace(const char* event) { g_trace.push_back(event); }

std::vector<std::string> g_boxes;
int RecordBox(const char* caption, const char* text, UINT) {
  g_boxes.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
  return IDOK;
}

// What the render routine saw, frame by frame.
std::vector<int> g_pausedFlags;
uint32_t g_centerPixel = 0;
void RecordingRoutine(int paused) {
  g_pausedFlags.push_back(paused);
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  uint8_t rgba[4] = {0, 0, 0, 0};
  glReadPixels(vp[0] + vp[2] / 2, vp[1] + vp[3] / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  g_centerPixel = 0xFF000000u | ((uint32_t)rgba[0] << 16) | ((uint32_t)rgba[1] << 8) | rgba[2];
}

// Messages that reached the cascade, and frames, in order.
std::vector<std::string> g_events;
LRESULT RecordingCascade(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER) g_events.push_back("msg" + std::to_string(message - WM_USER));
  if (message == WM_CLOSE) {
    g_events.push_back("close");
    return 0;  // the window stays; the kernel has posted WM_QUIT
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
void FrameEventRoutine(int) {
  g_events.push_back("frame");
  qorKernel_BreakMainLoop();
}

std::vector<int> g_keysDown, g_keysUp;
void KeyDownRoutine(HWND, int key) { g_keysDown.push_back(key); }
void KeyUpRoutine(HWND, int key) { g_keysUp.push_back(key); }

HRESULT StartKernel() {
  return qorKernel_Initialize("qorKernelTest", GetModuleHandleA(nullptr), 1, (DWORD)-1, 320, 240, 32, 24, 0, 0);
}

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace.clear();
    g_boxes.clear();
    g_pausedFlags.clear();
    g_events.clear();
    g_keysDown.clear();
    g_keysUp.clear();
    qorSystemTest_SetMessageBoxHook(RecordBox);
    qorKernelTest_SetTraceHook(RecordTrace);
    ASSERT_EQ(StartKernel(), S_OK);
  }
  void TearDown() override {
    qorKernel_Finalize();
    qorKernelTest_SetTraceHook(nullptr);
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorKernel_SetPause(0);
    qorSystemTest_SetFixedFrameTime(0);
  }
  // Drains whatever the window layer has queued (size messages of start-up).
  void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
};

TEST_F(KernelTest, ServicesStartAndStopInOrder) {
  const std::vector<std::string> started = {"+Console", "+Camera", "+3DAPI", "+3DStream", "+GLPort", "+Font",
                                            "+Commands"};
  EXPECT_EQ(g_trace, started);
  g_trace.clear();
  ASSERT_EQ(qorKernel_Finalize(), S_OK);
  const std::vector<std::string> stopped = {"-GLPort", "-3DStream", "-3DAPI", "-Console", "-Camera"};
  EXPECT_EQ(g_trace, stopped);
  EXPECT_EQ(qorKernel_Finalize(), E_FAIL);  // a second finalisation is refused
}

TEST_F(KernelTest, WindowedStartPublishesDeviceAndNoBuffers) {
  EXPECT_NE(qorKernel_GetWindow(), nullptr);
  EXPECT_NE(g_pD3DX, nullptr);
  EXPECT_NE(g_pD3DDev, nullptr);
  EXPECT_NE(g_pDD, nullptr);
  EXPECT_NE(g_pD3D, nullptr);
  EXPECT_EQ(g_pPrimaryBuffer, nullptr);
  EXPECT_EQ(g_pZBuffer, nullptr);
  EXPECT_EQ(g_nNumBackBuffers, 0);
  for (auto* b : g_pBackBuffers) EXPECT_EQ(b, nullptr);
  EXPECT_EQ(g_bFullscreen, 0);
  EXPECT_EQ(g_bZBufferLockEnabled, 0);

  ASSERT_EQ(qorKernel_Finalize(), S_OK);
  EXPECT_EQ(g_pD3DX, nullptr);
  EXPECT_EQ(g_pD3DDev, nullptr);
  EXPECT_EQ(g_pDD, nullptr);
  EXPECT_EQ(g_pD3D, nullptr);
  EXPECT_EQ(qorKernel_GetWindow(), nullptr);
}

TEST_F(KernelTest, SecondInitializeFailsAndChangesNothing) {
  HWND window = qorKernel_GetWindow();
  IDirect3DDevice7* device = g_pD3DDev;
  ID3DXContext* context = g_pD3DX;
  g_trace.clear();
  EXPECT_EQ(StartKernel(), E_FAIL);
  EXPECT_EQ(qorKernel_Initialize(window, 1, (DWORD)-1, 320, 240, 32, 24, 0, 0), E_FAIL);
  EXPECT_TRUE(g_trace.empty());
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(qorKernel_GetWindow(), window);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(g_pD3DDev, device);
  EXPECT_EQ(g_pD3DX, context);
  qorKernel_SetRenderRoutine(RecordingRoutine);
  EXPECT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(g_pausedFlags.size(), 1u);
}

struct BgColorCase {
  const char* line;
  uint32_t expected;
};

TEST_F(KernelTest, BgColorCommandClearsTheFrame) {
  const BgColorCase cases[] = {
      {"Kernel:BgColor 255 0 0", 0xFFFF0000u},
      {"Kernel:BgColor 0 255 0", 0xFF00FF00u},
      {"kernel:bgcolor 10 20 30", 0xFF0A141Eu},
      {"Kernel:BgColor 256 257 511", 0xFF0001FFu},  // each figure cut to its low byte
      {"Kernel:BgColor 7", 0xFF070000u},             // the others are optional
  };
  qorKernel_SetRenderRoutine(RecordingRoutine);
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
  qorKernel_EnableDisplayGrid(0);  // nothing but the clear colour on the target
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(qorConsole_ExecuteString(c.line), S_OK);
    g_centerPixel = 0;
    ASSERT_EQ(qorKernel_Render(), S_OK);
    EXPECT_EQ(g_centerPixel, c.expected);
  }
}

TEST_F(KernelTest, SetBackgroundColorWithoutDeviceFails) {
  EXPECT_EQ(qorKernel_SetBackgroundColor(0xFF123456u), S_OK);
  ASSERT_EQ(qorKernel_Finalize(), S_OK);
  EXPECT_EQ(qorKernel_SetBackgroundColor(0xFF123456u), E_FAIL);
  EXPECT_EQ(qorKernel_Render(), E_FAIL);
  EXPECT_EQ(qorKernel_DrawDebugText(0, 0, 0xFFFFFFFFu, "x"), E_FAIL);
  DWORD a = 7, b = 7, c = 7, d = 7;
  EXPECT_EQ(qorKernel_Memory(&a, &b, &c, &d), E_FAIL);
  EXPECT_EQ(a, 7u);
  EXPECT_EQ(qorKernel_Resize(100, 100), S_OK);
}

TEST_F(KernelTest, CloseMessageEndsTheLoop) {
  qorKernel_SetWndProcCascade(RecordingCascade);
  qorKernel_SetRenderRoutine(RecordingRoutine);
  DrainMessages();
  ASSERT_TRUE(PostMessageA(qorKernel_GetWindow(), WM_CLOSE, 0, 0));
  qorKernel_MainLoop();
  EXPECT_EQ(g_events, std::vector<std::string>{"close"});
  // WM_QUIT was taken from the queue; the kernel is still up.
  EXPECT_EQ(qorKernel_Render(), S_OK);
}

TEST_F(KernelTest, CloseThroughTheDefaultProcedureEndsTheLoopAndFinalisesCleanly) {
  // The shell hands WM_CLOSE on to the default procedure, which destroys the window.
  qorKernel_SetRenderRoutine(RecordingRoutine);
  DrainMessages();
  HWND window = qorKernel_GetWindow();
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  qorKernel_MainLoop();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(qorKernel_Finalize(), S_OK);
  EXPECT_EQ(g_pD3DDev, nullptr);
}

TEST_F(KernelTest, EveryWaitingMessageIsDispatchedBeforeTheNextFrame) {
  qorKernel_SetWndProcCascade(RecordingCascade);
  qorKernel_SetRenderRoutine(FrameEventRoutine);
  DrainMessages();
  HWND window = qorKernel_GetWindow();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageA(window, WM_USER + i, 0, 0));
  EXPECT_EQ(qorKernel_MainLoop(), S_OK);
  const std::vector<std::string> expected = {"msg0", "msg1", "msg2", "msg3", "msg4", "frame"};
  EXPECT_EQ(g_events, expected);

  // The loop can be entered again; it runs until the next break.
  g_events.clear();
  ASSERT_TRUE(PostMessageA(window, WM_USER + 9, 0, 0));
  EXPECT_EQ(qorKernel_MainLoop(), S_OK);
  EXPECT_EQ(g_events, (std::vector<std::string>{"msg9", "frame"}));
}

TEST_F(KernelTest, PauseAndSingleStepReachTheRenderRoutine) {
  qorKernel_SetRenderRoutine(RecordingRoutine);
  HWND window = qorKernel_GetWindow();
  // Space while not paused: the step is cleared by the next frame, to no effect.
  qorKernel_WndProc(window, WM_KEYDOWN, VK_SPACE, 0);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  qorKernel_WndProc(window, WM_KEYDOWN, VK_PAUSE, 0);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  qorKernel_WndProc(window, WM_KEYDOWN, VK_SPACE, 0);
  ASSERT_EQ(qorKernel_Render(), S_OK);  // exactly this frame steps
  ASSERT_EQ(qorKernel_Render(), S_OK);
  qorKernel_WndProc(window, WM_KEYDOWN, VK_PAUSE, 0);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(g_pausedFlags, (std::vector<int>{0, 1, 1, 0, 1, 0}));

  // The command toggles the same flag.
  g_pausedFlags.clear();
  ASSERT_EQ(qorConsole_ExecuteString("Kernel:Pause"), S_OK);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Kernel:Pause"), S_OK);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(g_pausedFlags, (std::vector<int>{1, 0}));
}

TEST_F(KernelTest, KeyMessagesReachTheKeyRoutines) {
  qorKernel_SetKeyDownRoutine(KeyDownRoutine);
  qorKernel_SetKeyUpRoutine(KeyUpRoutine);
  HWND window = qorKernel_GetWindow();
  qorKernel_WndProc(window, WM_KEYDOWN, 'A', 0);
  qorKernel_WndProc(window, WM_KEYDOWN, VK_PAUSE, 0);
  qorKernel_WndProc(window, WM_KEYUP, 'A', 0);
  EXPECT_EQ(g_keysDown, (std::vector<int>{'A', VK_PAUSE}));
  EXPECT_EQ(g_keysUp, (std::vector<int>{'A'}));
}

TEST_F(KernelTest, RoutineSlotsFallBackToTheDefaults) {
  RenderRoutine render = nullptr;
  qorKernel_SetRenderRoutine(RecordingRoutine);
  qorKernel_GetRenderRoutine(&render);
  EXPECT_EQ(render, &RecordingRoutine);
  qorKernel_SetRenderRoutine(nullptr);
  qorKernel_GetRenderRoutine(&render);
  EXPECT_EQ(render, &qorKernel_DefaultRenderRoutine);

  KeyRoutine key = nullptr;
  qorKernel_SetKeyDownRoutine(KeyDownRoutine);
  qorKernel_SetKeyDownRoutine(nullptr);
  qorKernel_GetKeyDownRoutine(&key);
  EXPECT_EQ(key, &qorKernel_DefaultKeyboardRoutine);
  qorKernel_SetKeyUpRoutine(nullptr);
  qorKernel_GetKeyUpRoutine(&key);
  EXPECT_EQ(key, &qorKernel_DefaultKeyboardRoutine);

  WndProcCascade cascade = nullptr;
  qorKernel_SetWndProcCascade(RecordingCascade);
  qorKernel_SetWndProcCascade(nullptr);  // refused: the slot keeps its procedure
  qorKernel_GetWndProcCascade(&cascade);
  EXPECT_EQ(cascade, &RecordingCascade);

  // Start-up puts the render routine and the cascade back.
  ASSERT_EQ(qorKernel_Finalize(), S_OK);
  ASSERT_EQ(StartKernel(), S_OK);
  qorKernel_GetWndProcCascade(&cascade);
  EXPECT_EQ(cascade, &qorKernel_DefaultWndProcCascade);
  qorKernel_GetRenderRoutine(&render);
  EXPECT_EQ(render, &qorKernel_DefaultRenderRoutine);
}

// Every message that reached a cascade, whatever it was.
std::vector<UINT> g_cascaded;
LRESULT CountingCascade(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_cascaded.push_back(message);
  return DefWindowProcA(window, message, wParam, lParam);
}

// A kernel finalised and started again is as at its first start: nothing of the
// last run's routines, pause, single step, update request or cascade reaches
// the new window, not even its first size messages. Started again on its
// window (a device re-created for a new display mode), the run goes on with
// its key routines, its pause with the single step asked for, and the update
// asked for.
struct RestartCase {
  const char* name;
  bool reInitialize;
};

TEST_F(KernelTest, AKernelStartedAgainKeepsNothingOfTheLastRunButWhatItsRunNeeds) {
  for (const RestartCase& c : {RestartCase{"finalised and started", false}, RestartCase{"re-initialised", true}}) {
    SCOPED_TRACE(c.name);
    qorKernel_SetWndProcCascade(CountingCascade);
    qorKernel_SetRenderRoutine(RecordingRoutine);
    qorKernel_SetKeyDownRoutine(KeyDownRoutine);
    qorKernel_SetKeyUpRoutine(KeyUpRoutine);
    qorKernel_WndProc(qorKernel_GetWindow(), WM_KEYDOWN, VK_PAUSE, 0);
    qorKernel_WndProc(qorKernel_GetWindow(), WM_KEYDOWN, VK_SPACE, 0);  // one frame of the pause runs
    qorKernel_UpdateNeed();
    g_keysDown.clear();
    g_keysUp.clear();
    g_pausedFlags.clear();
    if (c.reInitialize) {
      g_cascaded.clear();
      ASSERT_EQ(qorKernel_ReInitialize(), S_OK);
    } else {
      ASSERT_EQ(qorKernel_Finalize(), S_OK);  // the old window's end still reaches its cascade
      g_cascaded.clear();
      ASSERT_EQ(StartKernel(), S_OK);
    }
    DrainMessages();
    EXPECT_EQ(g_cascaded, std::vector<UINT>{});

    WndProcCascade cascade = nullptr;
    RenderRoutine render = nullptr;
    KeyRoutine keyDown = nullptr, keyUp = nullptr;
    qorKernel_GetWndProcCascade(&cascade);
    qorKernel_GetRenderRoutine(&render);
    qorKernel_GetKeyDownRoutine(&keyDown);
    qorKernel_GetKeyUpRoutine(&keyUp);
    EXPECT_EQ(cascade, &qorKernel_DefaultWndProcCascade);
    EXPECT_EQ(render, &qorKernel_DefaultRenderRoutine);
    EXPECT_EQ(keyDown, c.reInitialize ? &KeyDownRoutine : &qorKernel_DefaultKeyboardRoutine);
    EXPECT_EQ(keyUp, c.reInitialize ? &KeyUpRoutine : &qorKernel_DefaultKeyboardRoutine);

    qorKernel_WndProc(qorKernel_GetWindow(), WM_KEYDOWN, 'A', 0);
    qorKernel_WndProc(qorKernel_GetWindow(), WM_KEYUP, 'A', 0);
    EXPECT_EQ(g_keysDown, c.reInitialize ? std::vector<int>{'A'} : std::vector<int>{});
    EXPECT_EQ(g_keysUp, c.reInitialize ? std::vector<int>{'A'} : std::vector<int>{});
    EXPECT_EQ(qorKernel_AreUpdateNeed(), c.reInitialize ? 1 : 0);
    qorKernel_SetRenderRoutine(RecordingRoutine);
    ASSERT_EQ(qorKernel_Render(), S_OK);
    ASSERT_EQ(qorKernel_Render(), S_OK);
    EXPECT_EQ(g_pausedFlags, (c.reInitialize ? std::vector<int>{0, 1} : std::vector<int>{0, 0}));
    qorKernel_SetPause(0);
  }
}

TEST_F(KernelTest, ResizeKeepsTheDeviceReady) {
  qorKernel_SetRenderRoutine(RecordingRoutine);
  qorKernel_WndProc(qorKernel_GetWindow(), WM_SIZE, 0, MAKELPARAM(200, 150));
  EXPECT_EQ(qorKernel_Render(), S_OK);
  // A minimised window (zero size) does not resize.
  qorKernel_WndProc(qorKernel_GetWindow(), WM_SIZE, 0, MAKELPARAM(0, 0));
  EXPECT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(qorKernel_Resize(320, 240), S_OK);
  EXPECT_EQ(qorKernel_Render(), S_OK);
}

TEST_F(KernelTest, MemoryCommandReportsMegabytes) {
  DWORD freeLocal = 0, totalLocal = 0, freeTexture = 0, totalTexture = 0;
  ASSERT_EQ(qorKernel_Memory(&freeLocal, &totalLocal, &freeTexture, &totalTexture), S_OK);
  EXPECT_LE(freeLocal, totalLocal);
  EXPECT_LE(freeTexture, totalTexture);
  ASSERT_EQ(qorConsole_ExecuteString("Kernel:Memory"), S_OK);
  char expected[96];
  std::snprintf(expected, sizeof(expected), "Local: %d/%d; AGP: %d/%d", (int)(freeLocal >> 20),
                (int)(totalLocal >> 20), (int)(freeTexture >> 20), (int)(totalTexture >> 20));
  EXPECT_NE(qorConsoleTest_Text().find(expected), std::string::npos) << qorConsoleTest_Text();
}

TEST_F(KernelTest, TestCommandPrintsTheDemonstration) {
  ASSERT_EQ(qorConsole_ExecuteString("Test"), S_OK);
  const std::string text = qorConsoleTest_Text();
  for (const char* part : {"Console test", "Performing....................", "Done0xfe.", "\tCol5", "Line5",
                           "Press any key...."}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // The root command is reached from any group.
  EXPECT_EQ(qorConsole_ExecuteString("Kernel:Evict"), S_OK);
}

// The kernel finalised and started again prints the demonstration's table of
// random figures of a first start again (on the fixed frame clock, so that
// its waits pass in a few frames).
TEST_F(KernelTest, TestCommandAfterARestartPrintsTheTableOfTheFirstStart) {
  qorSystemTest_SetFixedFrameTime(20);
  std::string tables[2];
  for (std::string& table : tables) {
    ASSERT_EQ(qorKernel_Finalize(), S_OK);
    ASSERT_EQ(StartKernel(), S_OK);
    const size_t before = qorConsoleTest_Text().size();
    ASSERT_EQ(qorConsole_ExecuteString("Test"), S_OK);
    const std::string text = qorConsoleTest_Text().substr(before);
    const size_t from = text.find("\nLine1"), to = text.find("\nDone.\nPress");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    table = text.substr(from, to - from);
  }
  EXPECT_EQ(std::count(tables[0].begin(), tables[0].end(), '\t'), 25) << tables[0];
  EXPECT_EQ(tables[1], tables[0]);
}

TEST_F(KernelTest, InterpreteErrorShowsTheD3DXText) {
  qorKernel_InterpreteError(E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].rfind("D3DX Error|", 0), 0u) << g_boxes[0];
  EXPECT_GT(g_boxes[0].size(), std::string("D3DX Error|").size());
}

TEST_F(KernelTest, ReInitializeStartsAgainOnTheSameWindow) {
  HWND window = qorKernel_GetWindow();
  g_trace.clear();
  ASSERT_EQ(qorKernel_ReInitialize(), S_OK);
  EXPECT_EQ(qorKernel_GetWindow(), window);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_NE(g_pD3DDev, nullptr);
  ASSERT_GE(g_trace.size(), 6u);
  EXPECT_EQ(g_trace[0], "-GLPort");
  EXPECT_EQ(g_trace[5], "+Console");
  qorKernel_SetRenderRoutine(RecordingRoutine);
  EXPECT_EQ(qorKernel_Render(), S_OK);
  // The kernel still owns its window: finalisation destroys it.
  ASSERT_EQ(qorKernel_Finalize(), S_OK);
  EXPECT_FALSE(IsWindow(window));
}

// --- shutdown after the 3D stream drew ----------------------------------------------

// One batch of every family of the 3D stream (sprites, faces, lines, sorted
// sprites, sorted faces) inside the kernel's frame; the draws they made.
uint32_t g_streamDraws = 0;
void EveryBatchRoutine(int) {
  QorDeviceCounters before{}, after{}, last{};
  qorDevice_GetCounters(g_pD3DDev, &before, &last);
  const float centre[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  const float a[3] = {-1, -1, 0}, b[3] = {-1, 1, 0}, c[3] = {1, -1, 0}, d[3] = {1, 1, 0};
  qor3DStream_SBegin(0);
  qor3DStream_SPushXYZRect(10, 10, 30, 30, 0.5f, 1, 0, 0, 1, 1, 0xFFFFFFFFu);
  qor3DStream_SPushUV(centre, 1, 1, 0xFFFF0000u, 0, 0, 0, 1, 1);
  qor3DStream_SEnd();
  qor3DStream_FBegin(0);
  qor3DStream_FPush(a, b, c, d, 0xFF00FF00u, 0xFF00FF00u);
  qor3DStream_FPushVolume(centre, up, 0.5f, 0xFF0000FFu);
  qor3DStream_FEnd();
  qor3DStream_LBegin(0);
  qor3DStream_LPush(a, d, 0xFFFF0000u, 0xFFFF0000u, 0, 1);
  qor3DStream_LEnd();
  qor3DStream_SSBegin(0);
  qor3DStream_SSPush(centre, 0, 0, 1, 1, 1, 1, 0xFFFFFF00u, 0);
  qor3DStream_SSEnd();
  qor3DStream_SFBegin(0);
  qor3DStream_SFPush(a, b, c, d, nullptr, 0xFF00FFFFu, 0, 0, 1, 1);
  qor3DStream_SFEnd();
  qorDevice_GetCounters(g_pD3DDev, &after, &last);
  g_streamDraws = after.drawCalls - before.drawCalls;
}

// The stream's vertex buffers and the console's font are device objects: the
// kernel must release them before the window (and the GL context on it) goes.
class KernelShutdownTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    if (HasFatalFailure()) return;
    qorAssertResetCount();
  }
  // A frame in which every batch family draws once, with or without buffers.
  void FrameWithEveryBatch(bool vertexBuffers) {
    SCOPED_TRACE(vertexBuffers ? "vertex buffers" : "vertex blocks");
    ASSERT_EQ(qorConsole_ExecuteString(vertexBuffers ? "3DStream:UseVertexBuffers 1" : "3DStream:UseVertexBuffers 0"),
              S_OK);
    qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
    // Eye at (0, 0, 10) looking at the origin, so the world sprites are in view.
    qorKernel_SetConfiguration(90, 1, 100, 0, 0, 10, 0, 0, 0, 0, 1, 0);
    qorKernel_SetRenderRoutine(EveryBatchRoutine);
    g_streamDraws = 0;
    ASSERT_EQ(qorKernel_Render(), S_OK);
    EXPECT_EQ(g_streamDraws, 5u);
  }
};

TEST_F(KernelShutdownTest, FinaliseAfterEveryBatchInBothBufferModesAndStartAgain) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FrameWithEveryBatch(false);
    FrameWithEveryBatch(true);
    FrameWithEveryBatch(false);  // back to the blocks, the buffers stay drawn-into
    ASSERT_EQ(qorKernel_Finalize(), S_OK);
    EXPECT_EQ(g_pD3DDev, nullptr);
    EXPECT_EQ(qorKernel_GetWindow(), nullptr);
    ASSERT_EQ(StartKernel(), S_OK);  // a new window and device after the old ones are gone
  }
  FrameWithEveryBatch(true);
  EXPECT_EQ(qorAssertCount(), 0u);
}

TEST_F(KernelShutdownTest, ReInitializeAfterVertexBufferBatches) {
  FrameWithEveryBatch(true);
  HWND window = qorKernel_GetWindow();
  ASSERT_EQ(qorKernel_ReInitialize(), S_OK);  // finalises on the same window, then starts again
  EXPECT_EQ(qorKernel_GetWindow(), window);
  FrameWithEveryBatch(true);
  FrameWithEveryBatch(false);
  ASSERT_EQ(qorKernel_Finalize(), S_OK);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(qorAssertCount(), 0u);
}

TEST_F(KernelShutdownTest, WindowClosedBeforeFinaliseAfterVertexBufferBatches) {
  // The window goes first (the default procedure destroys it on WM_CLOSE): the
  // device objects released afterwards find no context and do nothing.
  FrameWithEveryBatch(true);
  qorKernel_SetRenderRoutine(RecordingRoutine);
  DrainMessages();
  HWND window = qorKernel_GetWindow();
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  qorKernel_MainLoop();
  ASSERT_FALSE(IsWindow(window));
  EXPECT_EQ(qorKernel_Finalize(), S_OK);
  EXPECT_EQ(g_pD3DDev, nullptr);
  ASSERT_EQ(StartKernel(), S_OK);
  FrameWithEveryBatch(true);
}

// Debug text as it reaches the D3DX context.
std::vector<std::string> g_texts;
HRESULT RecordDebugText(ID3DXContext*, float x, float y, D3DCOLOR color, const char* text) {
  char where[64];
  std::snprintf(where, sizeof(where), "%.2f,%.2f,%08X:", x, y, (unsigned)color);
  g_texts.push_back(std::string(where) + text);
  return S_OK;
}
DWORD g_tick = 0;
DWORD FakeTick() { return g_tick; }

class KernelDebugTextTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_texts.clear();
    qorD3DX_SetDebugTextHook(RecordDebugText);
    qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);  // no camera text
    qorKernel_EnableDisplayGrid(0);
  }
  void TearDown() override {
    qorSystemTest_SetTickSource(nullptr);
    qorKernel_EnableDebugOutput(1);
    KernelTest::TearDown();
  }
};

TEST_F(KernelDebugTextTest, FramesDrawTheDefaultRoutineAndTheFrameRate) {
  g_tick = 0x7FFF0000u;
  qorSystemTest_SetTickSource(FakeTick);
  ASSERT_EQ(qorKernel_Render(), S_OK);  // starts a measurement
  for (int i = 1; i <= 4; ++i) {
    g_tick += 100;
    ASSERT_EQ(qorKernel_Render(), S_OK);  // counted
  }
  g_texts.clear();
  g_tick += 600;  // 1000 ms after the start: 4 frames counted
  ASSERT_EQ(qorKernel_Render(), S_OK);
  const std::vector<std::string> expected = {"0.01,0.00,FFFFFFFF:qorKernel_DefaultRenderRoutine()",
                                             "0.85,0.00,FFFFFFFF:FPS=4.0"};
  EXPECT_EQ(g_texts, expected);
}

// The frame-rate measurement and its text go on through a re-initialisation
// (the same run on a new device); a kernel finalised and started again
// measures afresh.
TEST_F(KernelDebugTextTest, TheFrameRateTextGoesOnThroughAReInitialisationOnly) {
  qorSystemTest_SetTickSource(FakeTick);
  struct FrameRateCase {
    RestartCase restart;
    DWORD start;            // far from every measurement before
    const char* afterward;  // the frame-rate text of the first frame after the restart
  };
  const FrameRateCase cases[] = {{{"finalised and started", false}, 0x7FFF0000u, "FPS=0.0"},
                                 {{"re-initialised", true}, 0x10000000u, "FPS=4.0"}};
  // What the fixture sets up, again after each start (a start-up puts them back).
  const auto recordTexts = [] {
    g_texts.clear();
    qorD3DX_SetDebugTextHook(RecordDebugText);
    qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
    qorKernel_EnableDisplayGrid(0);
  };
  for (const FrameRateCase& c : cases) {
    SCOPED_TRACE(c.restart.name);
    recordTexts();
    g_tick = c.start;
    ASSERT_EQ(qorKernel_Render(), S_OK);  // starts a measurement
    for (int i = 1; i <= 4; ++i) {
      g_tick += 100;
      ASSERT_EQ(qorKernel_Render(), S_OK);  // counted
    }
    g_tick += 600;  // 1000 ms after the start: 4 frames counted
    ASSERT_EQ(qorKernel_Render(), S_OK);
    ASSERT_FALSE(g_texts.empty());
    ASSERT_EQ(g_texts.back(), "0.85,0.00,FFFFFFFF:FPS=4.0");
    if (c.restart.reInitialize) {
      ASSERT_EQ(qorKernel_ReInitialize(), S_OK);
    } else {
      ASSERT_EQ(qorKernel_Finalize(), S_OK);
      ASSERT_EQ(StartKernel(), S_OK);
    }
    recordTexts();
    g_tick += 100;
    ASSERT_EQ(qorKernel_Render(), S_OK);
    std::vector<std::string> frameRates;
    for (const std::string& text : g_texts)
      if (text.rfind("0.85,0.00,FFFFFFFF:FPS", 0) == 0) frameRates.push_back(text);
    EXPECT_EQ(frameRates, std::vector<std::string>{std::string("0.85,0.00,FFFFFFFF:") + c.afterward});
  }
}

TEST_F(KernelDebugTextTest, DebugOutputSwitchesSuppressText) {
  // Without the frame rate only the routine's text is drawn.
  qorKernel_EnableDebugOutput(0);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(g_texts, std::vector<std::string>{"0.01,0.00,FFFFFFFF:qorKernel_DefaultRenderRoutine()"});
  qorKernel_EnableDebugOutput(1);

  // Kernel:DebugOutput 0 suppresses every debug text, the frame rate among them.
  g_texts.clear();
  ASSERT_EQ(qorConsole_ExecuteString("Kernel:DebugOutput 0"), S_OK);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(qorKernel_DrawDebugText(0.5f, 0.5f, 0xFFFFFFFFu, "hidden"), S_OK);
  EXPECT_TRUE(g_texts.empty());
  ASSERT_EQ(qorConsole_ExecuteString("Kernel:DebugOutput 1"), S_OK);
  ASSERT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(g_texts.size(), 2u);
  EXPECT_EQ(qorKernel_DrawDebugText(0.5f, 0.25f, 0xFF00FF00u, "shown"), S_OK);
  EXPECT_EQ(g_texts.back(), "0.50,0.25,FF00FF00:shown");
}

struct FullScreenCase {
  int triple;
  int backBuffers;
};

TEST(KernelFullScreen, BuffersArePublishedAndCleared) {
  qorSystemTest_SetMessageBoxHook(RecordBox);
  const FullScreenCase cases[] = {{1, 2}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.triple);
    ASSERT_EQ(qorKernel_Initialize("qorKernelTest", GetModuleHandleA(nullptr), 0, (DWORD)-1, 320, 240, 32, 24, 0,
                                   c.triple),
              S_OK);
    EXPECT_EQ(g_bFullscreen, 1);
    EXPECT_EQ(g_nNumBackBuffers, c.backBuffers);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(g_pBackBuffers[i] != nullptr, i < c.backBuffers) << i;
    EXPECT_NE(g_pPrimaryBuffer, nullptr);
    EXPECT_NE(g_pZBuffer, nullptr);
    if (g_bZBufferLockEnabled) {
      EXPECT_EQ(g_pfZBuffer.dwSize, 32u);
    }
    EXPECT_EQ(qorKernel_Render(), S_OK);
    ASSERT_EQ(qorKernel_Finalize(), S_OK);
    EXPECT_EQ(g_nNumBackBuffers, 0);
    EXPECT_EQ(g_pPrimaryBuffer, nullptr);
    EXPECT_EQ(g_pZBuffer, nullptr);
    for (auto* b : g_pBackBuffers) EXPECT_EQ(b, nullptr);
  }
  qorSystemTest_SetMessageBoxHook(nullptr);
}

TEST(KernelDeviceLoss, FailedFrameEndsTheLoopAndFinalisesTheKernel) {
  g_boxes.clear();
  qorSystemTest_SetMessageBoxHook(RecordBox);
  ASSERT_EQ(StartKernel(), S_OK);
  // The context refuses an empty size: the device is then not ready.
  EXPECT_LT(qorKernel_Resize(0, 100), 0);
  EXPECT_EQ(qorKernel_Render(), E_FAIL);
  EXPECT_EQ(qorKernel_SetBackgroundColor(0xFF000000u), E_FAIL);
  EXPECT_EQ(qorKernel_DrawDebugText(0, 0, 0xFFFFFFFFu, "x"), E_FAIL);
  EXPECT_EQ(qorKernel_Resize(200, 100), S_OK);  // not ready: nothing to do
  EXPECT_EQ(qorKernel_MainLoop(), E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].rfind("D3DX Error|", 0), 0u) << g_boxes[0];
  EXPECT_EQ(qorKernel_Finalize(), E_FAIL);  // the loop has finalised it
  EXPECT_EQ(g_pD3DDev, nullptr);
  qorSystemTest_SetMessageBoxHook(nullptr);
}

TEST(KernelDeviceLoss, SizeMessagesInFullScreenKeepTheKernelRunning) {
  g_boxes.clear();
  qorSystemTest_SetMessageBoxHook(RecordBox);
  ASSERT_EQ(qorKernel_Initialize("qorKernelTest", GetModuleHandleA(nullptr), 0, (DWORD)-1, 320, 240, 32, 24, 0, 0),
            S_OK);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  qorKernel_WndProc(qorKernel_GetWindow(), WM_SIZE, 0, MAKELPARAM(200, 100));
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(qorKernel_Finalize(), S_OK);
  qorSystemTest_SetMessageBoxHook(nullptr);
}

// --- bad input -------------------------------------------------------------------

TEST(KernelBadInput, CallsBeforeStartUpAreRefused) {
  EXPECT_EQ(qorKernel_Resize(640, 480), S_OK);
  EXPECT_EQ(qorKernel_Render(), E_FAIL);
  EXPECT_EQ(qorKernel_SetBackgroundColor(0xFFFFFFFFu), E_FAIL);
  EXPECT_EQ(qorKernel_DrawDebugText(0.5f, 0.5f, 0xFFFFFFFFu, "text"), E_FAIL);
  EXPECT_EQ(qorKernel_Memory(nullptr, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorKernel_Finalize(), E_FAIL);
  EXPECT_EQ(qorKernel_ReInitialize(), E_FAIL);
  EXPECT_EQ(qorKernel_GetWindow(), nullptr);
  EXPECT_EQ(qorKernel_Initialize((HWND) nullptr, 1, (DWORD)-1, 640, 480, 16, 16, 0, 0), E_FAIL);
  // A console line before start-up: the console is not there yet.
  EXPECT_EQ(qorConsole_ExecuteString("Kernel:BgColor 1 2 3"), E_FAIL);
}

TEST(KernelBadInput, CommandsWithOddArgumentsDoNoHarm) {
  qorSystemTest_SetMessageBoxHook(RecordBox);
  ASSERT_EQ(StartKernel(), S_OK);
  const char* lines[] = {
      "Kernel:BgColor 99999999999999999999 -5 abc",
      "Kernel:BgColor \"\" \"\" \"\"",
      "Kernel:DebugOutput",
      "Kernel:DebugOutput 1 2 3",
      "Kernel:Memory extra",
      "Kernel:NoSuchCommand",
      "Kernel:Pause ;;;; Kernel:Pause",
  };
  for (const char* line : lines) EXPECT_EQ(qorConsole_ExecuteString(line), S_OK) << line;
  std::string longLine = "Kernel:BgColor " + std::string(5000, '9');
  EXPECT_EQ(qorConsole_ExecuteString(longLine.c_str()), E_FAIL);
  // Direct calls with fewer arguments than the command takes.
  EXPECT_EQ(qorConsole_ExecuteCommand("Kernel:DebugOutput", "0"), S_OK);
  EXPECT_EQ(qorKernel_DrawDebugText(0, 0, 0xFFFFFFFFu, nullptr), S_OK);
  EXPECT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(qorKernel_Finalize(), S_OK);
  qorSystemTest_SetMessageBoxHook(nullptr);
}

}  // namespace

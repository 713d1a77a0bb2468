// The console over the real system layer: binds follow the asynchronous key
// state and the focus of the kernel's window; the overlay follows the system clock.
#include <gmock/gmock.h>
#include <SDL2/SDL.h>
#include <stdlib.h>

#include <filesystem>

#include "console_fixture.h"
#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "support/temp_folder.h"

using namespace contest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

DWORD g_systemTick = 5000;
DWORD SystemTick() { return g_systemTick; }

class ConsoleOnSystem : public ::testing::Test {
 protected:
  static constexpr const char* kClass = "qorConsoleTestWindow";
  HWND window_ = nullptr;
  std::filesystem::path dir_;
  std::string folder_;

  void SetUp() override {
    qorSystemTest_ResetInput();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassA(&wc), 0);
    window_ = CreateWindowExA(0, kClass, "console test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    SetFocus(window_);
    dir_ = qortest::MakeTempFolder("qorconsolesys");
    ASSERT_FALSE(dir_.empty());
    folder_ = Win(dir_) + "\\";
    qorConsoleTest_SetProgramFolder(folder_.c_str());
    qorConsoleTest_SetKernelWindow(window_);
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("forward", 0, Trace, kForward, 0, 1), S_OK);
    g_trace.clear();
  }
  void TearDown() override {
    qorConsole_Finalize();
    qorConsoleTest_SetKernelWindow(nullptr);
    qorConsoleTest_SetProgramFolder(nullptr);
    qorSystemTest_SetTickSource(nullptr);
    if (IsWindow(window_)) DestroyWindow(window_);
    UnregisterClassA(kClass, GetModuleHandleA(nullptr));
    qorSystemTest_ResetInput();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A key goes down or up on the window; the messages are dispatched and one
  // frame's bind poll runs.
  std::vector<std::string> KeyFrame(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(qorSystem_GetSDLWindow(window_));
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message != WM_QUIT) DispatchMessageA(&m);
    g_trace.clear();
    qorConsole_PollBinds();
    return g_trace;
  }
};

TEST_F(ConsoleOnSystem, BindFollowsTheKeyboard) {
  qorConsole_ExecuteString("Bind w +forward; Bind F2 +forward");
  EXPECT_THAT(KeyFrame(SDL_SCANCODE_W, true), ElementsAre("3002:1:null"));
  EXPECT_THAT(KeyFrame(SDL_SCANCODE_A, true), IsEmpty());
  EXPECT_THAT(KeyFrame(SDL_SCANCODE_W, false), ElementsAre("3002:0:null"));
  EXPECT_THAT(KeyFrame(SDL_SCANCODE_F2, true), ElementsAre("3002:1:null"));
  SetFocus(nullptr);  // another window takes the keyboard
  g_trace.clear();
  qorConsole_PollBinds();
  EXPECT_THAT(g_trace, ElementsAre("3002:0:null"));
}

TEST_F(ConsoleOnSystem, UrgentLinesFollowTheSystemClock) {
  qorSystemTest_SetTickSource(SystemTick);
  g_systemTick = 5000;
  qorConsole_UrgentPrint("first");
  g_systemTick = 7001;
  qorConsoleTest_UrgentUpdate();
  EXPECT_EQ(qorConsoleTest_UrgentLines(), "");
}

}  // namespace

/*
 * Gives tests a real window on the platform layer and lets them play the part of the desktop. The
 * event helpers only queue SDL events addressed to that window; a later PeekMessageA, in drain,
 * takeInput or the test itself, turns them into messages. Dispatched messages reach a procedure
 * that appends them to one shared log, while takeInput hands messages back undispatched and leaves
 * the log alone. A test therefore usually drains, pushes events and then takes the messages.
 */
#pragma once
// A window whose procedure records every message, and helpers that put SDL
// events into SDL's queue as a desktop would.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <vector>

#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"

struct Recorded {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A static inside an inline function is one object for the whole program, so each source file
// including this header sees the same log.
inline std::vector<Recorded>& recorded() {
  static std::vector<Recorded> log;
  return log;
}

// Records before calling DefWindowProcA, so a message sent from within that call is logged after
// the one that caused it.
inline LRESULT RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  recorded().push_back({w, m, wp, lp});
  return DefWindowProcA(w, m, wp, lp);
}

// The key range covers the character and system key messages as well as WM_KEYDOWN and WM_KEYUP.
inline bool isInput(UINT m) {
  return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
}

// Registers a window class of the program.
inline ATOM registerClass(const char* name, WNDPROC proc, UINT style = 0) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  return RegisterClassA(&wc);
}

inline HWND createWindow(const char* cls, DWORD style, int x, int y, int w, int h) {
  return CreateWindowExA(0, cls, "system test", style, x, y, w, h, nullptr, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

class SystemWindowTest : public ::testing::Test {
 protected:
  static constexpr const char* kClass = "qorSystemTestWindow";
  HWND window = nullptr;

  void SetUp() override {
    qorSystemTest_ResetInput();
    ASSERT_NE(registerClass(kClass, RecordingProc, CS_DBLCLKS), 0);
    // Cleared before the window is created, so the log then starts with its creation messages
    // until a test drains.
    recorded().clear();
    window = createWindow(kClass, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 336, 279);
    ASSERT_NE(window, nullptr);
  }

  void TearDown() override {
    // A test may have destroyed the window itself. It has to be gone before its class can be
    // unregistered.
    if (IsWindow(window)) DestroyWindow(window);
    UnregisterClassA(kClass, GetModuleHandleA(nullptr));
    qorSystemTest_ResetInput();
  }

  // Dispatches everything waiting, as the main loop does, and forgets it.
  void drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message != WM_QUIT) DispatchMessageA(&m);
    recorded().clear();
  }

  // Takes the waiting keyboard and mouse messages off the queue.
  std::vector<MSG> takeInput() {
    std::vector<MSG> out;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (isInput(m.message)) out.push_back(m);
    return out;
  }

  Uint32 id() const { return SDL_GetWindowID(qorSystem_GetSDLWindow(window)); }

  void key(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }

  void text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id();
    // Copies at most what SDL's fixed text array holds, terminator included; longer text is cut.
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
  }

  void motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id();
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  }

  void button(Uint8 which, bool down, int x, int y, Uint8 clicks = 1) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id();
    e.button.button = which;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }

  void windowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id();
    e.window.event = event;
    SDL_PushEvent(&e);
  }
};

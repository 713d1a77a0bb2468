#pragma once
// A window shown on the X display that DISPLAY names, for the test programs
// of a display's end (save_on_display.cpp, ends_on_display.cpp).
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "qor/platform/system.h"

namespace qortest {

// The window (of a class of the program's name), shown; null, said on
// standard error in the program's name, when SDL's video did not give one on
// X11.
inline HWND ShowWindowOnX11(const char* program) {
  WNDCLASSA type{};
  type.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) { return DefWindowProcA(window, message, w, l); };
  type.lpszClassName = program;
  RegisterClassA(&type);
  HWND window = CreateWindowExA(0, program, program, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240,
                                nullptr, nullptr, nullptr, nullptr);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!window || !driver || std::strcmp(driver, "x11") != 0) {
    std::fprintf(stderr, "%s: no window on X11 (%s: %s)\n", program, driver ? driver : "no video", SDL_GetError());
    return nullptr;
  }
  ShowWindow(window, SW_SHOW);
  return window;
}

}  // namespace qortest

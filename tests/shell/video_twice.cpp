// SDL's video started twice in one process, for the tests of a display's end
// (tests/shell/shell_end_test.cpp): a window on the display DISPLAY names,
// the video ended (SDL_QuitSubSystem, as a program or a test that starts it
// afresh does), started again on the display named by the program's
// argument and a second window made there; "second window" on standard
// output, and then nothing more is asked of the display, so that only the
// platform's watch of it can end the program when it goes. Exits with 2 to 4
// when a step failed (4: no second window on X11).
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qor/platform/system.h"

namespace {
LRESULT Procedure(HWND window, UINT message, WPARAM w, LPARAM l) { return DefWindowProcA(window, message, w, l); }
HWND MakeWindow() {
  return CreateWindowExA(0, "QorVideoTwice", "Twice", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240,
                         nullptr, nullptr, nullptr, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  WNDCLASSA type{};
  type.lpfnWndProc = Procedure;
  type.lpszClassName = "QorVideoTwice";
  RegisterClassA(&type);
  HWND first = MakeWindow();
  if (!first) return 2;
  DestroyWindow(first);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  setenv("DISPLAY", argv[1], 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 3;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!MakeWindow() || !driver || std::strcmp(driver, "x11") != 0) return 4;
  std::printf("second window\n");
  std::fflush(stdout);
  for (;;) pause();
}

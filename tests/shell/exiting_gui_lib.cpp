// A GUI library that ends the process from inside itself, as a library that
// meets a fault it does not survive does. Logged in (Shell:OpenGUI) while a
// world runs, it puts its own render routine before the kernel's (the
// world's frame, which draws the GUI no more), and on the 30th frame, the
// world's mission well under way, calls exit() with the code 3; built with
// QOR_TEST_GUI_CRASHES, it writes through a null pointer there instead (a
// crash of the program's own, SIGSEGV).
#include <cstdint>
#include <cstdlib>

#include "qor/kernel/kernel.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

RenderRoutine g_next = nullptr;
int g_frames = 0;

void Frame(int paused) {
  if (g_next) g_next(paused);
  if (++g_frames == 30) {
#ifdef QOR_TEST_GUI_CRASHES
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
#else
    std::exit(3);
#endif
  }
}

}  // namespace

EXPORT void Login(int, int) {
  qorKernel_GetRenderRoutine(&g_next);
  qorKernel_SetRenderRoutine(Frame);
}
EXPORT void Logout() {}
EXPORT void Update(uint32_t) {}
EXPORT void Render() {}

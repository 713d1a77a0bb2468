// A GUI library that ends the process from inside itself, as a library that
// meets a fault it does not survive does. Logged in (Shell:OpenGUI) while a
// world runs, it puts its own render routine before the kernel's (the
// world's frame, which draws the GUI no more), and on the 30th frame, the
// world's mission well under way, calls exit() with the code 3; built with
// QOR_TEST_GUI_CRASHES, it writes to a page that may not be written there
// instead (a crash of the program's own, SIGSEGV: a fault of the memory, not a
// null pointer, which the undefined-behaviour sanitizer would report first).
// With QOR_TEST_GUI_CRASH_AT set to "display-gone" it crashes so instead as it
// is logged out once the display is gone (its server stopped), on the main
// thread; with "display-gone-thread", on a thread of its own that it waits for;
// with "display-gone-hold" it never returns from its logout instead, as a
// library waiting for ever on something the display's end took would not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "qor/kernel/kernel.h"
#include "qor/platform/system.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

RenderRoutine g_next = nullptr;
int g_frames = 0;

void WriteToAClosedPage() {
  // Said first, so a test can tell a crash from an end that came before it.
  static const char kSaid[] = "qorTestCrashingGUI: writing to a read-only page\n";
  const ssize_t written = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
  (void)written;
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  volatile int* volatile closed = static_cast<int*>(page);
  *closed = 1;
}

bool CrashesOnceTheDisplayIsGone() {
#ifdef QOR_TEST_GUI_CRASHES
  const char* at = std::getenv("QOR_TEST_GUI_CRASH_AT");
  return at && std::strncmp(at, "display-gone", 12) == 0;
#else
  return false;
#endif
}

void Frame(int paused) {
  if (g_next) g_next(paused);
  if (CrashesOnceTheDisplayIsGone()) return;
  if (++g_frames == 30) {
#ifdef QOR_TEST_GUI_CRASHES
    WriteToAClosedPage();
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
// Logged out as the shell shuts down: after its main loop, which a display
// that went away ends.
EXPORT void Logout() {
  if (!CrashesOnceTheDisplayIsGone() || !qorSystem_DisplayLost()) return;
  if (std::strcmp(std::getenv("QOR_TEST_GUI_CRASH_AT"), "display-gone-hold") == 0)
    for (;;) pause();
  if (std::strcmp(std::getenv("QOR_TEST_GUI_CRASH_AT"), "display-gone-thread") == 0)
    std::thread(WriteToAClosedPage).join();
  else
    WriteToAClosedPage();
}
EXPORT void Update(uint32_t) {}
EXPORT void Render() {}

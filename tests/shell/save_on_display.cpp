// A save by a program with a window on a display, for the tests of a
// display's end (tests/shell/shell_end_test.cpp): the window, then a save of
// 40 MB (all 'n') over the file named, which has several links, stopped in
// its copy in place (the held step): there it writes "in the copy" on
// standard output and goes on once the file "go" is in its working folder.
// Then the message pump until WM_QUIT. A thread of its own meanwhile takes
// the process's signals, as a program's other threads do. Exits with the pump's code (1 when the
// display went away), or 2 to 4 when a step failed (2: no window on X11).
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "qor/platform/system.h"
#include "window_on_x11.h"

namespace {
void AwaitGo(void*) {
  std::printf("in the copy\n");
  std::fflush(stdout);
  while (access("go", F_OK) != 0) usleep(10000);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!qortest::ShowWindowOnX11("qorTestSaveOnDisplay")) return 2;
  std::thread([] {
    for (;;) pause();
  }).detach();
  qorPlatformTest_StopLinkedCopy(AwaitGo, nullptr);
  const std::string content(40 << 20, 'n');
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(argv[1], QOR_SAVE_AS_GIVEN, &file);
  if (!save) return 3;
  DWORD done = 0;
  const bool wrote = qorWriteFile(file, content.data(), DWORD(content.size()), &done, nullptr) && done == content.size();
  if (!qorFileIO_EndSave(save, wrote)) return 4;
  for (MSG m;;) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message == WM_QUIT) return int(m.wParam);
    usleep(10000);
  }
}

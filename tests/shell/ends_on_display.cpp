// Two ends met by a program with a window on a display, for the tests of a
// display's end (tests/shell/shell_end_test.cpp). Says "ready" on standard
// output once its window shows, and then reads nothing of the display until
// the display is lost (its server stopped). By its argument:
// - "abort-in-watcher": its own event watcher aborts (SIGABRT) on the quit
//   that a SIGINT of its own posted before the loss, as SDL hands it the quit
//   in the first pump after the loss, on the thread reading the display's
//   events: an abort of the program's own code, not the display's.
// - "save-after-the-end FILE": its last word at the display's end (the
//   program's handler, which the end calls after waiting for any save's
//   held step) starts a save of 40 MB (all 'n') over FILE, which has several
//   links, on another thread, and waits for the save to reach its held step
//   (at most 10 seconds) before it returns and the end goes on.
// Exits with 2 when a step failed (no window on X11).
#include <SDL2/SDL.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "qor/platform/fileio.h"
#include "qor/platform/platform_test.h"
#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"
#include "window_on_x11.h"

namespace {

int AbortOnTheQuit(void*, SDL_Event* event) {
  if (event->type == SDL_QUIT && qorSystem_DisplayLost()) std::abort();
  return 1;
}

std::atomic<bool> g_ending{false}, g_inTheStep{false};
std::string g_file;

void InTheStep(void*) {
  g_inTheStep = true;
  for (;;) pause();
}

void Save() {
  while (!g_ending) usleep(1000);
  const std::string content(40 << 20, 'n');
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(g_file.c_str(), QOR_SAVE_AS_GIVEN, &file);
  if (!save) return;
  DWORD done = 0;
  const bool wrote = qorWriteFile(file, content.data(), DWORD(content.size()), &done, nullptr) && done == content.size();
  qorFileIO_EndSave(save, wrote);
}

void SaveAtTheEnd(const char*) {
  g_ending = true;
  const timespec tick = {0, 10 * 1000 * 1000};
  for (int waited = 0; !g_inTheStep && waited < 1000; ++waited) nanosleep(&tick, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "abort-in-watcher" && argc == 2) && !(mode == "save-after-the-end" && argc == 3)) return 2;
  if (!qortest::ShowWindowOnX11("qorTestEndsOnDisplay")) return 2;
  if (mode == "abort-in-watcher") {
    SDL_AddEventWatch(AbortOnTheQuit, nullptr);
    raise(SIGINT);  // SDL's quit, posted at the next pump
  } else {
    g_file = argv[2];
    qorPlatformTest_StopLinkedCopy(InTheStep, nullptr);
    qorSystem_SetDisplayEndHandler(SaveAtTheEnd);
    std::thread(Save).detach();
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (!qorSystem_DisplayLost()) usleep(10000);
  if (mode == "abort-in-watcher") qorSystem_PumpSDLEvents();
  for (;;) pause();
}

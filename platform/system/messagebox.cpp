// Message boxes: SDL's on a desktop; printed on standard error when headless.
//
// A box on a desktop holds the program until it is closed, and never deaf:
// - SIGINT and SIGTERM end the program while it shows, as their default
//   action does (killed by the signal; one the program ignores stays
//   ignored): the box's phase in the signals' table (signals.cpp). SDL's own
//   handlers, which only post a quit that nobody reads while the box waits,
//   are not run meanwhile.
// - SDL shows an X11 box from a child process of its own. That child ends
//   with the program (whatever ends it), and its connection's loss is the
//   program's: the display gone under a box ends the program as any loss of
//   the display does (the display's end: the platform's one line, the
//   program's last word, exit code 1, after a save's held step), said once,
//   by the program, not by the child: a program with windows ends through
//   its message loop, any other at once.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "display_deadlines.h"
#include "qor/platform/sdlwindow.h"
#include "signals.h"
#include "system_internal.h"
#include "window_state.h"

namespace {
std::atomic<QorMessageBoxHook> g_hook{nullptr};

struct Button {
  int id;
  const char* text;
};

// The buttons of a box type, in their order on screen.
int ButtonsOf(UINT type, Button out[3]) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: out[0] = {IDOK, "OK"}; out[1] = {IDCANCEL, "Cancel"}; return 2;
    case MB_ABORTRETRYIGNORE:
      out[0] = {IDABORT, "Abort"}; out[1] = {IDRETRY, "Retry"}; out[2] = {IDIGNORE, "Ignore"}; return 3;
    case MB_YESNOCANCEL: out[0] = {IDYES, "Yes"}; out[1] = {IDNO, "No"}; out[2] = {IDCANCEL, "Cancel"}; return 3;
    case MB_YESNO: out[0] = {IDYES, "Yes"}; out[1] = {IDNO, "No"}; return 2;
    case MB_RETRYCANCEL: out[0] = {IDRETRY, "Retry"}; out[1] = {IDCANCEL, "Cancel"}; return 2;
    default: out[0] = {IDOK, "OK"}; return 1;
  }
}

int DefaultIndex(UINT type, int count) {
  int i = (int)((type & MB_DEFMASK) >> 8);
  return i < count ? i : 0;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0];
}

bool DriverIsHeadless(const char* d) {
  return d && (std::strcmp(d, "offscreen") == 0 || std::strcmp(d, "dummy") == 0);
}

// ---- a box showing on a desktop

using IOErrorHandler = int (*)(void*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);

// What a box showing shares with the child SDL forks for it, set before the
// fork (a forked child calls only what is async-signal-safe, or nearly).
struct ShowingBox {
  std::atomic<bool> showing{false};  // a box shows now
  pid_t program = 0;                 // the process that shows it
  // Xlib's setter of its handler of a lost connection.
  SetIOErrorHandler setIOErrorHandler = nullptr;
  // What the box's child process tells the program: that its connection to
  // the display was lost. A page shared with every child (made once, before
  // the first box).
  std::atomic<int>* childLostDisplay = nullptr;
};
ShowingBox& Box() {
  static ShowingBox box;
  return box;
}

std::atomic<int>* ChildLostDisplayFlag() {
  static std::atomic<int>* flag = [] {
    void* page = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : new (page) std::atomic<int>(0);
  }();
  return flag;
}

// Xlib's handler of a lost connection in the box's child: noted for the
// program, which says it; the child ends silently.
int ChildConnectionLost(void*) {
  if (std::atomic<int>* lost = Box().childLostDisplay) lost->store(1);
  _exit(1);
}

// Runs in every child forked while a box shows (SDL's box process): it ends
// when the program ends (SIGKILL on its parent's end, checked once made, in
// case the program ended meanwhile), and leaves the saying of a lost display
// to the program. SIGINT and SIGTERM end it as they end the program (the
// box's phase, inherited).
void InTheBoxsChild() {
  const ShowingBox& box = Box();
  if (!box.showing) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != box.program) _exit(1);
  if (box.setIOErrorHandler) box.setIOErrorHandler(ChildConnectionLost);
}

// From its making to its end a box shows: the signals' phase is the box's,
// and a child forked meanwhile is the box's.
class BoxShowing {
 public:
  BoxShowing() {
    static const bool forkNoted = pthread_atfork(nullptr, nullptr, InTheBoxsChild) == 0;
    (void)forkNoted;
    ShowingBox& box = Box();
    box.childLostDisplay = ChildLostDisplayFlag();
    if (box.childLostDisplay) box.childLostDisplay->store(0);
    box.program = getpid();
    box.setIOErrorHandler = reinterpret_cast<SetIOErrorHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
    qorplatform::EnterSignalPhase(qorplatform::SignalPhase::kBox);
    box.showing = true;
  }
  ~BoxShowing() {
    Box().showing = false;
    qorplatform::LeaveSignalPhase(qorplatform::SignalPhase::kBox);
  }
  BoxShowing(const BoxShowing&) = delete;
  BoxShowing& operator=(const BoxShowing&) = delete;

  // Whether the box's connection to the display was lost.
  static bool LostTheDisplay() { return Box().childLostDisplay && Box().childLostDisplay->load() != 0; }
};

// The display went away under a box: the program ends as at any loss of its
// display (the display's end). The program's own connection hangs up with
// the box's, and is waited for a while (kBoxLossWait); a program without one
// of its own (its video on no window yet) ends so without it.
[[noreturn]] void EndForTheLostDisplay() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(qorplatform::kBoxLossWait);
  do {
    qorSystem_EndIfDisplayLost();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  std::fflush(nullptr);
  qorplatform::EndForTheDisplay();
}
}  // namespace

BOOL qorSystem_IsHeadless() {
  const char* h = std::getenv("QOR_HEADLESS");
  if (h && h[0] && std::strcmp(h, "0") != 0) return TRUE;
  if (DriverIsHeadless(std::getenv("SDL_VIDEODRIVER"))) return TRUE;
  if (SDL_WasInit(SDL_INIT_VIDEO) && DriverIsHeadless(SDL_GetCurrentVideoDriver())) return TRUE;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") ? FALSE : TRUE;
}

void qorplatform::SetMessageBoxHook(QorMessageBoxHook hook) { g_hook = hook; }

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  if (!text) text = "";
  if (!caption) caption = "Error";
  Button buttons[3];
  int count = ButtonsOf(type, buttons);
  int def = DefaultIndex(type, count);
  if (QorMessageBoxHook hook = g_hook.load()) return hook(caption, text, type);
  // Headless is asked again once SDL's video runs: a display that refused
  // its connection leaves SDL drawing offscreen, where no box can show.
  const bool displayNamed = !qorSystem_IsHeadless();
  if (displayNamed && qorSystem_InitSDL() && qorplatform::VideoReady() && !qorSystem_IsHeadless()) {
    SDL_MessageBoxButtonData data[3];
    for (int i = 0; i < count; ++i) {
      data[i].flags = 0;
      if (i == def) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (buttons[i].id == IDCANCEL || (count == 1)) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      data[i].buttonid = buttons[i].id;
      data[i].text = buttons[i].text;
    }
    Uint32 flags = 0;
    switch (type & MB_ICONMASK) {
      case MB_ICONERROR: flags = SDL_MESSAGEBOX_ERROR; break;
      case MB_ICONWARNING: flags = SDL_MESSAGEBOX_WARNING; break;
      case MB_ICONINFORMATION: case MB_ICONQUESTION: flags = SDL_MESSAGEBOX_INFORMATION; break;
      default: break;
    }
    SDL_MessageBoxData box{flags, qorSystem_GetSDLWindow(owner), caption, text, count, data, nullptr};
    int pressed = 0, shown = -1;
    bool lost = false;
    {
      BoxShowing showing;
      shown = SDL_ShowMessageBox(&box, &pressed);
      lost = BoxShowing::LostTheDisplay();
    }
    // A box shown by another program (SDL's zenity) says nothing of the
    // display: the program's own connection does.
    if (lost || qorSystem_DisplayLost()) {
      // A program with windows has a message loop, which ends it in order
      // (exit code 1); any other ends here.
      if (!qorplatform::State().windows.empty()) return buttons[def].id;
      EndForTheLostDisplay();
    }
    if (shown == 0) return pressed > 0 ? pressed : buttons[def].id;
  }
  // Headless, or the desktop refused the box: nothing may wait for a user.
  // A display named that could not be had is said, with why, so that no one
  // waits for a box there.
  char why[1024];
  if (displayNamed && qorSystem_ReachedDisplay(why, sizeof why) == QOR_DISPLAY_UNREACHED)
    std::fprintf(stderr, "qorPlatform: no box can be shown: %s\n", why);
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return buttons[def].id;
}

BOOL MessageBeep(UINT) { return TRUE; }

void OutputDebugStringA(const char* text) {
  if (text) std::fputs(text, stderr);
}

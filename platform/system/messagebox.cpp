// Message boxes: SDL's on a desktop; printed on standard error when headless.
//
// A box on a desktop holds the program until it is closed, and never deaf:
// - SIGINT and SIGTERM end the program while it shows, as their default
//   action does (killed by the signal; one the program ignores stays
//   ignored). SDL's own handlers, which only post a quit that nobody reads
//   while the box waits, are set aside meanwhile.
// - SDL shows an X11 box from a child process of its own. That child ends
//   with the program (whatever ends it), and its connection's loss is the
//   program's: the display gone under a box ends the program as any loss of
//   the display does (the platform's one line, exit code 1), said once, by
//   the program, not by the child: a program with windows ends through its
//   message loop, any other at once.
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

#include "qor/platform/sdlwindow.h"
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

constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
constexpr size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

std::atomic<bool> g_showing{false};  // a box shows now (read in a forked child)
pid_t g_program = 0;                 // the process that shows it
// Xlib's setter of its handler of a lost connection (found before a box
// shows: a forked child calls only what is async-signal-safe, or nearly).
using IOErrorHandler = int (*)(void*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
SetIOErrorHandler g_setIOErrorHandler = nullptr;

// What the box's child process tells the program: that its connection to the
// display was lost. A page shared with every child (made once, before the
// first box).
std::atomic<int>* g_childLostDisplay = nullptr;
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
  if (g_childLostDisplay) g_childLostDisplay->store(1);
  _exit(1);
}

// Runs in every child forked while a box shows (SDL's box process): it ends
// when the program ends (SIGKILL on its parent's end, checked once made, in
// case the program ended meanwhile), takes SIGINT and SIGTERM with their
// default action, and leaves the saying of a lost display to the program.
void InTheBoxsChild() {
  if (!g_showing) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_program) _exit(1);
  for (int sig : kEndingSignals) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
  }
  if (g_setIOErrorHandler) g_setIOErrorHandler(ChildConnectionLost);
}

// SIGINT or SIGTERM while a box shows: the program ends as the signal's
// default action ends it (the box's child with it).
void OnEndingSignal(int sig) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

// From its making to its end a box shows: SIGINT and SIGTERM end the
// program (unless ignored), and a child forked meanwhile is the box's. The
// actions before are put back at the end where they are still this one's.
class BoxShowing {
 public:
  BoxShowing() {
    static const bool forkNoted = pthread_atfork(nullptr, nullptr, InTheBoxsChild) == 0;
    (void)forkNoted;
    g_childLostDisplay = ChildLostDisplayFlag();
    if (g_childLostDisplay) g_childLostDisplay->store(0);
    g_program = getpid();
    g_setIOErrorHandler = reinterpret_cast<SetIOErrorHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
    for (size_t i = 0; i < kEndingCount; ++i) {
      struct sigaction ending = {};
      ending.sa_handler = OnEndingSignal;
      sigemptyset(&ending.sa_mask);
      replaced_[i] = sigaction(kEndingSignals[i], nullptr, &before_[i]) == 0 &&
                     ((before_[i].sa_flags & SA_SIGINFO) || before_[i].sa_handler != SIG_IGN) &&
                     sigaction(kEndingSignals[i], &ending, nullptr) == 0;
    }
    g_showing = true;
  }
  ~BoxShowing() {
    g_showing = false;
    for (size_t i = 0; i < kEndingCount; ++i) {
      struct sigaction now = {};
      if (replaced_[i] && sigaction(kEndingSignals[i], nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
          now.sa_handler == OnEndingSignal)
        sigaction(kEndingSignals[i], &before_[i], nullptr);
    }
  }
  BoxShowing(const BoxShowing&) = delete;
  BoxShowing& operator=(const BoxShowing&) = delete;

  // Whether the box's connection to the display was lost.
  static bool LostTheDisplay() { return g_childLostDisplay && g_childLostDisplay->load() != 0; }

 private:
  struct sigaction before_[kEndingCount] = {};
  bool replaced_[kEndingCount] = {};
};

// The display went away under a box: the program ends as at any loss of its
// display (the platform's line, the program's last word, exit code 1). The
// program's own connection hangs up with the box's; should it not be seen
// gone within a while (no connection of the program's own), the line is said
// here.
[[noreturn]] void EndForTheLostDisplay() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  do {
    qorSystem_EndIfDisplayGone();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  const char* display = std::getenv("DISPLAY");
  std::fprintf(stderr, "%s: the display '%s' went away (the connection to its X server was lost); the program ends\n",
               program_invocation_short_name, display && display[0] ? display : "(unnamed)");
  std::fflush(nullptr);
  _exit(1);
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
  if (!qorSystem_IsHeadless() && qorSystem_InitSDL() && qorplatform::VideoReady() && !qorSystem_IsHeadless()) {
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
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return buttons[def].id;
}

BOOL MessageBeep(UINT) { return TRUE; }

void OutputDebugStringA(const char* text) {
  if (text) std::fputs(text, stderr);
}

// The display's end: what the platform does when the connection to the X
// server its windows are on is lost (the server stopped, its machine gone).
// Xlib would print and exit() inside whatever call met the loss, with the
// program's modules still running. From SDL's video start on X11 the loss is
// said in one line on standard error, and then:
// - once a window is made on the display, the call that met it returns (Xlib
//   marks the display dead, so later calls fail at once) and the next message
//   pump posts WM_QUIT with exit code 1: the program shuts down as after any
//   run. A request the server refuses (which Xlib would also end the process
//   for) ends the run so, said in a line of its own;
// - before the first window, while a GL context is made (the driver does not
//   survive a loss in the middle), and at a crash in the display's libraries
//   once the connection is lost, the process ends at once: the line, the
//   program's last word (qorSystem_SetDisplayEndHandler), exit 1.
//
//   what               when                   does
//   the watcher        the watch's start to   polls the connections and the bell (an eventfd rung at the
//   thread             the video's end        loss, a new connection, a fault asking for the ranges):
//                                             notes a hang-up as the loss even while the program is
//                                             silent; ends the process at kLastDeadline
//   SIGPIPE            from the video's start a handler that does nothing: a write to the closed
//                                             connection fails (EPIPE), never a silent exit 141 (a
//                                             program's own handler is kept)
//   SIGSEGV, SIGBUS,   from the watch's start once the connection is lost, a fault in the display's
//   SIGABRT                                   libraries' code, in SDL's on a thread reading the
//                                             display's events, or anywhere on a thread making a GL
//                                             context ends the process (SIGABRT, Xlib asserting: on
//                                             those two threads only); any other goes to the action
//                                             before
//   SIGTERM, SIGINT    from the loss          end the process
//   kLastDeadline      after the loss         the process ends, whatever it does
//   kLongestHeldStep   at any end             the longest it waits for a save's held step
// (their figures: below, and nowhere else).
//
// The display's libraries are Xlib and its extensions (libX*), xcb, GL's
// (libGL*, libEGL, libglapi, Mesa's *_dri.so, libgallium), libxshmfence.
// Their code's address ranges (and SDL's) are read outside the handlers
// (dl_iterate_phdr) as the watch starts, a context is made and the loss is
// noted, and by the watcher when a fault is outside them (a driver loaded
// since, as a window is made); the handlers only compare. Xlib is SDL's, its
// calls looked up by name: neither the build nor an SDL without X11 needs its
// library. A Xlib without an exit handler (before 1.7), or no watcher: every
// loss ends at once.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "fileio/fileio_internal.h"
#include "qor/platform/sdlwindow.h"
#include "system_internal.h"

// Last: with SDL's X11 it brings Xlib's header, whose macros take common words.
#include <SDL2/SDL_syswm.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long long kSlower = 4;  // the sanitized build ends several times slower
#else
constexpr long long kSlower = 1;
#endif
constexpr long long kLastDeadline = 1500 * kSlower;  // ms
constexpr long kLongestHeldStep = 10000;             // ms
constexpr int kGuarded[] = {SIGSEGV, SIGBUS, SIGABRT};
constexpr timespec kTick = {0, 10 * 1000 * 1000};  // a wait's step in a signal handler

struct Connection {
  int fd;
  ino_t socket;  // its socket's inode: a number closed and used again is not it
  bool operator==(const Connection&) const = default;
};
struct Range {
  uintptr_t from, to;
  bool sdl;  // SDL's code: the display's only on a thread reading the display's events
  bool operator==(const Range&) const = default;
};

// One watch, cleared as its video ends. A signal handler reads only plain
// data written before it is counted, and atomics.
struct Watch {
  bool started, watching, quitPosted;
  char name[256], line[512], refusal[192];  // the display's; the line of its loss ("": none yet); a refused request
  std::atomic<long long> lostAt;  // the loss's time (Now(), ns); 0: no loss
  std::atomic<int> said;  // the line: 0 unsaid, 1 being written (by another thread, perhaps), 2 written
  std::atomic<bool> stopping;
  Connection connections[8];
  std::atomic<int> connectionCount;
  Range ranges[64];
  std::atomic<int> rangeCount, rangeReadings;  // the ranges, and how often the watcher read them again
  std::atomic<bool> rangesAsked;               // by a fault outside them: read again
  std::atomic<pthread_t> reading, making;  // a thread reading the display's events, one making a GL context (0: none)
  void* deferred;  // the windows' display: Xlib's exit handler is ours, the main loop ends its loss
  void* refusing;  // the display that refused a request first
  int bell;
  pthread_t watcher;
};
Watch g_watch;
std::atomic<bool> g_ending{false};
std::atomic<QorDisplayEndHandler> g_handler{nullptr};
struct sigaction g_before[3];  // kGuarded's actions before the guard's

// Adds an item to a list a signal handler may read (written, then counted);
// false when it is there already or there is no room.
template <typename T, size_t N>
bool Add(T (&list)[N], std::atomic<int>& count, const T& item) {
  const int n = count;
  if (n == int(N) || std::find(list, list + n, item) != list + n) return false;
  list[n] = item;
  count = n + 1;
  return true;
}

long long Now() { return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1); }

void MakeLine(const char* name) {
  std::snprintf(g_watch.name, sizeof g_watch.name, "%s", name && name[0] ? name : "(unnamed)");
  std::snprintf(g_watch.line, sizeof g_watch.line,
                "%s: the display '%s' went away (the connection to its X server was lost); the program ends\n",
                program_invocation_short_name, g_watch.name);
}

// From here to OnCrash: async-signal-safe, errno kept.
void Say() {
  int unsaid = 0;
  if (!g_watch.said.compare_exchange_strong(unsaid, 1)) return;
  const int saved = errno;
  const size_t length = std::strlen(g_watch.line);
  for (size_t done = 0, n = 1; done < length && n > 0; done += n)
    n = size_t(std::max<ssize_t>(0, write(STDERR_FILENO, g_watch.line + done, length - done)));
  g_watch.said = 2;
  errno = saved;
}

bool Lost() { return g_watch.lostAt != 0; }

bool StillOpen(const Connection& c) {
  struct stat st;
  return fstat(c.fd, &st) == 0 && st.st_ino == c.socket;
}

bool HungUp(const Connection& c) {
  pollfd p = {c.fd, POLLRDHUP, 0};
  return StillOpen(c) && poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// The loss noted, or a connection hung up (the server closed it, or xcb shut
// it down after a failed read or write, which Xlib's handler may not hear of).
bool ConnectionLost() {
  return Lost() || std::any_of(g_watch.connections, g_watch.connections + g_watch.connectionCount, HungUp);
}

[[noreturn]] void EndProcess() {
  if (g_ending.exchange(true))  // a second caller waits for the first
    for (;;) pause();
  qorfileio::AwaitHeldStep(kLongestHeldStep);
  Say();
  for (int waited = 0; g_watch.said == 1 && waited < 20; ++waited) nanosleep(&kTick, nullptr);  // another's Say
  if (const QorDisplayEndHandler handler = g_handler) handler(g_watch.name);
  _exit(1);
}

// A signal sent by a process is raised again; a fault happens again on
// return, to the action before.
void OnCrash(int number, siginfo_t* info, void* context) {
  const int saved = errno;
#if defined(__x86_64__)
  const uintptr_t at = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  const uintptr_t at = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  const uintptr_t at = 0;
#endif
  Watch& w = g_watch;
  const bool sent = info->si_code <= 0, reading = w.reading == pthread_self();
  const auto inDisplayCode = [&] {
    return std::any_of(w.ranges, w.ranges + w.rangeCount,
                       [&](const Range& r) { return at >= r.from && at < r.to && (!r.sdl || reading); });
  };
  // A library loaded since the ranges were read (the GL driver, as a window
  // is made): the watcher reads them again, waited for a while.
  for (int waited = 0, readings = w.rangeReadings; number != SIGABRT && !sent && ConnectionLost() && w.watching &&
                                                    !inDisplayCode() && waited < 50 && readings == w.rangeReadings;
       ++waited) {
    if (!w.rangesAsked.exchange(true)) eventfd_write(w.bell, 1);
    nanosleep(&kTick, nullptr);
  }
  const bool making = w.making == pthread_self();  // all of it the driver's and SDL's code
  if (ConnectionLost() && (making || (number == SIGABRT ? reading : !sent && inDisplayCode()))) EndProcess();
  const int i = int(std::find(std::begin(kGuarded), std::end(kGuarded), number) - std::begin(kGuarded));
  sigaction(number, &g_before[i], nullptr);
  if (sent) raise(number);
  errno = saved;
}

int AddRanges(dl_phdr_info* info, size_t, void*) {
  const char* slash = std::strrchr(info->dlpi_name, '/');
  const char* name = slash ? slash + 1 : info->dlpi_name;
  const size_t length = std::strlen(name);
  bool display = length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0;
  for (const char* prefix : {"libX", "libxcb", "libGL", "libEGL", "libglapi", "libgallium", "libxshmfence"})
    display = display || std::strncmp(name, prefix, std::strlen(prefix)) == 0;
  const bool sdl = std::strncmp(name, "libSDL2", 7) == 0;
  for (int i = 0; i < info->dlpi_phnum && (display || sdl) && std::strstr(name, ".so"); ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
      Add(g_watch.ranges, g_watch.rangeCount, {from, from + segment.p_memsz, sdl});
  }
  return 0;
}

void Ring() {
  if (g_watch.watching) eventfd_write(g_watch.bell, 1);
}

// The loss noted, once: said, SIGTERM and SIGINT made its end, the watcher
// counting the last deadline (without a watcher the process ends now).
void NoteLoss() {
  long long none = 0;
  if (!g_watch.lostAt.compare_exchange_strong(none, Now())) return;
  Say();
  dl_iterate_phdr(AddRanges, nullptr);  // with the libraries loaded since, where a crash may follow
  struct sigaction end = {};
  end.sa_handler = [](int) { EndProcess(); };
  sigemptyset(&end.sa_mask);
  for (int number : {SIGTERM, SIGINT}) sigaddset(&end.sa_mask, number);
  for (int number : {SIGTERM, SIGINT}) sigaction(number, &end, nullptr);
  if (!g_watch.watching) std::fflush(nullptr), EndProcess();
  Ring();
}

void NoteIfHungUp() {
  if (g_watch.started && !Lost() && ConnectionLost()) NoteLoss();
}

void* Watcher(void*) {
  Watch& w = g_watch;
  bool ignored[8] = {};  // reported, closed, or no longer the socket it was
  while (!w.stopping) {
    pollfd polled[9] = {{w.bell, POLLIN, 0}};  // poll passes over a negative descriptor
    const int count = w.connectionCount;
    for (int i = 0; i < count; ++i) polled[i + 1] = {ignored[i] ? -1 : w.connections[i].fd, POLLRDHUP, 0};
    const long long lostAt = w.lostAt, left = lostAt + kLastDeadline * 1000000 - Now();
    if (lostAt && left <= 0) EndProcess();
    if (poll(polled, nfds_t(count + 1), lostAt ? int(left / 1000000 + 1) : -1) <= 0) continue;
    // The bell: the loss, the connections or the libraries changed; look again.
    eventfd_t rung;
    if (polled[0].revents && eventfd_read(w.bell, &rung) == 0 && w.rangesAsked.exchange(false))
      dl_iterate_phdr(AddRanges, nullptr), ++w.rangeReadings;
    for (int i = 0; i < count; ++i)
      if (polled[i + 1].revents) {
        if (HungUp(w.connections[i])) NoteLoss();
        ignored[i] = true;
      }
  }
  return nullptr;
}

// The video ended (its display closed, or its connections gone): the watch
// is cleared, unless the display was lost (the process is then ending).
void EndWatch() {
  Watch& w = g_watch;
  if (!w.started || Lost()) return;
  if (w.watching) {
    w.stopping = true;
    Ring();
    pthread_join(w.watcher, nullptr);
    close(w.bell);
  }
  w.~Watch();
  new (&w) Watch();
}

void AddConnection(int fd) {
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && Add(g_watch.connections, g_watch.connectionCount, {fd, st.st_ino})) Ring();
}

void SetXlibHandlers();

void StartWatch(const char* name) {
  Watch& w = g_watch;
  if (w.started && std::none_of(w.connections, w.connections + w.connectionCount, StillOpen))
    EndWatch();  // the video ended unseen
  if (w.started) return;
  w.started = true;
  SetXlibHandlers();
  MakeLine(name);
  qorplatform::ForEachXServerSocket(AddConnection);  // SDL's video keeps more than one
  dl_iterate_phdr(AddRanges, nullptr);
  static bool guarded = false;  // once: a watch cleared leaves the guard nothing to take
  struct sigaction guard = {};
  guard.sa_sigaction = OnCrash;
  guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&guard.sa_mask);
  for (int i = 0; i < 3 && !guarded; ++i) sigaction(kGuarded[i], &guard, &g_before[i]);
  guarded = true;
  // The watcher takes no signal of the process's.
  sigset_t all, before;
  sigfillset(&all);
  w.bell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  w.watching = w.bell >= 0 && pthread_create(&w.watcher, nullptr, Watcher, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!w.watching && w.bell >= 0) close(w.bell);
}

#if defined(SDL_VIDEO_DRIVER_X11)

template <typename F>
F Xlib(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Xlib's handler of a lost connection: Xlib ends the process once it returns
// unless the display's exit handler is the one that does nothing
// (WatchDisplayOf).
int OnConnectionLost(Display* display) {
  if (!g_watch.line[0]) MakeLine(DisplayString(display));  // in SDL's video start
  NoteLoss();
  if (display != g_watch.deferred || g_watch.making != 0) std::fflush(nullptr), EndProcess();
  return 0;
}

// Xlib's handler of a refused request (its own prints and ends the process):
// the first is noted for the pump (QuitIfDisplayLost).
int OnRequestRefused(Display* display, XErrorEvent* event) {
  Watch& w = g_watch;
  if (w.refusing) return 0;
  w.refusing = display;
  char text[128] = "";
  if (const auto errorText = Xlib<int (*)(Display*, int, char*, int)>("XGetErrorText"))
    errorText(display, event->error_code, text, sizeof text);
  std::snprintf(w.refusal, sizeof w.refusal, "request %d.%d: %s", int(event->request_code), int(event->minor_code),
                text[0] ? text : "an error");
  return 0;
}

// Xlib's extensions' handler of an extension the server lacks: a lost
// connection answers no query, and its loss is said in the one line alone.
using ExtensionMissing = int (*)(Display*, const char*, const char*);
ExtensionMissing g_extensionMissingBefore = nullptr;
int OnExtensionMissing(Display* display, const char* extension, const char* reason) {
  return ConnectionLost() || !g_extensionMissingBefore ? 0 : g_extensionMissingBefore(display, extension, reason);
}

void SetXlibHandlers() {
  static bool set = false;
  const auto setHandler = Xlib<XIOErrorHandler (*)(XIOErrorHandler)>("XSetIOErrorHandler");
  if (set || !setHandler) return;
  set = true;
  setHandler(OnConnectionLost);
  if (const auto setError = Xlib<XErrorHandler (*)(XErrorHandler)>("XSetErrorHandler")) setError(OnRequestRefused);
  if (const auto setMissing = Xlib<ExtensionMissing (*)(ExtensionMissing)>("XSetExtensionErrorHandler"))
    g_extensionMissingBefore = setMissing(OnExtensionMissing);
}

#else
void SetXlibHandlers() {}
#endif

}  // namespace

void qorplatform::BeforeVideo() {
  // A handler rather than SIG_IGN, so that a program started from this one
  // has the default action back.
  struct sigaction before = {}, take = {};
  take.sa_handler = [](int) {};
  take.sa_flags = SA_RESTART;
  sigemptyset(&take.sa_mask);
  if (sigaction(SIGPIPE, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL)
    sigaction(SIGPIPE, &take, nullptr);
  SetXlibHandlers();
}

void qorplatform::AfterVideo() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) StartWatch(std::getenv("DISPLAY"));
}

void qorplatform::WatchDisplayOf([[maybe_unused]] SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const bool x11 = window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
  Display* display = x11 ? info.info.x11.display : nullptr;
  if (!display || display == g_watch.deferred) return;
  StartWatch(DisplayString(display));
  AddConnection(ConnectionNumber(display));
  const auto setExit = Xlib<void (*)(Display*, void (*)(Display*, void*), void*)>("XSetIOErrorExitHandler");
  const auto addExtension = Xlib<XExtCodes* (*)(Display*)>("XAddExtension");
  const auto setClose = Xlib<void* (*)(Display*, int, int (*)(Display*, XExtCodes*))>("XESetCloseDisplay");
  if (!g_watch.watching || !setExit || g_watch.deferred) return;
  // The watch ends as the display closes (its video ends), before its connection does.
  if (XExtCodes* codes = addExtension && setClose ? addExtension(display) : nullptr)
    setClose(display, codes->extension, [](Display*, XExtCodes*) { EndWatch(); return 0; });
  setExit(display, [](Display*, void*) {}, nullptr);
  g_watch.deferred = display;
#endif
}

void* qorSystem_CreateGLContext(SDL_Window* window) {
  const pthread_t before = g_watch.making.exchange(pthread_self());
  SDL_GLContext context = SDL_GL_CreateContext(window);
#if defined(SDL_VIDEO_DRIVER_X11)
  // Mesa's software driver starts MIT-SHM at its first frame; started here,
  // as a part of the context's making: Xlib takes a lost connection's silence
  // for a garbled answer and prints "ignoring invalid extension event".
  const auto shm = Xlib<int (*)(Display*)>("XShmQueryExtension");
  if (context && g_watch.deferred && shm && !ConnectionLost()) shm(static_cast<Display*>(g_watch.deferred));
#endif
  g_watch.making = before;
  if (g_watch.started) dl_iterate_phdr(AddRanges, nullptr);  // the GL driver, loaded for the first context
  return context;
}

bool qorplatform::WaitForDisplayEvent(SDL_Event* event) {
  const pthread_t before = g_watch.reading.exchange(pthread_self());
  const bool got = event ? SDL_WaitEvent(event) == 1 : (SDL_PumpEvents(), true);
  g_watch.reading = before;
  return got;
}

void qorSystem_PumpSDLEvents() { qorplatform::WaitForDisplayEvent(nullptr); }

void qorplatform::QuitIfDisplayLost() {
  Watch& w = g_watch;
  NoteIfHungUp();
#if defined(SDL_VIDEO_DRIVER_X11)
  // A refused request: whether the server is still there is asked with a
  // round trip (outside Xlib's handlers, which may make no request); a server
  // going away closes the connection, and its loss is said instead.
  if (const auto sync = Xlib<int (*)(Display*, int)>("XSync"); w.refusing && !Lost() && sync) {
    sync(static_cast<Display*>(w.refusing), 0);
    if (int unsaid = 0; !Lost() && w.said.compare_exchange_strong(unsaid, 2))
      std::fprintf(stderr, "%s: the display '%s' refused a request (%s); the program ends\n",
                   program_invocation_short_name, w.name, w.refusal);
    NoteLoss();
  }
#endif
  if (Lost() && !std::exchange(w.quitPosted, true)) PostQuitMessage(1);
}

const char* qorSystem_DisplayLost() {
  NoteIfHungUp();
  return Lost() ? g_watch.name : nullptr;
}

void qorSystem_SetDisplayEndHandler(QorDisplayEndHandler handler) { g_handler = handler; }

void qorSystem_EndIfDisplayGone() {
  // An exit met while SDL's video starts (Xlib's own handler found the
  // connection lost before the watch started): the display is the one
  // DISPLAY names, its connection among the process's sockets, hung up.
  const char* named = std::getenv("DISPLAY");
  if (!g_watch.line[0] && named && named[0]) MakeLine(named);
  if (g_watch.connectionCount == 0) qorplatform::ForEachXServerSocket(AddConnection);
  if (g_watch.line[0] && ConnectionLost()) EndProcess();
}

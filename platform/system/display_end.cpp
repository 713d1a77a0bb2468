// The display's end: what the platform does when the connection to the X
// server its windows are on is lost (the server stopped, its machine gone).
// Xlib's own answer is to print and exit() from inside whatever call met the
// loss, with the program's modules still running. From SDL's video start on
// X11 (or a window's making, after a video started elsewhere) the platform
// answers instead:
// - once a window is made on the display, the loss is said in one line on
//   standard error, the call that met it returns (Xlib marks the display
//   dead, so later calls on it fail at once), and the next message pump posts
//   WM_QUIT with exit code 1: the main loop ends and the program shuts down
//   as after any run. A request the server refuses (Xlib would end the
//   process for it too) ends the run the same way, said in a line of its own.
// - before the first window, while a GL context is made (the driver does not
//   survive a loss in the middle), and on a crash inside the display's
//   libraries once the connection is lost, the process ends at once: the
//   line, the program's last word (qorSystem_SetDisplayEndHandler), exit 1.
// - whatever the program does, it ends so kLastDeadline after the loss, and
//   at once on SIGTERM or SIGINT; either end first waits (kLongestHeldStep at
//   most) for a save's held step to end (qorfileio::HeldSignals).
//
// Its parts, and every figure (nowhere else):
//   thread    the watcher: from the watch's start to the video's end. Polls
//             the bell (an eventfd rung when the loss is noted or the
//             connections change) and the connections to the server; notes
//             the loss at their hang-up, so that the deadline counts from the
//             server's going even while the program does not talk to it, and
//             ends the process at the last deadline.
//   signals   SIGPIPE         from the video's start: a handler that does
//                             nothing, so a write to the closed connection
//                             fails (EPIPE) and xcb notes the loss, never a
//                             silent end with 141 (a program's own is kept)
//             SIGSEGV, SIGBUS from the watch's start to the video's end: a
//                             fault in the display's libraries' code (in
//                             SDL's too while the faulting thread reads the
//                             display's events) once the connection is lost
//                             ends the process so; any other goes to the
//                             action before (a crash stays a crash)
//             SIGABRT         the same, for an abort while the thread reads
//                             the display's events (Xlib asserts when SDL
//                             reads on in an answer whose call met the loss)
//             SIGTERM, SIGINT from the loss on: end the process so
//   deadlines kLastDeadline     1.5 s after the loss (6 s in the sanitized
//                               build, which ends slower and looks for leaks)
//             kLongestHeldStep  10 s: the longest an end waits for a save
// The display's libraries are Xlib and its extensions (libX*), xcb, GL's
// (libGL*, libEGL, libglapi, Mesa's *_dri.so and libgallium) and
// libxshmfence: the address ranges of their code (and SDL's) are read as the
// watch starts and after each GL context is made, never in a handler.
// Xlib is SDL's, its calls looked up by name: neither the build nor an SDL
// without X11 needs its library. With a Xlib that has no exit handler (before
// 1.7), or no watcher thread, every loss ends the process at once.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "fileio/fileio_internal.h"
#include "qor/platform/sdlwindow.h"
#include "system_internal.h"

// Last: with SDL's X11 it brings Xlib's header, whose macros take common words.
#include <SDL2/SDL_syswm.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long long kSlower = 4;
#else
constexpr long long kSlower = 1;
#endif
constexpr long long kLastDeadline = 1500 * kSlower;  // milliseconds
constexpr long kLongestHeldStep = 10000;             // milliseconds
constexpr int kMostConnections = 8, kMostRanges = 64, kMostDisplays = 4;

struct Connection {
  int fd;
  ino_t socket;  // its socket's inode: a number closed and used again is not it
};
struct Range {
  uintptr_t from, to;
  bool sdl;  // SDL's own code: the display's only while the thread reads the display's events
};

// One watch, from its start to the video's end (then all of it is cleared,
// and the next start watches afresh). What a signal handler reads is plain
// data written before it is counted, or atomic.
struct Watch {
  bool started;
  char name[256];                 // the display's
  char line[512];                 // the line that says its loss
  size_t lineLength;
  std::atomic<long long> lostAt;  // when the loss was noted (CLOCK_MONOTONIC, ns); 0: not lost
  std::atomic<bool> said;
  Connection connections[kMostConnections];
  std::atomic<int> connectionCount;
  Range ranges[kMostRanges];
  std::atomic<int> rangeCount;
  std::atomic<pthread_t> reading;  // the thread in SDL's reading of the display's events (0: none)
  std::atomic<int> makingContexts;
  struct sigaction segvBefore, busBefore, abortBefore;
  bool guarded;
  // Outside handlers only.
  void* deferred[kMostDisplays];  // the displays whose loss the main loop ends (Xlib's exit handler is ours)
  int deferredCount;
  bool quitPosted;
  void* refusing;  // the display that refused a request first
  char refusal[192];
  int bell;
  pthread_t watcher;
  bool watching;
  std::atomic<bool> stopping;
};
Watch g_watch;
// The process's, never cleared.
std::atomic<bool> g_ending{false};
std::atomic<QorDisplayEndHandler> g_handler{nullptr};

long long Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void MakeLine(const char* name) {
  Watch& w = g_watch;
  std::snprintf(w.name, sizeof w.name, "%s", name && name[0] ? name : "(unnamed)");
  const int n = std::snprintf(w.line, sizeof w.line,
                              "%s: the display '%s' went away (the connection to its X server was lost); the program "
                              "ends\n",
                              program_invocation_short_name, w.name);
  w.lineLength = n > 0 ? std::min(size_t(n), sizeof w.line - 1) : 0;
}

// From here to EndProcess: async-signal-safe, errno kept.
void Say() {
  Watch& w = g_watch;
  if (w.said.exchange(true)) return;
  const int saved = errno;
  for (size_t done = 0; done < w.lineLength;) {
    const ssize_t n = write(STDERR_FILENO, w.line + done, w.lineLength - done);
    if (n > 0) done += size_t(n);
    else if (n == 0 || errno != EINTR) break;
  }
  errno = saved;
}

bool Lost() { return g_watch.lostAt != 0; }

bool HungUp(const Connection& c) {
  struct stat st;
  pollfd p = {c.fd, POLLRDHUP, 0};
  return fstat(c.fd, &st) == 0 && st.st_ino == c.socket && poll(&p, 1, 0) == 1 &&
         (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// The loss noted, or a connection hung up (the server closed it, or xcb shut
// it down on a failed read or write: the display's libraries may meet that
// without Xlib's handler hearing of it).
bool ConnectionLost() {
  if (Lost()) return true;
  for (int i = 0, count = g_watch.connectionCount; i < count; ++i)
    if (HungUp(g_watch.connections[i])) return true;
  return false;
}

bool ReadingHere() { return g_watch.reading == pthread_self(); }

bool InDisplayCode(uintptr_t address) {
  for (int i = 0, count = g_watch.rangeCount; i < count; ++i) {
    const Range& r = g_watch.ranges[i];
    if (address >= r.from && address < r.to && (!r.sdl || ReadingHere())) return true;
  }
  return false;
}

// Ends the process as the display's end. A second caller waits for the first.
[[noreturn]] void EndProcess() {
  if (g_ending.exchange(true))
    for (;;) pause();
  qorfileio::AwaitHeldStep(kLongestHeldStep);
  Say();
  if (const QorDisplayEndHandler handler = g_handler) handler(g_watch.name);
  _exit(1);
}

void OnEndSignal(int) { EndProcess(); }

uintptr_t FaultingInstruction(void* context) {
#if defined(__x86_64__)
  return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  (void)context;
  return 0;
#endif
}

// A signal sent by a process is raised again; a fault happens again on
// return, to the action before.
void OnCrash(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  if (info->si_code > 0 && ConnectionLost() && InDisplayCode(FaultingInstruction(context))) EndProcess();
  sigaction(signal, signal == SIGSEGV ? &g_watch.segvBefore : &g_watch.busBefore, nullptr);
  if (info->si_code <= 0) raise(signal);
  errno = saved;
}

void OnAbort(int, siginfo_t*, void*) {
  const int saved = errno;
  if (ReadingHere() && ConnectionLost()) EndProcess();
  sigaction(SIGABRT, &g_watch.abortBefore, nullptr);
  raise(SIGABRT);
  errno = saved;
}

// Sets the crash guard, or puts the actions before back where it is still set.
void Guard(bool on) {
  Watch& w = g_watch;
  if (on == w.guarded) return;
  if (!on) {
    for (const auto& [number, before] :
         {std::pair{SIGSEGV, &w.segvBefore}, std::pair{SIGBUS, &w.busBefore}, std::pair{SIGABRT, &w.abortBefore}}) {
      struct sigaction now = {};
      if (sigaction(number, nullptr, &now) == 0 && (now.sa_sigaction == OnCrash || now.sa_sigaction == OnAbort))
        sigaction(number, before, nullptr);
    }
    w.guarded = false;
    return;
  }
  struct sigaction guard = {};
  guard.sa_sigaction = OnCrash;
  guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&guard.sa_mask);
  w.guarded = sigaction(SIGSEGV, &guard, &w.segvBefore) == 0 && sigaction(SIGBUS, &guard, &w.busBefore) == 0;
  guard.sa_sigaction = OnAbort;
  if (w.guarded) sigaction(SIGABRT, &guard, &w.abortBefore);
}

void Ring() {
  if (g_watch.watching) eventfd_write(g_watch.bell, 1);
}

// The loss noted, once: said; SIGTERM and SIGINT end the process; the
// watcher counts the last deadline (without one, the process ends now).
void NoteLoss() {
  long long none = 0;
  if (!g_watch.lostAt.compare_exchange_strong(none, Now())) return;
  Say();
  struct sigaction end = {};
  end.sa_handler = OnEndSignal;
  sigemptyset(&end.sa_mask);
  sigaddset(&end.sa_mask, SIGTERM);
  sigaddset(&end.sa_mask, SIGINT);
  sigaction(SIGTERM, &end, nullptr);
  sigaction(SIGINT, &end, nullptr);
  if (!g_watch.watching) {
    std::fflush(nullptr);
    EndProcess();
  }
  Ring();
}

void* Watcher(void*) {
  Watch& w = g_watch;
  bool ignored[kMostConnections] = {};  // closed, or not the socket it was
  while (!w.stopping) {
    pollfd polled[1 + kMostConnections] = {{w.bell, POLLIN, 0}};
    int of[1 + kMostConnections];
    nfds_t count = 1;
    for (int i = 0, n = w.connectionCount; i < n; ++i)
      if (!ignored[i]) of[count] = i, polled[count++] = {w.connections[i].fd, POLLRDHUP, 0};
    const long long lostAt = w.lostAt;
    const long long left = lostAt + kLastDeadline * 1000000 - Now();
    if (lostAt && left <= 0) EndProcess();
    if (poll(polled, count, lostAt ? int((left + 999999) / 1000000) : -1) <= 0) continue;
    eventfd_t rung;
    if (polled[0].revents) {  // the loss or the connections changed: look again
      eventfd_read(w.bell, &rung);
      continue;
    }
    for (nfds_t k = 1; k < count; ++k)
      if (polled[k].revents) {
        if (HungUp(w.connections[of[k]])) NoteLoss();
        ignored[of[k]] = true;
      }
  }
  return nullptr;
}

// The watcher takes no signal of the process's.
void StartWatcher() {
  Watch& w = g_watch;
  w.bell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (w.bell < 0) return;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  w.watching = pthread_create(&w.watcher, nullptr, Watcher, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!w.watching) close(w.bell);
}

// The video ended (its display closed, or its connections gone): the watch
// is cleared, unless a loss is noted (the process is then ending).
void EndWatch() {
  Watch& w = g_watch;
  if (!w.started || Lost()) return;
  if (w.watching) {
    w.stopping = true;
    Ring();
    pthread_join(w.watcher, nullptr);
    close(w.bell);
  }
  Guard(false);
  w.~Watch();
  new (&w) Watch();
}

// A connection is closed by the program only as its video ends, when the
// watch ends too; one closed unseen (a video ended without a window) stays
// polled, never taken for a loss, until the next start.
void AddConnection(int fd) {
  Watch& w = g_watch;
  struct stat st;
  const int count = w.connectionCount;
  if (fd < 0 || count == kMostConnections || fstat(fd, &st) != 0) return;
  for (int i = 0; i < count; ++i)
    if (w.connections[i].fd == fd && w.connections[i].socket == st.st_ino) return;
  w.connections[count] = {fd, st.st_ino};
  w.connectionCount = count + 1;
  Ring();
}

bool AnyConnectionOpen() {
  struct stat st;
  for (int i = 0, count = g_watch.connectionCount; i < count; ++i)
    if (fstat(g_watch.connections[i].fd, &st) == 0 && st.st_ino == g_watch.connections[i].socket) return true;
  return false;
}

// Whether the socket is connected to an X server: a local one's
// (".X11-unix/X<n>", in the file system or the abstract namespace), or X's
// TCP ports (6000 and up).
bool ToAnXServer(int fd) {
  sockaddr_storage address = {};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  if (address.ss_family == AF_UNIX) {
    const auto* local = reinterpret_cast<const sockaddr_un*>(&address);
    const size_t pathLength = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    static const char kMark[] = "/.X11-unix/X";
    return memmem(local->sun_path, std::min(pathLength, sizeof local->sun_path), kMark, sizeof kMark - 1) != nullptr;
  }
  unsigned port = 0;
  if (address.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return port >= 6000 && port < 6100;
}

// Every open socket of the process connected to an X server (SDL's video
// keeps more than one).
void FindConnections() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && !*end && fd != dirfd(folder) && ToAnXServer(int(fd))) AddConnection(int(fd));
  }
  closedir(folder);
}

int AddRanges(dl_phdr_info* info, size_t, void*) {
  const char* path = info->dlpi_name;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const size_t length = std::strlen(name);
  static const char* const kDisplays[] = {"libX", "libxcb", "libGL", "libEGL", "libglapi", "libgallium", "libxshmfence"};
  bool display = length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0;
  for (const char* prefix : kDisplays) display = display || std::strncmp(name, prefix, std::strlen(prefix)) == 0;
  const bool sdl = std::strncmp(name, "libSDL2", 7) == 0;
  if ((!display && !sdl) || !std::strstr(name, ".so")) return 0;
  Watch& w = g_watch;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
    const uintptr_t from = info->dlpi_addr + segment.p_vaddr, to = from + segment.p_memsz;
    const int count = w.rangeCount;
    if (count == kMostRanges || std::any_of(w.ranges, w.ranges + count, [&](const Range& r) { return r.from == from; }))
      continue;
    w.ranges[count] = {from, to, sdl};
    w.rangeCount = count + 1;
  }
  return 0;
}

// A write to a closed connection fails rather than ending the process (see
// the table). A handler rather than SIG_IGN, so that a program started from
// this one has the default action back.
void OnBrokenPipe(int) {}
void TakeBrokenPipes() {
  struct sigaction before = {};
  if (sigaction(SIGPIPE, nullptr, &before) != 0 || (before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL) return;
  struct sigaction take = {};
  take.sa_handler = OnBrokenPipe;
  take.sa_flags = SA_RESTART;
  sigemptyset(&take.sa_mask);
  sigaction(SIGPIPE, &take, nullptr);
}

void SetXlibHandlers();

void StartWatch(const char* name) {
  Watch& w = g_watch;
  if (w.started && !AnyConnectionOpen()) EndWatch();  // the video ended unseen
  if (w.started) return;
  w.started = true;
  SetXlibHandlers();
  MakeLine(name);
  FindConnections();
  dl_iterate_phdr(AddRanges, nullptr);
  Guard(true);
  StartWatcher();
}

// A loss met through a hang-up before Xlib met it.
void NoteIfHungUp() {
  if (g_watch.started && !Lost() && ConnectionLost()) NoteLoss();
}

#if defined(SDL_VIDEO_DRIVER_X11)

template <typename F>
F Xlib(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

bool Deferred(Display* display) {
  const Watch& w = g_watch;
  return std::find(w.deferred, w.deferred + w.deferredCount, display) != w.deferred + w.deferredCount;
}

// Xlib's handler of a lost connection: Xlib ends the process once it returns
// unless the display's exit handler is GoOn.
int OnConnectionLost(Display* display) {
  const bool now = !Deferred(display) || g_watch.makingContexts > 0;
  if (g_watch.lineLength == 0) MakeLine(DisplayString(display));  // in SDL's video start
  NoteLoss();
  if (now) {
    std::fflush(nullptr);
    EndProcess();
  }
  return 0;
}
void GoOn(Display*, void*) {}

// Xlib's handler of a refused request (its own prints the request and ends
// the process): the first is noted for the pump (QuitIfDisplayLost).
int OnRequestRefused(Display* display, XErrorEvent* event) {
  Watch& w = g_watch;
  if (w.refusing) return 0;
  w.refusing = display;
  char text[128] = "";
  if (const auto errorText = Xlib<int (*)(Display*, int, char*, int)>("XGetErrorText"))
    errorText(display, event->error_code, text, sizeof text);
  if (!text[0]) std::snprintf(text, sizeof text, "error %d", int(event->error_code));
  std::snprintf(w.refusal, sizeof w.refusal, "request %d.%d: %s", int(event->request_code), int(event->minor_code),
                text);
  return 0;
}

// Xlib's extensions' handler of an extension the server lacks: a lost
// connection answers no query, and its loss is said in the one line alone.
using ExtensionMissing = int (*)(Display*, const char*, const char*);
ExtensionMissing g_extensionMissingBefore = nullptr;
int OnExtensionMissing(Display* display, const char* extension, const char* reason) {
  if (ConnectionLost() || !g_extensionMissingBefore) return 0;
  return g_extensionMissingBefore(display, extension, reason);
}

// Called as the display closes (the video ends), before its connection does.
int OnDisplayClosing(Display*, XExtCodes*) {
  EndWatch();
  return 0;
}

void SetXlibHandlers() {
  static bool set = false;
  const auto setHandler = Xlib<XIOErrorHandler (*)(XIOErrorHandler)>("XSetIOErrorHandler");
  if (set || !setHandler) return;
  setHandler(OnConnectionLost);
  if (const auto setError = Xlib<XErrorHandler (*)(XErrorHandler)>("XSetErrorHandler")) setError(OnRequestRefused);
  if (const auto setMissing = Xlib<ExtensionMissing (*)(ExtensionMissing)>("XSetExtensionErrorHandler")) {
    const ExtensionMissing before = setMissing(OnExtensionMissing);
    if (before != OnExtensionMissing) g_extensionMissingBefore = before;
  }
  set = true;
}

#else
void SetXlibHandlers() {}
#endif

}  // namespace

void qorplatform::BeforeVideo() {
  TakeBrokenPipes();
  SetXlibHandlers();
}

void qorplatform::AfterVideo() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) StartWatch(std::getenv("DISPLAY"));
}

void qorplatform::WatchDisplayOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  if (!display || Deferred(display)) return;
  StartWatch(DisplayString(display));
  Watch& w = g_watch;
  const auto setExit = Xlib<void (*)(Display*, void (*)(Display*, void*), void*)>("XSetIOErrorExitHandler");
  AddConnection(ConnectionNumber(display));
  if (!w.watching || !setExit || w.deferredCount == kMostDisplays) return;
  const auto addExtension = Xlib<XExtCodes* (*)(Display*)>("XAddExtension");
  const auto setClose = Xlib<void* (*)(Display*, int, int (*)(Display*, XExtCodes*))>("XESetCloseDisplay");
  if (XExtCodes* codes = addExtension && setClose ? addExtension(display) : nullptr)
    setClose(display, codes->extension, OnDisplayClosing);
  setExit(display, GoOn, nullptr);
  w.deferred[w.deferredCount++] = display;
#else
  (void)window;
#endif
}

void* qorSystem_CreateGLContext(SDL_Window* window) {
  ++g_watch.makingContexts;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  --g_watch.makingContexts;
  if (g_watch.started) dl_iterate_phdr(AddRanges, nullptr);  // the GL driver, loaded for the first context
  return context;
}

void qorplatform::PumpDisplayEvents() {
  const pthread_t before = g_watch.reading.exchange(pthread_self());
  SDL_PumpEvents();
  g_watch.reading = before;
}

bool qorplatform::WaitForDisplayEvent(SDL_Event* event) {
  const pthread_t before = g_watch.reading.exchange(pthread_self());
  const bool got = SDL_WaitEvent(event) == 1;
  g_watch.reading = before;
  return got;
}

void qorSystem_PumpSDLEvents() { qorplatform::PumpDisplayEvents(); }

void qorplatform::QuitIfDisplayLost() {
  Watch& w = g_watch;
  NoteIfHungUp();
#if defined(SDL_VIDEO_DRIVER_X11)
  // A refused request: whether the server is still there is asked with a
  // round trip (outside Xlib's handlers, which may make no request); a server
  // going away closes the connection, and its loss is said instead.
  if (w.refusing && !Lost()) {
    if (const auto sync = Xlib<int (*)(Display*, int)>("XSync")) sync(static_cast<Display*>(w.refusing), 0);
    if (!Lost()) {
      w.said = true;
      std::fprintf(stderr, "%s: the display '%s' refused a request (%s); the program ends\n",
                   program_invocation_short_name, w.name, w.refusal);
      NoteLoss();
    }
  }
#endif
  if (!Lost() || w.quitPosted) return;
  w.quitPosted = true;
  PostQuitMessage(1);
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
  Watch& w = g_watch;
  if (w.lineLength == 0) {
    const char* named = std::getenv("DISPLAY");
    if (!named || !named[0]) return;
    MakeLine(named);
  }
  if (w.connectionCount == 0) FindConnections();
  if (ConnectionLost()) EndProcess();
}

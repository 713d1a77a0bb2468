// The display's end: what the platform does when the connection to the X
// server its windows are on is lost (the server stopped, its machine gone).
// Xlib would print and exit() from inside whatever call met the loss, with
// the program's modules still running. From SDL's video start on X11 (or a
// window's making, after a video started elsewhere) the platform answers:
// - once a window is made on the display, the loss is said in one line on
//   standard error, the call that met it returns (Xlib marks the display
//   dead, so later calls fail at once), and the next message pump posts
//   WM_QUIT with exit code 1: the program shuts down as after any run. A
//   request the server refuses (which Xlib would also end the process for)
//   ends the run so, said in a line of its own.
// - before the first window, while a GL context is made (the driver does not
//   survive a loss in the middle), and on a crash inside the display's
//   libraries once the connection is lost, the process ends at once: the
//   line, the program's last word (qorSystem_SetDisplayEndHandler), exit 1.
//
//   what                 when                        does
//   the watcher thread   the watch's start to the    polls the connections and the bell (an
//                        video's end                 eventfd rung at the loss or a new connection):
//                                                    notes the loss at a hang-up, even while the
//                                                    program does not talk to the server; ends the
//                                                    process at kLastDeadline
//   SIGPIPE              from the video's start      a handler that does nothing: a write to the
//                                                    closed connection fails (EPIPE), never a
//                                                    silent exit 141 (a program's own is kept)
//   SIGSEGV, SIGBUS      from the watch's start      once the connection is lost, a fault in the
//                                                    display's libraries' code (the ranges read as
//                                                    the watch starts, a context is made, the loss
//                                                    noted, and by the watcher for a fault outside
//                                                    them: a driver loaded since), in SDL's on a
//                                                    thread reading the display's events, or
//                                                    anywhere on a thread making a GL context, ends
//                                                    the process; any other goes to the action
//                                                    before
//   SIGABRT              from the watch's start      the same on a thread reading the events or
//                                                    making a context (Xlib asserts when SDL reads
//                                                    on in an answer whose call met the loss)
//   SIGTERM, SIGINT      from the loss               end the process
//   kLastDeadline        after the loss              the process ends, whatever it does
//   kLongestHeldStep     at any end                  the longest it waits for a save's held step
//                                                    (qorfileio::HeldSignals)
// (their figures: below, and nowhere else).
//
// The display's libraries are Xlib and its extensions (libX*), xcb, GL's
// (libGL*, libEGL, libglapi, Mesa's *_dri.so, libgallium), libxshmfence;
// their code's address ranges (and SDL's) are read outside the handlers
// (dl_iterate_phdr), which only compare. Xlib is SDL's, its calls looked up
// by name: neither the build nor an SDL without X11 needs its library. A Xlib
// without an exit handler (before 1.7), or no watcher: every loss ends at once.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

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

struct Connection {
  int fd;
  ino_t socket;  // its socket's inode: a number closed and used again is not it
};
struct Range {
  uintptr_t from, to;
  bool sdl;  // SDL's code: the display's only on a thread reading the display's events
};

// One watch, cleared as its video ends. A signal handler reads only plain
// data written before it is counted, and atomics.
struct Watch {
  bool started, watching, quitPosted;
  char name[256], line[512], refusal[192];  // the display's; the line of its loss; a refused request
  size_t lineLength;
  std::atomic<long long> lostAt;  // the loss's time (CLOCK_MONOTONIC, ns); 0: no loss
  std::atomic<int> said;  // the line: 0 unsaid, 1 being written (by another thread, perhaps), 2 written
  std::atomic<bool> stopping;
  Connection connections[8];
  std::atomic<int> connectionCount;
  Range ranges[64];
  std::atomic<int> rangeCount, rangeReadings;  // the ranges, and how often the watcher read them again
  std::atomic<bool> rangesAsked;               // by a fault outside them: read again
  std::atomic<pthread_t> reading;  // a thread in SDL's reading of the display's events (0: none)
  std::atomic<pthread_t> making;   // a thread making a GL context (0: none)
  void* deferred;  // the windows' display: Xlib's exit handler is ours, the main loop ends its loss
  void* refusing;  // the display that refused a request first
  int bell;
  pthread_t watcher;
};
Watch g_watch;
std::atomic<bool> g_ending{false};
std::atomic<QorDisplayEndHandler> g_handler{nullptr};
struct sigaction g_before[3];  // kGuarded's actions before the guard's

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

// From here to OnCrash: async-signal-safe, errno kept.
void Say() {
  int unsaid = 0;
  if (!g_watch.said.compare_exchange_strong(unsaid, 1)) return;
  const int saved = errno;
  for (size_t done = 0, n = 1; done < g_watch.lineLength && n > 0; done += n)
    n = size_t(std::max<ssize_t>(0, write(STDERR_FILENO, g_watch.line + done, g_watch.lineLength - done)));
  g_watch.said = 2;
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
// it down after a failed read or write, which Xlib's handler may not hear of).
bool ConnectionLost() {
  const Watch& w = g_watch;
  return Lost() || std::any_of(w.connections, w.connections + w.connectionCount, HungUp);
}

bool ReadingHere() { return g_watch.reading == pthread_self(); }

[[noreturn]] void EndProcess() {
  if (g_ending.exchange(true))  // a second caller waits for the first
    for (;;) pause();
  qorfileio::AwaitHeldStep(kLongestHeldStep);
  Say();
  const timespec tick = {0, 5 * 1000 * 1000};
  for (int waited = 0; g_watch.said == 1 && waited < 40; ++waited) nanosleep(&tick, nullptr);  // another's Say
  if (const QorDisplayEndHandler handler = g_handler) handler(g_watch.name);
  _exit(1);
}

void OnEndSignal(int) { EndProcess(); }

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
  const bool sent = info->si_code <= 0;
  const auto inDisplayCode = [&] {
    return std::any_of(w.ranges, w.ranges + w.rangeCount,
                       [&](const Range& r) { return at >= r.from && at < r.to && (!r.sdl || ReadingHere()); });
  };
  // A library loaded since the ranges were read (the GL driver, as a window
  // is made): the watcher reads them again, waited for a while.
  const timespec tick = {0, 10 * 1000 * 1000};
  for (int waited = 0, readings = w.rangeReadings; number != SIGABRT && !sent && ConnectionLost() && w.watching &&
                                                    !inDisplayCode() && waited < 50 && readings == w.rangeReadings;
       ++waited) {
    if (!w.rangesAsked.exchange(true)) eventfd_write(w.bell, 1);
    nanosleep(&tick, nullptr);
  }
  const bool making = w.making == pthread_self();  // all of it the driver's and SDL's code
  if (ConnectionLost() && (making || (number == SIGABRT ? ReadingHere() : !sent && inDisplayCode()))) EndProcess();
  const int i = int(std::find(std::begin(kGuarded), std::end(kGuarded), number) - std::begin(kGuarded));
  sigaction(number, &g_before[i], nullptr);
  if (sent) raise(number);
  errno = saved;
}

int AddRanges(dl_phdr_info* info, size_t, void*);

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
  end.sa_handler = OnEndSignal;
  sigemptyset(&end.sa_mask);
  for (int number : {SIGTERM, SIGINT}) sigaddset(&end.sa_mask, number);
  for (int number : {SIGTERM, SIGINT}) sigaction(number, &end, nullptr);
  if (!g_watch.watching) std::fflush(nullptr), EndProcess();
  Ring();
}

void* Watcher(void*) {
  Watch& w = g_watch;
  bool ignored[8] = {};  // reported, closed, or no longer the socket it was
  while (!w.stopping) {
    pollfd polled[9] = {{w.bell, POLLIN, 0}};
    int of[9], count = 1;
    for (int i = 0, n = w.connectionCount; i < n; ++i)
      if (!ignored[i]) of[count] = i, polled[count++] = {w.connections[i].fd, POLLRDHUP, 0};
    const long long lostAt = w.lostAt, left = lostAt + kLastDeadline * 1000000 - Now();
    if (lostAt && left <= 0) EndProcess();
    if (poll(polled, nfds_t(count), lostAt ? int(left / 1000000 + 1) : -1) <= 0) continue;
    eventfd_t rung;
    if (polled[0].revents) {  // the loss, the connections or the libraries changed: look again
      eventfd_read(w.bell, &rung);
      if (w.rangesAsked.exchange(false)) dl_iterate_phdr(AddRanges, nullptr), ++w.rangeReadings;
    } else
      for (int k = 1; k < count; ++k)
        if (polled[k].revents) {
          if (HungUp(w.connections[of[k]])) NoteLoss();
          ignored[of[k]] = true;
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
  Watch& w = g_watch;
  struct stat st;
  const int count = w.connectionCount;
  if (fd < 0 || count == int(std::size(w.connections)) || fstat(fd, &st) != 0 ||
      std::any_of(w.connections, w.connections + count,
                  [&](const Connection& c) { return c.fd == fd && c.socket == st.st_ino; }))
    return;
  w.connections[count] = {fd, st.st_ino};
  w.connectionCount = count + 1;
  Ring();
}

// Every open socket to an X server: a local one's (".X11-unix/X<n>", in the
// file system or the abstract namespace) or X's TCP ports (6000 and up).
// SDL's video keeps more than one.
void FindConnections() {
  DIR* folder = opendir("/proc/self/fd");
  while (const dirent* entry = folder ? readdir(folder) : nullptr) {
    char* end = nullptr;
    const int fd = int(std::strtol(entry->d_name, &end, 10));
    sockaddr_storage a = {};
    socklen_t n = sizeof a;
    if (end == entry->d_name || *end || fd == dirfd(folder) || getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      continue;
    const auto* local = reinterpret_cast<const sockaddr_un*>(&a);
    const size_t path = std::min(sizeof local->sun_path, n - std::min<size_t>(n, offsetof(sockaddr_un, sun_path)));
    const unsigned port = a.ss_family == AF_INET    ? ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port)
                          : a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port)
                                                    : 0;
    if ((a.ss_family == AF_UNIX && memmem(local->sun_path, path, "/.X11-unix/X", 12)) ||
        (port >= 6000 && port < 6100))
      AddConnection(fd);
  }
  if (folder) closedir(folder);
}

int AddRanges(dl_phdr_info* info, size_t, void*) {
  const char* slash = std::strrchr(info->dlpi_name, '/');
  const char* name = slash ? slash + 1 : info->dlpi_name;
  const size_t length = std::strlen(name);
  bool display = length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0;
  for (const char* prefix : {"libX", "libxcb", "libGL", "libEGL", "libglapi", "libgallium", "libxshmfence"})
    display = display || std::strncmp(name, prefix, std::strlen(prefix)) == 0;
  const bool sdl = std::strncmp(name, "libSDL2", 7) == 0;
  Watch& w = g_watch;
  for (int i = 0; i < info->dlpi_phnum && (display || sdl) && std::strstr(name, ".so"); ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    const int count = w.rangeCount;
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X) || count == int(std::size(w.ranges)) ||
        std::any_of(w.ranges, w.ranges + count, [&](const Range& r) { return r.from == from; }))
      continue;
    w.ranges[count] = {from, from + segment.p_memsz, sdl};
    w.rangeCount = count + 1;
  }
  return 0;
}

void SetXlibHandlers();

void StartWatch(const char* name) {
  Watch& w = g_watch;
  struct stat st;
  if (w.started && std::none_of(w.connections, w.connections + w.connectionCount, [&](const Connection& c) {
        return fstat(c.fd, &st) == 0 && st.st_ino == c.socket;
      }))
    EndWatch();  // the video ended unseen
  if (w.started) return;
  w.started = true;
  SetXlibHandlers();
  MakeLine(name);
  FindConnections();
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

void NoteIfHungUp() {
  if (g_watch.started && !Lost() && ConnectionLost()) NoteLoss();
}

void OnBrokenPipe(int) {}

#if defined(SDL_VIDEO_DRIVER_X11)

template <typename F>
F Xlib(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Xlib's handler of a lost connection: Xlib ends the process once it returns
// unless the display's exit handler is GoOn.
int OnConnectionLost(Display* display) {
  const bool now = display != g_watch.deferred || g_watch.making != 0;
  if (g_watch.lineLength == 0) MakeLine(DisplayString(display));  // in SDL's video start
  NoteLoss();
  if (now) std::fflush(nullptr), EndProcess();
  return 0;
}
void GoOn(Display*, void*) {}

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

// Called as the display closes (its video ends), before its connection does.
int OnDisplayClosing(Display*, XExtCodes*) {
  EndWatch();
  return 0;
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
  take.sa_handler = OnBrokenPipe;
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

void qorplatform::WatchDisplayOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  Watch& w = g_watch;
  if (!display || display == w.deferred) return;
  StartWatch(DisplayString(display));
  AddConnection(ConnectionNumber(display));
  const auto setExit = Xlib<void (*)(Display*, void (*)(Display*, void*), void*)>("XSetIOErrorExitHandler");
  const auto addExtension = Xlib<XExtCodes* (*)(Display*)>("XAddExtension");
  const auto setClose = Xlib<void* (*)(Display*, int, int (*)(Display*, XExtCodes*))>("XESetCloseDisplay");
  if (!w.watching || !setExit || w.deferred) return;
  if (XExtCodes* codes = addExtension && setClose ? addExtension(display) : nullptr)
    setClose(display, codes->extension, OnDisplayClosing);
  setExit(display, GoOn, nullptr);
  w.deferred = display;
#else
  (void)window;
#endif
}

void* qorSystem_CreateGLContext(SDL_Window* window) {
  const pthread_t before = g_watch.making.exchange(pthread_self());
  SDL_GLContext context = SDL_GL_CreateContext(window);
  g_watch.making = before;
  if (g_watch.started) dl_iterate_phdr(AddRanges, nullptr);  // the GL driver, loaded for the first context
#if defined(SDL_VIDEO_DRIVER_X11)
  // Mesa's software driver starts MIT-SHM at its first frame; started now,
  // while the server answers: Xlib takes a lost connection's silence for a
  // garbled answer and prints "ignoring invalid extension event".
  const auto shm = Xlib<int (*)(Display*)>("XShmQueryExtension");
  if (context && g_watch.deferred && shm && !ConnectionLost()) shm(static_cast<Display*>(g_watch.deferred));
#endif
  return context;
}

bool qorplatform::WaitForDisplayEvent(SDL_Event* event) {
  const pthread_t before = g_watch.reading.exchange(pthread_self());
  const bool got = event ? SDL_WaitEvent(event) == 1 : (SDL_PumpEvents(), true);
  g_watch.reading = before;
  return got;
}

void qorplatform::PumpDisplayEvents() { WaitForDisplayEvent(nullptr); }

void qorSystem_PumpSDLEvents() { qorplatform::PumpDisplayEvents(); }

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
  const char* named = std::getenv("DISPLAY");
  if (g_watch.lineLength == 0 && named && named[0]) MakeLine(named);
  if (g_watch.connectionCount == 0) FindConnections();
  if (g_watch.lineLength > 0 && ConnectionLost()) EndProcess();
}

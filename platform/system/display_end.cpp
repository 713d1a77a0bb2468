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
//   thread             the video's end        loss, a new connection, a fault asking for the ranges, a
//                                             signal to end asking whether the server answers): notes a
//                                             hang-up as the loss even while the program is silent; ends
//                                             the process kLastDeadline after the loss, or once the
//                                             server, asked after SIGTERM or SIGINT, has not answered a
//                                             new connection's set-up within kSilentDeadline (stopped: it
//                                             never closes the connection)
//   the signals        from the video's start their owner (signals.cpp, whose table says what each
//                                             does in each phase) asks here whether a fault is the
//                                             display's (FaultEndsTheDisplay), for the display's end
//                                             (EndForTheDisplay) and for the server's answer
//                                             (AskWhetherTheServerAnswers)
//   a fault            once the connection    a fault in the display's libraries' code, in SDL's on a
//                      is lost                thread reading the display's events, or anywhere on a
//                                             thread making a GL context is the display's; SIGABRT only
//                                             on those two threads, and only where the call that aborted
//                                             is the display's code's, not the program's (its event
//                                             watchers run on the thread reading the events)
// Every figure (kLastDeadline, kSilentDeadline, kLineWait, kRangesWait): display_deadlines.h.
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
#include <unwind.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>

#include "display_deadlines.h"
#include "qor/platform/sdlwindow.h"
#include "signals.h"
#include "system_internal.h"

// Last: with SDL's X11 it brings Xlib's header, whose macros take common words.
#include <SDL2/SDL_syswm.h>

namespace {

using qorplatform::kLastDeadline;
using qorplatform::kSilentDeadline;
using qorplatform::kLineWait;
using qorplatform::kRangesWait;
using qorplatform::kTick;

struct Connection {
  int fd;
  ino_t socket;  // its socket's inode: a number closed and used again is not it
  bool operator==(const Connection&) const = default;
};
// Code whose addresses the handlers compare: the display's libraries', SDL's
// (the display's only on a thread reading the display's events), and the
// runtime's (the C and C++ libraries', the unwinder's and the sanitizers',
// which an abort passes through on its way from the call that aborted).
enum class Code { kDisplay, kSDL, kRuntime };
struct Range {
  uintptr_t from, to;
  Code code;
  bool operator==(const Range&) const = default;
};

// One watch, cleared as its video ends. A signal handler reads only plain
// data written before it is counted, and atomics.
struct Watch {
  bool started, watching, quitPosted;
  std::atomic<bool> serverAsked;  // a signal to end asked whether the server still answers
  char name[256], line[1024], refusal[192];  // the display's; the line of its loss ("": none yet); a refused request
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

// From here to FaultIsTheDisplays: async-signal-safe, errno kept.
void SayTheLine() {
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
  qorplatform::AwaitHeldStepAndEnd();
  SayTheLine();
  for (int waited = 0; g_watch.said == 1 && waited < kLineWait; ++waited) nanosleep(&kTick, nullptr);  // another's
  if (const QorDisplayEndHandler handler = g_handler) handler(g_watch.name);
  _exit(1);
}

Code CodeAt(uintptr_t at, bool reading, bool* found) {
  const Watch& w = g_watch;
  for (const Range* r = w.ranges; r != w.ranges + w.rangeCount; ++r)
    if (at >= r->from && at < r->to && (r->code != Code::kSDL || reading)) return *found = true, r->code;
  return *found = false, Code::kRuntime;
}

// Whether the call that aborted is the display's code's: the stack walked
// from the handler, past the runtime's frames (the signal's return, abort,
// an assertion's report), to the first frame of another's. 1: the
// display's; 0: another's (the program's own, as its event watchers on the
// thread reading the events); -1: not found (taken as the display's: Xlib
// asserting is what an abort on those threads most often is).
struct AbortWalk {
  bool reading, pastRuntime = false;
  int verdict = -1;
};
_Unwind_Reason_Code StepOfTheAbort(_Unwind_Context* context, void* walked) {
  auto& walk = *static_cast<AbortWalk*>(walked);
  int beforeIt = 0;
  const uintptr_t at = _Unwind_GetIPInfo(context, &beforeIt);
  bool found = false;
  const Code code = CodeAt(at - (beforeIt ? 0 : 1), walk.reading, &found);
  if (found && code == Code::kRuntime) {
    walk.pastRuntime = true;
    return _URC_NO_REASON;
  }
  if (!walk.pastRuntime) return _URC_NO_REASON;  // the handler's own frames
  walk.verdict = found && code != Code::kRuntime ? 1 : 0;
  return _URC_END_OF_STACK;
}

}  // namespace

// A fault once the connection is lost: the display's end when it is the
// display's (then it does not return), false otherwise.
bool qorplatform::FaultEndsTheDisplay(int number, siginfo_t* info, void* context) {
#if defined(__x86_64__)
  const uintptr_t at = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  const uintptr_t at = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  const uintptr_t at = 0;
#endif
  Watch& w = g_watch;
  if (!w.started) return false;
  const bool sent = info->si_code <= 0, reading = w.reading == pthread_self();
  const auto inDisplayCode = [&] {
    bool found = false;
    const Code code = CodeAt(at, reading, &found);
    return found && code != Code::kRuntime;
  };
  // A library loaded since the ranges were read (the GL driver, as a window
  // is made): the watcher reads them again, waited for a while.
  for (int waited = 0, readings = w.rangeReadings; number != SIGABRT && !sent && ConnectionLost() && w.watching &&
                                                    !inDisplayCode() && waited < kRangesWait &&
                                                    readings == w.rangeReadings;
       ++waited) {
    if (!w.rangesAsked.exchange(true)) eventfd_write(w.bell, 1);
    nanosleep(&kTick, nullptr);
  }
  if (!ConnectionLost()) return false;
  const bool making = w.making == pthread_self();  // all of it the driver's and SDL's code
  bool displays = making || (number != SIGABRT && !sent && inDisplayCode());
  if (!displays && number == SIGABRT && reading) {
    AbortWalk walk{reading};
    _Unwind_Backtrace(StepOfTheAbort, &walk);
    displays = walk.verdict != 0;
  }
  if (displays) EndProcess();
  return false;
}

namespace {

int AddRanges(dl_phdr_info* info, size_t, void*) {
  const char* slash = std::strrchr(info->dlpi_name, '/');
  const char* name = slash ? slash + 1 : info->dlpi_name;
  const size_t length = std::strlen(name);
  auto startsWith = [&](std::initializer_list<const char*> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; });
  };
  const bool display = (length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0) ||
                       startsWith({"libX", "libxcb", "libGL", "libEGL", "libglapi", "libgallium", "libxshmfence"});
  const bool sdl = startsWith({"libSDL2"});
  const bool runtime = startsWith({"libc.so", "libstdc++", "libgcc_s", "libasan", "libubsan", "liblsan"});
  const Code code = display ? Code::kDisplay : sdl ? Code::kSDL : Code::kRuntime;
  for (int i = 0; i < info->dlpi_phnum && (display || sdl || runtime) && std::strstr(name, ".so"); ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
      Add(g_watch.ranges, g_watch.rangeCount, {from, from + segment.p_memsz, code});
  }
  return 0;
}

void Ring() {
  if (g_watch.watching) eventfd_write(g_watch.bell, 1);
}

// The loss noted, once: said, the signals' phase the loss's, the watcher
// counting the last deadline (without a watcher the process ends now).
void NoteLoss() {
  long long none = 0;
  if (!g_watch.lostAt.compare_exchange_strong(none, Now())) return;
  SayTheLine();
  dl_iterate_phdr(AddRanges, nullptr);  // with the libraries loaded since, where a crash may follow
  qorplatform::EnterSignalPhase(qorplatform::SignalPhase::kDisplayLost);
  if (!g_watch.watching) std::fflush(nullptr), EndProcess();
  Ring();
}

// Asked after a signal to end: a server that takes a new connection and does
// not answer its set-up within kSilentDeadline has stopped (a stopped server
// never closes the connection, and the program waits on it for ever): the
// process ends as at a loss, said in a line of its own. A server that is gone
// is not asked about: its connection's hang-up is the loss.
void AskTheServer() {
  Watch& w = g_watch;
  if (Lost() || !qorplatform::XServerSilent(w.name, kSilentDeadline) || Lost()) return;
  if (int unsaid = 0; w.said.compare_exchange_strong(unsaid, 1)) {
    const std::string line = std::string(program_invocation_short_name) + ": the display '" + w.name +
                             "' stopped answering (its X server answered no new connection within " +
                             std::to_string(kSilentDeadline / 1000) + "." +
                             std::to_string(kSilentDeadline % 1000 / 100) +
                             " seconds of the signal to end); the program ends\n";
    std::snprintf(w.line, sizeof w.line, "%s", line.c_str());
    w.said = 0;
  }
  NoteLoss();
  EndProcess();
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
    if (w.serverAsked.exchange(false)) AskTheServer();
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
  qorplatform::LeaveSignalPhase(qorplatform::SignalPhase::kDisplayInUse);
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
  // The unwinder's first walk is made here, outside a handler (it loads and
  // reads what it needs then).
  _Unwind_Backtrace([](_Unwind_Context*, void*) { return _URC_END_OF_STACK; }, nullptr);
  qorplatform::TakeFaultSignals();
  qorplatform::EnterSignalPhase(qorplatform::SignalPhase::kDisplayInUse);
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
  qorplatform::TakeSignalsOfTheVideo();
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

void qorplatform::AskWhetherTheServerAnswers() {
  if (!g_watch.watching || Lost()) return;
  g_watch.serverAsked = true;
  Ring();
}

void qorplatform::EndForTheDisplay() {
  if (!g_watch.line[0]) MakeLine(std::getenv("DISPLAY"));
  EndProcess();
}

void qorSystem_EndIfDisplayLost() {
  // An exit met while SDL's video starts (Xlib's own handler found the
  // connection lost before the watch started): the display is the one
  // DISPLAY names, its connection among the process's sockets, hung up.
  const char* named = std::getenv("DISPLAY");
  if (!g_watch.line[0] && named && named[0]) MakeLine(named);
  if (g_watch.connectionCount == 0) qorplatform::ForEachXServerSocket(AddConnection);
  if (g_watch.line[0] && ConnectionLost()) EndProcess();
}

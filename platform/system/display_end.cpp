// The display's end. When the connection to the X server that the windows are
// on is lost (the server stopped, its machine gone), Xlib's own answer is to
// print its lines and end the process (exit) from inside whatever call found
// it: past the program's shutdown, with its modules still running while the
// process's static objects are torn down. The platform takes that answer over
// from the moment SDL's video starts on X11 to the process's end:
// - once a window is made on the display, the loss is named in one line on
//   standard error, the call that found it returns (Xlib marks the display
//   dead, so later calls on it fail at once), and the next message pump posts
//   WM_QUIT with exit code 1. A request the server refuses, which Xlib would
//   also end the process for, ends the run the same way. The program's main
//   loop then ends, and it shuts down as after any run (qorSystem_DisplayLost
//   names the display for it). The pump and qorSystem_DisplayLost also ask
//   whether the connection's socket hung up, which the display's libraries
//   may meet first (through xcb) without Xlib's handler hearing of it.
// - before that (SDL's video starting, the first window being made), Xlib
//   ends the process once its handler returns: the platform ends it first,
//   in order: the one line, the program's last word (its display end
//   handler), and exit code 1.
// - the display's libraries (GLX, xcb) read the answers of a connection that
//   is gone without asking whether it is: a crash inside them (SIGSEGV,
//   SIGBUS) once the connection is gone is that same end, said and ended with
//   1 by async-signal-safe calls alone. Inside them means the faulting
//   instruction lies in a mapping of one of the display's libraries, read from
//   /proc/self/maps in the handler (open, read, close): exact at the fault,
//   libraries loaded late (the GL driver, loaded as the first window is made,
//   where a loss in start-up faults) included. So is a crash inside SDL's
//   own code while the video's thread is in SDL's reading of the display's
//   events (qorplatform::PumpDisplayEvents): SDL's X11 code handles an event
//   with further requests whose null answers, from a connection lost in the
//   middle, it does not check. Any other crash (the program's own code,
//   SDL's elsewhere), and a crash while the connection lives, stays a crash:
//   the signal's action before takes it (a core, the sanitizer's report).
//   The same holds for an abort in SDL's reading of the events (Xlib asserts
//   when SDL reads on in an answer whose call met the loss).
// - once the loss is noted, a program found still waiting inside the
//   display's libraries kEndDeadline later (they may wait for ever for an
//   answer of a server that is gone) is ended, any program is ended
//   kLastDeadline after the loss, and SIGTERM or SIGINT ends it at once:
//   each way as at the display's end before the first window. A thread of
//   the platform's waits for the connection to hang up from SDL's video start
//   on, so the deadlines count from the server's going even while the
//   program does not talk to the display (a world loading).
//
// Xlib is SDL's, found where SDL loaded it; the calls are looked up by name,
// so neither the build nor a build of SDL without X11 needs Xlib's library. A Xlib older than 1.7 has
// no exit handler: the loss is then always ended by the platform at once.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/sdlwindow.h"
#include "window_state.h"

// Last: with SDL's X11 it brings Xlib's header, whose macros take common words.
#include <SDL2/SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#define QOR_WATCHES_X11 1
#endif

namespace {

struct DisplayEnd {
  std::string lost;          // the display whose connection was lost (empty: none)
  bool quitPosted = false;   // the main loop was asked to end
  bool handlerSet = false;   // Xlib's handlers of a lost connection and of an error are ours
  std::vector<void*> kept;   // the displays whose loss ends no process
  void* refusing = nullptr;  // the display that refused a request first (null: none)
  std::string refusal;       // what it refused, and why
};

DisplayEnd& End() {
  static DisplayEnd* end = new DisplayEnd;  // kept to the end of the process
  return *end;
}

// What a signal handler reads: plain data, written before the handler is set
// (or atomically).
constexpr int kMostConnections = 8;
int g_connections[kMostConnections];        // the sockets of the connections to the X server
std::atomic<int> g_connectionCount{0};
std::atomic<bool> g_gone{false};            // Xlib found the connection lost
std::atomic<bool> g_said{false};            // the display's end was said
std::atomic<bool> g_ending{false};          // the process is being ended for it
char g_name[256] = "";                      // the display's name
char g_line[512] = "";                      // the line that says the loss
std::atomic<size_t> g_lineLength{0};
std::atomic<QorDisplayEndHandler> g_handler{nullptr};
bool g_crashGuardSet = false;
struct sigaction g_beforeSegv = {}, g_beforeBus = {}, g_beforeAbort = {};

// The line, for the display named (made outside any signal handler).
void SayingOf(const char* name) {
  g_lineLength = 0;
  std::snprintf(g_name, sizeof g_name, "%s", name && name[0] ? name : "(unnamed)");
  const int n = std::snprintf(g_line, sizeof g_line,
                              "%s: the display '%s' went away (the connection to its X server was lost); the program "
                              "ends\n",
                              program_invocation_short_name, g_name);
  g_lineLength = n > 0 ? std::min(size_t(n), sizeof g_line - 1) : 0;
}

void Say() {
  if (g_said.exchange(true)) return;
  const char* at = g_line;
  size_t left = g_lineLength;
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    left -= size_t(n);
  }
}

// Whether the connection to the X server is gone: the loss noted by Xlib, or
// a socket of the connection hung up (the server closed it, or xcb shut it
// down on a failed read or write). Async-signal-safe.
bool ConnectionGone() {
  if (g_gone) return true;
  const int count = g_connectionCount;
  for (int i = 0; i < count; ++i) {
    pollfd p = {g_connections[i], POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR))) return true;
  }
  return false;
}

// The display's end, at once: the line (unless said), the program's last
// word, exit code 1. Async-signal-safe; a second thread on its way here waits
// for the first to end the process.
[[noreturn]] void EndNow() {
  if (g_ending.exchange(true))
    for (;;) pause();
  Say();
  if (const QorDisplayEndHandler handler = g_handler) handler(g_name);
  _exit(1);
}

// Which libraries a fault or a wait is looked for in.
enum class Libraries {
  kDisplays,  // the display's libraries
  kWaiting,   // Xlib's and xcb's alone: where a program waits for the server's answers
  kEvents,    // the display's libraries and SDL's: the video's thread reading the display's events
};

// Whether the file of a mapping is one of the libraries: the display's are
// Xlib and its extensions (libX11, libXext, libXi ...), xcb, and GL's
// (libglvnd's libGL, libGLX and libEGL, their vendor libraries such as
// libGLX_mesa, the GL dispatch, Mesa's DRI drivers and its gallium library).
bool OneOfTheLibraries(const char* path, size_t length, Libraries libraries) {
  size_t start = length;
  while (start > 0 && path[start - 1] != '/') --start;
  const char* name = path + start;
  const size_t nameLength = length - start;
  static const char kSdl[] = "libSDL2";
  if (libraries == Libraries::kEvents && nameLength > sizeof kSdl - 1 && memcmp(name, kSdl, sizeof kSdl - 1) == 0 &&
      memmem(name, nameLength, ".so", 3))
    return true;
  static const char* const kPrefixes[] = {"libX11", "libxcb", "libX", "libGL", "libEGL", "libglapi", "libgallium", "libxshmfence"};
  for (const char* prefix : kPrefixes) {
    if (libraries == Libraries::kWaiting && prefix == kPrefixes[2]) return false;
    const size_t n = strlen(prefix);
    if (nameLength > n && memcmp(name, prefix, n) == 0 && memmem(name, nameLength, ".so", 3)) return true;
  }
  static const char kDriver[] = "_dri.so";
  return nameLength >= sizeof kDriver - 1 && memcmp(name + nameLength - (sizeof kDriver - 1), kDriver, sizeof kDriver - 1) == 0;
}

// Reads a hexadecimal number; advances past it.
uintptr_t Hex(const char*& at, const char* end) {
  uintptr_t value = 0;
  for (; at < end; ++at) {
    const char c = *at;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + uintptr_t(digit);
  }
  return value;
}

// Whether a line of /proc/self/maps ("start-end perms offset dev inode path")
// maps the address from a file of the libraries.
bool LineMapsFromTheLibraries(const char* line, const char* end, uintptr_t address, Libraries libraries) {
  const char* at = line;
  const uintptr_t from = Hex(at, end);
  if (at >= end || *at != '-') return false;
  ++at;
  const uintptr_t to = Hex(at, end);
  if (address < from || address >= to) return false;
  const char* path = static_cast<const char*>(memchr(at, '/', size_t(end - at)));
  return path && OneOfTheLibraries(path, size_t(end - path), libraries);
}

// Whether the instruction at the address lies in one of the libraries, as the
// process's mappings say now. Async-signal-safe (open, read, close); false
// when the mappings cannot be read. The buffer holds any whole line (a path
// is at most PATH_MAX bytes).
bool InTheLibraries(uintptr_t address, Libraries libraries) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  size_t held = 0;
  bool found = false;
  while (!found) {
    const ssize_t n = read(fd, buffer + held, sizeof buffer - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held += size_t(n);
    const char* line = buffer;
    const char* const end = buffer + held;
    while (const char* newline = static_cast<const char*>(memchr(line, '\n', size_t(end - line)))) {
      found = LineMapsFromTheLibraries(line, newline, address, libraries);
      line = newline + 1;
      if (found) break;
    }
    held = line == buffer && held == sizeof buffer ? 0 : size_t(end - line);
    memmove(buffer, line, held);
  }
  close(fd);
  return found;
}

// The address of the instruction that faulted.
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

// Once the loss is noted, the thread that runs the video (the one that
// started it) is looked at from kEndDeadline later, every kLookAgain: found
// inside Xlib or xcb at every look of kLooksWaiting (waiting there for an
// answer of the server that is gone: SDL's hiding of a window spins in Xlib
// for ever), the process ends. A program ending in order elsewhere (its
// shutdown on a loaded machine, freeing its GL resources) is left to end.
// The sanitized build ends several times slower, and looks for leaks after
// its end: its deadlines are longer.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlower = 4;
#else
constexpr int kSlower = 1;
#endif
constexpr auto kEndDeadline = std::chrono::milliseconds(1000 * kSlower);
constexpr auto kLookAgain = std::chrono::milliseconds(100);
// Past it the process ends whatever it does: one waiting elsewhere (blocked
// in a call of the C library the display's libraries made) never ends. An
// orderly end takes well under it (tens of milliseconds).
constexpr auto kLastDeadline = std::chrono::milliseconds(2000 * kSlower);
std::atomic<bool> g_deadlineSet{false};
pthread_t g_videoThread;
std::atomic<bool> g_videoThreadKnown{false};

void OnEndAsked(int) { EndNow(); }

// Ends the process when the video's thread is found waiting in Xlib or xcb
// kLooksWaiting times in a row.
constexpr int kLooksWaiting = 3;
std::atomic<int> g_looksWaiting{0};
void OnLook(int, siginfo_t*, void* context) {
  if (!InTheLibraries(FaultingInstruction(context), Libraries::kWaiting)) g_looksWaiting = 0;
  else if (++g_looksWaiting >= kLooksWaiting) EndNow();
}

int LookSignal() { return SIGRTMIN + 3; }

// From the loss noted on: SIGTERM and SIGINT end the process at once (SDL's
// handlers would only post a quit that a program waiting on the display never
// reads), and the video's thread is looked at.
void SetEndDeadline() {
  if (g_deadlineSet.exchange(true)) return;
  struct sigaction end = {};
  end.sa_handler = OnEndAsked;
  sigemptyset(&end.sa_mask);
  sigaction(SIGTERM, &end, nullptr);
  sigaction(SIGINT, &end, nullptr);
  if (!g_videoThreadKnown) return;
  struct sigaction look = {};
  look.sa_sigaction = OnLook;
  look.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&look.sa_mask);
  if (sigaction(LookSignal(), &look, nullptr) != 0) return;
  std::thread([] {
    std::this_thread::sleep_for(kEndDeadline);
    for (auto waited = kEndDeadline; waited < kLastDeadline; waited += kLookAgain) {
      if (pthread_kill(g_videoThread, LookSignal()) != 0) return;
      std::this_thread::sleep_for(kLookAgain);
    }
    EndNow();
  }).detach();
}

// The video's thread is in SDL's reading of the display's events.
std::atomic<bool> g_pumping{false};
// A GL context is being made (qorSystem_CreateGLContext).
std::atomic<int> g_makingContexts{0};

bool PumpingOnThisThread() {
  return g_pumping && g_videoThreadKnown && pthread_equal(pthread_self(), g_videoThread);
}

// SIGSEGV and SIGBUS while a display is in use.
void OnCrash(int signal, siginfo_t* info, void* context) {
  const Libraries libraries = PumpingOnThisThread() ? Libraries::kEvents : Libraries::kDisplays;
  if (info->si_code > 0 && ConnectionGone() && InTheLibraries(FaultingInstruction(context), libraries)) EndNow();
  // A crash of the program's own: the action before takes it, as the fault
  // happens again on return (a signal sent by a process is sent again).
  sigaction(signal, signal == SIGSEGV ? &g_beforeSegv : &g_beforeBus, nullptr);
  if (info->si_code <= 0) raise(signal);
}

// SIGABRT while a display is in use: Xlib asserts, and aborts, when SDL's
// X11 code goes on reading an answer whose call met the loss (SDL reading the
// keyboard's modifiers as it handles an event). An abort on the video's
// thread in SDL's reading of the display's events, once the connection is
// gone, is the display's end; any other takes the action before (abort()
// raises it again once this returns).
void OnAbort(int, siginfo_t*, void*) {
  if (PumpingOnThisThread() && ConnectionGone()) EndNow();
  sigaction(SIGABRT, &g_beforeAbort, nullptr);
  raise(SIGABRT);
}

void SetCrashGuard() {
  if (g_crashGuardSet) return;
  struct sigaction guard = {};
  guard.sa_sigaction = OnCrash;
  guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&guard.sa_mask);
  g_crashGuardSet = sigaction(SIGSEGV, &guard, &g_beforeSegv) == 0 && sigaction(SIGBUS, &guard, &g_beforeBus) == 0;
  struct sigaction abortGuard = guard;
  abortGuard.sa_sigaction = OnAbort;
  if (g_crashGuardSet) sigaction(SIGABRT, &abortGuard, &g_beforeAbort);
}

// Waits, on a thread of its own, for a connection to the X server to hang up,
// and starts the deadlines then (once, for the connections known now). The
// thread takes no signal of the process's.
void WatchConnections() {
  static std::atomic<bool> watching{false};
  const int count = g_connectionCount;
  if (count == 0 || watching.exchange(true)) return;
  std::thread([count] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pollfd connections[kMostConnections];
    for (int i = 0; i < count; ++i) connections[i] = {g_connections[i], POLLRDHUP, 0};
    for (;;) {
      const int n = poll(connections, nfds_t(count), -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      bool open = false;
      for (int i = 0; i < count; ++i) {
        if (connections[i].revents & (POLLHUP | POLLRDHUP | POLLERR)) {
          SetEndDeadline();
          return;
        }
        if (connections[i].revents & POLLNVAL) connections[i].fd = -1;  // closed by the program
        open = open || connections[i].fd >= 0;
      }
      if (!open) return;
    }
  }).detach();
}

// A write to a connection whose server has closed it raises SIGPIPE, whose
// default action ends the process at once, silently (exit status 141), before
// xcb can note the loss: xcb writes a batch of requests before it reads the
// server's end. From SDL's video start on, SIGPIPE is taken by a handler that
// does nothing: the write fails (EPIPE), xcb shuts the connection down, and
// Xlib's handler hears of the loss. A handler rather than SIG_IGN, so that a
// program started from this one has the default action back; a program's own
// handler is left as it is.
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

// Adds a socket of a connection to the X server (once).
void KeepConnection(int fd) {
  const int count = g_connectionCount;
  if (fd < 0 || count >= kMostConnections) return;
  for (int i = 0; i < count; ++i)
    if (g_connections[i] == fd) return;
  g_connections[count] = fd;
  g_connectionCount = count + 1;
}

// Whether the socket is connected to an X server: a local one's socket
// (".X11-unix/X<n>", in the file system or the abstract namespace), or a TCP
// port of X (6000 and up).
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

// Every open socket of the process that is connected to an X server.
void FindConnections() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end || fd == own) continue;
    if (ToAnXServer(int(fd))) KeepConnection(int(fd));
  }
  closedir(folder);
}

// Notes the loss when the connection is found gone before Xlib found it (the
// display's libraries read its answers through xcb, which Xlib's handler does
// not hear of): said once, as Xlib's finding would be.
void NoteIfGone() {
  DisplayEnd& end = End();
  if (!end.lost.empty() || g_lineLength == 0 || !ConnectionGone()) return;
  end.lost = g_name;
  g_gone = true;
  Say();
  SetEndDeadline();
}

#ifdef QOR_WATCHES_X11

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using GetErrorText = int (*)(Display*, int, char*, int);
using Sync = int (*)(Display*, int);
using IOErrorHandler = int (*)(Display*);
using IOErrorExitHandler = void (*)(Display*, void*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
using SetIOErrorExitHandler = void (*)(Display*, IOErrorExitHandler, void*);

template <typename F>
F Xlib(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

std::string NameOf(Display* display) {
  const char* name = DisplayString(display);
  return name && name[0] ? name : "(unnamed)";
}

bool Kept(Display* display) {
  const auto& kept = End().kept;
  return std::find(kept.begin(), kept.end(), display) != kept.end();
}

// Called by Xlib once a connection is lost: the loss is noted and said. Xlib
// ends the process once this returns unless the display is one whose loss
// ends no process (its exit handler is GoOn): the end is then the platform's.
// A loss met while a GL context is made ends the process at once all the
// same.
int OnConnectionLost(Display* display) {
  DisplayEnd& end = End();
  g_gone = true;
  if (end.lost.empty()) {
    end.lost = NameOf(display);
    SayingOf(end.lost.c_str());
    Say();
  }
  if (!Kept(display) || g_makingContexts > 0) {
    std::fflush(nullptr);
    EndNow();
  }
  SetEndDeadline();
  return 0;
}

// Called by Xlib for a request the server refused (in place of its own
// handler, which prints the request and ends the process): the first is
// noted, and the message pump ends the run (QuitIfDisplayLost). A server that
// is going away refuses requests on windows it has already freed before it
// closes the connection; such a refusal is said as the display's loss.
int OnRequestRefused(Display* display, XErrorEvent* event) {
  DisplayEnd& end = End();
  if (end.refusing) return 0;
  end.refusing = display;
  char text[160] = "";
  if (const auto errorText = Xlib<GetErrorText>("XGetErrorText")) errorText(display, event->error_code, text, sizeof text);
  end.refusal = "request " + std::to_string(event->request_code) + "." + std::to_string(event->minor_code) + ": " +
                (text[0] ? text : "error " + std::to_string(event->error_code));
  return 0;
}

// Called by Xlib after OnConnectionLost in place of ending the process: the
// call that found the loss returns.
void GoOn(Display*, void*) {}

// Called by Xlib's extensions for an extension the server does not have (in
// place of their own handler, which prints a line naming it): a connection
// that is gone answers no query, and its loss is said in the one line alone.
using ExtensionMissingHandler = int (*)(Display*, const char*, const char*);
using SetExtensionMissingHandler = ExtensionMissingHandler (*)(ExtensionMissingHandler);
ExtensionMissingHandler g_extensionMissingBefore = nullptr;
int OnExtensionMissing(Display* display, const char* extension, const char* reason) {
  if (ConnectionGone() || !g_extensionMissingBefore) return 0;
  return g_extensionMissingBefore(display, extension, reason);
}

// Xlib's handlers made the platform's, once Xlib is in the process.
void SetXlibHandlers() {
  DisplayEnd& end = End();
  if (end.handlerSet) return;
  const auto setHandler = Xlib<SetIOErrorHandler>("XSetIOErrorHandler");
  if (!setHandler) return;
  setHandler(OnConnectionLost);
  if (const auto setErrorHandler = Xlib<SetErrorHandler>("XSetErrorHandler")) setErrorHandler(OnRequestRefused);
  if (const auto setMissing = Xlib<SetExtensionMissingHandler>("XSetExtensionErrorHandler"))
    g_extensionMissingBefore = setMissing(OnExtensionMissing);
  end.handlerSet = true;
}

#endif

}  // namespace

void qorplatform::BeforeVideo() {
#ifdef QOR_WATCHES_X11
  TakeBrokenPipes();
  SetXlibHandlers();
#endif
}

void qorplatform::AfterVideo() {
#ifdef QOR_WATCHES_X11
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  SetXlibHandlers();
  if (End().lost.empty()) SayingOf(std::getenv("DISPLAY"));
  g_videoThread = pthread_self();
  g_videoThreadKnown = true;
  FindConnections();
  SetCrashGuard();
  WatchConnections();
#endif
}

void qorplatform::WatchDisplayOf(SDL_Window* window) {
#ifdef QOR_WATCHES_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  DisplayEnd& end = End();
  if (!display || Kept(display)) return;
  SetXlibHandlers();
  if (end.lost.empty()) SayingOf(NameOf(display).c_str());
  KeepConnection(ConnectionNumber(display));
  SetCrashGuard();
  if (!end.handlerSet) return;
  if (const auto setExitHandler = Xlib<SetIOErrorExitHandler>("XSetIOErrorExitHandler")) {
    setExitHandler(display, GoOn, nullptr);
    end.kept.push_back(display);
  }
#else
  (void)window;
#endif
}

void* qorSystem_CreateGLContext(SDL_Window* window) {
  ++g_makingContexts;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  --g_makingContexts;
  return context;
}

void qorplatform::PumpDisplayEvents() {
  const bool before = g_pumping.exchange(true);
  SDL_PumpEvents();
  g_pumping = before;
}

void qorSystem_PumpSDLEvents() { qorplatform::PumpDisplayEvents(); }

void qorplatform::QuitIfDisplayLost() {
  DisplayEnd& end = End();
  NoteIfGone();
#ifdef QOR_WATCHES_X11
  // A refused request: whether the server is still there is asked with a
  // round trip (outside Xlib's handlers, which may make no request); a server
  // going away closes the connection, and its loss is said instead.
  if (end.refusing && end.lost.empty() && !end.quitPosted) {
    Display* display = static_cast<Display*>(end.refusing);
    if (const auto sync = Xlib<Sync>("XSync")) sync(display, 0);
    if (end.lost.empty()) {
      end.lost = NameOf(display);
      g_said = true;
      std::fprintf(stderr, "%s: the display '%s' refused a request (%s); the program ends\n",
                   program_invocation_short_name, end.lost.c_str(), end.refusal.c_str());
      SetEndDeadline();
    }
  }
#endif
  if (end.lost.empty() || end.quitPosted) return;
  end.quitPosted = true;
  PostQuitMessage(1);
}

const char* qorSystem_DisplayLost() {
  NoteIfGone();
  return End().lost.empty() ? nullptr : End().lost.c_str();
}

void qorSystem_SetDisplayEndHandler(QorDisplayEndHandler handler) { g_handler = handler; }

void qorSystem_EndIfDisplayGone() {
  // An exit met while SDL's video starts (Xlib's own handler, which ends the
  // process, found the connection lost before the platform knew of the
  // display): the display is the one DISPLAY names, and its connection is
  // among the process's sockets, hung up.
  if (g_lineLength == 0) {
    const char* named = std::getenv("DISPLAY");
    if (!named || !named[0]) return;
    SayingOf(named);
  }
  if (g_connectionCount == 0) FindConnections();
  if (ConnectionGone()) EndNow();
}

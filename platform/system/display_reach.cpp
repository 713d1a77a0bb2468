// Whether the display the environment names can be reached: a server must
// answer on it (include/qor/platform/system.h, qorSystem_ReachDisplay). The
// platform's choice of SDL's video driver asks here once per program start
// (ReachDisplayForVideo, window_video.cpp), and the shell and the editor's
// window read that answer (qorSystem_ReachedDisplay) rather than asking again;
// scripts/run/display.sh asks through the program qorDisplayReach
// (src/shell/display_reach_main.cpp), so the script and the programs give
// one answer in the same words.
//
// X11: connects as Xlib does (for ":N" the abstract socket
// "@/tmp/.X11-unix/XN", then the file; for "host:N" TCP port 6000 + N), sends
// the connection's set-up (with the user's MIT-MAGIC-COOKIE-1 from
// XAUTHORITY or ~/.Xauthority, when one is there for the display) and reads
// the server's answer: success, or its reason for refusing. A socket file
// that nothing listens on (what a server killed outright leaves) refuses the
// connection. Wayland has no set-up to answer: a compositor that accepts the
// connection on its socket is there. Every outside input is bounded: the
// whole check (the host's lookup, the connection, the set-up and its answer)
// by kAnswerSeconds (display_deadlines.h), the Xauthority file by its kind
// (a regular file, opened without waiting) and its size. Nothing here is read
// through SDL or Xlib: the answer is the same before SDL's video starts,
// without Xlib, and in a program that has no window. The same addresses tell
// which of the process's own sockets are connections to X servers
// (ForEachXServerSocket, for the display's end).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "display_deadlines.h"
#include "system_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
using qorplatform::kAnswerSeconds;

// No user's Xauthority file comes near it (an entry is a few dozen bytes); a
// file past it is no file of cookies (/dev/zero, a log named by mistake).
constexpr size_t kLongestAuthority = 1 << 20;

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The program start's check of the display (for SDL's video start, or asked
// for first by qorSystem_ReachedDisplay): made once, its answer kept.
struct StartCheck {
  bool made = false;
  int reached = QOR_DISPLAY_NONE_NAMED;
  std::string said;
  int held = -1;  // the connection of the X server that answered, held through SDL's video start (-1: none)
};
StartCheck& Kept() {
  static StartCheck check;
  return check;
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Polls fd for events by the deadline: true when they came.
bool PollBy(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Connects the non-blocking socket fd to address by the deadline: 0, or the
// errno of the failure (ETIMEDOUT when the deadline came first; EAGAIN when
// a local listener's queue of connections stayed full until it).
int ConnectBy(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  for (;;) {
    if (connect(fd, address, length) == 0) return 0;
    if (errno != EAGAIN) break;
    // A local socket refuses at once while its listener's queue is full: a
    // server that accepts nothing now, asked again until the deadline.
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return EAGAIN;
    const timespec step = {0, std::min(left, 20) * 1000 * 1000L};
    nanosleep(&step, nullptr);
  }
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  if (!PollBy(fd, POLLOUT, deadline)) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Reads exactly size bytes by the deadline: true when it did.
bool ReadBy(int fd, char* out, size_t size, Clock::time_point deadline, bool* timedOut) {
  for (size_t got = 0; got < size;) {
    if (!PollBy(fd, POLLIN, deadline)) return !(*timedOut = true);
    const ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// Writes bytes whole by the deadline: true when it did.
bool WriteBy(int fd, const std::string& bytes, Clock::time_point deadline, bool* timedOut) {
  for (size_t sent = 0; sent < bytes.size();) {
    if (!PollBy(fd, POLLOUT, deadline)) return !(*timedOut = true);
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// The user's Xauthority file (XAUTHORITY, else ~/.Xauthority) read whole:
// its bytes, or why it cannot be (naming the file). None there: no bytes,
// and no cookie is sent (as Xlib sends none). The file is opened without
// waiting (a named pipe that nobody writes, a device), taken only when it is
// a regular file, and read to a limit.
struct Authority {
  std::string bytes, why;
};
Authority ReadAuthority() {
  std::string path, from;
  if (const char* file = std::getenv("XAUTHORITY"); file && file[0]) path = file, from = "XAUTHORITY";
  else if (const char* home = std::getenv("HOME"); home && home[0]) path = std::string(home) + "/.Xauthority", from = "HOME";
  if (path.empty()) return {};
  Authority read;
  auto refused = [&](const std::string& why) {
    read.bytes.clear();
    read.why = "the Xauthority file '" + path + "' (" + from + ") " + why;
    return read;
  };
  Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return errno == ENOENT ? read : refused(std::string("cannot be opened (") + std::strerror(errno) + ")");
  struct stat st;
  if (fstat(file.fd, &st) != 0) return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
  if (!S_ISREG(st.st_mode)) return refused(std::string("is ") + qorFileIO_EntryKind(st.st_mode) + ", not a file of cookies");
  const std::string tooLong = "is larger than an Xauthority file can be (" + std::to_string(kLongestAuthority) +
                              " bytes at most), so it is no file of cookies";
  if (uint64_t(st.st_size) > kLongestAuthority) return refused(tooLong);
  char block[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (n == 0) return read;
    read.bytes.append(block, size_t(n));
    if (read.bytes.size() > kLongestAuthority) return refused(tooLong);  // grown since
  }
}

// The Xauthority file's families this reader matches.
constexpr unsigned kFamilyInternet = 0, kFamilyInternet6 = 6, kFamilyLocal = 256, kFamilyWild = 65535;

// The MIT-MAGIC-COOKIE-1 in the Xauthority file's bytes for the display
// number on a connection of family to address (empty: none is there, and
// none is sent).
std::string CookieFor(const std::string& bytes, unsigned family, const std::string& address, const std::string& number) {
  size_t at = 0;
  auto number16 = [&](unsigned* out) {
    if (at + 2 > bytes.size()) return false;
    *out = unsigned(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]);
    at += 2;
    return true;
  };
  auto counted = [&](std::string* out) {
    unsigned length = 0;
    if (!number16(&length) || at + length > bytes.size()) return false;
    *out = bytes.substr(at, length);
    at += length;
    return true;
  };
  unsigned entryFamily = 0;
  std::string entryAddress, entryNumber, name, data;
  while (number16(&entryFamily) && counted(&entryAddress) && counted(&entryNumber) && counted(&name) &&
         counted(&data)) {
    const bool sameHost = entryFamily == kFamilyWild || (entryFamily == family && entryAddress == address);
    if (sameHost && (entryNumber.empty() || entryNumber == number) && name == "MIT-MAGIC-COOKIE-1") return data;
  }
  return "";
}

// The connection's set-up request (X11 protocol 11.0, this machine's byte
// order), with the cookie when there is one.
std::string SetUpRequest(const std::string& cookie) {
  const uint16_t one = 1;
  const bool little = *reinterpret_cast<const uint8_t*>(&one) == 1;
  const std::string name = cookie.empty() ? "" : "MIT-MAGIC-COOKIE-1";
  auto pad = [](std::string s) { return s.append((4 - s.size() % 4) % 4, '\0'); };
  std::string request(12, '\0');
  request[0] = little ? 'l' : 'B';
  auto put16 = [&](size_t at, uint16_t v) {
    std::memcpy(&request[at], &v, 2);  // the order named in the first byte: this machine's
  };
  put16(2, 11);
  put16(4, 0);
  put16(6, uint16_t(name.size()));
  put16(8, uint16_t(cookie.size()));
  return request + pad(name) + pad(cookie);
}

std::string NoAnswerWithin() { return "did not answer within " + std::to_string(kAnswerSeconds) + " seconds"; }

// Sends the set-up on the connected fd and reads the answer: "" when the
// server accepted it, else why not (after "the X server at <where> "). A
// server that closed the connection gave no answer, whether the set-up went
// out before it did or not: said the same either way.
std::string SetUpAnswer(int fd, const std::string& cookie, Clock::time_point deadline, bool* silent) {
  bool& timedOut = *silent;
  char head[8];
  if (!WriteBy(fd, SetUpRequest(cookie), deadline, &timedOut) || !ReadBy(fd, head, sizeof head, deadline, &timedOut))
    return timedOut ? NoAnswerWithin() : "closed the connection without answering";
  if (head[0] == 1) return "";
  std::string reason(size_t(uint8_t(head[1])), '\0');
  if (head[0] == 0 && !reason.empty() && ReadBy(fd, reason.data(), reason.size(), deadline, &timedOut)) {
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\0')) reason.pop_back();
    return "refused the connection: " + reason;
  }
  return head[0] == 2 ? "asked for an authentication this program does not give" : "refused the connection";
}

std::string ErrorWords(int error) {
  if (error == ETIMEDOUT) return "no answer within " + std::to_string(kAnswerSeconds) + " seconds";
  if (error == EAGAIN)
    return "it accepts no connection: its queue of connections stayed full for " + std::to_string(kAnswerSeconds) +
           " seconds";
  return std::strerror(error);
}

// Connects to a local socket (name[0] '\0': an abstract one): 0 or errno.
int ConnectLocal(Descriptor* socket_, const std::string& name, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, name.data(), name.size());
  if (socket_->fd >= 0) close(socket_->fd);
  socket_->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket_->fd < 0) return errno;
  return ConnectBy(socket_->fd, reinterpret_cast<sockaddr*>(&address),
                   socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] ? 1 : 0)), deadline);
}

std::string HostName() {
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  return name;
}

// The host's addresses for the port, looked up by the deadline: 0 with the
// list (freed by the caller), or getaddrinfo's error (EAI_AGAIN when the
// deadline came first). A lookup that cannot be called off in time goes on
// unseen, its request left to it.
int LookUpBy(const std::string& host, const std::string& port, Clock::time_point deadline, addrinfo** found) {
  struct Request {
    std::string host, port;
    addrinfo hints{};
    gaicb block{};
  };
  auto* request = new Request{host, port};
  request->hints.ai_socktype = SOCK_STREAM;
  request->block = {request->host.c_str(), request->port.c_str(), &request->hints, nullptr};
  gaicb* list[] = {&request->block};
  int error = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  while (error == 0 && gai_error(&request->block) == EAI_INPROGRESS) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      if (gai_cancel(&request->block) == EAI_NOTCANCELED && gai_error(&request->block) == EAI_INPROGRESS)
        return EAI_AGAIN;  // the request stays the lookup's
      break;
    }
    const timespec wait = {left / 1000, (left % 1000) * 1000000L};
    gai_suspend(list, 1, &wait);
  }
  if (error == 0) error = gai_error(&request->block);
  if (error == EAI_CANCELED) error = EAI_AGAIN;
  *found = error == 0 ? request->block.ar_result : nullptr;
  if (error != 0 && request->block.ar_result) freeaddrinfo(request->block.ar_result);
  delete request;
  return error;
}

// Why the X display cannot be reached ("" when its server answers, its
// connection then left in answered), all of it by the deadline; *silent:
// whether it was the deadline that passed (a server that took the
// connection, or would, and did not answer).
std::string X11Unreached(const std::string& display, Clock::time_point deadline, Descriptor* answered,
                         bool* silent) {
  static const std::regex kForm("^([^:]*):([0-9]+)(\\.[0-9]+)?$");
  std::smatch parts;
  if (!std::regex_match(display, parts, kForm)) return "DISPLAY is not of the form host:number";
  const std::string host = parts[1];
  const std::string number = std::to_string(std::strtoul(parts[2].str().c_str(), nullptr, 10));
  Descriptor& connection = *answered;
  std::string cookie, where;
  if (host.empty() || host == "unix") {
    where = "/tmp/.X11-unix/X" + number;
    if (ConnectLocal(&connection, std::string(1, '\0') + where, deadline) != 0) {
      const int error = ConnectLocal(&connection, where, deadline);
      *silent = error == ETIMEDOUT || error == EAGAIN;
      if (error == ENOENT) return "no X server listens at " + where;
      if (error == ECONNREFUSED)
        return "a socket is left at " + where + " and no X server listens on it (connection refused)";
      if (error != 0) return "no X server answers at " + where + " (" + ErrorWords(error) + ")";
    }
    const Authority authority = ReadAuthority();
    if (!authority.why.empty()) return authority.why;
    cookie = CookieFor(authority.bytes, kFamilyLocal, HostName(), number);
  } else {
    const unsigned long port = 6000 + std::strtoul(number.c_str(), nullptr, 10);
    if (number.size() > 5 || port > 65535) return "the display number " + number + " is past the last TCP port";
    where = host + ", port " + std::to_string(port);
    addrinfo* found = nullptr;
    if (const int error = LookUpBy(host, std::to_string(port), deadline, &found))
      return "the host '" + host + "' of DISPLAY cannot be found (" +
             (error == EAI_AGAIN && MillisecondsLeft(deadline) == 0 ? "no answer within " +
                                                                          std::to_string(kAnswerSeconds) + " seconds"
                                                                    : std::string(gai_strerror(error))) +
             ")";
    int error = ENOENT;
    const addrinfo* reached = nullptr;
    for (const addrinfo* a = found; a && error != 0; a = a->ai_next) {
      if (connection.fd >= 0) close(connection.fd);
      connection.fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      error = connection.fd < 0 ? errno : ConnectBy(connection.fd, a->ai_addr, a->ai_addrlen, deadline);
      if (error == 0) reached = a;
    }
    if (error == ECONNREFUSED || error != 0) {
      *silent = error == ETIMEDOUT;
      freeaddrinfo(found);
      return "no X server answers at " + where + " (" + (error == ECONNREFUSED ? "connection refused" : ErrorWords(error)) + ")";
    }
    const Authority authority = ReadAuthority();
    if (!authority.why.empty()) {
      freeaddrinfo(found);
      return authority.why;
    }
    // The cookie of the address connected to; a loopback one is the host's own.
    if (reached->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(reached->ai_addr);
      const bool loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
      cookie = loopback ? CookieFor(authority.bytes, kFamilyLocal, HostName(), number)
                        : CookieFor(authority.bytes, kFamilyInternet,
                                    std::string(reinterpret_cast<const char*>(&in->sin_addr), 4), number);
    } else if (reached->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(reached->ai_addr);
      cookie = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)
                   ? CookieFor(authority.bytes, kFamilyLocal, HostName(), number)
                   : CookieFor(authority.bytes, kFamilyInternet6,
                               std::string(reinterpret_cast<const char*>(&in6->sin6_addr), 16), number);
    }
    freeaddrinfo(found);
  }
  const std::string why = SetUpAnswer(connection.fd, cookie, deadline, silent);
  return why.empty() ? "" : "the X server at " + where + " " + why;
}

// Why the Wayland display cannot be reached ("" when a compositor accepts a
// connection on its socket by the deadline).
std::string WaylandUnreached(const std::string& display, Clock::time_point deadline) {
  std::string socketPath = display;
  if (display[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !runtime[0]) return "a Wayland socket is looked for in XDG_RUNTIME_DIR, which is not set";
    socketPath = std::string(runtime) + "/" + display;
  }
  Descriptor connection;
  const int error = ConnectLocal(&connection, socketPath, deadline);
  if (error == 0) return "";
  if (error == ENOENT) return "no Wayland compositor listens at " + socketPath;
  if (error == ECONNREFUSED)
    return "a socket is left at " + socketPath + " and no Wayland compositor listens on it (connection refused)";
  return "no Wayland compositor answers at " + socketPath + " (" + ErrorWords(error) + ")";
}

const char* Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && value[0] ? value : nullptr;
}

// Whether the displays named can be reached, X11's first, the whole of it
// within kAnswerSeconds: the kind reached, with *said (the answer's words,
// as qorSystem_ReachDisplay gives them). An X server's connection that
// answered goes to *answered. x11 and wayland: whether each is asked.
int Reach(bool x11Asked, bool waylandAsked, Descriptor* answered, std::string* said) {
  const auto deadline = Clock::now() + std::chrono::seconds(kAnswerSeconds);
  const char* x11 = x11Asked ? Named("DISPLAY") : nullptr;
  const char* wayland = waylandAsked ? Named("WAYLAND_DISPLAY") : nullptr;
  std::string x11Why, waylandWhy;
  bool silent = false;
  if (x11 && (x11Why = X11Unreached(x11, deadline, answered, &silent)).empty()) {
    *said = "'" + std::string(x11) + "' (DISPLAY)";
    return QOR_DISPLAY_X11;
  }
  if (wayland && (waylandWhy = WaylandUnreached(wayland, deadline)).empty()) {
    *said = "'" + std::string(wayland) + "' (WAYLAND_DISPLAY)";
    return QOR_DISPLAY_WAYLAND;
  }
  if (!x11 && !wayland) {
    said->clear();
    return QOR_DISPLAY_NONE_NAMED;
  }
  if (x11 && wayland)
    *said = "the displays '" + std::string(x11) + "' (DISPLAY) and '" + wayland +
            "' (WAYLAND_DISPLAY) cannot be reached (" + x11Why + "; " + waylandWhy + ")";
  else
    *said = "the display '" + std::string(x11 ? x11 : wayland) + "' (" + (x11 ? "DISPLAY" : "WAYLAND_DISPLAY") +
            ") cannot be reached (" + (x11 ? x11Why : waylandWhy) + ")";
  return QOR_DISPLAY_UNREACHED;
}

void Give(char* said, size_t size, const std::string& text) {
  if (!said || size == 0) return;
  std::snprintf(said, size, "%s", text.c_str());
}

// The displays the video asks for: SDL_VIDEODRIVER's (x11: DISPLAY, wayland:
// WAYLAND_DISPLAY, another: none), both when none is named.
void DisplaysForVideo(bool* x11, bool* wayland) {
  const char* driver = Named("SDL_VIDEODRIVER");
  *x11 = !driver || strcasecmp(driver, "x11") == 0;
  *wayland = !driver || strcasecmp(driver, "wayland") == 0;
}

}  // namespace

int qorSystem_ReachDisplay(char* said, size_t size) {
  Descriptor answered;
  std::string words;
  const int reached = Reach(true, true, &answered, &words);
  Give(said, size, words);
  return reached;
}

int qorplatform::ReachDisplayForVideo() {
  StartCheck& check = Kept();
  if (check.made) return check.reached;
  bool x11, wayland;
  DisplaysForVideo(&x11, &wayland);
  Descriptor answered;
  check.reached = Reach(x11, wayland, &answered, &check.said);
  check.made = true;
  check.held = answered.fd;
  answered.fd = -1;
  return check.reached;
}

bool qorplatform::XServerSilent(const char* display, long long milliseconds) {
  Descriptor answered;
  bool silent = false;
  return display && !X11Unreached(display, Clock::now() + std::chrono::milliseconds(milliseconds), &answered, &silent)
                         .empty() &&
         silent;
}

void qorplatform::ReleaseReachedConnection() {
  StartCheck& check = Kept();
  if (check.held >= 0) close(check.held);
  check.held = -1;
}

int qorSystem_ReachedDisplay(char* said, size_t size) {
  qorSystem_InitSDL();
  const int reached = qorplatform::ReachDisplayForVideo();
  const StartCheck& check = Kept();
  const char* driver = qorplatform::VideoReady() ? SDL_GetCurrentVideoDriver() : nullptr;
  const char* kind = reached == QOR_DISPLAY_X11 ? "x11" : reached == QOR_DISPLAY_WAYLAND ? "wayland" : nullptr;
  if (kind && !(driver && std::strcmp(driver, kind) == 0)) {
    Give(said, size, "the display " + check.said + " answered, and SDL's video could not start on it");
    return QOR_DISPLAY_UNREACHED;
  }
  Give(said, size, check.said);
  return reached;
}

void qorplatform::ForEachXServerSocket(void (*each)(int fd)) {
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
    if ((a.ss_family == AF_UNIX && memmem(local->sun_path, path, "/.X11-unix/X", 12)) || (port >= 6000 && port < 6100))
      each(fd);
  }
  if (folder) closedir(folder);
}

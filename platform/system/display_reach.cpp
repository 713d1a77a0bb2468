// Whether the display the environment names can be reached: a server must
// answer on it (include/qor/platform/system.h, qorSystem_ReachDisplay). The
// shell, the editor's window and the choice of SDL's video driver
// (window.cpp) ask here; scripts/run/display.sh asks through the program
// qorDisplayReach (src/shell/display_reach_main.cpp), so the script and the
// programs give one answer in the same words.
//
// X11: connects as Xlib does (for ":N" the abstract socket
// "@/tmp/.X11-unix/XN", then the file; for "host:N" TCP port 6000 + N), sends
// the connection's set-up (with the user's MIT-MAGIC-COOKIE-1 from
// XAUTHORITY or ~/.Xauthority, when one is there for the display) and reads
// the server's answer: success, or its reason for refusing. A socket file
// that nothing listens on (what a server killed outright leaves) refuses the
// connection. Wayland has no set-up to answer: a compositor that accepts the
// connection on its socket is there. Nothing here is read through SDL or
// Xlib: the answer is the same before SDL's video starts, without Xlib, and
// in a program that has no window. The same addresses tell which of the
// process's own sockets are connections to X servers (ForEachXServerSocket,
// for the display's end).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "qor/platform/system.h"
#include "system_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a server has to accept the connection and answer its set-up: a
// server that is stopped (SIGSTOP) or a host that drops the packets is no
// display a window can be had on.
constexpr int kAnswerSeconds = 5;

// The check's connection to an X server that answered, held for SDL's video
// start (ReachDisplayHeld; -1: none), and whether this check holds it.
int g_held = -1;
bool g_hold = false;

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Connects the non-blocking socket fd to address by the deadline: 0, or the
// errno of the failure (ETIMEDOUT when the deadline came first).
int ConnectBy(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  if (connect(fd, address, length) == 0) return 0;
  if (errno != EINPROGRESS && errno != EAGAIN) return errno;
  pollfd p{fd, POLLOUT, 0};
  int ready;
  while ((ready = poll(&p, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
  }
  if (ready == 0) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Reads exactly size bytes by the deadline: true when it did.
bool ReadBy(int fd, char* out, size_t size, Clock::time_point deadline, bool* timedOut) {
  size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) *timedOut = true;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// The Xauthority file's families this reader matches.
constexpr unsigned kFamilyInternet = 0, kFamilyInternet6 = 6, kFamilyLocal = 256, kFamilyWild = 65535;

// The user's MIT-MAGIC-COOKIE-1 for the display number on a connection of
// family to address (empty: none is there, and none is sent).
std::string CookieFor(unsigned family, const std::string& address, const std::string& number) {
  std::string path;
  if (const char* file = std::getenv("XAUTHORITY"); file && file[0]) path = file;
  else if (const char* home = std::getenv("HOME"); home && home[0]) path = std::string(home) + "/.Xauthority";
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

// Sends the set-up on the connected fd and reads the answer: "" when the
// server accepted it, else why not (after "the X server at <where> ").
std::string SetUpAnswer(int fd, const std::string& cookie, Clock::time_point deadline) {
  if (!WriteAll(fd, SetUpRequest(cookie))) return "closed the connection as it was set up";
  char head[8];
  bool timedOut = false;
  if (!ReadBy(fd, head, sizeof head, deadline, &timedOut))
    return timedOut ? "did not answer within " + std::to_string(kAnswerSeconds) + " seconds"
                    : "closed the connection without answering";
  if (head[0] == 1) return "";
  std::string reason(size_t(uint8_t(head[1])), '\0');
  if (head[0] == 0 && !reason.empty() && ReadBy(fd, reason.data(), reason.size(), deadline, &timedOut)) {
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\0')) reason.pop_back();
    return "refused the connection: " + reason;
  }
  return head[0] == 2 ? "asked for an authentication this program does not give" : "refused the connection";
}

std::string ErrorWords(int error) {
  return error == ETIMEDOUT ? "no answer within " + std::to_string(kAnswerSeconds) + " seconds" : std::strerror(error);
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

// A server answered on connection: "", and the connection is held when the
// check is SDL's video start's (else closed with it).
std::string Answered(Descriptor* connection) {
  if (g_hold) {
    if (g_held >= 0) close(g_held);
    g_held = connection->fd;
    connection->fd = -1;
  }
  return "";
}

// Why the X display cannot be reached ("" when its server answers).
std::string X11Unreached(const std::string& display) {
  static const std::regex kForm("^([^:]*):([0-9]+)(\\.[0-9]+)?$");
  std::smatch parts;
  if (!std::regex_match(display, parts, kForm)) return "DISPLAY is not of the form host:number";
  const std::string host = parts[1];
  const std::string number = std::to_string(std::strtoul(parts[2].str().c_str(), nullptr, 10));
  const auto deadline = Clock::now() + std::chrono::seconds(kAnswerSeconds);
  Descriptor connection;
  if (host.empty() || host == "unix") {
    const std::string file = "/tmp/.X11-unix/X" + number;
    if (ConnectLocal(&connection, std::string(1, '\0') + file, deadline) != 0) {
      const int error = ConnectLocal(&connection, file, deadline);
      if (error == ENOENT) return "no X server listens at " + file;
      if (error == ECONNREFUSED)
        return "a socket is left at " + file + " and no X server listens on it (connection refused)";
      if (error != 0) return "no X server answers at " + file + " (" + ErrorWords(error) + ")";
    }
    const std::string why = SetUpAnswer(connection.fd, CookieFor(kFamilyLocal, HostName(), number), deadline);
    if (why.empty()) return Answered(&connection);
    return "the X server at " + file + " " + why;
  }
  const std::string where = host + ", port " + std::to_string(6000 + std::stoul(number));
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), std::to_string(6000 + std::stoul(number)).c_str(), &hints, &found))
    return "the host '" + host + "' of DISPLAY cannot be found (" + gai_strerror(error) + ")";
  int error = ENOENT;
  std::string cookie;
  for (addrinfo* a = found; a && error != 0; a = a->ai_next) {
    if (connection.fd >= 0) close(connection.fd);
    connection.fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (connection.fd < 0) {
      error = errno;
      continue;
    }
    error = ConnectBy(connection.fd, a->ai_addr, a->ai_addrlen, deadline);
    if (error != 0) continue;
    // The cookie of the address connected to; a loopback one is the host's own.
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      const bool loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
      cookie = loopback ? CookieFor(kFamilyLocal, HostName(), number)
                        : CookieFor(kFamilyInternet, std::string(reinterpret_cast<const char*>(&in->sin_addr), 4),
                                    number);
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      cookie = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)
                   ? CookieFor(kFamilyLocal, HostName(), number)
                   : CookieFor(kFamilyInternet6, std::string(reinterpret_cast<const char*>(&in6->sin6_addr), 16),
                               number);
    }
  }
  freeaddrinfo(found);
  if (error == ECONNREFUSED) return "no X server answers at " + where + " (connection refused)";
  if (error != 0) return "no X server answers at " + where + " (" + ErrorWords(error) + ")";
  const std::string why = SetUpAnswer(connection.fd, cookie, deadline);
  if (why.empty()) return Answered(&connection);
  return "the X server at " + where + " " + why;
}

// Why the Wayland display cannot be reached ("" when a compositor accepts a
// connection on its socket).
std::string WaylandUnreached(const std::string& display) {
  std::string socketPath = display;
  if (display[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !runtime[0]) return "a Wayland socket is looked for in XDG_RUNTIME_DIR, which is not set";
    socketPath = std::string(runtime) + "/" + display;
  }
  Descriptor connection;
  const int error =
      ConnectLocal(&connection, socketPath, Clock::now() + std::chrono::seconds(kAnswerSeconds));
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

void Say(char* said, size_t size, const std::string& text) {
  if (!said || size == 0) return;
  std::snprintf(said, size, "%s", text.c_str());
}

}  // namespace

int qorSystem_ReachDisplay(char* said, size_t size) {
  const char* x11 = Named("DISPLAY");
  const char* wayland = Named("WAYLAND_DISPLAY");
  std::string x11Why, waylandWhy;
  if (x11 && (x11Why = X11Unreached(x11)).empty()) {
    Say(said, size, "'" + std::string(x11) + "' (DISPLAY)");
    return QOR_DISPLAY_X11;
  }
  if (wayland && (waylandWhy = WaylandUnreached(wayland)).empty()) {
    Say(said, size, "'" + std::string(wayland) + "' (WAYLAND_DISPLAY)");
    return QOR_DISPLAY_WAYLAND;
  }
  if (!x11 && !wayland) {
    Say(said, size, "");
    return QOR_DISPLAY_NONE_NAMED;
  }
  if (x11 && wayland)
    Say(said, size,
        "the displays '" + std::string(x11) + "' (DISPLAY) and '" + wayland + "' (WAYLAND_DISPLAY) cannot be reached (" +
            x11Why + "; " + waylandWhy + ")");
  else
    Say(said, size,
        "the display '" + std::string(x11 ? x11 : wayland) + "' (" + (x11 ? "DISPLAY" : "WAYLAND_DISPLAY") +
            ") cannot be reached (" + (x11 ? x11Why : waylandWhy) + ")");
  return QOR_DISPLAY_UNREACHED;
}

int qorplatform::ReachDisplayHeld() {
  g_hold = true;
  const int reached = qorSystem_ReachDisplay(nullptr, 0);
  g_hold = false;
  return reached;
}

void qorplatform::ReleaseDisplayCheck() {
  if (g_held >= 0) close(g_held);
  g_held = -1;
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

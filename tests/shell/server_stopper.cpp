// Preloaded into a program (LD_PRELOAD), it stops the test's X server at an
// exact moment of the program's talk with it, however fast or loaded the
// machine: as the program sends its Nth batch of requests on its first
// connection to the server that it keeps (QOR_TEST_STOP_AT_WRITE=N), the server (process id
// QOR_TEST_STOP_SERVER) is sent SIGTERM, and the batch goes out only once the
// server has closed the connection. So the program meets the loss in the very
// call that sent it, at a step of its start-up a timer cannot aim at (SDL's
// video starting). The batch is then written as any write to a closed
// connection is: it fails, with SIGPIPE.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <atomic>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_connection{-1};  // the socket of the first connection to an X server
std::atomic<int> g_batches{0};

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool ToAnXServer(const sockaddr* address, socklen_t length) {
  if (!address || address->sa_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) return false;
  static const char kMark[] = "/.X11-unix/X";
  const auto* local = reinterpret_cast<const sockaddr_un*>(address);
  return memmem(local->sun_path, length - offsetof(sockaddr_un, sun_path), kMark, sizeof kMark - 1) != nullptr;
}

// Before a batch on the connection: at the chosen one, the server is stopped
// and its closing of the connection awaited (10 s at most).
void BeforeBatch(int fd) {
  if (fd < 0 || fd != g_connection) return;
  const char* at = getenv("QOR_TEST_STOP_AT_WRITE");
  const char* server = getenv("QOR_TEST_STOP_SERVER");
  if (!at || !server || ++g_batches != atoi(at)) return;
  kill(atoi(server), SIGTERM);
  for (int waited = 0; waited < 1000; ++waited) {
    pollfd p = {fd, POLLRDHUP, 0};
    if (poll(&p, 1, 10) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR))) return;
  }
}

}  // namespace

EXPORT int connect(int fd, const sockaddr* address, socklen_t length) {
  static const auto next = Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  const int result = next(fd, address, length);
  // A connection that has sent no batch yet gives way to a newer one: the
  // platform's check that a server answers (which sets up with plain sends)
  // may still be open as SDL's video makes its own.
  if (result == 0 && ToAnXServer(address, length) && g_batches == 0) g_connection = fd;
  return result;
}

// A connection closed before any batch (the platform's check that a server
// answers, which connects, sets up and closes) is not the one counted: the
// next connection to an X server is.
EXPORT int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  int expected = fd;
  if (g_batches == 0) g_connection.compare_exchange_strong(expected, -1);
  return next(fd);
}

EXPORT ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  static const auto next = Next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
  BeforeBatch(fd);
  return next(fd, message, flags);
}

EXPORT ssize_t writev(int fd, const iovec* vector, int count) {
  static const auto next = Next<ssize_t (*)(int, const iovec*, int)>("writev");
  BeforeBatch(fd);
  return next(fd, vector, count);
}

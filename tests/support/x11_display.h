#pragma once
// X display numbers for the tests, each one no other process holds and held
// while the test uses it, so that any number of test runs can share the
// machine: a number with no server (HeldX11Display), and a virtual X server
// that picks a free number itself (VirtualX11Server).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qortest {

// A display number no X server holds, held as an X server holds its own: by
// the lock file /tmp/.X<n>-lock, made at once (O_EXCL) with this process's
// id, as the server writes it, so that no server starts on it (a server
// finds the number in use while the process lives) and no other test takes
// it; and by TCP port 6000 + n on the loopback address, bound and not
// listened on, so that a connection there is refused. Both go with the
// object. Name() is empty when none of 7000-7999 could be held.
class HeldX11Display {
 public:
  HeldX11Display() {
    const int first = int(getpid() % 1000);
    for (int i = 0; i < 1000 && number_ < 0; ++i) Hold(7000 + (first + i) % 1000);
  }
  ~HeldX11Display() {
    if (!socketFile_.empty()) unlink(socketFile_.c_str());
    if (port_ >= 0) close(port_);
    if (number_ >= 0) unlink(LockFile(number_).c_str());
  }
  HeldX11Display(const HeldX11Display&) = delete;
  HeldX11Display& operator=(const HeldX11Display&) = delete;

  // ":<n>", or empty.
  std::string Name() const { return number_ < 0 ? std::string() : ":" + std::to_string(number_); }
  int Number() const { return number_; }
  // What an X server killed outright leaves: its socket file
  // /tmp/.X11-unix/X<n>, on which nothing listens (removed with the object).
  // Returns its path, or empty when it could not be made.
  std::string LeaveStaleSocket() {
    if (number_ < 0) return "";
    mkdir("/tmp/.X11-unix", 01777);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
    close(fd);
    if (!bound) return "";
    socketFile_ = path;
    return path;
  }

 private:
  static std::string LockFile(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }
  void Hold(int number) {
    // A server's socket left without its lock (a server killed outright whose
    // lock another removed) is no number to take either.
    if (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) return;
    const int lock = open(LockFile(number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock < 0) return;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", int(getpid()));
    const bool written = write(lock, pid, size_t(length)) == length;
    close(lock);
    const int port = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!written || port < 0 || bind(port, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (port >= 0) close(port);
      unlink(LockFile(number).c_str());
      return;
    }
    number_ = number;
    port_ = port;
  }

  int number_ = -1;
  int port_ = -1;
  std::string socketFile_;
};

// A virtual X server (Xvfb, found on the PATH) on a display number it picks
// and holds itself (-displayfd: the server takes a free number with its lock
// file and names it once it is ready), without TCP; stopped (SIGTERM, then
// waited for) with the object. Name() is empty when it did not start within
// 60 seconds.
class VirtualX11Server {
 public:
  // extra: more of the server's options (such as "-auth", a file).
  explicit VirtualX11Server(const std::vector<std::string>& extra = {}) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    // The server runs without the sanitized test run's preloads and options,
    // which are the test program's, not the server's.
    std::vector<std::string> kept;
    for (char** v = environ; *v; ++v) {
      const std::string variable = *v;
      if (variable.rfind("LD_PRELOAD=", 0) != 0 && variable.rfind("ASAN_OPTIONS=", 0) != 0 &&
          variable.rfind("LSAN_OPTIONS=", 0) != 0 && variable.rfind("UBSAN_OPTIONS=", 0) != 0)
        kept.push_back(variable);
    }
    std::vector<char*> environment;
    for (std::string& variable : kept) environment.push_back(variable.data());
    environment.push_back(nullptr);
    server_ = fork();
    if (server_ == 0) {
      dup2(ends[1], 3);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      std::vector<const char*> arguments = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                                            "1280x1024x24"};
      for (const std::string& option : extra) arguments.push_back(option.c_str());
      arguments.push_back(nullptr);
      execvpe("Xvfb", const_cast<char* const*>(arguments.data()), environment.data());
      _exit(127);
    }
    close(ends[1]);
    std::string number;
    char c = 0;
    pollfd p{ends[0], POLLIN, 0};
    while (server_ > 0 && poll(&p, 1, 60000) == 1 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (!number.empty() && c == '\n') name_ = ":" + number;
  }
  ~VirtualX11Server() {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  VirtualX11Server(const VirtualX11Server&) = delete;
  VirtualX11Server& operator=(const VirtualX11Server&) = delete;

  std::string Name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
};


// A false X server on a display number held for it (HeldX11Display): a
// listener at its socket file that never answers a connection's set-up, in
// one of three ways: it accepts each connection and keeps it, silent
// (kSilent); it accepts each and closes it at once (kClosing); or it accepts
// none, its queue of connections full (kFull). Counts the connections it
// accepted. Name() is empty when it could not be set up.
class FalseX11Server {
 public:
  enum Kind { kSilent, kClosing, kFull };
  explicit FalseX11Server(Kind kind) {
    if (held_.Name().empty()) return;
    mkdir("/tmp/.X11-unix", 01777);
    path_ = "/tmp/.X11-unix/X" + std::to_string(held_.Number());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, kind == kFull ? 0 : 64) != 0)
      return;
    if (kind == kFull) {
      // Connections that nobody accepts, until the queue takes no more.
      for (int i = 0; i < 64; ++i) {
        const int waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (waiting < 0) return;
        if (connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
          close(waiting);
          break;
        }
        kept_.push_back(waiting);
      }
    } else {
      accepting_ = std::thread([this, kind] {
        while (!stop_) {
          pollfd p{listener_, POLLIN, 0};
          if (poll(&p, 1, 20) != 1) continue;
          const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          if (connection < 0) continue;
          ++accepted_;
          if (kind == kClosing) close(connection);
          else kept_.push_back(connection);
        }
      });
    }
    name_ = held_.Name();
  }
  ~FalseX11Server() {
    stop_ = true;
    if (accepting_.joinable()) accepting_.join();
    for (int fd : kept_) close(fd);
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  FalseX11Server(const FalseX11Server&) = delete;
  FalseX11Server& operator=(const FalseX11Server&) = delete;

  std::string Name() const { return name_; }
  std::string SocketFile() const { return path_; }
  int Accepted() const { return accepted_; }

 private:
  HeldX11Display held_;
  std::string name_, path_;
  int listener_ = -1;
  std::vector<int> kept_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread accepting_;
};

}  // namespace qortest

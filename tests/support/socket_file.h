#pragma once
// A socket standing in a folder, for the tests of names that are no file.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace qortest {

// Binds a new Unix socket at path: its descriptor, or -1 where the path is too
// long for a socket's address or the bind failed. The caller closes it; the
// entry stays in its folder until it is removed.
inline int BindSocketAt(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qortest

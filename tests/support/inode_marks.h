#pragma once
// Inode marks for tests of outputs the system will not let be changed.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace qortest {

// Sets or clears inode marks (FS_IMMUTABLE_FL, FS_APPEND_FL) of path; false
// where the file system or this user cannot.
inline bool MarkInode(const std::filesystem::path& path, int marks, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | marks : flags & ~marks;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

}  // namespace qortest

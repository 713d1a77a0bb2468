// The save door's bytes: one file copied over another, and what a file holds
// against the contents a save kept beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fileio_save_internal.h"

namespace qorfileio {
namespace {

constexpr size_t kCopyPart = 1 << 20;  // bytes a copy or a comparison moves a call

off_t SizeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Reads up to size bytes at offset into out; the count (short only at the
// file's end), or -1 with errno.
ssize_t ReadAt(int fd, char* out, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, out + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool CopyOver(int from, int to, bool stopMidway) {
  const off_t size = SizeOf(from);
  if (size < 0) return false;
  std::vector<char> buffer(std::min<off_t>(size, kCopyPart) + 1);
  for (off_t at = 0; at < size;) {
    const ssize_t n = pread(from, buffer.data(), std::min<size_t>(buffer.size(), size - at), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? false : Fail(EIO);
    for (ssize_t put = 0; put < n;) {
      const ssize_t m = pwrite(to, buffer.data() + put, static_cast<size_t>(n - put), at + put);
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) return m < 0 ? false : Fail(EIO);
      put += m;
    }
    if (at == 0 && stopMidway)
      if (void (*stop)(void*) = Switches().stop.load()) stop(Switches().stopContext.load());
    at += n;
  }
  return ftruncate(to, size) == 0 && fsync(to) == 0;
}

// One pass over the file, beside the kept contents at the same offsets. The
// cut copy's point is where the file first parts from the new content; from
// there on it must be the old content's, to the old content's end (a cut
// before it: the copy had not passed it) or to that point (a cut past it:
// the file grew with the copy, and holds the new content's start alone).
Holds WhatFileHolds(int file, int old, int fresh) {
  const off_t size = SizeOf(file);
  const off_t oldSize = old >= 0 ? SizeOf(old) : -1, freshSize = fresh >= 0 ? SizeOf(fresh) : -1;
  if (size < 0 || (old >= 0 && oldSize < 0) || (fresh >= 0 && freshSize < 0)) return Holds::kOther;
  bool isOld = old >= 0 && size == oldSize;  // every byte so far the old content's
  bool inNew = fresh >= 0;                   // every byte so far the new content's
  bool tailOld = old >= 0 && fresh >= 0;     // every byte past the point the old content's
  off_t point = 0;                           // where the file parts from the new content
  std::vector<char> f(kCopyPart), o(kCopyPart), n(kCopyPart);
  for (off_t at = 0; at < size && (isOld || inNew || tailOld); at += static_cast<off_t>(kCopyPart)) {
    const size_t want = static_cast<size_t>(std::min<off_t>(size - at, kCopyPart));
    if (ReadAt(file, f.data(), want, at) != static_cast<ssize_t>(want)) return Holds::kOther;
    // What of each kept content lies in this part (none past its end).
    const size_t oldHere = old >= 0 ? static_cast<size_t>(std::clamp<off_t>(oldSize - at, 0, want)) : 0;
    const size_t freshHere = inNew ? static_cast<size_t>(std::clamp<off_t>(freshSize - at, 0, want)) : 0;
    if ((isOld || tailOld) && ReadAt(old, o.data(), oldHere, at) != static_cast<ssize_t>(oldHere)) return Holds::kOther;
    if (inNew && ReadAt(fresh, n.data(), freshHere, at) != static_cast<ssize_t>(freshHere)) return Holds::kOther;
    if (isOld) isOld = oldHere == want && std::memcmp(f.data(), o.data(), want) == 0;
    size_t from = 0;  // the first byte of this part past the point
    if (inNew) {
      from = static_cast<size_t>(std::mismatch(f.data(), f.data() + freshHere, n.data()).first - f.data());
      if (from < want) {
        inNew = false;
        point = at + static_cast<off_t>(from);
      }
    }
    if (!inNew && tailOld && from < want)
      tailOld = oldHere == want && std::memcmp(f.data() + from, o.data() + from, want - from) == 0;
  }
  if (inNew) point = size;
  if (fresh >= 0 && inNew && size == freshSize) return Holds::kNew;
  if (isOld) return Holds::kOld;
  if (old < 0 || fresh < 0) return Holds::kOther;
  if (size == oldSize && point <= oldSize && tailOld) return Holds::kCut;
  if (size > oldSize && size < freshSize && point == size) return Holds::kCut;
  return Holds::kOther;
}

}  // namespace qorfileio

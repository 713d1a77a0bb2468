// The file layer's handles: the descriptors this layer opened, kept in a
// registry so that a stale or foreign value is refused instead of touching
// some other file.
//
// A handle opened for reading only, on a regular file, serves small reads from
// a read-ahead block, so readers that take a file a few bytes at a time do not
// pay a system call each. The descriptor's own offset then runs ahead of the
// handle's position by the bytes still held; every call that moves or reports
// the position accounts for them, so the handle behaves exactly as unbuffered
// (a reader stopping in the middle of a file leaves the handle right there for
// the next reader). Any write through the layer (and any open for writing,
// which may truncate, and the end of a save) drops the held bytes of every
// handle before its next read, so a read never returns bytes older than a
// write (NoteWrite).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "fileio_internal.h"

namespace qorfileio {
namespace {

// Size of a handle's read-ahead block, and the smallest read that bypasses it
// (straight into the caller's memory, after what the block still holds). A
// block of 256 KB still sits in the second-level cache while it is copied out,
// and a large file taken in small reads costs a quarter of the system calls
// of a 64 KB block (each one dear on a virtual machine).
constexpr uint32_t kReadAheadSize = 256 * 1024;
constexpr uint32_t kDirectRead = 16 * 1024;

// An open handle.
struct OpenFile {
  int fd = -1;
  bool readAhead = false;            // read-only handle on a regular file
  std::mutex lock;                   // guards the block below
  std::unique_ptr<uint8_t[]> block;  // allocated at the first small read
  uint32_t blockSize = 0;            // the read-ahead size, no larger than the file was at open
  uint32_t at = 0, end = 0;          // bytes of the block not yet read: [at, end)
  uint64_t writes = 0;               // g_writes when the block was filled

  uint32_t Held() const { return end - at; }
};

// The layer's state is never destroyed (the lock and the counters have
// nothing to destroy): a library unloaded as the process ends, after every
// static object is gone, may still write to its log through the layer.
std::mutex g_lock;                   // guards the registry
std::atomic<uint64_t> g_writes{0};  // writes through the layer (NoteWrite)

// The descriptors handed out as handles.
std::unordered_map<int, std::shared_ptr<OpenFile>>& OpenFiles() {
  static auto* files = new std::unordered_map<int, std::shared_ptr<OpenFile>>();  // never freed
  return *files;
}

HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

// Opens and closes so far; a thread's last lookup stays good while it is unchanged.
std::atomic<uint64_t> g_registryChanges{0};

struct LastLookup {
  HANDLE handle = nullptr;
  uint64_t changes = 0;
  std::shared_ptr<OpenFile> file;
};
// Set when this thread's last lookup is destroyed (the thread, or the process,
// ending): a lookup after that takes the registry's lock.
thread_local bool t_lastLookupGone = false;
struct ThreadLookup : LastLookup {
  ~ThreadLookup() { t_lastLookupGone = true; }
};
thread_local ThreadLookup t_lastLookup;

// The registered file behind a handle, or null. The file answered is the
// caller's to keep: it stays whole (its block and lock) while the caller
// holds it, whatever is looked up, opened or closed meanwhile (a handle
// closed meanwhile keeps only its closed descriptor's number). A reader
// calling again and again with one handle finds it without the registry's
// lock, in this thread's last lookup, which any open or close renews.
std::shared_ptr<OpenFile> Find(HANDLE file) {
  const bool cached = !t_lastLookupGone;
  const uint64_t changes = g_registryChanges.load(std::memory_order_acquire);
  if (cached) {
    const LastLookup& last = t_lastLookup;
    if (last.file && last.handle == file && last.changes == changes) return last.file;
  }
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return nullptr;
  intptr_t value = reinterpret_cast<intptr_t>(file) - 1;
  if (value < 0 || value > INT32_MAX) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = OpenFiles().find(static_cast<int>(value));
  if (it == OpenFiles().end()) return nullptr;
  if (!cached) return it->second;
  LastLookup& last = t_lastLookup;
  last.handle = file;
  last.changes = g_registryChanges.load(std::memory_order_relaxed);
  last.file = it->second;
  return last.file;
}

// Gives back the bytes the block still holds: the descriptor's offset becomes
// the handle's position again. The caller holds f.lock.
bool DropBlock(OpenFile& f) {
  const uint32_t held = f.Held();
  f.at = f.end = 0;
  return held == 0 || lseek(f.fd, -static_cast<off_t>(held), SEEK_CUR) >= 0;
}

// Reads until count bytes have come or the file ends (at least `least` bytes
// when least < count: a read-ahead stops once it has what was asked); false on
// a read error, with *got the bytes moved.
bool ReadDescriptor(int fd, uint8_t* out, size_t count, size_t least, size_t* got) {
  size_t total = 0;
  while (total < least) {
    ssize_t n = read(fd, out + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *got = total;
      return false;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  *got = total;
  return true;
}

// count bytes of a read-ahead handle into out. The caller holds f.lock.
bool ReadThroughBlock(OpenFile& f, uint8_t* out, size_t count, size_t* done) {
  *done = 0;
  if (f.Held() && f.writes != g_writes.load(std::memory_order_acquire) && !DropBlock(f)) return false;
  size_t take = std::min<size_t>(f.Held(), count);
  if (take) std::memcpy(out, f.block.get() + f.at, take);
  f.at += static_cast<uint32_t>(take);
  *done = take;
  const size_t rest = count - take;
  if (rest == 0) return true;
  if (!f.block && rest < kDirectRead) f.block.reset(new (std::nothrow) uint8_t[f.blockSize]);
  size_t got = 0;
  if (rest >= kDirectRead || !f.block) {
    bool ok = ReadDescriptor(f.fd, out + take, rest, rest, &got);
    *done += got;
    return ok;
  }
  f.writes = g_writes.load(std::memory_order_acquire);
  bool ok = ReadDescriptor(f.fd, f.block.get(), f.blockSize, rest, &got);
  f.at = 0;
  f.end = static_cast<uint32_t>(got);
  take = std::min(got, rest);
  if (take) std::memcpy(out + *done, f.block.get(), take);
  f.at = static_cast<uint32_t>(take);
  *done += take;
  return ok;
}

// The registered descriptor behind a handle, or -1.
int Descriptor(HANDLE file) {
  const std::shared_ptr<OpenFile> f = Find(file);
  return f ? f->fd : -1;
}

}  // namespace

// Hands out an open descriptor as a handle.
HANDLE Register(int fd, bool writing, const struct stat& st) {
  auto open = std::make_shared<OpenFile>();
  open->fd = fd;
  open->readAhead = !writing && S_ISREG(st.st_mode);
  // A small file is read ahead whole; a block larger than it would only be
  // allocated and faulted in for nothing (a read past its end still works:
  // the block is refilled).
  open->blockSize = static_cast<uint32_t>(
      std::clamp<uint64_t>(static_cast<uint64_t>(st.st_size), kDirectRead, kReadAheadSize));
  std::lock_guard<std::mutex> guard(g_lock);
  OpenFiles()[fd] = std::move(open);
  g_registryChanges.fetch_add(1, std::memory_order_release);
  // An open for writing may have cut the file short already.
  if (writing) g_writes.fetch_add(1, std::memory_order_release);
  return ToHandle(fd);
}

bool Unregister(HANDLE file) {
  const intptr_t value = reinterpret_cast<intptr_t>(file) - 1;
  std::lock_guard<std::mutex> guard(g_lock);
  if (value < 0 || value > INT32_MAX || !OpenFiles().erase(static_cast<int>(value))) return false;
  g_registryChanges.fetch_add(1, std::memory_order_release);
  return true;
}

void NoteWrite() { g_writes.fetch_add(1, std::memory_order_release); }

}  // namespace qorfileio

using namespace qorfileio;

namespace {

// Why this thread's last open failed (0 after a success), and the kind of
// entry refused for its kind (null otherwise).
thread_local int t_openError = 0;
thread_local const char* t_openKind = nullptr;

// An entry's kind in words, for one that is no regular file.
const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// Records a failure of the open under way (errno = error); -1.
int OpenFailed(int error, const char* kind = nullptr) {
  t_openError = error;
  t_openKind = kind;
  errno = error;
  return -1;
}

// Refuses an entry that is no regular file for reading, by its kind.
int RefuseKind(mode_t mode) { return OpenFailed(S_ISDIR(mode) ? EISDIR : EINVAL, KindOf(mode)); }

// Opens path with mode (O_RDONLY among its access modes: reading only) when
// it is a regular file; the descriptor, or -1 with the open error recorded.
// The entry is looked at first, so that no device is opened at all, and then
// opened without waiting (a named pipe with no writer, a device that blocks)
// and checked again on the descriptor, so that no entry put in its place
// meanwhile is taken; the descriptor blocks again once it is known a file.
int OpenRegularToRead(const char* path, int mode) {
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return RefuseKind(st.st_mode);
  const int fd = open(path, mode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return OpenFailed(errno);
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return OpenFailed(error);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return RefuseKind(st.st_mode);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    return OpenFailed(error);
  }
  t_openError = 0;
  t_openKind = nullptr;
  return fd;
}

}  // namespace

HANDLE qorCreateFile(const char* name, DWORD access, DWORD share, void* security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) {
  int mode = O_RDONLY;
  if ((access & GENERIC_WRITE) && (access & GENERIC_READ))
    mode = O_RDWR;
  else if (access & GENERIC_WRITE)
    mode = O_WRONLY;
  bool create = false;
  switch (disposition) {
    case CREATE_NEW: mode |= O_CREAT | O_EXCL; create = true; break;
    case CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; create = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: mode |= O_CREAT; create = true; break;
    case TRUNCATE_EXISTING:
      if (!(access & GENERIC_WRITE)) return OpenFailed(EINVAL), INVALID_HANDLE_VALUE;
      mode |= O_TRUNC;
      break;
    default: return OpenFailed(EINVAL), INVALID_HANDLE_VALUE;
  }
  std::string path;
  if (!(create ? FindForCreate(name, &path) : FindExisting(name, &path))) {
    OpenFailed(name && strnlen(name, QOR_FILEIO_MAX_NAME + 1) > QOR_FILEIO_MAX_NAME ? ENAMETOOLONG : ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  const bool reading = (mode & O_ACCMODE) == O_RDONLY;
  int fd;
  if (reading) {
    fd = OpenRegularToRead(path.c_str(), mode);
    if (fd < 0) return INVALID_HANDLE_VALUE;
  } else {
    fd = open(path.c_str(), mode | O_CLOEXEC, 0666);
    if (fd < 0) return OpenFailed(errno), INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return OpenFailed(error), INVALID_HANDLE_VALUE;
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return RefuseKind(st.st_mode), INVALID_HANDLE_VALUE;
  }
  t_openError = 0;
  t_openKind = nullptr;
  return Register(fd, (access & GENERIC_WRITE) != 0, st);
}

int qorFileIO_LastOpenError(void) { return t_openError; }

const char* qorFileIO_LastOpenKind(void) { return t_openKind; }

int qorFileIO_OpenFileToRead(const char* path) {
  if (!path || !path[0]) return OpenFailed(ENOENT);
  return OpenRegularToRead(path, O_RDONLY);
}

BOOL qorReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped) {
  if (done) *done = 0;
  const std::shared_ptr<OpenFile> f = Find(file);
  if (!f || (!buffer && count > 0)) return FALSE;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  bool ok;
  if (f->readAhead) {
    std::lock_guard<std::mutex> guard(f->lock);
    ok = ReadThroughBlock(*f, out, count, &total);
  } else {
    ok = ReadDescriptor(f->fd, out, count, count, &total);
  }
  if (done) *done = static_cast<DWORD>(total);
  return ok ? TRUE : FALSE;
}

BOOL qorWriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void* overlapped) {
  if (done) *done = 0;
  int fd = Descriptor(file);
  if (fd < 0 || (!buffer && count > 0)) return FALSE;
  DWORD total = 0;
  while (total < count) {
    ssize_t n = write(fd, static_cast<const char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (done) *done = total;
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (total) g_writes.fetch_add(1, std::memory_order_release);
  if (done) *done = total;
  return TRUE;
}

BOOL qorCloseHandle(HANDLE file) {
  int fd = Descriptor(file);
  if (fd < 0) return FALSE;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!OpenFiles().erase(fd)) return FALSE;
    g_registryChanges.fetch_add(1, std::memory_order_release);
  }
  return close(fd) == 0 ? TRUE : FALSE;
}

DWORD qorSetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) {
  const std::shared_ptr<OpenFile> f = Find(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  const int fd = f->fd;
  std::unique_lock<std::mutex> guard(f->lock, std::defer_lock);
  if (f->readAhead) guard.lock();
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return INVALID_SET_FILE_POINTER;
  }
  int64_t offset = high ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                               static_cast<uint32_t>(distance))
                        : static_cast<int64_t>(distance);
  off_t pos;
  const uint32_t held = f->Held();
  if (whence == SEEK_CUR && offset >= 0 && offset <= held) {
    // Within the bytes held (the position query among them): the block stays.
    pos = lseek(fd, 0, SEEK_CUR);
    if (pos >= 0) {
      f->at += static_cast<uint32_t>(offset);
      pos -= static_cast<off_t>(f->Held());
    }
  } else {
    // The held bytes are given up first: relative moves count from the handle's
    // position, and a refused move leaves the handle where it was.
    if (!DropBlock(*f)) return INVALID_SET_FILE_POINTER;
    pos = lseek(fd, static_cast<off_t>(offset), whence);
  }
  if (pos < 0) return INVALID_SET_FILE_POINTER;
  if (high) *high = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  return static_cast<DWORD>(pos);
}

DWORD qorGetFileSize(HANDLE file, DWORD* high) {
  int fd = Descriptor(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return INVALID_FILE_SIZE;
  if (high) *high = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  return static_cast<DWORD>(st.st_size);
}

BOOL qorFileIO_IsZip(HANDLE file) { return 0; }

int qorFileIO_Descriptor(HANDLE file) {
  const std::shared_ptr<OpenFile> f = Find(file);
  if (!f) return -1;
  std::lock_guard<std::mutex> guard(f->lock);
  DropBlock(*f);
  return f->fd;
}

HANDLE qorFileIO_OpenLog(const char* name) {
  std::string path;
  errno = 0;
  if (!name || !FindForCreate(name, &path)) {
    if (errno == 0) errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  // Opened without waiting (a FIFO without a reader fails with ENXIO), then
  // written as usual.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (fcntl(fd, F_SETFL, O_APPEND) != 0)
    error = errno;
  else if (write(fd, "", 0) < 0)
    error = errno;  // a file that takes no bytes says so at an empty write
  if (error) {
    close(fd);
    errno = error;
    return INVALID_HANDLE_VALUE;
  }
  return Register(fd, true, st);
}

const char* qorFileIO_EntryKind(unsigned mode) { return KindOf(mode_t(mode)); }

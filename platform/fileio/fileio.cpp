// The file layer over POSIX files. Names are split on either separator and looked
// up component by component without regard to case; handles are the descriptors
// this layer opened, kept in a registry so that a stale or foreign value is
// refused instead of touching some other file.
//
// A handle opened for reading only, on a regular file, serves small reads from
// a read-ahead block, so readers that take a file a few bytes at a time do not
// pay a system call each. The descriptor's own offset then runs ahead of the
// handle's position by the bytes still held; every call that moves or reports
// the position accounts for them, so the handle behaves exactly as unbuffered
// (a reader stopping in the middle of a file leaves the handle right there for
// the next reader). Any write through the layer (and any open for writing,
// which may truncate) drops the held bytes of every handle before its next
// read, so a read never returns bytes older than a write.
#include "qor/platform/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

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

std::mutex g_lock;                                               // guards the two records below
std::unordered_map<int, std::shared_ptr<OpenFile>> g_openFiles;  // descriptors handed out as handles
std::string g_dataFolder;  // as given to qorOpenFolder, "" when closed
std::atomic<uint64_t> g_writes{0};  // counts writes through the layer

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a name into its components; false for null, empty or over-long names.
bool SplitName(const char* name, bool* absolute, std::vector<std::string>* parts) {
  if (!name || !name[0]) return false;
  if (strnlen(name, QOR_FILEIO_MAX_NAME + 1) > QOR_FILEIO_MAX_NAME) return false;
  *absolute = IsSeparator(name[0]);
  parts->clear();
  const char* p = name;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    if (p > start) parts->emplace_back(start, p - start);
  }
  return true;
}

// base "" is the current folder.
std::string Join(const std::string& base, const std::string& part) {
  if (base.empty()) return part;
  if (base.back() == '/') return base + part;
  return base + "/" + part;
}

// Finds the entry of folder base named part in any letter case: the exact
// spelling first, else the first matching entry in byte order.
bool MatchComponent(const std::string& base, const std::string& part, std::string* found) {
  std::string exact = Join(base, part);
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) {
    *found = exact;
    return true;
  }
  if (part == "." || part == "..") return false;
  DIR* dir = opendir(base.empty() ? "." : base.c_str());
  if (!dir) return false;
  std::string best;
  bool any = false;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, part.c_str()) != 0) continue;
    if (!any || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    any = true;
  }
  closedir(dir);
  if (!any) return false;
  *found = Join(base, best);
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves parts under base. When forCreate is set the last component need not
// exist: it keeps the spelling of an existing entry, else the one given.
bool ResolveUnder(const std::string& base, const std::vector<std::string>& parts, bool forCreate,
                  std::string* out) {
  std::string cur = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (!last && !IsFolder(cur)) return false;
    std::string next;
    if (!MatchComponent(cur, parts[i], &next)) {
      if (!(last && forCreate) || !IsFolder(cur)) return false;
      next = Join(cur, parts[i]);
    }
    cur = std::move(next);
  }
  if (cur.size() > QOR_FILEIO_MAX_NAME) return false;
  *out = cur;
  return true;
}

// The folders a name is looked up under, in order: "/" for an absolute name;
// the current folder and then the data folder (when it exists) otherwise.
std::vector<std::string> BasesFor(bool absolute) {
  if (absolute) return {"/"};
  std::vector<std::string> bases{""};
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    folder = g_dataFolder;
  }
  std::vector<std::string> parts;
  bool folderAbsolute = false;
  std::string resolved;
  if (!folder.empty() && SplitName(folder.c_str(), &folderAbsolute, &parts) &&
      ResolveUnder(folderAbsolute ? "/" : "", parts, false, &resolved) && IsFolder(resolved) &&
      resolved != "" && resolved != ".")
    bases.push_back(resolved);
  return bases;
}

// An existing entry named name; false when there is none.
bool FindExisting(const char* name, std::string* path) {
  bool absolute = false;
  std::vector<std::string> parts;
  if (!SplitName(name, &absolute, &parts)) return false;
  for (const std::string& base : BasesFor(absolute))
    if (ResolveUnder(base, parts, false, path)) return true;
  return false;
}

// Where a file named name is created: an existing entry of that name when there
// is one, else a new entry in the first base whose folders exist.
bool FindForCreate(const char* name, std::string* path) {
  if (FindExisting(name, path)) return true;
  bool absolute = false;
  std::vector<std::string> parts;
  if (!SplitName(name, &absolute, &parts) || parts.empty()) return false;
  const std::string& leaf = parts.back();
  if (leaf == "." || leaf == "..") return false;
  for (const std::string& base : BasesFor(absolute))
    if (ResolveUnder(base, parts, true, path)) return true;
  return false;
}

HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

// Opens and closes so far; a thread's last lookup stays good while it is unchanged.
std::atomic<uint64_t> g_registryChanges{0};

struct LastLookup {
  HANDLE handle = nullptr;
  uint64_t changes = 0;
  std::shared_ptr<OpenFile> file;
};
thread_local LastLookup t_lastLookup;

// The registered file behind a handle, or null. A reader calling again and
// again with one handle finds it without the registry's lock; the reference
// returned stays good until this thread looks up another handle.
const std::shared_ptr<OpenFile>& Find(HANDLE file) {
  static const std::shared_ptr<OpenFile> kNone;
  LastLookup& last = t_lastLookup;
  const uint64_t changes = g_registryChanges.load(std::memory_order_acquire);
  if (last.file && last.handle == file && last.changes == changes) return last.file;
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return kNone;
  intptr_t value = reinterpret_cast<intptr_t>(file) - 1;
  if (value < 0 || value > INT32_MAX) return kNone;
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_openFiles.find(static_cast<int>(value));
  if (it == g_openFiles.end()) return kNone;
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
  const std::shared_ptr<OpenFile>& f = Find(file);
  return f ? f->fd : -1;
}

bool Wildcard(const char* pattern, const char* text) {
  // Iterative match with one back-tracking point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' ||
               (*pattern && tolower(static_cast<unsigned char>(*pattern)) ==
                                tolower(static_cast<unsigned char>(*text)))) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[QOR_FILEIO_MAX_NAME + 1];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return Join(cwd, path);
}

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
  g_openFiles[fd] = std::move(open);
  g_registryChanges.fetch_add(1, std::memory_order_release);
  // An open for writing may have cut the file short already.
  if (writing) g_writes.fetch_add(1, std::memory_order_release);
  return ToHandle(fd);
}

}  // namespace

void qorOpenFolder(const char* folder) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (folder && strnlen(folder, QOR_FILEIO_MAX_NAME + 1) <= QOR_FILEIO_MAX_NAME)
    g_dataFolder = folder;
  else
    g_dataFolder.clear();
}

void qorCloseFolder() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_dataFolder.clear();
}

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
      if (!(access & GENERIC_WRITE)) return INVALID_HANDLE_VALUE;
      mode |= O_TRUNC;
      break;
    default: return INVALID_HANDLE_VALUE;
  }
  std::string path;
  if (!(create ? FindForCreate(name, &path) : FindExisting(name, &path))) return INVALID_HANDLE_VALUE;
  int fd = open(path.c_str(), mode | O_CLOEXEC, 0666);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return Register(fd, (access & GENERIC_WRITE) != 0, st);
}

BOOL qorReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped) {
  if (done) *done = 0;
  const std::shared_ptr<OpenFile>& f = Find(file);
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
    if (!g_openFiles.erase(fd)) return FALSE;
    g_registryChanges.fetch_add(1, std::memory_order_release);
  }
  return close(fd) == 0 ? TRUE : FALSE;
}

DWORD qorSetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) {
  const std::shared_ptr<OpenFile>& f = Find(file);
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

DWORD qorGetFileAttributes(const char* name) {
  std::string path;
  struct stat st;
  if (!FindExisting(name, &path) || stat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (access(path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool qorFileIO_SearchCandidates(const char* folders, const char* name, const char* extension,
                                QorSearchCandidateCallback candidate, void* context) {
  if (!candidate || !name || !name[0] || strnlen(name, QOR_FILEIO_MAX_NAME + 1) > QOR_FILEIO_MAX_NAME)
    return false;
  std::string wanted = name;
  const char* leaf = name;
  for (const char* p = name; *p; ++p)
    if (IsSeparator(*p)) leaf = p + 1;
  if (extension && extension[0] && !std::strchr(leaf, '.')) wanted += extension;

  if (IsSeparator(name[0]) || !folders || !folders[0]) return candidate(wanted.c_str(), context);
  const char* p = folders;
  while (*p) {
    const char* start = p;
    while (*p && *p != ';') ++p;
    std::string folder(start, p - start);
    if (*p) ++p;
    if (folder.empty()) continue;
    const std::string path = IsSeparator(folder.back()) ? folder + wanted : folder + "\\" + wanted;
    if (candidate(path.c_str(), context)) return true;
  }
  return false;
}

DWORD qorSearchPath(const char* folders, const char* name, const char* extension, DWORD length, char* buffer,
                    char** filePart) {
  if (buffer && length > 0) buffer[0] = 0;
  if (filePart) *filePart = nullptr;
  // The first existing file ends the search, whether or not its path fits.
  std::string path;
  const bool found = qorFileIO_SearchCandidates(
      folders, name, extension,
      [](const char* candidate, void* context) {
        std::string& out = *static_cast<std::string*>(context);
        struct stat st;
        return FindExisting(candidate, &out) && stat(out.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
      },
      &path);
  if (!found) return 0;
  std::string full = Absolute(path);
  std::replace(full.begin(), full.end(), '/', '\\');
  if (!buffer || full.size() + 1 > length) return 0;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (filePart) *filePart = std::strrchr(buffer, '\\') + 1;
  return static_cast<DWORD>(full.size());
}

BOOL qorFileIO_IsZip(HANDLE file) { return 0; }

int qorFileIO_Descriptor(HANDLE file) {
  const std::shared_ptr<OpenFile>& f = Find(file);
  if (!f) return -1;
  std::lock_guard<std::mutex> guard(f->lock);
  DropBlock(*f);
  return f->fd;
}

bool qorFileIO_LinuxPath(const char* path, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!path) return false;
  size_t length = strnlen(path, size);
  if (length >= size) return false;
  for (size_t i = 0; i <= length; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
  return true;
}

BOOL qorFileIO_GetDataFolder(char* out, DWORD size) {
  if (!out || size == 0) return FALSE;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_dataFolder.empty() || g_dataFolder.size() + 1 > size) {
    out[0] = 0;
    return FALSE;
  }
  std::memcpy(out, g_dataFolder.c_str(), g_dataFolder.size() + 1);
  return TRUE;
}

bool qorFileIO_Resolve(const char* name, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  std::string found;
  if (!FindExisting(name, &found)) return false;
  if (found.empty()) found = ".";
  if (found.size() >= size) return false;
  std::memcpy(out, found.c_str(), found.size() + 1);
  return true;
}

// ---- saves ---------------------------------------------------------------------------------------
//
// One door for every file written whole. A regular file (or a free name) gets
// its bytes in a new file of its folder: one without a name (O_TMPFILE) while
// the system allows it, so a run stopped half-way leaves nothing behind, else
// one with a unique name made by mkostemp. A save that succeeded readies that
// file (synced, closed, and named with a unique hidden name beside the
// target) and only then renames it over the target, then syncs the folder. A
// file with several hard links keeps its inode instead: once its new content
// is complete and synced beside it, and its old content copied aside, the new
// content is copied over it in place (the old one copied back should that
// fail). Devices, pipes and descriptors of the process are written as they
// are.

namespace qorplatform {
// Set by a test: saves name their temporary files, as on a file system that
// cannot make a file without a name.
std::atomic<bool> g_namedTemporaries{false};
}  // namespace qorplatform

// kNew: a free name; kRegular: a file replaced by another; kLinked: a file of
// several hard links, written in place; kInPlace: a device or a pipe opened by
// its name; kDescriptor: a descriptor of this process, written through a copy.
enum class SaveKind { kNew, kRegular, kLinked, kInPlace, kDescriptor };

struct QorSave {
  HANDLE file = INVALID_HANDLE_VALUE;
  int fd = -1;        // the bytes written go here (a temporary file unless written as it is)
  int targetFd = -1;  // kLinked: the target, opened for writing in place
  SaveKind kind = SaveKind::kNew;
  std::string target;  // the file written (links followed)
  std::string named;   // the temporary file's name; "" while it has none
  bool registered = false;  // file is in the registry (the writer's handle)
  bool ready = false;       // qorFileIO_ReadySave succeeded: fd is closed (kLinked: synced)
};

namespace {

constexpr int kMaxLinks = 40;        // links followed from a name, as the system does
constexpr size_t kStemBytes = 200;   // of a file's name kept in its temporary name (which stays within 255)

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sets errno to error and answers false.
bool Fail(int error) {
  errno = error;
  return false;
}

// The Linux path a save of name starts from; false with errno.
bool SavePath(const char* name, DWORD flags, std::string* path) {
  if (!name || !name[0]) return Fail(ENOENT);
  if (strnlen(name, QOR_FILEIO_MAX_NAME + 1) > QOR_FILEIO_MAX_NAME) return Fail(ENAMETOOLONG);
  if (flags & QOR_SAVE_AS_GIVEN) {
    *path = name;
    return true;
  }
  return FindForCreate(name, path) || Fail(ENOENT);
}

// The next name of a link chain: what the link at names, relative to its folder.
bool NextLink(const std::string& at, std::string* next) {
  char link[QOR_FILEIO_MAX_NAME + 1];
  const ssize_t n = readlink(at.c_str(), link, sizeof link);
  if (n < 0) return false;
  if (n == 0 || static_cast<size_t>(n) >= sizeof link) return Fail(n ? ENAMETOOLONG : ENOENT);
  const std::string to(link, static_cast<size_t>(n));
  *next = to[0] == '/' ? to : Join(FolderOf(at), to);
  return true;
}

// Whether folder (a real path) lists this process's descriptors: /proc/PID/fd
// or /proc/PID/task/TID/fd.
bool IsOwnDescriptorFolder(const std::string& folder) {
  // The process's own folder as this /proc spells it (its pid namespace's pid).
  char* self = realpath("/proc/self", nullptr);
  const std::string own = self ? self : "/proc/" + std::to_string(getpid());
  std::free(self);
  if (folder == own + "/fd") return true;
  const std::string tasks = own + "/task/";
  if (folder.compare(0, tasks.size(), tasks) != 0 || folder.size() < tasks.size() + 4) return false;
  const std::string rest = folder.substr(tasks.size());
  const size_t slash = rest.find('/');
  return slash != std::string::npos && slash > 0 && rest.substr(slash) == "/fd" &&
         rest.find_first_not_of("0123456789") == slash;
}

// The descriptor of this process that path names, itself or through links
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, a link to one of them), or -1. The
// entries of /proc/PID/fd are not followed: they name the descriptor, not the
// file behind it.
int NamedDescriptor(const std::string& path) {
  std::string at = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const std::string leaf = LeafOf(at);
    if (!leaf.empty() && leaf.size() < 10 && leaf.find_first_not_of("0123456789") == std::string::npos) {
      char* folder = realpath(FolderOf(at).c_str(), nullptr);
      const bool own = folder && IsOwnDescriptorFolder(folder);
      std::free(folder);
      if (own) return std::atoi(leaf.c_str());
    }
    struct stat entry;
    std::string next;
    if (lstat(at.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode) || !NextLink(at, &next)) return -1;
    at = std::move(next);
  }
  return -1;
}

// Whether descriptor fd of this process takes writes; false with errno.
bool WritableDescriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(EBADF);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EISDIR);
  return (flags & O_ACCMODE) != O_RDONLY || Fail(EBADF);
}

// Where a new file named path goes, its links followed to their end; false
// with errno when nothing can be made there.
bool FindNewTarget(const std::string& path, std::string* target) {
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat entry;
    if (lstat(at.c_str(), &entry) != 0) {
      if (errno != ENOENT) return false;
      break;
    }
    if (!S_ISLNK(entry.st_mode) || links == kMaxLinks) return Fail(S_ISLNK(entry.st_mode) ? ELOOP : ENOENT);
    std::string next;
    if (!NextLink(at, &next)) return false;
    at = std::move(next);
  }
  const std::string leaf = LeafOf(at);
  if (leaf.empty()) return Fail(EISDIR);
  char* folder = realpath(FolderOf(at).c_str(), nullptr);
  if (!folder) return false;
  const std::string place = folder;
  std::free(folder);
  if (!IsFolder(place)) return Fail(ENOTDIR);
  *target = Join(place, leaf);
  return target->size() <= QOR_FILEIO_MAX_NAME || Fail(ENAMETOOLONG);
}

// Where a save of path goes, every link followed, and what is there (st: the
// existing file's status); false with errno when nothing can be saved there.
// A descriptor's target is "/proc/self/fd/N".
bool FindSaveTarget(const std::string& path, std::string* target, SaveKind* kind, struct stat* st) {
  if (const int fd = NamedDescriptor(path); fd >= 0) {
    if (!WritableDescriptor(fd) || fstat(fd, st) != 0) return false;
    *target = "/proc/self/fd/" + std::to_string(fd);
    *kind = SaveKind::kDescriptor;
    return true;
  }
  // The system follows the links of an existing file.
  if (stat(path.c_str(), st) == 0) {
    if (S_ISDIR(st->st_mode)) return Fail(EISDIR);
    if (S_ISSOCK(st->st_mode)) return Fail(ENXIO);
    if (!S_ISREG(st->st_mode)) {
      *target = path;
      *kind = SaveKind::kInPlace;
      return true;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    *target = real;
    std::free(real);
    *kind = st->st_nlink > 1 ? SaveKind::kLinked : SaveKind::kRegular;
    return true;
  }
  if (errno != ENOENT) return false;
  *kind = SaveKind::kNew;
  return FindNewTarget(path, target);
}

// Whether the inode at path is marked immutable or append-only (chattr +i,
// +a). False where the file system keeps no such marks or path cannot be
// opened to ask.
bool Unchangeable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  int attributes = 0;
  const bool marked = ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL));
  close(fd);
  return marked;
}

// EPERM when the target, or the folder that must take a new name for it, is
// marked so that the save could not put its file in place. What the system
// tells before any file is made.
bool Changeable(const std::string& target, SaveKind kind) {
  if (kind == SaveKind::kInPlace || kind == SaveKind::kDescriptor) return true;
  if (kind != SaveKind::kNew && Unchangeable(target)) return Fail(EPERM);
  // A new name, and a temporary name that is renamed or removed, need the folder.
  if (Unchangeable(FolderOf(target))) return Fail(EPERM);
  return true;
}

// The start of every temporary name of target: a hidden name of its folder
// made from the start of the file's own name, short enough for a unique part
// to follow within the system's 255 bytes.
std::string TemporaryStem(const std::string& target) {
  std::string leaf = LeafOf(target);
  if (leaf.size() > kStemBytes) {
    size_t cut = kStemBytes;
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    leaf.resize(cut);
  }
  return Join(FolderOf(target), "." + leaf + ".");
}

// The process's umask, read without changing it.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  static std::mutex lock;  // umask can only be read by setting it
  std::lock_guard<std::mutex> guard(lock);
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// Whether a file without a name can be given one later (through /proc).
bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can && !qorplatform::g_namedTemporaries.load(std::memory_order_relaxed);
}

// Closes fd and removes the file named (when named), keeping errno.
void Discard(int fd, const std::string& named) {
  const int error = errno;
  if (fd >= 0) close(fd);
  if (!named.empty()) unlink(named.c_str());
  errno = error;
}

// A new file for target's bytes, in its folder: without a name where it can,
// else under a unique name (*named). -1 with errno on failure.
int CreateTemporary(const std::string& target, std::string* named) {
  named->clear();
  if (CanLinkUnnamed()) {
    const int fd = open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  std::string name = TemporaryStem(target) + "XXXXXX";
  const int fd = mkostemp(&name[0], O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemp makes the file for its owner alone; a plain create would not.
  if (fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
    Discard(fd, name);
    return -1;
  }
  *named = name;
  return fd;
}

// A unique part for a name: six letters or digits drawn at random.
std::string RandomPart() {
  static const char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<uint64_t> counter{0};
    const uint64_t v = (static_cast<uint64_t>(getpid()) << 24) ^ counter.fetch_add(1) ^
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&bytes));
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  }
  std::string part;
  for (unsigned char b : bytes) part += kSymbols[b % (sizeof kSymbols - 1)];
  return part;
}

// Gives the unnamed file fd a unique hidden name beside target (*named).
bool NameBeside(int fd, const std::string& target, std::string* named) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const std::string stem = TemporaryStem(target);
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = stem + RandomPart();
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *named = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return Fail(EEXIST);
}

// Syncs the folder of path, so that a rename in it outlasts a power cut.
// Where a folder cannot be synced (some file systems refuse), nothing more
// can be done: not an error.
void SyncFolder(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Copies the whole content of from over to (from offset 0, to's end cut at
// from's size), then syncs to.
bool CopyOver(int from, int to) {
  struct stat st;
  if (fstat(from, &st) != 0) return false;
  std::vector<char> buffer(std::min<off_t>(st.st_size, 1 << 20) + 1);
  for (off_t at = 0; at < st.st_size;) {
    const ssize_t n = pread(from, buffer.data(), std::min<size_t>(buffer.size(), st.st_size - at), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? false : Fail(EIO);
    for (ssize_t put = 0; put < n;) {
      const ssize_t m = pwrite(to, buffer.data() + put, static_cast<size_t>(n - put), at + put);
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) return m < 0 ? false : Fail(EIO);
      put += m;
    }
    at += n;
  }
  return ftruncate(to, st.st_size) == 0 && fsync(to) == 0;
}

// Opens the file of several links that a save writes in place; -1 with errno.
int OpenLinked(const std::string& target) { return open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }

// Writes a linked file's new content (in save.fd, complete and synced) over
// it in place. Its old content is first copied aside, with room for the new
// one reserved, so that a failure while writing puts the old one back.
bool WriteLinkedInPlace(QorSave& save) {
  struct stat now;
  if (fstat(save.fd, &now) != 0) return false;
  if (fallocate(save.targetFd, FALLOC_FL_KEEP_SIZE, 0, std::max<off_t>(now.st_size, 1)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return false;
  std::string named;
  const int old = CreateTemporary(save.target, &named);
  if (old < 0) return false;
  bool ok = CopyOver(save.targetFd, old);
  if (ok && !CopyOver(save.fd, save.targetFd)) {
    const int error = errno;
    CopyOver(old, save.targetFd);
    ok = Fail(error);
  }
  Discard(old, named);
  return ok;
}

// Takes a save's handle out of the registry; false when the writer closed it.
bool Unregister(HANDLE file) {
  const intptr_t value = reinterpret_cast<intptr_t>(file) - 1;
  std::lock_guard<std::mutex> guard(g_lock);
  if (value < 0 || value > INT32_MAX || !g_openFiles.erase(static_cast<int>(value))) return false;
  g_registryChanges.fetch_add(1, std::memory_order_release);
  return true;
}

// Opens what a save of target writes into: the target itself for a device,
// pipe or descriptor, else a temporary file (and a linked target too). False
// with errno.
bool OpenSave(QorSave& save, int descriptor, const struct stat& st) {
  if (save.kind == SaveKind::kDescriptor) {
    // A copy of the descriptor: it shares the original's offset and its
    // append flag, so the bytes go where the descriptor's own would.
    save.fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    return save.fd >= 0;
  }
  if (save.kind == SaveKind::kInPlace) {
    // A device or a pipe takes the bytes as they come (a pipe waits for its reader).
    save.fd = open(save.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return save.fd >= 0;
  }
  if (save.kind == SaveKind::kLinked && (save.targetFd = OpenLinked(save.target)) < 0) return false;
  save.fd = CreateTemporary(save.target, &save.named);
  if (save.fd < 0) return false;
  if (save.kind == SaveKind::kRegular) {
    // The file replaced keeps its owner where this process may give it one
    // (only the superuser may), and its mode (set after the owner, which
    // clears the set-id bits). Neither failing stops the save.
    bool kept = (st.st_uid == geteuid() && st.st_gid == getegid()) || fchown(save.fd, st.st_uid, st.st_gid) == 0;
    kept = fchmod(save.fd, st.st_mode & 07777) == 0 && kept;
    (void)kept;
  }
  return true;
}

// Takes the writer's handle back from the registry; false when the writer
// closed it (the descriptor is then no longer the save's: fd becomes -1).
bool TakeBack(QorSave& save) {
  if (!save.registered) return save.fd >= 0;
  save.registered = false;
  if (Unregister(save.file)) return true;
  save.fd = -1;
  return false;
}

// Closes every descriptor of a save and removes its temporary name, keeping errno.
void CloseSave(QorSave& save) {
  if (!save.ready) Discard(save.fd, save.named);
  else Discard(-1, save.named);
  Discard(save.targetFd, "");
  save.fd = save.targetFd = -1;
  save.named.clear();
}

}  // namespace

QorSave* qorFileIO_BeginSave(const char* name, DWORD flags, HANDLE* file) {
  if (!file) {
    errno = EINVAL;
    return nullptr;
  }
  *file = INVALID_HANDLE_VALUE;
  std::string path;
  auto save = std::make_unique<QorSave>();
  struct stat st;
  if (!SavePath(name, flags, &path) || !FindSaveTarget(path, &save->target, &save->kind, &st) ||
      !Changeable(save->target, save->kind))
    return nullptr;
  const int descriptor = save->kind == SaveKind::kDescriptor ? NamedDescriptor(path) : -1;
  if (!OpenSave(*save, descriptor, st)) {
    CloseSave(*save);
    return nullptr;
  }
  struct stat opened;
  if (fstat(save->fd, &opened) != 0) opened = st;
  save->file = Register(save->fd, true, opened);
  save->registered = true;
  *file = save->file;
  return save.release();
}

bool qorFileIO_ReadySave(QorSave* save) {
  if (!save) return Fail(EINVAL);
  if (save->ready) return true;
  if (!TakeBack(*save)) return Fail(EBADF);  // the writer closed the handle
  g_writes.fetch_add(1, std::memory_order_release);
  save->file = INVALID_HANDLE_VALUE;
  if (save->kind == SaveKind::kInPlace || save->kind == SaveKind::kDescriptor) {
    // Written as it is: closing the descriptor (a copy, for a descriptor) is all.
    const int fd = save->fd;
    save->fd = -1;
    save->ready = true;
    return close(fd) == 0;
  }
  if (fsync(save->fd) != 0) return false;
  if (save->kind == SaveKind::kLinked) return save->ready = true;  // its content is copied in place at the end
  if (save->named.empty() && !NameBeside(save->fd, save->target, &save->named)) return false;
  const int fd = save->fd;
  save->fd = -1;
  save->ready = true;
  return close(fd) == 0;
}

bool qorFileIO_EndSave(QorSave* save, bool keep) {
  if (!save) return Fail(EINVAL);
  std::unique_ptr<QorSave> owned(save);
  if (!keep) {
    TakeBack(*save);
    g_writes.fetch_add(1, std::memory_order_release);
    CloseSave(*save);
    return Fail(0);
  }
  bool ok = qorFileIO_ReadySave(save);
  if (ok && save->kind == SaveKind::kLinked) {
    ok = WriteLinkedInPlace(*save);
    Discard(save->fd, "");
    save->fd = -1;
    if (close(save->targetFd) != 0) ok = false;
    save->targetFd = -1;
  } else if (ok && !save->named.empty()) {
    ok = rename(save->named.c_str(), save->target.c_str()) == 0;
    if (ok) save->named.clear(), SyncFolder(save->target);
  }
  const int error = ok ? 0 : errno;
  g_writes.fetch_add(1, std::memory_order_release);
  CloseSave(*save);
  return ok || Fail(error);
}

bool qorFileIO_CheckSave(const char* name, DWORD flags) {
  std::string path, target;
  SaveKind kind;
  struct stat st;
  if (!SavePath(name, flags, &path) || !FindSaveTarget(path, &target, &kind, &st) || !Changeable(target, kind))
    return false;
  if (kind == SaveKind::kDescriptor) return true;
  if (kind == SaveKind::kInPlace) return access(target.c_str(), W_OK) == 0;
  if (kind == SaveKind::kLinked) {
    const int fd = OpenLinked(target);
    if (fd < 0) return false;
    close(fd);
  }
  std::string named;
  const int fd = CreateTemporary(target, &named);
  if (fd < 0) return false;
  Discard(fd, named);
  return true;
}

bool qorFileIO_SaveTarget(const char* name, DWORD flags, char* out, size_t size) {
  if (out && size) out[0] = 0;
  std::string path, target;
  SaveKind kind;
  struct stat st;
  if (!out || size == 0) return Fail(EINVAL);
  if (!SavePath(name, flags, &path) || !FindSaveTarget(path, &target, &kind, &st)) return false;
  if (target.size() >= size) return Fail(ENAMETOOLONG);
  std::memcpy(out, target.c_str(), target.size() + 1);
  return true;
}

bool qorFileIO_SaveThroughTemporary(const char* name, QorWriteFileCallback write, void* context) {
  if (!name || !write) return Fail(EINVAL);
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(name, 0, &file);
  if (!save) return false;
  const bool wrote = write(file, context);
  const int error = errno;
  const bool ok = qorFileIO_EndSave(save, wrote);
  if (!wrote) errno = error;
  return ok;
}

int qorFindFiles(const char* folder, const char* pattern, QorFoundFileCallback found, void* context) {
  std::vector<std::string> names;
  if (!pattern) return 0;
  std::string base;
  if (folder && folder[0]) {
    if (!FindExisting(folder, &base) || !IsFolder(base)) return 0;
  }
  DIR* dir = opendir(base.empty() ? "." : base.c_str());
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (!Wildcard(pattern, e->d_name)) continue;
    struct stat st;
    if (stat(Join(base, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  if (found)
    for (const std::string& n : names) found(n.c_str(), context);
  return int(names.size());
}

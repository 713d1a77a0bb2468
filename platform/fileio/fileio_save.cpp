// The file layer's save door.
//
// One door for every file written whole. A regular file (or a free name) gets
// its bytes in a new file of its folder: one without a name (O_TMPFILE) while
// the system allows it, so a run stopped half-way leaves nothing behind, else
// one with a unique name made by mkostemp. A save that succeeded readies that
// file (synced, closed, and named with a unique hidden name beside the
// target) and only then renames it over the target, then syncs the folder. A
// file with several hard links keeps its inode instead: once its new content
// is complete and synced beside it, and its old content copied whole under a
// name beside it, the new content is copied over it in place (the old one
// copied back should that fail), with the signals that end a program held;
// a save stopped there anyway (SIGKILL) is settled by the next save of the
// file. Devices, pipes and descriptors of the process are written as they
// are.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fileio_internal.h"

using namespace qorfileio;

namespace qorplatform {
// Set by a test: saves name their temporary files, as on a file system that
// cannot make a file without a name.
std::atomic<bool> g_namedTemporaries{false};
// Set by a test: called in the middle of a copy in place.
std::atomic<void (*)(void*)> g_linkedCopyStop{nullptr};
std::atomic<void*> g_linkedCopyStopContext{nullptr};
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
  int error = 0;            // why qorFileIO_ReadySave failed (then the save can only be dropped)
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

// Whose descriptors folder (a real path) lists: this process's (/proc/PID/fd
// or /proc/PID/task/TID/fd of its own PID), another process's, or none.
enum class DescriptorFolder { kNone, kOwn, kOther };
DescriptorFolder DescriptorFolderOf(const std::string& folder) {
  static const std::string proc = "/proc/";
  if (folder.compare(0, proc.size(), proc) != 0) return DescriptorFolder::kNone;
  const std::string rest = folder.substr(proc.size());  // PID/fd or PID/task/TID/fd
  const size_t pidEnd = rest.find('/');
  if (pidEnd == 0 || pidEnd == std::string::npos || rest.find_first_not_of("0123456789") != pidEnd)
    return DescriptorFolder::kNone;
  const std::string after = rest.substr(pidEnd);
  bool listing = after == "/fd";
  if (!listing && after.compare(0, 6, "/task/") == 0) {
    const std::string tid = after.substr(6);
    const size_t tidEnd = tid.find('/');
    listing = tidEnd != 0 && tidEnd != std::string::npos && tid.find_first_not_of("0123456789") == tidEnd &&
              tid.substr(tidEnd) == "/fd";
  }
  if (!listing) return DescriptorFolder::kNone;
  // The process's own number as this /proc spells it (its pid namespace's).
  char self[32];
  const ssize_t n = readlink("/proc/self", self, sizeof self - 1);
  const std::string own = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::to_string(getpid());
  return rest.substr(0, pidEnd) == own ? DescriptorFolder::kOwn : DescriptorFolder::kOther;
}

// What path names, itself or through links, among descriptors: one of this
// process's (its number in *fd; /dev/stdout, /dev/fd/N, /proc/self/fd/N, a
// link to one of them), another process's (*foreign), or neither (*fd -1).
// The entries of /proc/PID/fd are not followed: they name the descriptor,
// not the file behind it.
void FindDescriptor(const std::string& path, int* fd, bool* foreign) {
  *fd = -1;
  *foreign = false;
  std::string at = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const std::string leaf = LeafOf(at);
    if (!leaf.empty() && leaf.size() < 10 && leaf.find_first_not_of("0123456789") == std::string::npos) {
      char* folder = realpath(FolderOf(at).c_str(), nullptr);
      const DescriptorFolder whose = folder ? DescriptorFolderOf(folder) : DescriptorFolder::kNone;
      std::free(folder);
      if (whose == DescriptorFolder::kOwn) {
        *fd = std::atoi(leaf.c_str());
        return;
      }
      if (whose == DescriptorFolder::kOther) {
        *foreign = true;
        return;
      }
    }
    struct stat entry;
    std::string next;
    if (lstat(at.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode) || !NextLink(at, &next)) return;
    at = std::move(next);
  }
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

// Whether this process may write the existing file path, as open() for
// writing would judge it (a file of mode 0444 is refused to an ordinary user
// and granted to the superuser); false with errno (EACCES, EROFS).
bool MayWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// Where a save of path goes, every link followed, and what is there (st: the
// existing file's status; *descriptor: the process's descriptor a
// kDescriptor save writes); false with errno when nothing can be saved there.
// A descriptor's target is "/proc/self/fd/N".
bool FindSaveTarget(const std::string& path, std::string* target, SaveKind* kind, struct stat* st,
                    int* descriptor) {
  bool foreign = false;
  FindDescriptor(path, descriptor, &foreign);
  if (*descriptor >= 0) {
    if (!WritableDescriptor(*descriptor) || fstat(*descriptor, st) != 0) return false;
    *target = "/proc/self/fd/" + std::to_string(*descriptor);
    *kind = SaveKind::kDescriptor;
    return true;
  }
  // The system follows the links of an existing file.
  if (stat(path.c_str(), st) == 0) {
    if (S_ISDIR(st->st_mode)) return Fail(foreign ? EBUSY : EISDIR);
    if (S_ISSOCK(st->st_mode)) return Fail(ENXIO);
    if (!S_ISREG(st->st_mode)) {
      *target = path;
      *kind = SaveKind::kInPlace;
      return true;
    }
    // Another process's file, held open by it: replacing it would leave that
    // process writing a file without a name.
    if (foreign) return Fail(EBUSY);
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    *target = real;
    std::free(real);
    *kind = st->st_nlink > 1 ? SaveKind::kLinked : SaveKind::kRegular;
    return MayWrite(*target);
  }
  if (errno != ENOENT || foreign) return foreign ? Fail(EBUSY) : false;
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

constexpr size_t kCopyPart = 1 << 20;  // bytes a copy moves a call

// Copies the whole content of from over to (from offset 0, to's end cut at
// from's size), then syncs to. stopMidway: the test's stop (when one is set)
// runs once the first part is over to.
bool CopyOver(int from, int to, bool stopMidway = false) {
  struct stat st;
  if (fstat(from, &st) != 0) return false;
  std::vector<char> buffer(std::min<off_t>(st.st_size, kCopyPart) + 1);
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
    if (at == 0 && stopMidway)
      if (void (*stop)(void*) = qorplatform::g_linkedCopyStop.load()) stop(qorplatform::g_linkedCopyStopContext.load());
    at += n;
  }
  return ftruncate(to, st.st_size) == 0 && fsync(to) == 0;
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

// How many leading bytes of a and b agree, from offset from on (up to
// limit); -1 with errno on a read error.
off_t CommonPart(int a, int b, off_t from, off_t limit) {
  std::vector<char> x(kCopyPart), y(kCopyPart);
  off_t at = from;
  while (at < limit) {
    const size_t want = static_cast<size_t>(std::min<off_t>(limit - at, kCopyPart));
    const ssize_t n = ReadAt(a, x.data(), want, at), m = ReadAt(b, y.data(), want, at);
    if (n < 0 || m < 0) return -1;
    const size_t both = static_cast<size_t>(std::min(n, m));
    const size_t same = static_cast<size_t>(std::mismatch(x.begin(), x.begin() + both, y.begin()).first - x.begin());
    at += static_cast<off_t>(same);
    if (same < want) break;
  }
  return at - from;
}

off_t SizeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Whether the files behind a and b hold the same bytes; false also on an error.
bool SameContent(int a, int b) {
  const off_t size = SizeOf(a);
  return size >= 0 && size == SizeOf(b) && CommonPart(a, b, 0, size) == size;
}

// Whether the file holds what a copy of fresh over old leaves when it is cut
// short (the start of fresh, then old from where the copy stopped), or a copy
// of old back over that when it is cut in turn: every byte is old's or
// fresh's at its offset, and its size is old's or one the copy of fresh
// passed on its way.
bool IsCutCopy(int file, int old, int fresh) {
  const off_t size = SizeOf(file), oldSize = SizeOf(old), freshSize = SizeOf(fresh);
  if (size < 0 || oldSize < 0 || freshSize < 0) return false;
  if (size != oldSize && !(size > oldSize && size <= freshSize)) return false;
  std::vector<char> f(kCopyPart), o(kCopyPart), n(kCopyPart);
  for (off_t at = 0; at < size; at += static_cast<off_t>(kCopyPart)) {
    const size_t want = static_cast<size_t>(std::min<off_t>(size - at, kCopyPart));
    const ssize_t got = ReadAt(file, f.data(), want, at);
    const ssize_t oldGot = ReadAt(old, o.data(), want, at), freshGot = ReadAt(fresh, n.data(), want, at);
    if (got != static_cast<ssize_t>(want) || oldGot < 0 || freshGot < 0) return false;
    for (size_t i = 0; i < want; ++i)
      if (!((static_cast<ssize_t>(i) < oldGot && f[i] == o[i]) || (static_cast<ssize_t>(i) < freshGot && f[i] == n[i])))
        return false;
  }
  return true;
}

// The names a save of target's file of several links keeps beside it while it
// copies in place: the old content, whole, and the new one.
std::string OldContentName(const std::string& target) { return TemporaryStem(target) + "before-save"; }
std::string NewContentName(const std::string& target) { return TemporaryStem(target) + "after-save"; }

// Holds SIGINT, SIGTERM and SIGHUP from its making to its end, when those
// that came take effect. The calling thread blocks them; a signal that
// another thread would take with the default action (ending the program) is
// noted instead and raised again at the end. A handler the program set is
// left to run where it runs. One holder at a time in the process.
class HeldSignals {
 public:
  HeldSignals() : guard_(Lock()) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
    for (size_t i = 0; i < kCount; ++i) {
      Noted()[i] = 0;
      struct sigaction note {};
      note.sa_handler = Note;
      sigemptyset(&note.sa_mask);
      note.sa_flags = SA_RESTART;
      struct sigaction old {};
      replaced_[i] = sigaction(kSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
                     !(old.sa_flags & SA_SIGINFO) && sigaction(kSignals[i], &note, &saved_[i]) == 0;
    }
  }
  ~HeldSignals() {
    for (size_t i = 0; i < kCount; ++i)
      if (replaced_[i]) sigaction(kSignals[i], &saved_[i], nullptr);
    // Those that came to this thread take effect here, as they would have.
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    for (size_t i = 0; i < kCount; ++i)
      if (replaced_[i] && Noted()[i]) raise(kSignals[i]);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  static std::unique_lock<std::mutex> Lock() {
    static std::mutex lock;
    return std::unique_lock<std::mutex>(lock);
  }
  static volatile sig_atomic_t* Noted() {
    static volatile sig_atomic_t noted[kCount];
    return noted;
  }
  static void Note(int sig) {
    for (size_t i = 0; i < kCount; ++i)
      if (kSignals[i] == sig) Noted()[i] = 1;
  }
  std::unique_lock<std::mutex> guard_;
  sigset_t oldMask_;
  struct sigaction saved_[kCount] = {};
  bool replaced_[kCount] = {};
};

// Opens the file kept beside a target under name; -1 (errno ENOENT) when
// there is none, or with errno.
int OpenKept(const std::string& name) { return open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }

// Settles what a save of target's file (open as fd, locked) stopped in its
// copy in place left beside it: the old content is put back when the file
// holds what a cut copy leaves; the kept names are removed (said on standard
// error). False with errno when that cannot be done (the names then stay).
bool SettleStoppedSave(const std::string& target, int fd) {
  const std::string oldName = OldContentName(target), newName = NewContentName(target);
  const int old = OpenKept(oldName);
  if (old < 0 && errno != ENOENT) return false;
  const int fresh = OpenKept(newName);
  if (fresh < 0 && errno != ENOENT) {
    const int error = errno;
    if (old >= 0) close(old);
    return Fail(error);
  }
  if (old < 0 && fresh < 0) return true;
  bool ok = true;
  const char* what = "the file is whole";
  if (old >= 0 && fresh >= 0 && !SameContent(fd, old) && !SameContent(fd, fresh) && IsCutCopy(fd, old, fresh)) {
    HeldSignals held;
    ok = CopyOver(old, fd);
    what = "its copy in place had been cut: the old content is put back";
  } else if (old >= 0 && fresh >= 0 && !SameContent(fd, old) && !SameContent(fd, fresh)) {
    what = "the file has changed since and is kept as it is";
  }
  if (old >= 0) close(old);
  if (fresh >= 0) close(fresh);
  if (!ok) return false;
  // The old content first: a stop in between leaves the new content's name
  // alone, which says the file is whole.
  const bool removed = (unlink(oldName.c_str()) == 0 || errno == ENOENT) &&
                       (unlink(newName.c_str()) == 0 || errno == ENOENT);
  if (!removed) return false;
  SyncFolder(target);
  std::fprintf(stderr, "qorFileIO: a save of %s was stopped before it ended; %s; removed %s and %s\n",
               target.c_str(), what, oldName.c_str(), newName.c_str());
  return true;
}

// Gives fd (a file without a name, or the file named *named) the name name,
// which must be free; false with errno.
bool NameAs(int fd, std::string* named, const std::string& name) {
  if (!named->empty()) {
    if (link(named->c_str(), name.c_str()) != 0) return false;
    unlink(named->c_str());
    named->clear();
    return true;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Writes a linked file's new content (in save.fd, complete and synced) over
// it in place, with the file locked against other saves. Its old content is
// first copied whole and named beside it, the new content named beside it
// too, so that a stop in the middle of the copy leaves both for the next
// save; a failure while copying puts the old one back. The signals that end
// a program are held from the naming to the removal.
bool WriteLinkedInPlace(QorSave& save) {
  if (flock(save.targetFd, LOCK_EX) != 0 || !SettleStoppedSave(save.target, save.targetFd)) return false;
  struct stat now;
  if (fstat(save.fd, &now) != 0) return false;
  if (fallocate(save.targetFd, FALLOC_FL_KEEP_SIZE, 0, std::max<off_t>(now.st_size, 1)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return false;
  std::string named;
  const int old = CreateTemporary(save.target, &named);
  if (old < 0) return false;
  const std::string oldName = OldContentName(save.target), newName = NewContentName(save.target);
  bool ok = CopyOver(save.targetFd, old);
  {
    HeldSignals held;
    ok = ok && NameAs(old, &named, oldName);
    const bool oldNamed = ok;
    ok = ok && NameAs(save.fd, &save.named, newName);
    const bool newNamed = ok;
    if (ok) SyncFolder(save.target);
    bool whole = true;  // the file holds one whole content
    if (ok && !CopyOver(save.fd, save.targetFd, true)) {
      const int error = errno;
      whole = CopyOver(old, save.targetFd);
      ok = Fail(error);
    }
    // Should the old content not go back, its names stay for the next save.
    const int error = errno;
    if (whole && oldNamed) unlink(oldName.c_str());
    if (whole && newNamed) unlink(newName.c_str());
    if (oldNamed || newNamed) SyncFolder(save.target);
    errno = error;
  }
  Discard(old, named);
  return ok;
}

// Opens the file of several links that a save writes in place; -1 with errno.
int OpenLinked(const std::string& target) { return open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }

// Settles what a stopped save of the existing file target left beside it
// (see SettleStoppedSave), with the file locked; false with errno.
bool SettleBeforeSave(const std::string& target) {
  struct stat st;
  if (lstat(OldContentName(target).c_str(), &st) != 0 && lstat(NewContentName(target).c_str(), &st) != 0) return true;
  const int fd = OpenLinked(target);
  if (fd < 0) return false;
  const bool ok = flock(fd, LOCK_EX) == 0 && SettleStoppedSave(target, fd);
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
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

// Closes every descriptor the save still holds (fd is -1 once closed, or
// once its writer closed it) and removes its temporary name, keeping errno.
void CloseSave(QorSave& save) {
  Discard(save.fd, save.named);
  Discard(save.targetFd, "");
  save.fd = save.targetFd = -1;
  save.named.clear();
}

}  // namespace

namespace {

// Hands a save opened on its descriptor to its writer: *file.
QorSave* Registered(std::unique_ptr<QorSave> save, const struct stat& st, HANDLE* file) {
  struct stat opened;
  if (fstat(save->fd, &opened) != 0) opened = st;
  save->file = Register(save->fd, true, opened);
  save->registered = true;
  *file = save->file;
  return save.release();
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
  int descriptor = -1;
  if (!SavePath(name, flags, &path) || !FindSaveTarget(path, &save->target, &save->kind, &st, &descriptor) ||
      !Changeable(save->target, save->kind))
    return nullptr;
  if ((save->kind == SaveKind::kRegular || save->kind == SaveKind::kLinked) && !SettleBeforeSave(save->target))
    return nullptr;
  if (!OpenSave(*save, descriptor, st)) {
    CloseSave(*save);
    return nullptr;
  }
  return Registered(std::move(save), st, file);
}

QorSave* qorFileIO_BeginSaveInto(int fd, HANDLE* file) {
  if (!file) {
    errno = EINVAL;
    return nullptr;
  }
  *file = INVALID_HANDLE_VALUE;
  auto save = std::make_unique<QorSave>();
  struct stat st;
  if (fd < 0 || !WritableDescriptor(fd) || fstat(fd, &st) != 0) {
    if (fd < 0) errno = EBADF;
    return nullptr;
  }
  save->kind = SaveKind::kDescriptor;
  save->target = "/proc/self/fd/" + std::to_string(fd);
  if (!OpenSave(*save, fd, st)) {
    CloseSave(*save);
    return nullptr;
  }
  return Registered(std::move(save), st, file);
}

namespace {

// Readies a save (see qorFileIO_ReadySave); false with errno.
bool Ready(QorSave& save) {
  if (!TakeBack(save)) return Fail(EBADF);  // the writer closed the handle
  NoteWrite();
  save.file = INVALID_HANDLE_VALUE;
  if (save.kind == SaveKind::kLinked) return fsync(save.fd) == 0;  // copied in place at the end
  if (save.kind == SaveKind::kRegular || save.kind == SaveKind::kNew) {
    if (fsync(save.fd) != 0) return false;
    if (save.named.empty() && !NameBeside(save.fd, save.target, &save.named)) return false;
  }
  // Closed before the file takes its place, so that an error in closing
  // leaves the old one (a device, pipe or descriptor: closing is all).
  const int fd = save.fd;
  save.fd = -1;
  return close(fd) == 0;
}

}  // namespace

bool qorFileIO_ReadySave(QorSave* save) {
  if (!save) return Fail(EINVAL);
  if (save->ready) return true;
  if (save->error) return Fail(save->error);
  save->ready = Ready(*save);
  if (!save->ready) save->error = errno ? errno : EIO;
  return save->ready;
}

bool qorFileIO_EndSave(QorSave* save, bool keep) {
  if (!save) return Fail(EINVAL);
  std::unique_ptr<QorSave> owned(save);
  if (!keep) {
    TakeBack(*save);
    NoteWrite();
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
  NoteWrite();
  CloseSave(*save);
  return ok || Fail(error);
}

bool qorFileIO_CheckSave(const char* name, DWORD flags) {
  std::string path, target;
  SaveKind kind;
  struct stat st;
  int descriptor = -1;
  if (!SavePath(name, flags, &path) || !FindSaveTarget(path, &target, &kind, &st, &descriptor) ||
      !Changeable(target, kind))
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

bool qorFileIO_CheckSaveInto(int fd) { return fd >= 0 ? WritableDescriptor(fd) : Fail(EBADF); }

int qorFileIO_NamedDescriptor(const char* name, DWORD flags) {
  std::string path;
  if (!SavePath(name, flags, &path)) return -1;
  int fd = -1;
  bool foreign = false;
  FindDescriptor(path, &fd, &foreign);
  return fd;
}

bool qorFileIO_SaveTarget(const char* name, DWORD flags, char* out, size_t size) {
  if (out && size) out[0] = 0;
  std::string path, target;
  SaveKind kind;
  struct stat st;
  int descriptor = -1;
  if (!out || size == 0) return Fail(EINVAL);
  if (!SavePath(name, flags, &path) || !FindSaveTarget(path, &target, &kind, &st, &descriptor)) return false;
  if (target.size() >= size) return Fail(ENAMETOOLONG);
  std::memcpy(out, target.c_str(), target.size() + 1);
  return true;
}

bool qorFileIO_Save(const char* name, QorWriteFileCallback write, void* context) {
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

// The save door's temporaries: the new file that takes a file's place
// (without a name while the system allows it), its owner and mode, and its
// put in place.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "fileio_save_internal.h"

namespace qorfileio {
namespace {

constexpr size_t kStemBytes = 200;  // of a file's name kept in the names made beside it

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
  return can && !Switches().namedTemporaries.load(std::memory_order_relaxed);
}

// The start of every name a save makes beside target: a hidden name of its
// folder made from the start of the file's own name (its first 200 bytes),
// short enough for the rest to follow within the system's 255 bytes.
std::string TemporaryStem(const std::string& target) {
  std::string leaf = LeafOf(target);
  if (leaf.size() > kStemBytes) {
    size_t cut = kStemBytes;
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    leaf.resize(cut);
  }
  return Join(FolderOf(target), "." + leaf + ".");
}

// Whether the name name (when not "") names the file fd.
bool Names(const std::string& name, int fd) {
  struct stat file, there;
  return !name.empty() && fd >= 0 && fstat(fd, &file) == 0 && lstat(name.c_str(), &there) == 0 &&
         file.st_dev == there.st_dev && file.st_ino == there.st_ino;
}

}  // namespace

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

// Another user who may write the folder can put another file under the
// name between the look and the unlink: that short step is the only one in
// which a save removes a name it did not check that instant.
void Discard(int fd, const std::string& named) {
  const int error = errno;
  if (Names(named, fd)) unlink(named.c_str());
  if (fd >= 0) close(fd);
  errno = error;
}

namespace {

// The access ACL acl (as the system keeps it) with the entries that the mode
// sets given mode's bits: the owner's, the mask's (or, without a mask, the
// group's) and the others'. The system sets those bits of the mode from
// such an ACL, so the file takes it and the mode in one step.
std::string AclWithMode(std::string acl, mode_t mode) {
  // After a four-byte version, entries of eight bytes: tag and permissions
  // (two bytes each) and id (four), little-endian.
  enum : uint32_t { kUserObj = 0x01, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20 };
  const auto tagAt = [&acl](size_t e) {
    return static_cast<unsigned char>(acl[e]) | uint32_t(static_cast<unsigned char>(acl[e + 1])) << 8;
  };
  bool hasMask = false;
  for (size_t e = 4; e + 8 <= acl.size(); e += 8) hasMask = hasMask || tagAt(e) == kMask;
  for (size_t e = 4; e + 8 <= acl.size(); e += 8) {
    const uint32_t tag = tagAt(e);
    uint32_t perm = 0;
    if (tag == kUserObj) perm = (mode >> 6) & 7;
    else if (tag == kMask || (tag == kGroupObj && !hasMask)) perm = (mode >> 3) & 7;
    else if (tag == kOther) perm = mode & 7;
    else continue;
    acl[e + 2] = char(perm & 0xff);
    acl[e + 3] = 0;
  }
  return acl;
}

// The access ACL of the file from (the extended attribute
// system.posix_acl_access, as it is), "" when it has none; false with errno.
bool ReadAccessAcl(const std::string& from, std::string* value) {
  static const char* const kAcl = "system.posix_acl_access";
  value->clear();
  for (;;) {
    const ssize_t size = lgetxattr(from.c_str(), kAcl, nullptr, 0);
    if (size < 0 && errno != ENODATA && errno != EOPNOTSUPP) return false;
    if (size <= 0) {
      value->clear();
      return true;
    }
    value->resize(static_cast<size_t>(size));
    const ssize_t got = lgetxattr(from.c_str(), kAcl, &(*value)[0], value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown since it was measured: again
  }
}


// Gives the new file fd (its owner's alone) the owner, group, access ACL and
// mode of the file like (named from), never a set-id bit. The owner and the
// group go where this process may give them (the superuser any, an ordinary
// user its own groups); what it cannot give is taken away instead: the
// group's bits (and with them every reader the ACL names, and with an ACL
// the others' bits too) when the group is another. No one may read the file
// who may not read like, at any step: the mode is first narrowed to what
// both the old and the new one grant, then the owner and group are given,
// then the ACL and the final mode together. False with errno.
bool TakeOwnerAndMode(int fd, const struct stat& like, const std::string& from) {
  struct stat now;
  if (fstat(fd, &now) != 0) return false;
  std::string acl;
  if (!ReadAccessAcl(from, &acl)) return false;
  if (now.st_uid != like.st_uid || now.st_gid != like.st_gid) {
    mode_t narrower = now.st_mode & like.st_mode & 0777;
    if (now.st_gid != like.st_gid) narrower &= ~mode_t(S_IRWXG);
    if (fchmod(fd, narrower) != 0) {
      // A file system without modes will do when what it shows is no wider.
      const int error = errno;
      if (fstat(fd, &now) != 0 || (now.st_mode & 0777 & ~narrower) != 0) return Fail(error);
    }
    if (fchown(fd, like.st_uid, like.st_gid) != 0 && now.st_gid != like.st_gid) (void)fchown(fd, -1, like.st_gid);
    if (fstat(fd, &now) != 0) return false;
  }
  mode_t mode = like.st_mode & 0777;
  if (now.st_gid != like.st_gid) {
    mode &= ~mode_t(S_IRWXG);
    // With no group's bits (the ACL's mask) the system reads no ACL at all:
    // a user the ACL denies would read by the others' bits. Those go too.
    if (!acl.empty()) mode &= ~mode_t(S_IRWXO);
  }
  // The ACL carries the final mode's bits, so the file never holds the
  // ACL's entries under a wider mask or others' entry than the mode's.
  if (!acl.empty() ? fsetxattr(fd, "system.posix_acl_access", AclWithMode(acl, mode).data(), acl.size(), 0) != 0
                   : fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != EOPNOTSUPP)
    return false;
  if (fchmod(fd, mode) == 0) return true;
  // A file system without modes (it keeps none to set) will do when what it
  // shows grants no more than the mode.
  const int error = errno;
  return (fstat(fd, &now) == 0 && (now.st_mode & 0777 & ~mode) == 0) || Fail(error);
}

}  // namespace

// The system names a file without a name only through its entry under /proc
// (a link by the descriptor alone, AT_EMPTY_PATH, is the superuser's).
bool LinkUnnamed(int fd, int dir, const std::string& name) {
  char entry[40];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, entry, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

int CreateIn(int dir, const std::string& stem, bool named, std::string* madeName) {
  madeName->clear();
  if (!named) {
    const int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = stem + RandomPart();
    const int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) *madeName = name;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int CreateTemporary(const std::string& target, std::string* named, const struct stat* like) {
  named->clear();
  const int dir = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  std::string leaf;
  const int fd = CreateIn(dir, LeafOf(TemporaryStem(target)), !CanLinkUnnamed(), &leaf);
  close(dir);
  if (fd < 0) return -1;
  if (!leaf.empty()) *named = Join(FolderOf(target), leaf);
  // A file in the place of another is made for its owner alone and takes the
  // other's owner and mode before it holds a byte; a new file gets the mode a
  // plain create gives.
  if (like ? !TakeOwnerAndMode(fd, *like, target) : fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
    Discard(fd, *named);
    named->clear();
    return -1;
  }
  return fd;
}

bool NameBeside(int fd, const std::string& target, std::string* named) {
  const std::string stem = TemporaryStem(target);
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = stem + RandomPart();
    if (LinkUnnamed(fd, AT_FDCWD, name)) {
      *named = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return Fail(EEXIST);
}

// Saves that put a file in place in one folder take turns (a lock on the
// folder, waited for at most kTurnWait: another user's process may hold it
// for ever), so that no other save's rename comes between this one's and its
// check; what else changes the name meanwhile is said.
bool PutInPlace(int fd, std::string* named, const std::string& target, bool* notOurs) {
  *notOurs = false;
  if (named->empty() && !NameBeside(fd, target, named)) return false;
  const int dir = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  constexpr int kTurnWait = 2000, kTick = 10;  // milliseconds
  for (int waited = 0; dir >= 0 && waited < kTurnWait && flock(dir, LOCK_EX | LOCK_NB) != 0; waited += kTick)
    usleep(kTick * 1000);
  const bool renamed = rename(named->c_str(), target.c_str()) == 0;
  if (renamed) named->clear();
  // The name was in a folder others may write: what it held at the rename
  // is checked against the file this save wrote.
  *notOurs = renamed && !Names(target, fd);
  const int error = errno;
  if (dir >= 0) close(dir);
  if (!renamed) return Fail(error);
  if (*notOurs) return Fail(EAGAIN);
  SyncFolder(target);
  return true;
}

// Where a folder cannot be synced (some file systems refuse), nothing more
// can be done: not an error.
void SyncFolder(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace qorfileio

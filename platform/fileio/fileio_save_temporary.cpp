// The save door's temporaries: the new files a save writes into beside its
// target (without a name while the system allows it), and their names.
#include <fcntl.h>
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

// Gives the file without a name fd the name name. The system names such a
// file only through its entry under /proc (a link by the descriptor alone,
// AT_EMPTY_PATH, is the superuser's).
bool LinkUnnamed(int fd, const std::string& name) {
  char entry[40];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, entry, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

std::string TemporaryStem(const std::string& target) {
  std::string leaf = LeafOf(target);
  if (leaf.size() > kStemBytes) {
    size_t cut = kStemBytes;
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    leaf.resize(cut);
  }
  return Join(FolderOf(target), "." + leaf + ".");
}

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

void Discard(int fd, const std::string& named) {
  const int error = errno;
  if (fd >= 0) close(fd);
  if (!named.empty()) unlink(named.c_str());
  errno = error;
}

std::string AccessAclOf(int fd) {
  static const char* const kAcl = "system.posix_acl_access";
  for (int tries = 0; tries < 4; ++tries) {  // again where it grew since it was measured
    const ssize_t size = fgetxattr(fd, kAcl, nullptr, 0);
    if (size <= 0) return "";
    std::string value(static_cast<size_t>(size), '\0');
    const ssize_t got = fgetxattr(fd, kAcl, &value[0], value.size());
    if (got >= 0) return value.substr(0, static_cast<size_t>(got));
    if (errno != ERANGE) return "";
  }
  return "";
}

std::vector<AclEntry> AclEntriesOf(const std::string& acl) {
  // After a four-byte version, entries of eight bytes: tag and permissions
  // (two bytes each) and id (four), little-endian.
  const auto at = [&acl](size_t offset, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(acl[offset + size_t(i)]);
    return value;
  };
  std::vector<AclEntry> entries;
  for (size_t e = 4; e + 8 <= acl.size(); e += 8) entries.push_back({at(e, 2), at(e + 2, 2), at(e + 4, 4)});
  return entries;
}

namespace {

// The access ACL acl (as the system keeps it) with the entries that the mode
// sets given mode's bits: the owner's, the mask's (or, without a mask, the
// group's) and the others'. The system sets those bits of the mode from
// such an ACL, so the file takes it and the mode in one step.
std::string AclWithMode(std::string acl, mode_t mode) {
  bool hasMask = false;
  for (const AclEntry& entry : AclEntriesOf(acl)) hasMask = hasMask || entry.tag == kAclMask;
  for (size_t e = 4; e + 8 <= acl.size(); e += 8) {
    const uint32_t tag = static_cast<unsigned char>(acl[e]) | uint32_t(static_cast<unsigned char>(acl[e + 1])) << 8;
    uint32_t perm = 0;
    if (tag == kAclUserObj) perm = (mode >> 6) & 7;
    else if (tag == kAclMask || (tag == kAclGroupObj && !hasMask)) perm = (mode >> 3) & 7;
    else if (tag == kAclOther) perm = mode & 7;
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

}  // namespace

// Gives the file fd (a new file, its owner's alone, or a kept copy brought
// into line) the owner, group, access ACL and mode of the file like (named
// from). The owner and the group go where this process may give them (the
// superuser any, an ordinary user its own groups); what it cannot give is
// taken away instead: the group's bits (and with them every reader the ACL
// names, and with an ACL the others' bits too) when the group is another,
// the set-id bits when theirs is not kept. No one may read the file who may
// not read like, at any step: the mode is first narrowed to what both the
// old and the new one grant (no group's bits while the group is another),
// then the owner and group are given, then the ACL and the final mode
// together. The set-id bits are never given here: *setId (when asked) gets
// those the file may carry once it is in like's place. False with errno.
bool TakeOwnerAndMode(int fd, const struct stat& like, const std::string& from, mode_t* setId) {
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
  mode_t mode = like.st_mode & 07777;
  if (now.st_uid != like.st_uid) mode &= ~mode_t(S_ISUID);
  if (now.st_gid != like.st_gid) {
    mode &= ~mode_t(S_ISGID | S_IRWXG);
    // With no group's bits (the ACL's mask) the system reads no ACL at all:
    // a user the ACL denies would read by the others' bits. Those go too.
    if (!acl.empty()) mode &= ~mode_t(S_IRWXO);
  }
  if (setId) *setId = mode & (S_ISUID | S_ISGID);
  mode &= ~mode_t(S_ISUID | S_ISGID);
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

int CreateTemporary(const std::string& target, std::string* named, const struct stat* like, mode_t* setId) {
  named->clear();
  // A file in the place of another is made for its owner alone and takes the
  // other's owner and mode before it holds a byte; a new file gets the mode a
  // plain create gives.
  int fd = -1;
  if (CanLinkUnnamed()) {
    fd = open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, like ? 0600 : 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  if (fd < 0) {
    std::string name = TemporaryStem(target) + "XXXXXX";
    fd = mkostemp(&name[0], O_CLOEXEC);  // made for its owner alone
    if (fd < 0) return -1;
    *named = name;
    if (!like && fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
      Discard(fd, name);
      named->clear();
      return -1;
    }
  }
  if (setId) *setId = 0;
  if (like && !TakeOwnerAndMode(fd, *like, target, setId)) {
    Discard(fd, *named);
    named->clear();
    return -1;
  }
  return fd;
}

bool NameAs(int fd, std::string* named, const std::string& name) {
  if (named->empty()) return LinkUnnamed(fd, name);
  if (link(named->c_str(), name.c_str()) != 0) return false;
  unlink(named->c_str());
  named->clear();
  return true;
}

bool NameBeside(int fd, const std::string& target, std::string* named) {
  const std::string stem = TemporaryStem(target);
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = stem + RandomPart();
    if (LinkUnnamed(fd, name)) {
      *named = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return Fail(EEXIST);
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

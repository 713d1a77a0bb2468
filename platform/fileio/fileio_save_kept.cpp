// The save door's kept copies: the names under which a linked save keeps a
// file's old and new contents beside it, what makes them that file's for
// good, and the record on the file of the folders that hold them.
//
//   .NAME.DEV-INO-BIRTH.TOKEN.before-save   the old content
//   .NAME.DEV-INO-BIRTH.TOKEN.after-save    the new content
//
// NAME is the name saved through, cut to what fits the system's 255 bytes (at
// most its first 200); DEV and INO the file's device and inode number in hex;
// BIRTH what no later file of that number shares: "b" and the file's birth
// time (seconds in hex, then nanoseconds in eight hex digits) where the file
// system keeps one, else "g" and the inode's generation, and where it keeps
// neither there is no "-BIRTH" (then a kept name cannot tell this file from
// an earlier one of its number); TOKEN six letters or digits of that save.
//
// A kept copy's modification time is set, once it is whole, to its content's
// own time (the file's before the save, the new content's last write), which
// leaves its change time later: a copy written since shows both the same.
#include "fileio_save_kept.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

namespace qorfileio {
namespace {

const std::string kOldSuffix = ".before-save", kNewSuffix = ".after-save";
const std::string kOldLeft = ".left-before", kNewLeft = ".left-after";
constexpr size_t kTokenSize = 6;     // RandomPart's
constexpr size_t kMaxNameBytes = 200;  // of the file's name kept in a kept name
constexpr size_t kMaxLeaf = 255;     // the system's longest name
// The record on the file: the folders its kept copies are in, each ended by
// a zero byte.
const char* const kRecord = "user.qorfileio.kept";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Hex(uintmax_t value, int width = 0) {
  char text[40];
  std::snprintf(text, sizeof text, "%0*" PRIxMAX, width, value);
  return text;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// leaf's NAME cut to at most room bytes, whole characters only.
std::string CutName(std::string leaf, size_t room) {
  if (leaf.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80) --cut;
    leaf.resize(cut);
  }
  return leaf;
}

// Reads one kept name leaf of a file numbered number: its birth, token and
// kind (true: the old content). False when leaf is no kept name of that
// number ("." NAME "." IDENTITY "." TOKEN SUFFIX, IDENTITY number or
// number-BIRTH).
bool ReadKeptName(const std::string& leaf, const std::string& number, std::string* birth, std::string* token,
                  bool* isOld, std::string* name) {
  if (leaf.empty() || leaf[0] != '.') return false;
  *isOld = EndsWith(leaf, kOldSuffix);
  if (!*isOld && !EndsWith(leaf, kNewSuffix)) return false;
  const std::string rest = leaf.substr(0, leaf.size() - (*isOld ? kOldSuffix : kNewSuffix).size());
  if (rest.size() < kTokenSize + 2 || rest[rest.size() - kTokenSize - 1] != '.') return false;
  *token = rest.substr(rest.size() - kTokenSize);
  if (token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
    return false;
  const std::string owner = rest.substr(0, rest.size() - kTokenSize - 1);  // .NAME.IDENTITY
  const size_t dot = owner.find_last_of('.');
  if (dot == std::string::npos || dot < 2) return false;  // at least one byte of NAME
  const std::string identity = owner.substr(dot + 1);
  *name = owner.substr(1, dot - 1);
  if (identity == number) {
    birth->clear();
    return true;
  }
  if (identity.compare(0, number.size() + 1, number + "-") != 0) return false;
  *birth = identity.substr(number.size() + 1);
  return birth->size() > 1 && (birth->front() == 'b' || birth->front() == 'g') &&
         birth->find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

// The folders recorded on the file fd, in their order.
std::vector<std::string> ReadRecord(int fd) {
  std::vector<std::string> folders;
  const ssize_t size = fgetxattr(fd, kRecord, nullptr, 0);
  if (size <= 0) return folders;
  std::string value(static_cast<size_t>(size), '\0');
  const ssize_t got = fgetxattr(fd, kRecord, &value[0], value.size());
  if (got <= 0) return folders;
  value.resize(static_cast<size_t>(got));
  for (size_t at = 0; at < value.size();) {
    const size_t end = value.find('\0', at);
    const std::string folder = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return folders;
}

void WriteRecord(int fd, const std::vector<std::string>& folders) {
  const int error = errno;
  if (folders.empty()) {
    fremovexattr(fd, kRecord);
  } else {
    std::string value;
    for (const std::string& folder : folders) value += folder + '\0';
    fsetxattr(fd, kRecord, value.data(), value.size(), 0);
  }
  errno = error;
}

}  // namespace

FileIdentity IdentityOf(int fd) {
  FileIdentity id;
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return id;
    id.number = Hex(st.st_dev) + "-" + Hex(st.st_ino);
    if (Switches().noBirths.load(std::memory_order_relaxed)) return id;
  } else {
    id.number = Hex(makedev(sx.stx_dev_major, sx.stx_dev_minor)) + "-" + Hex(sx.stx_ino);
    if (Switches().noBirths.load(std::memory_order_relaxed)) return id;
    if (sx.stx_mask & STATX_BTIME) {
      id.birth = "b" + Hex(static_cast<uintmax_t>(sx.stx_btime.tv_sec)) + Hex(sx.stx_btime.tv_nsec, 8);
      return id;
    }
  }
  int generation = 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) id.birth = "g" + Hex(static_cast<unsigned>(generation));
  return id;
}

std::string KeptName(const std::string& target, const FileIdentity& id, const std::string& token, bool old) {
  const std::string identity = id.birth.empty() ? id.number : id.number + "-" + id.birth;
  const std::string tail = "." + identity + "." + token + (old ? kOldSuffix : kNewSuffix);
  const size_t room = kMaxLeaf > tail.size() + 1 ? kMaxLeaf - tail.size() - 1 : 1;
  return Join(FolderOf(target), "." + CutName(LeafOf(target), std::min(room, kMaxNameBytes)) + tail);
}

int OpenHoldingFolder(const std::string& folder, int fd, const std::string& leaf) {
  struct stat file, entry;
  if (fstat(fd, &file) != 0) return -1;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const auto isTheFile = [&](const char* name) {
    return fstatat(dir, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(entry.st_mode) &&
           entry.st_dev == file.st_dev && entry.st_ino == file.st_ino;
  };
  if (!leaf.empty() && isTheFile(leaf.c_str())) return dir;
  const int listing = dup(dir);
  DIR* names = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!names && listing >= 0) close(listing);
  if (names) rewinddir(names);  // the copy shares dir's place in the listing
  bool holds = false;
  while (names && !holds)
    if (const dirent* at = readdir(names)) {
      // Every file asked (some file systems list other numbers than they show).
      holds = (at->d_type == DT_REG || at->d_type == DT_UNKNOWN) && isTheFile(at->d_name);
    } else {
      break;
    }
  if (names) closedir(names);
  if (holds) return dir;
  close(dir);
  return -1;
}

std::vector<Kept> FindKept(int dir, const std::string& folder, const FileIdentity& id) {
  std::map<std::pair<std::string, std::string>, Kept> found;  // by birth and token
  const int listing = dup(dir);
  DIR* names = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!names) {
    if (listing >= 0) close(listing);
    return {};
  }
  rewinddir(names);  // the copy shares dir's place in the listing
  while (const dirent* entry = readdir(names)) {
    const std::string leaf = entry->d_name;
    std::string birth, token, name;
    bool isOld = false;
    if (!ReadKeptName(leaf, id.number, &birth, &token, &isOld, &name)) continue;
    Kept& kept = found[{birth, token}];
    // A name cut to fit (see KeptName) is said as the start it is.
    const bool cut = name.size() == kMaxNameBytes || leaf.size() == kMaxLeaf;
    kept.savedAs = Join(folder, name) + (cut ? "... (a name that starts so)" : "");
    kept.birth = birth;
    kept.dir = dir;
    (isOld ? kept.oldName : kept.newName) = Join(folder, leaf);
    (isOld ? kept.oldLeaf : kept.newLeaf) = leaf;
    struct stat st;
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Later(st.st_ctim, kept.made))
      kept.made = st.st_ctim;
  }
  closedir(names);
  std::vector<Kept> kept;
  for (auto& [key, one] : found) {
    one.whose = one.birth.empty() || id.birth.empty()         ? Whose::kUnknown
                : one.birth == id.birth                       ? Whose::kThisFile
                                                              : Whose::kEarlierFile;
    kept.push_back(one);
  }
  return kept;
}

bool SetKeptTime(int fd, const struct timespec& time) {
  struct timespec times[2] = {{0, UTIME_OMIT}, time};
  if (futimens(fd, times) != 0) return false;
  // The system's clock moves in ticks: where the change time came out the
  // same, the time a nanosecond earlier leaves it later.
  if (!WrittenSinceKept(fd)) return true;
  times[1].tv_nsec = time.tv_nsec > 0 ? time.tv_nsec - 1 : 999999999;
  times[1].tv_sec = time.tv_nsec > 0 ? time.tv_sec : time.tv_sec - 1;
  return futimens(fd, times) == 0 && !WrittenSinceKept(fd);
}

bool WrittenSinceKept(int fd) {
  struct stat st;
  return fstat(fd, &st) != 0 ||
         (st.st_mtim.tv_sec == st.st_ctim.tv_sec && st.st_mtim.tv_nsec == st.st_ctim.tv_nsec);
}

std::string LeftName(const std::string& name) {
  if (EndsWith(name, kOldSuffix)) return name.substr(0, name.size() - kOldSuffix.size()) + kOldLeft;
  if (EndsWith(name, kNewSuffix)) return name.substr(0, name.size() - kNewSuffix.size()) + kNewLeft;
  return name;
}

void RecordFolder(int fd, const std::string& folder) {
  std::vector<std::string> folders = ReadRecord(fd);
  for (const std::string& there : folders)
    if (there == folder) return;
  folders.push_back(folder);
  WriteRecord(fd, folders);
}

std::vector<std::string> RecordedFolders(int fd) { return ReadRecord(fd); }

void ForgetEmptyFolders(int fd, const FileIdentity& id) {
  const std::vector<std::string> folders = ReadRecord(fd);
  if (folders.empty()) return;
  std::vector<std::string> holding;
  for (const std::string& folder : folders) {
    const int dir = OpenHoldingFolder(folder, fd, "");
    if (dir < 0) continue;
    for (const Kept& kept : FindKept(dir, folder, id))
      if (kept.whose != Whose::kEarlierFile) {
        holding.push_back(folder);
        break;
      }
    close(dir);
  }
  if (holding != folders) WriteRecord(fd, holding);
}

}  // namespace qorfileio

// The save door's linked write: a file of several hard links keeps its inode,
// so its new content is copied over it in place. Meanwhile its old content is
// kept whole beside it, and the new content too, under names that say which
// file they belong to (its device and inode) and which save made them (a
// token of that save):
//   .NAME.DEV-INO.TOKEN.before-save   the old content
//   .NAME.DEV-INO.TOKEN.after-save    the new content
// (NAME: the target's name, cut to its first 200 bytes; DEV, INO in hex.)
// A save stopped in the copy (SIGKILL, a power cut) leaves them; the next
// save of the file settles them. Nothing else beside the file is ever taken
// for them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

#include "fileio_save_internal.h"

namespace qorfileio {
namespace {

const std::string kOldSuffix = ".before-save", kNewSuffix = ".after-save";
constexpr size_t kTokenSize = 6;  // RandomPart's

// The part of a kept name that names its file: "DEV-INO".
std::string Identity(const struct stat& st) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRIxMAX "-%" PRIxMAX, static_cast<uintmax_t>(st.st_dev),
                static_cast<uintmax_t>(st.st_ino));
  return text;
}

std::string KeptName(const std::string& target, const std::string& identity, const std::string& token,
                     const std::string& suffix) {
  return TemporaryStem(target) + identity + "." + token + suffix;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The token of a kept name of the file identity (without its folder) with
// suffix, or "" when leaf is no such name.
std::string TokenOf(const std::string& leaf, const std::string& identity, const std::string& suffix) {
  if (leaf.empty() || leaf[0] != '.' || !EndsWith(leaf, suffix)) return "";
  const std::string rest = leaf.substr(0, leaf.size() - suffix.size());  // .NAME.DEV-INO.TOKEN
  if (rest.size() < kTokenSize + 1) return "";
  const std::string token = rest.substr(rest.size() - kTokenSize);
  if (token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
    return "";
  const std::string owner = rest.substr(0, rest.size() - kTokenSize);  // .NAME.DEV-INO.
  // At least one byte of NAME between the leading dot and the identity.
  return owner.size() > identity.size() + 3 && EndsWith(owner, "." + identity + ".") ? token : "";
}

// The names one stopped save left: its old content, its new one ("" when
// that one is not there).
struct Kept {
  std::string oldName, newName;
};

// Every stopped save's kept names of the file identity in folder, by token;
// an unreadable folder has none.
std::map<std::string, Kept> FindKept(const std::string& folder, const std::string& identity) {
  std::map<std::string, Kept> kept;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return kept;
  while (const dirent* entry = readdir(dir)) {
    const std::string leaf = entry->d_name;
    std::string token = TokenOf(leaf, identity, kOldSuffix);
    if (!token.empty()) kept[token].oldName = Join(folder, leaf);
    token = TokenOf(leaf, identity, kNewSuffix);
    if (!token.empty()) kept[token].newName = Join(folder, leaf);
  }
  closedir(dir);
  return kept;
}

// Opens a kept name: a regular file, or -1 (not taken for one).
int OpenKept(const std::string& name) {
  if (name.empty()) return -1;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// name quoted for a shell's command line.
std::string Quoted(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Removes the kept names of one stopped save, the old content first: a stop
// in between leaves the new content's name alone, which the next save takes
// for a finished copy.
void RemoveKept(const std::string& target, const Kept& kept) {
  if (!kept.oldName.empty()) unlink(kept.oldName.c_str());
  if (!kept.newName.empty()) unlink(kept.newName.c_str());
  SyncFolder(target);
}

// The kept names of one stopped save, for a message: "A and B", or the one.
std::string Names(const Kept& kept) {
  if (kept.oldName.empty() || kept.newName.empty()) return kept.oldName + kept.newName;
  return kept.oldName + " and " + kept.newName;
}

// Settles what one stopped save of the file fd (named target) kept beside it
// (see SettleStoppedSaves); false with errno when the old content could not
// be put back (its names then stay).
bool SettleOne(const std::string& target, int fd, Kept kept) {
  const int old = OpenKept(kept.oldName), fresh = OpenKept(kept.newName);
  if (old < 0) kept.oldName.clear();
  if (fresh < 0) kept.newName.clear();
  if (old < 0 && fresh < 0) return true;
  const Holds holds = WhatFileHolds(fd, old, fresh);
  bool ok = true;
  if (holds == Holds::kCut) {
    HeldSignals held;
    ok = CopyOver(old, fd);
  }
  const int error = errno;
  if (old >= 0) close(old);
  if (fresh >= 0) close(fresh);
  if (!ok) return Fail(error);
  if (holds == Holds::kOther) {
    std::string where;
    if (!kept.oldName.empty())
      where += "; its old content is in " + kept.oldName + " (cp -- " + Quoted(kept.oldName) + " " +
               Quoted(target) + " puts it back)";
    if (!kept.newName.empty()) where += "; the content that save wrote is in " + kept.newName;
    std::fprintf(stderr,
                 "qorFileIO: a save of %s was stopped before it ended and the file has changed since: it is kept "
                 "as it is%s; remove %s once not needed\n",
                 target.c_str(), where.c_str(), kept.oldName.empty() || kept.newName.empty() ? "it" : "them");
    return true;
  }
  RemoveKept(target, kept);
  std::fprintf(stderr, "qorFileIO: a save of %s was stopped before it ended; %s; removed %s\n", target.c_str(),
               holds == Holds::kCut ? "its copy in place had been cut: the old content is put back"
                                    : "the file is whole",
               Names(kept).c_str());
  return true;
}

}  // namespace

int OpenLinked(const std::string& target) { return open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }

// The old content goes back only where the file is provably that save's cut
// copy; where it holds one of that save's contents whole, the kept names are
// removed; anywhere else the file and the kept names stay as they are and
// the message says which holds what. Each stopped save is said once.
bool SettleStoppedSaves(const std::string& target, int fd) {
  struct stat st;
  if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0) return false;
  bool ok = true;
  for (const auto& [token, kept] : FindKept(FolderOf(target), Identity(st)))
    if (!SettleOne(target, fd, kept)) ok = false;
  const int error = errno;
  flock(fd, LOCK_UN);
  return ok || Fail(error);
}

bool WriteLinkedInPlace(const std::string& target, int targetFd, int fresh, std::string* freshNamed) {
  struct stat file, now;
  if (flock(targetFd, LOCK_EX) != 0 || fstat(targetFd, &file) != 0 || fstat(fresh, &now) != 0) return false;
  if (fallocate(targetFd, FALLOC_FL_KEEP_SIZE, 0, std::max<off_t>(now.st_size, 1)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    return false;
  std::string named;
  const int old = CreateTemporary(target, &named);
  if (old < 0) return false;
  const std::string identity = Identity(file);
  std::string oldName, newName;
  bool ok = CopyOver(targetFd, old);
  {
    HeldSignals held;
    // This save's token: a pair of names no other save has.
    for (int tries = 0; ok && tries < 100; ++tries) {
      const std::string token = RandomPart();
      oldName = KeptName(target, identity, token, kOldSuffix);
      newName = KeptName(target, identity, token, kNewSuffix);
      if (NameAs(old, &named, oldName)) break;
      ok = errno == EEXIST && tries + 1 < 100;
    }
    const bool oldNamed = ok;
    ok = ok && NameAs(fresh, freshNamed, newName);
    const bool newNamed = ok;
    if (ok) SyncFolder(target);
    bool whole = true;  // the file holds one whole content
    if (ok && !CopyOver(fresh, targetFd, true)) {
      const int error = errno;
      whole = CopyOver(old, targetFd);
      ok = Fail(error);
    }
    // Should the old content not go back, its names stay for the next save.
    const int error = errno;
    if (whole && oldNamed) unlink(oldName.c_str());
    if (whole && newNamed) unlink(newName.c_str());
    if (oldNamed || newNamed) SyncFolder(target);
    errno = error;
  }
  Discard(old, named);
  return ok;
}

}  // namespace qorfileio

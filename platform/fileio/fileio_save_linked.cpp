// The save door's linked write: a file of several hard links keeps its inode,
// so its new content is copied over it in place. Meanwhile its old content is
// kept whole beside it, and the new content too, under names that say which
// file they belong to and which save made them (fileio_save_kept.cpp), and
// the file records the folder they are in. A save stopped in the copy
// (SIGKILL, a power cut) leaves them; the next save of the file, through any
// of its names, settles them (fileio_save_settle.cpp). Nothing else beside
// the file is ever taken for them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "fileio_save_kept.h"

namespace qorfileio {

int OpenLinked(const std::string& target) { return open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }

void SaySavedWithout(const std::string& target, mode_t lost, mode_t before, mode_t now, const std::string& why) {
  lost &= S_ISUID | S_ISGID;
  if (!lost) return;
  const int error = errno;
  std::fprintf(stderr, "qorFileIO: %s is saved without its %s (its mode was %04o and is now %04o): %s\n",
               target.c_str(),
               lost == (S_ISUID | S_ISGID) ? "set-user and set-group bits"
               : lost == S_ISUID          ? "set-user bit"
                                          : "set-group bit",
               unsigned(before & 07777), unsigned(now & 07777), why.c_str());
  errno = error;
}

namespace {

// The set-id bits of a file an ordinary user's save writes in place, noted on
// the copy of its old content (an extended attribute: the file's identity and
// its mode, octal), for its owner's next save to give back should this one be
// stopped once the system has taken them.
const char* const kModeNote = "user.qorfileio.mode";

std::string Identity(const FileIdentity& id) { return id.birth.empty() ? id.number : id.number + "-" + id.birth; }

// Whether no one but the owner of the file fd (and the superuser) may write
// it: by its mode, and by its access ACL, whose entries past the owner's
// grant no writing.
bool OwnersAlone(int fd, const struct stat& st) {
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  for (const AclEntry& e : AclEntriesOf(AccessAclOf(fd)))
    if (e.tag != kAclUserObj && (e.perm & 2)) return false;
  return true;
}

}  // namespace

void NoteSetId(int kept, const FileIdentity& id, const struct stat& file) {
  if (!(file.st_mode & (S_ISUID | S_ISGID)) || geteuid() == 0) return;
  char mode[16];
  std::snprintf(mode, sizeof mode, " %o", unsigned(file.st_mode & 07777));
  const std::string note = Identity(id) + mode;
  const int error = errno;
  (void)fsetxattr(kept, kModeNote, note.data(), note.size(), 0);
  errno = error;
}

mode_t NotedSetId(int kept, const FileIdentity& id, const struct stat& file) {
  struct stat st;
  char text[160] = {};
  const int error = errno;
  const ssize_t n = fgetxattr(kept, kModeNote, text, sizeof text - 1);
  errno = error;
  // Only a note that no one but the file's owner could have set counts: on a
  // copy of the owner's that no one else may write.
  if (n <= 0 || geteuid() == 0 || file.st_uid != geteuid() || fstat(kept, &st) != 0 || st.st_uid != file.st_uid ||
      !OwnersAlone(kept, st))
    return 0;
  const std::string note(text, size_t(n)), identity = Identity(id) + " ";
  if (note.compare(0, identity.size(), identity) != 0) return 0;
  unsigned mode = 0;
  char rest = 0;
  if (std::sscanf(note.c_str() + identity.size(), "%o%c", &mode, &rest) != 1 || (mode & ~07777u) != 0 ||
      (mode & 0777) != (file.st_mode & 0777))
    return 0;
  return mode & (S_ISUID | S_ISGID);
}

void GiveSetIdBack(int fd, const std::string& target, mode_t before) {
  const mode_t wanted = before & (S_ISUID | S_ISGID);
  struct stat st;
  if (!wanted || geteuid() == 0) return;  // the superuser writes without losing them
  const int error = errno;
  if (fstat(fd, &st) != 0 || (wanted & ~st.st_mode) == 0) {
    errno = error;
    return;
  }
  // Only the owner gives them back (as chmod lets it), and only those the
  // file had when this process read it: nothing a writer set on the file
  // since is taken for them.
  const char* why = nullptr;
  char text[96] = "";
  if (st.st_uid != geteuid()) {
    std::snprintf(text, sizeof text, "only its owner, user %ju, may set that again", uintmax_t(st.st_uid));
  } else if (fchmod(fd, (st.st_mode & 07777) | wanted) != 0 || fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (wanted & ~st.st_mode & S_ISGID) {
    std::snprintf(text, sizeof text, "the system gives the set-group bit only to a member of its group %ju",
                  uintmax_t(st.st_gid));
  }
  SaySavedWithout(target, wanted & ~st.st_mode, before, st.st_mode, why ? why : text);
  errno = error;
}

bool WriteLinkedInPlace(const std::string& target, int targetFd, int fresh, std::string* freshNamed) {
  struct stat file, now;
  if (flock(targetFd, LOCK_EX) != 0 || fstat(targetFd, &file) != 0 || fstat(fresh, &now) != 0) return false;
  if (fallocate(targetFd, FALLOC_FL_KEEP_SIZE, 0, std::max<off_t>(now.st_size, 1)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    return false;
  std::string named;
  const int old = CreateTemporary(target, &named, &file);
  if (old < 0) return false;
  const FileIdentity id = IdentityOf(targetFd);
  NoteSetId(old, id, file);
  std::string oldName, newName;
  // Each kept copy, once whole, carries its content's own time.
  bool ok = CopyOver(targetFd, old) && SetKeptTime(old, file.st_mtim) && SetKeptTime(fresh, now.st_mtim);
  {
    HeldSignals held;
    if (ok) RecordFolder(targetFd, FolderOf(target));
    // This save's token: a pair of names no other save has.
    for (int tries = 0; ok && tries < 100; ++tries) {
      const std::string token = RandomPart();
      oldName = KeptName(target, id, token, true);
      newName = KeptName(target, id, token, false);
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
    // The system takes the set-id bits from a file an ordinary user writes;
    // its owner gives them back (another user cannot, and says so).
    GiveSetIdBack(targetFd, target, file.st_mode);
    // Should the old content not go back, its names stay for the next save.
    const int error = errno;
    for (const auto& [named, name] : {std::make_pair(oldNamed, &oldName), std::make_pair(newNamed, &newName)})
      if (whole && named && unlink(name->c_str()) != 0)
        std::fprintf(stderr, "qorFileIO: %s, kept by this save of %s, is not removed: %s; remove it once not needed\n",
                     name->c_str(), target.c_str(), std::strerror(errno));
    if (oldNamed || newNamed) SyncFolder(target);
    ForgetEmptyFolders(targetFd, id);
    errno = error;
  }
  Discard(old, named);
  return ok;
}

}  // namespace qorfileio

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
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "fileio_save_kept.h"

namespace qorfileio {

int OpenLinked(const std::string& target) { return open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }

namespace {

// The file's mode noted on it (an extended attribute, octal) while an
// ordinary user's save writes it: the system takes the set-id bits from a
// file such a user writes, and its owner's next save gives them back should
// this one be stopped.
const char* const kModeNote = "user.qorfileio.mode";

void NoteSetId(int fd, const struct stat& file) {
  if (!(file.st_mode & (S_ISUID | S_ISGID)) || geteuid() == 0) return;
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%o", unsigned(file.st_mode & 07777));
  const int error = errno;
  (void)fsetxattr(fd, kModeNote, text, size_t(n), 0);
  errno = error;
}

}  // namespace

void GiveSetIdBack(int fd) {
  char text[16] = {};
  const int error = errno;
  const ssize_t n = fgetxattr(fd, kModeNote, text, sizeof text - 1);
  struct stat st;
  // Only the owner gives them back (as chmod would let it): never the
  // superuser for another user, whose group's bit the owner may not set.
  if (n <= 0 || fstat(fd, &st) != 0 || geteuid() == 0 || st.st_uid != geteuid()) {
    errno = error;
    return;
  }
  unsigned mode = 0;
  if (std::sscanf(text, "%o", &mode) == 1 && (mode & ~07777u) == 0 && (mode & 0777) == (st.st_mode & 0777) &&
      (st.st_mode & 07777) != mode)
    (void)fchmod(fd, mode);
  (void)fremovexattr(fd, kModeNote);
  errno = error;
}

bool WriteLinkedInPlace(const std::string& target, int targetFd, int fresh, std::string* freshNamed) {
  struct stat file, now;
  if (flock(targetFd, LOCK_EX) != 0 || fstat(targetFd, &file) != 0 || fstat(fresh, &now) != 0) return false;
  NoteSetId(targetFd, file);
  if (fallocate(targetFd, FALLOC_FL_KEEP_SIZE, 0, std::max<off_t>(now.st_size, 1)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    return false;
  std::string named;
  const int old = CreateTemporary(target, &named, &file);
  if (old < 0) return false;
  const FileIdentity id = IdentityOf(targetFd);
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
    // its owner gives them back (another user cannot, and the file stays
    // without them).
    GiveSetIdBack(targetFd);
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

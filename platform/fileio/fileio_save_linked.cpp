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
    struct stat written;
    if (ok && fstat(targetFd, &written) == 0 && (written.st_mode & 07777) != (file.st_mode & 07777))
      (void)fchmod(targetFd, file.st_mode & 07777);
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

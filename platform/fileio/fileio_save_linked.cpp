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

// The mode of a file with set-id bits that an ordinary user's save writes in
// place, noted on its copy of the old content (an extended attribute: the
// file's identity and its mode, octal): should the save be stopped once the
// system has taken the bits, the next save says so. It only informs: anyone
// who may write the copy can set it, so it is never a source of a bit. (The
// note older builds set, user.qorfileio.mode, is never read.)
const char* const kModeNote = "user.qorfileio.mode-before";

std::string Identity(const FileIdentity& id) { return id.birth.empty() ? id.number : id.number + "-" + id.birth; }

// The command that sets the bits bits of the file target again.
std::string SetAgain(mode_t bits, const std::string& target) {
  std::string quoted = "'";
  for (char c : target) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const char* which = (bits & S_ISUID) && (bits & S_ISGID) ? "ug+s" : bits & S_ISUID ? "u+s" : "g+s";
  return std::string("chmod ") + which + " -- " + quoted;
}

const char* BitsCalled(mode_t bits) {
  return (bits & S_ISUID) && (bits & S_ISGID) ? "set-user and set-group bits"
         : bits & S_ISUID                    ? "set-user bit"
                                             : "set-group bit";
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

mode_t NotedSetId(int kept, const FileIdentity& id) {
  char text[160] = {};
  const int error = errno;
  const ssize_t n = fgetxattr(kept, kModeNote, text, sizeof text - 1);
  errno = error;
  if (n <= 0) return 0;
  const std::string note(text, size_t(n)), identity = Identity(id) + " ";
  if (note.compare(0, identity.size(), identity) != 0) return 0;
  unsigned mode = 0;
  char rest = 0;
  if (std::sscanf(note.c_str() + identity.size(), "%o%c", &mode, &rest) != 1 || (mode & ~07777u) != 0) return 0;
  return mode;
}

void SayNotedSetId(int old, const std::string& name, const FileIdentity& id, const struct stat& file,
                   const std::string& target) {
  const mode_t noted = NotedSetId(old, id), lost = noted & ~file.st_mode & (S_ISUID | S_ISGID);
  if (!lost) return;
  struct stat st;
  if (fstat(old, &st) != 0) return;
  const int error = errno;
  std::fprintf(stderr,
               "qorFileIO: %s notes that %s had mode %04o when the save that kept it began (a note %s, or anyone "
               "who may write that copy, could set); it has mode %04o now: the system takes the %s from a file an "
               "ordinary user writes, and no save sets %s again by itself; once its content is checked, its "
               "owner, %s, gives %s back: %s\n",
               name.c_str(), target.c_str(), unsigned(noted), UserCalled(st.st_uid).c_str(),
               unsigned(file.st_mode & 07777), BitsCalled(lost), lost == (S_ISUID | S_ISGID) ? "them" : "it",
               UserCalled(file.st_uid).c_str(), lost == (S_ISUID | S_ISGID) ? "them" : "it",
               SetAgain(lost, target).c_str());
  errno = error;
}

// The one place that decides a set-id bit on a file this process has
// written into: a bit stands only on content the file's owner (or the
// superuser) wrote. author is whose the content is: this process's own
// write, or a stopped save's kept copy put back (its owner as found).
// Content of another user than the file's owner loses the bits, as the
// system takes them when another user writes the file; the bits of before
// (the mode this process read before writing) go back where the content is
// the owner's and this process is the owner (the superuser's writes lose
// none). Nothing else is ever a source of a bit. A bit that does not stand
// is said, with the command for the owner.
void GiveSetIdBack(int fd, const std::string& target, mode_t before, uid_t author) {
  const mode_t wanted = before & (S_ISUID | S_ISGID);
  struct stat st;
  if (!wanted) return;
  const int error = errno;
  if (fstat(fd, &st) != 0) {
    errno = error;
    return;
  }
  const uid_t self = geteuid();
  if (author != self && author != st.st_uid && author != 0) {
    // Another user's content put back: no set-id bit on it.
    if ((st.st_mode & (S_ISUID | S_ISGID)) != 0 && (self == 0 || self == st.st_uid))
      (void)fchmod(fd, st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID));
    (void)fstat(fd, &st);
    const mode_t cleared = wanted & ~st.st_mode;
    std::fprintf(stderr,
                 "qorFileIO: the content kept by %s's stopped save is put back; %s's %s %s cleared: its owner, %s, "
                 "did not write that content (once it is checked, its owner gives %s back: %s)\n",
                 UserCalled(author).c_str(), target.c_str(), BitsCalled(cleared),
                 cleared == (S_ISUID | S_ISGID) ? "are" : "is", UserCalled(st.st_uid).c_str(),
                 cleared == (S_ISUID | S_ISGID) ? "them" : "it", SetAgain(cleared, target).c_str());
    if (st.st_mode & (S_ISUID | S_ISGID))
      std::fprintf(stderr, "qorFileIO: %s keeps mode %04o: this user cannot clear its set-id bits: %s\n",
                   target.c_str(), unsigned(st.st_mode & 07777), std::strerror(errno));
    errno = error;
    return;
  }
  if (self == 0 || (wanted & ~st.st_mode) == 0) {  // the superuser writes without losing them
    errno = error;
    return;
  }
  // Only the owner gives them back (as chmod lets it), and only those the
  // file had when this process read it: nothing a writer set on the file
  // since is taken for them.
  std::string why;
  if (st.st_uid != self) {
    why = "only its owner, " + UserCalled(st.st_uid) +
          ", may set that again: " + SetAgain(wanted & ~st.st_mode, target);
  } else if (fchmod(fd, (st.st_mode & 07777) | wanted) != 0 || fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (wanted & ~st.st_mode & S_ISGID) {
    why = "the system gives the set-group bit only to a member of its group, " + GroupCalled(st.st_gid);
  }
  SaySavedWithout(target, wanted & ~st.st_mode, before, st.st_mode, why);
  errno = error;
}

bool WriteLinkedInPlace(const std::string& target, int targetFd, int fresh, std::string* freshNamed) {
  struct stat file, now;
  if (flock(targetFd, LOCK_EX) != 0 || fstat(targetFd, &file) != 0 || fstat(fresh, &now) != 0) return false;
  // The file's room for the new content is made once its old content is
  // kept (an ordinary user's fallocate, as its writes, takes the set-id
  // bits: the kept copy's note says they were there).
  const auto makeRoom = [&] {
    return fallocate(targetFd, FALLOC_FL_KEEP_SIZE, 0, std::max<off_t>(now.st_size, 1)) == 0 || errno == EOPNOTSUPP ||
           errno == ENOSYS;
  };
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
    if (ok && !makeRoom()) {
      ok = false;
    } else if (ok && !CopyOver(fresh, targetFd, true)) {
      const int error = errno;
      whole = CopyOver(old, targetFd);
      ok = Fail(error);
    }
    // The system takes the set-id bits from a file an ordinary user writes;
    // its owner gives them back (another user cannot, and says so).
    GiveSetIdBack(targetFd, target, file.st_mode, geteuid());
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

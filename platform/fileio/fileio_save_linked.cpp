// The save door's write in place: a file of several hard links keeps its
// inode, so its new content is copied over it in place. Its old content and
// the new one are kept meanwhile in the saving user's own folder
// (fileio_save_kept.cpp); a save stopped in the copy (SIGKILL, a power cut)
// leaves them there, and the next save of the file by that user settles
// them. The file carries, while it is copied into, a mark naming the user
// whose save copies (the extended attribute user.qorfileio.saving, where the
// file system keeps them): another user's save finds a stopped one's mark and
// says whose it was, since only that user's copies can mend it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileio_save_internal.h"

namespace qorfileio {
namespace {

const char* const kSavingMark = "user.qorfileio.saving";

// The user whose save's mark the file fd carries; false when it carries none.
bool MarkedBy(int fd, uid_t* uid) {
  char text[32] = {};
  const int error = errno;
  const ssize_t n = fgetxattr(fd, kSavingMark, text, sizeof text - 1);
  errno = error;
  char* end = nullptr;
  const unsigned long value = n > 0 ? std::strtoul(text, &end, 10) : 0;
  if (n <= 0 || end != text + n) return false;
  *uid = uid_t(value);
  return true;
}

void Mark(int fd, bool on) {
  const int error = errno;
  const std::string uid = std::to_string(uintmax_t(geteuid()));
  if (on)
    (void)fsetxattr(fd, kSavingMark, uid.data(), uid.size(), 0);
  else
    (void)fremovexattr(fd, kSavingMark);
  errno = error;
}

// The bits of *cleared that the file fd no longer has and that were not said
// yet (taken out of *cleared): said once, whenever they went.
SetIdCleared Gone(int fd, SetIdCleared* cleared) {
  struct stat st;
  SetIdCleared gone = *cleared;
  gone.had = fstat(fd, &st) == 0 ? cleared->had & ~st.st_mode : 0;
  cleared->had &= ~gone.had;
  return gone;
}

// What a settle does with one stopped save's copies.
enum class Settle {
  kPutBack,  // the file holds that save's cut copy: its old content goes back
  kWhole,    // the file holds one of the two contents whole: the copies go
  kKeep,     // the file changed since, or cannot be told from an earlier one of its number: all stays, said
};

// The one decision over a stopped save's copies: an old content goes back
// only over what that save's own cut copy leaves, of a file told for good
// by its birth.
Settle Decide(Holds holds, bool born) {
  if (!born) return Settle::kKeep;
  return holds == Holds::kCut ? Settle::kPutBack : holds == Holds::kOther ? Settle::kKeep : Settle::kWhole;
}

// Removes the copies of one stopped save from the folder dir, the old
// content first: a stop in between leaves the new content alone, which the
// next settle takes for a whole file or keeps.
void RemoveKept(int dir, const Kept& kept) {
  if (!kept.oldLeaf.empty()) unlinkat(dir, kept.oldLeaf.c_str(), 0);
  if (!kept.newLeaf.empty()) unlinkat(dir, kept.newLeaf.c_str(), 0);
  fsync(dir);
}

void SaySettled(const std::string& target, const KeptFolder& folder, const Kept& kept, Settle settle, bool born) {
  const std::string oldName = kept.oldLeaf.empty() ? "" : Join(folder.path, kept.oldLeaf);
  const std::string newName = kept.newLeaf.empty() ? "" : Join(folder.path, kept.newLeaf);
  if (settle == Settle::kPutBack) {
    std::fprintf(stderr,
                 "qorFileIO: this user's save of %s was stopped in its copy in place; the content it had before that "
                 "save is put back\n",
                 target.c_str());
    return;
  }
  if (settle == Settle::kWhole) return;  // nothing was lost: the file holds a whole content
  std::string said = "qorFileIO: this user's save of " + target + " was stopped before it ended, and " +
                     (born ? "the file has changed since"
                           : "this file system keeps nothing that tells this file from an earlier one of its number") +
                     ": what that save kept stays as it was";
  if (!oldName.empty())
    said += "; the file's content before that save is in " + oldName + " (cp -- " + Quoted(oldName) + " " +
            Quoted(target) + " puts it back, undoing every write to the file since that save)";
  if (!newName.empty()) said += "; the content that save wrote is in " + newName;
  said += "; remove " + std::string(oldName.empty() || newName.empty() ? "it" : "them") + " once not needed\n";
  std::fputs(said.c_str(), stderr);
}

// Says that target may hold the cut copy of a stopped save of the user by,
// which this user cannot mend.
void SayMarked(const std::string& target, uid_t by) {
  const int error = errno;
  std::fprintf(stderr,
               "qorFileIO: %s may hold a cut mix of two contents: a save of it by %s was stopped in its copy in place "
               "(as a mark on the file says, which anyone who may write the file can set); %s\n",
               target.c_str(), UserCalled(by).c_str(),
               by == geteuid() ? "this user keeps no copy of it to mend it with"
                               : "only that user's next save of it can put its old content back, from that user's "
                                 "own folder");
  errno = error;
}

// Settles one stopped save's copies; false with errno when the old content
// could not be put back (its copies then stay).
bool SettleOne(const std::string& target, int fd, const KeptFolder& folder, const Kept& kept, bool born) {
  const auto open = [&](const std::string& leaf) {
    return leaf.empty() ? -1 : openat(folder.fd, leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  };
  const int old = open(kept.oldLeaf), fresh = open(kept.newLeaf);
  const Settle settle = Decide(old < 0 && fresh < 0 ? Holds::kOther : WhatFileHolds(fd, old, fresh), born);
  bool ok = true;
  SetIdCleared cleared;
  if (settle == Settle::kPutBack) {
    HeldSignals held;
    cleared = ClearSetId(fd);
    ok = CopyOver(old, fd);
    cleared = Gone(fd, &cleared);
  }
  const int error = errno;
  if (old >= 0) close(old);
  if (fresh >= 0) close(fresh);
  if (!ok) return Fail(error);
  if (settle != Settle::kKeep) RemoveKept(folder.fd, kept);
  SaySettled(target, folder, kept, settle, born);
  SaySetIdCleared(target, cleared);
  return true;
}

}  // namespace

int OpenLinked(const std::string& target) { return open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }

// Only the file's owner or the superuser may change its mode: for anyone
// else the system clears the bits at the first write (the set-group bit
// where the group may run the file); Gone tells what went, and when.
SetIdCleared ClearSetId(int fd) {
  SetIdCleared cleared;
  struct stat st;
  if (fstat(fd, &st) != 0) return cleared;
  cleared.owner = st.st_uid;
  cleared.had = st.st_mode & (S_ISUID | S_ISGID);
  if (cleared.had) (void)fchmod(fd, st.st_mode & 0777);
  return cleared;
}

void SaySetIdCleared(const std::string& target, const SetIdCleared& cleared) {
  if (!cleared.had) return;
  const int error = errno;
  const char* bits = cleared.had == (S_ISUID | S_ISGID) ? "set-user and set-group bits"
                     : cleared.had & S_ISUID           ? "set-user bit"
                                                       : "set-group bit";
  const bool both = cleared.had == (S_ISUID | S_ISGID);
  const char* which = both ? "ug+s" : cleared.had & S_ISUID ? "u+s" : "g+s";
  std::fprintf(stderr,
               "qorFileIO: %s is saved without its %s: no save gives a file a set-id bit; once its content is "
               "checked, its owner, %s, may set %s again: chmod %s -- %s\n",
               target.c_str(), bits, UserCalled(cleared.owner).c_str(), both ? "them" : "it", which,
               Quoted(target).c_str());
  errno = error;
}

// Each stopped save of this user's, the latest first: saves that waited for
// one another were stopped one after the other, and undoing the later one's
// copy leaves the earlier one's cut copy to undo. A mark of another user's
// save, or of this user's with no copies left, is said: the file may hold a
// cut copy that this user cannot mend.
bool SettleStoppedSaves(const std::string& target, int fd, const KeptFolder& kept) {
  if (flock(fd, LOCK_EX) != 0) return false;
  bool born = false;
  const std::string id = IdentityOf(fd, &born);
  bool ok = !id.empty() || Fail(EIO);
  const std::vector<Kept> stopped = ok ? FindKept(kept.fd, id) : std::vector<Kept>();
  for (const Kept& one : stopped) ok = SettleOne(target, fd, kept, one, born) && ok;
  const int error = errno;
  uid_t by = 0;
  if (MarkedBy(fd, &by) && (by != geteuid() || stopped.empty()))
    SayMarked(target, by);
  else if (MarkedBy(fd, &by) && ok)
    Mark(fd, false);  // this user's own stopped save, settled
  SayOlderCopies(target, fd, kept);
  flock(fd, LOCK_UN);
  return ok || Fail(error);
}

bool SettleOnceLinked(const std::string& target) {
  KeptFolder kept = OpenKeptFolder(false);
  if (kept.fd < 0) return true;  // none kept (a folder not this user's alone is no one's to read)
  // Opened without waiting: the name may hold another kind of file by now.
  const int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  struct stat st;
  bool born = false;
  const bool ok = fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                  FindKept(kept.fd, IdentityOf(fd, &born)).empty() || SettleStoppedSaves(target, fd, kept);
  const int error = errno;
  if (fd >= 0) close(fd);
  close(kept.fd);
  return ok || Fail(error);
}

bool WriteInPlace(const std::string& target, int fd, int fresh, const KeptFolder& kept) {
  struct stat now;
  bool born = false;
  if (flock(fd, LOCK_EX) != 0 || fstat(fresh, &now) != 0) return false;
  const std::string id = IdentityOf(fd, &born);
  if (id.empty()) return Fail(EIO);
  std::string oldNamed;
  const int old = CreateIn(kept.fd, "." + id + ".", false, &oldNamed);
  if (old < 0) return false;
  bool ok = CopyOver(fd, old);
  std::string oldLeaf, newLeaf;
  SetIdCleared cleared;
  {
    HeldSignals held;
    // This save's token: a pair of names no other save has.
    for (int tries = 0; ok && tries < 100; ++tries) {
      const std::string token = RandomPart();
      oldLeaf = KeptLeaf(id, token, true);
      newLeaf = KeptLeaf(id, token, false);
      if (oldNamed.empty() ? LinkUnnamed(old, kept.fd, oldLeaf)
                           : renameat2(kept.fd, oldNamed.c_str(), kept.fd, oldLeaf.c_str(), RENAME_NOREPLACE) == 0)
        break;
      ok = errno == EEXIST && tries + 1 < 100;
      oldLeaf.clear();
    }
    if (ok) oldNamed.clear();
    ok = ok && LinkUnnamed(fresh, kept.fd, newLeaf);
    if (!ok) newLeaf.clear();
    if (ok) fsync(kept.fd);
    bool whole = true;  // the file holds one whole content
    if (ok) {
      Mark(fd, true);
      cleared = ClearSetId(fd);
      SaySetIdCleared(target, Gone(fd, &cleared));
      // The file's room for the new content is made before it is copied in.
      ok = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, std::max<off_t>(now.st_size, 1)) == 0 || errno == EOPNOTSUPP ||
           errno == ENOSYS;
      if (ok && !CopyOver(fresh, fd, true)) {
        const int error = errno;
        whole = CopyOver(old, fd);
        ok = Fail(error);
      }
    }
    // Should the old content not go back, its copies stay for the next save.
    const int error = errno;
    if (whole) {
      Mark(fd, false);
      RemoveKept(kept.fd, Kept{oldLeaf, newLeaf});
    }
    errno = error;
  }
  if (!oldNamed.empty()) unlinkat(kept.fd, oldNamed.c_str(), 0);
  close(old);
  // Those the system took at the first write (this user could not clear them).
  SaySetIdCleared(target, Gone(fd, &cleared));
  return ok;
}

}  // namespace qorfileio

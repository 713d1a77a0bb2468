// The save door's settle: what stopped saves of a file of several links left
// beside it, found by the next save of that file through any of its names
// (fileio_save_kept.cpp says where they are and whose they are), before it
// writes.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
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
#include <tuple>
#include <utility>
#include <vector>

#include "fileio_save_kept.h"

namespace qorfileio {

namespace {

// Whether the access ACL keptAcl of a kept copy may grant what its file's
// (acl) does not: any other entry than the file's, or a wider mask (a copy
// whose group's bits were taken away has a narrower one).
bool AclWider(const std::string& keptAcl, const std::string& acl) {
  if (keptAcl == acl) return false;
  const std::vector<AclEntry> kept = AclEntriesOf(keptAcl), file = AclEntriesOf(acl);
  if (kept.size() != file.size() || file.empty()) return true;
  for (size_t i = 0; i < file.size(); ++i) {
    const bool narrowerMask = file[i].tag == kAclMask && kept[i].tag == kAclMask && (kept[i].perm & ~file[i].perm) == 0;
    if (!narrowerMask && !(kept[i] == file[i])) return true;
  }
  return false;
}

// Whether the kept copy (of status kept and access ACL keptAcl) lets anyone
// read or write it whom the file (file, acl) does not: its owner, who may
// always give itself both, where that user may not read the file (another
// user's copy, after a chmod, chgrp or chown of the file), or a mode, group
// or ACL the file had when that save kept it, changed since. The one rule
// for a kept copy's access: every kept name the settle finds is held to it.
bool Wider(const struct stat& kept, const std::string& keptAcl, const struct stat& file, const std::string& acl) {
  return (kept.st_uid != file.st_uid && !UserMay(kept.st_uid, file, acl, 4)) ||
         (kept.st_mode & 0777 & ~(file.st_mode & 0777)) != 0 ||
         (kept.st_gid != file.st_gid && (kept.st_mode & S_IRWXG) != 0) || AclWider(keptAcl, acl);
}

// Whether a kept name not taken for a copy a save made (of status kept and
// access ACL keptAcl) lets anyone read it who may not read the file (file,
// acl), by Wider's rule read for reading alone: such a name is removed,
// never changed. The superuser's own files beside another user's file
// (which no save of that file makes) are left.
bool ReadWider(struct stat kept, const std::string& keptAcl, struct stat file, const std::string& acl) {
  if (kept.st_uid == 0 && file.st_uid != 0) return false;
  kept.st_mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH | S_IXUSR | S_IXGRP | S_IXOTH);
  file.st_mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH | S_IXUSR | S_IXGRP | S_IXOTH);
  return Wider(kept, keptAcl, file, acl);
}

// name quoted for a shell's command line.
std::string Quoted(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The note older builds set on a kept copy of the old content (and that
// anyone who may write a file can set on it): the file's identity and mode.
// Never read; removed where this process may.
const char* const kOldModeNote = "user.qorfileio.mode";

// A kept name of the file (leaf of the folder dir, opened as kept): as
// found, and what became of it.
struct Found {
  int fd = -1;
  std::string why;       // not taken for a copy a save made: why ("" when taken, or no such name)
  struct stat st = {};   // as found, before it was brought into line
  bool wide = false;     // it lets more read it than the file, and stays so (a copy this user could not change,
                         // or a name not taken, which is never changed)
};

// Opens the kept name leaf (name, whole) of the folder dir and holds it to the rule of
// Wider: one that lets anyone read it whom the file (fd, of status file,
// named target) does not is given the file's owner, group, ACL and mode
// where this user may (found.wide where it may not). A name that is no
// regular file of one link may be another file, and is left untouched.
// Then it is taken for a copy a save of the file could have made only when
// it carries no set-id bit and its owner was the file's or an ordinary user
// who may write the file (never another of the superuser's files: the
// superuser's save gives a copy the file's owner). found.fd is -1 where it
// is not taken (closed), found.why saying what it is instead.
Found OpenKept(int dir, const std::string& leaf, const std::string& name, int fd, const struct stat& file,
               const std::string& target) {
  Found found;
  struct stat listed;
  if (leaf.empty() || fstatat(dir, leaf.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) return found;
  if (!S_ISREG(listed.st_mode)) {
    found.why = "it is not a regular file";
    return found;
  }
  const int kept = openat(dir, leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  const int openError = errno;
  const std::string acl = AccessAclOf(fd);
  struct stat& st = found.st;
  char text[300] = "";
  if (kept < 0) {
    // Judged by what its folder shows: one that lets more read it than the
    // file (its owner one who may not read the file) is as wide unopened.
    std::string keptAcl;
    char value[4096];
    const ssize_t n = lgetxattr(name.c_str(), "system.posix_acl_access", value, sizeof value);
    if (n > 0) keptAcl.assign(value, size_t(n));
    st = listed;
    found.wide = ReadWider(listed, keptAcl, file, acl);
    std::snprintf(text, sizeof text, "it cannot be opened: %s", std::strerror(openError));
  } else if (fstat(kept, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != listed.st_dev || st.st_ino != listed.st_ino)
    std::snprintf(text, sizeof text, "it was replaced while it was opened");
  else if (st.st_nlink != 1)
    std::snprintf(text, sizeof text, "it has %ju links", uintmax_t(st.st_nlink));
  if (text[0]) {
    if (kept >= 0) close(kept);
    found.why = text;
    return found;
  }
  if (st.st_uid == 0 && file.st_uid != 0)
    std::snprintf(text, sizeof text, "it belongs to user 0 and the file to %s", UserCalled(file.st_uid).c_str());
  else if (st.st_uid != file.st_uid && !(st.st_uid == geteuid() || UserMay(st.st_uid, file, acl, 2)))
    std::snprintf(text, sizeof text, "it belongs to %s, who neither owns the file nor may write it",
                  UserCalled(st.st_uid).c_str());
  else if ((st.st_mode & (S_ISUID | S_ISGID)) != 0)
    std::snprintf(text, sizeof text, "its mode %04o has a set-id bit, which no save gives a copy",
                  unsigned(st.st_mode & 07777));
  const std::string keptAcl = AccessAclOf(kept);
  if (!text[0]) {
    // A copy a save made: the note older builds read goes, and it is given
    // the file's owner, group, ACL and mode where it lets more read it.
    if (geteuid() == 0 || geteuid() == file.st_uid) {
      const int error = errno;
      (void)fremovexattr(kept, kOldModeNote);
      errno = error;
    }
    struct stat now = st;
    if (Wider(st, keptAcl, file, acl)) {
      found.wide = !TakeOwnerAndMode(kept, file, target, nullptr) || fstat(kept, &now) != 0 ||
                   Wider(now, AccessAclOf(kept), file, acl);
    }
    found.fd = kept;
    return found;
  }
  // Not taken: it may be another file put there, whose owner and mode are
  // never changed (that could give another user's file away); where it lets
  // more read it than the file, it is removed (the superuser's own files,
  // which no save of another user's file makes, are left).
  found.wide = ReadWider(st, keptAcl, file, acl);
  close(kept);
  found.why = text;
  return found;
}

// Who the stopped save was of, for a message: the name it went through (of
// the file now saved as target).
std::string SaveOf(const std::string& target, const Kept& kept) {
  std::string of = "a save of " + kept.savedAs;
  if (kept.savedAs != target) of += " (the file saved now as " + target + ")";
  return of + (kept.whose == Whose::kUnknown ? " (or of an earlier file that had its inode number)" : "");
}

// Says that name, of a kept copy of saveOf (see SaveOf), is not taken for a
// copy a save made (why): it is not read, and is left as it is but for what
// made it as private as its file (said: wide).
void SayNotKept(const std::string& saveOf, const std::string& name, const std::string& why,
                const std::string& wide) {
  std::fprintf(stderr, "qorFileIO: %s has the name of a copy kept by %s, but it is not taken for one (%s): %s\n",
               name.c_str(), saveOf.c_str(), why.c_str(),
               wide.empty() ? "it is not read and is left as it is" : ("it is not read; " + wide).c_str());
}

// Removes the kept names of one stopped save, the old content first: a stop
// in between leaves the new content's name alone, which the next save takes
// for a finished copy. What was removed, and what was not and why, for a
// message.
std::string RemoveKept(const Kept& kept) {
  std::string removed, stays;
  for (const auto& [name, leaf] :
       {std::make_pair(kept.oldName, kept.oldLeaf), std::make_pair(kept.newName, kept.newLeaf)}) {
    if (leaf.empty()) continue;
    if (unlinkat(kept.dir, leaf.c_str(), 0) == 0)
      removed += (removed.empty() ? "" : " and ") + name;
    else
      stays += "; " + name + " is not removed: " + std::strerror(errno);
  }
  fsync(kept.dir);
  return (removed.empty() ? std::string("nothing is removed") : "removed " + removed) + stays;
}

// Kept copies of an earlier file of the same number, gone since: said once,
// under the names that no save takes again.
void SayLeftBehind(const std::string& target, Kept kept) {
  std::string said = kept.oldName.empty() ? "" : kept.oldName + " (its old content)";
  if (!kept.newName.empty()) said += (said.empty() ? "" : " and ") + kept.newName + " (the content that save wrote)";
  std::string now;
  for (const auto& [name, leaf] :
       {std::make_pair(&kept.oldName, kept.oldLeaf), std::make_pair(&kept.newName, kept.newLeaf)}) {
    if (name->empty()) continue;
    // Only what a save could have made is renamed: a file of one link.
    struct stat st;
    if (fstatat(kept.dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        renameat2(kept.dir, leaf.c_str(), kept.dir, LeftName(leaf).c_str(), RENAME_NOREPLACE) == 0)
      *name = LeftName(*name);
    now += (now.empty() ? "" : " and ") + *name;
  }
  fsync(kept.dir);
  std::fprintf(stderr,
               "qorFileIO: a stopped save of an earlier file, gone since, that had the inode number of %s left %s: "
               "they are not that file's, and are left behind as %s for you to remove\n",
               target.c_str(), said.c_str(), now.c_str());
}

// Removes the kept name name (leaf of the folder dir; st as it was found),
// which lets more read it than the file (file, acl) does and which this user
// cannot give the file's owner, group, ACL and mode; what to say of it, and
// whether it is gone. What stays is said with who may remove it.
std::string RemoveWide(int dir, const std::string& name, const std::string& leaf, const struct stat& st,
                       const struct stat& file, const std::string& acl, bool taken, bool* gone) {
  *gone = unlinkat(dir, leaf.c_str(), 0) == 0;
  const std::string error = *gone ? "" : std::strerror(errno);
  if (*gone) fsync(dir);
  const std::string reason = st.st_uid != file.st_uid && !UserMay(st.st_uid, file, acl, 4)
                                 ? "its owner, " + UserCalled(st.st_uid) + ", may not read the file now"
                                 : "the file's mode, group or ACL changed since";
  return "it lets more read it than the file does (" + reason + "), and " +
         (taken ? "this user cannot make it as private as the file: "
                : "its owner and mode are not changed, as it is not taken for a copy a save made: ") +
         (*gone ? std::string("it is removed")
                : "it is not removed: " + error + "; " +
                      (st.st_uid == 0 ? std::string("the superuser")
                                      : "the superuser, or its owner " + UserCalled(st.st_uid) +
                                            " where the folder lets it,") +
                      " removes it: rm -- " + Quoted(name));
}

// Settles what one stopped save of the file fd (named target) kept beside it
// (see SettleStoppedSaves); false with errno when the old content could not
// be put back (its names then stay).
bool SettleOne(const std::string& target, int fd, Kept kept, std::vector<KeptAsTheyAre>* stay) {
  struct stat file;
  if (fstat(fd, &file) != 0) return false;
  const std::string acl = AccessAclOf(fd), of = SaveOf(target, kept);
  Found old = OpenKept(kept.dir, kept.oldLeaf, kept.oldName, fd, file, target),
        fresh = OpenKept(kept.dir, kept.newLeaf, kept.newName, fd, file, target);
  // What is not taken is said; one that lets more read it than the file
  // goes, where this user may: none is kept wider than its file.
  for (const auto& [found, name, leaf] : {std::make_tuple(&old, &kept.oldName, &kept.oldLeaf),
                                          std::make_tuple(&fresh, &kept.newName, &kept.newLeaf)}) {
    if (found->why.empty()) continue;
    bool gone = false;
    SayNotKept(of, *name, found->why,
               found->wide ? RemoveWide(kept.dir, *name, *leaf, found->st, file, acl, false, &gone) : "");
  }
  if (old.fd < 0) kept.oldName.clear(), kept.oldLeaf.clear();
  if (fresh.fd < 0) kept.newName.clear(), kept.newLeaf.clear();
  if (old.fd < 0 && fresh.fd < 0) return true;
  KeptAsTheyAre as{target, kept};
  as.kept.dir = -1;  // closed once the settle ends
  as.oldWritten = old.fd >= 0 && WrittenSinceKept(old.fd);
  as.newWritten = fresh.fd >= 0 && WrittenSinceKept(fresh.fd);
  // A kept copy written since is no longer what that save kept: nothing is
  // judged by it, nothing put back from it.
  // Nor is anything where the kept copies may be an earlier file's (the file
  // system keeps no birth to tell).
  const bool judged = !as.oldWritten && !as.newWritten && kept.whose == Whose::kThisFile;
  const Holds holds = judged ? WhatFileHolds(fd, old.fd, fresh.fd) : Holds::kOther;
  bool ok = true;
  if (old.fd >= 0) SayNotedSetId(old.fd, kept.oldName, IdentityOf(fd), file, target);
  if (holds == Holds::kCut) {
    {
      HeldSignals held;
      ok = CopyOver(old.fd, fd);
    }
    // The content put back is that of the user whose save kept it, as the
    // copy was found.
    GiveSetIdBack(fd, target, file.st_mode, old.st.st_uid);
  }
  const int error = errno;
  if (old.fd >= 0) close(old.fd);
  if (fresh.fd >= 0) close(fresh.fd);
  if (!ok) return Fail(error);
  if (holds == Holds::kOther) {
    for (const auto& [found, name, leaf] : {std::make_tuple(&old, &as.kept.oldName, &as.kept.oldLeaf),
                                            std::make_tuple(&fresh, &as.kept.newName, &as.kept.newLeaf)}) {
      bool gone = false;
      if (!found->wide) continue;
      std::fprintf(stderr, "qorFileIO: %s, kept by %s: %s\n", name->c_str(), of.c_str(),
                   RemoveWide(kept.dir, *name, *leaf, found->st, file, acl, true, &gone).c_str());
      if (gone) name->clear(), leaf->clear();
    }
    as.changed = judged;
    if (!as.kept.oldName.empty() || !as.kept.newName.empty()) stay->push_back(as);
    return true;
  }
  const std::string removed = RemoveKept(kept);
  std::fprintf(
      stderr, "qorFileIO: %s was stopped before it ended; %s; %s\n", of.c_str(),
      holds == Holds::kCut ? ("its copy in place had been cut: the old content is put back, as " +
                              UserCalled(old.st.st_uid) + "'s save kept it")
                                 .c_str()
                           : "the file is whole",
      removed.c_str());
  return true;
}

}  // namespace

// Each folder is looked in once: the target's own, then those recorded on
// the file. The old content goes back only where the file is provably that
// save's cut copy and neither kept copy was written since; where it holds
// one of that save's contents whole, the kept names are removed; anywhere
// else the file and the kept names stay as they are, said once the save
// ends.
bool SettleStoppedSaves(const std::string& target, int fd, std::vector<KeptAsTheyAre>* stay) {
  if (flock(fd, LOCK_EX) != 0) return false;
  const FileIdentity id = IdentityOf(fd);
  // The note older builds read from the file: removed by its owner's save.
  struct stat file;
  if (fstat(fd, &file) == 0 && (geteuid() == 0 || geteuid() == file.st_uid)) {
    const int error = errno;
    (void)fremovexattr(fd, kOldModeNote);
    errno = error;
  }
  std::vector<std::string> folders = {FolderOf(target)};
  for (const std::string& folder : RecordedFolders(fd))
    if (folder != folders[0]) folders.push_back(folder);
  // Only folders that hold a name of this file, each once however named.
  std::vector<int> dirs;
  std::vector<Kept> all;
  for (size_t i = 0; i < folders.size(); ++i) {
    const int dir = OpenHoldingFolder(folders[i], fd, i == 0 ? LeafOf(target) : "");
    struct stat st, seen;
    bool again = dir < 0 || fstat(dir, &st) != 0;
    for (size_t j = 0; !again && j < dirs.size(); ++j)
      again = fstat(dirs[j], &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino;
    if (again) {
      if (dir >= 0) close(dir);
      continue;
    }
    dirs.push_back(dir);
    for (const Kept& kept : FindKept(dir, folders[i], id)) all.push_back(kept);
  }
  // The latest stopped save first, whatever folder it kept in: saves that
  // waited for one another were stopped one after the other, and undoing the
  // later one's copy leaves the earlier one's cut copy to undo.
  std::stable_sort(all.begin(), all.end(), [](const Kept& a, const Kept& b) {
    return a.made.tv_sec != b.made.tv_sec ? a.made.tv_sec > b.made.tv_sec : a.made.tv_nsec > b.made.tv_nsec;
  });
  bool ok = true;
  for (const Kept& kept : all) {
    if (kept.whose == Whose::kEarlierFile)
      SayLeftBehind(target, kept);
    else if (!SettleOne(target, fd, kept, stay))
      ok = false;
  }
  const int error = errno;
  for (const int dir : dirs) close(dir);
  ForgetEmptyFolders(fd, id);
  flock(fd, LOCK_UN);
  return ok || Fail(error);
}

void SayKeptAsTheyAre(const std::vector<KeptAsTheyAre>& stay, bool written) {
  for (const KeptAsTheyAre& as : stay) {
    const Kept& kept = as.kept;
    std::string said = "qorFileIO: " + SaveOf(as.target, kept) + " was stopped before it ended";
    if (as.changed)
      said += written ? " and the file had changed since" : " and the file has changed since";
    else if (as.oldWritten || as.newWritten)
      said += " and what it kept has been written since";
    else
      said += ", and the file system keeps nothing that tells this file from an earlier one of its number";
    said += written ? ": this save has written its new content over it" : ": it is kept as it is";
    if (!kept.oldName.empty()) {
      said += as.oldWritten ? "; " + kept.oldName + " held the content it had before that save and has been written "
                                  "since: it is not put back"
                            : "; its content before that save is in " + kept.oldName + " (cp -- " +
                                  Quoted(kept.oldName) + " " + Quoted(as.target) +
                                  " puts that back); copying it back undoes every write to the file since that save "
                                  "was stopped" +
                                  (written ? ", this save's too" : "");
    }
    if (!kept.newName.empty())
      said += as.newWritten ? "; " + kept.newName + " held the content that save wrote and has been written since"
                            : "; the content that save wrote is in " + kept.newName;
    said += kept.oldName.empty() || kept.newName.empty() ? "; remove it once not needed\n"
                                                         : "; remove them once not needed\n";
    std::fputs(said.c_str(), stderr);
  }
}

}  // namespace qorfileio

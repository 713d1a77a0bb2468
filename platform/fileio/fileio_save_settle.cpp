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

// The groups of the user uid ("" when the system knows no such user).
std::vector<gid_t> GroupsOf(uid_t uid) {
  struct passwd pw, *found = nullptr;
  std::vector<char> text(16384);
  if (getpwuid_r(uid, &pw, text.data(), text.size(), &found) != 0 || !found) return {};
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return {pw.pw_gid};
  }
  groups.resize(static_cast<size_t>(count));
  return groups;
}

// Whether the ordinary user uid may write the file of status file and access
// ACL acl, as the system judges it: its owner by the owner's bits, a user the
// ACL names by that entry, a member of a group the file or the ACL names by
// those groups' entries, anyone else by the others' bits.
bool MayWrite(uid_t uid, const struct stat& file, const std::string& acl) {
  if (uid == file.st_uid) return file.st_mode & S_IWUSR;
  const std::vector<gid_t> groups = GroupsOf(uid);
  const auto member = [&](gid_t gid) { return std::find(groups.begin(), groups.end(), gid) != groups.end(); };
  const std::vector<AclEntry> entries = AclEntriesOf(acl);
  if (entries.empty()) return member(file.st_gid) ? file.st_mode & S_IWGRP : file.st_mode & S_IWOTH;
  uint32_t mask = 7, other = 0;
  bool named = false, namedWrites = false, inGroup = false, groupWrites = false;
  for (const AclEntry& e : entries) {
    if (e.tag == kAclMask) mask = e.perm;
    if (e.tag == kAclOther) other = e.perm;
    if (e.tag == kAclUser && e.id == uid) named = true, namedWrites = e.perm & 2;
    if ((e.tag == kAclGroupObj && member(file.st_gid)) || (e.tag == kAclGroup && member(e.id)))
      inGroup = true, groupWrites = groupWrites || (e.perm & 2);
  }
  if (named) return namedWrites && (mask & 2);
  if (inGroup) return groupWrites && (mask & 2);
  return other & 2;
}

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
// read or write it whom the file (file, acl) does not: a mode, group or ACL
// the file had when that save kept it, changed since.
bool Wider(const struct stat& kept, const std::string& keptAcl, const struct stat& file, const std::string& acl) {
  return (kept.st_mode & 0777 & ~(file.st_mode & 0777)) != 0 ||
         (kept.st_gid != file.st_gid && (kept.st_mode & S_IRWXG) != 0) || AclWider(keptAcl, acl);
}

// Opens the kept name leaf of the folder dir when it is a copy that a save
// of the file fd (of status file, named target) could have made: a regular
// file of one link without a set-id bit, its owner the file's or an ordinary
// user who may write the file (never another of the superuser's files: the
// superuser's save gives a copy the file's owner). A copy that lets anyone
// read it whom the file does not (the file's mode, group or ACL changed
// since) is given the file's (*wide: it could not be, the copy is to be
// removed). Else -1 (not taken for one), *why saying what it is instead (""
// when there is no such name).
int OpenKept(int dir, const std::string& leaf, int fd, const struct stat& file, const std::string& target,
             std::string* why, bool* wide) {
  why->clear();
  *wide = false;
  struct stat listed, st;
  if (leaf.empty() || fstatat(dir, leaf.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(listed.st_mode)) {
    *why = "it is not a regular file";
    return -1;
  }
  const int kept = openat(dir, leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  const std::string acl = AccessAclOf(fd);
  char text[200] = "";
  if (kept < 0)
    std::snprintf(text, sizeof text, "it cannot be opened: %s", std::strerror(errno));
  else if (fstat(kept, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != listed.st_dev || st.st_ino != listed.st_ino)
    std::snprintf(text, sizeof text, "it was replaced while it was opened");
  else if (st.st_nlink != 1)
    std::snprintf(text, sizeof text, "it has %ju links", uintmax_t(st.st_nlink));
  else if (st.st_uid == 0 && file.st_uid != 0)
    std::snprintf(text, sizeof text, "it belongs to user 0 and the file to user %ju", uintmax_t(file.st_uid));
  else if (st.st_uid != file.st_uid && !(st.st_uid == geteuid() || MayWrite(st.st_uid, file, acl)))
    std::snprintf(text, sizeof text, "it belongs to user %ju, who neither owns the file nor may write it",
                  uintmax_t(st.st_uid));
  else if ((st.st_mode & (S_ISUID | S_ISGID)) != 0)
    std::snprintf(text, sizeof text, "its mode %04o has a set-id bit, which no save gives a copy",
                  unsigned(st.st_mode & 07777));
  if (!text[0]) {
    if (Wider(st, AccessAclOf(kept), file, acl)) *wide = !TakeOwnerAndMode(kept, file, target, nullptr);
    return kept;
  }
  if (kept >= 0) close(kept);
  *why = text;
  return -1;
}

// Who the stopped save was of, for a message: the name it went through (of
// the file now saved as target).
std::string SaveOf(const std::string& target, const Kept& kept) {
  std::string of = "a save of " + kept.savedAs;
  if (kept.savedAs != target) of += " (the file saved now as " + target + ")";
  return of + (kept.whose == Whose::kUnknown ? " (or of an earlier file that had its inode number)" : "");
}

// Says that name, of a kept copy of saveOf (see SaveOf), is not taken for a
// copy a save made (why): it is neither read nor removed.
void SayNotKept(const std::string& saveOf, const std::string& name, const std::string& why) {
  std::fprintf(stderr,
               "qorFileIO: %s has the name of a copy kept by %s, but it is not taken for one (%s): it is not read "
               "and is left as it is\n",
               name.c_str(), saveOf.c_str(), why.c_str());
}

// name quoted for a shell's command line.
std::string Quoted(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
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

// Removes the kept copy name (leaf of kept's folder) of a save of target,
// which lets more read it than the file does and which this user cannot give
// the file's owner, group, mode and ACL, and says so; whether it is gone.
bool RemoveWide(const std::string& target, const Kept& kept, const std::string& name, const std::string& leaf) {
  const bool gone = unlinkat(kept.dir, leaf.c_str(), 0) == 0;
  std::fprintf(stderr,
               "qorFileIO: %s, kept by %s, lets more read it than the file does now (its owner, group, mode or ACL "
               "changed since), and this user cannot make it as private as the file: %s%s\n",
               name.c_str(), SaveOf(target, kept).c_str(), gone ? "it is removed" : "it is not removed: ",
               gone ? "" : std::strerror(errno));
  if (gone) fsync(kept.dir);
  return gone;
}

// Settles what one stopped save of the file fd (named target) kept beside it
// (see SettleStoppedSaves); false with errno when the old content could not
// be put back (its names then stay).
bool SettleOne(const std::string& target, int fd, Kept kept, std::vector<KeptAsTheyAre>* stay) {
  struct stat file;
  if (fstat(fd, &file) != 0) return false;
  std::string oldWhy, newWhy;
  bool oldWide = false, newWide = false;
  const int old = OpenKept(kept.dir, kept.oldLeaf, fd, file, target, &oldWhy, &oldWide),
            fresh = OpenKept(kept.dir, kept.newLeaf, fd, file, target, &newWhy, &newWide);
  if (!oldWhy.empty()) SayNotKept(SaveOf(target, kept), kept.oldName, oldWhy);
  if (!newWhy.empty()) SayNotKept(SaveOf(target, kept), kept.newName, newWhy);
  if (old < 0) kept.oldName.clear(), kept.oldLeaf.clear();
  if (fresh < 0) kept.newName.clear(), kept.newLeaf.clear();
  if (old < 0 && fresh < 0) return true;
  KeptAsTheyAre as{target, kept};
  as.kept.dir = -1;  // closed once the settle ends
  as.oldWritten = old >= 0 && WrittenSinceKept(old);
  as.newWritten = fresh >= 0 && WrittenSinceKept(fresh);
  // A kept copy written since is no longer what that save kept: nothing is
  // judged by it, nothing put back from it.
  // Nor is anything where the kept copies may be an earlier file's (the file
  // system keeps no birth to tell).
  const bool judged = !as.oldWritten && !as.newWritten && kept.whose == Whose::kThisFile;
  const Holds holds = judged ? WhatFileHolds(fd, old, fresh) : Holds::kOther;
  bool ok = true;
  // The bits that save's writing took, where its note of them is the owner's.
  const mode_t setId = old >= 0 ? NotedSetId(old, IdentityOf(fd), file) : 0;
  if (holds == Holds::kCut) {
    HeldSignals held;
    ok = CopyOver(old, fd);
  }
  GiveSetIdBack(fd, target, file.st_mode | setId);
  const int error = errno;
  if (old >= 0) close(old);
  if (fresh >= 0) close(fresh);
  if (!ok) return Fail(error);
  if (holds == Holds::kOther) {
    // A copy that lets more read it than the file does, and that this user
    // cannot narrow, goes: none is kept wider than its file.
    for (const auto& [wide, name, leaf] : {std::make_tuple(oldWide, &as.kept.oldName, &as.kept.oldLeaf),
                                            std::make_tuple(newWide, &as.kept.newName, &as.kept.newLeaf)})
      if (wide && RemoveWide(target, kept, *name, *leaf)) name->clear(), leaf->clear();
    as.changed = judged;
    if (!as.kept.oldName.empty() || !as.kept.newName.empty()) stay->push_back(as);
    return true;
  }
  const std::string removed = RemoveKept(kept);
  std::fprintf(
      stderr, "qorFileIO: %s was stopped before it ended; %s; %s\n", SaveOf(target, kept).c_str(),
      holds == Holds::kCut ? "its copy in place had been cut: the old content is put back" : "the file is whole",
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

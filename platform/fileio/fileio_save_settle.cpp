// The save door's settle: what stopped saves of a file of several links left
// beside it, found by the next save of that file through any of its names
// (fileio_save_kept.cpp says where they are and whose they are), before it
// writes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "fileio_save_kept.h"

namespace qorfileio {

namespace {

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

// The kept names of one stopped save, for a message: "A and B", or the one.
std::string Names(const Kept& kept) {
  if (kept.oldName.empty() || kept.newName.empty()) return kept.oldName + kept.newName;
  return kept.oldName + " and " + kept.newName;
}

// Who the stopped save was of, for a message.
std::string SaveOf(const std::string& target, const Kept& kept) {
  return "a save of " + target +
         (kept.whose == Whose::kUnknown ? " (or of an earlier file that had its inode number)" : "");
}

// Removes the kept names of one stopped save, the old content first: a stop
// in between leaves the new content's name alone, which the next save takes
// for a finished copy.
void RemoveKept(const std::string& target, const Kept& kept) {
  if (!kept.oldName.empty()) unlink(kept.oldName.c_str());
  if (!kept.newName.empty()) unlink(kept.newName.c_str());
  SyncFolder(target);
}

// Kept copies of an earlier file of the same number, gone since: said once,
// under the names that no save takes again.
void SayLeftBehind(const std::string& target, Kept kept) {
  std::string said = kept.oldName.empty() ? "" : kept.oldName + " (its old content)";
  if (!kept.newName.empty()) said += (said.empty() ? "" : " and ") + kept.newName + " (the content that save wrote)";
  std::string now;
  for (std::string* name : {&kept.oldName, &kept.newName}) {
    if (name->empty()) continue;
    const std::string left = LeftName(*name);
    if (renameat2(AT_FDCWD, name->c_str(), AT_FDCWD, left.c_str(), RENAME_NOREPLACE) == 0) *name = left;
    now += (now.empty() ? "" : " and ") + *name;
  }
  SyncFolder(target);
  std::fprintf(stderr,
               "qorFileIO: a stopped save of an earlier file, gone since, that had the inode number of %s left %s: "
               "they are not that file's, and are left behind as %s for you to remove\n",
               target.c_str(), said.c_str(), now.c_str());
}

// Settles what one stopped save of the file fd (named target) kept beside it
// (see SettleStoppedSaves); false with errno when the old content could not
// be put back (its names then stay).
bool SettleOne(const std::string& target, int fd, Kept kept, std::vector<KeptAsTheyAre>* stay) {
  const int old = OpenKept(kept.oldName), fresh = OpenKept(kept.newName);
  if (old < 0) kept.oldName.clear();
  if (fresh < 0) kept.newName.clear();
  if (old < 0 && fresh < 0) return true;
  KeptAsTheyAre as{target, kept};
  as.oldWritten = old >= 0 && WrittenSinceKept(old);
  as.newWritten = fresh >= 0 && WrittenSinceKept(fresh);
  // A kept copy written since is no longer what that save kept: nothing is
  // judged by it, nothing put back from it.
  // Nor is anything where the kept copies may be an earlier file's (the file
  // system keeps no birth to tell).
  const bool judged = !as.oldWritten && !as.newWritten && kept.whose == Whose::kThisFile;
  const Holds holds = judged ? WhatFileHolds(fd, old, fresh) : Holds::kOther;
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
    as.changed = judged;
    stay->push_back(as);
    return true;
  }
  RemoveKept(target, kept);
  std::fprintf(stderr, "qorFileIO: %s was stopped before it ended; %s; removed %s\n", SaveOf(target, kept).c_str(),
               holds == Holds::kCut ? "its copy in place had been cut: the old content is put back"
                                    : "the file is whole",
               Names(kept).c_str());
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
  std::vector<Kept> all;
  for (const std::string& folder : folders)
    for (const Kept& kept : FindKept(folder, id)) all.push_back(kept);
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
                                  Quoted(kept.oldName) + " " + Quoted(as.target) + " puts that back)";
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

// The save door's kept copies: while a save copies a file of several names
// in place, the file's old content and the new one are kept in a folder of
// the saving user's alone, so that a stopped save can be settled by that
// user's next one:
//
//   FOLDER/ID.TOKEN.old   the file's content before the save
//   FOLDER/ID.TOKEN.new   the content the save writes
//
// FOLDER is $XDG_STATE_HOME/qor/saves, else $HOME/.local/state/qor/saves
// (each only where that folder is the user's own), else qor-saves-UID in
// $TMPDIR or /tmp. ID names the file for good: its device and inode number
// in hex, then "-b" and its birth time (seconds in hex, then eight hex
// digits of nanoseconds), or "-g" and its generation where the file system
// keeps no birth time, and nothing more where it keeps neither; TOKEN is six
// letters or digits of that save's own.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fileio_save_internal.h"

namespace qorfileio {
namespace {

const std::string kOld = ".old", kNew = ".new";

std::string Hex(uintmax_t value, int width = 0) {
  char text[40];
  std::snprintf(text, sizeof text, "%0*" PRIxMAX, width, value);
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether path is a folder of this user's own (where a folder of its may be made).
bool OwnFolder(const char* path) {
  struct stat st;
  return path && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// The home folder the user database gives this user, or "".
std::string HomeOf(uid_t uid) {
  struct passwd pw, *found = nullptr;
  std::vector<char> text(16384);
  if (getpwuid_r(uid, &pw, text.data(), text.size(), &found) != 0 || !found || !pw.pw_dir) return "";
  return pw.pw_dir;
}

// Where this user's kept copies go: the base, a folder of the user's own,
// and the folders below it, made where missing.
void KeptPlace(std::string* base, std::vector<std::string>* below) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::string listed = HomeOf(geteuid());
  if (OwnFolder(state)) {
    *base = state;
    *below = {"qor", "saves"};
  } else if (OwnFolder(home) || OwnFolder(listed.c_str())) {
    *base = OwnFolder(home) ? home : listed;
    *below = {".local", "state", "qor", "saves"};
  } else {
    const char* tmp = std::getenv("TMPDIR");
    *base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    *below = {"qor-saves-" + std::to_string(uintmax_t(geteuid()))};
  }
}

// The names of one stopped save, by token, from the leaves of the folder dir
// that start with id and a dot.
std::map<std::string, Kept> KeptByToken(int dir, const std::string& id) {
  std::map<std::string, Kept> found;
  const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* names = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!names) {
    if (listing >= 0) close(listing);
    return found;
  }
  while (const dirent* entry = readdir(names)) {
    const std::string leaf = entry->d_name;
    const bool old = EndsWith(leaf, kOld);
    if (leaf.compare(0, id.size() + 1, id + ".") != 0 || (!old && !EndsWith(leaf, kNew))) continue;
    const std::string token = leaf.substr(id.size() + 1, leaf.size() - id.size() - 1 - kOld.size());
    if (token.empty() || token.find('.') != std::string::npos) continue;
    (old ? found[token].oldLeaf : found[token].newLeaf) = leaf;
  }
  closedir(names);
  return found;
}

}  // namespace

// Each folder on the way is made for the user alone; the last is checked
// through its descriptor, opened without following a link, so that what is
// checked is what the save writes into, however the path changes after.
KeptFolder OpenKeptFolder(bool make) {
  KeptFolder kept;
  std::string base;
  std::vector<std::string> below;
  KeptPlace(&base, &below);
  kept.path = base;
  for (const std::string& part : below) {
    kept.path = Join(kept.path, part);
    if (make && mkdir(kept.path.c_str(), 0700) != 0 && errno != EEXIST) {
      kept.why = std::string("it cannot be made: ") + std::strerror(errno);
      return kept;
    }
  }
  kept.fd = open(kept.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  const int error = kept.fd < 0 ? errno : 0;
  if (kept.fd < 0)
    kept.why = error == ENOTDIR || error == ELOOP ? "it is not a folder (a link, or a file)"
                                                  : std::string("it cannot be opened: ") + std::strerror(error);
  else if (fstat(kept.fd, &st) != 0)
    kept.why = std::strerror(errno);
  else if (st.st_uid != geteuid())
    kept.why = "it is " + UserCalled(st.st_uid) + "'s, not this user's";
  else if (st.st_mode & 077) {
    char text[96];
    std::snprintf(text, sizeof text, "its mode %04o lets others into it (chmod 700 -- %s makes it private)",
                  unsigned(st.st_mode & 07777), Quoted(kept.path).c_str());
    kept.why = text;
  }
  if (kept.why.empty()) return kept;
  if (kept.fd >= 0) close(kept.fd);
  kept.fd = -1;
  errno = error ? error : EPERM;
  return kept;
}

std::string IdentityOf(int fd, bool* born) {
  *born = false;
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0) return "";
  const std::string number = Hex(makedev(sx.stx_dev_major, sx.stx_dev_minor)) + "-" + Hex(sx.stx_ino);
  if (Switches().noBirths.load(std::memory_order_relaxed)) return number;
  *born = true;
  if (sx.stx_mask & STATX_BTIME)
    return number + "-b" + Hex(static_cast<uintmax_t>(sx.stx_btime.tv_sec)) + Hex(sx.stx_btime.tv_nsec, 8);
  int generation = 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) return number + "-g" + Hex(static_cast<unsigned>(generation));
  *born = false;
  return number;
}

std::string KeptLeaf(const std::string& id, const std::string& token, bool old) {
  return id + "." + token + (old ? kOld : kNew);
}

// The latest first: by the change time of the old content's copy (or the
// new one's), which only this user's saves make in a folder of its alone.
std::vector<Kept> FindKept(int dir, const std::string& id) {
  std::vector<std::pair<struct timespec, Kept>> dated;
  for (const auto& [token, kept] : KeptByToken(dir, id)) {
    struct stat st {};
    fstatat(dir, (kept.oldLeaf.empty() ? kept.newLeaf : kept.oldLeaf).c_str(), &st, AT_SYMLINK_NOFOLLOW);
    dated.push_back({st.st_ctim, kept});
  }
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
    return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec : a.first.tv_nsec > b.first.tv_nsec;
  });
  std::vector<Kept> kept;
  for (const auto& [when, one] : dated) kept.push_back(one);
  return kept;
}

// Older builds kept ".NAME.DEV-INO[-BIRTH].TOKEN.before-save" (and
// ".after-save", ".left-before", ".left-after") beside the file. Their names
// are only listed: never opened, read, renamed or removed, since anyone who
// may write the folder could have put any file under such a name. That they
// were said is kept in the user's own folder (ID.older-said).
void SayOlderCopies(const std::string& target, int fd, const KeptFolder& kept) {
  bool born = false;
  const std::string id = IdentityOf(fd, &born);
  const std::string said = id + ".older-said";
  struct stat st;
  if (id.empty() || fstatat(kept.fd, said.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return;
  const std::string number = "." + id.substr(0, id.find('-', id.find('-') + 1)) + ".";
  const std::string dashed = number.substr(0, number.size() - 1) + "-";
  DIR* names = opendir(FolderOf(target).c_str());
  std::vector<std::string> found;
  while (const dirent* entry = names ? readdir(names) : nullptr) {
    const std::string leaf = entry->d_name;
    if (leaf[0] == '.' && (leaf.find(number) != std::string::npos || leaf.find(dashed) != std::string::npos) &&
        (EndsWith(leaf, ".before-save") || EndsWith(leaf, ".after-save") || EndsWith(leaf, ".left-before") ||
         EndsWith(leaf, ".left-after")))
      found.push_back(Join(FolderOf(target), leaf));
  }
  if (names) closedir(names);
  if (found.empty()) return;
  std::string command = "rm --";
  for (const std::string& name : found) command += " " + Quoted(name);
  std::fprintf(stderr,
               "qorFileIO: %zu name%s beside %s look%s like the copies older builds kept of it: %s; no save reads "
               "them (anyone who may write that folder could have put another file under such a name); check each "
               "and remove %s once not needed: %s\n",
               found.size(), found.size() == 1 ? "" : "s", target.c_str(), found.size() == 1 ? "s" : "",
               command.substr(6).c_str(), found.size() == 1 ? "it" : "them", command.c_str());
  const int mark = openat(kept.fd, said.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mark >= 0) close(mark);
}

}  // namespace qorfileio

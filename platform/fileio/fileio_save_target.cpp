// The save door: where a save of a name goes, every link followed, what is
// there (a free name, a file, a file of several links, a device or pipe, or a
// descriptor of this process), and why a folder or a file refuses it.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio_save_internal.h"

namespace qorfileio {

std::string UserCalled(uid_t uid) {
  struct passwd pw, *found = nullptr;
  std::vector<char> text(16384);
  const std::string number = std::to_string(uintmax_t(uid));
  if (getpwuid_r(uid, &pw, text.data(), text.size(), &found) != 0 || !found)
    return "user " + number + " (a number this system knows no user of)";
  return "user " + std::string(pw.pw_name) + " (" + number + ")";
}

std::string GroupCalled(gid_t gid) {
  struct group gr, *found = nullptr;
  std::vector<char> text(16384);
  const std::string number = std::to_string(uintmax_t(gid));
  if (getgrgid_r(gid, &gr, text.data(), text.size(), &found) != 0 || !found)
    return "group " + number + " (a number this system knows no group of)";
  return "group " + std::string(gr.gr_name) + " (" + number + ")";
}

std::string Quoted(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Fail(int error) {
  errno = error;
  return false;
}

bool SavePath(const char* name, DWORD flags, std::string* path) {
  if (!name || !name[0]) return Fail(ENOENT);
  if (strnlen(name, QOR_FILEIO_MAX_NAME + 1) > QOR_FILEIO_MAX_NAME) return Fail(ENAMETOOLONG);
  if (flags & QOR_SAVE_AS_GIVEN) {
    *path = name;
    return true;
  }
  return FindForCreate(name, path) || Fail(ENOENT);
}

namespace {

// The next name of a link chain: what the link at names, relative to its folder.
bool NextLink(const std::string& at, std::string* next) {
  char link[QOR_FILEIO_MAX_NAME + 1];
  const ssize_t n = readlink(at.c_str(), link, sizeof link);
  if (n < 0) return false;
  if (n == 0 || static_cast<size_t>(n) >= sizeof link) return Fail(n ? ENAMETOOLONG : ENOENT);
  const std::string to(link, static_cast<size_t>(n));
  *next = to[0] == '/' ? to : Join(FolderOf(at), to);
  return true;
}

// Whose descriptors folder (a real path) lists: this process's (/proc/PID/fd
// or /proc/PID/task/TID/fd of its own PID), another process's, or none.
enum class DescriptorFolder { kNone, kOwn, kOther };
DescriptorFolder DescriptorFolderOf(const std::string& folder) {
  static const std::string proc = "/proc/";
  if (folder.compare(0, proc.size(), proc) != 0) return DescriptorFolder::kNone;
  const std::string rest = folder.substr(proc.size());  // PID/fd or PID/task/TID/fd
  const size_t pidEnd = rest.find('/');
  if (pidEnd == 0 || pidEnd == std::string::npos || rest.find_first_not_of("0123456789") != pidEnd)
    return DescriptorFolder::kNone;
  const std::string after = rest.substr(pidEnd);
  bool listing = after == "/fd";
  if (!listing && after.compare(0, 6, "/task/") == 0) {
    const std::string tid = after.substr(6);
    const size_t tidEnd = tid.find('/');
    listing = tidEnd != 0 && tidEnd != std::string::npos && tid.find_first_not_of("0123456789") == tidEnd &&
              tid.substr(tidEnd) == "/fd";
  }
  if (!listing) return DescriptorFolder::kNone;
  // The process's own number as this /proc spells it (its pid namespace's).
  char self[32];
  const ssize_t n = readlink("/proc/self", self, sizeof self - 1);
  const std::string own = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::to_string(getpid());
  return rest.substr(0, pidEnd) == own ? DescriptorFolder::kOwn : DescriptorFolder::kOther;
}

// Where a new file named path goes, its links followed to their end; false
// with errno when nothing can be made there.
bool FindNewTarget(const std::string& path, std::string* target) {
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat entry;
    if (lstat(at.c_str(), &entry) != 0) {
      if (errno != ENOENT) return false;
      break;
    }
    if (!S_ISLNK(entry.st_mode) || links == kMaxLinks) return Fail(S_ISLNK(entry.st_mode) ? ELOOP : ENOENT);
    std::string next;
    if (!NextLink(at, &next)) return false;
    at = std::move(next);
  }
  const std::string leaf = LeafOf(at);
  if (leaf.empty()) return Fail(EISDIR);
  char* folder = realpath(FolderOf(at).c_str(), nullptr);
  if (!folder) return false;
  const std::string place = folder;
  std::free(folder);
  if (!IsFolder(place)) return Fail(ENOTDIR);
  *target = Join(place, leaf);
  return target->size() <= QOR_FILEIO_MAX_NAME || Fail(ENAMETOOLONG);
}

// Whether this process may write the existing file path, as open() for
// writing would judge it (a file of mode 0444 is refused to an ordinary user
// and granted to the superuser); false with errno (EACCES, EROFS).
bool MayWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// This thread's last refusal (see RefusingFolder): the folder, and why.
struct Refusal {
  std::string folder, why;
};
Refusal& LastRefusal() {
  thread_local Refusal refusal;
  return refusal;
}

// Notes folder as what refused, why ("": the system's reason says it); false with errno error.
bool RefusedBy(const std::string& folder, const std::string& why, int error) {
  LastRefusal() = {folder, why};
  return Fail(error);
}

// The marks of the inode at path that refuse a save (chattr +i, +a): 0
// where the file system keeps no such marks or path cannot be opened to ask.
int RefusingMarks(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 0;
  int attributes = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &attributes) != 0) attributes = 0;
  close(fd);
  return attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL);
}

// Why marks (RefusingMarks') refuse a save, of a file or of a folder.
std::string MarksWhy(int marks, bool folder) {
  if (marks & FS_IMMUTABLE_FL)
    return folder ? "it is marked immutable (chattr +i), which lets no one add, rename or remove a name in it"
                  : "it is marked immutable (chattr +i), which lets no one change it";
  return folder ? "it is marked append-only (chattr +a), which lets no one rename or remove a name in it"
                : "it is marked append-only (chattr +a), which lets no one write it but at its end";
}

// Notes path (a folder, or the file) as what refused with error, and why
// where its marks say it; false with errno error.
bool RefusedByMarks(const std::string& path, bool folder, int error) {
  const int marks = error == EPERM ? RefusingMarks(path) : 0;
  return RefusedBy(folder ? path : "", marks ? MarksWhy(marks, folder) : "", error);
}

// Whether the folder of path lets this process make and remove names in it,
// as every save but one into a device needs; false with errno (EACCES,
// EROFS), the folder noted as what refused.
bool FolderTakesFiles(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  return RefusedByMarks(folder, true, errno);
}

// Whether the folder of the existing file path (of status st) lets this
// process rename a new file over it: a folder marked sticky (1777, as /tmp
// and shared folders are) lets only the file's owner, the folder's owner
// and the superuser replace a name in it. False with errno (EPERM, as the
// rename would give), the folder noted as what refused.
bool FolderLetsReplace(const std::string& path, const struct stat& st) {
  const std::string folder = FolderOf(path);
  struct stat dir;
  const uid_t self = geteuid();
  if (self == 0 || st.st_uid == self || stat(folder.c_str(), &dir) != 0 || !(dir.st_mode & S_ISVTX) ||
      dir.st_uid == self)
    return true;
  return RefusedBy(folder,
                   "a folder marked sticky, as /tmp is, lets only the file's owner, the folder's owner and the "
                   "superuser replace a file in it",
                   EPERM);
}

}  // namespace

// The entries of /proc/PID/fd are not followed: they name the descriptor,
// not the file behind it.
void FindDescriptor(const std::string& path, int* fd, bool* foreign) {
  *fd = -1;
  *foreign = false;
  std::string at = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const std::string leaf = LeafOf(at);
    if (!leaf.empty() && leaf.size() < 10 && leaf.find_first_not_of("0123456789") == std::string::npos) {
      char* folder = realpath(FolderOf(at).c_str(), nullptr);
      const DescriptorFolder whose = folder ? DescriptorFolderOf(folder) : DescriptorFolder::kNone;
      std::free(folder);
      if (whose == DescriptorFolder::kOwn) {
        *fd = std::atoi(leaf.c_str());
        return;
      }
      if (whose == DescriptorFolder::kOther) {
        *foreign = true;
        return;
      }
    }
    struct stat entry;
    std::string next;
    if (lstat(at.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode) || !NextLink(at, &next)) return;
    at = std::move(next);
  }
}

bool WritableDescriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(EBADF);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EISDIR);
  return (flags & O_ACCMODE) != O_RDONLY || Fail(EBADF);
}

void ForgetRefusal() { LastRefusal() = {}; }

const char* RefusingFolder() { return LastRefusal().folder.empty() ? nullptr : LastRefusal().folder.c_str(); }

const char* RefusalWhy() { return LastRefusal().why.empty() ? nullptr : LastRefusal().why.c_str(); }

bool FindSaveTarget(const std::string& path, SaveTarget* target, bool toWrite) {
  bool foreign = false;
  FindDescriptor(path, &target->descriptor, &foreign);
  if (target->descriptor >= 0) {
    if (!WritableDescriptor(target->descriptor) || fstat(target->descriptor, &target->st) != 0) return false;
    target->kind = SaveKind::kDescriptor;
    return true;
  }
  // The system follows the links of an existing file.
  struct stat& st = target->st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(foreign ? EBUSY : EISDIR);
    if (S_ISSOCK(st.st_mode)) return Fail(ENXIO);
    if (!S_ISREG(st.st_mode)) {
      target->path = path;
      target->kind = SaveKind::kStream;
      return true;
    }
    // Another process's file, held open by it: replacing it would leave that
    // process writing a file without a name.
    if (foreign) return Fail(EBUSY);
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    target->path = real;
    std::free(real);
    target->kind = st.st_nlink > 1 ? SaveKind::kLinked : SaveKind::kRegular;
    // A file of one name is replaced by a rename, which its folder may
    // refuse; one of several is written in place, making no name there.
    return (!toWrite || target->kind == SaveKind::kLinked ||
            (FolderTakesFiles(target->path) && FolderLetsReplace(target->path, st))) &&
           (MayWrite(target->path) || RefusedByMarks(target->path, false, errno));
  }
  if (errno != ENOENT || foreign) return foreign ? Fail(EBUSY) : false;
  target->st = {};
  target->kind = SaveKind::kNew;
  return FindNewTarget(path, &target->path) && (!toWrite || FolderTakesFiles(target->path));
}

bool Changeable(const SaveTarget& target) {
  if (target.kind == SaveKind::kStream || target.kind == SaveKind::kDescriptor) return true;
  if (target.kind != SaveKind::kNew && RefusingMarks(target.path)) return RefusedByMarks(target.path, false, EPERM);
  // A new name, and a temporary name that is renamed or removed, need the folder.
  if (target.kind != SaveKind::kLinked && RefusingMarks(FolderOf(target.path)))
    return RefusedByMarks(FolderOf(target.path), true, EPERM);
  return true;
}

}  // namespace qorfileio

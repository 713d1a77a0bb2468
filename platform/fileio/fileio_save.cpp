// The file layer's save door.
//
// One door for every file written whole. A regular file (or a free name) gets
// its bytes in a new file of its folder: one without a name (O_TMPFILE) while
// the system allows it, so a run stopped half-way leaves nothing behind, else
// one with a unique name made by mkostemp. A save that succeeded readies that
// file (synced, closed, and named with a unique hidden name beside the
// target) and only then renames it over the target, then syncs the folder. A
// file with several hard links keeps its inode instead (see
// fileio_save_linked.cpp). Devices, pipes and descriptors of the process are
// written as they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fileio_save_kept.h"

using namespace qorfileio;

namespace qorfileio {

SaveSwitches& Switches() {
  static SaveSwitches switches;
  return switches;
}

}  // namespace qorfileio

struct QorSave {
  HANDLE file = INVALID_HANDLE_VALUE;
  int fd = -1;        // the bytes written go here (a temporary file unless written as it is)
  int targetFd = -1;  // kLinked: the target, opened for writing in place
  int modeFd = -1;    // kRegular with set-id bits: the new file, to take them once in place
  mode_t setId = 0;   // kRegular: the set-user and set-group bits the new file takes once in place
  struct stat had = {};  // kRegular: the file it replaces
  SaveKind kind = SaveKind::kNew;
  std::string target;       // the file written (links followed); "" for a descriptor
  std::string named;        // the temporary file's name; "" while it has none
  bool registered = false;  // file is in the registry (the writer's handle)
  bool ready = false;       // qorFileIO_ReadySave succeeded: fd is closed (kLinked: synced)
  int error = 0;            // why qorFileIO_ReadySave failed (then the save can only be dropped)
  std::vector<KeptAsTheyAre> stay;  // kLinked: stopped saves' kept copies left as they are, said at the end
};

namespace {

// Opens what a save of target writes into: the target itself for a device,
// pipe or descriptor, else a temporary file (and a linked target too, whose
// stopped saves are settled here, once for the save). False with errno.
bool OpenSave(QorSave& save, const SaveTarget& target) {
  if (save.kind == SaveKind::kDescriptor) {
    // A copy of the descriptor: it shares the original's offset and its
    // append flag, so the bytes go where the descriptor's own would.
    save.fd = fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
    return save.fd >= 0;
  }
  if (save.kind == SaveKind::kStream) {
    // A device or a pipe takes the bytes as they come (a pipe waits for its reader).
    save.fd = open(save.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return save.fd >= 0;
  }
  if (save.kind == SaveKind::kLinked &&
      ((save.targetFd = OpenLinked(save.target)) < 0 || !SettleStoppedSaves(save.target, save.targetFd, &save.stay)))
    return false;
  // The file in the target's place, and the new content of a linked one kept
  // beside it, are as private as the target from the first; neither carries
  // a set-id bit while it has a name beside the target.
  save.had = target.st;
  save.fd = CreateTemporary(save.target, &save.named, save.kind == SaveKind::kNew ? nullptr : &target.st,
                            save.kind == SaveKind::kRegular ? &save.setId : nullptr);
  return save.fd >= 0;
}

// Takes the writer's handle back from the registry; false when the writer
// closed it (the descriptor is then no longer the save's: fd becomes -1).
bool TakeBack(QorSave& save) {
  if (!save.registered) return save.fd >= 0;
  save.registered = false;
  if (Unregister(save.file)) return true;
  save.fd = -1;
  return false;
}

// Closes every descriptor the save still holds (fd is -1 once closed, or
// once its writer closed it) and removes its temporary name, keeping errno.
void CloseSave(QorSave& save) {
  Discard(save.fd, save.named);
  Discard(save.targetFd, "");
  Discard(save.modeFd, "");
  save.fd = save.targetFd = save.modeFd = -1;
  save.named.clear();
}

// Opens a save of target and hands it to its writer: *file. Null with errno.
QorSave* Begin(const SaveTarget& target, HANDLE* file) {
  auto save = std::make_unique<QorSave>();
  save->kind = target.kind;
  save->target = target.path;
  if (!OpenSave(*save, target)) {
    SayKeptAsTheyAre(save->stay, false);
    CloseSave(*save);
    return nullptr;
  }
  struct stat opened;
  if (fstat(save->fd, &opened) != 0) opened = target.st;
  save->file = Register(save->fd, true, opened);
  save->registered = true;
  *file = save->file;
  return save.release();
}

// Readies a save (see qorFileIO_ReadySave); false with errno.
bool Ready(QorSave& save) {
  if (!TakeBack(save)) return Fail(EBADF);  // the writer closed the handle
  NoteWrite();
  save.file = INVALID_HANDLE_VALUE;
  if (save.kind == SaveKind::kLinked) return fsync(save.fd) == 0;  // copied in place at the end
  if (save.kind == SaveKind::kRegular || save.kind == SaveKind::kNew) {
    if (fsync(save.fd) != 0) return false;
    if (save.named.empty() && !NameBeside(save.fd, save.target, &save.named)) return false;
    if (save.setId && (save.modeFd = fcntl(save.fd, F_DUPFD_CLOEXEC, 0)) < 0) return false;
  }
  // Closed before the file takes its place, so that an error in closing
  // leaves the old one (a device, pipe or descriptor: closing is all).
  const int fd = save.fd;
  save.fd = -1;
  return close(fd) == 0;
}

// Gives the file now in the target's place the set-id bits of the file it
// replaced (those it may take: see CreateTemporary), and says what of the
// old file's owner, group and set-id bits it could not take, and why.
void GiveSetId(const QorSave& save) {
  if (save.kind != SaveKind::kRegular) return;
  const int error = errno;
  const mode_t had = save.had.st_mode & (S_ISUID | S_ISGID);
  struct stat st {};
  std::string failed;
  if (save.modeFd >= 0 &&
      (fstat(save.modeFd, &st) != 0 || fchmod(save.modeFd, (st.st_mode & 07777) | save.setId) != 0 ||
       fstat(save.modeFd, &st) != 0))
    failed = std::strerror(errno);
  else if (save.modeFd < 0 && stat(save.target.c_str(), &st) != 0)
    st = save.had, st.st_mode &= ~had;
  std::string taken;
  if (st.st_uid != save.had.st_uid)
    taken = UserCalled(st.st_uid) + "'s, not " + UserCalled(save.had.st_uid) +
            "'s as before (only the superuser gives a file to another user)";
  if (st.st_gid != save.had.st_gid)
    taken += (taken.empty() ? "" : "; ") + std::string("of ") + GroupCalled(st.st_gid) + ", not of " +
             GroupCalled(save.had.st_gid) + " as before (this user is not in that group): the group's permissions are "
             "not given";
  else if (!taken.empty())
    taken += "; it keeps " + GroupCalled(st.st_gid);
  if (!taken.empty())
    std::fprintf(stderr, "qorFileIO: %s is written as a new file %s; its mode is %04o (it was %04o)\n",
                 save.target.c_str(), taken.c_str(), unsigned(st.st_mode & 07777), unsigned(save.had.st_mode & 07777));
  const mode_t lost = had & ~st.st_mode;
  std::string why = failed;
  if (why.empty() && (lost & S_ISUID))
    why = "the set-user bit runs it as its owner, " + UserCalled(save.had.st_uid) + ", and the new file is " +
          UserCalled(st.st_uid) + "'s";
  if (why.empty() && (lost & S_ISGID))
    why = "the new file could not be given " + GroupCalled(save.had.st_gid) + ", which carries the set-group bit";
  else if (failed.empty() && (lost & S_ISGID) && st.st_gid != save.had.st_gid)
    why += "; the new file could not be given " + GroupCalled(save.had.st_gid) + ", which carries the set-group bit";
  SaySavedWithout(save.target, lost, save.had.st_mode, st.st_mode, why);
  errno = error;
}

// The target of a save of name; false with errno when it has none.
bool TargetOf(const char* name, DWORD flags, SaveTarget* target, bool toWrite = true) {
  std::string path;
  ForgetRefusal();
  return SavePath(name, flags, &path) && FindSaveTarget(path, target, toWrite);
}

}  // namespace

QorSave* qorFileIO_BeginSave(const char* name, DWORD flags, HANDLE* file) {
  if (!file) {
    errno = EINVAL;
    return nullptr;
  }
  *file = INVALID_HANDLE_VALUE;
  SaveTarget target;
  if (!TargetOf(name, flags, &target) || !Changeable(target)) return nullptr;
  return Begin(target, file);
}

QorSave* qorFileIO_BeginSaveInto(int fd, HANDLE* file) {
  if (!file) {
    errno = EINVAL;
    return nullptr;
  }
  *file = INVALID_HANDLE_VALUE;
  SaveTarget target;
  if (fd < 0 || !WritableDescriptor(fd) || fstat(fd, &target.st) != 0) {
    if (fd < 0) errno = EBADF;
    return nullptr;
  }
  target.kind = SaveKind::kDescriptor;
  target.descriptor = fd;
  return Begin(target, file);
}

bool qorFileIO_ReadySave(QorSave* save) {
  if (!save) return Fail(EINVAL);
  if (save->ready) return true;
  if (save->error) return Fail(save->error);
  save->ready = Ready(*save);
  if (!save->ready) save->error = errno ? errno : EIO;
  return save->ready;
}

bool qorFileIO_EndSave(QorSave* save, bool keep) {
  if (!save) return Fail(EINVAL);
  std::unique_ptr<QorSave> owned(save);
  if (!keep) {
    TakeBack(*save);
    NoteWrite();
    CloseSave(*save);
    SayKeptAsTheyAre(save->stay, false);
    return Fail(0);
  }
  bool ok = qorFileIO_ReadySave(save);
  if (ok && save->kind == SaveKind::kLinked) {
    ok = WriteLinkedInPlace(save->target, save->targetFd, save->fd, &save->named);
    Discard(save->fd, "");
    save->fd = -1;
    if (close(save->targetFd) != 0) ok = false;
    save->targetFd = -1;
  } else if (ok && !save->named.empty()) {
    ok = rename(save->named.c_str(), save->target.c_str()) == 0;
    if (ok) save->named.clear(), GiveSetId(*save), SyncFolder(save->target);
  }
  const int error = ok ? 0 : errno;
  NoteWrite();
  CloseSave(*save);
  SayKeptAsTheyAre(save->stay, ok);
  return ok || Fail(error);
}

bool qorFileIO_CheckSave(const char* name, DWORD flags) {
  SaveTarget target;
  if (!TargetOf(name, flags, &target) || !Changeable(target)) return false;
  if (target.kind == SaveKind::kDescriptor) return true;
  if (target.kind == SaveKind::kStream) return access(target.path.c_str(), W_OK) == 0;
  if (target.kind == SaveKind::kLinked) {
    const int fd = OpenLinked(target.path);
    if (fd < 0) return false;
    close(fd);
  }
  std::string named;
  const int fd = CreateTemporary(target.path, &named, nullptr);
  if (fd < 0) return false;
  Discard(fd, named);
  return true;
}

const char* qorFileIO_SaveRefusingFolder(void) { return RefusedBy(); }

bool qorFileIO_CheckSaveInto(int fd) { return fd >= 0 ? WritableDescriptor(fd) : Fail(EBADF); }

int qorFileIO_NamedDescriptor(const char* name, DWORD flags) {
  std::string path;
  if (!SavePath(name, flags, &path)) return -1;
  int fd = -1;
  bool foreign = false;
  FindDescriptor(path, &fd, &foreign);
  return fd;
}

bool qorFileIO_SaveTarget(const char* name, DWORD flags, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!out || size == 0) return Fail(EINVAL);
  SaveTarget target;
  if (!TargetOf(name, flags, &target, false)) return false;
  // A descriptor is named as /proc names it, for the caller to compare.
  const std::string path =
      target.kind == SaveKind::kDescriptor ? "/proc/self/fd/" + std::to_string(target.descriptor) : target.path;
  if (path.size() >= size) return Fail(ENAMETOOLONG);
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

bool qorFileIO_SaveRoom(const char* name, DWORD flags, unsigned long long bytes, unsigned long long* room) {
  if (!room) return Fail(EINVAL);
  *room = 0;
  SaveTarget target;
  if (!TargetOf(name, flags, &target, false)) return false;
  if (target.kind == SaveKind::kStream) return true;
  if (target.kind == SaveKind::kDescriptor) {
    *room = bytes;
    return true;
  }
  struct statvfs fs;
  const unsigned long long block = statvfs(FolderOf(target.path).c_str(), &fs) == 0 && fs.f_frsize ? fs.f_frsize : 1;
  const auto blocks = [block](unsigned long long size) { return (size + block - 1) / block * block; };
  *room = blocks(bytes);
  if (target.kind == SaveKind::kLinked) {
    // The old content kept whole beside the file, and the file's own blocks
    // made room for the new content before it is copied in.
    const unsigned long long has = static_cast<unsigned long long>(target.st.st_blocks) * 512;
    *room +=
        blocks(static_cast<unsigned long long>(target.st.st_size)) + (blocks(bytes) > has ? blocks(bytes) - has : 0);
  }
  return true;
}

bool qorFileIO_Save(const char* name, QorWriteFileCallback write, void* context) {
  if (!name || !write) return Fail(EINVAL);
  HANDLE file = INVALID_HANDLE_VALUE;
  QorSave* save = qorFileIO_BeginSave(name, 0, &file);
  if (!save) return false;
  const bool wrote = write(file, context);
  const int error = errno;
  const bool ok = qorFileIO_EndSave(save, wrote);
  if (!wrote) errno = error;
  return ok;
}

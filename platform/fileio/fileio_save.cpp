// The file layer's save door.
//
// One door for every file written whole. A regular file (or a free name) gets
// its bytes in a new file of its folder: one without a name (O_TMPFILE) while
// the system allows it, so a run stopped half-way leaves nothing behind, else
// one with a unique name. A save that succeeded readies that file (synced,
// closed, and named with a unique hidden name beside the target) and only
// then renames it over the target, then syncs the folder. A file with several
// hard links keeps its inode instead (see fileio_save_linked.cpp). Devices,
// pipes and descriptors of the process are written as they are.
//
// The save's invariants, each decided by one function that answers and
// leaves the words to its caller:
// 1. No save gives a set-id bit. A file a save writes anew never has one
//    (TakeOwnerAndMode); before a save writes into a file in place it clears
//    the file's own (ClearSetId), the superuser's saves too. Nothing is kept
//    to give them back: the bits cleared are said once, with the command the
//    owner runs once the content is checked.
// 2. Kept copies live only in a folder of the saving user's alone
//    (OpenKeptFolder: the user's own, not a link, no one else let in,
//    checked through its descriptor), never beside the file.
// 3. In the file's folder a save reads, renames or removes no name but the
//    file itself and what this run made and holds open; a name it made is
//    renamed or removed only while it still names the file this run holds
//    (PutInPlace, Discard), and what a rename put in the file's place is
//    checked to be that file, said where it is not.
// 4. Nothing is lost. A file is written in place only once its old content
//    and the new one are whole in the user's folder, and they go only once
//    the file holds a whole content (WriteInPlace). A later save settles only
//    its own user's stopped saves of that very file (device, inode, birth):
//    the old content goes back only over what that save's own cut copy
//    leaves (Decide); everything else stays, said. Another user's stopped
//    save is that user's to settle: its mark on the file is said.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fileio_save_internal.h"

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
  int held = -1;      // kNew, kRegular once ready: the written file, to be checked once in place
  int targetFd = -1;  // kLinked: the target, opened for writing in place
  KeptFolder kept;    // kLinked: this user's folder for kept copies
  struct stat had = {};  // kRegular: the file it replaces
  SaveKind kind = SaveKind::kNew;
  std::string target;       // the file written (links followed); "" for a descriptor
  std::string named;        // the temporary file's name; "" while it has none
  bool registered = false;  // file is in the registry (the writer's handle)
  bool ready = false;       // qorFileIO_ReadySave succeeded: fd is closed (kLinked: synced)
  int error = 0;            // why qorFileIO_ReadySave failed (then the save can only be dropped)
};

namespace {

// Says why this user's folder for kept copies refuses a save of target.
void SayKeptFolderRefused(const std::string& target, const KeptFolder& kept) {
  const int error = errno;
  std::fprintf(stderr,
               "qorFileIO: %s has several names, so its save keeps its contents in this user's own folder %s while "
               "it copies in place; that folder is refused: %s\n",
               target.c_str(), kept.path.c_str(), kept.why.c_str());
  errno = error;
}

// Opens this user's folder for kept copies for a save of target; false
// with errno (said) where it is refused.
bool OpenKept(const std::string& target, KeptFolder* kept) {
  *kept = OpenKeptFolder();
  if (kept->fd >= 0) return true;
  SayKeptFolderRefused(target, *kept);
  return false;
}

// Opens what a save of target writes into: the target itself for a device,
// pipe or descriptor, else a temporary file (for a linked target one in this
// user's own folder, once its stopped saves there are settled). False with
// errno.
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
  save.had = target.st;
  if (save.kind == SaveKind::kLinked) {
    std::string leaf;
    if ((save.targetFd = OpenLinked(save.target)) < 0 || !OpenKept(save.target, &save.kept) ||
        !SettleStoppedSaves(save.target, save.targetFd, save.kept) ||
        (save.fd = CreateIn(save.kept.fd, ".new.", false, &leaf)) < 0)
      return false;
    if (!leaf.empty()) save.named = Join(save.kept.path, leaf);
    return true;
  }
  if (save.kind == SaveKind::kRegular && !SettleOnceLinked(save.target)) return false;
  // The file in the target's place is as private as the target from the first.
  save.fd = CreateTemporary(save.target, &save.named, save.kind == SaveKind::kNew ? nullptr : &target.st);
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
  Discard(save.held >= 0 ? save.held : save.fd, save.named);
  if (save.held >= 0 && save.fd >= 0) close(save.fd);
  Discard(save.targetFd, "");
  Discard(save.kept.fd, "");
  save.fd = save.held = save.targetFd = save.kept.fd = -1;
  save.named.clear();
}

// Opens a save of target and hands it to its writer: *file. Null with errno.
QorSave* Begin(const SaveTarget& target, HANDLE* file) {
  auto save = std::make_unique<QorSave>();
  save->kind = target.kind;
  save->target = target.path;
  if (!OpenSave(*save, target)) {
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
    if ((save.held = fcntl(save.fd, F_DUPFD_CLOEXEC, 0)) < 0) return false;
  }
  // Closed before the file takes its place, so that an error in closing
  // leaves the old one (a device, pipe or descriptor: closing is all).
  const int fd = save.fd;
  save.fd = -1;
  return close(fd) == 0;
}

// Says what the new file in target's place could not take of the file it
// replaced (had): its owner or group, which only the superuser gives to
// another user; and the set-id bits it never takes.
void SayReplaced(const std::string& target, const struct stat& had, int held) {
  struct stat st {};
  if (fstat(held, &st) != 0) return;
  std::string taken;
  if (st.st_uid != had.st_uid)
    taken = UserCalled(st.st_uid) + "'s, not " + UserCalled(had.st_uid) +
            "'s as before (only the superuser gives a file to another user)";
  if (st.st_gid != had.st_gid)
    taken += (taken.empty() ? "" : "; ") + std::string("of ") + GroupCalled(st.st_gid) + ", not of " +
             GroupCalled(had.st_gid) + " as before (this user is not in that group): the group's permissions are "
             "not given";
  if (!taken.empty())
    std::fprintf(stderr, "qorFileIO: %s is written as a new file %s; its mode is %04o (it was %04o)\n",
                 target.c_str(), taken.c_str(), unsigned(st.st_mode & 07777), unsigned(had.st_mode & 07777));
  SaySetIdCleared(target, {mode_t(had.st_mode & (S_ISUID | S_ISGID)), had.st_uid});
}

// Says that the rename put another file than this save's in target's place.
void SayNotOurs(const std::string& target) {
  const int error = errno;
  std::fprintf(stderr,
               "qorFileIO: %s does not hold what this save wrote: another file took the save's temporary name in "
               "that folder (which others may write) before the rename put it in the file's place; the file now "
               "there is not this save's, and the save failed\n",
               target.c_str());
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
    return Fail(0);
  }
  bool ok = qorFileIO_ReadySave(save);
  if (ok && save->kind == SaveKind::kLinked) {
    ok = WriteInPlace(save->target, save->targetFd, save->fd, save->kept);
    if (close(save->targetFd) != 0) ok = false;
    save->targetFd = -1;
  } else if (ok && save->held >= 0) {
    bool notOurs = false;
    ok = PutInPlace(save->held, &save->named, save->target, &notOurs);
    if (ok && save->kind == SaveKind::kRegular) SayReplaced(save->target, save->had, save->held);
    if (notOurs) SayNotOurs(save->target);
  }
  const int error = ok ? 0 : errno;
  NoteWrite();
  CloseSave(*save);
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
    KeptFolder kept;
    if (!OpenKept(target.path, &kept)) return false;
    close(kept.fd);
  }
  std::string named;
  const int fd = CreateTemporary(target.path, &named, nullptr);
  if (fd < 0) return false;
  Discard(fd, named);
  return true;
}

const char* qorFileIO_SaveRefusingFolder(void) { return RefusingFolder(); }

const char* qorFileIO_SaveRefusal(void) { return RefusalWhy(); }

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

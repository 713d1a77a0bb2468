#pragma once
// The save door's parts and what each lends the others (internal to the file
// layer):
// - the target (fileio_save_target.cpp): where a save of a name goes, every
//   link followed, and what is there;
// - temporaries (fileio_save_temporary.cpp): the new files a save writes
//   into beside its target, and their names;
// - bytes (fileio_save_bytes.cpp): copying one file over another, and
//   telling what a file holds against a save's kept contents;
// - held signals (fileio_held_signals.cpp): SIGINT, SIGTERM and SIGHUP held
//   while a file is between two contents;
// - the linked write (fileio_save_linked.cpp): a file of several links
//   written in place, with its old content kept beside it, and the settling
//   of what a stopped one left;
// - the door (fileio_save.cpp): the public functions.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fileio_internal.h"

namespace qorfileio {

// What a test switches on in the save (fileio_test_hooks.cpp sets it).
struct SaveSwitches {
  // Saves name their temporary files, as on a file system that cannot make
  // a file without a name.
  std::atomic<bool> namedTemporaries{false};
  // Called in the middle of a copy in place, with stopContext.
  std::atomic<void (*)(void*)> stop{nullptr};
  std::atomic<void*> stopContext{nullptr};
  // Files show neither a birth time nor a generation, as on a file system
  // that keeps neither.
  std::atomic<bool> noBirths{false};
};
SaveSwitches& Switches();

// ---- who is who, for messages and for the save's judgements

// "user NAME (UID)", "group NAME (GID)"; the number alone where the user
// database knows no such name.
std::string UserCalled(uid_t uid);
std::string GroupCalled(gid_t gid);
// Whether the ordinary user uid (in the groups the user database gives it)
// may read (4) or write (2) the file of status file and access ACL acl, as
// the system judges it. The superuser may.
bool UserMay(uid_t uid, const struct stat& file, const std::string& acl, uint32_t perm);

// ---- the target

// kNew: a free name; kRegular: a file replaced by another; kLinked: a file of
// several hard links, written in place; kStream: a device or a pipe opened by
// its name and written as it is; kDescriptor: a descriptor of this process,
// written through a copy.
enum class SaveKind { kNew, kRegular, kLinked, kStream, kDescriptor };

// What a save of a name writes.
struct SaveTarget {
  SaveKind kind = SaveKind::kNew;
  std::string path;     // the file written (links followed); "" for a descriptor
  int descriptor = -1;  // kDescriptor: the process's descriptor written
  struct stat st = {};  // what is there (a free name: nothing)
};

constexpr int kMaxLinks = 40;  // links followed from a name, as the system does

std::string FolderOf(const std::string& path);
std::string LeafOf(const std::string& path);
// Sets errno to error and answers false.
bool Fail(int error);
// The Linux path a save of name starts from; false with errno.
bool SavePath(const char* name, DWORD flags, std::string* path);
// The descriptor of this process path names (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, a link to one), or -1; *foreign when it names another
// process's.
void FindDescriptor(const std::string& path, int* fd, bool* foreign);
// Whether descriptor fd of this process takes writes; false with errno.
bool WritableDescriptor(int fd);
// Where a save of path goes, every link followed, and what is there; false
// with errno when nothing can be saved there. A folder that may not take
// the save's new names refuses it before the file does (RefusedBy names it)
// when the target is to be written (toWrite), not only named.
bool FindSaveTarget(const std::string& path, SaveTarget* target, bool toWrite);
// The folder that refused this thread's last FindSaveTarget since
// ForgetRefusal, or null.
const char* RefusedBy();
void ForgetRefusal();
// EPERM when the target, or the folder that must take a new name for it, is
// marked immutable or append-only.
bool Changeable(const SaveTarget& target);

// ---- temporaries

// The start of every name a save makes beside target: a hidden name of its
// folder made from the start of the file's own name (its first 200 bytes),
// short enough for the rest to follow within the system's 255 bytes.
std::string TemporaryStem(const std::string& target);
// A unique part for a name: six letters or digits drawn at random.
std::string RandomPart();
// Closes fd (when open) and removes the file named (when named), keeping errno.
void Discard(int fd, const std::string& named);
// A new file for target's bytes, in its folder: without a name where it can,
// else under a unique name (*named). With like (the file it stands in for or
// keeps a copy of), it has like's owner, group, access ACL (target's own,
// never its folder's default) and mode before it holds a byte, or what of
// them takes no reader like has not (see fileio_save_temporary.cpp), but no
// set-user or set-group bit: *setId (when asked) gets those it may take once
// it is in like's place. Without like, the mode (and ACL) a plain create
// gives. -1 with errno on failure.
int CreateTemporary(const std::string& target, std::string* named, const struct stat* like, mode_t* setId = nullptr);
// An access ACL's entries: a tag (kAclUserObj …), permissions (4 read, 2
// write, 1 run) and an id (of a named user or group).
enum : uint32_t { kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                  kAclOther = 0x20 };
struct AclEntry {
  uint32_t tag, perm, id;
  bool operator==(const AclEntry&) const = default;
};
// The access ACL of the file fd as the system keeps it in its extended
// attribute ("" when it has none), and its entries.
std::string AccessAclOf(int fd);
std::vector<AclEntry> AclEntriesOf(const std::string& acl);
// Gives the file fd the owner, group, access ACL and mode of the file like
// (named from), or what of them takes no reader like has not, never a set-id
// bit (*setId, when asked, gets those it may take once in like's place).
// False with errno when its ACL or mode cannot be given.
bool TakeOwnerAndMode(int fd, const struct stat& like, const std::string& from, mode_t* setId);
// Gives fd (a file without a name, or the file named *named) the name name,
// which must be free; false with errno (EEXIST when it is taken).
bool NameAs(int fd, std::string* named, const std::string& name);
// Gives the file without a name fd a unique hidden name beside target.
bool NameBeside(int fd, const std::string& target, std::string* named);
// Syncs the folder of path, so that a rename in it outlasts a power cut.
void SyncFolder(const std::string& path);

// ---- bytes

// Copies the whole content of from over to (from offset 0, to's end cut at
// from's size), then syncs to. stopMidway: the test's stop (when one is set)
// runs once the first part is over to.
bool CopyOver(int from, int to, bool stopMidway = false);

// What a file holds against the two contents a save of it kept: the new
// content whole, the old one whole, what that save's copy in place leaves
// when it is cut (the new content up to one point, then the old one: the
// copy writes front to back, the file's size the old one's or the point
// reached past it), or anything else.
enum class Holds { kNew, kOld, kCut, kOther };
// old and fresh: the kept contents (-1 when that one is not kept). Reads each
// file once, as far as it must; kOther also on a read error.
Holds WhatFileHolds(int file, int old, int fresh);

// ---- held signals

// Holds SIGINT, SIGTERM and SIGHUP from its making to its end, when those
// that came take effect. The calling thread blocks them; a signal that
// another thread would take with the default action (ending the program) is
// noted instead and raised again at the end. A handler the program set is
// left to run where it runs. One holder at a time in the process.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  static void Note(int sig);
  std::unique_lock<std::mutex> guard_;
  sigset_t oldMask_;
  struct sigaction saved_[kCount] = {};
  bool replaced_[kCount] = {};
};

// ---- the linked write

// Opens the file of several links that a save writes in place; -1 with errno.
int OpenLinked(const std::string& target);
// Writes the new content fresh (complete and synced) over the file targetFd
// (named target) in place, its old content kept beside it meanwhile; false
// with errno.
bool WriteLinkedInPlace(const std::string& target, int targetFd, int fresh, std::string* freshNamed);
// The one place a set-id bit is decided on the file fd (named target) that
// this process has written in place: a bit stands only on content its owner
// (or the superuser) wrote. author: whose the content is (this process, or
// the user whose stopped save kept a copy put back); before: the file's mode
// when this process read it, before writing. Gives back the bits of before
// the system took, where the author is the owner and this process owns the
// file; clears them on another user's content; says every bit that does not
// stand, with the command for the owner.
void GiveSetIdBack(int fd, const std::string& target, mode_t before, uid_t author);
// Says that target is saved without the set-id bits lost (of before, the
// mode it had; now, the one it has), and why (nothing when none is lost).
void SaySavedWithout(const std::string& target, mode_t lost, mode_t before, mode_t now, const std::string& why);

}  // namespace qorfileio

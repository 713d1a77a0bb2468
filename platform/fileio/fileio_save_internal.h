#pragma once
// The save door's parts and what each lends the others (internal to the file
// layer):
// - the door (fileio_save.cpp): the public functions, and the save's
//   invariants, each with the one function that decides it;
// - the target (fileio_save_target.cpp): where a save of a name goes, every
//   link followed, what is there, and why a folder or file refuses it;
// - temporaries (fileio_save_temporary.cpp): the new file that takes a
//   file's place, its owner and mode, and its put in place;
// - bytes (fileio_save_bytes.cpp): copying one file over another, and
//   telling what a file holds against a save's kept contents;
// - kept copies (fileio_save_kept.cpp): the saving user's own folder, where
//   an in-place save keeps a file's contents, and their names;
// - the write in place (fileio_save_linked.cpp): a file of several links
//   written in place, the set-id bits it clears, and the settle of this
//   user's stopped saves;
// - held signals (fileio_held_signals.cpp): SIGINT, SIGTERM and SIGHUP held
//   while a file is between two contents.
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

// ---- words

// "user NAME (UID)", "group NAME (GID)"; where the system knows no such
// user or group, the number and that said.
std::string UserCalled(uid_t uid);
std::string GroupCalled(gid_t gid);
// name quoted for a shell's command line.
std::string Quoted(const std::string& name);
// Sets errno to error and answers false.
bool Fail(int error);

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
// the save's new names refuses it before the file does (Refusal names it)
// when the target is to be written (toWrite), not only named.
bool FindSaveTarget(const std::string& path, SaveTarget* target, bool toWrite);
// The folder that refused this thread's last save since ForgetRefusal
// (null: none), and why, in words (null: the system's reason says it).
const char* RefusingFolder();
const char* RefusalWhy();
void ForgetRefusal();
// EPERM when the target, or the folder that must take a new name for it, is
// marked immutable or append-only (RefusalWhy says which).
bool Changeable(const SaveTarget& target);

// ---- temporaries

// A unique part for a name: six letters or digits drawn at random.
std::string RandomPart();
// A new file in the folder dir (a descriptor), for its owner alone (mode
// 0600): without a name where the system allows it (and named is false),
// else under a unique name that starts with stem (*madeName). -1 with errno.
int CreateIn(int dir, const std::string& stem, bool named, std::string* madeName);
// A new file for target's bytes, in its folder: without a name where it can,
// else under a unique hidden name (*named). With like (the file it stands in
// for) it has like's owner, group, access ACL (target's own, never its
// folder's default) and mode before it holds a byte, or what of them takes
// no reader like has not, and never a set-id bit; without like, the mode (and
// ACL) a plain create gives. -1 with errno on failure.
int CreateTemporary(const std::string& target, std::string* named, const struct stat* like);
// Gives the file without a name fd the name name in the folder dir (AT_FDCWD
// for a path); false with errno (EEXIST when it is taken).
bool LinkUnnamed(int fd, int dir, const std::string& name);
// Gives the file without a name fd a unique hidden name beside target.
bool NameBeside(int fd, const std::string& target, std::string* named);
// Removes the name named (when not ""), made by this run for the file fd,
// only where it still names that file; closes fd (when open). Keeps errno.
void Discard(int fd, const std::string& named);
// Puts the written file fd (named *named, or without a name) in target's
// place by a rename, and checks through fd that the name now holds it;
// false with errno, *notOurs set when the name holds another file after
// the rename (a name in a folder others may write was replaced meanwhile).
bool PutInPlace(int fd, std::string* named, const std::string& target, bool* notOurs);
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

// ---- kept copies (fileio_save_kept.cpp)

// The saving user's folder for kept copies, opened and checked (see
// OpenKeptFolder): its descriptor and its path.
struct KeptFolder {
  int fd = -1;
  std::string path;
  std::string why;  // when fd is -1: what is wrong with it (said by the caller)
};
// Opens this user's folder for kept copies, made where missing (make); fd
// -1 with errno and why where it is not this user's alone.
KeptFolder OpenKeptFolder(bool make = true);
// What names a file for good: "DEV-INO" in hex, then "-b" and its birth time,
// or "-g" and its generation, where the file system keeps one (*born then
// true).
std::string IdentityOf(int fd, bool* born);
// One stopped save's kept copies in the folder: the leaves of its old and new
// contents ("" for one that is not there).
struct Kept {
  std::string oldLeaf, newLeaf;
};
// Every stopped save's kept copies of the file of identity id in the folder
// dir, the latest first.
std::vector<Kept> FindKept(int dir, const std::string& id);
// The leaf under which the save token keeps the file id's old (or new) content.
std::string KeptLeaf(const std::string& id, const std::string& token, bool old);
// The names beside target that older builds kept its copies under (the
// file's number dev-ino in them), which no save reads: said once, with the
// command that removes them, the first time a save of this user sees them.
void SayOlderCopies(const std::string& target, int fd, const KeptFolder& kept);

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

// ---- the write in place (fileio_save_linked.cpp)

// Opens the file of several links that a save writes in place; -1 with errno.
int OpenLinked(const std::string& target);
// Settles this user's stopped saves of the file fd (named target) kept in
// kept, with the file locked for the while, and says what it did; false
// with errno when an old content could not be put back.
bool SettleStoppedSaves(const std::string& target, int fd, const KeptFolder& kept);
// Settles this user's stopped saves of target, a file of one name now,
// where it keeps any (its other names removed since); makes nothing where it
// keeps none. False with errno when an old content could not be put back.
bool SettleOnceLinked(const std::string& target);
// Writes the new content fresh (complete and synced) over the file fd
// (named target) in place, its old content and the new one kept in kept
// meanwhile; false with errno.
bool WriteInPlace(const std::string& target, int fd, int fresh, const KeptFolder& kept);
// The set-id bits a file had before a save and what became of them: none is
// ever given by a save (see fileio_save.cpp).
struct SetIdCleared {
  mode_t had = 0;  // the file's set-user and set-group bits before
  uid_t owner = 0;
};
// Clears the set-user and set-group bits of the file fd before a save writes
// into it (root's too, for whom the system would not): what it had.
SetIdCleared ClearSetId(int fd);
// Says, once, that target's set-id bits (cleared.had) are cleared, naming its
// owner, with the command its owner runs once it has checked the content.
void SaySetIdCleared(const std::string& target, const SetIdCleared& cleared);

}  // namespace qorfileio

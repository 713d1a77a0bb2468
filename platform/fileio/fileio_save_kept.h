#pragma once
// The kept copies of a linked save (internal to the file layer; see
// fileio_save_kept.cpp for their names and marks).
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "fileio_save_internal.h"

namespace qorfileio {

// What names a file for good: its number ("DEV-INO", hex) and its birth
// ("b…" its birth time, "g…" its generation; "" where the file system keeps
// neither).
struct FileIdentity {
  std::string number, birth;
};
FileIdentity IdentityOf(int fd);

// The name under which a save (token) of the file target keeps its old
// content (old) or its new one, in target's folder.
std::string KeptName(const std::string& target, const FileIdentity& id, const std::string& token, bool old);

// Whose a stopped save's kept names are, against a file of their number:
// that file's (the same birth), an earlier file's that is gone (another
// birth: no two files have one number at once), or either (a birth unknown).
enum class Whose { kThisFile, kEarlierFile, kUnknown };

// The names one stopped save left: its old content, its new one ("" when
// that one is not there), whole and as leaves of the folder dir (the
// settle's descriptor of it, through which they are opened and removed).
struct Kept {
  std::string savedAs;  // the name that save went through, as the kept names hold it
  std::string oldName, newName;
  std::string oldLeaf, newLeaf;
  int dir = -1;
  std::string birth;
  Whose whose = Whose::kUnknown;
  struct timespec made = {};  // the latest change time of its names: when that save kept them
};

// Opens folder (for its names to be read, opened and removed through the
// descriptor) when it holds a name of the file fd (the same device and
// inode; leaf, when not "", is asked first): a folder recorded on a file is
// followed only there. -1 otherwise.
int OpenHoldingFolder(const std::string& folder, int fd, const std::string& leaf);

// Every stopped save's kept names in folder (open as dir) of a file numbered
// as id's, one entry a save; an unreadable folder has none.
std::vector<Kept> FindKept(int dir, const std::string& folder, const FileIdentity& id);

// Marks a whole kept copy fd: its modification time set to time (its
// content's own), which leaves its change time later.
bool SetKeptTime(int fd, const struct timespec& time);
// Whether the kept copy fd was written since it was kept (its modification
// and change times the same), or cannot be told.
bool WrittenSinceKept(int fd);
// The name a kept copy of an earlier file takes once it has been said:
// ".left-before" or ".left-after" for its ending, which no save takes for a
// kept name again.
std::string LeftName(const std::string& name);

// The record on a file (an extended attribute, where the file system keeps
// them) of the folders its kept copies are in, so that a save through any
// of its names finds them. Adds folder; what cannot be recorded is not.
void RecordFolder(int fd, const std::string& folder);
std::vector<std::string> RecordedFolders(int fd);
// Drops from the record the folders that hold no kept copy of the file now,
// or no name of it.
void ForgetEmptyFolders(int fd, const FileIdentity& id);

// Notes on kept (the copy of the old content an ordinary user's save keeps of
// the file of identity id and status file) the file's mode when it has set-id
// bits, which the system takes from the file while that save writes it.
void NoteSetId(int kept, const FileIdentity& id, const struct stat& file);
// The mode noted on the kept copy kept of the file id (0: none). Anyone who
// may write the copy can set it: it only informs, never gives a bit.
mode_t NotedSetId(int kept, const FileIdentity& id);
// Says what the note on the old content's copy old (named name) of a stopped
// save of the file (id, status file, named target) tells of set-id bits the
// file had when that save began and has not now, with the command for its
// owner; nothing when there are none.
void SayNotedSetId(int old, const std::string& name, const FileIdentity& id, const struct stat& file,
                   const std::string& target);

// ---- the settle (fileio_save_settle.cpp)

// One stopped save's kept copies that stay as they are, said once the save
// that found them has ended (what it did is part of what is said).
struct KeptAsTheyAre {
  std::string target;
  Kept kept;
  bool changed = false;  // the file holds neither content, nor what a cut copy leaves
  bool oldWritten = false, newWritten = false;  // a kept copy written since it was kept
};

// Settles what stopped saves of the file fd (named target) left beside it,
// in target's folder and the folders recorded on the file, with the file
// locked for the while: puts back or removes what it may and says so;
// *stay gets the kept copies that stay as they are. False with errno when
// an old content could not be put back.
bool SettleStoppedSaves(const std::string& target, int fd, std::vector<KeptAsTheyAre>* stay);
// Says, once the save that found them has ended (written: its content is in
// the file), where the kept copies that stay are and what each holds.
void SayKeptAsTheyAre(const std::vector<KeptAsTheyAre>& stay, bool written);

}  // namespace qorfileio

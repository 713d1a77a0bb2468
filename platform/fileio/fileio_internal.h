#pragma once
// The file layer's three parts and what each lends the others (internal to
// the platform library):
// - names (fileio_names.cpp): case-blind lookup of a name, component by
//   component, under the current folder and then the data folder;
// - handles (fileio_handles.cpp): the registry of the descriptors handed out
//   as handles, and the read-ahead of handles opened for reading;
// - the save door (fileio_save*.cpp, fileio_held_signals.cpp; their parts in
//   fileio_save_internal.h): every file written whole.
#include <sys/stat.h>

#include <string>

#include "qor/platform/fileio.h"

namespace qorfileio {

// ---- names

bool IsSeparator(char c);
// base joined with part by one "/"; base "" is the current folder.
std::string Join(const std::string& base, const std::string& part);
// Whether path ("" is the current folder) is a folder, links followed.
bool IsFolder(const std::string& path);
// The Linux path of an existing entry named name found with spelling, under
// folder (found in any letter case; null or "" for none) when name is
// relative; under the current folder, then the data folder. False when there
// is none.
bool FindExistingIn(const char* folder, const char* name, QorSpelling spelling, std::string* path);
// The Linux path of an existing entry named name: the exact spelling under the
// current folder or the data folder first, else in any letter case (the
// current folder, then the data folder); false when there is none.
bool FindExisting(const char* name, std::string* path);
// Where a file named name is created: an existing entry of that name when
// there is one, else a new entry in the first base whose folders exist.
bool FindForCreate(const char* name, std::string* path);

// ---- handles

// Hands out the open descriptor fd as a handle (the registry owns it from now
// on: qorCloseHandle or Unregister takes it back). writing: opened for
// writing, which counts as a write (see NoteWrite); a handle opened for
// reading only on a regular file (st) reads ahead.
HANDLE Register(int fd, bool writing, const struct stat& st);
// Takes a handle out of the registry without closing its descriptor; false
// when it is not registered (its owner closed it).
bool Unregister(HANDLE file);
// Counts a write made through the layer. Every read-ahead handle drops the
// bytes it holds at its next read after any write anywhere in the layer (one
// counter for all, so that a read never returns bytes older than a write to
// the same file by another handle): each write, open for writing and end of
// a save calls it, and costs every reading handle its block.
void NoteWrite();

}  // namespace qorfileio

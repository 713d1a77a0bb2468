#pragma once
// Shared between the texture manager's sources; not exported.
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "qor/platform/fileio.h"
#include "qor/platform/types.h"

namespace qor3dapi {

// The texture layer's finder: its state in one record, its life cycle
// (qor3DAPI_Initialize, qor3DAPI_Finalize) in texture_path.cpp.
//
// A folder's entries as the finder keeps them: read once, looked up by their
// lower-case names.
struct FolderListing {
  // The folder as it stood when read (there: stat found it; settled: its
  // entries last changed long enough before the read that no change can hide
  // in the same tick of the file system's clock).
  bool there = false;
  bool settled = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};
  bool readable = false;
  // Lower-case name -> the entries of those letters, in byte order.
  std::unordered_map<std::string, std::vector<std::string>> byLower;
};
struct FinderState {
  // Set by qor3DAPI_Initialize, cleared by qor3DAPI_Finalize.
  bool initialized = false;
  // ";"-separated folders; null until the first folder is added.
  char* searchPath = nullptr;
  // Folder listings kept between finds (folder_listings.cpp): Linux folder
  // path -> its listing ("" is the current folder, used only when it cannot
  // be named).
  std::unordered_map<std::string, FolderListing> listings;
  // Names found with these listings -> what the finder gave for them.
  std::unordered_map<std::string, std::string> finds;
};
FinderState& State();
inline bool Initialized() { return State().initialized; }

// Destroys every cached texture, whatever its count (texture_cache.cpp).
void DestroyCache();

// Makes the kernel's loader the one behind D3DX's texture-from-file loader.
void InstallFileLoader();

// The program folder in backslash form, ending in a backslash, bounded by size.
// False when it cannot be had or does not fit.
bool ProgramFolder(char* out, size_t size);

// An information message box on the active window.
void ShowInfo(const char* caption, const char* text);

// Folder listings kept between texture finds (folder_listings.cpp). Each look-up
// takes a spelling: QOR_SPELLING_EXACT takes, for each of a name's
// components, only an entry of exactly its spelling; QOR_SPELLING_ANY_CASE
// also an entry of the same letters in another case (the exact one first).
//
// Forgets them all, with the finds made through them: the next find reads the
// folders again.
void ForgetListings();
// Forgets the listing of each kept folder that has changed since it was read,
// reads again one read too soon after a change to tell, and forgets every find
// when any folder's entries changed; called at the start of every find.
void CheckListings();
// What the finder gave for name since the listings were read, when that file
// is still there (a file that has gone drops the listings). False otherwise.
bool RecallFind(const char* name, char* result, size_t resultSize);
void RememberFind(const char* name, const char* result);
// True when name exists (file or folder) as the file layer would find it.
bool ListedExists(const char* name, QorSpelling spelling);
// The same, and name as the entries it found spell it: its components joined
// with "\\" (a leading "\\" kept), each in the spelling of its entry.
bool ListedSpelling(const char* name, QorSpelling spelling, std::string* spelled);
// The file layer's search along a ";"-separated folder list: 1 and the absolute
// path in backslash form in result when found, 0 when not found or the path is
// longer than maxLength, -1 when it does not fit result.
int ListedSearch(const char* folders, const char* name, const char* extension, QorSpelling spelling,
                 size_t maxLength, char* result, size_t resultSize);

// Bounded copy: false (and out = "") when src with its terminator does not fit.
bool CopyText(char* out, size_t size, const char* src);

}  // namespace qor3dapi

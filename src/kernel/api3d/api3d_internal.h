#pragma once
// Shared between the texture manager's sources; not exported.
#include <cstddef>
#include <string>
#include "qor/platform/types.h"

namespace qor3dapi {

// The texture layer's initialised flag (set by qor3DAPI_Initialize).
bool Initialized();
void SetInitialized(bool on);

// Makes the kernel's loader the one behind D3DX's texture-from-file loader.
void InstallFileLoader();

// The program folder in backslash form, ending in a backslash, bounded by size.
// False when it cannot be had or does not fit.
bool ProgramFolder(char* out, size_t size);

// An information message box on the active window.
void ShowInfo(const char* caption, const char* text);

// Folder listings kept between texture finds (folder_listings.cpp).
// While on, a name's components take only entries of exactly their spelling;
// off (the usual), an entry of the same letters in another case serves too.
void SetExactSpelling(bool on);
// Forgets them all: the next find reads the folders again.
void ForgetListings();
// What the finder gave for name since the listings were read, when that file
// is still there (a file that has gone drops the listings). False otherwise.
bool RecallFind(const char* name, char* result, size_t resultSize);
void RememberFind(const char* name, const char* result);
// True when name exists (file or folder) as the file layer would find it.
bool ListedExists(const char* name);
// The same, and name as the entries it found spell it: its components joined
// with "\\" (a leading "\\" kept), each in the spelling of its entry.
bool ListedSpelling(const char* name, std::string* spelled);
// The file layer's search along a ";"-separated folder list: 1 and the absolute
// path in backslash form in result when found, 0 when not found or the path is
// longer than maxLength, -1 when it does not fit result.
int ListedSearch(const char* folders, const char* name, const char* extension, size_t maxLength, char* result,
                 size_t resultSize);

// Bounded copy: false (and out = "") when src with its terminator does not fit.
bool CopyText(char* out, size_t size, const char* src);

}  // namespace qor3dapi

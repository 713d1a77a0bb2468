// The texture layer's life cycle, the texture search path and the texture file
// finder, over the finder's state (qor3dapi::FinderState).
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api3d_internal.h"
#include "qor/kernel/api3d.h"
#include "qor/platform/fileio.h"

namespace {

using qor3dapi::State;

// Longest name the finder takes (a Win32 path without its terminator).
constexpr size_t kMaxName = MAX_PATH - 1;
// Result buffer of every single search along the path.
constexpr DWORD kSearchResult = 255;

// One search along the path: 1 when found and copied into result, 0 when
// not found, -1 when found but the path does not fit result. The folders are
// matched through the kept listings.
int Search(const char* name, const char* extension, QorSpelling spelling, char* result, size_t resultSize) {
  return qor3dapi::ListedSearch(State().searchPath, name, extension, spelling, kSearchResult - 1, result,
                                resultSize);
}

// One walk of the finder over the kept listings. The name keeps its spelling:
// each component takes the entry of exactly that spelling where the folder has
// one, and only otherwise (unless spelling is QOR_SPELLING_EXACT) an entry of
// the same letters in another case, so a case variant beside the file named
// never stands in for it.
HRESULT FindOnce(const char* name, size_t nameLen, QorSpelling spelling, char* result, DWORD resultSize) {
  char work[kMaxName + 1];
  std::memcpy(work, name, nameLen + 1);

  // As named: the name in the spelling of the entries it found.
  std::string spelled;
  if (qor3dapi::ListedSpelling(work, spelling, &spelled))
    return qor3dapi::CopyText(result, resultSize, spelled.c_str()) ? S_OK : E_FAIL;

  // The first search that finds a file ends the walk.
  int found = 0;
  auto search = [&](const char* text, const char* extension) {
    if (!found) found = Search(text, extension, spelling, result, resultSize);
    return found != 0;
  };
  auto outcome = [&]() { return found > 0 ? S_OK : E_FAIL; };

  if (search(work, nullptr)) return outcome();
  // Below "base\" (in any letter case).
  char lower[kMaxName + 1];
  for (size_t i = 0; i <= nameLen; ++i) {
    const char c = work[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
  }
  if (const char* base = std::strstr(lower, "base\\"))
    if (search(work + (base - lower) + 5, nullptr)) return outcome();

  // The bare file name, then under "maps\".
  const char* slash = std::strrchr(work, '\\');
  char file[kMaxName + 1];
  std::strcpy(file, slash ? slash + 1 : work);
  if (search(file, nullptr)) return outcome();
  char maps[kMaxName + 6];
  std::memcpy(maps, "maps\\", 5);
  std::strcpy(maps + 5, file);
  if (search(maps, nullptr)) return outcome();

  // Other extensions: the file name and the name as given, without extension.
  if (char* dot = std::strchr(file, '.')) *dot = 0;
  char given[kMaxName + 1];
  std::memcpy(given, name, nameLen + 1);
  if (char* dot = std::strchr(given, '.')) *dot = 0;
  const size_t fileLen = std::strlen(file);
  static const char* const kExtensions[] = {".bmp", ".dib", ".tga", ".dds", ".jpg", ".jpeg"};
  for (const char* ext : kExtensions) {
    char withExt[kMaxName + 8];
    std::memcpy(withExt, file, fileLen);
    std::strcpy(withExt + fileLen, ext);
    if (search(file, ext) || search(given, ext) || search(withExt, nullptr)) return outcome();
  }
  return E_FAIL;
}

// The kind of the entry at a system path in words: "" for a regular file (or
// a link to one), null when there is no entry.
const char* KindAt(const std::string& path) {
  struct stat entry;
  if (lstat(path.c_str(), &entry) != 0) return nullptr;
  struct stat target;
  if (stat(path.c_str(), &target) != 0) {
    if (errno == ELOOP) return "a loop of symbolic links";
    if (errno == ENOENT || errno == ENOTDIR) return "a symbolic link to nothing";
    return "an entry that cannot be reached";
  }
  const char* kind = qorFileIO_EntryKind(target.st_mode);
  return kind ? kind : "";
}

// The kind of what name finds through the file layer (any letter case, under
// the current and the data folder); null when it finds nothing.
const char* KindOfName(const std::string& name, std::string* path) {
  char resolved[QOR_FILEIO_MAX_NAME + 1];
  if (!qorFileIO_Resolve(name.c_str(), resolved, sizeof resolved)) return nullptr;
  *path = resolved;
  return KindAt(*path);
}

void CopyCut(char* out, DWORD size, const std::string& text) {
  if (!out || size == 0) return;
  const size_t n = text.size() < size_t(size) ? text.size() : size_t(size) - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

namespace qor3dapi {

FinderState& State() {
  static FinderState state;
  return state;
}

bool CopyText(char* out, size_t size, const char* src) {
  if (!out || size == 0) return false;
  const size_t len = src ? std::strlen(src) : 0;
  if (len >= size) {
    out[0] = 0;
    return false;
  }
  if (len) std::memcpy(out, src, len);
  out[len] = 0;
  return true;
}

}  // namespace qor3dapi

// ---- Life cycle ---------------------------------------------------------

HRESULT qor3DAPI_Initialize() {
  if (State().initialized) return S_OK;
  State().initialized = true;
  qor3dapi::InstallFileLoader();
  char folder[MAX_PATH + 32];
  if (qor3dapi::ProgramFolder(folder, MAX_PATH)) {
    qor3DAPI_AddTexturePath(folder);
    std::strcat(folder, "base\\");
    qor3DAPI_AddTexturePath(folder);
    std::strcat(folder, "models\\");
    qor3DAPI_AddTexturePath(folder);
  }
  return S_OK;
}

// The search path stays for the next start; the kept folder listings and finds
// go, so a second start finds files as they stand then.
HRESULT qor3DAPI_Finalize() {
  if (!State().initialized) return E_FAIL;
  qor3dapi::DestroyCache();
  qor3dapi::ForgetListings();
  State().initialized = false;
  return S_OK;
}

// ---- The search path ----------------------------------------------------

HRESULT qor3DAPI_AddTexturePath(const char* folder) {
  if (!State().initialized || !folder) return E_FAIL;
  char*& searchPath = State().searchPath;
  if (!searchPath || !*searchPath) {
    char* copy = strdup(folder);
    if (!copy) return E_FAIL;
    std::free(searchPath);
    searchPath = copy;
    qor3dapi::ForgetListings();
    return S_OK;
  }
  if (std::strstr(searchPath, folder)) return S_OK;
  const size_t oldLen = std::strlen(searchPath);
  const size_t addLen = std::strlen(folder);
  char* grown = (char*)std::malloc(oldLen + 1 + addLen + 1);
  if (!grown) return E_FAIL;
  std::memcpy(grown, searchPath, oldLen);
  grown[oldLen] = ';';
  std::memcpy(grown + oldLen + 1, folder, addLen + 1);
  std::free(searchPath);
  searchPath = grown;
  qor3dapi::ForgetListings();
  return S_OK;
}

HRESULT qor3DAPI_SetTexturePath(const char* folder) {
  if (!State().initialized) return E_FAIL;
  return qor3DAPI_AddTexturePath(folder);
}

HRESULT qor3DAPI_GetTexturePath(char* buffer, DWORD size) {
  if (!State().initialized || !buffer || size == 0) return E_FAIL;
  const char* searchPath = State().searchPath;
  return qor3dapi::CopyText(buffer, size, searchPath ? searchPath : "") ? S_OK : E_FAIL;
}

// ---- Finding ------------------------------------------------------------

HRESULT qor3DAPI_FindTextureFile(const char* name, char* result, DWORD resultSize) {
  if (!State().initialized || !name || !result || resultSize == 0) return E_FAIL;
  result[0] = 0;
  const size_t nameLen = std::strlen(name);
  if (nameLen == 0 || nameLen > kMaxName) return E_FAIL;

  // A name found before with the same listings gives the same file, while the
  // folders listed stand as they were read.
  qor3dapi::CheckListings();
  if (qor3dapi::RecallFind(name, result, resultSize)) return S_OK;
  // Every step of the walk is tried with the name of exactly its spelling
  // first, in every folder, and only then with entries of the same letters in
  // another case: a case variant in a folder searched earlier never stands in
  // for the file itself in a later one. The kept listings may miss a file added
  // since they were read: an empty find reads the folders again and walks once
  // more.
  const auto walk = [&] {
    HRESULT found = FindOnce(name, nameLen, QOR_SPELLING_EXACT, result, resultSize);
    if (FAILED(found)) {
      result[0] = 0;
      found = FindOnce(name, nameLen, QOR_SPELLING_ANY_CASE, result, resultSize);
    }
    return found;
  };
  HRESULT hr = walk();
  if (FAILED(hr)) {
    qor3dapi::ForgetListings();
    result[0] = 0;
    hr = walk();
  }
  if (SUCCEEDED(hr)) qor3dapi::RememberFind(name, result);
  return hr;
}

HRESULT qor3DAPI_DescribeTextureFile(const char* name, char* path, DWORD pathSize, char* kind, DWORD kindSize) {
  CopyCut(path, pathSize, "");
  CopyCut(kind, kindSize, "");
  if (!State().initialized || !name || !name[0] || std::strlen(name) > kMaxName) return E_FAIL;
  std::string where;
  const char* what = nullptr;
  char found[MAX_PATH];
  if (SUCCEEDED(qor3DAPI_FindTextureFile(name, found, sizeof found))) what = KindOfName(found, &where);
  // Nothing the finder takes for a file: the name as it stands, then in each
  // folder of the path, where the finder passes over an entry for its kind.
  if (!what || !what[0]) {
    std::string candidate;
    const char* kindThere = KindOfName(name, &candidate);
    for (const char* p = State().searchPath; !(kindThere && kindThere[0]) && p && *p;) {
      const char* end = std::strchr(p, ';');
      std::string folder(p, end ? size_t(end - p) : std::strlen(p));
      p = end ? end + 1 : nullptr;
      if (folder.empty()) continue;
      if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
      kindThere = KindOfName(folder + name, &candidate);
    }
    if (kindThere && (kindThere[0] || !what)) what = kindThere, where = candidate;
  }
  if (!what) return E_FAIL;
  std::string slashed = where;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  CopyCut(path, pathSize, slashed);
  CopyCut(kind, kindSize, what);
  return S_OK;
}

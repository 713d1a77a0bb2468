// The file layer's names: a name is split on either separator and looked up
// component by component without regard to case, under the current folder
// and then the data folder (qorOpenFolder); wildcard listings of a folder;
// the search path. What a name finds is a Linux path, worked out anew at
// every call (nothing is cached).
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fileio_internal.h"

namespace qorfileio {

std::mutex g_folderLock;  // guards DataFolder()
// The folder as given to qorOpenFolder, "" when closed; never destroyed, so
// that a name is still resolved when a library unloaded at the process's end
// opens a file.
std::string& DataFolder() {
  static auto* folder = new std::string();  // never freed
  return *folder;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a name into its components; false for null, empty or over-long names.
bool SplitName(const char* name, bool* absolute, std::vector<std::string>* parts) {
  if (!name || !name[0]) return false;
  if (strnlen(name, QOR_FILEIO_MAX_NAME + 1) > QOR_FILEIO_MAX_NAME) return false;
  *absolute = IsSeparator(name[0]);
  parts->clear();
  const char* p = name;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    if (p > start) parts->emplace_back(start, p - start);
  }
  return true;
}

// base "" is the current folder.
std::string Join(const std::string& base, const std::string& part) {
  if (base.empty()) return part;
  if (base.back() == '/') return base + part;
  return base + "/" + part;
}

// Finds the entry of folder base named part: the exact spelling first, else
// (unless exactOnly) the first entry of the same letters in byte order.
bool MatchComponent(const std::string& base, const std::string& part, bool exactOnly, std::string* found) {
  std::string exact = Join(base, part);
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) {
    *found = exact;
    return true;
  }
  if (exactOnly || part == "." || part == "..") return false;
  DIR* dir = opendir(base.empty() ? "." : base.c_str());
  if (!dir) return false;
  std::string best;
  bool any = false;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, part.c_str()) != 0) continue;
    if (!any || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    any = true;
  }
  closedir(dir);
  if (!any) return false;
  *found = Join(base, best);
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves parts under base; the parts from exactFrom on take only entries of
// exactly their spelling. When forCreate is set the last component need not
// exist: it keeps the spelling of an existing entry, else the one given.
bool ResolveUnder(const std::string& base, const std::vector<std::string>& parts, bool forCreate, size_t exactFrom,
                  std::string* out) {
  std::string cur = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (!last && !IsFolder(cur)) return false;
    std::string next;
    if (!MatchComponent(cur, parts[i], i >= exactFrom, &next)) {
      if (!(last && forCreate) || !IsFolder(cur)) return false;
      next = Join(cur, parts[i]);
    }
    cur = std::move(next);
  }
  if (cur.size() > QOR_FILEIO_MAX_NAME) return false;
  *out = cur;
  return true;
}

// The folders a name is looked up under, in order: "/" for an absolute name;
// the current folder and then the data folder (when it exists) otherwise.
std::vector<std::string> BasesFor(bool absolute) {
  if (absolute) return {"/"};
  std::vector<std::string> bases{""};
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(g_folderLock);
    folder = DataFolder();
  }
  std::vector<std::string> parts;
  bool folderAbsolute = false;
  std::string resolved;
  if (!folder.empty() && SplitName(folder.c_str(), &folderAbsolute, &parts) &&
      ResolveUnder(folderAbsolute ? "/" : "", parts, false, parts.size(), &resolved) && IsFolder(resolved) &&
      resolved != "" && resolved != ".")
    bases.push_back(resolved);
  return bases;
}

bool FindExistingIn(const char* folder, const char* name, QorSpelling spelling, std::string* path) {
  bool absolute = false;
  std::vector<std::string> parts;
  if (!SplitName(name, &absolute, &parts)) return false;
  size_t exactFrom = 0;
  if (folder && folder[0]) {
    std::vector<std::string> folderParts;
    if (IsSeparator(name[0]) || !SplitName(folder, &absolute, &folderParts)) return false;
    exactFrom = folderParts.size();
    parts.insert(parts.begin(), folderParts.begin(), folderParts.end());
  }
  if (spelling != QOR_SPELLING_EXACT) exactFrom = parts.size();
  for (const std::string& base : BasesFor(absolute))
    if (ResolveUnder(base, parts, false, exactFrom, path)) return true;
  return false;
}

bool FindExisting(const char* name, std::string* path) {
  return FindExistingIn(nullptr, name, QOR_SPELLING_EXACT, path) ||
         FindExistingIn(nullptr, name, QOR_SPELLING_ANY_CASE, path);
}

// Where a file named name is created: an existing entry of that name when there
// is one, else a new entry in the first base whose folders exist.
bool FindForCreate(const char* name, std::string* path) {
  if (FindExisting(name, path)) return true;
  bool absolute = false;
  std::vector<std::string> parts;
  if (!SplitName(name, &absolute, &parts) || parts.empty()) return false;
  const std::string& leaf = parts.back();
  if (leaf == "." || leaf == "..") return false;
  for (const std::string& base : BasesFor(absolute))
    if (ResolveUnder(base, parts, true, parts.size(), path)) return true;
  return false;
}

bool Wildcard(const char* pattern, const char* text) {
  // Iterative match with one back-tracking point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' ||
               (*pattern && tolower(static_cast<unsigned char>(*pattern)) ==
                                tolower(static_cast<unsigned char>(*text)))) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[QOR_FILEIO_MAX_NAME + 1];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return Join(cwd, path);
}

}  // namespace qorfileio

using namespace qorfileio;

void qorOpenFolder(const char* folder) {
  std::lock_guard<std::mutex> guard(g_folderLock);
  if (folder && strnlen(folder, QOR_FILEIO_MAX_NAME + 1) <= QOR_FILEIO_MAX_NAME)
    DataFolder() = folder;
  else
    DataFolder().clear();
}

void qorCloseFolder() {
  std::lock_guard<std::mutex> guard(g_folderLock);
  DataFolder().clear();
}

DWORD qorGetFileAttributes(const char* name) {
  std::string path;
  struct stat st;
  if (!FindExisting(name, &path) || stat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (access(path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

namespace {

// The places of a search in its order: (folder, name plus extension when its
// last component has none) for each non-empty folder of the ";"-separated
// list, or ("", that name) alone when the name is absolute or the list null or
// empty; place(folder, wanted) until it returns true. False when name is null,
// empty or too long (nothing is called).
template <typename Place>
bool EachPlace(const char* folders, const char* name, const char* extension, Place place) {
  if (!name || !name[0] || strnlen(name, QOR_FILEIO_MAX_NAME + 1) > QOR_FILEIO_MAX_NAME) return false;
  std::string wanted = name;
  const char* leaf = name;
  for (const char* p = name; *p; ++p)
    if (IsSeparator(*p)) leaf = p + 1;
  if (extension && extension[0] && !std::strchr(leaf, '.')) wanted += extension;

  if (IsSeparator(name[0]) || !folders || !folders[0]) return place(std::string(), wanted);
  const char* p = folders;
  while (*p) {
    const char* start = p;
    while (*p && *p != ';') ++p;
    std::string folder(start, p - start);
    if (*p) ++p;
    if (!folder.empty() && place(folder, wanted)) return true;
  }
  return false;
}

}  // namespace

bool qorFileIO_SearchCandidates(const char* folders, const char* name, const char* extension,
                                QorSearchCandidateCallback candidate, void* context) {
  if (!candidate) return false;
  return EachPlace(folders, name, extension, [&](const std::string& folder, const std::string& wanted) {
    if (folder.empty()) return candidate(wanted.c_str(), context);
    const std::string path = IsSeparator(folder.back()) ? folder + wanted : folder + "\\" + wanted;
    return candidate(path.c_str(), context);
  });
}

bool qorFileIO_Search(QorSpelling spelling, const char* folders, const char* name, const char* extension,
                      QorSearchFoundCallback found, void* context) {
  if (!found) return false;
  return EachPlace(folders, name, extension, [&](const std::string& folder, const std::string& wanted) {
    std::string path;
    if (!FindExistingIn(folder.c_str(), wanted.c_str(), spelling, &path)) return false;
    if (path.empty()) path = ".";
    return found(path.c_str(), context);
  });
}

DWORD qorSearchPath(const char* folders, const char* name, const char* extension, DWORD length, char* buffer,
                    char** filePart) {
  if (buffer && length > 0) buffer[0] = 0;
  if (filePart) *filePart = nullptr;
  // The first existing file ends the search, whether or not its path fits:
  // the name of exactly its spelling in any folder, else in any letter case.
  std::string path;
  const auto file = [](const char* found, void* context) {
    struct stat st;
    if (stat(found, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    *static_cast<std::string*>(context) = found;
    return true;
  };
  if (!qorFileIO_Search(QOR_SPELLING_EXACT, folders, name, extension, file, &path) &&
      !qorFileIO_Search(QOR_SPELLING_ANY_CASE, folders, name, extension, file, &path))
    return 0;
  std::string full = Absolute(path);
  std::replace(full.begin(), full.end(), '/', '\\');
  if (!buffer || full.size() + 1 > length) return 0;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (filePart) *filePart = std::strrchr(buffer, '\\') + 1;
  return static_cast<DWORD>(full.size());
}

bool qorFileIO_LinuxPath(const char* path, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!path) return false;
  size_t length = strnlen(path, size);
  if (length >= size) return false;
  for (size_t i = 0; i <= length; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
  return true;
}

BOOL qorFileIO_GetDataFolder(char* out, DWORD size) {
  if (!out || size == 0) return FALSE;
  std::lock_guard<std::mutex> guard(g_folderLock);
  if (DataFolder().empty() || DataFolder().size() + 1 > size) {
    out[0] = 0;
    return FALSE;
  }
  std::memcpy(out, DataFolder().c_str(), DataFolder().size() + 1);
  return TRUE;
}

bool qorFileIO_Resolve(const char* name, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  std::string found;
  if (!FindExisting(name, &found)) return false;
  if (found.empty()) found = ".";
  if (found.size() >= size) return false;
  std::memcpy(out, found.c_str(), found.size() + 1);
  return true;
}

int qorFindFiles(const char* folder, const char* pattern, QorFoundFileCallback found, void* context) {
  std::vector<std::string> names;
  if (!pattern) return 0;
  std::string base;
  if (folder && folder[0]) {
    if (!FindExisting(folder, &base) || !IsFolder(base)) return 0;
  }
  DIR* dir = opendir(base.empty() ? "." : base.c_str());
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (!Wildcard(pattern, e->d_name)) continue;
    struct stat st;
    if (stat(Join(base, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  if (found)
    for (const std::string& n : names) found(n.c_str(), context);
  return int(names.size());
}

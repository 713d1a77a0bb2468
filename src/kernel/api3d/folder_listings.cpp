// Folder listings kept between texture finds. The file layer matches every
// path component without regard to case, which costs a look at the folder on
// disk for each component of each candidate; the finder walks the same folders
// for every texture. Here each folder is read once and its entries kept by their
// lower-case names, so finding a name costs hash look-ups and one final check
// that the file is still there. The listings are forgotten when the search path
// changes and when a find comes up empty (so a file added since is found on the
// second try), when a found file has gone, and when the layer is finalised.
// Each find first looks at the kept folders themselves (one stat each): a
// folder changed since it was read (another entry, modification or change
// time) is read again, and so is one read within its file system's time
// granularity of a change; when any holds other entries than before, the finds
// are forgotten too, so a find never gives less than the folders hold now.
//
// The rules are the file layer's: a name is looked up under the root when it
// starts with a separator, else under the current folder and then the data
// folder; a component takes its exact spelling when the folder has it, else the
// first entry of the same letters in byte order.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "api3d_internal.h"
#include "qor/platform/fileio.h"

namespace {

using qor3dapi::FolderListing;
using qor3dapi::State;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Lower(const char* begin, size_t length) {
  std::string s(begin, length);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string Join(const std::string& base, const std::string& part) {
  if (base.empty()) return part;
  if (base.back() == '/') return base + part;
  return base + "/" + part;
}

// Whether a folder whose entries last changed at modified (its modification
// time) is settled now: long enough ago that a change made within the same tick
// of the file system's clock has shown in the time. Sub-second times tick with
// the kernel's clock (a few milliseconds): 100 ms; whole seconds (FAT's 2 s,
// some network file systems): 3 s.
bool Settled(const timespec& modified) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age = int64_t(now.tv_sec - modified.tv_sec) * 1000000000 + (now.tv_nsec - modified.tv_nsec);
  return age >= (modified.tv_nsec == 0 ? int64_t(3000000000) : int64_t(100000000));
}

// Whether the folder still stands as when its listing was read.
bool Unchanged(const std::string& folder, const FolderListing& listing) {
  struct stat st;
  const bool there = stat(folder.empty() ? "." : folder.c_str(), &st) == 0;
  if (there != listing.there) return false;
  if (!there) return true;
  return st.st_dev == listing.device && st.st_ino == listing.inode &&
         st.st_mtim.tv_sec == listing.modified.tv_sec && st.st_mtim.tv_nsec == listing.modified.tv_nsec &&
         st.st_ctim.tv_sec == listing.changed.tv_sec && st.st_ctim.tv_nsec == listing.changed.tv_nsec;
}

// The folder's entries as they stand, and the folder itself as it stood just
// before they were read.
FolderListing ReadListing(const std::string& folder) {
  FolderListing listing;
  const char* path = folder.empty() ? "." : folder.c_str();
  struct stat st;
  listing.there = stat(path, &st) == 0;
  if (listing.there) {
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = st.st_mtim;
    listing.changed = st.st_ctim;
  }
  if (DIR* dir = opendir(path)) {
    listing.readable = true;
    while (dirent* e = readdir(dir)) {
      const size_t length = std::strlen(e->d_name);
      listing.byLower[Lower(e->d_name, length)].emplace_back(e->d_name, length);
    }
    closedir(dir);
    for (auto& [lower, names] : listing.byLower) std::sort(names.begin(), names.end());
  }
  listing.settled = !listing.there || Settled(listing.modified);
  return listing;
}

const FolderListing& ListingOf(const std::string& folder) {
  auto& listings = State().listings;
  auto it = listings.find(folder);
  if (it != listings.end()) return it->second;
  return listings.emplace(folder, ReadListing(folder)).first->second;
}

// Resolves the components of name (either separator) under base through the
// listings, each in the spelling asked; false when a component is missing or a
// folder cannot be read. spelled, when given, receives the components as the
// entries spell them, joined with "\\".
bool ResolveUnder(const std::string& base, const char* name, QorSpelling spelling, std::string* out,
                  std::string* spelled = nullptr) {
  std::string cur = base;
  std::string entries;
  const char* p = name;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    if (p == start) break;
    const FolderListing& listing = ListingOf(cur);
    if (!listing.readable) return false;
    const auto it = listing.byLower.find(Lower(start, size_t(p - start)));
    if (it == listing.byLower.end()) return false;
    const std::string part(start, size_t(p - start));
    const std::vector<std::string>& names = it->second;
    const bool exact = std::find(names.begin(), names.end(), part) != names.end();
    if (!exact && spelling == QOR_SPELLING_EXACT) return false;
    const std::string& entry = exact ? part : names.front();
    cur = Join(cur, entry);
    if (!entries.empty()) entries += '\\';
    entries += entry;
  }
  if (cur.size() > QOR_FILEIO_MAX_NAME) return false;
  *out = cur;
  if (spelled) *spelled = std::move(entries);
  return true;
}

// The folders a relative name is looked up under: the current folder, then the
// data folder when one is open, found, and not the current folder itself.
std::vector<std::string> Bases() {
  char cwd[QOR_FILEIO_MAX_NAME + 1];
  std::vector<std::string> bases{getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string()};
  char folder[QOR_FILEIO_MAX_NAME + 1];
  if (!qorFileIO_GetDataFolder(folder, sizeof(folder))) return bases;
  // The data folder is found in any letter case, as the file layer finds it.
  std::string resolved;
  if (ResolveUnder(IsSeparator(folder[0]) ? "/" : bases[0], folder, QOR_SPELLING_ANY_CASE, &resolved) &&
      resolved != bases[0] && ListingOf(resolved).readable)
    bases.push_back(resolved);
  return bases;
}

// An existing entry named name, found through the listings and checked on disk.
// A listed entry that has gone drops the listings. spelling and spelled: as in
// ResolveUnder.
bool FindListed(const char* name, QorSpelling spelling, std::string* path, struct stat* st,
                std::string* spelled = nullptr) {
  if (!name || !name[0] || strnlen(name, QOR_FILEIO_MAX_NAME + 1) > QOR_FILEIO_MAX_NAME) return false;
  const std::vector<std::string> bases = IsSeparator(name[0]) ? std::vector<std::string>{"/"} : Bases();
  for (const std::string& base : bases) {
    if (!ResolveUnder(base, name, spelling, path, spelled)) continue;
    if (stat(path->empty() ? "." : path->c_str(), st) == 0) return true;
    qor3dapi::ForgetListings();
    return false;
  }
  return false;
}

}  // namespace

namespace qor3dapi {

void ForgetListings() {
  State().listings.clear();
  State().finds.clear();
}

void CheckListings() {
  auto& listings = State().listings;
  bool changed = false;
  for (auto it = listings.begin(); it != listings.end();) {
    if (!Unchanged(it->first, it->second)) {
      it = listings.erase(it);
      changed = true;
      continue;
    }
    // Read too soon after a change to tell by the times: read again.
    if (!it->second.settled) {
      FolderListing now = ReadListing(it->first);
      if (now.readable != it->second.readable || now.byLower != it->second.byLower) changed = true;
      it->second = std::move(now);
    }
    ++it;
  }
  // A find may have gone through any folder: none is trusted after a change.
  if (changed) State().finds.clear();
}

bool RecallFind(const char* name, char* result, size_t resultSize) {
  const auto& finds = State().finds;
  const auto it = finds.find(name);
  if (it == finds.end()) return false;
  // Still there? A path from the search is absolute; a name found as named is
  // looked up again.
  const std::string& found = it->second;
  bool there;
  if (IsSeparator(found[0])) {
    std::string path = found;
    std::replace(path.begin(), path.end(), '\\', '/');
    struct stat st;
    there = stat(path.c_str(), &st) == 0;
  } else {
    there = ListedExists(found.c_str(), QOR_SPELLING_ANY_CASE);
  }
  if (!there) {
    ForgetListings();
    return false;
  }
  return CopyText(result, resultSize, found.c_str());
}

void RememberFind(const char* name, const char* result) { State().finds[name] = result; }

bool ListedExists(const char* name, QorSpelling spelling) {
  std::string path;
  struct stat st;
  return FindListed(name, spelling, &path, &st);
}

bool ListedSpelling(const char* name, QorSpelling spelling, std::string* spelled) {
  std::string path, parts;
  struct stat st;
  if (!FindListed(name, spelling, &path, &st, &parts)) return false;
  *spelled = IsSeparator(name[0]) ? "\\" + parts : parts;
  return true;
}

int ListedSearch(const char* folders, const char* name, const char* extension, QorSpelling spelling,
                 size_t maxLength, char* result, size_t resultSize) {
  // The file layer names the candidates; the first listed file ends the search.
  struct Search {
    QorSpelling spelling;
    std::string path;
  } search{spelling, {}};
  const bool found = qorFileIO_SearchCandidates(
      folders, name, extension,
      [](const char* candidate, void* context) {
        Search& search = *static_cast<Search*>(context);
        struct stat st;
        return FindListed(candidate, search.spelling, &search.path, &st) && !S_ISDIR(st.st_mode);
      },
      &search);
  if (!found) return 0;
  std::string& path = search.path;
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.size() > maxLength) return 0;
  return CopyText(result, resultSize, path.c_str()) ? 1 : -1;
}

}  // namespace qor3dapi

// Finding a world file along the texture search path, and saying why a name
// that is there cannot be read as one: a folder, a FIFO, a device or a socket
// is refused before it is opened (opening a FIFO would wait for a writer), a
// loop of symbolic links or a link to nothing is named as such. Paths are
// given in the system's form, with "/".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "qor/kernel/api3d.h"
#include "qor/platform/fileio.h"
#include "world_internal.h"

namespace qorworld {

namespace {

std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Why the entry at path cannot be read as a world file; "" when it is a
// regular file. *exists: whether there is an entry of that name at all.
std::string WhyNotAFile(const std::string& path, bool* exists) {
  struct stat entry;
  if (lstat(path.c_str(), &entry) != 0) {
    *exists = errno != ENOENT && errno != ENOTDIR;
    return *exists ? path + " cannot be reached: " + std::strerror(errno) : std::string();
  }
  *exists = true;
  struct stat target;
  if (stat(path.c_str(), &target) != 0) {
    const int error = errno;
    if (error == ELOOP) return path + " is a loop of symbolic links";
    if (error == ENOENT || error == ENOTDIR) {
      char link[4096];
      const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
      if (n < 0) return path + " is a symbolic link to nothing";
      return path + " is a symbolic link to " + std::string(link, size_t(n)) + ", which does not exist";
    }
    return path + " cannot be reached: " + std::strerror(error);
  }
  if (S_ISREG(target.st_mode)) return "";
  return path + " is " + qorFileIO_EntryKind(target.st_mode) + ", not a world file";
}

}  // namespace

bool CheckFile(const char* name, std::string* path, std::string* why) {
  // The name in the system's spelling, as the file layer finds it (case
  // matched, relative names under the current and the data folder).
  char resolved[4096];
  *path = qorFileIO_Resolve(name, resolved, sizeof resolved) ? resolved : Slashed(name);
  bool exists = false;
  *why = WhyNotAFile(*path, &exists);
  if (!exists) *why = "there is no file " + *path;
  return why->empty();
}

bool FindWorldFile(const char* relative, std::string* found, std::string* why) {
  char buffer[4096];
  if (SUCCEEDED(qor3DAPI_FindTextureFile(relative, buffer, sizeof buffer))) return CheckFile(buffer, found, why);
  // Nothing the finder takes for a file: an entry of that name in one of the
  // path's folders is named with what it is.
  char folders[4096] = "";
  qor3DAPI_GetTexturePath(folders, sizeof folders);
  const std::string list = Slashed(folders);
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    std::string path = list.substr(at, end - at);
    at = end + 1;
    if (path.empty()) continue;
    if (path.back() != '/') path += '/';
    path += Slashed(relative);
    bool exists = false;
    const std::string reason = WhyNotAFile(path, &exists);
    if (exists && !reason.empty()) {
      *why = reason;
      return false;
    }
  }
  *why = "there is no file " + Slashed(relative) + " in the texture path's folders (" +
         (list.empty() ? std::string("none") : list) + ")";
  return false;
}

}  // namespace qorworld

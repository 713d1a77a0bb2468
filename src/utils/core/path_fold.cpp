// Folding "." and ".." out of a path.
#include "qor/utils/path_fold.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace qorutils {

// Splits the path at either slash and joins the parts with backslashes: "a/./b/../c" becomes
// "a\c". Empty parts vanish, so doubled and trailing separators go too. A ".." with nothing left
// to remove fails and leaves folded untouched.
bool FoldDots(const char* path, std::string* folded) {
  std::vector<std::string> parts;
  std::string part;
  const bool absolute = path[0] == '\\' || path[0] == '/';
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '/' || *p == 0) {
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  folded->clear();
  if (absolute) folded->push_back('\\');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) *folded += '\\';
    *folded += parts[i];
  }
  return true;
}

bool FoldInsideFolder(const char* path, const char* folder, std::string* folded) {
  std::string base;
  if (!FoldDots(path, folded) || !FoldDots(folder, &base)) return false;
  // Without the closing separator "c:\program\x.dll" would pass as inside "c:\prog". The
  // comparison is case-sensitive, and the folder itself does not count as inside.
  base += '\\';
  return folded->size() > base.size() && folded->compare(0, base.size(), base) == 0;
}

namespace {
// Copies text into path (size bytes, cut to fit); whether it fitted whole.
bool CopyFitting(const std::string& text, char* path, size_t size) {
  std::snprintf(path, size, "%s", text.c_str());
  return text.size() < size;
}
}  // namespace

bool ResolveLibraryName(const char* name, const char* folder, char* path, size_t size) {
  if (size == 0) return false;
  // Reads at most size characters of name; a name that long is then refused as not fitting.
  std::string file(name, strnlen(name, size));
  if (!CopyFitting(file, path, size)) return false;
  if (file.find('.') == std::string::npos) file += ".dll";
  // A drive or a root of its own would name a file outside the folder.
  const bool outside = file.find(':') != std::string::npos || file[0] == '\\' || file[0] == '/';
  // The name is copied before the refusal, so path shows what was rejected.
  if (!CopyFitting(file, path, size) || outside) return false;
  // No separator is added, so folder must end in one.
  const std::string full = folder + file;
  std::string folded;
  if (!CopyFitting(full, path, size) || !FoldInsideFolder(full.c_str(), folder, &folded)) return false;
  return CopyFitting(folded, path, size);
}

}  // namespace qorutils

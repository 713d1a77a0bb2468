// Folding "." and ".." out of a path.
#include "qor/utils/path_fold.h"

#include <vector>

namespace qorutils {

// Turns a\.\b\..\c into a\c, and joins with backslashes whichever separator came in. A .. with
// nothing left to remove returns false and leaves folded as it was.
bool FoldDots(const char* path, std::string* folded) {
  std::vector<std::string> parts;
  std::string part;
  const bool absolute = path[0] == '\\' || path[0] == '/';
  for (const char* p = path;; ++p) {
    // The closing zero counts as a separator, so the last part is handled before the loop ends.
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
  // The added separator keeps a\bc from matching the folder a\b; the folder itself does not count
  // as inside.
  base += '\\';
  return folded->size() > base.size() && folded->compare(0, base.size(), base) == 0;
}

}  // namespace qorutils

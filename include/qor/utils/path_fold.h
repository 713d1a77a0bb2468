#pragma once
// Folding "." and ".." out of a path, for checks that a name stays inside a
// folder (libraries loaded from the program folder).
#include <string>

namespace qorutils {

// Folds "." and ".." out of a path ("\" or "/" separators; the result uses
// "\" and keeps one leading "\" of an absolute path). False when ".." would
// climb above the path's start.
bool FoldDots(const char* path, std::string* folded);

// Folds path and folder; true when the folded path names something strictly
// inside the folded folder, and then folded holds it.
bool FoldInsideFolder(const char* path, const char* folder, std::string* folded);

}  // namespace qorutils

#pragma once
// Folding "." and ".." out of a path, for checks that a name stays inside a
// folder (libraries loaded from the program folder).
#include <cstddef>
#include <string>

namespace qorutils {

// Folds "." and ".." out of a path ("\" or "/" separators; the result uses
// "\" and keeps one leading "\" of an absolute path). False when ".." would
// climb above the path's start.
bool FoldDots(const char* path, std::string* folded);

// Folds path and folder; true when the folded path names something strictly
// inside the folded folder, and then folded holds it.
bool FoldInsideFolder(const char* path, const char* folder, std::string* folded);

// The file of an outside library (the GUI and mission libraries) named name,
// in folder (the program folder, ending in a separator): ".dll" appended when
// the name has no '.', the folder put in front, "." and ".." folded out. Names
// stay inside the folder: a name with a drive (':'), a rooted name (leading
// "\" or "/"), one whose ".." climbs out of the folder and one whose path
// does not fit path (size bytes) are refused. True with path the folded path;
// false with path the name as far as it was formed (for the message).
bool ResolveLibraryName(const char* name, const char* folder, char* path, size_t size);

}  // namespace qorutils

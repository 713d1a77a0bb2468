#pragma once
// The console's calls into the platform: clock, key states, focus, program
// folder and files. Everything the console needs from outside goes through here.
#include <cstddef>
#include <cstdint>
#include <string>
#include "qor/platform/types.h"

struct QorConsoleTestPlatform;

namespace qorcon {

uint32_t Tick();
bool KeyHeld(int virtualKey);
bool WindowActive(HWND window);
// Folder of the executable in backslash form, ending in a backslash.
const char* ProgramFolder();

// Finds a script: path as it is named (under the current folder, then the
// data folder), then name (+ extension when not null and name has no ".") in
// each of the ";"-separated folders. The exact spelling in every one of those
// places comes before a case variant in any, so a variant in a place looked at
// earlier never stands in for the script. True with the system's path of the
// file in *found and, in *named, path when it was found as named, else the
// found path in the console's backslash form; false when no place holds a
// regular file (*found and *named "").
bool FindScriptFile(const char* path, const char* folders, const char* name, const char* extension,
                    std::string* found, std::string* named);
// Whole file into text. false: cannot open (*why: what stands there when it is
// no regular file, or why it cannot be opened; "" when there is nothing).
// shortRead: opened, read came up short.
bool ReadWholeFile(const char* path, std::string* text, bool* shortRead, std::string* why);
// What stands at path when it is no regular file, in one phrase: "PATH is a
// named pipe, not a script file" (the file layer's kind words, or "a loop of
// symbolic links"); "" when a regular file or nothing is there. PATH is the
// system's path of the entry.
std::string NoScriptFileAt(const char* path);
// The first entry of the places FindScriptFile looks at, in its order, that is
// no regular file, named as NoScriptFileAt names it; "" when there is none.
std::string NoScriptFileAmong(const char* path, const char* folders, const char* name, const char* extension);
// Why a log file could not be opened at path (errno error), in words a user
// reads: "it is a named pipe with no reader", "it is a file that cannot be
// written", the system's words otherwise.
std::string LogOpenFailure(const char* path, int error);
// Opens the log for appending (emptied; a file that takes no writes is
// refused); INVALID_HANDLE_VALUE with errno on failure.
HANDLE OpenLogFile(const char* path);
bool WriteLogFile(HANDLE file, const void* data, size_t length);
void CloseLogFile(HANDLE file);

// Test overrides (set through the test build's hooks): the clock, key states and
// focus (null entries: the system's own), and the program folder (empty or null:
// the folder of the executable).
void SetTestPlatform(const QorConsoleTestPlatform* platform);
void SetProgramFolderOverride(const char* folder);

}  // namespace qorcon

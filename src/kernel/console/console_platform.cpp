// The console's platform calls, with the test overrides.
#include "console_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "qor/kernel/console_test.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"

namespace qorcon {
namespace {

// Puts the console's questions to the system: ticks, keys, the active window, the program folder,
// script files and the log file. A hook set in g_test answers for ticks, keys and window activity
// before the system is asked. Scripts are searched for by one shared search, which FindScriptFile
// uses to pick a file and NoScriptFileAmong to explain why an entry is none. ReadWholeFile then
// loads a path, and its failures are explained through the same NoScriptFileAt.
QorConsoleTestPlatform g_test = {};
std::string g_programFolderOverride;
std::string g_programFolder;
constexpr DWORD kMaxScriptBytes = 256u << 20;  // larger files are not scripts

}  // namespace

uint32_t Tick() {
  if (g_test.tick) return g_test.tick();
  return GetTickCount();
}

// Only the high bit, 0x8000, says the key is down now; the mask drops the other bits for the hook
// and the system alike.
bool KeyHeld(int virtualKey) {
  if (g_test.keyState) return (g_test.keyState(virtualKey) & 0x8000) != 0;
  return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

bool WindowActive(HWND window) {
  if (g_test.windowActive) return g_test.windowActive() != 0;
  HWND active = GetActiveWindow();
  return active != nullptr && (window == nullptr || active == window);  // no kernel window: any of ours
}

const char* ProgramFolder() {
  if (!g_programFolderOverride.empty()) return g_programFolderOverride.c_str();
  // Asked once and kept; a failed call leaves the string empty, so the next call asks again.
  if (g_programFolder.empty()) {
    char folder[4096];
    if (qorSystem_GetProgramFolder(folder, sizeof(folder)) > 0) g_programFolder = folder;
  }
  return g_programFolder.c_str();
}

namespace {

// One pass of a script's search (FindScriptFile): the name as it is named,
// then in the folders; each entry found, of any kind, goes to found(path)
// until it returns true.
template <typename Found>
bool SearchScriptPass(QorSpelling spelling, const char* path, const char* folders, const char* name,
                      const char* extension, Found found, bool* asNamed) {
  // A lambda without captures converts to the plain callback the search takes, so found travels
  // through the context pointer.
  const QorSearchFoundCallback call = [](const char* at, void* context) { return (*static_cast<Found*>(context))(at); };
  *asNamed = qorFileIO_Search(spelling, nullptr, path, nullptr, call, &found);
  return *asNamed || qorFileIO_Search(spelling, folders, name, extension, call, &found);
}

template <typename Found>
bool SearchScript(const char* path, const char* folders, const char* name, const char* extension, Found found,
                  bool* asNamed) {
  // The exact pass covers both the named path and the folders before case is ignored, so an exact
  // match in a folder wins over a differently spelled one at the named path.
  return SearchScriptPass(QOR_SPELLING_EXACT, path, folders, name, extension, found, asNamed) ||
         SearchScriptPass(QOR_SPELLING_ANY_CASE, path, folders, name, extension, found, asNamed);
}

}  // namespace

// On failure both strings are left empty. A script found as named keeps the caller's spelling in
// named, while found holds the path that was matched.
bool FindScriptFile(const char* path, const char* folders, const char* name, const char* extension,
                    std::string* found, std::string* named) {
  found->clear();
  named->clear();
  bool asNamed = false;
  const auto file = [&](const char* at) {
    struct stat st;
    // Refusing a folder or a dangling link lets the search go on to later entries.
    if (stat(at, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    *found = at;
    return true;
  };
  if (!SearchScript(path, folders, name, extension, file, &asNamed)) return false;
  if (asNamed) {
    *named = path;
    return true;
  }
  // Found in a folder: named by its path from the root, in backslash form.
  *named = *found;
  char cwd[4096];
  // With the working directory /srv/app, scripts/a becomes \srv\app\scripts\a; if getcwd fails,
  // the path stays relative.
  if (named->front() != '/' && getcwd(cwd, sizeof cwd)) *named = std::string(cwd) + "/" + *named;
  std::replace(named->begin(), named->end(), '/', '\\');
  return true;
}

namespace {

// The system's path of a console path, and what stands there (false: nothing
// could be looked at; error: why stat failed, 0 when it did not).
bool LookAt(const char* path, std::string* linuxPath, struct stat* st, int* error) {
  char resolved[4096];
  if (!qorFileIO_Resolve(path, resolved, sizeof(resolved)) && !qorFileIO_LinuxPath(path, resolved, sizeof(resolved)))
    return false;
  *linuxPath = resolved;
  *error = stat(resolved, st) == 0 ? 0 : errno;
  // True even when stat failed: st is then not filled, so callers check error first.
  return true;
}

}  // namespace

std::string NoScriptFileAt(const char* path) {
  std::string at;
  struct stat st {};
  int error = 0;
  if (!path || !LookAt(path, &at, &st, &error)) return "";
  if (error == ELOOP) return at + " is a loop of symbolic links, not a script file";
  if (error) return "";
  const char* kind = qorFileIO_EntryKind(st.st_mode);
  return kind ? at + " is " + kind + ", not a script file" : "";
}

std::string NoScriptFileAmong(const char* path, const char* folders, const char* name, const char* extension) {
  std::string why;
  bool asNamed = false;
  SearchScript(
      path, folders, name, extension,
      [&](const char* at) {
        why = NoScriptFileAt(at);
        // An entry without a reason is passed over; the first one with a reason ends the search.
        return !why.empty();
      },
      &asNamed);
  return why;
}

std::string LogOpenFailure(const char* path, int error) {
  std::string at;
  struct stat st {};
  int statError = 0;
  const bool seen = path && LookAt(path, &at, &st, &statError) && statError == 0;
  const char* kind = seen ? qorFileIO_EntryKind(st.st_mode) : nullptr;
  if (error == ELOOP || statError == ELOOP) return "it is a loop of symbolic links";
  // Must stand before the general group below, which also takes ENXIO and would give a vaguer
  // reason.
  if (error == ENXIO && seen && S_ISFIFO(st.st_mode)) return "it is a named pipe with no reader";
  if (error == EISDIR || (seen && S_ISDIR(st.st_mode))) return "it is a folder";
  if (error == EIO || error == EINVAL || error == EPERM || error == ENXIO || error == ENODEV) {
    if (!kind) return "it is a file that cannot be written";
    return std::string("it is ") + kind + " that cannot be written";
  }
  return error ? std::strerror(error) : "it cannot be created";
}

// False means the file could not be opened, and text is then untouched. An opened file gives true
// even if its size or reading failed; shortRead tells that from an empty file, as text is empty in
// both.
bool ReadWholeFile(const char* path, std::string* text, bool* shortRead, std::string* why) {
  *shortRead = false;
  why->clear();
  HANDLE f = qorCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const int error = qorFileIO_LastOpenError();
    *why = NoScriptFileAt(path);
    // A missing file leaves why empty, so the caller can tell absence from a file that is there
    // but unreadable.
    if (why->empty() && error != 0 && error != ENOENT && error != ENOTDIR) {
      char shown[4096];
      *why = std::string(qorFileIO_LinuxPath(path, shown, sizeof(shown)) ? shown : path) +
             " cannot be read: " + std::strerror(error);
    }
    return false;
  }
  DWORD size = qorGetFileSize(f, nullptr);
  text->clear();
  // Exactly 268,435,456 bytes still pass; one more is refused before any memory is taken.
  if (size == INVALID_FILE_SIZE || size > kMaxScriptBytes) {
    *shortRead = true;
  } else if (size > 0) {
    text->resize(size);
    DWORD done = 0;
    if (!qorReadFile(f, text->data(), size, &done, nullptr) || done != size) {
      *shortRead = true;
      text->clear();
    }
  }
  qorCloseHandle(f);
  return true;
}

HANDLE OpenLogFile(const char* path) { return qorFileIO_OpenLog(path); }

// A write that took fewer bytes than asked counts as failed, which makes WriteText mark the log
// broken.
bool WriteLogFile(HANDLE file, const void* data, size_t length) {
  DWORD done = 0;
  return qorWriteFile(file, data, DWORD(length), &done, nullptr) && done == length;
}

void CloseLogFile(HANDLE file) { qorCloseHandle(file); }

// The hooks are copied, so the caller's struct may go away; null removes them all.
void SetTestPlatform(const QorConsoleTestPlatform* platform) {
  g_test = platform ? *platform : QorConsoleTestPlatform{};
}

void SetProgramFolderOverride(const char* folder) { g_programFolderOverride = folder ? folder : ""; }

}  // namespace qorcon

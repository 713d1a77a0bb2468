// The console's platform calls, with the test overrides.
#include "console_platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qor/kernel/console_test.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"

namespace qorcon {
namespace {

QorConsoleTestPlatform g_test = {};
std::string g_programFolderOverride;
std::string g_programFolder;
constexpr DWORD kMaxScriptBytes = 256u << 20;  // larger files are not scripts

}  // namespace

uint32_t Tick() {
  if (g_test.tick) return g_test.tick();
  return GetTickCount();
}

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
  if (g_programFolder.empty()) {
    char folder[4096];
    if (qorSystem_GetProgramFolder(folder, sizeof(folder)) > 0) g_programFolder = folder;
  }
  return g_programFolder.c_str();
}

bool FileExists(const char* path) {
  DWORD a = qorGetFileAttributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool SearchFile(const char* folders, const char* name, const char* extension, char* out, size_t outSize) {
  if (outSize == 0) return false;
  DWORD n = qorSearchPath(folders, name, extension, DWORD(outSize), out, nullptr);
  return n > 0 && n < outSize;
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

std::string NoScriptFileAmong(const char* folders, const char* name, const char* extension) {
  std::string why;
  qorFileIO_SearchCandidates(
      folders, name, extension,
      [](const char* candidate, void* context) {
        std::string& found = *static_cast<std::string*>(context);
        found = NoScriptFileAt(candidate);
        return !found.empty();
      },
      &why);
  return why;
}

std::string LogOpenFailure(const char* path, int error) {
  std::string at;
  struct stat st {};
  int statError = 0;
  const bool seen = path && LookAt(path, &at, &st, &statError) && statError == 0;
  const char* kind = seen ? qorFileIO_EntryKind(st.st_mode) : nullptr;
  if (error == ELOOP || statError == ELOOP) return "it is a loop of symbolic links";
  if (error == ENXIO && seen && S_ISFIFO(st.st_mode)) return "it is a named pipe with no reader";
  if (error == EISDIR || (seen && S_ISDIR(st.st_mode))) return "it is a folder";
  if (error == EIO || error == EINVAL || error == EPERM || error == ENXIO || error == ENODEV) {
    if (!kind) return "it is a file that cannot be written";
    return std::string("it is ") + kind + " that cannot be written";
  }
  return error ? std::strerror(error) : "it cannot be created";
}

bool ReadWholeFile(const char* path, std::string* text, bool* shortRead, std::string* why) {
  *shortRead = false;
  why->clear();
  HANDLE f = qorCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const int error = qorFileIO_LastOpenError();
    *why = NoScriptFileAt(path);
    if (why->empty() && error != 0 && error != ENOENT && error != ENOTDIR) {
      char shown[4096];
      *why = std::string(qorFileIO_LinuxPath(path, shown, sizeof(shown)) ? shown : path) +
             " cannot be read: " + std::strerror(error);
    }
    return false;
  }
  DWORD size = qorGetFileSize(f, nullptr);
  text->clear();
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

bool WriteLogFile(HANDLE file, const void* data, size_t length) {
  DWORD done = 0;
  return qorWriteFile(file, data, DWORD(length), &done, nullptr) && done == length;
}

void CloseLogFile(HANDLE file) { qorCloseHandle(file); }

void SetTestPlatform(const QorConsoleTestPlatform* platform) {
  g_test = platform ? *platform : QorConsoleTestPlatform{};
}

void SetProgramFolderOverride(const char* folder) { g_programFolderOverride = folder ? folder : ""; }

}  // namespace qorcon

// The console's platform calls, with the test overrides.
#include "console_platform.h"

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

bool ReadWholeFile(const char* path, std::string* text, bool* shortRead) {
  *shortRead = false;
  HANDLE f = qorCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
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

// The console's platform calls, with the test overrides.
#include "console_platform.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qor/platform/fileio.h"

// The file layer and the system layer's key, focus and clock calls arrive
// separately; until they do, the console uses the C library and SDL directly.
#ifndef QOR_CONSOLE_FILE_LAYER
#define QOR_CONSOLE_FILE_LAYER 0
#endif

namespace qorcon {
namespace {

QorConsoleTestPlatform g_test = {};
std::string g_programFolderOverride;
std::string g_programFolder;

std::string UnixPath(const char* path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

uint32_t Tick() {
  if (g_test.tick) return g_test.tick();
  return SDL_GetTicks();
}

bool KeyHeld(int virtualKey) {
  if (g_test.keyState) return (g_test.keyState(virtualKey) & 0x8000) != 0;
  return false;
}

bool WindowActive(HWND window) {
  if (g_test.windowActive) return g_test.windowActive() != 0;
  return false;
}

const char* ProgramFolder() {
  if (!g_programFolderOverride.empty()) return g_programFolderOverride.c_str();
  if (g_programFolder.empty()) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    std::string path = n > 0 ? std::string(buf, size_t(n)) : std::string("./");
    size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (char& c : path)
      if (c == '/') c = '\\';
    g_programFolder = path;
  }
  return g_programFolder.c_str();
}

#if QOR_CONSOLE_FILE_LAYER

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
  if (size == INVALID_FILE_SIZE) {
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

HANDLE CreateLogFile(const char* path) {
  return qorCreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteLogFile(HANDLE file, const void* data, size_t length) {
  DWORD done = 0;
  return qorWriteFile(file, data, DWORD(length), &done, nullptr) && done == length;
}

void CloseLogFile(HANDLE file) { qorCloseHandle(file); }

#else

bool FileExists(const char* path) {
  struct stat st;
  return stat(UnixPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SearchFile(const char* folders, const char* name, const char* extension, char* out, size_t outSize) {
  std::string list(folders);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    std::string candidate = folder + name + (extension ? extension : "");
    if (FileExists(candidate.c_str()) && candidate.size() < outSize) {
      std::memcpy(out, candidate.c_str(), candidate.size() + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool ReadWholeFile(const char* path, std::string* text, bool* shortRead) {
  *shortRead = false;
  FILE* f = std::fopen(UnixPath(path).c_str(), "rb");
  if (!f) return false;
  text->clear();
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size > 0) {
    text->resize(size_t(size));
    if (std::fread(text->data(), 1, size_t(size), f) != size_t(size)) {
      *shortRead = true;
      text->clear();
    }
  }
  std::fclose(f);
  return true;
}

HANDLE CreateLogFile(const char* path) {
  FILE* f = std::fopen(UnixPath(path).c_str(), "wb");
  return f ? HANDLE(f) : INVALID_HANDLE_VALUE;
}

bool WriteLogFile(HANDLE file, const void* data, size_t length) {
  FILE* f = static_cast<FILE*>(file);
  bool ok = std::fwrite(data, 1, length, f) == length;
  return std::fflush(f) == 0 && ok;
}

void CloseLogFile(HANDLE file) { std::fclose(static_cast<FILE*>(file)); }

#endif

}  // namespace qorcon

void qorConsoleTest_SetPlatform(const QorConsoleTestPlatform* platform) {
  qorcon::g_test = platform ? *platform : QorConsoleTestPlatform{};
}

void qorConsoleTest_SetProgramFolder(const char* folder) {
  qorcon::g_programFolderOverride = folder ? folder : "";
}

const char* qorConsoleTest_ProgramFolder() { return qorcon::ProgramFolder(); }

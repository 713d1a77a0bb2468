// A stand-in file layer over stdio for builds that do not have the platform's
// own yet. Paths are taken as Linux paths. Linked into the test program (whose
// symbols the kernel library then uses) only while platform/fileio is absent.
#include <sys/stat.h>

#include <cstdio>

#include "qor/platform/fileio.h"

// The FILE pointer itself serves as the handle. Writing with OPEN_EXISTING maps to "r+b", which
// keeps the contents and fails on a missing file. Writing with another disposition maps to "w+b",
// which creates the file or empties it.
HANDLE qorCreateFile(const char* name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  if (!name) return INVALID_HANDLE_VALUE;
  const char* mode = (access & GENERIC_WRITE) ? (disposition == OPEN_EXISTING ? "r+b" : "w+b") : "rb";
  FILE* f = std::fopen(name, mode);
  return f ? static_cast<HANDLE>(f) : INVALID_HANDLE_VALUE;
}

BOOL qorReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void*) {
  if (!file || file == INVALID_HANDLE_VALUE) return FALSE;
  // A short read, even of 0 bytes at the end of the file, still returns TRUE, so callers must look
  // at the count in done.
  const size_t n = std::fread(buffer, 1, count, static_cast<FILE*>(file));
  if (done) *done = static_cast<DWORD>(n);
  return TRUE;
}

BOOL qorWriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void*) {
  if (!file || file == INVALID_HANDLE_VALUE) return FALSE;
  const size_t n = std::fwrite(buffer, 1, count, static_cast<FILE*>(file));
  if (done) *done = static_cast<DWORD>(n);
  // Unlike a read, a short write is a failure, though done still holds what was accepted.
  return n == count;
}

BOOL qorCloseHandle(HANDLE file) {
  if (!file || file == INVALID_HANDLE_VALUE) return FALSE;
  return std::fclose(static_cast<FILE*>(file)) == 0;
}

DWORD qorSetFilePointer(HANDLE file, LONG distance, LONG*, DWORD method) {
  if (!file || file == INVALID_HANDLE_VALUE) return INVALID_SET_FILE_POINTER;
  auto* f = static_cast<FILE*>(file);
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  if (std::fseek(f, distance, whence) != 0) return INVALID_SET_FILE_POINTER;
  return static_cast<DWORD>(std::ftell(f));
}

DWORD qorGetFileSize(HANDLE file, DWORD* high) {
  if (!file || file == INVALID_HANDLE_VALUE) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(fileno(static_cast<FILE*>(file)), &st) != 0) return INVALID_FILE_SIZE;
  // The size is split in two: 5 GiB gives 1 in high and 0x40000000 as the result.
  if (high) *high = static_cast<DWORD>(uint64_t(st.st_size) >> 32);
  return static_cast<DWORD>(st.st_size);
}

DWORD qorGetFileAttributes(const char* name) {
  struct stat st;
  if (!name || stat(name, &st) != 0) return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Fixed answers: no handle is an archive, opening a folder has no effect and a search finds
// nothing.
BOOL qorFileIO_IsZip(HANDLE) { return FALSE; }
void qorOpenFolder(const char*) {}
void qorCloseFolder() {}
DWORD qorSearchPath(const char*, const char*, const char*, DWORD, char*, char**) { return 0; }

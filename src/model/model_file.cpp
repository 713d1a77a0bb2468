// File access of the model records: exact reads and writes, little-endian word
// arrays, size checks against the bytes left in the file, and the reason a read
// was refused.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "model_internal.h"
#include "qor/kernel/console.h"
#include "qor/platform/fileio.h"
#include "qor/utils/memory.h"
#include "qor/utils/read_error.h"

namespace qormodel {

namespace {
ReadErrorText g_readError;
}

void BeginRead() { g_readError.Clear(); }

HRESULT ReadError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT result = g_readError.Set(format, args);
  va_end(args);
  return result;
}

void ReportReadFailure() { qorConsole_Print("Model: %s\n", g_readError.Reason("the file could not be read")); }

HRESULT ReadBytes(HANDLE file, void* buffer, uint32_t count) {
  if (count == 0) return S_OK;
  DWORD done = 0;
  if (!qorReadFile(file, buffer, count, &done, nullptr) || done != count) {
    QOR_ASSERT(!"short read");
    return ReadError("the file ends inside a record");
  }
  return S_OK;
}

HRESULT WriteBytes(HANDLE file, const void* buffer, uint32_t count) {
  if (count == 0) return S_OK;
  DWORD done = 0;
  if (!qorWriteFile(file, buffer, count, &done, nullptr) || done != count) {
    QOR_ASSERT(!"short write");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT ReadWords(HANDLE file, void* buffer, uint32_t count) {
  HRESULT hr = ReadBytes(file, buffer, count * 4);
  if (FAILED(hr)) return hr;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t w;
    Decode io{bytes + i * 4};
    io.u32(w);
    std::memcpy(bytes + i * 4, &w, 4);
  }
  return S_OK;
}

HRESULT WriteWords(HANDLE file, const void* buffer, uint32_t count) {
  // Written in pieces so large arrays need no second copy.
  const uint8_t* words = static_cast<const uint8_t*>(buffer);
  uint8_t chunk[4096];
  while (count) {
    uint32_t n = count < sizeof(chunk) / 4 ? count : uint32_t(sizeof(chunk) / 4);
    Encode io{chunk};
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t w;
      std::memcpy(&w, words + i * 4, 4);
      io.u32(w);
    }
    HRESULT hr = WriteBytes(file, chunk, n * 4);
    if (FAILED(hr)) return hr;
    words += n * 4, count -= n;
  }
  return S_OK;
}

HRESULT ReadHalfWords(HANDLE file, uint16_t* buffer, uint32_t count) {
  HRESULT hr = ReadBytes(file, buffer, count * 2);
  if (FAILED(hr)) return hr;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i) buffer[i] = uint16_t(bytes[i * 2] | bytes[i * 2 + 1] << 8);
  return S_OK;
}

HRESULT WriteHalfWords(HANDLE file, const uint16_t* buffer, uint32_t count) {
  uint8_t chunk[4096];
  while (count) {
    uint32_t n = count < sizeof(chunk) / 2 ? count : uint32_t(sizeof(chunk) / 2);
    Encode io{chunk};
    for (uint32_t i = 0; i < n; ++i) io.u16(buffer[i]);
    HRESULT hr = WriteBytes(file, chunk, n * 2);
    if (FAILED(hr)) return hr;
    buffer += n, count -= n;
  }
  return S_OK;
}

bool FitsInFile(HANDLE file, uint64_t count, uint64_t itemSize, const char* what) {
  if (count == 0 || itemSize == 0) return true;
  if (count > 0xFFFFFFFFull / itemSize) {
    ReadError("%s: %llu entries of %llu bytes do not fit a block", what, (unsigned long long)count,
              (unsigned long long)itemSize);
    return false;
  }
  DWORD position = qorSetFilePointer(file, 0, nullptr, FILE_CURRENT);
  DWORD size = qorGetFileSize(file, nullptr);
  if (position == INVALID_SET_FILE_POINTER || size == INVALID_FILE_SIZE || position > size) {
    ReadError("%s: the file size cannot be determined", what);
    return false;
  }
  if (count * itemSize > uint64_t(size - position)) {
    ReadError("%s: %llu entries of %llu bytes run past the end of the file", what, (unsigned long long)count,
              (unsigned long long)itemSize);
    return false;
  }
  return true;
}

bool NameTerminated(const char* name, uint32_t size, const char* what) {
  if (memchr(name, 0, size)) return true;
  ReadError("%s has no terminating zero", what);
  return false;
}

void* AllocArray(uint64_t count, uint64_t itemSize) {
  if (count == 0 || itemSize == 0) return nullptr;
  if (count > QOR_BLOCK_MAX_SIZE / itemSize) return nullptr;
  return AllocBlock(uint32_t(count * itemSize));
}

void FreeArray(void* block) {
  if (block) FreeBlock(block);
}

}  // namespace qormodel

const char* qorModel_LastReadError() { return qormodel::g_readError.Text(); }

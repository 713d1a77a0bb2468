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

QOR_DEFINE_READ_ERROR(g_readError)

void ReportReadFailure() { qorConsole_Print("Model: %s\n", g_readError.Reason("the file could not be read")); }

HRESULT ReadBytes(HANDLE file, void* buffer, uint32_t count) {
  // A file cut short is the file's fault, not the reader's: its reason is kept.
  if (!qorutils::ReadExactly(file, buffer, count)) return ReadError("the file ends inside a record");
  return S_OK;
}

HRESULT WriteBytes(HANDLE file, const void* buffer, uint32_t count) {
  // A full disk or a file that takes no writes: the caller's save reports it.
  return qorutils::WriteExactly(file, buffer, count) ? S_OK : E_FAIL;
}

namespace {
// The byte movers in the shape the shared word-array helpers take; a count
// beyond 32 bits never fits a model record.
HRESULT ReadBytes64(HANDLE file, void* buffer, uint64_t count) {
  if (count > 0xFFFFFFFFull) return ReadError("an array of %llu bytes", (unsigned long long)count);
  return ReadBytes(file, buffer, uint32_t(count));
}
HRESULT WriteBytes64(HANDLE file, const void* buffer, uint64_t count) {
  return count > 0xFFFFFFFFull ? E_FAIL : WriteBytes(file, buffer, uint32_t(count));
}
}  // namespace

HRESULT ReadWords(HANDLE file, void* buffer, uint32_t count) {
  return qorutils::ReadWords(file, buffer, count, ReadBytes64);
}
HRESULT WriteWords(HANDLE file, const void* buffer, uint32_t count) {
  return qorutils::WriteWords(file, buffer, count, WriteBytes64);
}
HRESULT ReadHalfWords(HANDLE file, uint16_t* buffer, uint32_t count) {
  return qorutils::ReadHalfWords(file, buffer, count, ReadBytes64);
}
HRESULT WriteHalfWords(HANDLE file, const uint16_t* buffer, uint32_t count) {
  return qorutils::WriteHalfWords(file, buffer, count, WriteBytes64);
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

#pragma once
// The file access the terrain reader and writer share (terrain_io.cpp): exact
// reads and writes on the caller's handle, little-endian word arrays and
// records, size checks against the bytes left, section markers, and the
// reason a read was refused.
#include <cstdint>

#include "qor/platform/types.h"
#include "qor/terrain/terrain_file.h"

namespace qorterrain {

// ---- file access (terrain_io.cpp) --------------------------------------------------------
// Each moves exactly count bytes or fails (with the reason recorded).
HRESULT ReadBytes(HANDLE file, void* buffer, uint64_t count);
HRESULT WriteBytes(HANDLE file, const void* buffer, uint64_t count);
// A whole write on file (the terrain's): while it is open, WriteBytes gathers
// its bytes and hands them to the handle kWriteGather at a time. Before
// another library writes on the handle, SendGathered hands over what is
// gathered; Close hands over the rest and gives hr, or E_FAIL when a call on
// the handle failed (then nothing more is written). One is open at a time;
// one opened inside another leaves the write to the outer.
constexpr uint32_t kWriteGather = 64 * 1024;
class WriteGathered {
 public:
  explicit WriteGathered(HANDLE file);
  ~WriteGathered();
  WriteGathered(const WriteGathered&) = delete;
  WriteGathered& operator=(const WriteGathered&) = delete;
  HRESULT Close(HRESULT hr);

 private:
  HANDLE file_;
  bool open_;
};
HRESULT SendGathered(HANDLE file);
HRESULT ReadU32(HANDLE file, uint32_t* value);
HRESULT ReadI32(HANDLE file, int32_t* value);
HRESULT ReadU16(HANDLE file, uint16_t* value);
HRESULT ReadF32(HANDLE file, float* value);
HRESULT WriteU32(HANDLE file, uint32_t value);
HRESULT WriteI32(HANDLE file, int32_t value);
HRESULT WriteU16(HANDLE file, uint16_t value);
HRESULT WriteF32(HANDLE file, float value);
// Arrays of 32-bit (or 16-bit) fields, little-endian on disk; count fields.
HRESULT ReadWords(HANDLE file, void* buffer, uint64_t count);
HRESULT WriteWords(HANDLE file, const void* buffer, uint64_t count);
HRESULT ReadHalfWords(HANDLE file, uint16_t* buffer, uint64_t count);
HRESULT WriteHalfWords(HANDLE file, const uint16_t* buffer, uint64_t count);
// A 256-byte name: written from a zero-terminated text, read forced terminated.
HRESULT WriteName(HANDLE file, const char* name, uint32_t size = kNameSize);
HRESULT ReadName(HANDLE file, char* name, uint32_t size = kNameSize);
template <class R>
HRESULT ReadRecord(HANDLE file, R& record) {
  uint8_t bytes[RecordSize<R>()];
  HRESULT hr = ReadBytes(file, bytes, sizeof(bytes));
  if (FAILED(hr)) return hr;
  DecodeRecord(record, bytes);
  return S_OK;
}
template <class R>
HRESULT WriteRecord(HANDLE file, const R& record) {
  uint8_t bytes[RecordSize<R>()];
  EncodeRecord(record, bytes);
  return WriteBytes(file, bytes, sizeof(bytes));
}
// Whether count items of itemSize bytes can still follow in the data; a count
// below 0 never fits. Records the reason when they cannot.
bool FitsInFile(HANDLE file, int64_t count, uint64_t itemSize, const char* what);
// Records why a read was refused (the first reason of a read wins); E_FAIL.
HRESULT ReadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BeginRead();
// Takes the handle's position and size afresh (after another library read from it).
void SyncReadPosition(HANDLE file);
// Hands back count bytes that were read from file ahead of need: the next reads
// on file take them first. At most kMaxReadAhead bytes are held; false (nothing
// handed back) beyond that.
constexpr uint32_t kMaxReadAhead = 16 * 1024;
bool HandBack(HANDLE file, const void* bytes, uint32_t count);
// Whether no bytes are held back for file (before another library reads from it).
bool NothingHeldBack(HANDLE file);
void ReportReadFailure();
const char* LastReadError();
// Nonzero when the next 32 bytes are not the marker text (compared up to its zero).
int CheckSectionMarker(HANDLE file, const char* expected);
HRESULT WriteSectionMarker(HANDLE file, const char* text);

}  // namespace qorterrain

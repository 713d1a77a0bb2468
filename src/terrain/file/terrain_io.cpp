// File access of the terrain data: exact reads and writes on the caller's
// handle, little-endian word arrays, size checks against the bytes left, section
// markers, and the reason a read was refused.
#include "file_internal.h"

#include <cstring>

#include "qor/kernel/console.h"
#include "qor/platform/fileio.h"
#include "qor/utils/read_error.h"

namespace qorterrain {

namespace {
// The reader's state (the error, the position and the bytes handed back) is
// the reader's own: BeginRead starts it afresh as each read starts.
ReadErrorText g_readError;

// Where the running read stands: the data's size and the position, known
// once and then counted, so the size checks need no call per array.
struct ReadPosition {
  HANDLE file = nullptr;
  bool known = false;
  uint64_t position = 0, size = 0;  // position: the bytes the reader has taken
} g_position;

// Bytes fetched from a handle ahead of the reader and handed back to it: the
// next reads on that handle take them first. Only bytes the reader is known to
// take itself are ever fetched ahead, so none are left when it hands the handle
// to another library or returns.
struct HandedBack {
  HANDLE file = nullptr;
  uint32_t at = 0, end = 0;  // bytes not yet taken: [at, end)
  uint8_t bytes[kMaxReadAhead];
} g_back;

// Bytes of a write gathered before they go to its handle in one call (a file
// of half a million small records would otherwise cost as many calls). Only
// a write opened by WriteGathered gathers; every other write goes at once.
struct Gathered {
  HANDLE file = nullptr;
  bool open = false;
  bool failed = false;  // a call on the handle failed: the write fails
  uint32_t used = 0;
  uint8_t bytes[kWriteGather];
} g_gathered;

uint32_t HeldBack(HANDLE file) { return g_back.file == file ? g_back.end - g_back.at : 0; }
}  // namespace

void BeginRead() {
  g_readError.Clear();
  g_position = ReadPosition{};
  g_back.file = nullptr;
  g_back.at = g_back.end = 0;
}

void SyncReadPosition(HANDLE file) {
  g_position.file = file;
  DWORD position = qorSetFilePointer(file, 0, nullptr, FILE_CURRENT);
  DWORD size = qorGetFileSize(file, nullptr);
  const uint32_t held = HeldBack(file);
  g_position.known = position != INVALID_SET_FILE_POINTER && size != INVALID_FILE_SIZE && position <= size &&
                     held <= position;
  g_position.position = position - held, g_position.size = size;
}

bool HandBack(HANDLE file, const void* bytes, uint32_t count) {
  if (count == 0) return true;
  if (HeldBack(file) == 0) g_back.file = file, g_back.at = g_back.end = 0;
  if (g_back.file != file) return false;
  if (g_back.at >= count) {
    g_back.at -= count;
  } else {
    const uint32_t held = g_back.end - g_back.at;
    if (held + count > kMaxReadAhead) return false;
    std::memmove(g_back.bytes + count, g_back.bytes + g_back.at, held);
    g_back.at = 0, g_back.end = held + count;
  }
  std::memmove(g_back.bytes + g_back.at, bytes, count);
  if (g_position.known && g_position.file == file) g_position.position -= count;
  return true;
}

bool NothingHeldBack(HANDLE file) { return HeldBack(file) == 0; }
const char* LastReadError() { return g_readError.Text(); }

QOR_DEFINE_READ_ERROR(g_readError)

void ReportReadFailure() { qorConsole_Print("Terrain: %s\n", g_readError.Reason("the data could not be read")); }

HRESULT ReadBytes(HANDLE file, void* buffer, uint64_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (const uint32_t held = HeldBack(file); held && count) {
    const uint32_t take = count < held ? uint32_t(count) : held;
    std::memcpy(out, g_back.bytes + g_back.at, take);
    g_back.at += take;
    if (g_position.known && g_position.file == file) g_position.position += take;
    out += take, count -= take;
  }
  if (!qorutils::ReadExactly(file, out, count)) return ReadError("the data ends inside a record");
  if (g_position.known && g_position.file == file) g_position.position += count;
  return S_OK;
}

HRESULT SendGathered(HANDLE file) {
  if (!g_gathered.open || g_gathered.file != file) return S_OK;
  const uint32_t used = g_gathered.used;
  g_gathered.used = 0;
  if (used && !g_gathered.failed && !qorutils::WriteExactly(file, g_gathered.bytes, used)) g_gathered.failed = true;
  return g_gathered.failed ? E_FAIL : S_OK;
}

WriteGathered::WriteGathered(HANDLE file) : file_(file), open_(!g_gathered.open) {
  if (open_) g_gathered.file = file, g_gathered.open = true, g_gathered.failed = false, g_gathered.used = 0;
}

HRESULT WriteGathered::Close(HRESULT hr) {
  if (!open_) return hr;
  const HRESULT sent = SendGathered(file_);
  g_gathered = Gathered{};
  open_ = false;
  return FAILED(sent) ? E_FAIL : hr;
}

WriteGathered::~WriteGathered() { Close(S_OK); }

HRESULT WriteBytes(HANDLE file, const void* buffer, uint64_t count) {
  if (!g_gathered.open || g_gathered.file != file) return qorutils::WriteExactly(file, buffer, count) ? S_OK : E_FAIL;
  if (g_gathered.failed) return E_FAIL;
  if (count > kWriteGather - g_gathered.used) {
    if (FAILED(SendGathered(file))) return E_FAIL;
    if (count >= kWriteGather) {
      if (!qorutils::WriteExactly(file, buffer, count)) g_gathered.failed = true;
      return g_gathered.failed ? E_FAIL : S_OK;
    }
  }
  std::memcpy(g_gathered.bytes + g_gathered.used, buffer, size_t(count));
  g_gathered.used += uint32_t(count);
  return S_OK;
}

HRESULT ReadU32(HANDLE file, uint32_t* value) {
  uint8_t b[4];
  if (FAILED(ReadBytes(file, b, 4))) return E_FAIL;
  Decode io{b};
  io.u32(*value);
  return S_OK;
}
HRESULT ReadI32(HANDLE file, int32_t* value) {
  uint32_t w;
  if (FAILED(ReadU32(file, &w))) return E_FAIL;
  *value = int32_t(w);
  return S_OK;
}
HRESULT ReadU16(HANDLE file, uint16_t* value) {
  uint8_t b[2];
  if (FAILED(ReadBytes(file, b, 2))) return E_FAIL;
  *value = uint16_t(b[0] | b[1] << 8);
  return S_OK;
}
HRESULT ReadF32(HANDLE file, float* value) {
  uint32_t w;
  if (FAILED(ReadU32(file, &w))) return E_FAIL;
  std::memcpy(value, &w, 4);
  return S_OK;
}
HRESULT WriteU32(HANDLE file, uint32_t value) {
  uint8_t b[4];
  Encode io{b};
  io.u32(value);
  return WriteBytes(file, b, 4);
}
HRESULT WriteI32(HANDLE file, int32_t value) { return WriteU32(file, uint32_t(value)); }
HRESULT WriteU16(HANDLE file, uint16_t value) {
  uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
  return WriteBytes(file, b, 2);
}
HRESULT WriteF32(HANDLE file, float value) {
  uint32_t w;
  std::memcpy(&w, &value, 4);
  return WriteU32(file, w);
}

HRESULT ReadWords(HANDLE file, void* buffer, uint64_t count) {
  return qorutils::ReadWords(file, buffer, count, ReadBytes);
}
HRESULT WriteWords(HANDLE file, const void* buffer, uint64_t count) {
  return qorutils::WriteWords(file, buffer, count, WriteBytes);
}
HRESULT ReadHalfWords(HANDLE file, uint16_t* buffer, uint64_t count) {
  return qorutils::ReadHalfWords(file, buffer, count, ReadBytes);
}
HRESULT WriteHalfWords(HANDLE file, const uint16_t* buffer, uint64_t count) {
  return qorutils::WriteHalfWords(file, buffer, count, WriteBytes);
}

HRESULT WriteName(HANDLE file, const char* name, uint32_t size) {
  char buffer[kNameSize] = {};
  if (size > kNameSize) size = kNameSize;
  if (name) std::memcpy(buffer, name, strnlen(name, size - 1));
  return WriteBytes(file, buffer, size);
}

HRESULT ReadName(HANDLE file, char* name, uint32_t size) {
  if (FAILED(ReadBytes(file, name, size))) return E_FAIL;
  name[size - 1] = 0;  // a name without its zero is cut at the field's end
  return S_OK;
}

bool FitsInFile(HANDLE file, int64_t count, uint64_t itemSize, const char* what) {
  if (count < 0) {
    ReadError("%s: negative count %lld", what, (long long)count);
    return false;
  }
  if (count == 0 || itemSize == 0) return true;
  if (uint64_t(count) > 0xFFFFFFFFull / itemSize) {
    ReadError("%s: %lld entries of %llu bytes do not fit a block", what, (long long)count,
              (unsigned long long)itemSize);
    return false;
  }
  if (!g_position.known || g_position.file != file) SyncReadPosition(file);
  if (!g_position.known) {
    ReadError("%s: the data size cannot be determined", what);
    return false;
  }
  if (uint64_t(count) * itemSize > g_position.size - g_position.position) {
    ReadError("%s: %lld entries of %llu bytes run past the end of the data", what, (long long)count,
              (unsigned long long)itemSize);
    return false;
  }
  return true;
}

int CheckSectionMarker(HANDLE file, const char* expected) {
  char marker[kMarkerSize];
  if (FAILED(ReadBytes(file, marker, kMarkerSize))) return 1;
  // Compared up to the expected text's zero; bytes after it do not matter.
  size_t length = strnlen(expected, kMarkerSize);
  size_t compare = length < kMarkerSize ? length + 1 : kMarkerSize;
  // A damaged file's fault: its reason is kept for the caller.
  if (std::memcmp(marker, expected, compare) != 0) {
    ReadError("the section marker \"%s\" is missing", expected);
    return 1;
  }
  return 0;
}

HRESULT WriteSectionMarker(HANDLE file, const char* text) {
  char marker[kMarkerSize] = {};
  std::memcpy(marker, text, strnlen(text, kMarkerSize - 1));
  return WriteBytes(file, marker, kMarkerSize);
}

}  // namespace qorterrain

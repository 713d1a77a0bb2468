// Word arrays between the host's order and the files' little-endian order.
#include "qor/utils/byte_coder.h"

#include <bit>

#include "qor/platform/fileio.h"

namespace qorutils {

// The largest piece one call of the file layer moves.
constexpr DWORD kMaxMove = 0x40000000u;

namespace {
// Fixed at compile time: on a little-endian host the in-place conversions return at once and the
// copying ones become a plain memcpy.
constexpr bool kLittleHost = std::endian::native == std::endian::little;
// A multiple of both item sizes, so a piece never splits an item: 1024 words or 2048 half words.
constexpr size_t kChunkBytes = 4096;
}  // namespace

// Converts in place. Going through bytes and memcpy lets words point at any array of 4-byte items,
// whatever its type or alignment.
void WordsFromFile(void* words, size_t count) {
  if constexpr (kLittleHost) return;
  uint8_t* bytes = static_cast<uint8_t*>(words);
  for (size_t i = 0; i < count; ++i) {
    uint32_t w;
    Decode io{bytes + i * 4};
    io.u32(w);
    std::memcpy(bytes + i * 4, &w, 4);
  }
}

void HalfWordsFromFile(uint16_t* halfWords, size_t count) {
  if constexpr (kLittleHost) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(halfWords);
  // Both bytes are read before the store overwrites them, so the array can be its own source: 34
  // 12 in the file becomes 0x1234.
  for (size_t i = 0; i < count; ++i) halfWords[i] = uint16_t(bytes[i * 2] | bytes[i * 2 + 1] << 8);
}

void WordsToFile(const void* words, size_t count, uint8_t* out) {
  if constexpr (kLittleHost) {
    // A zero count skips memcpy, which may not be given null pointers even for no bytes.
    if (count) std::memcpy(out, words, count * 4);
    return;
  }
  const uint8_t* in = static_cast<const uint8_t*>(words);
  // One encoder runs through the whole output, so out needs room for count * 4 bytes.
  Encode io{out};
  for (size_t i = 0; i < count; ++i) {
    uint32_t w;
    std::memcpy(&w, in + i * 4, 4);
    io.u32(w);
  }
}

void HalfWordsToFile(const uint16_t* halfWords, size_t count, uint8_t* out) {
  if constexpr (kLittleHost) {
    if (count) std::memcpy(out, halfWords, count * 2);
    return;
  }
  Encode io{out};
  for (size_t i = 0; i < count; ++i) io.u16(halfWords[i]);
}

namespace {

// count items of kSize bytes read through the mover, then put in the host's order.
template <size_t kSize, class FromFile>
HRESULT ReadItems(HANDLE file, void* items, uint64_t count, ReadBytesFn read, FromFile fromFile) {
  // Keeps count * kSize from wrapping: 2^62 words would come to 0 bytes and seem to succeed.
  if (count > UINT64_MAX / kSize) return E_FAIL;
  HRESULT hr = read(file, items, count * kSize);
  // After a failed read the items stay unconverted, so the caller must not use them.
  if (FAILED(hr)) return hr;
  fromFile(items, size_t(count));
  return S_OK;
}

// count items of kSize bytes written through the mover in the files' order, in
// pieces of a few kilobytes (at once on a little-endian host).
template <size_t kSize, class ToFile>
HRESULT WriteItems(HANDLE file, const void* items, uint64_t count, WriteBytesFn write, ToFile toFile) {
  if constexpr (kLittleHost) return count ? write(file, items, count * kSize) : S_OK;
  const uint8_t* in = static_cast<const uint8_t*>(items);
  // The caller's array is const and stays in the host's order; only this copy is converted.
  uint8_t chunk[kChunkBytes];
  while (count) {
    // 3000 words go out as 1024, 1024 and 952.
    size_t n = count < kChunkBytes / kSize ? size_t(count) : kChunkBytes / kSize;
    toFile(in, n, chunk);
    HRESULT hr = write(file, chunk, n * kSize);
    // Pieces written before the failure stay in the file.
    if (FAILED(hr)) return hr;
    in += n * kSize, count -= n;
  }
  return S_OK;
}

}  // namespace

// Splits the count because one call takes only a DWORD: 0x60000000 bytes go as 0x40000000 and
// 0x20000000. A short read, such as at the end of the file, is a failure; a count of 0 succeeds
// without touching the file.
bool ReadExactly(HANDLE file, void* buffer, uint64_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (count) {
    const DWORD want = count > kMaxMove ? kMaxMove : DWORD(count);
    DWORD done = 0;
    if (!qorReadFile(file, out, want, &done, nullptr) || done != want) return false;
    out += want, count -= want;
  }
  return true;
}

bool WriteExactly(HANDLE file, const void* buffer, uint64_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  while (count) {
    const DWORD want = count > kMaxMove ? kMaxMove : DWORD(count);
    DWORD done = 0;
    if (!qorWriteFile(file, in, want, &done, nullptr) || done != want) return false;
    in += want, count -= want;
  }
  return true;
}

HRESULT ReadWords(HANDLE file, void* words, uint64_t count, ReadBytesFn read) {
  return ReadItems<4>(file, words, count, read, WordsFromFile);
}

HRESULT ReadHalfWords(HANDLE file, uint16_t* halfWords, uint64_t count, ReadBytesFn read) {
  return ReadItems<2>(file, halfWords, count, read,
                      [](void* items, size_t n) { HalfWordsFromFile(static_cast<uint16_t*>(items), n); });
}

HRESULT WriteWords(HANDLE file, const void* words, uint64_t count, WriteBytesFn write) {
  return WriteItems<4>(file, words, count, write, WordsToFile);
}

HRESULT WriteHalfWords(HANDLE file, const uint16_t* halfWords, uint64_t count, WriteBytesFn write) {
  return WriteItems<2>(file, halfWords, count, write, [](const uint8_t* items, size_t n, uint8_t* out) {
    // The cast back is sound because the bytes came from a uint16_t array and advance by whole
    // items.
    HalfWordsToFile(reinterpret_cast<const uint16_t*>(items), n, out);
  });
}

}  // namespace qorutils

// Word arrays between the host's order and the files' little-endian order.
#include "qor/utils/byte_coder.h"

#include <bit>

namespace qorutils {

namespace {
// Converts arrays of 32-bit and 16-bit values between memory and little-endian files, and reads or
// writes them through a function the caller passes in. On a little-endian host the bytes already
// match, so the converters do nothing or copy and the writers pass the array straight on. On other
// hosts reads are converted in place after loading, while writes go through a small stack buffer
// so that the caller's array stays unchanged.
constexpr bool kLittleHost = std::endian::native == std::endian::little;
// Holds 1024 words or 2048 half words, so no value is split between two chunks.
constexpr size_t kChunkBytes = 4096;
}  // namespace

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
  // Both bytes of an element are read before it is overwritten, which makes the in-place change
  // work. Bytes 34 12 in hex become 0x1234.
  for (size_t i = 0; i < count; ++i) halfWords[i] = uint16_t(bytes[i * 2] | bytes[i * 2 + 1] << 8);
}

void WordsToFile(const void* words, size_t count, uint8_t* out) {
  if constexpr (kLittleHost) {
    // With a count of 0 the pointers may be null, which memcpy does not allow even for zero bytes.
    if (count) std::memcpy(out, words, count * 4);
    return;
  }
  const uint8_t* in = static_cast<const uint8_t*>(words);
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

HRESULT ReadWords(HANDLE file, void* words, uint64_t count, ReadBytesFn read) {
  // Keeps count * 4 from wrapping in 64 bits and asking for too few bytes.
  if (count > UINT64_MAX / 4) return E_FAIL;
  HRESULT hr = read(file, words, count * 4);
  if (FAILED(hr)) return hr;
  WordsFromFile(words, size_t(count));
  return S_OK;
}

HRESULT ReadHalfWords(HANDLE file, uint16_t* halfWords, uint64_t count, ReadBytesFn read) {
  if (count > UINT64_MAX / 2) return E_FAIL;
  HRESULT hr = read(file, halfWords, count * 2);
  if (FAILED(hr)) return hr;
  HalfWordsFromFile(halfWords, size_t(count));
  return S_OK;
}

HRESULT WriteWords(HANDLE file, const void* words, uint64_t count, WriteBytesFn write) {
  if constexpr (kLittleHost) return count ? write(file, words, count * 4) : S_OK;
  const uint8_t* in = static_cast<const uint8_t*>(words);
  uint8_t chunk[kChunkBytes];
  while (count) {
    size_t n = count < kChunkBytes / 4 ? size_t(count) : kChunkBytes / 4;
    WordsToFile(in, n, chunk);
    HRESULT hr = write(file, chunk, n * 4);
    // Chunks written before the failure stay written.
    if (FAILED(hr)) return hr;
    in += n * 4, count -= n;
  }
  return S_OK;
}

HRESULT WriteHalfWords(HANDLE file, const uint16_t* halfWords, uint64_t count, WriteBytesFn write) {
  if constexpr (kLittleHost) return count ? write(file, halfWords, count * 2) : S_OK;
  uint8_t chunk[kChunkBytes];
  while (count) {
    size_t n = count < kChunkBytes / 2 ? size_t(count) : kChunkBytes / 2;
    HalfWordsToFile(halfWords, n, chunk);
    HRESULT hr = write(file, chunk, n * 2);
    if (FAILED(hr)) return hr;
    halfWords += n, count -= n;
  }
  return S_OK;
}

}  // namespace qorutils

#pragma once
// Little-endian byte coders of the engine's binary files. A reader or writer
// describes a record once as a field list, a template over the coder:
//
//   template <class IO> constexpr void Fields(IO& io, Record& r) { io.u32(r.a), io.f32(r.b); }
//
// Encode writes the fields into a byte block, Decode reads them back, Measure
// only counts their bytes (for static_asserts on fixed record sizes). The
// coders never check bounds: the caller hands them a block of the record's size.
//
// The word-array helpers move arrays of 32-bit (or 16-bit) fields between the
// host's order and the files' little-endian order, in memory or through a
// module's own exact byte mover on a file handle.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qor/platform/types.h"

namespace qorutils {

struct Encode {
  uint8_t* out;
  size_t at = 0;
  void u32(const uint32_t& v) {
    for (int i = 0; i < 4; ++i) out[at++] = uint8_t(v >> (8 * i));
  }
  void i32(const int32_t& v) { u32(uint32_t(v)); }
  void u16(const uint16_t& v) {
    out[at++] = uint8_t(v);
    out[at++] = uint8_t(v >> 8);
  }
  void u8(const uint8_t& v) { out[at++] = v; }
  void f32(const float& v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    u32(w);
  }
  void bytes(const void* p, size_t n) {
    std::memcpy(out + at, p, n);
    at += n;
  }
  void zeros(size_t n) {
    std::memset(out + at, 0, n);
    at += n;
  }
};

struct Decode {
  const uint8_t* in;
  size_t at = 0;
  void u32(uint32_t& v) {
    v = uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 3]) << 24;
    at += 4;
  }
  void i32(int32_t& v) {
    uint32_t w;
    u32(w);
    v = int32_t(w);
  }
  void u16(uint16_t& v) {
    v = uint16_t(in[at] | in[at + 1] << 8);
    at += 2;
  }
  void u8(uint8_t& v) { v = in[at++]; }
  void f32(float& v) {
    uint32_t w;
    u32(w);
    std::memcpy(&v, &w, 4);
  }
  void bytes(void* p, size_t n) {
    std::memcpy(p, in + at, n);
    at += n;
  }
  void zeros(size_t n) { at += n; }
};

struct Measure {
  size_t at = 0;
  template <class T>
  constexpr void u32(const T&) { at += 4; }
  template <class T>
  constexpr void i32(const T&) { at += 4; }
  template <class T>
  constexpr void u16(const T&) { at += 2; }
  template <class T>
  constexpr void u8(const T&) { at += 1; }
  template <class T>
  constexpr void f32(const T&) { at += 4; }
  template <class T>
  constexpr void bytes(const T&, size_t n) { at += n; }
  constexpr void zeros(size_t n) { at += n; }
};

// Bytes of a record's field list.
template <class R>
constexpr size_t RecordSize() {
  Measure io;
  R r{};
  Fields(io, r);
  return io.at;
}

// ---- word arrays ---------------------------------------------------------------------
// In place: count little-endian words (half-words) as read from a file into the
// host's order. Nothing to do on a little-endian host.
void WordsFromFile(void* words, size_t count);
void HalfWordsFromFile(uint16_t* halfWords, size_t count);
// count host-order words (half-words) into out in the files' order; out holds
// count * 4 (count * 2) bytes and may not overlap the source.
void WordsToFile(const void* words, size_t count, uint8_t* out);
void HalfWordsToFile(const uint16_t* halfWords, size_t count, uint8_t* out);

// Moves exactly count bytes through the file layer, in pieces of at most
// 1 GiB; false at the first short move.
bool ReadExactly(HANDLE file, void* buffer, uint64_t count);
bool WriteExactly(HANDLE file, const void* buffer, uint64_t count);

// A module's exact byte movers: S_OK when all count bytes moved, else E_FAIL
// (with whatever the module records about the failure).
using ReadBytesFn = HRESULT (*)(HANDLE file, void* buffer, uint64_t count);
using WriteBytesFn = HRESULT (*)(HANDLE file, const void* buffer, uint64_t count);

// count words (half-words) through the module's mover, converted on the way.
// A write goes out in pieces of a few kilobytes, so large arrays need no second
// copy. The result is the mover's: E_FAIL at the first short move.
HRESULT ReadWords(HANDLE file, void* words, uint64_t count, ReadBytesFn read);
HRESULT WriteWords(HANDLE file, const void* words, uint64_t count, WriteBytesFn write);
HRESULT ReadHalfWords(HANDLE file, uint16_t* halfWords, uint64_t count, ReadBytesFn read);
HRESULT WriteHalfWords(HANDLE file, const uint16_t* halfWords, uint64_t count, WriteBytesFn write);

}  // namespace qorutils

#pragma once
// Helpers shared by the image readers: little-endian fields, whole-file reads
// through the file layer, size limits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qor/platform/types.h"

namespace qorimage {

// Largest picture a reader accepts: 32768 on a side, 64 M pixels in all.
constexpr uint32_t kMaxSide = 32768;
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

extern const char kErrLoading[];       // "Error Loading File."
extern const char kErrCantFind[];      // "Can't find file."
extern const char kErrDontFind[];      // "Don't find file."
extern const char kErrInvalidHandle[]; // "Invalid Handle Value."

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline bool SizeOk(uint32_t width, uint32_t height) {
  return width && height && width <= kMaxSide && height <= kMaxSide && uint64_t(width) * height <= kMaxPixels;
}

// Reads from the handle's current position to its end. False on a failed size
// query or a short read.
bool ReadRest(HANDLE file, std::vector<uint8_t>& out);

// Opens a file by name through the file layer for reading; INVALID_HANDLE_VALUE
// when it cannot be opened.
HANDLE OpenRead(const char* name);

// Reverses the row order of a width x height block of words.
void FlipRows(uint32_t* pixels, uint32_t width, uint32_t height);

}  // namespace qorimage

#pragma once
// Pictures written to files by the programs that take snapshots: the format a
// file's name asks for, and a frame read back from GL (rows bottom up) turned
// into the file's row order (top down).
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qorutils {

// The picture formats a name can ask for, by its ending in any letter case.
enum class PictureFormat { kNone, kPng, kPpm };
inline PictureFormat PictureFormatOf(const char* name) {
  const size_t n = std::strlen(name);
  if (n > 4 && strcasecmp(name + n - 4, ".png") == 0) return PictureFormat::kPng;
  if (n > 4 && strcasecmp(name + n - 4, ".ppm") == 0) return PictureFormat::kPpm;
  return PictureFormat::kNone;
}

// The rows of a w × h picture of 3 bytes a pixel in the opposite order.
inline std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& rgb, int w, int h) {
  std::vector<uint8_t> flipped(rgb.size());
  const size_t row = size_t(w) * 3;
  for (int y = 0; y < h; ++y) std::memcpy(&flipped[size_t(y) * row], &rgb[size_t(h - 1 - y) * row], row);
  return flipped;
}

}  // namespace qorutils

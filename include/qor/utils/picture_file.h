#pragma once
// Pictures written to files by the programs that take snapshots: the format a
// file's name asks for, and a frame read back from GL (rows bottom up) turned
// into the file's row order (top down).
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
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

// A w × h picture of 3 bytes a pixel, rows top down, as the bytes of a file
// of the given format: a binary PPM, or a PNG through stb_image_write, whose
// declarations (and, in one source of the program, its implementation) are
// included before this header; empty when it cannot be encoded (or, without
// stb_image_write, as a PNG).
inline std::vector<uint8_t> EncodePicture(PictureFormat format, const std::vector<uint8_t>& top, int w, int h) {
  std::vector<uint8_t> file;
  if (w <= 0 || h <= 0 || top.size() != size_t(w) * size_t(h) * 3) return file;
  if (format == PictureFormat::kPpm) {
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    file.assign(header.begin(), header.end());
    file.insert(file.end(), top.begin(), top.end());
  }
#ifdef INCLUDE_STB_IMAGE_WRITE_H
  if (format == PictureFormat::kPng) {
    const auto append = [](void* context, void* data, int size) {
      auto* out = static_cast<std::vector<uint8_t>*>(context);
      out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (!stbi_write_png_to_func(append, &file, w, h, 3, top.data(), w * 3)) file.clear();
  }
#endif
  return file;
}

}  // namespace qorutils

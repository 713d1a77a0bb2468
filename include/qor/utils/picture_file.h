#pragma once
// Pictures written to files by the programs that take snapshots: the format a
// file's name asks for, a frame read back from GL (rows bottom up) turned
// into the file's row order (top down), and the file's bytes in either format.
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

// A PNG encoder of the stb_image_write kind (stbi_write_png_to_func): it
// hands the encoded bytes to write(context, bytes, size) and answers 0 when it
// fails. Each program passes the one it links.
using PngWriter = int (*)(void (*write)(void* context, void* bytes, int size), void* context, int w, int h,
                          int components, const void* rgb, int stride);

// The file of a w × h picture of 3 bytes a pixel, rows top down: a binary PPM
// for kPpm, else a PNG through png. False (and no bytes) when the PNG cannot
// be encoded.
inline bool EncodePicture(PictureFormat format, const std::vector<uint8_t>& rgb, int w, int h, PngWriter png,
                          std::vector<uint8_t>* file) {
  file->clear();
  if (format == PictureFormat::kPpm) {
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    file->assign(header.begin(), header.end());
    file->insert(file->end(), rgb.begin(), rgb.end());
    return true;
  }
  const auto append = [](void* context, void* bytes, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
  };
  if (png(append, file, w, h, 3, rgb.data(), w * 3)) return true;
  file->clear();
  return false;
}

}  // namespace qorutils

#pragma once
// Small writers of image files for the reader tests: BMP, Targa, DDS (plain and
// DXT through stb_dxt) and JPEG (through libjpeg's compressor).
#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<uint8_t>;

// 32-bit pixels, bytes blue, green, red, alpha; row 0 is the bottom row.
struct Picture {
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(uint32_t x, uint32_t yFromBottom) const { return px[size_t(yFromBottom) * w + x]; }
};

// Palette pictures: indices (row 0 the bottom row) into BGRA palette entries.
struct Indexed {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> idx;
  std::vector<uint32_t> palette;
  Picture Expand() const;
};

Picture MakePicture(uint32_t w, uint32_t h, uint32_t seed, bool alpha);
// A smooth picture (gradients) that compresses well as JPEG and DXT.
Picture MakeSmoothPicture(uint32_t w, uint32_t h, bool alpha);
// Rows mix long runs and varied stretches, so RLE8 has both packet kinds.
Indexed MakeIndexed(uint32_t w, uint32_t h, uint32_t colors, uint32_t seed);

Bytes Bmp24(const Picture& p);
Bytes Bmp32(const Picture& p);
Bytes Bmp4(const Indexed& p);
Bytes Bmp8(const Indexed& p, bool rle);
// Raw BMP from parts; the information header is 40 bytes.
Bytes BmpRaw(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colorsUsed,
             const std::vector<uint32_t>& palette, const Bytes& data);

// A bitmap of raw pixel values (palette indices for 1, 4 and 8 bits; bottom
// row first), packed into padded rows of its bit count. The information header
// is infoSize bytes (40 to 124); the colour masks lie inside it when it is long
// enough for all of them (52 bytes for three, 56 for four), else right behind
// it, before the palette.
Bytes BmpPixels(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t infoSize,
                const std::vector<uint32_t>& masks, const std::vector<uint32_t>& palette,
                const std::vector<uint32_t>& raw);

Bytes Tga(const Picture& p, int depth, bool rle, bool topOrigin, uint8_t idLength = 0);

// An uncompressed DDS from 16-, 24- or 32-bit pixel data (rows from the top).
Bytes DdsRgb(uint32_t w, uint32_t h, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
             const Bytes& data);
// A DXT1, DXT3 or DXT5 DDS of the picture, with the top level's linear size.
Bytes DdsDxt(const Picture& p, int n);
// The DXT blocks alone, as DdsDxt stores them.
Bytes DxtBlocks(const Picture& p, int n);

// JPEG of a picture (colour, or grey from the green channel).
Bytes Jpeg(const Picture& p, bool grey, int quality);

// Unique file path under the test's temporary folder.
std::string TempPath(const std::string& name);
void WriteFile(const std::string& path, const Bytes& data);

inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace imagetest

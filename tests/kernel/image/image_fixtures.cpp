/*
 * Builds test pictures from a seed or from gradients and encodes them as BMP, Targa, DDS and JPEG
 * files held in memory. Pictures store the bottom row first, as a BMP of positive height does, so
 * the BMP writers keep the row order while the DXT and JPEG writers turn the rows over as they
 * read them. The BMP and DDS writers fill a zeroed header at fixed offsets and then append the
 * pixel data. Put16 and Put32 do not grow the buffer, so it must have its header size before they
 * are called.
 */
#include "image_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

#define STB_DXT_IMPLEMENTATION
#include "stb_dxt.h"
#include "support/temp_folder.h"

namespace imagetest {

namespace {
// Advances the caller's state in place and drops the low eight bits, which repeat soonest in a
// generator of this kind. The result stays below 0x01000000, and equal seeds give equal sequences.
uint32_t Lcg(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}
// Channels must be 0 to 255; nothing is masked, so a larger value would spill into the next
// channel.
uint32_t Bgra(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return b | (g << 8) | (r << 16) | (a << 24); }
}  // namespace

// Indices are not checked, so each must be below palette.size(). The top byte of a palette entry
// passes through as alpha.
Picture Indexed::Expand() const {
  Picture p{w, h, {}};
  for (uint8_t i : idx) p.px.push_back(palette[i]);
  return p;
}

Picture MakePicture(uint32_t w, uint32_t h, uint32_t seed, bool alpha) {
  Picture p{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (auto& v : p.px) {
    const uint32_t r = Lcg(seed);
    // With alpha a pixel takes two draws instead of one, so the same seed gives other colours from
    // the second pixel on.
    v = (r & 0x00FFFFFF) | (alpha ? (Lcg(seed) & 0xFF) << 24 : 0);
  }
  return p;
}

Picture MakeSmoothPicture(uint32_t w, uint32_t h, bool alpha) {
  Picture p{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The guard avoids a division by zero at width 1. At width 10, x = 9 gives 9 * 255 / 9 =
      // 255, so red spans its whole range.
      const uint32_t r = x * 255 / (w > 1 ? w - 1 : 1);
      const uint32_t g = y * 255 / (h > 1 ? h - 1 : 1);
      const uint32_t b = (x + y) * 255 / (w + h);
      const uint32_t a = alpha ? 255 - (x * 255 / (w > 1 ? w - 1 : 1)) : 0;
      p.px[size_t(y) * w + x] = Bgra(r, g, b, a);
    }
  }
  return p;
}

// colors must be 1 to 256: zero would divide by zero, and indices above 255 would be cut to a
// byte.
Indexed MakeIndexed(uint32_t w, uint32_t h, uint32_t colors, uint32_t seed) {
  Indexed p{w, h, std::vector<uint8_t>(size_t(w) * h), {}};
  for (uint32_t i = 0; i < colors; ++i) p.palette.push_back(Lcg(seed) & 0x00FFFFFF);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The left part of each row is one run, the rest varies.
      const bool run = x < w / 3;
      p.idx[size_t(y) * w + x] = uint8_t(run ? y % colors : Lcg(seed) % colors);
    }
  }
  return p;
}

Bytes BmpRaw(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colorsUsed,
             const std::vector<uint32_t>& palette, const Bytes& data) {
  Bytes b(14 + 40 + palette.size() * 4);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size() + data.size()));
  // b still holds just the headers and the palette, so its size is the pixel offset: three palette
  // entries give 54 + 12 = 66.
  Put32(b, 10, uint32_t(b.size()));
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(w));
  Put32(b, 22, uint32_t(h));
  Put16(b, 26, 1);
  Put16(b, 28, bits);
  Put32(b, 30, compression);
  Put32(b, 34, uint32_t(data.size()));
  Put32(b, 46, colorsUsed);
  for (size_t i = 0; i < palette.size(); ++i) Put32(b, 54 + 4 * i, palette[i]);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

namespace {
// Rounds a row up to whole 32-bit words: 7 pixels of 4 bits are 28 bits and take 4 bytes, 5 pixels
// of 24 bits are 120 bits and take 16.
size_t RowBytes(uint32_t w, uint32_t bits) { return ((size_t(w) * bits + 31) / 32) * 4; }
}  // namespace

Bytes BmpPixels(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t infoSize,
                const std::vector<uint32_t>& masks, const std::vector<uint32_t>& palette,
                const std::vector<uint32_t>& raw) {
  // Three masks need 52 bytes, so a 40-byte header puts them behind itself; a 108-byte header has
  // room even for four (56).
  const bool inHeader = infoSize >= 40 + 4 * masks.size();
  Bytes b(14 + infoSize + (inHeader ? 0 : 4 * masks.size()) + 4 * palette.size(), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 14, infoSize);
  Put32(b, 18, uint32_t(w));
  Put32(b, 22, uint32_t(h));
  Put16(b, 26, 1);
  Put16(b, 28, bits);
  Put32(b, 30, compression);
  Put32(b, 46, uint32_t(palette.size()));
  size_t at = inHeader ? 14 + 40 : 14 + infoSize;
  for (uint32_t m : masks) {
    Put32(b, at, m);
    at += 4;
  }
  // Masks inside a longer header end before the header does: with four masks and 108 bytes, at is
  // 70 but the palette starts at 122. Masks behind the header have already moved at past this
  // point.
  at = std::max(at, size_t(14) + infoSize);
  for (uint32_t c : palette) {
    Put32(b, at, c);
    at += 4;
  }
  Put32(b, 10, uint32_t(b.size()));
  const uint32_t width = uint32_t(w), height = uint32_t(h < 0 ? -h : h);
  const size_t rb = RowBytes(width, bits);
  Bytes data(rb * height, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = raw[size_t(y) * width + x];
      uint8_t* row = &data[y * rb];
      if (bits < 8) {
        const size_t bit = size_t(x) * bits;  // from the high bits of each byte down
        // The leftmost pixel takes the highest bits: at 1 bit, x = 9 lands in byte 1 shifted by 8
        // - 1 - 1 = 6. Values must fit the bit count or they would run into a neighbour.
        row[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
      } else {
        for (uint32_t k = 0; k < bits / 8; ++k) row[x * (bits / 8) + k] = uint8_t(v >> (8 * k));
      }
    }
  b.insert(b.end(), data.begin(), data.end());
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 34, uint32_t(data.size()));
  return b;
}

Bytes Bmp24(const Picture& p) {
  const size_t rb = RowBytes(p.w, 24);
  Bytes data(rb * p.h);
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint32_t v = p.At(x, y);
      data[y * rb + 3 * x] = uint8_t(v);
      data[y * rb + 3 * x + 1] = uint8_t(v >> 8);
      data[y * rb + 3 * x + 2] = uint8_t(v >> 16);
    }
  return BmpRaw(int32_t(p.w), int32_t(p.h), 24, 0, 0, {}, data);
}

Bytes Bmp32(const Picture& p) {
  Bytes data(size_t(p.w) * p.h * 4);
  for (size_t i = 0; i < p.px.size(); ++i) Put32(data, 4 * i, p.px[i]);
  return BmpRaw(int32_t(p.w), int32_t(p.h), 32, 0, 0, {}, data);
}

Bytes Bmp4(const Indexed& p) {
  const size_t rb = RowBytes(p.w, 4);
  Bytes data(rb * p.h);
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint8_t v = p.idx[size_t(y) * p.w + x] & 15;
      // Even pixels go to the high half of the byte, odd ones to the low half. The |= relies on
      // data starting as zeros.
      data[y * rb + x / 2] |= (x & 1) ? v : uint8_t(v << 4);
    }
  return BmpRaw(int32_t(p.w), int32_t(p.h), 4, 0, uint32_t(p.palette.size()), p.palette, data);
}

Bytes Bmp8(const Indexed& p, bool rle) {
  Bytes data;
  if (!rle) {
    const size_t rb = RowBytes(p.w, 8);
    data.assign(rb * p.h, 0);
    for (uint32_t y = 0; y < p.h; ++y)
      for (uint32_t x = 0; x < p.w; ++x) data[y * rb + x] = p.idx[size_t(y) * p.w + x];
  } else {
    for (uint32_t y = 0; y < p.h; ++y) {
      const uint8_t* row = &p.idx[size_t(y) * p.w];
      uint32_t x = 0;
      while (x < p.w) {
        uint32_t run = 1;
        while (x + run < p.w && run < 255 && row[x + run] == row[x]) ++run;
        if (run >= 2) {
          data.push_back(uint8_t(run));
          data.push_back(row[x]);
          x += run;
          continue;
        }
        // A literal stretch up to the next pair of equal pixels.
        uint32_t lit = 1;
        while (x + lit < p.w && lit < 255 && !(x + lit + 1 < p.w && row[x + lit] == row[x + lit + 1])) ++lit;
        // In RLE8 a zero byte followed by 1 or 2 means end of bitmap or delta, so a literal
        // stretch that short is written as runs of one. The row 5 6 7 7 becomes 1 5, 1 6, 2 7.
        if (lit < 3) {
          for (uint32_t i = 0; i < lit; ++i) {
            data.push_back(1);
            data.push_back(row[x + i]);
          }
        } else {
          data.push_back(0);
          data.push_back(uint8_t(lit));
          data.insert(data.end(), row + x, row + x + lit);
          // Literal packets are padded to an even number of bytes; the padding is not part of the
          // count.
          if (lit & 1) data.push_back(0);
        }
        x += lit;
      }
      data.push_back(0);
      // Zero and 0 end a row; zero and 1 end the bitmap, in place of the last row's end mark.
      data.push_back(y + 1 == p.h ? 1 : 0);
    }
  }
  return BmpRaw(int32_t(p.w), int32_t(p.h), 8, rle ? 1 : 0, uint32_t(p.palette.size()), p.palette, data);
}

Bytes Tga(const Picture& p, int depth, bool rle, bool topOrigin, uint8_t idLength) {
  Bytes b(18 + idLength, 0);
  b[0] = idLength;
  b[2] = rle ? 10 : 2;
  Put16(b, 12, p.w);
  Put16(b, 14, p.h);
  b[16] = uint8_t(depth);
  // Descriptor 0x28 (top origin with alpha bits) is not a recognised one.
  b[17] = uint8_t(topOrigin ? 0x20 : (depth == 32 ? 8 : 0));
  for (uint8_t i = 0; i < idLength; ++i) b[18 + i] = uint8_t('a' + i % 26);
  const size_t bpp = size_t(depth) / 8;
  std::vector<uint32_t> order;  // pixels in file order
  for (uint32_t r = 0; r < p.h; ++r) {
    // File row 0 is the top row when topOrigin is set, so the picture's last row is written first.
    const uint32_t y = topOrigin ? p.h - 1 - r : r;
    for (uint32_t x = 0; x < p.w; ++x) order.push_back(p.At(x, y));
  }
  auto put = [&](uint32_t v) {
    for (size_t i = 0; i < bpp; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  if (!rle) {
    for (uint32_t v : order) put(v);
    return b;
  }
  // A 24-bit file does not store the alpha byte, so pixels that differ only there still count as
  // equal.
  const uint32_t mask = depth == 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  size_t i = 0;
  while (i < order.size()) {
    size_t run = 1;
    while (i + run < order.size() && run < 128 && (order[i + run] & mask) == (order[i] & mask)) ++run;
    if (run >= 2) {
      // The high bit marks a run and the low seven bits hold its length less one: a run of 2 gives
      // 129, a run of 128 gives 255. Packets may cross row ends, because order is walked as one
      // sequence.
      b.push_back(uint8_t(127 + run));
      put(order[i]);
      i += run;
    } else {
      size_t lit = 1;
      while (i + lit < order.size() && lit < 128 &&
             !(i + lit + 1 < order.size() && (order[i + lit] & mask) == (order[i + lit + 1] & mask)))
        ++lit;
      b.push_back(uint8_t(lit - 1));
      for (size_t k = 0; k < lit; ++k) put(order[i + k]);
      i += lit;
    }
  }
  return b;
}

namespace {
Bytes DdsHeader(uint32_t w, uint32_t h, uint32_t flags, uint32_t pitchOrLinear, uint32_t pfFlags, uint32_t fourCC,
                uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Four signature bytes and the 124-byte header; all offsets below count from the signature.
  Bytes d(128, 0);
  std::memcpy(d.data(), "DDS ", 4);
  Put32(d, 4, 124);
  Put32(d, 8, flags);
  Put32(d, 12, h);
  Put32(d, 16, w);
  Put32(d, 20, pitchOrLinear);
  Put32(d, 28, 1);  // mip count
  Put32(d, 76, 32);
  Put32(d, 80, pfFlags);
  Put32(d, 84, fourCC);
  Put32(d, 88, bits);
  Put32(d, 92, r);
  Put32(d, 96, g);
  Put32(d, 100, b);
  Put32(d, 104, a);
  Put32(d, 108, 0x1000);  // texture
  return d;
}
}  // namespace

Bytes DdsRgb(uint32_t w, uint32_t h, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
             const Bytes& data) {
  // The pitch is the unpadded row size, so data must come without row padding. A nonzero alpha
  // mask also sets the alpha flag in the pixel format.
  Bytes d = DdsHeader(w, h, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000, w * bits / 8, 0x40 | (a ? 1 : 0), 0, bits, r,
                      g, b, a);
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

// Gives 8 bytes a block for n = 1 and 16 for the others; any n besides 1 and 3 is encoded as DXT5.
// A 10 x 6 picture makes 3 x 2 blocks, so 48 or 96 bytes.
Bytes DxtBlocks(const Picture& p, int n) {
  Bytes out;
  for (uint32_t by = 0; by < (p.h + 3) / 4; ++by) {
    for (uint32_t bx = 0; bx < (p.w + 3) / 4; ++bx) {
      uint8_t rgba[64];
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          // DDS rows run from the top; edge blocks repeat the last pixel.
          const uint32_t sx = std::min(bx * 4 + x, p.w - 1);
          const uint32_t sy = std::min(by * 4 + y, p.h - 1);
          const uint32_t v = p.At(sx, p.h - 1 - sy);
          uint8_t* o = rgba + 4 * (y * 4 + x);
          o[0] = uint8_t(v >> 16);
          o[1] = uint8_t(v >> 8);
          o[2] = uint8_t(v);
          o[3] = uint8_t(v >> 24);
        }
      uint8_t block[16];
      if (n == 1) {
        stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
        out.insert(out.end(), block, block + 8);
      } else if (n == 3) {
        uint8_t alpha[8] = {};
        // DXT3 stores four bits of alpha a pixel, the first pixel in the low half of the byte:
        // alpha 0x9C is kept as 9.
        for (int i = 0; i < 16; ++i) alpha[i / 2] |= uint8_t((rgba[4 * i + 3] >> 4) << ((i & 1) * 4));
        stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
        out.insert(out.end(), alpha, alpha + 8);
        out.insert(out.end(), block, block + 8);
      } else {
        stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
        out.insert(out.end(), block, block + 16);
      }
    }
  }
  return out;
}

Bytes DdsDxt(const Picture& p, int n) {
  const Bytes blocks = DxtBlocks(p, n);
  const uint32_t fourCC = uint32_t('D') | (uint32_t('X') << 8) | (uint32_t('T') << 16) | (uint32_t('0' + n) << 24);
  Bytes d = DdsHeader(p.w, p.h, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000, uint32_t(blocks.size()), 0x4, fourCC,
                      0, 0, 0, 0, 0);
  d.insert(d.end(), blocks.begin(), blocks.end());
  return d;
}

Bytes Jpeg(const Picture& p, bool grey, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be in place before jpeg_create_compress, which can already report
  // errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = p.w;
  c.image_height = p.h;
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so it is set first; they also reset the quality, so
  // jpeg_set_quality comes after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(p.w) * 3);
  while (c.next_scanline < c.image_height) {
    const uint32_t y = p.h - 1 - c.next_scanline;  // JPEG rows from the top
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint32_t v = p.At(x, y);
      if (grey) {
        row[x] = uint8_t(v >> 8);
      } else {
        row[3 * x] = uint8_t(v >> 16);
        row[3 * x + 1] = uint8_t(v >> 8);
        row[3 * x + 2] = uint8_t(v);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // out and outSize are final once jpeg_finish_compress has run. The library allocated the buffer
  // with malloc, so it is copied and then freed here.
  Bytes b(out, out + outSize);
  free(out);
  return b;
}

std::string TempPath(const std::string& name) {
  // Counts over the whole process, so asking twice for the same name gives two different paths.
  static int counter = 0;
  return qortest::ProcessTempFolder() + "/" + std::to_string(counter++) + "_" + name;
}

void WriteFile(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

}  // namespace imagetest

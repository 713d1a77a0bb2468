#pragma once
// Writes small picture files in the formats the texture loader reads, for tests
// and benchmarks. Pictures are given top row first as 0xAARRGGBB words.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qortest {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;  // top row first
  uint32_t At(uint32_t x, uint32_t y) const { return argb[(size_t)y * width + x]; }
};

// Four flat quadrants: top-left, top-right, bottom-left, bottom-right.
inline Picture Quadrants(uint32_t w, uint32_t h, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
  Picture p;
  p.width = w;
  p.height = h;
  p.argb.resize((size_t)w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.argb[(size_t)y * w + x] = y < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
  return p;
}

inline Picture Flat(uint32_t w, uint32_t h, uint32_t argb) { return Quadrants(w, h, argb, argb, argb, argb); }

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Blue, green and red bytes of a colour, then alpha when asked.
inline void PutBGR(std::vector<uint8_t>& b, uint32_t argb, bool alpha = false) {
  b.push_back(argb & 0xFF);
  b.push_back((argb >> 8) & 0xFF);
  b.push_back((argb >> 16) & 0xFF);
  if (alpha) b.push_back(argb >> 24);
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// 24-bit Windows bitmap, rows bottom-up, padded to 4 bytes.
inline std::vector<uint8_t> Bmp24(const Picture& p) {
  const uint32_t rowBytes = (p.width * 3 + 3) & ~3u;
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, 54 + rowBytes * p.height);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, p.width);
  Put32(b, p.height);
  Put16(b, 1);
  Put16(b, 24);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  for (uint32_t y = p.height; y-- > 0;) {
    for (uint32_t x = 0; x < p.width; ++x) PutBGR(b, p.At(x, y));
    for (uint32_t i = p.width * 3; i < rowBytes; ++i) b.push_back(0);
  }
  return b;
}

// Uncompressed Targa of 24 or 32 bits, bottom-left origin.
inline std::vector<uint8_t> Tga(const Picture& p, int bits) {
  std::vector<uint8_t> b(18, 0);
  b[2] = 2;
  b[12] = p.width & 0xFF;
  b[13] = p.width >> 8;
  b[14] = p.height & 0xFF;
  b[15] = p.height >> 8;
  b[16] = (uint8_t)bits;
  b[17] = bits == 32 ? 8 : 0;
  for (uint32_t y = p.height; y-- > 0;) {
    for (uint32_t x = 0; x < p.width; ++x) PutBGR(b, p.At(x, y), bits == 32);
  }
  return b;
}

// DDS header (magic and the 124-byte description) for width × height.
inline std::vector<uint8_t> DdsHeader(uint32_t w, uint32_t h, uint32_t flags, uint32_t pitchOrSize, uint32_t pfFlags,
                                      uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g, uint32_t bl, uint32_t a) {
  std::vector<uint8_t> b = {'D', 'D', 'S', ' '};
  Put32(b, 124);
  Put32(b, flags);
  Put32(b, h);
  Put32(b, w);
  Put32(b, pitchOrSize);
  Put32(b, 0);  // depth
  Put32(b, 0);  // mip count
  for (int i = 0; i < 11; ++i) Put32(b, 0);  // alpha depth, reserved, surface, colour keys (as 32-bit fields)
  Put32(b, 32);
  Put32(b, pfFlags);
  Put32(b, fourCC);
  Put32(b, bits);
  Put32(b, r);
  Put32(b, g);
  Put32(b, bl);
  Put32(b, a);
  Put32(b, 0x1000);  // caps: texture
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);  // texture stage
  return b;
}

// Uncompressed 32-bit DDS (A8R8G8B8), top row first.
inline std::vector<uint8_t> Dds32(const Picture& p) {
  std::vector<uint8_t> b = DdsHeader(p.width, p.height, 0x100F, p.width * 4, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF,
                                     0xFF000000);
  for (uint32_t c : p.argb) Put32(b, c);
  return b;
}

inline uint16_t To565(uint32_t argb) {
  return (uint16_t)((((argb >> 19) & 0x1F) << 11) | (((argb >> 10) & 0x3F) << 5) | ((argb >> 3) & 0x1F));
}

// DXT1 DDS whose 4×4 blocks are each one flat colour (exact in 5:6:5).
inline std::vector<uint8_t> DdsDxt1(const Picture& p) {
  const uint32_t bw = (p.width + 3) / 4, bh = (p.height + 3) / 4;
  std::vector<uint8_t> b =
      DdsHeader(p.width, p.height, 0x81007, bw * bh * 8, 0x4, 0x31545844 /* "DXT1" */, 0, 0, 0, 0, 0);
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const uint16_t c = To565(p.At(bx * 4, by * 4));
      Put16(b, c);
      Put16(b, c);
      Put32(b, 0);  // every texel takes colour 0
    }
  return b;
}

}  // namespace qortest

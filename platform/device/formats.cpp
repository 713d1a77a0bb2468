// Pixel formats: descriptions, DirectDraw pixel format records, and conversion
// between every surface format and 32-bit ARGB words (DXT through stb_dxt).
#include <algorithm>
#include <cstring>

#include "device/internal.h"

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace qorplatform {
namespace {

// Describes the surface formats and converts their pixels to 32-bit ARGB words and back.
// DecodeImage and EncodeImage look up the format's entry: a nonzero block size sends the image
// through 4×4 DXT blocks, otherwise it goes row by row through DecodeRow and EncodeRow. Narrow
// channels are widened so that their full value becomes 255, and Reduce rounds them down again.
// FormatToPixelFormat writes DirectDraw records, and PixelFormatToFormat searches those same
// records to go the other way, so both stay in agreement. No state is kept between calls.
const FormatInfo kFormats[] = {
    {D3DX_SF_R8G8B8, 3, 0, false, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE},
    {D3DX_SF_A8R8G8B8, 4, 0, true, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DX_SF_X8R8G8B8, 4, 0, false, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DX_SF_R5G6B5, 2, 0, false, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {D3DX_SF_R5G5B5, 2, 0, false, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DX_SF_A1R5G5B5, 2, 0, true, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DX_SF_X4R4G4B4, 2, 0, false, GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DX_SF_A4R4G4B4, 2, 0, true, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DX_SF_L8, 1, 0, false, GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {D3DX_SF_A8L8, 2, 0, true, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    {D3DX_SF_A8, 1, 0, true, GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE},
    {D3DX_SF_R3G3B2, 1, 0, false, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2},
    {D3DX_SF_DXT1, 0, 8, true, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0},
    {D3DX_SF_DXT3, 0, 16, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},
    {D3DX_SF_DXT5, 0, 16, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
};
// Source-only format (palette indices).
const FormatInfo kPalette8 = {D3DX_SF_PALETTE8, 1, 0, true, 0, 0, 0};

// The top bits are repeated in the low ones, so that 0 stays 0 and 31 reaches 255; a plain shift
// would stop at 248. 16 becomes 128 | 4 = 132.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
// Multiplying by 17 writes the four bits twice: 0xA becomes 0xAA.
inline uint32_t Expand4(uint32_t v) { return v * 17; }
// Three bits are repeated to fill eight: 5 gives 160 | 20 | 2 = 182.
inline uint32_t Expand3(uint32_t v) { return (v << 5) | (v << 2) | (v >> 1); }
inline uint32_t Expand2(uint32_t v) { return v * 85; }
// Adding 127 before the division rounds to the nearest step: 128 with a maximum of 31 gives 4095 /
// 255 = 16.
inline uint32_t Reduce(uint32_t v8, uint32_t max) { return (v8 * max + 127) / 255; }
// Words are put together from bytes, low byte first, so neither alignment nor the machine's byte
// order matters.
inline uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void Wr16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

uint32_t Rgb565(uint16_t c) { return Argb(255, Expand5(c >> 11), Expand6((c >> 5) & 63), Expand5(c & 31)); }

// One 4×4 DXT colour block into 16 ARGB words.
void DecodeColorBlock(const uint8_t* b, bool dxt1, uint32_t out[16]) {
  uint16_t c0 = Rd16(b), c1 = Rd16(b + 2);
  uint32_t p0 = Rgb565(c0), p1 = Rgb565(c1), pal[4];
  pal[0] = p0, pal[1] = p1;
  // Blends three channels by weight, dropping fractions, and sets alpha to opaque. Red 255 against
  // red 0 gives 170 with weights 2 and 1 over 3.
  auto mix = [](uint32_t x, uint32_t y, int wx, int wy, int d) {
    uint32_t r = 0;
    for (int s = 0; s < 24; s += 8) r |= ((((x >> s) & 255) * wx + ((y >> s) & 255) * wy) / d) << s;
    return r | 0xFF000000u;
  };
  // In DXT1 the order of the two raw 16-bit endpoints selects the mode: first greater than second
  // means four colours, otherwise three and a transparent entry. DXT3 and DXT5 colour blocks use
  // four colours whatever the order.
  if (!dxt1 || c0 > c1) {
    pal[2] = mix(p0, p1, 2, 1, 3);
    pal[3] = mix(p0, p1, 1, 2, 3);
  } else {
    pal[2] = mix(p0, p1, 1, 1, 2);
    pal[3] = 0;  // transparent black
  }
  // Each pixel has a 2-bit index, the first in the lowest bits: a first byte of 0xE4 gives the top
  // row the entries 0, 1, 2, 3.
  uint32_t bits = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
  for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

void DecodeBlock(D3DX_SURFACEFORMAT f, const uint8_t* b, uint32_t out[16]) {
  if (f == D3DX_SF_DXT1) {
    DecodeColorBlock(b, true, out);
    return;
  }
  // DXT3 and DXT5 blocks hold 8 bytes of alpha and then 8 of colour. The colour part comes out
  // opaque and the alpha is put in afterwards.
  DecodeColorBlock(b + 8, false, out);
  if (f == D3DX_SF_DXT3) {
    for (int i = 0; i < 16; ++i) {
      // Two pixels share a byte, the even one in the low half: 0x5F gives alpha 255 and then 85.
      uint32_t a = (b[i / 2] >> ((i & 1) * 4)) & 15;
      out[i] = (out[i] & 0xFFFFFFu) | (Expand4(a) << 24);
    }
    return;
  }
  uint32_t a0 = b[0], a1 = b[1], pal[8];
  pal[0] = a0, pal[1] = a1;
  // Endpoint order selects the alpha ramp too. With the first greater, six steps lie between them:
  // 255 and 0 give 218 down to 36. Otherwise there are four steps, and the last two entries are
  // exactly 0 and 255.
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    pal[6] = 0, pal[7] = 255;
  }
  // Sixteen 3-bit indices take 48 bits, more than a 32-bit word holds.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0xFFFFFFu) | (pal[(bits >> (3 * i)) & 7] << 24);
}

void EncodeBlock(D3DX_SURFACEFORMAT f, const uint32_t in[16], uint8_t* out) {
  unsigned char rgba[64];
  // The stb encoder reads bytes in the order red, green, blue, alpha, so the words are taken apart
  // by shifts.
  for (int i = 0; i < 16; ++i) {
    rgba[i * 4 + 0] = uint8_t(in[i] >> 16);
    rgba[i * 4 + 1] = uint8_t(in[i] >> 8);
    rgba[i * 4 + 2] = uint8_t(in[i]);
    rgba[i * 4 + 3] = uint8_t(in[i] >> 24);
  }
  if (f == D3DX_SF_DXT1) {
    stb_compress_dxt_block(out, rgba, 0, STB_DXT_HIGHQUAL);
  } else if (f == D3DX_SF_DXT5) {
    stb_compress_dxt_block(out, rgba, 1, STB_DXT_HIGHQUAL);
  } else {
    // stb has no DXT3 mode, so the 4-bit alphas are packed here, the even pixel in the low half as
    // DecodeBlock expects, and only the colour half is left to stb.
    for (int i = 0; i < 8; ++i) {
      uint32_t lo = Reduce(in[2 * i] >> 24, 15), hi = Reduce(in[2 * i + 1] >> 24, 15);
      out[i] = uint8_t(lo | (hi << 4));
    }
    stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_HIGHQUAL);
  }
}

}  // namespace

// The palette format stands outside the table because it has no GL equivalent. The result points
// into static data, or is null for an unknown format.
const FormatInfo* FormatInfoOf(D3DX_SURFACEFORMAT format) {
  for (const auto& f : kFormats)
    if (f.format == format) return &f;
  if (format == D3DX_SF_PALETTE8) return &kPalette8;
  return nullptr;
}

bool FormatIsSupported(D3DX_SURFACEFORMAT format) {
  return format != D3DX_SF_PALETTE8 && FormatInfoOf(format) != nullptr;
}

void FormatToPixelFormat(D3DX_SURFACEFORMAT format, DDPIXELFORMAT* pf) {
  // Masks that a format does not set must be zero, as PixelFormatToFormat compares them all. An
  // unknown format yields a record with nothing but its size.
  std::memset(pf, 0, sizeof(*pf));
  pf->dwSize = sizeof(DDPIXELFORMAT);
  auto rgb = [pf](DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
    pf->dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    pf->dwRGBBitCount = bits, pf->dwRBitMask = r, pf->dwGBitMask = g, pf->dwBBitMask = b;
    pf->dwRGBAlphaBitMask = a;
  };
  switch (format) {
    case D3DX_SF_R8G8B8: rgb(24, 0xFF0000, 0xFF00, 0xFF, 0); break;
    case D3DX_SF_A8R8G8B8: rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u); break;
    case D3DX_SF_X8R8G8B8: rgb(32, 0xFF0000, 0xFF00, 0xFF, 0); break;
    case D3DX_SF_R5G6B5: rgb(16, 0xF800, 0x7E0, 0x1F, 0); break;
    case D3DX_SF_R5G5B5: rgb(16, 0x7C00, 0x3E0, 0x1F, 0); break;
    case D3DX_SF_A1R5G5B5: rgb(16, 0x7C00, 0x3E0, 0x1F, 0x8000); break;
    case D3DX_SF_X4R4G4B4: rgb(16, 0xF00, 0xF0, 0xF, 0); break;
    case D3DX_SF_A4R4G4B4: rgb(16, 0xF00, 0xF0, 0xF, 0xF000); break;
    case D3DX_SF_R3G3B2: rgb(8, 0xE0, 0x1C, 0x3, 0); break;
    case D3DX_SF_L8:
      // A luminance format keeps its mask in the red field.
      pf->dwFlags = DDPF_LUMINANCE, pf->dwRGBBitCount = 8, pf->dwRBitMask = 0xFF;
      break;
    case D3DX_SF_A8L8:
      pf->dwFlags = DDPF_LUMINANCE | DDPF_ALPHAPIXELS, pf->dwRGBBitCount = 16, pf->dwRBitMask = 0xFF;
      pf->dwRGBAlphaBitMask = 0xFF00;
      break;
    case D3DX_SF_A8:
      pf->dwFlags = DDPF_ALPHA, pf->dwRGBBitCount = 8, pf->dwRGBAlphaBitMask = 0xFF;
      break;
    case D3DX_SF_PALETTE8:
      pf->dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8, pf->dwRGBBitCount = 8;
      break;
    case D3DX_SF_DXT1: pf->dwFlags = DDPF_FOURCC, pf->dwFourCC = FOURCC_DXT1; break;
    case D3DX_SF_DXT3: pf->dwFlags = DDPF_FOURCC, pf->dwFourCC = FOURCC_DXT3; break;
    case D3DX_SF_DXT5: pf->dwFlags = DDPF_FOURCC, pf->dwFourCC = FOURCC_DXT5; break;
    default: break;
  }
}

// Builds the record of each candidate and returns the first that agrees in kind, bit count and
// masks. DXT formats are told by their code alone.
D3DX_SURFACEFORMAT PixelFormatToFormat(const DDPIXELFORMAT* pf) {
  if (!pf) return D3DX_SF_UNKNOWN;
  if (pf->dwFlags & DDPF_FOURCC) {
    switch (pf->dwFourCC) {
      case FOURCC_DXT1: return D3DX_SF_DXT1;
      case FOURCC_DXT3: return D3DX_SF_DXT3;
      case FOURCC_DXT5: return D3DX_SF_DXT5;
      default: return D3DX_SF_UNKNOWN;
    }
  }
  static const D3DX_SURFACEFORMAT order[] = {
      D3DX_SF_X8R8G8B8, D3DX_SF_A8R8G8B8, D3DX_SF_R8G8B8, D3DX_SF_R5G6B5, D3DX_SF_R5G5B5, D3DX_SF_A1R5G5B5,
      D3DX_SF_X4R4G4B4, D3DX_SF_A4R4G4B4, D3DX_SF_R3G3B2, D3DX_SF_L8, D3DX_SF_A8L8, D3DX_SF_A8, D3DX_SF_PALETTE8};
  // The alpha mask counts only when a flag declares it: a 32-bit record with mask 0xFF000000 but
  // no alpha flag is read as X8R8G8B8.
  DWORD alphaMask = (pf->dwFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? pf->dwRGBAlphaBitMask : 0;
  for (D3DX_SURFACEFORMAT f : order) {
    DDPIXELFORMAT c;
    FormatToPixelFormat(f, &c);
    DWORD kind = DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA | DDPF_PALETTEINDEXED8;
    if ((c.dwFlags & kind) != (pf->dwFlags & kind)) continue;
    // A bit count of zero matches any size, and then the order of the list decides: the plain
    // 8-bit RGB masks give X8R8G8B8, not R8G8B8.
    if (pf->dwRGBBitCount && pf->dwRGBBitCount != c.dwRGBBitCount) continue;
    // Palette indices have no channel masks to compare.
    if (f == D3DX_SF_PALETTE8) return f;
    if (c.dwRBitMask == pf->dwRBitMask && c.dwGBitMask == pf->dwGBitMask && c.dwBBitMask == pf->dwBBitMask &&
        c.dwRGBAlphaBitMask == alphaMask)
      return f;
  }
  return D3DX_SF_UNKNOWN;
}

// Bytes per row, or per row of blocks for DXT. Plain rows are padded to four bytes: three R8G8B8
// pixels take 9 bytes and get 12. A DXT1 row 5 wide needs two blocks, 16 bytes.
DWORD FormatPitch(D3DX_SURFACEFORMAT format, DWORD width) {
  const FormatInfo* f = FormatInfoOf(format);
  if (!f) return 0;
  if (f->blockBytes) return ((width + 3) / 4) * f->blockBytes;
  return (width * f->bytesPerPixel + 3) & ~3u;
}

// Counts rows in the same unit as FormatPitch, so pitch times rows is the size of an image; a DXT
// image one pixel high still takes one row of blocks.
DWORD FormatRows(D3DX_SURFACEFORMAT format, DWORD height) {
  const FormatInfo* f = FormatInfoOf(format);
  if (!f) return 0;
  return f->blockBytes ? (height + 3) / 4 : height;
}

// Handles the uncompressed formats only; each case must advance the source by its own pixel size.
// Formats without alpha come out opaque.
void DecodeRow(D3DX_SURFACEFORMAT format, const uint8_t* s, DWORD w, uint32_t* out, const PALETTEENTRY* palette) {
  for (DWORD x = 0; x < w; ++x) {
    uint32_t v = 0;
    switch (format) {
      case D3DX_SF_R8G8B8: v = Argb(255, s[2], s[1], s[0]), s += 3; break;
      case D3DX_SF_A8R8G8B8: v = Argb(s[3], s[2], s[1], s[0]), s += 4; break;
      case D3DX_SF_X8R8G8B8: v = Argb(255, s[2], s[1], s[0]), s += 4; break;
      case D3DX_SF_R5G6B5: v = Rgb565(Rd16(s)), s += 2; break;
      case D3DX_SF_R5G5B5:
      case D3DX_SF_A1R5G5B5: {
        uint32_t c = Rd16(s);
        uint32_t a = format == D3DX_SF_R5G5B5 ? 255 : ((c & 0x8000) ? 255 : 0);
        v = Argb(a, Expand5((c >> 10) & 31), Expand5((c >> 5) & 31), Expand5(c & 31)), s += 2;
        break;
      }
      case D3DX_SF_X4R4G4B4:
      case D3DX_SF_A4R4G4B4: {
        uint32_t c = Rd16(s);
        uint32_t a = format == D3DX_SF_X4R4G4B4 ? 255 : Expand4(c >> 12);
        v = Argb(a, Expand4((c >> 8) & 15), Expand4((c >> 4) & 15), Expand4(c & 15)), s += 2;
        break;
      }
      case D3DX_SF_R3G3B2: v = Argb(255, Expand3(s[0] >> 5), Expand3((s[0] >> 2) & 7), Expand2(s[0] & 3)), s += 1; break;
      case D3DX_SF_L8: v = Argb(255, s[0], s[0], s[0]), s += 1; break;
      case D3DX_SF_A8L8: v = Argb(s[1], s[0], s[0], s[0]), s += 2; break;
      // An alpha-only pixel becomes white, so its colour leaves a product unchanged.
      case D3DX_SF_A8: v = Argb(s[0], 255, 255, 255), s += 1; break;
      case D3DX_SF_PALETTE8: {
        // With a palette, alpha is taken from the entry's peFlags; without one, the index is shown
        // as an opaque grey.
        const PALETTEENTRY& p = palette ? palette[s[0]] : PALETTEENTRY{s[0], s[0], s[0], 255};
        v = Argb(palette ? p.peFlags : 255, p.peRed, p.peGreen, p.peBlue), s += 1;
        break;
      }
      default: break;
    }
    out[x] = v;
  }
}

void EncodeRow(D3DX_SURFACEFORMAT format, const uint32_t* in, DWORD w, uint8_t* d) {
  for (DWORD x = 0; x < w; ++x) {
    uint32_t c = in[x], a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (format) {
      case D3DX_SF_R8G8B8: d[0] = uint8_t(b), d[1] = uint8_t(g), d[2] = uint8_t(r), d += 3; break;
      case D3DX_SF_A8R8G8B8:
      case D3DX_SF_X8R8G8B8:
        d[0] = uint8_t(b), d[1] = uint8_t(g), d[2] = uint8_t(r);
        d[3] = uint8_t(format == D3DX_SF_A8R8G8B8 ? a : 255), d += 4;
        break;
      case D3DX_SF_R5G6B5: Wr16(d, (Reduce(r, 31) << 11) | (Reduce(g, 63) << 5) | Reduce(b, 31)), d += 2; break;
      case D3DX_SF_R5G5B5:
      case D3DX_SF_A1R5G5B5: {
        // One-bit alpha is set from 128 upwards. The unused bit of R5G5B5 is written as one, which
        // reads as opaque if the data is taken for A1R5G5B5.
        uint32_t hi = format == D3DX_SF_R5G5B5 ? 0x8000u : (a >= 128 ? 0x8000u : 0u);
        Wr16(d, hi | (Reduce(r, 31) << 10) | (Reduce(g, 31) << 5) | Reduce(b, 31)), d += 2;
        break;
      }
      case D3DX_SF_X4R4G4B4:
      case D3DX_SF_A4R4G4B4: {
        uint32_t hi = format == D3DX_SF_X4R4G4B4 ? 0xF000u : (Reduce(a, 15) << 12);
        Wr16(d, hi | (Reduce(r, 15) << 8) | (Reduce(g, 15) << 4) | Reduce(b, 15)), d += 2;
        break;
      }
      case D3DX_SF_R3G3B2: d[0] = uint8_t((Reduce(r, 7) << 5) | (Reduce(g, 7) << 2) | Reduce(b, 3)), d += 1; break;
      // The weights add up to 256 and 128 rounds the shift, so white stays 255; pure green gives
      // 38378 >> 8 = 149.
      case D3DX_SF_L8: d[0] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8), d += 1; break;
      case D3DX_SF_A8L8: d[0] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8), d[1] = uint8_t(a), d += 2; break;
      case D3DX_SF_A8: d[0] = uint8_t(a), d += 1; break;
      default: break;
    }
  }
}

// The output is packed, w words to a row, while the source steps by pitch, which for DXT spans a
// row of blocks.
void DecodeImage(D3DX_SURFACEFORMAT format, const uint8_t* src, DWORD pitch, DWORD w, DWORD h, uint32_t* out,
                 const PALETTEENTRY* palette) {
  const FormatInfo* f = FormatInfoOf(format);
  if (!f) return;
  if (!f->blockBytes) {
    for (DWORD y = 0; y < h; ++y) DecodeRow(format, src + size_t(y) * pitch, w, out + size_t(y) * w, palette);
    return;
  }
  uint32_t block[16];
  for (DWORD by = 0; by < (h + 3) / 4; ++by)
    for (DWORD bx = 0; bx < (w + 3) / 4; ++bx) {
      DecodeBlock(format, src + size_t(by) * pitch + size_t(bx) * f->blockBytes, block);
      for (DWORD j = 0; j < 4; ++j)
        for (DWORD i = 0; i < 4; ++i) {
          DWORD x = bx * 4 + i, y = by * 4 + j;
          // Blocks at the right and bottom may reach past the image, and those pixels are dropped:
          // at width 5 the second block gives only column 4.
          if (x < w && y < h) out[size_t(y) * w + x] = block[j * 4 + i];
        }
    }
}

void EncodeImage(D3DX_SURFACEFORMAT format, const uint32_t* in, DWORD w, DWORD h, uint8_t* dst, DWORD pitch) {
  const FormatInfo* f = FormatInfoOf(format);
  // An empty image must stop here, as w - 1 and h - 1 below would wrap to huge values.
  if (!f || !w || !h) return;
  if (!f->blockBytes) {
    for (DWORD y = 0; y < h; ++y) EncodeRow(format, in + size_t(y) * w, w, dst + size_t(y) * pitch);
    return;
  }
  uint32_t block[16];
  for (DWORD by = 0; by < (h + 3) / 4; ++by)
    for (DWORD bx = 0; bx < (w + 3) / 4; ++bx) {
      for (DWORD j = 0; j < 4; ++j)
        for (DWORD i = 0; i < 4; ++i) {
          // Pixels past the edge repeat the last column or row, so the padding brings no foreign
          // colour into the block: at width 5 the second block reads column 4 four times.
          DWORD x = std::min(bx * 4 + i, w - 1), y = std::min(by * 4 + j, h - 1);
          block[j * 4 + i] = in[size_t(y) * w + x];
        }
      EncodeBlock(format, block, dst + size_t(by) * pitch + size_t(bx) * f->blockBytes);
    }
}

}  // namespace qorplatform

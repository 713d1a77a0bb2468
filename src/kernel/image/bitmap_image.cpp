// Windows bitmap reader: 1-bit, 4-bit, 8-bit (plain and RLE8), 16-bit, 24-bit
// and 32-bit; 16- and 32-bit pictures through their colour masks.
#include <cstring>
#include <vector>

#include "image/image_internal.h"
#include "qor/kernel/image.h"
#include "qor/platform/fileio.h"

using namespace qorimage;

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxPalette = 256;
static_assert(kInfoHeaderSize + kMaxPalette * 4 == 1064);  // the information block

// Information header offsets.
constexpr size_t kFileOffBits = 10;
constexpr size_t kInfoWidth = 4, kInfoHeight = 8, kInfoBitCount = 14, kInfoCompression = 16, kInfoColorsUsed = 32;

constexpr const char kErr4BitCompressed[] = "Wasn't supported 4 bit Bmp with compression.";
constexpr const char kErr8BitCompression[] = "Unknown format compression for 8 bit Bmp.";
constexpr const char kErr1BitCompressed[] = "Wasn't supported 1 bit Bmp with compression.";
constexpr const char kErr16BitCompression[] = "Unknown format compression for 16 bit Bmp.";
constexpr const char kErrBitCount[] = "Unknown bit count for Bmp.";
constexpr const char kErrMasks[] = "Unknown color masks for Bmp.";

// Compressions that carry colour masks: bit fields (red, green, blue) and
// alpha bit fields (red, green, blue, alpha).
constexpr uint32_t kBitFields = 3, kAlphaBitFields = 6;
// A header of at least this size holds the three colour masks, of at least
// the next the alpha mask too (version 3, 4 and 5 headers).
constexpr uint32_t kInfoWithMasks = 52, kInfoWithAlphaMask = 56;

// One colour mask taken apart: the channel is (pixel & mask) >> shift, of
// 0..max, widened to 8 bits as value x 255 / max (truncated).
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t max = 0;
  uint32_t Get(uint32_t pixel) const {
    return max ? uint32_t(uint64_t((pixel & mask) >> shift) * 255 / max) : 0;
  }
};

// False for a mask whose bits are not one run.
bool MakeChannel(uint32_t mask, Channel& c) {
  c = Channel{};
  if (!mask) return true;
  c.mask = mask;
  while (!((mask >> c.shift) & 1)) ++c.shift;
  c.max = mask >> c.shift;
  return (c.max & (c.max + 1)) == 0;
}

// The four channels of a masked picture; false for masks the reader cannot
// take apart (bits outside the pixel, broken or overlapping runs, no colour).
bool MakeChannels(const uint32_t masks[4], uint16_t bitCount, Channel out[4]) {
  const uint32_t pixelBits = bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1;
  uint32_t seen = 0;
  for (int i = 0; i < 4; ++i) {
    if ((masks[i] & ~pixelBits) || (masks[i] & seen) || !MakeChannel(masks[i], out[i])) return false;
    seen |= masks[i];
  }
  return (masks[0] | masks[1] | masks[2]) != 0;
}

// RLE8 into total pixels at out, through the palette. End of line is skipped
// (rows are taken as complete), a delta ends the picture early. false for a
// run past the picture or the data.
bool DecodeRle8(const uint8_t* bits, size_t bitsSize, const uint32_t (&palette)[kMaxPalette], uint32_t* out,
                size_t total) {
  size_t pos = 0, in = 0;
  for (;;) {
    if (bitsSize - in < 2) return false;
    const uint8_t n = bits[in], v = bits[in + 1];
    in += 2;
    if (n > 0) {
      if (total - pos < n) return false;
      for (uint8_t i = 0; i < n; ++i) out[pos++] = palette[v];
    } else if (v == 0) {
      continue;  // end of line
    } else if (v == 1 || v == 2) {
      return true;  // end of bitmap; delta stops decoding there
    } else {
      const size_t padded = v + (v & 1);
      if (total - pos < v || bitsSize - in < padded) return false;
      for (uint8_t i = 0; i < v; ++i) out[pos++] = palette[bits[in + i]];
      in += padded;
    }
  }
}

}  // namespace

BitmapImage::BitmapImage() : m_width(0), m_height(0), m_alpha(false) { SetTypeName("Windows Bitmap"); }

BitmapImage::~BitmapImage() = default;

uint32_t BitmapImage::GetWidth() { return m_width; }
uint32_t BitmapImage::GetHeight() { return m_height; }
// Only a bitmap whose masks include an alpha mask carries alpha.
bool BitmapImage::HasAlpha() { return m_alpha; }

void BitmapImage::Free() {
  Image::Free();
  m_width = m_height = 0;
  m_alpha = false;
}

HRESULT BitmapImage::Load(const char* name, HANDLE file) {
  return LoadFile(name, file, nullptr, kErrCantFind);
}


HRESULT BitmapImage::LoadMemory(const uint8_t* data, size_t size) {
  Free();
  if (!data || size < kFileHeaderSize + kInfoHeaderSize) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  const uint8_t* info = data + kFileHeaderSize;
  const uint32_t width = Le32(info + kInfoWidth);
  const int32_t signedHeight = static_cast<int32_t>(Le32(info + kInfoHeight));
  // A negative height marks rows stored from the top.
  const bool topDown = signedHeight < 0;
  const uint32_t height = topDown ? 0u - static_cast<uint32_t>(signedHeight) : uint32_t(signedHeight);
  const uint16_t bitCount = Le16(info + kInfoBitCount);
  const uint32_t compression = Le32(info + kInfoCompression);
  // Bit count 0 (a JPEG or PNG inside) and counts that are none of these
  // would leave the picture empty.
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
    SetErrorText(kErrBitCount);
    return E_FAIL;
  }
  uint32_t colors = Le32(info + kInfoColorsUsed);
  if (colors == 0) colors = bitCount == 8 ? 256 : bitCount == 4 ? 16 : bitCount == 1 ? 2 : 0;
  // Later header versions are longer than 40 bytes: the palette follows the
  // whole header, and the bits start where the file header says (bit masks
  // may lie between).
  const uint32_t infoSize = Le32(info);
  size_t at = kFileHeaderSize + kInfoHeaderSize;
  if (infoSize > kInfoHeaderSize) at = kFileHeaderSize + size_t(infoSize);
  if (at > size) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  // Colour masks: inside a header long enough to hold them, else right behind
  // the header (before any palette). 16-bit pictures without them are 5-5-5,
  // 32-bit ones are taken as stored.
  const bool masked = (bitCount == 16 || bitCount == 32) && (compression == kBitFields || compression == kAlphaBitFields);
  uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
  if (masked) {
    const uint32_t needed = compression == kAlphaBitFields ? 4 : 3;
    size_t maskAt = kFileHeaderSize + kInfoHeaderSize;
    uint32_t count = needed;
    if (infoSize >= kInfoHeaderSize + 4 * needed) {
      if (infoSize >= kInfoWithAlphaMask) count = 4;  // the header's alpha mask counts too
    } else {
      maskAt = at;
      at += 4 * size_t(needed);
    }
    if (maskAt + 4 * size_t(count) > size || at > size) {
      SetErrorText(kErrLoading);
      return E_FAIL;
    }
    for (uint32_t i = 0; i < 4; ++i) masks[i] = i < count ? Le32(data + maskAt + 4 * i) : 0;
  }
  if (colors > kMaxPalette || (size - at) / 4 < colors) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  // Unused entries stay zero, so an index past the colour count reads black.
  uint32_t palette[kMaxPalette] = {};
  for (uint32_t i = 0; i < colors; ++i) palette[i] = Le32(data + at + 4 * i);
  at += size_t(colors) * 4;
  const uint32_t bitsOffset = Le32(data + kFileOffBits);
  if (bitsOffset > size) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  if (bitsOffset > at) at = bitsOffset;
  const uint8_t* bits = data + at;
  const size_t bitsSize = size - at;
  if (topDown && compression == 1) {  // run-length bitmaps are always stored from the bottom
    SetErrorText(kErrLoading);
    return E_FAIL;
  }

  if (bitCount == 1 && compression != 0) {
    SetErrorText(kErr1BitCompressed);
    return E_FAIL;
  }
  if ((bitCount == 4 && compression != 0)) {
    SetErrorText(kErr4BitCompressed);
    return E_FAIL;
  }
  if (bitCount == 8 && compression != 0 && compression != 1) {
    SetErrorText(kErr8BitCompression);
    return E_FAIL;
  }
  if (bitCount == 16 && compression != 0 && !masked) {
    SetErrorText(kErr16BitCompression);
    return E_FAIL;
  }
  Channel channels[4];
  if ((masked || bitCount == 16) && !MakeChannels(masks, bitCount, channels)) {
    SetErrorText(kErrMasks);
    return E_FAIL;
  }
  // 32-bit masks that say what the stored bytes already are keep the bytes.
  const bool storedOrder = masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF &&
                           (masks[3] == 0 || masks[3] == 0xFF000000u);
  if (!AllocPixels(width, height)) return E_FAIL;
  m_width = width;
  m_height = height;

  const size_t rowBytes = ((size_t(width) * bitCount + 31) / 32) * 4;
  const bool uncompressed = bitCount != 8 || compression == 0;
  if (uncompressed && rowBytes * height > bitsSize) {
    Free();
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  uint32_t* out = m_pixels;
  if (bitCount == 1) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x) *out++ = palette[(row[x / 8] >> (7 - x % 8)) & 1];
    }
  } else if (bitCount == 4) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t b = row[x / 2];
        *out++ = palette[(x & 1) ? (b & 0x0F) : (b >> 4)];
      }
    }
  } else if (bitCount == 8 && compression == 0) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x) *out++ = palette[row[x]];
    }
  } else if (bitCount == 8) {
    if (!DecodeRle8(bits, bitsSize, palette, out, size_t(width) * height)) {
      Free();
      SetErrorText(kErrLoading);
      return E_FAIL;
    }
  } else if (bitCount == 16) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t v = Le16(row + 2 * x);
        *out++ = channels[2].Get(v) | (channels[1].Get(v) << 8) | (channels[0].Get(v) << 16) |
                 (channels[3].Get(v) << 24);
      }
    }
  } else if (bitCount == 24) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x, row += 3) {
        *out++ = uint32_t(row[0]) | (uint32_t(row[1]) << 8) | (uint32_t(row[2]) << 16);
      }
    }
  } else if (!masked || storedOrder) {  // 32 bits as stored
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x) *out++ = Le32(row + 4 * x);
    }
  } else {  // 32 bits through the masks
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t v = Le32(row + 4 * x);
        *out++ = channels[2].Get(v) | (channels[1].Get(v) << 8) | (channels[0].Get(v) << 16) |
                 (channels[3].Get(v) << 24);
      }
    }
  }
  m_alpha = masked && masks[3] != 0;
  if (topDown) FlipRows(m_pixels, width, height);
  return S_OK;
}

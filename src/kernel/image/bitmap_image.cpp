// Windows bitmap reader: 1-bit, 4-bit, 8-bit (plain and RLE8), 16-bit, 24-bit
// and 32-bit; 16- and 32-bit pictures through their colour masks.
#include <cstring>

#include "image/image_internal.h"
#include "qor/kernel/image.h"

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

// What the file's headers say about the picture, read step by step.
struct Picture {
  uint32_t width = 0, height = 0;
  bool topDown = false;  // rows stored from the top
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colors = 0;
  uint32_t infoSize = 0;
  size_t at = 0;  // the next unread byte: masks, palette, then the bits
  bool masked = false;
  uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
  uint32_t palette[kMaxPalette] = {};  // unused entries stay zero: an index past the colours reads black
  Channel channels[4];
  const uint8_t* bits = nullptr;
  size_t bitsSize = 0;
};

// Each step returns null, or the text of its refusal.

// The information header: size, bit count, compression, colour count.
const char* ReadHeader(const uint8_t* data, size_t size, Picture& p) {
  if (!data || size < kFileHeaderSize + kInfoHeaderSize) return kErrLoading;
  const uint8_t* info = data + kFileHeaderSize;
  p.width = Le32(info + kInfoWidth);
  const int32_t signedHeight = static_cast<int32_t>(Le32(info + kInfoHeight));
  // A negative height marks rows stored from the top.
  p.topDown = signedHeight < 0;
  p.height = p.topDown ? 0u - static_cast<uint32_t>(signedHeight) : uint32_t(signedHeight);
  p.bitCount = Le16(info + kInfoBitCount);
  p.compression = Le32(info + kInfoCompression);
  // Bit count 0 (a JPEG or PNG inside) and counts that are none of these
  // would leave the picture empty.
  const uint16_t b = p.bitCount;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return kErrBitCount;
  p.colors = Le32(info + kInfoColorsUsed);
  if (p.colors == 0) p.colors = b == 8 ? 256 : b == 4 ? 16 : b == 1 ? 2 : 0;
  // Later header versions are longer than 40 bytes: the palette follows the
  // whole header, and the bits start where the file header says (bit masks
  // may lie between).
  p.infoSize = Le32(info);
  p.at = kFileHeaderSize + kInfoHeaderSize;
  if (p.infoSize > kInfoHeaderSize) p.at = kFileHeaderSize + size_t(p.infoSize);
  return p.at > size ? kErrLoading : nullptr;
}

// Colour masks: inside a header long enough to hold them, else right behind
// the header (before any palette). 16-bit pictures without them are 5-5-5,
// 32-bit ones are taken as stored.
const char* ReadMasks(const uint8_t* data, size_t size, Picture& p) {
  p.masked = (p.bitCount == 16 || p.bitCount == 32) &&
             (p.compression == kBitFields || p.compression == kAlphaBitFields);
  if (!p.masked) return nullptr;
  const uint32_t needed = p.compression == kAlphaBitFields ? 4 : 3;
  size_t maskAt = kFileHeaderSize + kInfoHeaderSize;
  uint32_t count = needed;
  if (p.infoSize >= kInfoHeaderSize + 4 * needed) {
    if (p.infoSize >= kInfoWithAlphaMask) count = 4;  // the header's alpha mask counts too
  } else {
    maskAt = p.at;
    p.at += 4 * size_t(needed);
  }
  if (maskAt + 4 * size_t(count) > size || p.at > size) return kErrLoading;
  for (uint32_t i = 0; i < 4; ++i) p.masks[i] = i < count ? Le32(data + maskAt + 4 * i) : 0;
  return nullptr;
}

// The palette, then where the bits start.
const char* ReadPaletteAndBits(const uint8_t* data, size_t size, Picture& p) {
  if (p.colors > kMaxPalette || (size - p.at) / 4 < p.colors) return kErrLoading;
  for (uint32_t i = 0; i < p.colors; ++i) p.palette[i] = Le32(data + p.at + 4 * i);
  p.at += size_t(p.colors) * 4;
  const uint32_t bitsOffset = Le32(data + kFileOffBits);
  if (bitsOffset > size) return kErrLoading;
  if (bitsOffset > p.at) p.at = bitsOffset;
  p.bits = data + p.at;
  p.bitsSize = size - p.at;
  return nullptr;
}

// The compressions each bit count takes, and masks the reader can take apart.
const char* CheckFormat(Picture& p) {
  const uint16_t b = p.bitCount;
  const uint32_t c = p.compression;
  if (p.topDown && c == 1) return kErrLoading;  // run-length bitmaps are always stored from the bottom
  if (b == 1 && c != 0) return kErr1BitCompressed;
  if (b == 4 && c != 0) return kErr4BitCompressed;
  if (b == 8 && c != 0 && c != 1) return kErr8BitCompression;
  if (b == 16 && c != 0 && !p.masked) return kErr16BitCompression;
  if ((p.masked || b == 16) && !MakeChannels(p.masks, b, p.channels)) return kErrMasks;
  return nullptr;
}

// Every pixel of the stored rows, bottom row first, through pixelAt(row, x).
template <class PixelAt>
void EachPixel(const Picture& p, size_t rowBytes, uint32_t* out, PixelAt pixelAt) {
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = p.bits + rowBytes * y;
    for (uint32_t x = 0; x < p.width; ++x) *out++ = pixelAt(row, x);
  }
}

// The rows into out (width x height pixels).
const char* DecodeRows(const Picture& p, uint32_t* out) {
  if (p.bitCount == 8 && p.compression != 0)
    return DecodeRle8(p.bits, p.bitsSize, p.palette, out, size_t(p.width) * p.height) ? nullptr : kErrLoading;
  const size_t rowBytes = ((size_t(p.width) * p.bitCount + 31) / 32) * 4;
  if (rowBytes * p.height > p.bitsSize) return kErrLoading;
  const uint32_t* palette = p.palette;
  const Channel(&c)[4] = p.channels;
  auto throughMasks = [&c](uint32_t v) {
    return c[2].Get(v) | (c[1].Get(v) << 8) | (c[0].Get(v) << 16) | (c[3].Get(v) << 24);
  };
  // 32-bit masks that say what the stored bytes already are keep the bytes.
  const bool storedOrder = p.masks[0] == 0x00FF0000 && p.masks[1] == 0x0000FF00 && p.masks[2] == 0x000000FF &&
                           (p.masks[3] == 0 || p.masks[3] == 0xFF000000u);
  switch (p.bitCount) {
    case 1:
      EachPixel(p, rowBytes, out,
                [=](const uint8_t* row, uint32_t x) { return palette[(row[x / 8] >> (7 - x % 8)) & 1]; });
      break;
    case 4:
      EachPixel(p, rowBytes, out, [=](const uint8_t* row, uint32_t x) {
        const uint8_t b = row[x / 2];
        return palette[(x & 1) ? (b & 0x0F) : (b >> 4)];
      });
      break;
    case 8: EachPixel(p, rowBytes, out, [=](const uint8_t* row, uint32_t x) { return palette[row[x]]; }); break;
    case 16:
      EachPixel(p, rowBytes, out, [&](const uint8_t* row, uint32_t x) { return throughMasks(Le16(row + 2 * x)); });
      break;
    case 24:
      EachPixel(p, rowBytes, out, [](const uint8_t* row, uint32_t x) {
        return uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
      });
      break;
    default:
      if (!p.masked || storedOrder)  // 32 bits as stored
        EachPixel(p, rowBytes, out, [](const uint8_t* row, uint32_t x) { return Le32(row + 4 * x); });
      else  // 32 bits through the masks
        EachPixel(p, rowBytes, out, [&](const uint8_t* row, uint32_t x) { return throughMasks(Le32(row + 4 * x)); });
      break;
  }
  return nullptr;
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
  auto refuse = [this](const char* text) {
    SetErrorText(text);
    return E_FAIL;
  };
  Free();
  Picture p;
  const char* refusal = ReadHeader(data, size, p);
  if (!refusal) refusal = ReadMasks(data, size, p);
  if (!refusal) refusal = ReadPaletteAndBits(data, size, p);
  if (!refusal) refusal = CheckFormat(p);
  if (refusal) return refuse(refusal);
  if (!AllocPixels(p.width, p.height)) return E_FAIL;
  m_width = p.width;
  m_height = p.height;
  refusal = DecodeRows(p, m_pixels);
  if (refusal) {
    Free();
    return refuse(refusal);
  }
  m_alpha = p.masked && p.masks[3] != 0;
  if (p.topDown) FlipRows(m_pixels, p.width, p.height);
  return S_OK;
}

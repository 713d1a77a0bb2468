// Windows bitmap reader: 4-bit, 8-bit (plain and RLE8), 24-bit and 32-bit.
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

}  // namespace

BitmapImage::BitmapImage() : m_width(0), m_height(0) { SetTypeName("Windows Bitmap"); }

BitmapImage::~BitmapImage() = default;

uint32_t BitmapImage::GetWidth() { return m_width; }
uint32_t BitmapImage::GetHeight() { return m_height; }

void BitmapImage::Free() {
  Image::Free();
  m_width = m_height = 0;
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
  uint32_t colors = Le32(info + kInfoColorsUsed);
  if (colors == 0) colors = bitCount == 8 ? 256 : bitCount == 4 ? 16 : 0;
  // Later header versions are longer than 40 bytes: the palette follows the
  // whole header, and the bits start where the file header says (bit masks
  // may lie between).
  const uint32_t infoSize = Le32(info);
  size_t at = kFileHeaderSize + kInfoHeaderSize;
  if (infoSize > kInfoHeaderSize) at = kFileHeaderSize + size_t(infoSize);
  if (colors > kMaxPalette || at > size || (size - at) / 4 < colors) {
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

  if ((bitCount == 4 && compression != 0)) {
    SetErrorText(kErr4BitCompressed);
    return E_FAIL;
  }
  if (bitCount == 8 && compression != 0 && compression != 1) {
    SetErrorText(kErr8BitCompression);
    return E_FAIL;
  }
  if (!AllocPixels(width, height)) return E_FAIL;
  m_width = width;
  m_height = height;

  const size_t rowBytes = ((size_t(width) * bitCount + 31) / 32) * 4;
  const bool uncompressed = bitCount == 4 || bitCount == 24 || bitCount == 32 || (bitCount == 8 && compression == 0);
  if (uncompressed && rowBytes * height > bitsSize) {
    Free();
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  uint32_t* out = m_pixels;
  if (bitCount == 4) {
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
    // RLE8. End of line is skipped (rows are taken as complete), a delta ends
    // the picture early. A run past the picture or the data is an error.
    const size_t total = size_t(width) * height;
    size_t pos = 0, in = 0;
    for (;;) {
      if (bitsSize - in < 2) {
        Free();
        SetErrorText(kErrLoading);
        return E_FAIL;
      }
      const uint8_t n = bits[in], v = bits[in + 1];
      in += 2;
      if (n > 0) {
        if (total - pos < n) {
          Free();
          SetErrorText(kErrLoading);
          return E_FAIL;
        }
        for (uint8_t i = 0; i < n; ++i) out[pos++] = palette[v];
      } else if (v == 0) {
        continue;  // end of line
      } else if (v == 1 || v == 2) {
        break;  // end of bitmap; delta stops decoding there
      } else {
        const size_t padded = v + (v & 1);
        if (total - pos < v || bitsSize - in < padded) {
          Free();
          SetErrorText(kErrLoading);
          return E_FAIL;
        }
        for (uint8_t i = 0; i < v; ++i) out[pos++] = palette[bits[in + i]];
        in += padded;
      }
    }
  } else if (bitCount == 24) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x, row += 3) {
        *out++ = uint32_t(row[0]) | (uint32_t(row[1]) << 8) | (uint32_t(row[2]) << 16);
      }
    }
  } else if (bitCount == 32) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x) out[size_t(y) * width + x] = Le32(row + 4 * x);
    }
  }
  // Other depths (1, 16 bits) leave the picture empty.
  if (topDown) FlipRows(m_pixels, width, height);
  return S_OK;
}

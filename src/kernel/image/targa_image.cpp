// Targa reader: uncompressed (type 2) and run-length (type 10) true-colour
// files of 24 or 32 bits, bottom-left or top-left origin.
#include <cstring>

#include "image/image_internal.h"
#include "qor/kernel/image.h"

using namespace qorimage;

namespace {
// Decodes Targa bytes into m_pixels, one uint32_t per pixel. Load leaves fetching the bytes to
// LoadFile, while LoadMemory checks the header, keeps it in m_header and only then allocates and
// fills the pixels. The size getters and HasAlpha answer from m_header, and FlipVertical keeps its
// origin bit in step with the row order.
constexpr uint8_t kTopOrigin = 0x20;
}

TargaImage::TargaImage() : m_header{} { SetTypeName("Targa"); }

TargaImage::~TargaImage() = default;

uint32_t TargaImage::GetWidth() { return m_header.width; }
uint32_t TargaImage::GetHeight() { return m_header.height; }

void TargaImage::FlipVertical() {
  Image::FlipVertical();
  // Toggling the bit records the new row order: the flip that ends LoadMemory clears it for a
  // top-origin file, and another flip sets it again.
  m_header.descriptor ^= kTopOrigin;
}

bool TargaImage::HasAlpha() { return m_header.pixelDepth == 32; }

HRESULT TargaImage::Load(const char* name, HANDLE file) {
  return LoadFile(name, file, kErrDontFind, kErrInvalidHandle);
}

HRESULT TargaImage::LoadMemory(const uint8_t* data, size_t size) {
  Free();
  m_header = TargaHeader{};
  if (!data || size < QOR_TARGA_HEADER_SIZE) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  TargaHeader h;
  h.idLength = data[0];
  h.colorMapType = data[1];
  h.imageType = data[2];
  h.colorMapFirst = Le16(data + 3);
  h.colorMapLength = Le16(data + 5);
  h.colorMapEntrySize = data[7];
  h.xOrigin = Le16(data + 8);
  h.yOrigin = Le16(data + 10);
  h.width = Le16(data + 12);
  h.height = Le16(data + 14);
  h.pixelDepth = data[16];
  h.descriptor = data[17];

  const bool knownType = h.imageType == 2 || h.imageType == 10;
  const bool knownDepth = h.pixelDepth == 24 || h.pixelDepth == 32;
  // A colour map in front of true-colour pixels is skipped.
  size_t at = QOR_TARGA_HEADER_SIZE + h.idLength;
  // The map's size is counted in bits and rounded up to bytes: 256 entries of 24 bits are 6144
  // bits, so 768 bytes.
  if (h.colorMapType == 1) at += (size_t(h.colorMapLength) * h.colorMapEntrySize + 7) / 8;
  if (!knownType || !knownDepth || at > size || !SizeOk(h.width, h.height)) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  m_header = h;
  SetTypeName(h.imageType == 10 ? "Targa RLE" : "Targa");
  const uint8_t* in = data + at;
  const size_t inSize = size - at;
  const size_t bpp = h.pixelDepth / 8;
  const size_t total = size_t(h.width) * h.height;
  if (!AllocPixels(h.width, h.height)) return E_FAIL;

  auto pixel = [bpp](const uint8_t* p) {
    // A 24-bit pixel leaves the top byte 0: bytes 0x10, 0x20, 0x30 give 0x00302010.
    return bpp == 4 ? Le32(p) : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  };
  if (h.imageType == 2) {
    // Counts whole pixels by division, so no product can overflow: 11 bytes at 24 bits hold 3, too
    // few for a 2 by 2 image.
    if (inSize / bpp < total) {
      Free();
      SetErrorText(kErrLoading);
      return E_FAIL;
    }
    for (size_t i = 0; i < total; ++i) m_pixels[i] = pixel(in + i * bpp);
  } else {
    size_t pos = 0, read = 0;
    while (pos < total) {
      if (read >= inSize) {
        Free();
        SetErrorText(kErrLoading);
        return E_FAIL;
      }
      const uint8_t head = in[read++];
      // The low seven bits hold the count less one: 0x82 repeats one pixel 3 times, 0x02 precedes
      // 3 separate pixels.
      const size_t count = (head & 0x7F) + 1u;
      const size_t need = head >= 128 ? bpp : bpp * count;
      // Both limits are tested before the packet writes anything, so one that overruns the image
      // or the input fails the load.
      if (total - pos < count || inSize - read < need) {
        Free();
        SetErrorText(kErrLoading);
        return E_FAIL;
      }
      if (head >= 128) {
        const uint32_t v = pixel(in + read);
        for (size_t i = 0; i < count; ++i) m_pixels[pos++] = v;
      } else {
        for (size_t i = 0; i < count; ++i) m_pixels[pos++] = pixel(in + read + i * bpp);
      }
      read += need;
    }
  }
  // Keep the bottom row first whatever the file's origin.
  if (m_header.descriptor & kTopOrigin) FlipVertical();
  return S_OK;
}

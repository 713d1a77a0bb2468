// A 24-bit DIB filled from an image, for viewing pictures and their alpha.
#include <cstdlib>
#include <cstring>

#include "image/image_internal.h"
#include "qor/kernel/image.h"

using namespace qorimage;

namespace {
// Builds a 24-bit bitmap, header and rows in separate allocations, and fills it from a decoded
// image. Create sizes and clears the buffers, and FromImage calls it when the image's size differs
// from the one held, then converts row by row. Depending on the mode, a picture with alpha is
// shown in plain colour, as its alpha in grey, or blended over a checkerboard.
constexpr size_t kDibHeaderSize = 40;

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
}  // namespace

DibView::DibView() : m_header(nullptr), m_bits(nullptr), m_width(0), m_height(0), m_pitch(0) {}

DibView::~DibView() { Free(); }

// Also clears up after a half-failed Create, since freeing a null pointer does nothing.
void DibView::Free() {
  std::free(m_header);
  std::free(m_bits);
  m_header = m_bits = nullptr;
  m_width = m_height = m_pitch = 0;
}

HRESULT DibView::Create(uint32_t width, uint32_t height, bool fill, uint8_t value) {
  Free();
  if (!SizeOk(width, height)) return E_FAIL;
  // DIB rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and get a pitch of 16.
  const uint32_t pitch = (width * 3 + 3) & ~3u;
  m_header = static_cast<uint8_t*>(std::calloc(1, kDibHeaderSize));
  m_bits = static_cast<uint8_t*>(std::malloc(size_t(pitch) * height));
  if (!m_header || !m_bits) {
    Free();
    return E_FAIL;
  }
  std::memset(m_bits, fill ? value : 0, size_t(pitch) * height);
  Put32(m_header + 0, kDibHeaderSize);
  Put32(m_header + 4, width);
  Put32(m_header + 8, height);  // positive: bottom row first
  // The header was zeroed by calloc, so the low byte is enough for this 16-bit field and the next.
  m_header[12] = 1;             // planes
  m_header[14] = 24;            // bits per pixel
  Put32(m_header + 20, pitch * height);
  m_width = width;
  m_height = height;
  m_pitch = pitch;
  return S_OK;
}

HRESULT DibView::FromImage(Image* image, int mode) {
  if (!image || !image->GetPixels()) return E_FAIL;
  const uint32_t width = image->GetWidth(), height = image->GetHeight();
  if (width != m_width || height != m_height || !m_bits) {
    if (FAILED(Create(width, height))) return E_FAIL;
  }
  const bool alpha = image->HasAlpha();
  const uint32_t* src = image->GetPixels();
  // Both keep the bottom row first, so row y maps to row y.
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = m_bits + size_t(y) * m_pitch;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = src[size_t(y) * width + x];
      uint32_t c[3] = {p & 255, (p >> 8) & 255, (p >> 16) & 255};
      const uint32_t a = p >> 24;
      if (alpha && mode == 1) {
        c[0] = c[1] = c[2] = a;
      } else if (alpha && mode == 2) {
        // Squares of 8 x 8 pixels alternate between white and black, starting with white at the
        // bottom left.
        const uint32_t back = (((x / 8) + (y / 8)) & 1) ? 0 : 255;
        // Blends straight, not premultiplied, colour: 200 at alpha 128 gives 227 over white and
        // 100 over black.
        for (uint32_t& v : c) v = (v * a + back * (255 - a)) / 255;
      }
      row[3 * x + 0] = uint8_t(c[0]);
      row[3 * x + 1] = uint8_t(c[1]);
      row[3 * x + 2] = uint8_t(c[2]);
    }
  }
  return S_OK;
}

void DibView::Paint(HWND) {}

// DDS files decoded into 32-bit pixels in software: 16-bit layouts widened
// channel by channel, 24- and 32-bit copied, DXT1 to DXT5 decompressed.
#include <cstdio>
#include <cstring>

#include "image/image_internal.h"
#include "qor/kernel/image.h"

using namespace qorimage;

namespace {

// Turns a DDS file in memory into 32-bit pixels with blue in the lowest byte and the bottom row
// first. LoadMemory checks the header and the data size, then either sends DXT blocks through
// DecodeDXT or widens packed pixels through one Channel per mask. The block helpers share a
// 16-pixel scratch array: colour is written first, alpha is merged into its top byte, and
// premultiplied colour is undone last, so their order matters. Both routes write rows from the
// top, and a single flip at the end brings them into the buffer's order.
uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return b | (g << 8) | (r << 16) | (a << 24); }

// 5:6:5 colour to 8-bit channels by bit replication.
void Expand565(uint16_t c, uint32_t& r, uint32_t& g, uint32_t& b) {
  r = (c >> 11) & 31;
  g = (c >> 5) & 63;
  b = c & 31;
  // Copying the top bits into the freed low bits makes full scale reach 255: 31 gives 248 | 7 =
  // 255, and 16 gives 128 | 4 = 132.
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
}

// The colour half of a block: four colours and sixteen 2-bit indices. In the
// 3-colour mode (c0 <= c1, DXT1 only) index 3 is transparent black.
void DecodeColorBlock(const uint8_t* block, bool allowThreeColor, uint32_t out[16]) {
  const uint16_t c0 = Le16(block), c1 = Le16(block + 2);
  uint32_t r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
  Expand565(c0, r[0], g[0], b[0]);
  Expand565(c1, r[1], g[1], b[1]);
  // The order of the two stored colours selects the mode. DXT2 to DXT5 pass false, so they get
  // four colours whatever the order, since their alpha comes from the other half of the block.
  if (c0 > c1 || !allowThreeColor) {
    r[2] = (2 * r[0] + r[1]) / 3; g[2] = (2 * g[0] + g[1]) / 3; b[2] = (2 * b[0] + b[1]) / 3;
    r[3] = (r[0] + 2 * r[1]) / 3; g[3] = (g[0] + 2 * g[1]) / 3; b[3] = (b[0] + 2 * b[1]) / 3;
  } else {
    r[2] = (r[0] + r[1]) / 2; g[2] = (g[0] + g[1]) / 2; b[2] = (b[0] + b[1]) / 2;
    r[3] = g[3] = b[3] = 0;
    a[3] = 0;
  }
  const uint32_t bits = Le32(block + 4);
  for (int i = 0; i < 16; ++i) {
    // Pixel 0 uses the lowest two bits, so a first index byte of 0xE4 gives the top row the
    // colours 0, 1, 2, 3.
    const uint32_t k = (bits >> (2 * i)) & 3;
    out[i] = Pack(r[k], g[k], b[k], a[k]);
  }
}

// Replaces the alpha of the decoded colours with 4-bit values, two to a byte, the low half first.
// Multiplying by 17 spreads 0..15 over 0..255: 8 becomes 136 and 15 becomes 255.
void DecodeExplicitAlpha(const uint8_t* block, uint32_t px[16]) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t a4 = (block[i / 2] >> ((i & 1) * 4)) & 15;
    px[i] = (px[i] & 0x00FFFFFFu) | ((a4 * 17) << 24);
  }
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint32_t px[16]) {
  uint32_t a[8];
  a[0] = block[0];
  a[1] = block[1];
  // A larger first value gives six steps between the ends: 255 and 0 give 218 for index 2 and 36
  // for index 7. Otherwise there are four steps, and indices 6 and 7 are fixed at 0 and 255.
  if (a[0] > a[1]) {
    for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
  } else {
    for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
    a[6] = 0;
    a[7] = 255;
  }
  // The sixteen 3-bit indices cross byte borders, so the six bytes are joined into one 48-bit
  // number before they are taken apart.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) {
    px[i] = (px[i] & 0x00FFFFFFu) | (a[(bits >> (3 * i)) & 7] << 24);
  }
}

// Premultiplied colour (DXT2, DXT4) back to straight colour.
void Unpremultiply(uint32_t px[16]) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t a = px[i] >> 24;
    // Alpha 0 would divide by zero, and alpha 255 leaves the colour as it is.
    if (a == 0 || a == 255) continue;
    uint32_t c[3] = {px[i] & 255, (px[i] >> 8) & 255, (px[i] >> 16) & 255};
    // With alpha 128 a stored 64 becomes 127. A stored 200 would become 398, more than a byte
    // holds, so it is capped at 255 to keep it out of the next channel.
    for (uint32_t& v : c) v = v * 255 / a > 255 ? 255 : v * 255 / a;
    px[i] = c[0] | (c[1] << 8) | (c[2] << 16) | (a << 24);
  }
}

// Decodes a top level of DXTn blocks (rows from the top) into out (rows from
// the top). n is 1..5; data holds at least the level's blocks.
void DecodeDXT(int n, const uint8_t* data, uint32_t width, uint32_t height, uint32_t* out) {
  // Sides are rounded up to whole blocks: a width of 5 takes two blocks per row.
  const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
  const size_t blockBytes = n == 1 ? 8 : 16;
  uint32_t px[16];
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const uint8_t* block = data + (size_t(by) * bw + bx) * blockBytes;
      if (n == 1) {
        DecodeColorBlock(block, true, px);
      } else {
        // In a 16-byte block the alpha half comes first and the colour half second. Colour must be
        // decoded first, because it fills px whole and would overwrite the alpha.
        DecodeColorBlock(block + 8, false, px);
        if (n <= 3) DecodeExplicitAlpha(block, px);
        else DecodeInterpolatedAlpha(block, px);
        if (n == 2 || n == 4) Unpremultiply(px);
      }
      // Blocks on the right and bottom edges may reach past the picture. Their surplus pixels are
      // dropped here, which keeps the writes inside out.
      for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y) {
        for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x) {
          out[size_t(by * 4 + y) * width + bx * 4 + x] = px[y * 4 + x];
        }
      }
    }
  }
}

// One channel of a packed pixel: its mask's shift and maximum.
struct Channel {
  uint32_t mask, shift, max;
  explicit Channel(uint32_t m) : mask(m), shift(0), max(0) {
    // An absent mask has no set bit for the loop below to stop at.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  // Scales the channel to 0..255, truncated: mask 0x07E0 has shift 5 and max 63, so 0x0400 gives
  // 32 * 255 / 63 = 129. A channel without a mask returns absent, which also avoids dividing by a
  // max of 0.
  uint32_t Widen(uint32_t v, uint32_t absent) const {
    if (!mask) return absent;
    return ((v & mask) >> shift) * 255 / max;
  }
};

}  // namespace

DDSurfaceImage::DDSurfaceImage() : m_width(0), m_height(0), m_alpha(false) { SetTypeName("DD Surface"); }

DDSurfaceImage::~DDSurfaceImage() = default;

uint32_t DDSurfaceImage::GetWidth() { return m_width; }
uint32_t DDSurfaceImage::GetHeight() { return m_height; }
bool DDSurfaceImage::HasAlpha() { return m_alpha; }

HRESULT DDSurfaceImage::Load(const char* name, HANDLE file) {
  return LoadFile(name, file, kErrDontFind, kErrInvalidHandle);
}

HRESULT DDSurfaceImage::LoadMemory(const uint8_t* data, size_t size) {
  // The old picture and its size go first, so a refused load leaves an empty image of size 0 x 0.
  Free();
  m_width = m_height = 0;
  m_alpha = false;
  if (!data || size < 4 + QOR_DDSD_FILE_SIZE || std::memcmp(data, "DDS ", 4) != 0) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  DDSURFACEDESC2 d;
  qorDDSD_FromBytes(data + 4, &d);
  const uint8_t* in = data + 4 + QOR_DDSD_FILE_SIZE;
  const size_t inSize = size - 4 - QOR_DDSD_FILE_SIZE;
  const uint32_t width = d.dwWidth, height = d.dwHeight;
  const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
  if (!SizeOk(width, height)) {
    SetErrorText(kErrLoading);
    return E_FAIL;
  }
  char name[64];
  const unsigned mips = d.dwMipMapCount;
  if (pf.dwFlags & DDPF_FOURCC) {
    int n = 0;
    switch (pf.dwFourCC) {
      case FOURCC_DXT1: n = 1; break;
      case FOURCC_DXT2: n = 2; break;
      case FOURCC_DXT3: n = 3; break;
      case FOURCC_DXT4: n = 4; break;
      case FOURCC_DXT5: n = 5; break;
      default: break;
    }
    // The size is worked out in 64 bits and checked before decoding, as DecodeDXT does no bounds
    // checks on its input. A 5 x 5 DXT1 picture needs 2 * 2 * 8 = 32 bytes.
    const uint64_t need = uint64_t((width + 3) / 4) * ((height + 3) / 4) * (n == 1 ? 8 : 16);
    if (n == 0 || need > inSize) {
      SetErrorText(kErrLoading);
      return E_FAIL;
    }
    if (!AllocPixels(width, height)) return E_FAIL;
    DecodeDXT(n, in, width, height, m_pixels);
    std::snprintf(name, sizeof(name), "DXT%d %umips", n, mips);
  } else {
    const uint32_t bits = pf.dwRGBBitCount;
    const Channel r(pf.dwRBitMask), g(pf.dwGBitMask), b(pf.dwBBitMask);
    // The alpha mask counts only when the format flags announce alpha; otherwise 16-bit pixels
    // come out opaque.
    const Channel a((pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0);
    const char* layout = nullptr;
    // 16-bit pictures must match one of three colour mask sets exactly, while 24 and 32 bits are
    // accepted by their bit count alone.
    if (bits == 16 && pf.dwRBitMask == 0x7C00 && pf.dwGBitMask == 0x03E0 && pf.dwBBitMask == 0x1F) {
      layout = a.mask == 0x8000 ? "DDS1555" : "DDS0555";
    } else if (bits == 16 && pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 && pf.dwBBitMask == 0x1F) {
      layout = "DDS0565";
    } else if (bits == 16 && pf.dwRBitMask == 0x0F00 && pf.dwGBitMask == 0x00F0 && pf.dwBBitMask == 0x0F) {
      layout = "DDS4444";
    } else if (bits == 24) {
      layout = "DDS0888";
    } else if (bits == 32) {
      layout = a.mask ? "DDS8888" : "DDS0888";
    }
    const size_t bpp = bits / 8;
    // Pixels are read as one packed run without row padding, so this product is the whole amount
    // the loop reads.
    if (!layout || !(pf.dwFlags & DDPF_RGB) || uint64_t(width) * height * bpp > inSize) {
      SetErrorText(kErrLoading);
      return E_FAIL;
    }
    if (!AllocPixels(width, height)) return E_FAIL;
    const size_t total = size_t(width) * height;
    for (size_t i = 0; i < total; ++i) {
      const uint8_t* p = in + i * bpp;
      if (bpp == 2) {
        const uint32_t v = Le16(p);
        m_pixels[i] = Pack(r.Widen(v, 0), g.Widen(v, 0), b.Widen(v, 0), a.Widen(v, 255));
      } else if (bpp == 3) {
        m_pixels[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | 0xFF000000u;
      } else {
        m_pixels[i] = Le32(p);
      }
    }
    std::snprintf(name, sizeof(name), "%s %umips", layout, mips);
  }
  // DDS rows run from the top; the pixel buffer starts at the bottom.
  FlipRows(m_pixels, width, height);
  m_width = width;
  m_height = height;
  m_alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0;
  SetTypeName(name);
  return S_OK;
}

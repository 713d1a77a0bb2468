// The 124-byte file layout of a surface description, field by field
// (little-endian). In memory the description holds a real pointer and is larger.
#include <cstring>

#include "qor/platform/d3dtypes.h"

namespace {

// Converts a surface description between its fixed file form and the in-memory structure. Both
// directions use one table of offsets and a pair of byte-wise helpers, so host byte order, padding
// and pointer width have no effect on the file. The two converters mirror each other, and a change
// to a field or offset has to be made in both. The surface pointer is not carried either way.
DWORD Get32(const uint8_t* b, size_t at) {
  return static_cast<DWORD>(b[at]) | (static_cast<DWORD>(b[at + 1]) << 8) | (static_cast<DWORD>(b[at + 2]) << 16) |
         (static_cast<DWORD>(b[at + 3]) << 24);
}

// Low byte first, the reverse of Get32: 0x11223344 is stored as 44 33 22 11.
void Put32(uint8_t* b, size_t at, DWORD v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
  b[at + 2] = static_cast<uint8_t>(v >> 16);
  b[at + 3] = static_cast<uint8_t>(v >> 24);
}

// Offsets of the file layout.
constexpr size_t kSize = 0, kFlags = 4, kHeight = 8, kWidth = 12, kPitch = 16, kBackBuffers = 20, kMips = 24,
                 kAlphaDepth = 28, kReserved = 32, kSurface = 36, kKeys = 40, kPixelFormat = 72, kCaps = 104,
                 kTextureStage = 120;
// The last field starts at 120 and takes 4 bytes, which makes 124.
static_assert(kTextureStage + 4 == QOR_DDSD_FILE_SIZE);
// Checks that the blocks meet without gaps: four colour keys of 8 bytes fill 40 to 72, eight pixel
// format fields fill 72 to 104, and four caps words fill 104 to 120.
static_assert(kPixelFormat + 32 == kCaps && kCaps + 16 == kTextureStage && kKeys + 32 == kPixelFormat);

}  // namespace

// The caller must supply all 124 bytes. Values are copied as they stand, dwSize and the flags
// included, so checking them is left to the caller.
void qorDDSD_FromBytes(const uint8_t bytes[QOR_DDSD_FILE_SIZE], DDSURFACEDESC2* d) {
  std::memset(d, 0, sizeof(*d));
  d->dwSize = Get32(bytes, kSize);
  d->dwFlags = Get32(bytes, kFlags);
  d->dwHeight = Get32(bytes, kHeight);
  d->dwWidth = Get32(bytes, kWidth);
  d->dwLinearSize = Get32(bytes, kPitch);
  d->dwBackBufferCount = Get32(bytes, kBackBuffers);
  d->dwMipMapCount = Get32(bytes, kMips);
  d->dwAlphaBitDepth = Get32(bytes, kAlphaDepth);
  d->dwReserved = Get32(bytes, kReserved);
  d->lpSurface = nullptr;  // the file's pointer field means nothing here
  // Listed in file order. Key 2, the source overlay, has its low value at 40 + 16 = 56 and its
  // high value at 60.
  DDCOLORKEY* keys[4] = {&d->ddckCKDestOverlay, &d->ddckCKDestBlt, &d->ddckCKSrcOverlay, &d->ddckCKSrcBlt};
  for (size_t i = 0; i < 4; ++i) {
    keys[i]->dwColorSpaceLowValue = Get32(bytes, kKeys + 8 * i);
    keys[i]->dwColorSpaceHighValue = Get32(bytes, kKeys + 8 * i + 4);
  }
  DDPIXELFORMAT& pf = d->ddpfPixelFormat;
  pf.dwSize = Get32(bytes, kPixelFormat + 0);
  pf.dwFlags = Get32(bytes, kPixelFormat + 4);
  pf.dwFourCC = Get32(bytes, kPixelFormat + 8);
  pf.dwRGBBitCount = Get32(bytes, kPixelFormat + 12);
  pf.dwRBitMask = Get32(bytes, kPixelFormat + 16);
  pf.dwGBitMask = Get32(bytes, kPixelFormat + 20);
  pf.dwBBitMask = Get32(bytes, kPixelFormat + 24);
  pf.dwRGBAlphaBitMask = Get32(bytes, kPixelFormat + 28);
  d->ddsCaps.dwCaps = Get32(bytes, kCaps + 0);
  d->ddsCaps.dwCaps2 = Get32(bytes, kCaps + 4);
  d->ddsCaps.dwCaps3 = Get32(bytes, kCaps + 8);
  d->ddsCaps.dwCaps4 = Get32(bytes, kCaps + 12);
  d->dwTextureStage = Get32(bytes, kTextureStage);
}

void qorDDSD_ToBytes(const DDSURFACEDESC2* d, uint8_t bytes[QOR_DDSD_FILE_SIZE]) {
  std::memset(bytes, 0, QOR_DDSD_FILE_SIZE);
  Put32(bytes, kSize, d->dwSize);
  Put32(bytes, kFlags, d->dwFlags);
  Put32(bytes, kHeight, d->dwHeight);
  Put32(bytes, kWidth, d->dwWidth);
  Put32(bytes, kPitch, d->dwLinearSize);
  Put32(bytes, kBackBuffers, d->dwBackBufferCount);
  Put32(bytes, kMips, d->dwMipMapCount);
  Put32(bytes, kAlphaDepth, d->dwAlphaBitDepth);
  Put32(bytes, kReserved, d->dwReserved);
  // A memory address has no meaning in a file, so zero is written whatever lpSurface holds.
  Put32(bytes, kSurface, 0);
  // Must keep the same order as in qorDDSD_FromBytes, or a round trip would swap the keys.
  const DDCOLORKEY* keys[4] = {&d->ddckCKDestOverlay, &d->ddckCKDestBlt, &d->ddckCKSrcOverlay, &d->ddckCKSrcBlt};
  for (size_t i = 0; i < 4; ++i) {
    Put32(bytes, kKeys + 8 * i, keys[i]->dwColorSpaceLowValue);
    Put32(bytes, kKeys + 8 * i + 4, keys[i]->dwColorSpaceHighValue);
  }
  const DDPIXELFORMAT& pf = d->ddpfPixelFormat;
  Put32(bytes, kPixelFormat + 0, pf.dwSize);
  Put32(bytes, kPixelFormat + 4, pf.dwFlags);
  Put32(bytes, kPixelFormat + 8, pf.dwFourCC);
  Put32(bytes, kPixelFormat + 12, pf.dwRGBBitCount);
  Put32(bytes, kPixelFormat + 16, pf.dwRBitMask);
  Put32(bytes, kPixelFormat + 20, pf.dwGBitMask);
  Put32(bytes, kPixelFormat + 24, pf.dwBBitMask);
  Put32(bytes, kPixelFormat + 28, pf.dwRGBAlphaBitMask);
  Put32(bytes, kCaps + 0, d->ddsCaps.dwCaps);
  Put32(bytes, kCaps + 4, d->ddsCaps.dwCaps2);
  Put32(bytes, kCaps + 8, d->ddsCaps.dwCaps3);
  Put32(bytes, kCaps + 12, d->ddsCaps.dwCaps4);
  Put32(bytes, kTextureStage, d->dwTextureStage);
}

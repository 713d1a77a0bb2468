// D3DX textures: requirements, creation with mip chains, loading from memory
// and from surfaces (any format to any format, filtered mip generation), the
// file loader hook, format helpers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/internal.h"

namespace qorplatform {
namespace {

// Loads move pixels through one common form, a tightly packed vector of 32-bit ARGB. The source is
// decoded into it, resampled if it came from a surface, and encoded into a rectangle of one level;
// when the caller names no level, the smaller levels are then filtered down from that one.
// Creation first settles format and size through D3DXCheckTextureRequirements and makes the
// surface from the result. File loading is handed to the callback kept here, which must be set
// before such a call can succeed. A locked surface makes reads and stores fail with
// DDERR_SURFACEBUSY.
QorD3DXTextureFileLoader g_fileLoader = nullptr;

// The cast gives null for a null pointer or for a device that is not this library's own class, so
// callers need one test of the result to reject both.
std::shared_ptr<GLShared> GLOf(IDirect3DDevice7* device) {
  auto* d = dynamic_cast<Device*>(device);
  return d ? d->GL() : nullptr;
}

// The box filter of the next mip level, which halves one or both sides: each
// destination pixel the rounded mean of the 2 × 2, 2 × 1 or 1 × 2 source
// pixels it covers, in whole numbers. The general filter below gives the same
// bytes (its weights are all 1 there and a division by 2 or 4 is exact) at
// many times the cost, and every texture's chain goes through here.
void HalveBox(const std::vector<uint32_t>& src, DWORD sw, DWORD sh, std::vector<uint32_t>& dst, DWORD dw,
              DWORD dh) {
  // Each ratio must be 1 or 2, and at least one must be 2: Resample returns before this for equal
  // sizes. dst must already hold dw × dh pixels. The shift is then 1 for two source pixels and 2
  // for four, and half is the matching rounding term, 1 or 2.
  const DWORD rx = sw / dw, ry = sh / dh;
  const unsigned shift = (rx - 1) + (ry - 1), half = (1u << shift) >> 1;
  for (DWORD y = 0; y < dh; ++y) {
    const uint32_t* row0 = &src[size_t(y) * ry * sw];
    // When the height is kept, ry is 1 and row1 is row0 itself, so the loop needs no separate case
    // for it.
    const uint32_t* row1 = row0 + (ry - 1) * size_t(sw);
    for (DWORD x = 0; x < dw; ++x) {
      const uint32_t a = row0[x * rx], b = row0[x * rx + rx - 1], c = row1[x * rx], d = row1[x * rx + rx - 1];
      uint32_t out = 0;
      for (unsigned k = 0; k < 32; k += 8) {
        // With one side kept whole, a and b (or a and c) are the same pixel:
        // the sum of all four counts it twice, so it is halved once more.
        unsigned sum = ((a >> k) & 255) + ((b >> k) & 255) + ((c >> k) & 255) + ((d >> k) & 255);
        // Example for 2 × 1 with channel values 10 and 13: the four reads sum to 46, halved to 23,
        // and (23 + 1) >> 1 gives 12, which is 11.5 rounded up.
        if (shift < 2) sum >>= 1;
        out |= ((sum + half) >> shift) << k;
      }
      dst[size_t(y) * dw + x] = out;
    }
  }
}

// Resamples an ARGB image to another size: point takes the nearest source
// pixel; linear averages the source area a destination pixel covers (box)
// when shrinking and interpolates when growing.
void Resample(const std::vector<uint32_t>& src, DWORD sw, DWORD sh, std::vector<uint32_t>& dst, DWORD dw, DWORD dh,
              bool linear) {
  // src and dst must be different vectors, because this clears dst before src is read. It also
  // gives dst the size that HalveBox and the loops below write into.
  dst.assign(size_t(dw) * dh, 0);
  if (sw == dw && sh == dh) {
    dst = src;
    return;
  }
  // Each side is tested by itself, so 8 × 1 to 4 × 1 takes the fast path as well as 8 × 8 to 4 ×
  // 4. An odd side such as 5 to 2 goes to the general filter.
  if (linear && (sw == dw || sw == 2 * dw) && (sh == dh || sh == 2 * dh)) {
    HalveBox(src, sw, sh, dst, dw, dh);
    return;
  }
  for (DWORD y = 0; y < dh; ++y)
    for (DWORD x = 0; x < dw; ++x) {
      if (!linear) {
        // The 64-bit product keeps x * sw from overflowing. The division rounds down, so shrinking
        // 4 pixels to 2 takes source pixels 0 and 2, and the index stays below sw because x is
        // below dw.
        DWORD sx = DWORD(uint64_t(x) * sw / dw), sy = DWORD(uint64_t(y) * sh / dh);
        dst[size_t(y) * dw + x] = src[size_t(sy) * sw + sx];
        continue;
      }
      // Source footprint [x0, x1) × [y0, y1) in source pixels.
      double fx0 = double(x) * sw / dw, fx1 = double(x + 1) * sw / dw;
      double fy0 = double(y) * sh / dh, fy1 = double(y + 1) * sh / dh;
      double acc[4] = {0, 0, 0, 0}, wsum = 0;
      // Both sides must be kept or grow for interpolation. If one side shrinks while the other
      // grows, the area average below handles both.
      if (fx1 - fx0 <= 1.0 && fy1 - fy0 <= 1.0) {
        // Growing: bilinear at the pixel centre.
        double cx = (fx0 + fx1) * 0.5 - 0.5, cy = (fy0 + fy1) * 0.5 - 0.5;
        // Growing 2 pixels to 4, x = 1 covers 0.5 to 1.0, so cx is 0.25 and the result is 0.75 of
        // pixel 0 plus 0.25 of pixel 1. At x = 0, cx is -0.25 and ix is -1, which is why floor is
        // used and not a plain cast.
        int ix = int(std::floor(cx)), iy = int(std::floor(cy));
        double tx = cx - ix, ty = cy - iy;
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i) {
            // At the borders the neighbour outside the image is replaced by the edge pixel, so its
            // weight still counts and the edge does not darken.
            int px = std::clamp(ix + i, 0, int(sw) - 1), py = std::clamp(iy + j, 0, int(sh) - 1);
            double w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
            uint32_t c = src[size_t(py) * sw + size_t(px)];
            for (int k = 0; k < 4; ++k) acc[k] += w * double((c >> (8 * k)) & 255);
            wsum += w;
          }
      } else {
        for (DWORD py = DWORD(fy0); py < sh && double(py) < fy1; ++py)
          for (DWORD px = DWORD(fx0); px < sw && double(px) < fx1; ++px) {
            // The weight is the part of the source pixel that lies inside the footprint. Shrinking
            // 3 pixels to 2, x = 0 covers 0 to 1.5: pixel 0 weighs 1, pixel 1 weighs 0.5, and the
            // sum is divided by 1.5.
            double wx = std::min(fx1, double(px + 1)) - std::max(fx0, double(px));
            double wy = std::min(fy1, double(py + 1)) - std::max(fy0, double(py));
            double w = wx * wy;
            if (w <= 0) continue;
            uint32_t c = src[size_t(py) * sw + px];
            for (int k = 0; k < 4; ++k) acc[k] += w * double((c >> (8 * k)) & 255);
            wsum += w;
          }
      }
      uint32_t out = 0;
      for (int k = 0; k < 4; ++k) {
        double v = wsum > 0 ? acc[k] / wsum : 0;
        out |= uint32_t(std::clamp(int(v + 0.5), 0, 255)) << (8 * k);
      }
      dst[size_t(y) * dw + x] = out;
    }
}

// Writes ARGB pixels into a rectangle of a texture level.
HRESULT StoreLevel(Surface* level, const RECT& r, const std::vector<uint32_t>& argb) {
  // The argb vector must hold exactly the rectangle, row after row without padding, and the
  // rectangle must lie inside the level. Callers check this beforehand; here just the lock is
  // tested.
  if (level->IsLocked()) return DDERR_SURFACEBUSY;
  DWORD w = DWORD(r.right - r.left), h = DWORD(r.bottom - r.top);
  const FormatInfo* f = FormatInfoOf(level->Format());
  // A block covers several pixels, so a rectangle smaller than the level can't be written pixel by
  // pixel. Blocks outside the rectangle are encoded again too, from their decoded pixels.
  if (f->blockBytes && (r.left != 0 || r.top != 0 || w != level->Width() || h != level->Height())) {
    // Block formats: decode the level, patch, encode again.
    std::vector<uint32_t> all(size_t(level->Width()) * level->Height());
    DecodeImage(level->Format(), level->Bits(), level->Pitch(), level->Width(), level->Height(), all.data());
    for (DWORD y = 0; y < h; ++y)
      std::memcpy(&all[size_t(r.top + y) * level->Width() + r.left], &argb[size_t(y) * w], w * 4);
    EncodeImage(level->Format(), all.data(), level->Width(), level->Height(), level->Bits(), level->Pitch());
  } else if (f->blockBytes) {
    EncodeImage(level->Format(), argb.data(), w, h, level->Bits(), level->Pitch());
  } else {
    for (DWORD y = 0; y < h; ++y)
      EncodeRow(level->Format(), &argb[size_t(y) * w], w,
                level->Bits() + size_t(r.top + y) * level->Pitch() + size_t(r.left) * f->bytesPerPixel);
  }
  level->Touch();
  return D3D_OK;
}

// On success callers index argb as Width × Height pixels of the level without row padding.
HRESULT ReadLevel(Surface* level, std::vector<uint32_t>& argb) {
  if (level->IsLocked()) return DDERR_SURFACEBUSY;
  if (!level->ReadARGB(argb)) return DDERR_INVALIDPARAMS;
  return D3D_OK;
}

// Each level after first is filtered down from the one before.
HRESULT RebuildChain(Surface* root, DWORD first, bool linear) {
  // Level first is the source and stays as it is; if it is the last level nothing is done and the
  // call succeeds. Each step reads back the level just stored, so precision lost to a small format
  // carries on down the chain. A failure part way leaves the levels already written in place.
  std::vector<uint32_t> prev, next;
  for (DWORD i = first + 1; i < root->LevelCount(); ++i) {
    Surface* a = root->Level(i - 1);
    Surface* b = root->Level(i);
    HRESULT hr = ReadLevel(a, prev);
    if (FAILED(hr)) return hr;
    Resample(prev, a->Width(), a->Height(), next, b->Width(), b->Height(), linear);
    hr = StoreLevel(b, RECT{0, 0, LONG(b->Width()), LONG(b->Height())}, next);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

}  // namespace
}  // namespace qorplatform

using namespace qorplatform;

// All the pointers but the device may be null, and the values are adjusted in place. A device that
// GLOf rejects leaves them unchanged.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                                     D3DX_SURFACEFORMAT* format) {
  auto gl = GLOf(device);
  if (!gl) return D3DXERR_INVALIDPARAMETER;
  if (format) {
    D3DX_SURFACEFORMAT f = *format;
    if (f == D3DX_SF_UNKNOWN || f >= D3DX_SF_TEXTUREMAX || !FormatIsSupported(f)) {
      // FormatInfoOf is asked just for values below D3DX_SF_TEXTUREMAX. The formats named in the
      // next test are listed by hand, so they count as opaque whether or not an entry is found for
      // them.
      const FormatInfo* info = f < D3DX_SF_TEXTUREMAX ? FormatInfoOf(f) : nullptr;
      bool opaque = f == D3DX_SF_UYVY || f == D3DX_SF_YUY2 || f == D3DX_SF_U8V8 || f == D3DX_SF_U5V5L6 ||
                    f == D3DX_SF_U8V8L8 || (info && !info->hasAlpha);
      *format = opaque ? D3DX_SF_X8R8G8B8 : D3DX_SF_A8R8G8B8;
    }
  }
  DWORD maxSize = DWORD(gl->maxTextureSize);
  DWORD w = width ? *width : D3DX_DEFAULT, h = height ? *height : D3DX_DEFAULT;
  // A missing side copies the given one, and 256 is used if both are missing: default × 64 becomes
  // 64 × 64. Zero counts as missing.
  if (w == D3DX_DEFAULT || w == 0) w = (h == D3DX_DEFAULT || h == 0) ? 256 : h;
  if (h == D3DX_DEFAULT || h == 0) h = w;
  w = std::min(w, maxSize), h = std::min(h, maxSize);
  // Block formats need whole 4 × 4 blocks, so a side of 5 becomes 8 while 8 stays. Other formats
  // keep sizes that are not powers of two. This relies on the format having been replaced above if
  // it was not supported.
  if (format && FormatInfoOf(*format)->blockBytes) w = (w + 3) & ~3u, h = (h + 3) & ~3u;
  if (width) *width = w;
  if (height) *height = h;
  if (flags) *flags &= (D3DX_TEXTURE_NOMIPMAP | D3DX_TEXTURE_STAGE_MASK);
  return S_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                          D3DX_SURFACEFORMAT* format, PALETTEENTRY*, IDirectDrawSurface7** texture,
                          DWORD* mipCount) {
  // The result pointer is cleared next, so each later failure leaves the caller with null and not
  // an old value.
  if (!texture) return D3DXERR_NULLPOINTER;
  *texture = nullptr;
  auto gl = GLOf(device);
  if (!gl) return D3DXERR_INVALIDPARAMETER;
  // The requirements are worked out on local copies. The caller's values change just when creation
  // has succeeded, and then show what was really made.
  DWORD f = flags ? *flags : 0;
  DWORD w = width ? *width : D3DX_DEFAULT, h = height ? *height : D3DX_DEFAULT;
  D3DX_SURFACEFORMAT fmt = format ? *format : D3DX_SF_UNKNOWN;
  HRESULT hr = D3DXCheckTextureRequirements(device, &f, &w, &h, &fmt);
  if (FAILED(hr)) return hr;
  // Without the no-mipmap flag the largest possible count is requested; the number of levels
  // really made is read from the surface for mipCount.
  DWORD levels = (f & D3DX_TEXTURE_NOMIPMAP) ? 1 : 0xFFFFFFFFu;
  DWORD caps = DDSCAPS_TEXTURE | (levels != 1 ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0);
  Surface* s = nullptr;
  hr = Surface::Create(gl, SurfaceKind::Texture, fmt, w, h, levels, caps, DDSCAPS2_TEXTUREMANAGE, &s);
  if (FAILED(hr)) return hr;
  if (flags) *flags = f;
  if (width) *width = w;
  if (height) *height = h;
  if (format) *format = fmt;
  if (mipCount) *mipCount = s->LevelCount();
  *texture = s;
  return S_OK;
}

HRESULT D3DXCreateTextureFromFile(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                                  D3DX_SURFACEFORMAT* format, PALETTEENTRY* palette, IDirectDrawSurface7** texture,
                                  DWORD* mipCount, const char* fileName, D3DX_FILTERTYPE filter) {
  if (!texture || !fileName) return D3DXERR_NULLPOINTER;
  *texture = nullptr;
  // With no loader set the call fails whatever the file holds. Otherwise the arguments pass
  // through unchanged and the loader's result is returned.
  if (!g_fileLoader) return D3DXERR_UNSUPPORTEDFILEFORMAT;
  return g_fileLoader(device, flags, width, height, format, palette, texture, mipCount, fileName, filter);
}

// The source must be exactly as large as the destination rectangle, since nothing is scaled here;
// filter matters just for the smaller levels.
HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7*, IDirectDrawSurface7* textureIface, DWORD mipLevel,
                                  void* pixels, PALETTEENTRY* palette, D3DX_SURFACEFORMAT srcFormat, DWORD srcPitch,
                                  RECT* destRect, D3DX_FILTERTYPE filter) {
  auto* tex = dynamic_cast<Surface*>(textureIface);
  if (!tex || !pixels) return D3DXERR_NULLPOINTER;
  const FormatInfo* sf = FormatInfoOf(srcFormat);
  if (!sf) return D3DXERR_UNSUPPORTEDFILEFORMAT;
  Surface* root = tex->Root();
  bool all = mipLevel == D3DX_DEFAULT;
  // A given mipLevel counts from the root of the chain, even if the caller passed one of its
  // sublevels. D3DX_DEFAULT starts at the passed surface's own level and rebuilds those after it.
  DWORD li = all ? tex->LevelIndex() : mipLevel;
  Surface* level = root->Level(li);
  if (!level) return D3DXERR_MIPLEVELABSENT;
  RECT r = destRect ? *destRect : RECT{0, 0, LONG(level->Width()), LONG(level->Height())};
  // With left at least 0 and right greater than left, right is positive, so the casts to DWORD
  // can't turn a negative edge into a huge one. Empty rectangles are refused.
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || DWORD(r.right) > level->Width() ||
      DWORD(r.bottom) > level->Height())
    return D3DXERR_INVALIDPARAMETER;
  DWORD w = DWORD(r.right - r.left), h = DWORD(r.bottom - r.top);
  // A pitch of 0 or D3DX_DEFAULT means rows without padding. Block formats count rows of blocks: a
  // width of 5 with 8-byte blocks needs (5 + 3) / 4 = 2 blocks, or 16 bytes.
  if (srcPitch == 0 || srcPitch == D3DX_DEFAULT) srcPitch = sf->blockBytes ? ((w + 3) / 4) * sf->blockBytes : w * sf->bytesPerPixel;
  DWORD minPitch = sf->blockBytes ? ((w + 3) / 4) * sf->blockBytes : w * sf->bytesPerPixel;
  if (srcPitch < minPitch) return D3DXERR_INVALIDPARAMETER;
  std::vector<uint32_t> argb(size_t(w) * h);
  DecodeImage(srcFormat, static_cast<const uint8_t*>(pixels), srcPitch, w, h, argb.data(), palette);
  HRESULT hr = StoreLevel(level, r, argb);
  if (FAILED(hr)) return hr;
  // The rebuild starts from the whole level, so a load into a small rectangle still refilters all
  // the smaller levels completely.
  if (all) return RebuildChain(root, li, filter != D3DX_FT_POINT);
  return S_OK;
}

HRESULT D3DXLoadTextureFromSurface(IDirect3DDevice7*, IDirectDrawSurface7* textureIface, DWORD mipLevel,
                                   IDirectDrawSurface7* sourceIface, RECT* srcRect, RECT* destRect,
                                   D3DX_FILTERTYPE filter) {
  auto* tex = dynamic_cast<Surface*>(textureIface);
  auto* src = dynamic_cast<Surface*>(sourceIface);
  if (!tex || !src) return D3DXERR_NULLPOINTER;
  Surface* root = tex->Root();
  bool all = mipLevel == D3DX_DEFAULT;
  DWORD li = all ? tex->LevelIndex() : mipLevel;
  Surface* level = root->Level(li);
  if (!level) return D3DXERR_MIPLEVELABSENT;
  std::vector<uint32_t> whole;
  // The source is copied out before anything is stored, so source and destination may be the same
  // surface.
  HRESULT hr = ReadLevel(src, whole);
  if (FAILED(hr)) return hr;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(src->Width()), LONG(src->Height())};
  RECT dr = destRect ? *destRect : RECT{0, 0, LONG(level->Width()), LONG(level->Height())};
  auto bad = [](const RECT& r, DWORD w, DWORD h) {
    return r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || DWORD(r.right) > w ||
           DWORD(r.bottom) > h;
  };
  if (bad(sr, src->Width(), src->Height()) || bad(dr, level->Width(), level->Height()))
    return D3DXERR_INVALIDPARAMETER;
  DWORD sw = DWORD(sr.right - sr.left), sh = DWORD(sr.bottom - sr.top);
  // The source rectangle is cut out before resampling, so the filter can't mix in pixels that lie
  // just outside it.
  std::vector<uint32_t> part(size_t(sw) * sh), scaled;
  for (DWORD y = 0; y < sh; ++y)
    std::memcpy(&part[size_t(y) * sw], &whole[size_t(sr.top + y) * src->Width() + sr.left], sw * 4);
  DWORD dw = DWORD(dr.right - dr.left), dh = DWORD(dr.bottom - dr.top);
  bool linear = filter != D3DX_FT_POINT;
  Resample(part, sw, sh, scaled, dw, dh, linear);
  hr = StoreLevel(level, dr, scaled);
  if (FAILED(hr)) return hr;
  if (all) return RebuildChain(root, li, linear);
  return S_OK;
}

// Gives 0 for a format without an entry, so check the result before dividing by it.
DWORD qorD3DX_BytesPerPixel(D3DX_SURFACEFORMAT format) {
  const FormatInfo* f = FormatInfoOf(format);
  return f ? f->bytesPerPixel : 0;
}

HRESULT qorD3DX_FormatToPixelFormat(D3DX_SURFACEFORMAT format, DDPIXELFORMAT* pixelFormat) {
  if (!pixelFormat) return D3DXERR_NULLPOINTER;
  // An unknown format is refused before pixelFormat is written, which leaves the caller's
  // structure as it was.
  if (!FormatInfoOf(format)) return D3DXERR_INVALIDPARAMETER;
  FormatToPixelFormat(format, pixelFormat);
  return S_OK;
}

D3DX_SURFACEFORMAT qorD3DX_PixelFormatToFormat(const DDPIXELFORMAT* pixelFormat) {
  return PixelFormatToFormat(pixelFormat);
}

// One loader serves all devices: a later call replaces the earlier one, and null makes file
// loading fail again.
void qorD3DX_SetTextureFileLoader(QorD3DXTextureFileLoader loader) { g_fileLoader = loader; }

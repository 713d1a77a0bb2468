// Surfaces: textures with mip chains and plain surfaces in system memory
// (uploaded to GL when bound), and the window's buffers read from and written
// to GL on lock and unlock.

#include <algorithm>
#include <cstring>

#include "device/internal.h"
#include "qor/platform/sdlwindow.h"
#include "system/system_internal.h"

namespace qorplatform {

namespace {
// Keeps a surface's pixels in pixels_ and moves them between there and GL. Create builds a mip
// chain whose root owns the other levels and holds what they share: the GL texture, the LOD, the
// dirty bits and the cached sampler values. BindGL uploads the dirty levels of a texture when it
// is bound, while window buffers are read by LockTarget and written back whole by UnlockTarget.
// Blt and BltFast check their rectangles and hand over to BltRect, which refuses locked surfaces
// and relies on those checks. Window access goes through GLShared::MakeCurrent, which fails once
// the window is gone.
constexpr DWORD kMaxSurfaceSize = 8192;

// Right and bottom are exclusive, and an empty or inverted rectangle is refused, so a caller may
// divide by the width and height of one that passes. The signed tests come first; after them the
// casts to DWORD cannot wrap.
bool RectInside(const RECT& r, DWORD w, DWORD h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && DWORD(r.right) <= w &&
         DWORD(r.bottom) <= h;
}
}  // namespace

// The stored pointer is compared with SDL's record of the id and not read through, so the test
// still works after the window is destroyed.
bool GLShared::WindowAlive() const {
  // Window ids are never reused, so a destroyed window is never mistaken for a new one.
  return window && SDL_GetWindowFromID(windowId) == window;
}

// False means that no GL call may follow. A context that is already current is not set again.
bool GLShared::MakeCurrent() {
  if (!live || !context || !WindowAlive()) return false;
  if (SDL_GL_GetCurrentContext() != context && SDL_GL_MakeCurrent(window, context) != 0) return false;
  return true;
}

// The drawable size is in pixels and can differ from the window's size on a high-density display.
// Without a live window nullWidth and nullHeight stand in, and the result is at least 1 x 1, so no
// pitch or buffer made from it is empty.
void GLShared::TargetSize(DWORD* width, DWORD* height) const {
  int w = int(nullWidth), h = int(nullHeight);
  if (live && WindowAlive()) SDL_GL_GetDrawableSize(window, &w, &h);
  *width = DWORD(std::max(w, 1));
  *height = DWORD(std::max(h, 1));
}

// On success the caller owns the one reference on the root. The other levels start at 0 references
// and belong to the root, so they need no release unless someone takes one. On failure *out stays
// null.
HRESULT Surface::Create(std::shared_ptr<GLShared> gl, SurfaceKind kind, D3DX_SURFACEFORMAT format, DWORD width,
                        DWORD height, DWORD levels, DWORD caps, DWORD caps2, Surface** out) {
  *out = nullptr;
  if (!FormatIsSupported(format)) return DDERR_INVALIDPIXELFORMAT;
  if (width == 0 || height == 0) return DDERR_INVALIDPARAMS;
  if (width > kMaxSurfaceSize) return DDERR_TOOBIGWIDTH;
  if (height > kMaxSurfaceSize) return DDERR_TOOBIGHEIGHT;
  DWORD maxLevels = 1;
  // Each side halves but stops at 1 until both are 1: 256 x 64 gives 9 levels. The size limit of
  // 8192 gives at most 14, which fits the 64 dirty bits.
  for (DWORD w = width, h = height; w > 1 || h > 1; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) ++maxLevels;
  // A request for 0 levels becomes 1, and one for too many is cut to the full chain.
  levels = std::clamp<DWORD>(levels, 1, maxLevels);
  auto* rootSurf = new Surface;
  DWORD w = width, h = height;
  for (DWORD i = 0; i < levels; ++i) {
    Surface* s = i == 0 ? rootSurf : new Surface;
    s->gl_ = gl;
    s->kind_ = kind;
    s->format_ = format;
    s->width_ = w, s->height_ = h;
    s->pitch_ = FormatPitch(format, w);
    // Sized by FormatRows and not by the height, because in a block format one pitch covers a row
    // of 4 x 4 blocks.
    s->pixels_.assign(size_t(s->pitch_) * FormatRows(format, h), 0);
    s->caps_.dwCaps = caps;
    s->caps_.dwCaps2 = caps2 | (i > 0 ? DDSCAPS2_MIPMAPSUBLEVEL : 0);
    s->root_ = rootSurf;
    s->level_ = i;
    s->refs_ = i == 0 ? 1 : 0;
    rootSurf->levels_.push_back(s);
    w = std::max(w / 2, 1u), h = std::max(h / 2, 1u);
  }
  *out = rootSurf;
  return DD_OK;
}

// pixels_ stays empty here; LockTarget sizes and fills it, so a window buffer holds no copy in
// memory until it is locked or blitted.
Surface* Surface::CreateTarget(std::shared_ptr<GLShared> gl, SurfaceKind kind) {
  auto* s = new Surface;
  s->gl_ = gl;
  s->kind_ = kind;
  s->levels_.push_back(s);
  DWORD w, h;
  gl->TargetSize(&w, &h);
  s->width_ = w, s->height_ = h;
  if (kind == SurfaceKind::ZBuffer) {
    s->caps_.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    // The depth pitch has no row padding: 640 pixels take 1280 bytes at 16 bits and 2560
    // otherwise. LockTarget and UnlockTarget depend on this with their alignment of 1.
    s->pitch_ = (gl->depthBits <= 16 ? 2 : 4) * w;
  } else {
    s->format_ = gl->colorBits <= 16 ? D3DX_SF_R5G6B5 : D3DX_SF_X8R8G8B8;
    s->pitch_ = FormatPitch(s->format_, w);
    s->caps_.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE |
                      (kind == SurfaceKind::Primary ? DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER
                                                    : DDSCAPS_BACKBUFFER);
  }
  return s;
}

Surface::~Surface() {
  // The root does all the freeing. Deleting a lower level runs this destructor again, where the
  // test fails, and the loop starts at 1 because levels_[0] is the root itself. The GL texture is
  // deleted if its context can still be made current.
  if (this == root_) {
    for (size_t i = 1; i < levels_.size(); ++i) delete levels_[i];
    if (tex_ && gl_->MakeCurrent()) glDeleteTextures(1, &tex_);
  }
}

HRESULT Surface::QueryInterface(REFIID riid, void** object) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirectDrawSurface7) {
    AddRef();
    *object = static_cast<IDirectDrawSurface7*>(this);
    return DD_OK;
  }
  // The gamma control is a separate object with its own count and does not answer for the surface
  // interface. It holds a reference on this surface while it exists.
  if (riid == IID_IDirectDrawGammaControl && kind_ == SurfaceKind::Primary) {
    *object = static_cast<IDirectDrawGammaControl*>(new GammaControl(gl_, this));
    return DD_OK;
  }
  return E_NOINTERFACE;
}

// A mip level's references also hold its chain: the chain lives while any of
// its levels is referenced.
ULONG Surface::AddRef() {
  if (this != root_) root_->AddRef();
  return ++refs_;
}

ULONG Surface::Release() {
  // A level at 0 must not count down: the count would wrap, and the root would lose a reference
  // that this level does not hold.
  if (refs_ == 0) return 0;
  // Kept in a local, because root_->Release() may delete the whole chain, this level included, and
  // no member may be read after that.
  ULONG left = --refs_;
  if (this != root_) {
    root_->Release();
    return left;
  }
  if (left == 0) delete this;
  return left;
}

HRESULT Surface::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = QOR_DDSD_FILE_SIZE;
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc->dwWidth = width_, desc->dwHeight = height_;
  const FormatInfo* f = FormatInfoOf(format_);
  // Block formats report the byte size of the whole level. Other formats, and a depth buffer,
  // report the bytes per row.
  if (f && f->blockBytes) {
    desc->dwFlags |= DDSD_LINEARSIZE;
    desc->dwLinearSize = DWORD(pixels_.size());
  } else {
    desc->dwFlags |= DDSD_PITCH;
    desc->lPitch = LONG(pitch_);
  }
  if (kind_ == SurfaceKind::Texture && LevelCount() > 1) {
    desc->dwFlags |= DDSD_MIPMAPCOUNT;
    // Counts this level and the smaller ones after it, so the number falls by one with each step
    // down the chain.
    desc->dwMipMapCount = LevelCount() - level_;
  }
  GetPixelFormat(&desc->ddpfPixelFormat);
  desc->ddsCaps = caps_;
  if (hasSrcKey_) desc->dwFlags |= DDSD_CKSRCBLT, desc->ddckCKSrcBlt = srcKey_;
  if (hasDestKey_) desc->dwFlags |= DDSD_CKDESTBLT, desc->ddckCKDestBlt = destKey_;
  return DD_OK;
}

HRESULT Surface::GetPixelFormat(DDPIXELFORMAT* pf) {
  if (!pf) return DDERR_INVALIDPARAMS;
  // CreateTarget gives a depth buffer no colour format, so its description is built from the
  // context's depth and stencil bits. In the 32-bit case the masks put depth in the upper 24 bits
  // and stencil in the low 8.
  if (kind_ == SurfaceKind::ZBuffer) {
    std::memset(pf, 0, sizeof(*pf));
    pf->dwSize = sizeof(DDPIXELFORMAT);
    pf->dwFlags = DDPF_ZBUFFER;
    if (gl_->depthBits <= 16) {
      pf->dwRGBBitCount = 16, pf->dwGBitMask = 0xFFFF;
    } else {
      pf->dwRGBBitCount = 32, pf->dwGBitMask = 0xFFFFFF00u;
      if (gl_->stencilBits) pf->dwFlags |= DDPF_STENCILBUFFER, pf->dwRBitMask = 8, pf->dwBBitMask = 0xFF;
    }
    return DD_OK;
  }
  FormatToPixelFormat(format_, pf);
  return DD_OK;
}

HRESULT Surface::GetCaps(DDSCAPS2* caps) {
  if (!caps) return DDERR_INVALIDPARAMS;
  *caps = caps_;
  return DD_OK;
}

HRESULT Surface::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) {
  if (!caps || !surface) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if ((caps->dwCaps & DDSCAPS_MIPMAP) || (caps->dwCaps2 & DDSCAPS2_MIPMAPSUBLEVEL)) {
    // Each call goes one level down, so a caller walks the chain by asking each result in turn
    // until DDERR_NOTFOUND. The reference taken here is the caller's to release, and it keeps the
    // whole chain alive.
    Surface* next = Level(level_ + 1);
    if (!next) return DDERR_NOTFOUND;
    next->AddRef();
    *surface = next;
    return DD_OK;
  }
  return DDERR_NOTFOUND;
}

HRESULT Surface::LockTarget(DWORD flags) {
  // Sized and cleared before the context is tried: without a window the caller still gets DD_OK
  // and a zeroed buffer of the right size.
  pixels_.assign(size_t(pitch_) * height_, 0);
  if (!gl_->MakeCurrent()) return DD_OK;
  // GL must write rows without padding to match the pitch: 641 depth pixels at 16 bits take 1282
  // bytes, and the default alignment of 4 would make that 1284 and run past the end of rows.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  std::vector<uint8_t> rows(size_t(pitch_) * height_);
  if (kind_ == SurfaceKind::ZBuffer) {
    GLenum type = gl_->depthBits <= 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_DEPTH_COMPONENT, type, rows.data());
  } else {
    glReadBuffer(kind_ == SurfaceKind::Primary ? GL_FRONT : GL_BACK);
    // Colour is read as 32-bit ARGB whatever the surface's format is, then encoded row by row, so
    // the caller sees pixels in the format the description reports.
    std::vector<uint32_t> argb(size_t(width_) * height_);
    glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    for (DWORD y = 0; y < height_; ++y) EncodeRow(format_, argb.data() + size_t(y) * width_, width_, rows.data() + size_t(y) * pitch_);
    // Leaves the back buffer selected, so that a later read does not come from the front one.
    glReadBuffer(GL_BACK);
  }
  // GL rows run bottom-up.
  for (DWORD y = 0; y < height_; ++y)
    std::memcpy(pixels_.data() + size_t(y) * pitch_, rows.data() + size_t(height_ - 1 - y) * pitch_, pitch_);
  return DD_OK;
}

// Writes all of pixels_ to the window's buffer, even after a lock of a small rectangle. GL state
// is pushed first and popped at the end, so the state set for drawing survives.
void Surface::UnlockTarget() {
  if (!gl_->MakeCurrent()) return;
  std::vector<uint8_t> rows(size_t(pitch_) * height_);
  for (DWORD y = 0; y < height_; ++y)
    std::memcpy(rows.data() + size_t(y) * pitch_, pixels_.data() + size_t(height_ - 1 - y) * pitch_, pitch_);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Pixel store settings are client state, which glPushAttrib does not cover.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // Fragments from glDrawPixels go through texturing like others, so a unit left enabled would
  // change the colours written.
  for (int u = 0; u < gl_->maxUnits; ++u) {
    glActiveTexture(GL_TEXTURE0 + u);
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_BLEND), glDisable(GL_ALPHA_TEST), glDisable(GL_FOG), glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST), glDisable(GL_LIGHTING);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Sets the raster position straight in window pixels, past the matrices and clipping. The origin
  // is the lower left corner, which suits the bottom-up rows.
  glWindowPos2i(0, 0);
  if (kind_ == SurfaceKind::ZBuffer) {
    // GL writes no depth while the depth test is off, so the test is enabled and made to pass with
    // GL_ALWAYS. Colour writes are masked because glDrawPixels with depth data would otherwise
    // paint the current colour.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GLenum type = gl_->depthBits <= 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    glDrawPixels(GLsizei(width_), GLsizei(height_), GL_DEPTH_COMPONENT, type, rows.data());
  } else {
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    std::vector<uint32_t> argb(size_t(width_) * height_);
    for (DWORD y = 0; y < height_; ++y) DecodeRow(format_, rows.data() + size_t(y) * pitch_, width_, argb.data() + size_t(y) * width_);
    glDrawBuffer(kind_ == SurfaceKind::Primary ? GL_FRONT : GL_BACK);
    glDrawPixels(GLsizei(width_), GLsizei(height_), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    glDrawBuffer(GL_BACK);
  }
  glPopClientAttrib();
  glPopAttrib();
}

// A surface takes one lock at a time. locked_ is set as the last step, so a call that fails on its
// rectangle leaves the surface unlocked.
HRESULT Surface::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE) {
  if (!desc) return DDERR_INVALIDPARAMS;
  if (locked_) return DDERR_SURFACEBUSY;
  if (kind_ != SurfaceKind::Texture && kind_ != SurfaceKind::Plain) {
    DWORD w, h;
    gl_->TargetSize(&w, &h);
    // The window may have changed size since the last lock. Size and pitch have to follow before
    // the rectangle is checked and LockTarget allocates.
    if (w != width_ || h != height_) {
      width_ = w, height_ = h;
      pitch_ = kind_ == SurfaceKind::ZBuffer ? (gl_->depthBits <= 16 ? 2 : 4) * w : FormatPitch(format_, w);
    }
  }
  size_t offset = 0;
  if (rect) {
    if (!RectInside(*rect, width_, height_)) return DDERR_INVALIDRECT;
    const FormatInfo* f = FormatInfoOf(format_);
    if (f && f->blockBytes) {
      // A block cannot be addressed in part, so the corner must lie on a multiple of 4. With
      // 8-byte blocks, left 8 and top 4 give one pitch plus 2 * 8 = 16 bytes.
      if ((rect->left & 3) || (rect->top & 3)) return DDERR_INVALIDRECT;
      offset = size_t(rect->top / 4) * pitch_ + size_t(rect->left / 4) * f->blockBytes;
    } else {
      DWORD bpp = kind_ == SurfaceKind::ZBuffer ? (gl_->depthBits <= 16 ? 2 : 4) : f->bytesPerPixel;
      offset = size_t(rect->top) * pitch_ + size_t(rect->left) * bpp;
    }
  }
  if (kind_ != SurfaceKind::Texture && kind_ != SurfaceKind::Plain) {
    HRESULT hr = LockTarget(flags);
    if (FAILED(hr)) return hr;
  }
  // Must come after LockTarget, which may move pixels_. The size and pitch describe the whole
  // surface, while lpSurface points at the corner of the rectangle.
  GetSurfaceDesc(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  desc->lpSurface = pixels_.data() + offset;
  locked_ = true;
  lockReadOnly_ = (flags & DDLOCK_READONLY) != 0;
  return DD_OK;
}

HRESULT Surface::Unlock(RECT*) {
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  // A read-only lock ends here, which spares a window buffer the full write to GL.
  if (lockReadOnly_) return DD_OK;
  if (kind_ == SurfaceKind::Texture || kind_ == SurfaceKind::Plain)
    Touch();
  else
    UnlockTarget();
  return DD_OK;
}

// Gives the whole surface as ARGB, top row first. When it returns false argb still has the full
// size, filled with zeros.
bool Surface::ReadARGB(std::vector<uint32_t>& argb) {
  argb.assign(size_t(width_) * height_, 0);
  if (kind_ == SurfaceKind::ZBuffer) return false;
  if (kind_ != SurfaceKind::Texture && kind_ != SurfaceKind::Plain) {
    // LockTarget would refill pixels_ while the holder of the lock still has a pointer into it.
    if (locked_) return false;
    LockTarget(DDLOCK_READONLY);
  }
  DecodeImage(format_, pixels_.data(), pitch_, width_, height_, argb.data());
  return true;
}

// Copies bytes when format and size match, and otherwise decodes to ARGB, changes the pixels and
// encodes again. Both rectangles must have passed RectInside, src may be null only for a colour
// fill, and fx is read only for one.
HRESULT Surface::BltRect(const RECT& dst, Surface* src, const RECT& srcRc, DWORD flags, const DDBLTFX* fx,
                         bool keySrc) {
  if (locked_ || (src && src->locked_)) return DDERR_SURFACEBUSY;
  if (kind_ == SurfaceKind::ZBuffer || (src && src->kind_ == SurfaceKind::ZBuffer)) return DDERR_UNSUPPORTED;
  bool memory = kind_ == SurfaceKind::Texture || kind_ == SurfaceKind::Plain;
  if (src && memory && (src->kind_ == SurfaceKind::Texture || src->kind_ == SurfaceKind::Plain) &&
      src->format_ == format_ && !keySrc && !(flags & DDBLT_COLORFILL) &&
      dst.right - dst.left == srcRc.right - srcRc.left && dst.bottom - dst.top == srcRc.bottom - srcRc.top) {
    // Same format, same size: copy the bytes (DXT blocks stay as they are).
    const FormatInfo* f = FormatInfoOf(format_);
    DWORD unit = f->blockBytes ? 4 : 1, bytes = f->blockBytes ? f->blockBytes : f->bytesPerPixel;
    // Whole blocks can be copied if all corners lie on multiples of 4 and the size does too, or
    // the rectangle ends at the edge of this surface, where a last block may be partly used.
    // Anything else takes the pixel path.
    bool aligned = !f->blockBytes ||
                   ((dst.left | dst.top | srcRc.left | srcRc.top) % 4 == 0 &&
                    ((dst.right - dst.left) % 4 == 0 || DWORD(dst.right) == width_) &&
                    ((dst.bottom - dst.top) % 4 == 0 || DWORD(dst.bottom) == height_));
    if (aligned) {
      // Rounds up to whole blocks: 6 pixels across with a unit of 4 give (6 + 3) / 4 = 2 columns.
      DWORD cols = (DWORD(dst.right - dst.left) + unit - 1) / unit, rows = (DWORD(dst.bottom - dst.top) + unit - 1) / unit;
      // When the target lies lower in the same surface, going top down would overwrite source rows
      // before they are read, so the last row goes first. Overlap within a row is handled by
      // memmove.
      bool upward = src == this && dst.top > srcRc.top;  // overlapping copy within one surface
      for (DWORD i = 0; i < rows; ++i) {
        DWORD r = upward ? rows - 1 - i : i;
        std::memmove(pixels_.data() + size_t(dst.top / LONG(unit) + LONG(r)) * pitch_ + size_t(dst.left / LONG(unit)) * bytes,
                     src->pixels_.data() + size_t(srcRc.top / LONG(unit) + LONG(r)) * src->pitch_ +
                         size_t(srcRc.left / LONG(unit)) * bytes,
                     size_t(cols) * bytes);
      }
      Touch();
      return DD_OK;
    }
  }
  std::vector<uint32_t> dstPix;
  // The whole target is decoded, not just the rectangle, because the encode at the end writes the
  // whole surface and the pixels outside must keep their content. For a window buffer this also
  // sizes pixels_.
  ReadARGB(dstPix);
  DWORD dw = DWORD(dst.right - dst.left), dh = DWORD(dst.bottom - dst.top);
  if (flags & DDBLT_COLORFILL) {
    // The fill colour is a pixel of this surface's format.
    uint8_t raw[4] = {uint8_t(fx->dwFillColor), uint8_t(fx->dwFillColor >> 8), uint8_t(fx->dwFillColor >> 16),
                      uint8_t(fx->dwFillColor >> 24)};
    uint32_t c = fx->dwFillColor;
    // A block format has no single-pixel encoding, so there the fill colour is taken as ARGB as it
    // stands.
    if (FormatInfoOf(format_)->bytesPerPixel) DecodeRow(format_, raw, 1, &c);
    for (DWORD y = 0; y < dh; ++y)
      for (DWORD x = 0; x < dw; ++x) dstPix[size_t(dst.top + y) * width_ + dst.left + x] = c;
  } else {
    std::vector<uint32_t> srcPix;
    // A separate copy, so a stretch within one surface does not read pixels it has already
    // written.
    src->ReadARGB(srcPix);
    DWORD sw = DWORD(srcRc.right - srcRc.left), sh = DWORD(srcRc.bottom - srcRc.top);
    uint32_t key = 0;
    if (keySrc) {
      uint32_t k = src->srcKey_.dwColorSpaceLowValue;
      uint8_t raw[4] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
      const FormatInfo* sf = FormatInfoOf(src->format_);
      key = k;
      // The key is decoded just as the source pixels were, so that equal raw values compare equal,
      // alpha included.
      if (sf->bytesPerPixel) DecodeRow(src->format_, raw, 1, &key);
    }
    for (DWORD y = 0; y < dh; ++y)
      for (DWORD x = 0; x < dw; ++x) {
        // Nearest-pixel scaling: from 4 pixels to 8, x = 5 reads 5 * 4 / 8 = 2. The 64-bit product
        // cannot overflow, and since x < dw the result stays inside the source rectangle.
        DWORD sx = srcRc.left + DWORD(uint64_t(x) * sw / dw), sy = srcRc.top + DWORD(uint64_t(y) * sh / dh);
        uint32_t c = srcPix[size_t(sy) * src->width_ + sx];
        if (keySrc && c == key) continue;
        dstPix[size_t(dst.top + y) * width_ + dst.left + x] = c;
      }
  }
  if (kind_ == SurfaceKind::Texture || kind_ == SurfaceKind::Plain) {
    EncodeImage(format_, dstPix.data(), width_, height_, pixels_.data(), pitch_);
    Touch();
  } else {
    EncodeImage(format_, dstPix.data(), width_, height_, pixels_.data(), pitch_);
    // The window's buffer gets the result at once; for it pixels_ is just a staging copy.
    UnlockTarget();
  }
  return DD_OK;
}

// Rectangles are not clipped: one that reaches outside its surface fails the call. A colour fill
// is handled first because it needs no source.
HRESULT Surface::Blt(RECT* destRect, IDirectDrawSurface7* srcIface, RECT* srcRect, DWORD flags, DDBLTFX* fx) {
  RECT dst = destRect ? *destRect : RECT{0, 0, LONG(width_), LONG(height_)};
  if (!RectInside(dst, width_, height_)) return DDERR_INVALIDRECT;
  if (flags & DDBLT_COLORFILL) {
    if (!fx) return DDERR_INVALIDPARAMS;
    return BltRect(dst, nullptr, dst, flags, fx, false);
  }
  if (flags & DDBLT_DEPTHFILL) return DDERR_UNSUPPORTED;
  // The cast gives null both for a null source and for an interface that is not a Surface.
  auto* src = dynamic_cast<Surface*>(srcIface);
  if (!src) return DDERR_INVALIDPARAMS;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(src->width_), LONG(src->height_)};
  if (!RectInside(sr, src->width_, src->height_)) return DDERR_INVALIDRECT;
  // The key flag has no effect on a source without a key; the blit then copies every pixel.
  return BltRect(dst, src, sr, flags, fx, (flags & DDBLT_KEYSRC) && src->hasSrcKey_);
}

HRESULT Surface::BltFast(DWORD x, DWORD y, IDirectDrawSurface7* srcIface, RECT* srcRect, DWORD trans) {
  auto* src = dynamic_cast<Surface*>(srcIface);
  if (!src) return DDERR_INVALIDPARAMS;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(src->width_), LONG(src->height_)};
  if (!RectInside(sr, src->width_, src->height_)) return DDERR_INVALIDRECT;
  // Bounds x and y before they become LONG, so that adding the source size cannot overflow.
  if (x > kMaxSurfaceSize || y > kMaxSurfaceSize) return DDERR_INVALIDRECT;
  RECT dst{LONG(x), LONG(y), LONG(x) + (sr.right - sr.left), LONG(y) + (sr.bottom - sr.top)};
  if (!RectInside(dst, width_, height_)) return DDERR_INVALIDRECT;
  return BltRect(dst, src, sr, 0, nullptr, (trans & DDBLTFAST_SRCCOLORKEY) && src->hasSrcKey_);
}

HRESULT Surface::Flip(IDirectDrawSurface7*, DWORD) {
  if (kind_ != SurfaceKind::Primary) return DDERR_NOTFLIPPABLE;
  // Without a usable window nothing is swapped, yet the frame still counts as presented.
  if (gl_->MakeCurrent()) qorSystem_SwapGLWindow(gl_->window);
  qorplatform::CountPresentedFrame();
  return DD_OK;
}

HRESULT Surface::SetColorKey(DWORD flags, DDCOLORKEY* key) {
  // The source key wins if both flags are given. A null key clears the one chosen but leaves its
  // old value in the slot, so has must be tested before the slot is read.
  bool* has = (flags & DDCKEY_SRCBLT) ? &hasSrcKey_ : (flags & DDCKEY_DESTBLT) ? &hasDestKey_ : nullptr;
  DDCOLORKEY* slot = (flags & DDCKEY_SRCBLT) ? &srcKey_ : &destKey_;
  if (!has) return DDERR_INVALIDPARAMS;
  *has = key != nullptr;
  if (key) *slot = *key;
  return DD_OK;
}

HRESULT Surface::GetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (!key) return DDERR_INVALIDPARAMS;
  if (flags & DDCKEY_SRCBLT) {
    if (!hasSrcKey_) return DDERR_NOCOLORKEY;
    *key = srcKey_;
    return DD_OK;
  }
  if (flags & DDCKEY_DESTBLT) {
    if (!hasDestKey_) return DDERR_NOCOLORKEY;
    *key = destKey_;
    return DD_OK;
  }
  return DDERR_INVALIDPARAMS;
}

HRESULT Surface::GetDDInterface(void** directDraw) {
  if (directDraw) *directDraw = nullptr;
  return DDERR_UNSUPPORTED;
}

HRESULT Surface::SetLOD(DWORD maxLOD) {
  // Accepted on the root of a texture alone, since BaseLevelFor reads the LOD from there.
  if (kind_ != SurfaceKind::Texture || this != root_) return DDERR_INVALIDOBJECT;
  lod_ = maxLOD;
  return DD_OK;
}
HRESULT Surface::GetLOD(DWORD* maxLOD) {
  if (!maxLOD) return DDERR_INVALIDPARAMS;
  *maxLOD = root_->lod_;
  return DD_OK;
}
HRESULT Surface::SetPriority(DWORD priority) {
  root_->priority_ = priority;
  return DD_OK;
}
HRESULT Surface::GetPriority(DWORD* priority) {
  if (!priority) return DDERR_INVALIDPARAMS;
  *priority = root_->priority_;
  return DD_OK;
}

DWORD Surface::BaseLevelFor(DWORD maxMipLevel) const {
  const Surface* r = root_;
  // The stricter of the two limits wins, capped at the last level: with 4 levels, a LOD of 5 gives
  // level 3.
  return std::min<DWORD>(std::max(maxMipLevel, r->lod_), DWORD(r->levels_.size()) - 1);
}

GLenum Surface::MinFilterFor(GLenum minFilter) const {
  // A single level samples without mip maps.
  if (root_->levels_.size() == 1 && minFilter != GL_NEAREST && minFilter != GL_LINEAR)
    return (minFilter == GL_NEAREST_MIPMAP_NEAREST || minFilter == GL_NEAREST_MIPMAP_LINEAR) ? GL_NEAREST : GL_LINEAR;
  return minFilter;
}

// Lets a caller skip the parameter updates and uploads of BindGL. It must compare the same derived
// values that BindGL stores, so a parameter added there belongs here too.
bool Surface::BindIsCurrent(GLenum wrapS, GLenum wrapT, GLenum minFilter, GLenum magFilter, const float border[4],
                            DWORD maxMipLevel) const {
  const Surface* r = root_;
  return r->tex_ && !r->dirtyLevels_ && BaseLevelFor(maxMipLevel) == r->curBase_ && wrapS == r->curWrapS_ &&
         wrapT == r->curWrapT_ && MinFilterFor(minFilter) == r->curMin_ && magFilter == r->curMag_ &&
         std::memcmp(border, r->curBorder_, sizeof(r->curBorder_)) == 0;
}

bool Surface::OpaqueAlpha() {
  Surface* r = root_;
  // A negative value means not yet worked out. The DXT1 scan reads every block at worst, so its
  // answer is kept on the root.
  if (r->opaque_ >= 0) return r->opaque_ != 0;
  bool opaque = false;
  if (const FormatInfo* f = FormatInfoOf(r->format_)) {
    opaque = !f->hasAlpha;
    if (r->format_ == D3DX_SF_DXT1) {
      // A block whose first colour is not above its second has a third mode:
      // index 3 is transparent black.
      opaque = true;
      for (const Surface* level : r->levels_) {
        const std::vector<uint8_t>& p = level->pixels_;
        for (size_t b = 0; opaque && b + 8 <= p.size(); b += 8) {
          const unsigned c0 = p[b] | (p[b + 1] << 8), c1 = p[b + 2] | (p[b + 3] << 8);
          // With the first colour above the second, all four indices are opaque colours and the
          // block needs no scan.
          if (c0 > c1) continue;
          const uint32_t bits = uint32_t(p[b + 4]) | (uint32_t(p[b + 5]) << 8) | (uint32_t(p[b + 6]) << 16) |
                                (uint32_t(p[b + 7]) << 24);
          // Two bits per texel, lowest first: bits of 0x0000000C hold index 3 for the second
          // texel, which makes the texture not opaque.
          for (int i = 0; i < 16 && opaque; ++i) opaque = ((bits >> (2 * i)) & 3) != 3;
        }
        if (!opaque) break;
      }
    }
  }
  r->opaque_ = opaque ? 1 : 0;
  return opaque;
}

// Works on the root whichever level it is called on, and binds to the unit that is active. It does
// not make the context current, so the caller must have done so.
void Surface::BindGL(GLenum wrapS, GLenum wrapT, GLenum minFilter, GLenum magFilter, const float border[4],
                     DWORD maxMipLevel) {
  Surface* r = root_;
  if (!r->tex_) {
    glGenTextures(1, &r->tex_);
    // A new texture has no content, so each level counts as dirty, and the cached values are set
    // to ones no normal request matches, which sends all parameters once.
    r->dirtyLevels_ = ~0ull;
    r->curWrapS_ = r->curWrapT_ = r->curMin_ = r->curMag_ = 0;
    r->curBase_ = ~0u;
    r->curBorder_[0] = -1;
  }
  glBindTexture(GL_TEXTURE_2D, r->tex_);
  if (r->dirtyLevels_) {
    const FormatInfo* f = FormatInfoOf(r->format_);
    GLint levels = GLint(r->levels_.size());
    // GL steps through rows padded to 4 bytes, so the pitch has to agree: 3 pixels of 16 bits take
    // 8 bytes, not 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (GLint i = 0; i < levels; ++i) {
      if (!(r->dirtyLevels_ & (1ull << i))) continue;
      Surface* s = r->levels_[size_t(i)];
      if (f->blockBytes && (!gl_->s3tc || gl_->softwareRaster)) {
        // No S3TC in this GL, or one that samples it in software: upload
        // decoded pixels.
        std::vector<uint32_t>& argb = gl_->uploadPixels;
        // The scratch buffer is shared through gl_ and only grows, so it may be larger than this
        // level; the upload reads just width * height pixels from its start.
        if (argb.size() < size_t(s->width_) * s->height_) argb.resize(size_t(s->width_) * s->height_);
        DecodeImage(r->format_, s->pixels_.data(), s->pitch_, s->width_, s->height_, argb.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, GLsizei(s->width_), GLsizei(s->height_), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, argb.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      } else if (f->blockBytes) {
        glCompressedTexImage2D(GL_TEXTURE_2D, i, f->glInternal, GLsizei(s->width_), GLsizei(s->height_), 0,
                               GLsizei(s->pixels_.size()), s->pixels_.data());
      } else {
        glTexImage2D(GL_TEXTURE_2D, i, GLint(f->glInternal), GLsizei(s->width_), GLsizei(s->height_), 0,
                     f->glFormat, f->glType, s->pixels_.data());
      }
    }
    // A chain may stop before 1 x 1. Without this limit GL would treat the texture as incomplete
    // under a mipmap filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    r->dirtyLevels_ = 0;
  }
  // Parameters belong to the texture object, so each is sent just when it differs from the last
  // value sent to this texture.
  const DWORD base = BaseLevelFor(maxMipLevel);
  if (base != r->curBase_) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, GLint(base)), r->curBase_ = base;
  minFilter = MinFilterFor(minFilter);
  if (wrapS != r->curWrapS_) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrapS)), r->curWrapS_ = wrapS;
  if (wrapT != r->curWrapT_) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrapT)), r->curWrapT_ = wrapT;
  if (minFilter != r->curMin_)
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter)), r->curMin_ = minFilter;
  if (magFilter != r->curMag_)
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(magFilter)), r->curMag_ = magFilter;
  if (std::memcmp(border, r->curBorder_, sizeof(r->curBorder_)) != 0) {
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    std::memcpy(r->curBorder_, border, sizeof(r->curBorder_));
  }
}

// ---------------------------------------------------------------------------
GammaControl::GammaControl(std::shared_ptr<GLShared> gl, Surface* primary) : gl_(std::move(gl)), primary_(primary) {
  // Keeps the primary surface alive as long as the control; the destructor gives the reference
  // back.
  primary_->AddRef();
}

GammaControl::~GammaControl() { primary_->Release(); }

HRESULT GammaControl::QueryInterface(REFIID riid, void** object) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirectDrawGammaControl) {
    AddRef();
    *object = static_cast<IDirectDrawGammaControl*>(this);
    return DD_OK;
  }
  return E_NOINTERFACE;
}

ULONG GammaControl::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT GammaControl::GetGammaRamp(DWORD, DDGAMMARAMP* ramp) {
  if (!ramp) return DDERR_INVALIDPARAMS;
  // The window is checked first, so SDL is not handed a pointer to a destroyed one.
  if (!gl_->WindowAlive() || SDL_GetWindowGammaRamp(gl_->window, ramp->red, ramp->green, ramp->blue) != 0)
    return DDERR_UNSUPPORTED;
  return DD_OK;
}

HRESULT GammaControl::SetGammaRamp(DWORD, DDGAMMARAMP* ramp) {
  if (!ramp) return DDERR_INVALIDPARAMS;
  if (!gl_->WindowAlive() || SDL_SetWindowGammaRamp(gl_->window, ramp->red, ramp->green, ramp->blue) != 0)
    return DDERR_UNSUPPORTED;
  return DD_OK;
}

}  // namespace qorplatform

// The DirectDraw and Direct3D objects, vertex buffers, the vertex format
// decoder, the null device and the surface description's file layout.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "device/faults.h"
#include "device/internal.h"

namespace qorplatform {

// Makes the objects a program reaches surfaces, devices and vertices through: DirectDraw creates
// surfaces and owns one Direct3D, which creates devices and vertex buffers. A vertex buffer keeps
// its vertices in system memory, where Lock and ProcessVertices write, and GLBuffer uploads them
// once they are asked for in GL. On the GL side GLShared hands out ranges of large buffers, kept
// in lists by vertex size, and takes a range back when its vertex buffer dies or is rewritten
// after a draw. DecodeFVF decides which vertex formats are accepted on creation and in
// ProcessVertices.
bool DecodeFVF(DWORD fvf, FVFLayout* l) {
  *l = FVFLayout{};
  l->fvf = fvf;
  const DWORD pos = fvf & D3DFVF_POSITION_MASK;
  if (pos == 0 || (fvf & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2))) return false;
  // A position that is already transformed skips lighting, so a normal beside it makes the format
  // invalid.
  if (pos == D3DFVF_XYZRHW && (fvf & D3DFVF_NORMAL)) return false;
  if (!qorVertexFormat_Layout(fvf, l)) return false;
  l->rhw = pos == D3DFVF_XYZRHW;
  return true;
}

// ---------------------------------------------------------------------------
VertexBuffer::VertexBuffer(std::shared_ptr<GLShared> gl, const D3DVERTEXBUFFERDESC& desc, DWORD vertexSize)
    : gl_(std::move(gl)), desc_(desc), vertexSize_(vertexSize) {
  // The product is taken in size_t so that a large vertex count cannot wrap in 32 bits. The
  // vertices start as zeros.
  data_.assign(size_t(vertexSize) * desc.dwNumVertices, 0);
}

// GL names can only be given back with the context current, so nothing is released when
// MakeCurrent fails. A shared buffer returns just its range, because other vertex buffers still
// live in the same GL buffer.
VertexBuffer::~VertexBuffer() {
  if (!vbo_ || !gl_->MakeCurrent()) return;
  if (shared_)
    gl_->FreeVertices(vertexSize_, vbo_, first_, desc_.dwNumVertices);
  else
    glDeleteBuffers(1, &vbo_);
}

// ---------------------------------------------------------------------------
namespace {
// The size of a shared GL buffer. GL gives a new buffer's storage zeroed (a
// software GL writes every byte of it), so each is paid for at every start:
// the demo world's vertices of its commonest format take some 300 KB, and a
// larger world takes a few.
constexpr size_t kArenaBytes = size_t(1) << 20;
}  // namespace

// First fit over the free ranges, a map from first vertex to length. Both are counted in vertices,
// not bytes, which is why each arena serves a single vertex size. A request for 20 that meets the
// range 100 with length 50 gets vertices 100 to 119 and leaves 120 with length 30.
bool GLShared::AllocateVertices(DWORD size, DWORD count, GLuint* buffer, DWORD* first) {
  if (!size || !count) return false;
  std::vector<VertexArena>& list = arenas[size];
  for (VertexArena& a : list)
    for (auto it = a.free.begin(); it != a.free.end(); ++it) {
      if (it->second < count) continue;
      // Both values are copied out first, as the erase below invalidates the iterator.
      const DWORD start = it->first, left = it->second - count;
      a.free.erase(it);
      if (left) a.free.emplace(start + count, left);
      *buffer = a.buffer, *first = start;
      return true;
    }
  // With 32-byte vertices an arena holds 32768 of them; a request for 40000 gets an arena of
  // exactly that size.
  const size_t vertices = std::max<size_t>(kArenaBytes / size, count);
  // GLBuffer answers a refusal here by making a separate GL buffer.
  if (vertices * size > size_t(INT32_MAX)) return false;
  VertexArena a;
  glGenBuffers(1, &a.buffer);
  if (!a.buffer) return false;
  glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices * size), nullptr, GL_STATIC_DRAW);
  if (vertices > count) a.free.emplace(count, DWORD(vertices - count));
  *buffer = a.buffer, *first = 0;
  list.push_back(std::move(a));
  return true;
}

// Puts a range back and joins it to the free neighbours it touches, so that no two free ranges are
// ever adjacent and large requests can be met again. With 0 of length 10 and 30 of length 5 free,
// returning 10 of length 20 leaves the single range 0 of length 35. An arena that becomes wholly
// free is kept for later requests.
void GLShared::FreeVertices(DWORD size, GLuint buffer, DWORD first, DWORD count) {
  auto found = arenas.find(size);
  if (found == arenas.end()) return;
  for (VertexArena& a : found->second) {
    if (a.buffer != buffer) continue;
    auto next = a.free.lower_bound(first);
    DWORD start = first, run = count;
    if (next != a.free.begin()) {
      auto before = std::prev(next);
      // Erasing one map entry leaves the iterator to the next one valid, so the check below can
      // still use it.
      if (before->first + before->second == first) start = before->first, run += before->second, a.free.erase(before);
    }
    if (next != a.free.end() && next->first == first + count) run += next->second, a.free.erase(next);
    a.free.emplace(start, run);
    return;
  }
}

void GLShared::DeleteArenas(bool glCalls) {
  for (auto& [size, list] : arenas)
    for (VertexArena& a : list)
      if (glCalls && a.buffer) glDeleteBuffers(1, &a.buffer);
  arenas.clear();
}

HRESULT VertexBuffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirect3DVertexBuffer7) {
    AddRef();
    *object = static_cast<IDirect3DVertexBuffer7*>(this);
    return D3D_OK;
  }
  return E_NOINTERFACE;
}

ULONG VertexBuffer::Release() {
  // The count is copied because refs_ no longer exists after the delete.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT VertexBuffer::Lock(DWORD flags, void** data, DWORD* size) {
  if (!data) return DDERR_INVALIDPARAMS;
  *data = nullptr;
  // Optimizing is final: from then on the vertices cannot be locked, not even for reading.
  if (desc_.dwCaps & D3DVBCAPS_OPTIMIZED) return D3DERR_VERTEXBUFFEROPTIMIZED;
  if (locked_) return D3DERR_VERTEXBUFFERLOCKED;
  if ((flags & DDLOCK_READONLY) && (desc_.dwCaps & D3DVBCAPS_WRITEONLY)) return DDERR_INVALIDPARAMS;
  if (flags & DDLOCK_DISCARDCONTENTS) std::fill(data_.begin(), data_.end(), uint8_t(0));
  locked_ = true;
  // The write is recorded here because Unlock does not receive the flags and could not tell a
  // read-only lock from another.
  if (!(flags & DDLOCK_READONLY)) Written();
  *data = data_.data();
  if (size) *size = DWORD(data_.size());
  return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
  if (!locked_) return D3DERR_VERTEXBUFFERUNLOCKFAILED;
  locked_ = false;
  return D3D_OK;
}

HRESULT VertexBuffer::GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = desc_;
  // The stored description is a copy of the caller's, so its size field is set afresh.
  desc->dwSize = sizeof(D3DVERTEXBUFFERDESC);
  return D3D_OK;
}

// Only the flag is set; the vertices are neither reordered nor uploaded. Its effect is that later
// Lock and Optimize calls are refused.
HRESULT VertexBuffer::Optimize(IDirect3DDevice7* device, DWORD) {
  if (!device) return DDERR_INVALIDPARAMS;
  if (locked_) return D3DERR_VERTEXBUFFERLOCKED;
  if (desc_.dwCaps & D3DVBCAPS_OPTIMIZED) return D3DERR_VERTEXBUFFEROPTIMIZED;
  desc_.dwCaps |= D3DVBCAPS_OPTIMIZED;
  return D3D_OK;
}

// Scans the vertices once and keeps the answer while traitsValid_ holds. The offsets are not part
// of what is kept, so callers must pass the same ones each time. A negative offset means the
// colour is absent and its trait is false. Diffuse 0xFF102030 counts as opaque, and specular
// 0x80000000 as black since its alpha is ignored.
const VertexTraits& VertexBuffer::Traits(int diffuse, int specular) {
  if (traitsValid_) return traits_;
  traits_ = VertexTraits{diffuse >= 0, specular >= 0};
  const size_t stride = vertexSize_, count = stride ? data_.size() / stride : 0;
  for (size_t i = 0; i < count && (traits_.opaqueDiffuse || traits_.blackSpecular); ++i) {
    const uint8_t* v = data_.data() + i * stride;
    DWORD c;
    if (traits_.opaqueDiffuse) {
      std::memcpy(&c, v + diffuse, 4);
      traits_.opaqueDiffuse = (c >> 24) == 0xFF;
    }
    if (traits_.blackSpecular) {
      std::memcpy(&c, v + specular, 4);
      traits_.blackSpecular = (c & 0x00FFFFFFu) == 0;
    }
  }
  traitsValid_ = true;
  return traits_;
}

// Gives the GL buffer and the first vertex to draw from, uploading beforehand if needed. A buffer
// starts in a shared arena and leaves it on the first rewrite after a draw; own_ then keeps it
// from going back.
bool VertexBuffer::GLBuffer(GLuint* buffer, DWORD* first) {
  if (!gl_->live) return false;
  if (dirty_ && drawn_ && shared_) {
    // Written again after a draw: from now on a GL buffer of its own, which
    // each upload replaces whole.
    gl_->FreeVertices(vertexSize_, vbo_, first_, desc_.dwNumVertices);
    vbo_ = 0, first_ = 0, shared_ = false, own_ = true;
  }
  if (!vbo_ && !own_ && gl_->AllocateVertices(vertexSize_, desc_.dwNumVertices, &vbo_, &first_)) shared_ = true;
  // Reached when the arenas gave no range or the buffer has left them. A new name has no storage
  // yet, so dirty_ is forced to make the upload below happen.
  if (!vbo_) glGenBuffers(1, &vbo_), first_ = 0, dirty_ = true;
  if (dirty_) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Replacing the whole store of a shared buffer would wipe the vertices of its other users, so
    // only this range is written: first vertex 100 at 32 bytes each starts at byte 3200.
    if (shared_)
      glBufferSubData(GL_ARRAY_BUFFER, GLintptr(size_t(first_) * vertexSize_), GLsizeiptr(data_.size()), data_.data());
    else
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(), GL_DYNAMIC_DRAW);
    dirty_ = false;
  }
  drawn_ = true;
  *buffer = vbo_, *first = first_;
  return true;
}

// Transforms vertices on the CPU from an untransformed source into a destination that must hold
// screen positions. No lighting is computed; colours and texture coordinates are carried over.
HRESULT VertexBuffer::ProcessVertices(DWORD, DWORD destIndex, DWORD count, IDirect3DVertexBuffer7* sourceIface,
                                      DWORD sourceIndex, IDirect3DDevice7* deviceIface, DWORD) {
  auto* source = dynamic_cast<VertexBuffer*>(sourceIface);
  auto* device = dynamic_cast<Device*>(deviceIface);
  if (!source || !device) return DDERR_INVALIDPARAMS;
  if (locked_ || source->locked_) return D3DERR_VERTEXBUFFERLOCKED;
  FVFLayout dst, src;
  if (!DecodeFVF(desc_.dwFVF, &dst) || !dst.rhw || !DecodeFVF(source->desc_.dwFVF, &src) || src.rhw)
    return D3DERR_INVALIDVERTEXFORMAT;
  // The sums are 64-bit so they cannot wrap: index 0xFFFFFFFF plus count 2 would be 1 in 32 bits
  // and pass.
  if (uint64_t(destIndex) + count > desc_.dwNumVertices ||
      uint64_t(sourceIndex) + count > source->desc_.dwNumVertices)
    return DDERR_INVALIDPARAMS;
  for (DWORD i = 0; i < count; ++i) {
    const uint8_t* s = source->data_.data() + size_t(sourceIndex + i) * src.size;
    uint8_t* d = data_.data() + size_t(destIndex + i) * dst.size;
    float xyz[3], out[4];
    // The position comes first in a vertex: 12 bytes of x, y, z are read and 16 bytes, with the
    // fourth value, are written.
    std::memcpy(xyz, s, 12);
    device->TransformToScreen(xyz, out);
    std::memcpy(d, out, 16);
    if (dst.diffuse >= 0) {
      // A source without diffuse gives opaque white, and below, one without specular gives zero,
      // so neither changes the texture's colour.
      DWORD c = src.diffuse >= 0 ? *reinterpret_cast<const DWORD*>(s + src.diffuse) : 0xFFFFFFFFu;
      std::memcpy(d + dst.diffuse, &c, 4);
    }
    if (dst.specular >= 0) {
      DWORD c = src.specular >= 0 ? *reinterpret_cast<const DWORD*>(s + src.specular) : 0u;
      std::memcpy(d + dst.specular, &c, 4);
    }
    // Sets missing from the source keep what the destination held. Where dimensions differ the
    // smaller wins: three into two copies 8 bytes.
    for (int t = 0; t < dst.texCount && t < src.texCount; ++t)
      std::memcpy(d + dst.texOffset[t], s + src.texOffset[t], size_t(4 * std::min(dst.texDims[t], src.texDims[t])));
  }
  Written();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
DirectDraw::DirectDraw(std::shared_ptr<GLShared> gl) : gl_(std::move(gl)) {}

DirectDraw::~DirectDraw() { delete d3d_; }

Direct3D* DirectDraw::Direct3DObject() {
  if (!d3d_) d3d_ = new Direct3D(this);
  return d3d_;
}

HRESULT DirectDraw::QueryInterface(REFIID riid, void** object) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirectDraw7) {
    AddRef();
    *object = static_cast<IDirectDraw7*>(this);
    return DD_OK;
  }
  if (riid == IID_IDirect3D7) {
    // The reference is counted on this object, whose destructor deletes the Direct3D handed out.
    AddRef();
    *object = static_cast<IDirect3D7*>(Direct3DObject());
    return DD_OK;
  }
  return E_NOINTERFACE;
}

ULONG DirectDraw::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT DirectDraw::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown*) {
  if (!desc || !surface) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (!(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDCAPS;
  DWORD caps = desc->ddsCaps.dwCaps;
  if (caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_ZBUFFER | DDSCAPS_BACKBUFFER | DDSCAPS_FLIP))
    return DDERR_PRIMARYSURFACEALREADYEXISTS;  // the context owns the window's buffers
  if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  if (!(desc->dwFlags & DDSD_PIXELFORMAT)) return DDERR_INVALIDPIXELFORMAT;
  D3DX_SURFACEFORMAT format = PixelFormatToFormat(&desc->ddpfPixelFormat);
  // The palette format is recognised by the conversion but serves only as a source, so it is
  // turned away here.
  if (format == D3DX_SF_UNKNOWN || !FormatIsSupported(format)) return DDERR_INVALIDPIXELFORMAT;
  DWORD levels = 1;
  // Both flags are needed for a mip chain. Without a stated count, 0xFFFFFFFF is passed on to
  // Surface::Create; a stated count of zero is refused.
  if ((caps & DDSCAPS_MIPMAP) && (caps & DDSCAPS_TEXTURE))
    levels = (desc->dwFlags & DDSD_MIPMAPCOUNT) ? desc->dwMipMapCount : 0xFFFFFFFFu;
  if (levels == 0) return DDERR_INVALIDPARAMS;
  Surface* s = nullptr;
  SurfaceKind kind = (caps & DDSCAPS_TEXTURE) ? SurfaceKind::Texture : SurfaceKind::Plain;
  HRESULT hr = Surface::Create(gl_, kind, format, desc->dwWidth, desc->dwHeight, levels, caps,
                               desc->ddsCaps.dwCaps2, &s);
  if (FAILED(hr)) return hr;
  if (desc->dwFlags & DDSD_CKSRCBLT) s->SetColorKey(DDCKEY_SRCBLT, &desc->ddckCKSrcBlt);
  *surface = s;
  return DD_OK;
}

HRESULT DirectDraw::GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) {
  // GL does not say; a fixed budget (see faults.cpp).
  VideoMemory(caps ? caps->dwCaps : 0, total, free);
  return DD_OK;
}

HRESULT DirectDraw::TestCooperativeLevel() { return CooperativeLevel(); }
HRESULT DirectDraw::RestoreAllSurfaces() { return RestoreSurfaces(); }

HRESULT DirectDraw::SetCooperativeLevel(HWND, DWORD) { return DD_OK; }

HRESULT DirectDraw::GetDisplayMode(DDSURFACEDESC2* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = QOR_DDSD_FILE_SIZE;
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  SDL_DisplayMode mode{};
  // Without a live GL context, or when SDL cannot tell, the null device's size is reported at 60
  // Hz.
  if (gl_->live && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    desc->dwWidth = DWORD(mode.w), desc->dwHeight = DWORD(mode.h), desc->dwRefreshRate = DWORD(mode.refresh_rate);
  } else {
    desc->dwWidth = gl_->nullWidth, desc->dwHeight = gl_->nullHeight, desc->dwRefreshRate = 60;
  }
  FormatToPixelFormat(D3DX_SF_X8R8G8B8, &desc->ddpfPixelFormat);
  desc->lPitch = LONG(desc->dwWidth * 4);
  return DD_OK;
}

// ---------------------------------------------------------------------------
HRESULT Direct3D::QueryInterface(REFIID riid, void** object) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirect3D7) {
    AddRef();
    *object = static_cast<IDirect3D7*>(this);
    return D3D_OK;
  }
  if (riid == IID_IDirectDraw7) return dd_->QueryInterface(riid, object);
  return E_NOINTERFACE;
}

HRESULT Direct3D::CreateDevice(REFCLSID, IDirectDrawSurface7* targetIface, IDirect3DDevice7** device) {
  if (!device) return DDERR_INVALIDPARAMS;
  *device = nullptr;
  auto* target = dynamic_cast<Surface*>(targetIface);
  // No target at all is allowed, but a surface of some other implementation is not.
  if (targetIface && !target) return DDERR_INVALIDPARAMS;
  *device = new Device(this, dd_->GL(), target);
  return D3D_OK;
}

HRESULT Direct3D::CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** buffer, DWORD) {
  if (!desc || !buffer) return DDERR_INVALIDPARAMS;
  *buffer = nullptr;
  FVFLayout layout;
  if (!DecodeFVF(desc->dwFVF, &layout)) return D3DERR_INVALIDVERTEXFORMAT;
  if (desc->dwNumVertices == 0 || desc->dwNumVertices > D3DMAXNUMVERTICES) return DDERR_INVALIDPARAMS;
  D3DVERTEXBUFFERDESC d = *desc;
  // A buffer created with this flag set would refuse its first Lock and could never be filled.
  d.dwCaps &= ~D3DVBCAPS_OPTIMIZED;
  *buffer = new VertexBuffer(dd_->GL(), d, layout.size);
  return D3D_OK;
}

}  // namespace qorplatform

using namespace qorplatform;

// Builds the object chain on a GLShared that has been given no context, which is what makes the
// device a null one. Each output is optional.
HRESULT qorDevice_CreateNull(IDirectDraw7** directDraw, IDirect3D7** direct3D, IDirect3DDevice7** device) {
  auto gl = std::make_shared<GLShared>();
  auto* dd = new DirectDraw(gl);
  Direct3D* d3d = dd->Direct3DObject();
  IDirect3DDevice7* dev = nullptr;
  if (device) {
    d3d->CreateDevice(IID_IDirect3DHALDevice, nullptr, &dev);
    *device = dev;
  }
  if (direct3D) {
    d3d->AddRef();
    *direct3D = d3d;
  }
  if (directDraw) {
    *directDraw = dd;
  } else {
    // Released last: if nothing else holds it, the object goes away here and takes its Direct3D
    // along.
    dd->Release();
  }
  return D3D_OK;
}

// Formats that DecodeFVF refuses have size 0.
DWORD qorDevice_FVFVertexSize(DWORD fvf) {
  FVFLayout l;
  return DecodeFVF(fvf, &l) ? l.size : 0;
}

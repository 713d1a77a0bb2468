// Every device, D3DX and device-global access of the terrain library.
#include "terrain_device.h"

#include <cstring>

#include "qor/kernel/globals.h"
#include "qor/platform/assert.h"

namespace qorterrain {

namespace {
// Reads the kernel's global at each call and keeps no pointer of its own, so a device that appears
// or goes away between two calls is noticed at the next one.
IDirect3DDevice7* Device() { return g_pD3DDev; }
const D3DMATRIX kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

bool DevPresent() { return Device() != nullptr; }

void DevSetRenderState(uint32_t state, uint32_t value) {
  if (Device()) Device()->SetRenderState(D3DRENDERSTATETYPE(state), value);
}

uint32_t DevGetRenderState(uint32_t state) {
  DWORD v = 0;
  if (Device()) Device()->GetRenderState(D3DRENDERSTATETYPE(state), &v);
  return v;
}

void DevSetStageState(uint32_t stage, uint32_t state, uint32_t value) {
  if (Device()) Device()->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value);
}

uint32_t DevGetStageState(uint32_t stage, uint32_t state) {
  DWORD v = 0;
  if (Device()) Device()->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), &v);
  return v;
}

void DevSetTransform(uint32_t state, const D3DMATRIX* m) {
  // SetTransform takes a non-const pointer but only reads the matrix, so the cast does not let the
  // caller's matrix change.
  if (Device()) Device()->SetTransform(D3DTRANSFORMSTATETYPE(state), const_cast<D3DMATRIX*>(m));
}

// The identity is stored before the device is asked, so m holds a defined matrix even when there
// is no device.
void DevGetTransform(uint32_t state, D3DMATRIX* m) {
  *m = kIdentity;
  if (Device()) Device()->GetTransform(D3DTRANSFORMSTATETYPE(state), m);
}

HRESULT DevDraw(uint32_t primitive, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                const uint16_t* indices, uint32_t indexCount) {
  // Nothing to draw counts as success, so callers need not test for a device or an empty list
  // first.
  if (!Device() || !vertices || !vertexCount) return S_OK;
  void* v = const_cast<void*>(vertices);
  if (!indices) return Device()->DrawPrimitive(D3DPRIMITIVETYPE(primitive), fvf, v, vertexCount, 0);
  return Device()->DrawIndexedPrimitive(D3DPRIMITIVETYPE(primitive), fvf, v, vertexCount,
                                        const_cast<WORD*>(indices), indexCount, 0);
}

HRESULT DevDrawBuffer(uint32_t primitive, void* buffer, uint32_t start, uint32_t vertexCount, const uint16_t* indices,
                      uint32_t indexCount) {
  if (!Device() || !buffer || !vertexCount) return S_OK;
  // buffer must be a pointer that DevCreateBuffer handed out; the cast back from void* has no
  // check.
  auto* vb = static_cast<IDirect3DVertexBuffer7*>(buffer);
  if (!indices) return Device()->DrawPrimitiveVB(D3DPRIMITIVETYPE(primitive), vb, start, vertexCount, 0);
  return Device()->DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE(primitive), vb, start, vertexCount,
                                          const_cast<WORD*>(indices), indexCount, 0);
}

// On success the caller owns one reference and gives it back through DevReleaseBuffer; on each
// failure *buffer stays null.
HRESULT DevCreateBuffer(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t bytes, void** buffer) {
  *buffer = nullptr;
  if (!g_pD3D) return E_FAIL;
  D3DVERTEXBUFFERDESC desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwCaps = D3DVBCAPS_WRITEONLY;
  desc.dwFVF = fvf;
  desc.dwNumVertices = vertexCount;
  IDirect3DVertexBuffer7* vb = nullptr;
  HRESULT hr = g_pD3D->CreateVertexBuffer(&desc, &vb, 0);
  // A success code without a buffer becomes E_FAIL, so a caller that tests only the result never
  // goes on with a null buffer.
  if (FAILED(hr) || !vb) return FAILED(hr) ? hr : E_FAIL;
  void* data = nullptr;
  DWORD size = 0;
  hr = vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_DISCARDCONTENTS, &data, &size);
  if (FAILED(hr) || !data) {
    vb->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The smaller size bounds the copy on both sides. With 128 bytes locked and bytes = 96, 96 are
  // copied and the last 32 are left unwritten.
  std::memcpy(data, vertices, size < bytes ? size : bytes);
  hr = vb->Unlock();
  if (FAILED(hr)) {
    vb->Release();
    return hr;
  }
  *buffer = vb;
  return S_OK;
}

// Takes the address of the handle so that it can be nulled; a second call with the same variable
// then does nothing.
void DevReleaseBuffer(void** buffer) {
  if (*buffer) static_cast<IDirect3DVertexBuffer7*>(*buffer)->Release();
  *buffer = nullptr;
}

HRESULT DevCreateFilledTexture(uint32_t width, uint32_t height, uint32_t (*fill)(int x, int y, const void* context),
                               const void* context, TextureHandle* texture) {
  *texture = nullptr;
  if (!Device()) return E_FAIL;
  // D3DX takes these by address and may change them, so the asked size is only a request.
  DWORD flags = 0, w = width, h = height, mips = 0;
  D3DX_SURFACEFORMAT format = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* surface = nullptr;
  if (FAILED(D3DXCreateTexture(Device(), &flags, &w, &h, &format, nullptr, &surface, &mips)) || !surface)
    return E_FAIL;
  // The loop below writes whole 32-bit ARGB words, which would be wrong pixels in another format.
  if (format != D3DX_SF_A8R8G8B8) {
    QOR_ASSERT(format == D3DX_SF_A8R8G8B8);
    surface->Release();
    return E_FAIL;
  }
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)) || !desc.lpSurface) {
    surface->Release();
    return E_FAIL;
  }
  auto* bits = static_cast<uint8_t*>(desc.lpSurface);
  // Runs over the size the locked surface reports, not the asked one, so fill may see a larger or
  // smaller range of x and y than width and height.
  for (uint32_t y = 0; y < desc.dwHeight; ++y) {
    // Rows are lPitch bytes apart, which may exceed 4 * dwWidth: at a pitch of 1024, row 2 starts
    // at byte 2048 whatever the width.
    auto* row = reinterpret_cast<uint32_t*>(bits + y * desc.lPitch);
    for (uint32_t x = 0; x < desc.dwWidth; ++x) row[x] = fill(int(x), int(y), context);
  }
  surface->Unlock(nullptr);
  *texture = surface;
  return S_OK;
}

HRESULT DevCullSpheres(const D3DMATRIX* combined, D3DVECTOR* centres, float* radii, uint32_t count,
                       uint32_t* results) {
  if (!Device()) {
    // Without a device the same test runs on the processor.
    qorDevice_SphereVisibility(combined, nullptr, 0, centres, radii, count, reinterpret_cast<DWORD*>(results));
    return S_OK;
  }
  D3DMATRIX world, projection;
  Device()->GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  Device()->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  D3DMATRIX identity = kIdentity;
  Device()->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
  Device()->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &identity);
  // The result is held until both transforms are back, so a failed test restores them as well.
  HRESULT hr = qor3DAPI_ComputeSphereVisibility(centres, radii, count, reinterpret_cast<DWORD*>(results), combined);
  Device()->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  Device()->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  return hr;
}

}  // namespace qorterrain

namespace qorterrain {
void DevReleaseReference(TextureHandle texture) {
  // Gives up one reference. The handle is passed by value, so the caller's own variable still
  // holds the old pointer and has to be dropped there.
  if (texture) static_cast<IDirectDrawSurface7*>(texture)->Release();
}
}  // namespace qorterrain

// The model library's one door to the device (g_pD3DDev, g_pD3D). Without a
// device the world and view transforms are kept in a shadow copy so that walks
// and bounds work the same; render and stage states read as 0 and nothing draws.
#include "model_internal.h"
#include <cstring>

#include "qor/kernel/camera.h"
#include "qor/kernel/globals.h"

#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"

namespace qormodel {

namespace {
D3DMATRIX g_shadow[2] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

bool DevicePresent() { return g_pD3DDev != nullptr; }
bool Direct3DPresent() { return g_pD3D != nullptr; }

void DevGetTransform(uint32_t state, D3DMATRIX* m) {
  if (g_pD3DDev) {
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATETYPE(state), m);
  } else if (state == kWorld || state == kView) {
    *m = g_shadow[state - 1];
  } else {
    MatrixIdentity(m);
  }
}

// The setters below leave the device alone when it already holds the value:
// a model walk sets the same world, lighting and material over and over
// (every instance of a model, every level of a hierarchy), and each real
// change costs the device a state update at its next draw.
void DevSetTransform(uint32_t state, const D3DMATRIX* m) {
  if (g_pD3DDev) {
    D3DMATRIX current;
    if (SUCCEEDED(g_pD3DDev->GetTransform(D3DTRANSFORMSTATETYPE(state), &current)) &&
        std::memcmp(&current, m, sizeof current) == 0)
      return;
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATETYPE(state), const_cast<D3DMATRIX*>(m));
  } else if (state == kWorld || state == kView) {
    g_shadow[state - 1] = *m;
  }
}

uint32_t DevGetRenderState(uint32_t state) {
  DWORD value = 0;
  if (g_pD3DDev) g_pD3DDev->GetRenderState(D3DRENDERSTATETYPE(state), &value);
  return value;
}

void DevSetRenderState(uint32_t state, uint32_t value) {
  if (!g_pD3DDev) return;
  DWORD current = 0;
  if (SUCCEEDED(g_pD3DDev->GetRenderState(D3DRENDERSTATETYPE(state), &current)) && current == value) return;
  g_pD3DDev->SetRenderState(D3DRENDERSTATETYPE(state), value);
}

uint32_t DevGetStageState(uint32_t stage, uint32_t state) {
  DWORD value = 0;
  if (g_pD3DDev) g_pD3DDev->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), &value);
  return value;
}

void DevSetStageState(uint32_t stage, uint32_t state, uint32_t value) {
  if (!g_pD3DDev) return;
  DWORD current = 0;
  if (SUCCEEDED(g_pD3DDev->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), &current)) &&
      current == value)
    return;
  g_pD3DDev->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value);
}

void DevSetMaterial(const D3DMATERIAL7* material) {
  if (!g_pD3DDev) return;
  D3DMATERIAL7 current;
  if (SUCCEEDED(g_pD3DDev->GetMaterial(&current)) && std::memcmp(&current, material, sizeof current) == 0) return;
  g_pD3DDev->SetMaterial(const_cast<D3DMATERIAL7*>(material));
}

HRESULT DevDraw(uint32_t primitive, uint32_t fvf, void* vertices, uint32_t vertexCount, uint16_t* indices,
                uint32_t indexCount) {
  if (!g_pD3DDev) return S_OK;
  if (indexCount == 0)
    return g_pD3DDev->DrawPrimitive(D3DPRIMITIVETYPE(primitive), fvf, vertices, vertexCount, 0);
  return g_pD3DDev->DrawIndexedPrimitive(D3DPRIMITIVETYPE(primitive), fvf, vertices, vertexCount, indices,
                                         indexCount, 0);
}

HRESULT DevDrawBuffer(uint32_t primitive, void* buffer, uint32_t vertexCount, uint16_t* indices,
                      uint32_t indexCount) {
  if (!g_pD3DDev) return S_OK;
  auto* vb = static_cast<IDirect3DVertexBuffer7*>(buffer);
  if (indexCount == 0) return g_pD3DDev->DrawPrimitiveVB(D3DPRIMITIVETYPE(primitive), vb, 0, vertexCount, 0);
  return g_pD3DDev->DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE(primitive), vb, 0, vertexCount, indices, indexCount, 0);
}

HRESULT DevCreateBuffer(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t bytes, void** buffer) {
  if (!g_pD3D) return E_FAIL;
  D3DVERTEXBUFFERDESC desc = {};
  desc.dwSize = 16;
  desc.dwCaps = 0x10000;  // write-only
  desc.dwFVF = fvf;
  desc.dwNumVertices = vertexCount;
  IDirect3DVertexBuffer7* vb = nullptr;
  HRESULT hr = g_pD3D->CreateVertexBuffer(&desc, &vb, 0);
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  DWORD size = 0;
  hr = vb->Lock(0x2021, &data, &size);  // wait, write-only, discard contents
  if (FAILED(hr)) {
    vb->Release();
    return hr;
  }
  if (size == bytes) std::memcpy(data, vertices, bytes);
  hr = vb->Unlock();
  if (FAILED(hr)) {
    vb->Release();
    return hr;
  }
  *buffer = vb;
  return S_OK;
}

HRESULT DevOptimizeBuffer(void* buffer) {
  if (!buffer || !g_pD3DDev) return E_FAIL;
  return FAILED(static_cast<IDirect3DVertexBuffer7*>(buffer)->Optimize(g_pD3DDev, 0)) ? E_FAIL : S_OK;
}

void DevReleaseBuffer(void** buffer) {
  if (*buffer) static_cast<IDirect3DVertexBuffer7*>(*buffer)->Release();
  *buffer = nullptr;
}

HRESULT DevInitialize() { return D3DXInitialize(); }


int DevTransformSprite(const D3DVECTOR& position, float halfWidth, float halfHeight, float* rhw, float* x,
                       float* y, float* z, float* screenHalfWidth, float* screenHalfHeight) {
  float p[3] = {position.x, position.y, position.z};
  return qorKernel_TransformSprite(p, halfWidth, halfHeight, rhw, x, y, z, screenHalfWidth, screenHalfHeight);
}

}  // namespace qormodel

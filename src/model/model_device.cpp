// The models' device calls (model_device.h). Without a device the world and
// view transforms are kept in a shadow copy so that walks and bounds work the
// same; render and stage states read as 0 and nothing draws.
#include <cstring>

#include "model_internal.h"
#include "qor/kernel/camera.h"

namespace qormodel {

namespace {
// The objects the kernel publishes; null when it has none.
IDirect3DDevice7* Device() { return g_pD3DDev; }
// Like Device() and Context(), this reads the kernel's global afresh on each call, so an object
// published or withdrawn between two calls is noticed at the next one.
IDirect3D7* Direct3D() { return g_pD3D; }
ID3DXContext* Context() { return g_pD3DX; }

// Slot 0 is the world and slot 1 the view. Both start as identity, so a read before any set gives
// a usable matrix. Transforms set while a device exists go to the device alone and do not update
// these slots.
D3DMATRIX g_shadow[2] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// The shadow slot of the world or view transform; null for any other.
D3DMATRIX* Shadow(uint32_t state) {
  if (state == D3DTRANSFORMSTATE_WORLD) return &g_shadow[0];
  if (state == D3DTRANSFORMSTATE_VIEW) return &g_shadow[1];
  // With no device, the null makes DevGetTransform answer identity and DevSetTransform drop the
  // value, as happens for the projection.
  return nullptr;
}
}  // namespace

bool DevicePresent() { return Device() != nullptr; }
bool Direct3DPresent() { return Direct3D() != nullptr; }

void DevGetTransform(uint32_t state, D3DMATRIX* m) {
  if (Device()) {
    Device()->GetTransform(D3DTRANSFORMSTATETYPE(state), m);
  } else if (D3DMATRIX* shadow = Shadow(state)) {
    *m = *shadow;
  } else {
    MatrixIdentity(m);
  }
}

// The setters below leave the device alone when it already holds the value:
// a model walk sets the same world, lighting and material over and over
// (every instance of a model, every level of a hierarchy), and each real
// change costs the device a state update at its next draw.
void DevSetTransform(uint32_t state, const D3DMATRIX* m) {
  if (Device()) {
    D3DMATRIX current;
    // The comparison is bytewise, so 0.0 and -0.0 count as different; that only costs a redundant
    // set. A failed query also falls through to the set.
    if (SUCCEEDED(Device()->GetTransform(D3DTRANSFORMSTATETYPE(state), &current)) &&
        std::memcmp(&current, m, sizeof current) == 0)
      return;
    // The cast is needed because the interface takes a non-const pointer; the matrix is only an
    // input.
    Device()->SetTransform(D3DTRANSFORMSTATETYPE(state), const_cast<D3DMATRIX*>(m));
  } else if (D3DMATRIX* shadow = Shadow(state)) {
    *shadow = *m;
  }
}

uint32_t DevGetRenderState(uint32_t state) {
  // The zero is also what the caller gets without a device.
  DWORD value = 0;
  if (Device()) Device()->GetRenderState(D3DRENDERSTATETYPE(state), &value);
  return value;
}

void DevSetRenderState(uint32_t state, uint32_t value) {
  if (!Device()) return;
  DWORD current = 0;
  // The query must succeed before its value counts; otherwise the initial 0 would make a request
  // for 0 look already satisfied.
  if (SUCCEEDED(Device()->GetRenderState(D3DRENDERSTATETYPE(state), &current)) && current == value) return;
  Device()->SetRenderState(D3DRENDERSTATETYPE(state), value);
}

uint32_t DevGetStageState(uint32_t stage, uint32_t state) {
  DWORD value = 0;
  if (Device()) Device()->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), &value);
  return value;
}

void DevSetStageState(uint32_t stage, uint32_t state, uint32_t value) {
  if (!Device()) return;
  DWORD current = 0;
  if (SUCCEEDED(Device()->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), &current)) &&
      current == value)
    return;
  Device()->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value);
}

void DevSetMaterial(const D3DMATERIAL7* material) {
  if (!Device()) return;
  D3DMATERIAL7 current;
  // D3DMATERIAL7 consists of floats only, with no padding, so comparing its raw bytes is
  // meaningful.
  if (SUCCEEDED(Device()->GetMaterial(&current)) && std::memcmp(&current, material, sizeof current) == 0) return;
  Device()->SetMaterial(const_cast<D3DMATERIAL7*>(material));
}

HRESULT DevDraw(uint32_t primitive, uint32_t fvf, void* vertices, uint32_t vertexCount, uint16_t* indices,
                uint32_t indexCount) {
  // Having no device counts as success, so callers need no separate path for running without one.
  if (!Device()) return S_OK;
  // An index count of 0 selects the non-indexed call, and indices is then not looked at. With 4
  // vertices and 6 indices as a triangle list, the indexed call below draws two triangles.
  if (indexCount == 0)
    return Device()->DrawPrimitive(D3DPRIMITIVETYPE(primitive), fvf, vertices, vertexCount, 0);
  return Device()->DrawIndexedPrimitive(D3DPRIMITIVETYPE(primitive), fvf, vertices, vertexCount, indices,
                                         indexCount, 0);
}

HRESULT DevDrawBuffer(uint32_t primitive, void* buffer, uint32_t vertexCount, uint16_t* indices,
                      uint32_t indexCount) {
  if (!Device()) return S_OK;
  // The pointer must come from DevCreateBuffer. The vertex format was fixed there, which is why
  // this call takes none.
  auto* vb = static_cast<IDirect3DVertexBuffer7*>(buffer);
  if (indexCount == 0) return Device()->DrawPrimitiveVB(D3DPRIMITIVETYPE(primitive), vb, 0, vertexCount, 0);
  return Device()->DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE(primitive), vb, 0, vertexCount, indices, indexCount, 0);
}

HRESULT DevCreateBuffer(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t bytes, void** buffer) {
  // Creation needs the Direct3D object, not the device. *buffer is written only on success, and
  // the caller then owns one reference, to be dropped with DevReleaseBuffer.
  if (!Direct3D()) return E_FAIL;
  D3DVERTEXBUFFERDESC desc = {};
  // DirectX checks the structure's size field, so it must be filled in before the call.
  desc.dwSize = sizeof(desc);
  desc.dwCaps = D3DVBCAPS_WRITEONLY;
  desc.dwFVF = fvf;
  desc.dwNumVertices = vertexCount;
  IDirect3DVertexBuffer7* vb = nullptr;
  HRESULT hr = Direct3D()->CreateVertexBuffer(&desc, &vb, 0);
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  DWORD size = 0;
  hr = vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_DISCARDCONTENTS, &data, &size);
  if (FAILED(hr)) {
    // The buffer has not been handed out yet, so each failure after creation must release it here
    // or it would leak.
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
  if (!buffer || !Device()) return E_FAIL;
  // Any failure code becomes plain E_FAIL. An optimized buffer can no longer be locked, so its
  // vertices must be final by now.
  return FAILED(static_cast<IDirect3DVertexBuffer7*>(buffer)->Optimize(Device(), 0)) ? E_FAIL : S_OK;
}

void DevReleaseBuffer(void** buffer) {
  // Clearing the caller's pointer afterwards makes a second call harmless; buffer itself must not
  // be null.
  if (*buffer) static_cast<IDirect3DVertexBuffer7*>(*buffer)->Release();
  *buffer = nullptr;
}

HRESULT DevInitialize() { return D3DXInitialize(); }

bool DevGetViewport(D3DVIEWPORT7* viewport) {
  if (!Device()) return false;
  Device()->GetViewport(viewport);
  return true;
}

void DevDrawDebugText(float x, float y, uint32_t colour, const char* text) {
  if (ID3DXContext* context = Context()) context->DrawDebugText(x, y, colour, text);
}

HRESULT DevCreateTextureFromFile(const char* fileName, D3DX_SURFACEFORMAT* format, D3DX_FILTERTYPE filter,
                                 IDirectDrawSurface7** surface) {
  // The null width and height leave the size to the image file.
  return D3DXCreateTextureFromFile(Device(), nullptr, nullptr, nullptr, format, nullptr, surface, nullptr,
                                   fileName, filter);
}

TextureHandle TexGet(uint32_t stage) {
  IDirectDrawSurface7* texture = nullptr;
  // GetTexture adds a reference to the surface it returns, so each non-null result needs one
  // TexRelease. An empty stage, a failed query and a missing device all give null.
  if (Device() && FAILED(Device()->GetTexture(stage, &texture))) texture = nullptr;
  return texture;
}

void TexSet(uint32_t stage, TextureHandle texture) {
  // The device holds its own reference to a bound texture, so the caller may release its own
  // afterwards. A null texture unbinds the stage.
  if (Device()) Device()->SetTexture(stage, static_cast<IDirectDrawSurface7*>(texture));
}

void TexRelease(TextureHandle texture) {
  if (texture) static_cast<IDirectDrawSurface7*>(texture)->Release();
}


int DevTransformSprite(const D3DVECTOR& position, float halfWidth, float halfHeight, float* rhw, float* x,
                       float* y, float* z, float* screenHalfWidth, float* screenHalfHeight) {
  // The kernel call takes the position as a float array, so the components are copied out by name.
  float p[3] = {position.x, position.y, position.z};
  return qorKernel_TransformSprite(p, halfWidth, halfHeight, rhw, x, y, z, screenHalfWidth, screenHalfHeight);
}

}  // namespace qormodel

// The effects library's door to the device (see effect_device.h).
#include "effect_device.h"

#include "qor/platform/d3dx.h"
#include "qor/platform/d3dxmath.h"

namespace qoreffect {

namespace {
// The kernel's state calls need the device; without one the effects draw nothing.
bool NoDevice() { return g_pD3DDev == nullptr; }
}  // namespace

bool DevicePresent() { return !NoDevice(); }

// Starts from the empty state, so each early return leaves ready at 0. If only the ramp read
// fails, the control is kept although ready stays 0, and ReleaseGammaControl still has to release
// it.
void AcquireGammaControl(GammaControl* gamma) {
  *gamma = GammaControl{};
  if (!g_pPrimaryBuffer) return;
  void* control = nullptr;
  if (FAILED(g_pPrimaryBuffer->QueryInterface(IID_IDirectDrawGammaControl, &control)) || !control) return;
  gamma->control = static_cast<IDirectDrawGammaControl*>(control);
  if (FAILED(gamma->control->GetGammaRamp(0, &gamma->ramp))) return;
  gamma->ready = 1;
}

void ReleaseGammaControl(GammaControl* gamma) {
  // Tests the control and not ready, as a control without a ramp also holds a reference.
  if (gamma->control) gamma->control->Release();
  *gamma = GammaControl{};
}

void DevSetBlendMode(int mode) {
  if (NoDevice()) return;
  // A mode outside the range keeps the blending already set; the cast to the enum is made only for
  // values within it.
  if (mode >= QOR3DAPI_BLEND_ADD && mode <= QOR3DAPI_BLEND_OPAQUE) qor3DAPI_SetupBlending(QOR3DAPI_BLENDMODE(mode));
}

void DevSetStage0Modulate(int scale) {
  if (NoDevice()) return;
  // Any scale other than 2 or 4 gives plain modulation, so passing 1 undoes a doubled or
  // quadrupled stage.
  qor3DAPI_SetColorOp(0, scale == 4 ? D3DTOP_MODULATE4X : scale == 2 ? D3DTOP_MODULATE2X : D3DTOP_MODULATE);
}

void DevSetZWrite(bool enabled) {
  if (!NoDevice()) qor3DAPI_SetZWriteEnabled(enabled ? 1 : 0);
}
void DevSetZEnable(bool enabled) {
  if (!NoDevice()) qor3DAPI_SetZEnabled(enabled ? 1 : 0);
}
void DevSetStage0Texture(TextureHandle texture) {
  if (!NoDevice()) qor3DAPI_SetTexture(0, texture);
}

void DevClearStage0Texture() {
  if (g_pD3DDev) g_pD3DDev->SetTexture(0, nullptr);
}

void DevSetStage0Clamp(bool clamp) {
  if (!NoDevice()) qor3DAPI_SetTexAddress(0, clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
}
void DevSetCull(bool none) {
  if (!NoDevice()) qor3DAPI_SetCullMode(none ? D3DCULL_NONE : D3DCULL_CCW);
}

bool DevGetLighting() {
  if (NoDevice()) return false;
  // Starts at 0, so lighting counts as off if the call leaves the value unwritten.
  int enabled = 0;
  qor3DAPI_GetLightingEnabled(&enabled);
  return enabled != 0;
}

void DevSetLighting(bool enabled) {
  if (!NoDevice()) qor3DAPI_SetLightingEnabled(enabled ? 1 : 0);
}

void DevBeginEffectStates() {
  if (NoDevice()) return;
  qor3DAPI_SetAlphaBlendEnabled(1);
  // The first three arguments after the stage set the colour operation, the last three the same
  // operation for alpha.
  qor3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                        D3DTOP_MODULATE);
}

// Identity goes in first, so that without a device the camera derived from the view is still well
// defined: at the origin.
void DevGetView(D3DMATRIX* view) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  *view = identity;
  if (!NoDevice()) qor3DAPI_GetTransform(D3DTRANSFORMSTATE_VIEW, view);
}

void InvertMatrix(const D3DMATRIX& in, D3DMATRIX* out) {
  D3DXMATRIX source(in), inverse;
  // D3DXMatrixInverse returns null for a matrix without an inverse; the input is then passed on,
  // so out is written in both cases.
  if (D3DXMatrixInverse(&inverse, nullptr, &source))
    *out = inverse;
  else
    *out = in;
}

// Axis and vector are copied before v is written, so both may be the same array. A quarter turn
// about (0,0,1) takes (1,0,0) to (0,1,0).
void RotateAbout(const float* axis, float angle, float* v) {
  D3DXVECTOR3 a(axis[0], axis[1], axis[2]), in(v[0], v[1], v[2]), result;
  D3DXMATRIX rotation;
  D3DXMatrixRotationAxis(&rotation, &a, angle);
  D3DXVec3TransformNormal(&result, &in, &rotation);
  v[0] = result.x, v[1] = result.y, v[2] = result.z;
}

void DevGetWorld(D3DMATRIX* world) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  *world = identity;
  if (!NoDevice()) qor3DAPI_GetTransform(D3DTRANSFORMSTATE_WORLD, world);
}

void DevSetWorld(const D3DMATRIX& world) {
  if (!NoDevice()) qor3DAPI_SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
}

void DevDrawColouredStrip(const void* vertices, uint32_t count) {
  // Fewer than 3 vertices form no triangle. A strip of count vertices gives count - 2 triangles,
  // so 6 vertices draw 4.
  if (NoDevice() || count < 3) return;
  g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, QORFVF_WORLDVERTEX, const_cast<void*>(vertices), DWORD(count), 0);
}

void DevDrawColouredList(const void* vertices, uint32_t count) {
  // In a list each triangle has its own 3 vertices, so 6 vertices draw 2, where a strip would draw
  // 4.
  if (NoDevice() || count < 3) return;
  g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLELIST, QORFVF_WORLDVERTEX, const_cast<void*>(vertices), DWORD(count), 0);
}

void DevDrawColouredIndexedList(const void* vertices, uint32_t count, const uint16_t* indices, uint32_t indexCount) {
  if (NoDevice() || count < 3 || indexCount < 3) return;
  g_pD3DDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, QORFVF_WORLDVERTEX, const_cast<void*>(vertices), DWORD(count),
                                  const_cast<uint16_t*>(indices), DWORD(indexCount), 0);
}

void DropMipLevels(TextureHandle* texture) {
  if (!NoDevice() && texture && *texture) qor3DAPI_DestroyMipMaps(texture);
}

TextureHandle CreateEffectTexture(const char* name) {
  TextureHandle texture = nullptr;
  if (!name || NoDevice()) return nullptr;
  // A failed load returns null whatever the call left in the handle, so callers need to test only
  // for null.
  if (FAILED(qor3DAPI_CreateTexture(name, &texture, 1, D3DX_SF_UNKNOWN, 1))) return nullptr;
  return texture;
}

// The handle is cleared afterwards, which makes a second release of the same variable do nothing.
// The pointer itself must not be null.
void ReleaseEffectTexture(TextureHandle* texture) {
  if (*texture) qor3DAPI_DestroyTexture(texture);
  *texture = nullptr;
}

}  // namespace qoreffect

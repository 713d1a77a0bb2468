// The vehicle library's door to the device (see vehicle_device.h).
#include "vehicle_device.h"

#include "qor/kernel/glport.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/d3dx.h"

namespace qorvehicle {

TextureHandle LoadPointerTexture(const char* name) {
  TextureHandle texture = nullptr;
  if (FAILED(qor3DAPI_CreateTexture(name, &texture, 1, D3DX_SF_UNKNOWN, 1))) return nullptr;
  return texture;
}

TextureHandle LoadIconTexture(const char* name) { return LoadPointerTexture(name); }

TextureHandle LoadShadowTexture(const char* name) {
  TextureHandle texture = nullptr;
  // A call that succeeds but yields no texture is treated as a failure too, so the mip-map step
  // below has a texture to work on.
  if (FAILED(qor3DAPI_CreateTexture(name, &texture, 1, D3DX_SF_A4R4G4B4, 1)) || !texture) return nullptr;
  // A failed copy keeps the mip-mapped texture.
  (void)qor3DAPI_DestroyMipMaps(&texture);
  return texture;
}

// The variable is cleared after the release, so a second call on it does nothing.
void ReleaseTexture(TextureHandle* texture) {
  if (*texture) qor3DAPI_DestroyTexture(texture);
  *texture = nullptr;
}

namespace {
// The global is read at each call and not kept, so a device that appears or goes away later is
// noticed.
IDirect3DDevice7* Device() { return g_pD3DDev; }
const D3DMATRIX kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

void DevSetLighting(bool on) {
  if (Device()) Device()->SetRenderState(D3DRENDERSTATE_LIGHTING, on ? TRUE : FALSE);
}

void DevGetWorld(D3DMATRIX* matrix) {
  *matrix = kIdentity;
  if (Device()) Device()->GetTransform(D3DTRANSFORMSTATE_WORLD, matrix);
}

void DevSetWorld(const D3DMATRIX& matrix) {
  // SetTransform takes a pointer to non-const, hence the cast.
  if (Device()) Device()->SetTransform(D3DTRANSFORMSTATE_WORLD, const_cast<D3DMATRIX*>(&matrix));
}

void DevGetView(D3DMATRIX* matrix) {
  *matrix = kIdentity;
  if (Device()) Device()->GetTransform(D3DTRANSFORMSTATE_VIEW, matrix);
}

void DevSetTexture(TextureHandle texture) { qor3DAPI_SetTexture(0, texture); }

void DevDrawCage(const D3DVECTOR& minimum, const D3DVECTOR& maximum, uint32_t colour) {
  GLPort_RenderCage(minimum, maximum, colour);
}

// Opens the batch that DevPushPointer adds to and DevEndPointers closes, so the three belong
// together in that order. The texture and states are set before the batch begins.
void DevBeginPointers(TextureHandle texture) {
  qor3DAPI_SetTexture(0, texture);
  qor3DAPI_SetZEnabled(0);
  qor3DAPI_SetTexFiltering(0, D3DTFN_POINT, D3DTFG_POINT, D3DTFP_NONE);
  qor3DStream_SBegin(0);
}

void DevPushPointer(const float* position, uint32_t colour) {
  qor3DStream_SPushUV(position, 1.0f, 1.0f, colour, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

// Closes the batch before changing the states back. They return to fixed values, not to those
// found by DevBeginPointers, so a caller with other settings must set them again.
void DevEndPointers() {
  qor3DStream_SEnd();
  qor3DAPI_SetZEnabled(1);
  qor3DAPI_SetTexFiltering(0, D3DTFN_LINEAR, D3DTFG_LINEAR, D3DTFP_POINT);
}

}  // namespace qorvehicle

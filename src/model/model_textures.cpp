// The model library's one door to the kernel's texture manager, its texture
// search path, and the stage textures of the device.
#include "model_internal.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/globals.h"
#include "qor/platform/device.h"

namespace qormodel {

HRESULT TexCreate(const char* name, TextureHandle* texture, uint32_t format, int mipMaps) {
  *texture = nullptr;
  HRESULT hr = qor3DAPI_CreateTexture(name, texture, 1, D3DX_SURFACEFORMAT(format), mipMaps);
  if (FAILED(hr)) *texture = nullptr;
  return *texture ? hr : E_FAIL;
}

HRESULT TexFadeMipMaps(TextureHandle source, float a, float b, TextureHandle* texture, uint32_t format) {
  *texture = nullptr;
  HRESULT hr = qor3DAPI_FadeMipMaps(source, a, b, texture, D3DX_SURFACEFORMAT(format), nullptr, nullptr, nullptr);
  if (FAILED(hr)) *texture = nullptr;
  return hr;
}

// The manager keeps a cached texture's handle in the variable; the slot is
// emptied here either way.
void TexDestroy(TextureHandle* texture) {
  if (*texture) qor3DAPI_DestroyTexture(texture);
  *texture = nullptr;
}

void TexAddRef(TextureHandle texture) {
  if (texture) qor3DAPI_AddTextureRef(texture);
}

HRESULT FindTextureFile(const char* name, char* path, uint32_t size) {
  if (size) path[0] = 0;
  return qor3DAPI_FindTextureFile(name, path, size);
}

HRESULT AddTexturePath(const char* folder) { return qor3DAPI_AddTexturePath(folder); }

// Stage textures go straight to the device.
TextureHandle TexGet(uint32_t stage) {
  IDirectDrawSurface7* texture = nullptr;
  if (g_pD3DDev && FAILED(g_pD3DDev->GetTexture(stage, &texture))) texture = nullptr;
  return texture;
}

void TexSet(uint32_t stage, TextureHandle texture) {
  if (g_pD3DDev) g_pD3DDev->SetTexture(stage, static_cast<IDirectDrawSurface7*>(texture));
}

void TexRelease(TextureHandle texture) {
  if (texture) static_cast<IDirectDrawSurface7*>(texture)->Release();
}

}  // namespace qormodel

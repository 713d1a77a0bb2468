// The model library's one door to the kernel's texture manager and its texture
// search path (stage textures are device calls: model_device.cpp).
#include "model_internal.h"
#include "qor/kernel/api3d.h"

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

}  // namespace qormodel

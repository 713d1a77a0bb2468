// The model library's one door to the kernel's texture manager and texture
// search path.
#include "model_internal.h"
#include "qor/kernel/globals.h"
#include "qor/platform/device.h"

namespace qormodel {

// The texture manager joins here; until then no texture can be created and
// names resolve through the file layer alone.
HRESULT TexCreate(const char*, TextureHandle* texture, uint32_t, int) {
  *texture = nullptr;
  return E_FAIL;
}
HRESULT TexFadeMipMaps(TextureHandle, float, float, TextureHandle* texture, uint32_t) {
  *texture = nullptr;
  return E_FAIL;
}
void TexDestroy(TextureHandle* texture) { *texture = nullptr; }
void TexAddRef(TextureHandle) {}
HRESULT FindTextureFile(const char*, char* path, uint32_t size) {
  if (size) path[0] = 0;
  return E_FAIL;
}
HRESULT AddTexturePath(const char*) { return S_OK; }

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

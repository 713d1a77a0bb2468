// The model library's one door to the kernel's texture manager and texture
// search path.
#include "model_internal.h"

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
TextureHandle TexGet(uint32_t) { return nullptr; }
void TexSet(uint32_t, TextureHandle) {}
void TexRelease(TextureHandle) {}
HRESULT FindTextureFile(const char*, char* path, uint32_t size) {
  if (size) path[0] = 0;
  return E_FAIL;
}
HRESULT AddTexturePath(const char*) { return S_OK; }

}  // namespace qormodel

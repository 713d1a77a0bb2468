// The vehicle library's door to the device (see vehicle_device.h).
#include "vehicle_device.h"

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
  if (FAILED(qor3DAPI_CreateTexture(name, &texture, 1, D3DX_SF_A4R4G4B4, 1)) || !texture) return nullptr;
  // A failed copy keeps the mip-mapped texture.
  (void)qor3DAPI_DestroyMipMaps(&texture);
  return texture;
}

void ReleaseTexture(TextureHandle* texture) {
  if (*texture) qor3DAPI_DestroyTexture(texture);
  *texture = nullptr;
}

}  // namespace qorvehicle

// Placeholder 3D API until the texture manager lands.
#include "qor/kernel/api3d.h"

HRESULT qor3DAPI_Initialize() { return S_OK; }
HRESULT qor3DAPI_Finalize() { return S_OK; }
HRESULT qor3DAPI_DestroyMipMaps(TextureHandle* texture) { return (texture && *texture) ? S_OK : E_FAIL; }

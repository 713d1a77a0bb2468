#pragma once
// The 3D API layer: render states over the device, the texture cache and the
// texture search path.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

// A texture is the device's texture surface, passed as an untyped pointer.
typedef void* TextureHandle;

QORKERNEL_API HRESULT qor3DAPI_Initialize();
QORKERNEL_API HRESULT qor3DAPI_Finalize();
QORKERNEL_API HRESULT qor3DAPI_DestroyMipMaps(TextureHandle* texture);

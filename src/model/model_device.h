#pragma once
// The model library's one door to the device (models and particles alike).
// Every file of the library reaches the objects the kernel publishes
// (qor/kernel/globals.h) through here and passes the platform's own Direct3D
// and D3DX values (qor/platform/device.h, qor/platform/d3dx.h); nothing
// re-declares them.
#include <cstdint>

#include "qor/kernel/api3d.h"
#include "qor/kernel/globals.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"

namespace qormodel {

// ---- device calls of the models and particles (model_device.cpp) ------------------
// Only model_device.cpp touches the objects the kernel publishes; every other
// file of the library calls these.
// Without a device the world and view transforms live in a shadow copy, so
// walks, bounds and enumerations work the same; states read back as 0 and
// drawing does nothing. States and transforms are the platform's numbers
// (D3DTRANSFORMSTATE_WORLD, D3DRENDERSTATE_LIGHTING, D3DTSS_COLOROP, ...).
bool DevicePresent();
bool Direct3DPresent();
void DevGetTransform(uint32_t state, D3DMATRIX* m);
void DevSetTransform(uint32_t state, const D3DMATRIX* m);
uint32_t DevGetRenderState(uint32_t state);
void DevSetRenderState(uint32_t state, uint32_t value);
uint32_t DevGetStageState(uint32_t stage, uint32_t state);
void DevSetStageState(uint32_t stage, uint32_t state, uint32_t value);
void DevSetMaterial(const D3DMATERIAL7* material);
HRESULT DevDraw(uint32_t primitive, uint32_t fvf, void* vertices, uint32_t vertexCount, uint16_t* indices,
                uint32_t indexCount);
HRESULT DevDrawBuffer(uint32_t primitive, void* buffer, uint32_t vertexCount, uint16_t* indices,
                      uint32_t indexCount);
HRESULT DevCreateBuffer(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t bytes, void** buffer);
HRESULT DevOptimizeBuffer(void* buffer);
void DevReleaseBuffer(void** buffer);
HRESULT DevInitialize();  // the D3DX library
// The viewport; false (and *viewport untouched) without a device.
bool DevGetViewport(D3DVIEWPORT7* viewport);
// Debug text through the kernel's D3DX context (nothing without one).
void DevDrawDebugText(float x, float y, uint32_t colour, const char* text);
// A texture of the file through D3DX (every level, the given filter).
HRESULT DevCreateTextureFromFile(const char* fileName, D3DX_SURFACEFORMAT* format, D3DX_FILTERTYPE filter,
                                 IDirectDrawSurface7** surface);
// Screen projection of a sprite (flares); 0 when it is not on screen.
int DevTransformSprite(const D3DVECTOR& position, float halfWidth, float halfHeight, float* rhw, float* x,
                       float* y, float* z, float* screenHalfWidth, float* screenHalfHeight);

// Stage textures (a texture handle is the device's surface).
TextureHandle TexGet(uint32_t stage);  // the caller owns one reference
void TexSet(uint32_t stage, TextureHandle texture);
void TexRelease(TextureHandle texture);  // drops the reference TexGet handed out

}  // namespace qormodel

#pragma once
// The terrain library's one door to the device, the D3DX library and the
// kernel's device globals. Every file of the library that draws reaches the
// device through these calls and passes the platform's own Direct3D values
// (D3DRENDERSTATE_*, D3DTSS_*, D3DFVF_*, ...); nothing re-declares them.
// Without a device, states read back as 0, creations fail and drawing does
// nothing.
#include <cstdint>

#include "qor/kernel/api3d.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"

namespace qorterrain {

bool DevPresent();
void DevSetRenderState(uint32_t state, uint32_t value);
uint32_t DevGetRenderState(uint32_t state);
void DevSetStageState(uint32_t stage, uint32_t state, uint32_t value);
uint32_t DevGetStageState(uint32_t stage, uint32_t state);
void DevSetTransform(uint32_t state, const D3DMATRIX* m);
void DevGetTransform(uint32_t state, D3DMATRIX* m);

// Drawing from memory (indices null: not indexed) or from a vertex buffer.
HRESULT DevDraw(uint32_t primitive, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                const uint16_t* indices, uint32_t indexCount);
HRESULT DevDrawBuffer(uint32_t primitive, void* buffer, uint32_t start, uint32_t vertexCount, const uint16_t* indices,
                      uint32_t indexCount);
// A write-only vertex buffer of vertexCount vertices of fvf filled with bytes
// of vertices (all of them, or as many as the locked buffer holds).
HRESULT DevCreateBuffer(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t bytes, void** buffer);
void DevReleaseBuffer(void** buffer);

// A width x height A8R8G8B8 texture with mip levels whose level 0 is filled
// row by row by fill(x, y) (0xAARRGGBB). E_FAIL when the device makes another
// format (nothing is kept then).
HRESULT DevCreateFilledTexture(uint32_t width, uint32_t height, uint32_t (*fill)(int x, int y, const void* context),
                               const void* context, TextureHandle* texture);

// One clip word per sphere against the frustum of the combined matrix
// (world-to-clip), whatever the device's own world and projection are; both
// are put back afterwards.
HRESULT DevCullSpheres(const D3DMATRIX* combined, D3DVECTOR* centres, float* radii, uint32_t count,
                       uint32_t* results);

}  // namespace qorterrain

namespace qorterrain {
// Drops the reference that qor3DAPI_GetTexture handed out.
void DevReleaseReference(TextureHandle texture);
}  // namespace qorterrain

#pragma once
// The vehicle library's one door to the device: its textures (pointer and
// shadow textures) through the kernel's texture cache. No other file of the
// library touches the device or its globals.
#include "qor/kernel/api3d.h"
#include "qor/kernel/globals.h"
#include "qor/platform/device.h"

namespace qorvehicle {

// The pointer texture: found on the search path, the loader's format, mip-maps.
// Null when the file cannot be loaded.
TextureHandle LoadPointerTexture(const char* name);
// A shadow texture: found on the search path, A4R4G4B4 preferred, then cut to
// a single level. Null when the file cannot be loaded.
TextureHandle LoadShadowTexture(const char* name);
// An object's icon: as the pointer texture.
TextureHandle LoadIconTexture(const char* name);
// Releases the texture (null accepted) and clears the variable.
void ReleaseTexture(TextureHandle* texture);

// Drawing vehicles. Without a device the transforms read as identity and
// nothing is drawn.
void DevSetLighting(bool on);
void DevGetWorld(D3DMATRIX* matrix);
void DevSetWorld(const D3DMATRIX& matrix);
void DevGetView(D3DMATRIX* matrix);
// Stage 0's texture (null: none).
void DevSetTexture(TextureHandle texture);
// The 12 edges of the box in the current world transform (colour ARGB).
void DevDrawCage(const D3DVECTOR& minimum, const D3DVECTOR& maximum, uint32_t colour);
// The pointer sprites: texture on stage 0, no depth test, point filtering, one
// sprite batch; the end puts the depth test and linear filtering back.
void DevBeginPointers(TextureHandle texture);
void DevPushPointer(const float* position, uint32_t colour);
void DevEndPointers();

}  // namespace qorvehicle

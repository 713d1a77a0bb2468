#pragma once
// The effects library's one door to the device: render and stage states
// through the kernel's 3D API, the stage-0 texture, the view transform, the
// shared sprite texture's creation, and the gamma control of the primary
// surface. No other file of the library touches the device globals.
#include <cstdint>

#include "qor/kernel/api3d.h"
#include "qor/kernel/globals.h"
#include "qor/platform/device.h"

namespace qoreffect {

// The gamma control of the primary surface and the ramp read at start-up;
// null control (and ready 0) in a window or when the surface refuses it.
struct GammaControl {
  IDirectDrawGammaControl* control = nullptr;
  DDGAMMARAMP ramp{};
  int ready = 0;
};
// Asks the primary surface for its gamma control and reads its ramp; the
// state stays not ready when either fails.
void AcquireGammaControl(GammaControl* gamma);
void ReleaseGammaControl(GammaControl* gamma);

bool DevicePresent();

// Blend modes of the kernel (1 ONE/ONE ... 5 DESTCOLOR/ONE); others set nothing.
void DevSetBlendMode(int mode);
// Stage 0's colour operation: modulate times 1, 2 or 4.
void DevSetStage0Modulate(int scale);
void DevSetZWrite(bool enabled);
void DevSetZEnable(bool enabled);
void DevSetStage0Texture(TextureHandle texture);
// Clears stage 0's texture on the device itself.
void DevClearStage0Texture();
void DevSetStage0Clamp(bool clamp);
void DevSetCull(bool none);  // none: no culling; else counter-clockwise
bool DevGetLighting();
void DevSetLighting(bool enabled);
// Alpha blending on; stage 0 colour and alpha = texture x diffuse.
void DevBeginEffectStates();
// The view transform (identity without a device).
void DevGetView(D3DMATRIX* view);
void InvertMatrix(const D3DMATRIX& in, D3DMATRIX* out);
// Rotates v about axis by angle (radians) as a normal.
void RotateAbout(const float* axis, float angle, float* v);

// The world transform.
void DevGetWorld(D3DMATRIX* world);
void DevSetWorld(const D3DMATRIX& world);
// Draws a triangle strip of count vertices, each a position (3 floats), an
// ARGB diffuse colour and one texture coordinate pair.
void DevDrawColouredStrip(const void* vertices, uint32_t count);

// Draws a triangle list of count vertices (position, ARGB diffuse, one
// texture coordinate pair, 24 bytes each), plain or through 16-bit indices.
void DevDrawColouredList(const void* vertices, uint32_t count);
void DevDrawColouredIndexedList(const void* vertices, uint32_t count, const uint16_t* indices, uint32_t indexCount);
// Drops the texture's mip-map levels (the top level stays).
void DropMipLevels(TextureHandle* texture);

// Textures through the kernel's cache (search on, loader's format, mipmaps).
// Null for a null name or a file that cannot be loaded.
TextureHandle CreateEffectTexture(const char* name);
void ReleaseEffectTexture(TextureHandle* texture);

}  // namespace qoreffect

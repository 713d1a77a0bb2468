#pragma once
// The sky dome's one door to the device, the D3DX library and the kernel's
// device globals. Without a device every query answers with identities and
// nothing is drawn.
#include <cstdint>

#include "qor/kernel/api3d.h"
#include "qor/platform/d3dtypes.h"

class IDirectDrawSurface7;

namespace qorsky {

bool DevPresent();
HRESULT DevInitializeD3DX();
void DevGetView(D3DMATRIX* m);
void DevGetProjection(D3DMATRIX* m);
// left, top, width, height of the device viewport (0 without a device).
void DevGetViewport(int* left, int* top, int* width, int* height);
void DevSetCullCCW();
void DevSetStage0AlphaModulate();
void DevSetStage0AddressWrap();
bool DevFullscreen();
// Reads count x count-limited 16-bit values of the full-screen depth buffer:
// calls visit(row pointer) under a read-only lock; false when there is no depth
// buffer or the lock fails.
struct LockedSurface {
  const uint8_t* bits = nullptr;
  int pitch = 0;
  int width = 0, height = 0;
  int bytesPerPixel = 0;
  uint32_t depthMask = 0;  // depth surfaces: the bits of the depth value
};
bool DevLockDepth(LockedSurface* out);
void DevUnlockDepth();
bool DevLockBackBuffer(LockedSurface* out);
void DevUnlockBackBuffer();

// Tests only: treat the given surfaces as the full-screen depth and back buffer
// (nulls return to the kernel's globals).
void DevForceFullscreen(IDirectDrawSurface7* depth, IDirectDrawSurface7* back);

HRESULT TexLoad(const char* name, TextureHandle* texture);
void TexRelease(TextureHandle* texture);
void TexBind(TextureHandle texture);

}  // namespace qorsky

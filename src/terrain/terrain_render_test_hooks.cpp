// Test hooks of the render path: the decal buffer, the fog ramp's texels,
// the underwater effects, the vertex-colour callbacks and the debug path.
#include <cstring>

#include "qor/terrain/terrain_test.h"
#include "terrain_render.h"

using namespace qorterrain;

// The hooks hand their arguments to functions of the render path, and the vertex hook also unpacks
// what it gets back. Those that need a terrain work on the current one and return E_FAIL when
// there is none. The fog ramp, water noise and debug path hooks make no such check.
HRESULT qorTerrainTest_DecalVertices(float* xyzuv, DWORD* colours, DWORD capacity, DWORD* count) {
  if (!count) return E_FAIL;
  uint32_t n = 0;
  const auto* bytes = static_cast<const uint8_t*>(DecalVertices(&n));
  *count = n;
  // A source vertex is 24 bytes: position at 0, colour at 12, texture pair at 16. The count is
  // already the full number, so a call with capacity 0 sizes the arrays.
  for (uint32_t i = 0; i < n && i < capacity; ++i) {
    const uint8_t* v = bytes + 24 * i;
    if (xyzuv) {
      std::memcpy(xyzuv + 5 * i, v, 12);
      std::memcpy(xyzuv + 5 * i + 3, v + 16, 8);
    }
    if (colours) std::memcpy(colours + i, v + 12, 4);
  }
  return S_OK;
}

DWORD qorTerrainTest_FogRampTexel(int x, int y, float f0, int r, int g, int b) {
  return FogRampTexel(x, y, f0, r, g, b);
}

HRESULT qorTerrainTest_RenderPlankton() {
  Terrain* t = State().current;
  if (!t) return E_FAIL;
  RenderPlankton(t);
  return S_OK;
}

HRESULT qorTerrainTest_RenderBubbles() {
  Terrain* t = State().current;
  // Bubbles also ask for the cell array, which plankton does not.
  if (!t || !t->cells) return E_FAIL;
  RenderBubbles(t);
  return S_OK;
}

HRESULT qorTerrainTest_VolumeFogColours(void* vertices, DWORD count, DWORD stride) {
  Terrain* t = State().current;
  if (!t) return E_FAIL;
  VolumeFogVertexColours(t, vertices, count, stride);
  return S_OK;
}

HRESULT qorTerrainTest_WaterNoiseColours(void* vertices, DWORD count, DWORD stride) {
  WaterNoiseVertexColours(vertices, count, stride);
  return S_OK;
}

HRESULT qorTerrainTest_DrawDebugPath(int count, const D3DVECTOR* points, DWORD colour) {
  DrawDebugPath(count, points, colour);
  return S_OK;
}

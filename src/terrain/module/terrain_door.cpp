// The door to the sky dome and the terrain shader.
#include "terrain_door.h"

#include "qor/kernel/console.h"

namespace qorterrain {

namespace {
// Set by qorTerrain_ConnectModules (the shell connects the modules); a missing
// module is reported once per connection.
qorTerrainDoor g_door = {};
bool g_reported[2] = {};

HRESULT Missing(int which, const char* module) {
  if (!g_reported[which]) {
    g_reported[which] = true;
    qorConsole_Print("\nModule %s is missing\n", module);
  }
  return E_FAIL;
}
}  // namespace

void SetDoor(const qorTerrainDoor* door) {
  g_door = door ? *door : qorTerrainDoor{};
  g_reported[0] = g_reported[1] = false;
}

HRESULT DoorSkyDomeRender() {
  if (!g_door.skyDomeRender) return Missing(0, "qorSkyDome");
  g_door.skyDomeRender();
  return S_OK;
}

HRESULT DoorSkyDomeRenderLuminaries() {
  if (!g_door.skyDomeRenderLuminaries) return Missing(0, "qorSkyDome");
  g_door.skyDomeRenderLuminaries();
  return S_OK;
}

HRESULT DoorLitVertices(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive, const float* positions,
                        DWORD positionStride, const float* normals, DWORD normalStride, DWORD* colours,
                        DWORD colourStride, int twoSided) {
  if (!g_door.litVertices) return Missing(1, "qorTerraShader");
  return g_door.litVertices(count, ambient, diffuse, emissive, positions, positionStride, normals, normalStride,
                            colours, colourStride, twoSided);
}

}  // namespace qorterrain

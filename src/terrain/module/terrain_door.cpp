// The door to the sky dome and the terrain shader.
#include "terrain_door.h"

#include "qor/kernel/console.h"

namespace qorterrain {

namespace {
// Set by qorTerrain_ConnectModules (the shell connects the modules); a missing
// module is reported once per connection.
qorTerrainDoor g_door = {};
bool g_skyDomeReported = false;
bool g_terraShaderReported = false;
}  // namespace

void SetDoor(const qorTerrainDoor* door) {
  g_door = door ? *door : qorTerrainDoor{};
  g_skyDomeReported = g_terraShaderReported = false;
}

HRESULT DoorSkyDomeRender() {
  if (!g_door.skyDomeRender) return qorConsole_ModuleMissing("qorSkyDome", &g_skyDomeReported);
  g_door.skyDomeRender();
  return S_OK;
}

HRESULT DoorSkyDomeRenderLuminaries() {
  if (!g_door.skyDomeRenderLuminaries) return qorConsole_ModuleMissing("qorSkyDome", &g_skyDomeReported);
  g_door.skyDomeRenderLuminaries();
  return S_OK;
}

HRESULT DoorLitVertices(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive, const float* positions,
                        DWORD positionStride, const float* normals, DWORD normalStride, DWORD* colours,
                        DWORD colourStride, int twoSided) {
  if (!g_door.litVertices) return qorConsole_ModuleMissing("qorTerraShader", &g_terraShaderReported);
  return g_door.litVertices(count, ambient, diffuse, emissive, positions, positionStride, normals, normalStride,
                            colours, colourStride, twoSided);
}

}  // namespace qorterrain
